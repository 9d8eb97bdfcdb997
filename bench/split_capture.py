#!/usr/bin/env python3
"""Cuts a classic pcap file into N files of consecutive records, as near
the same number of records each as the file allows: OUT_DIR/part-K.pcap,
K from 0, each with the input's file header.

usage: split_capture.py IN.pcap OUT_DIR N
"""
import os
import struct
import sys


def record_offsets(data):
    magic = data[:4]
    if magic in (b'\xd4\xc3\xb2\xa1', b'\x4d\x3c\xb2\xa1'):
        end = '<'
    elif magic in (b'\xa1\xb2\xc3\xd4', b'\xa1\xb2\x3c\x4d'):
        end = '>'
    else:
        sys.exit('not a classic pcap file')
    offsets = []
    off = 24
    while off + 16 <= len(data):
        cap = struct.unpack(end + 'I', data[off + 8:off + 12])[0]
        if off + 16 + cap > len(data):
            break
        offsets.append(off)
        off += 16 + cap
    return offsets, off


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    src, out_dir, parts = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(src, 'rb') as f:
        data = f.read()
    offsets, end = record_offsets(data)
    os.makedirs(out_dir, exist_ok=True)
    n = len(offsets)
    for k in range(parts):
        first = k * n // parts
        last = (k + 1) * n // parts
        a = offsets[first] if first < n else end
        b = offsets[last] if last < n else end
        with open(os.path.join(out_dir, 'part-%d.pcap' % k), 'wb') as f:
            f.write(data[:24])
            f.write(data[a:b])


if __name__ == '__main__':
    main()
