#!/usr/bin/env python3
"""Builds the benchmark capture: every Ethernet capture of a folder merged
into one, then that repeated N times with one byte of every IPv4 address
XORed with the copy number (header checksum recomputed) so that each copy's
connections are new.  Writes classic pcap with microsecond timestamps.

usage: make_bench_capture.py CORPUS_DIR OUT.pcap [COPIES]
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'testkit', 'harness'))
from ipv4_frames import checksum  # noqa: E402


def read_pcap(path):
    with open(path, 'rb') as f:
        data = f.read()
    if len(data) < 24:
        return
    magic = data[:4]
    if magic in (b'\xd4\xc3\xb2\xa1', b'\x4d\x3c\xb2\xa1'):
        end, nano = '<', magic == b'\x4d\x3c\xb2\xa1'
    elif magic in (b'\xa1\xb2\xc3\xd4', b'\xa1\xb2\x3c\x4d'):
        end, nano = '>', magic == b'\xa1\xb2\x3c\x4d'
    elif magic == b'\x0a\x0d\x0d\x0a':
        yield from read_pcapng(data)
        return
    else:
        return
    if struct.unpack(end + 'I', data[20:24])[0] != 1:
        return
    off = 24
    while off + 16 <= len(data):
        sec, frac, cap, wire = struct.unpack(end + 'IIII', data[off:off + 16])
        off += 16
        if off + cap > len(data):
            return
        usec = frac // 1000 if nano else frac
        yield sec * 1000000 + usec, data[off:off + cap], wire
        off += cap


def read_pcapng(data):
    off = 0
    end = '<'
    links = []
    while off + 12 <= len(data):
        btype, blen = struct.unpack(end + 'II', data[off:off + 8])
        if btype == 0x0A0D0D0A:
            bom = data[off + 8:off + 12]
            end = '<' if bom == b'\x4d\x3c\x2b\x1a' else '>'
            blen = struct.unpack(end + 'I', data[off + 4:off + 8])[0]
            links = []
        if blen < 12 or off + blen > len(data):
            return
        body = data[off + 8:off + blen - 4]
        if btype == 1 and len(body) >= 8:
            links.append(struct.unpack(end + 'H', body[:2])[0])
        elif btype == 6 and len(body) >= 20:
            iface, hi, lo, cap, wire = struct.unpack(end + 'IIIII', body[:20])
            if iface < len(links) and links[iface] == 1 and 20 + cap <= len(body):
                yield ((hi << 32) | lo), body[20:20 + cap], wire
        off += blen


def ipv4_offset(frame):
    off = 12
    for _ in range(4):
        if off + 2 > len(frame):
            return -1
        t = struct.unpack('>H', frame[off:off + 2])[0]
        if t in (0x8100, 0x88A8):
            off += 4
            continue
        return off + 2 if t == 0x0800 else -1
    return -1


def rewrite(frame, copy):
    if copy == 0:
        return frame
    off = ipv4_offset(frame)
    if off < 0 or off + 20 > len(frame):
        return frame
    ihl = (frame[off] & 15) * 4
    if ihl < 20 or off + ihl > len(frame):
        return frame
    b = bytearray(frame)
    b[off + 13] ^= copy & 0xFF  # second-to-last byte of the source
    b[off + 17] ^= copy & 0xFF  # and of the destination
    b[off + 10:off + 12] = b'\0\0'
    struct.pack_into('>H', b, off + 10, checksum(bytes(b[off:off + ihl])))
    return bytes(b)


def main():
    corpus, out = sys.argv[1], sys.argv[2]
    copies = int(sys.argv[3]) if len(sys.argv) > 3 else 15
    frames = []
    for name in sorted(os.listdir(corpus)):
        frames.extend(read_pcap(os.path.join(corpus, name)))
    with open(out, 'wb') as f:
        f.write(struct.pack('<IHHiIII', 0xA1B2C3D4, 2, 4, 0, 0, 262144, 1))
        t = 1700000000000000
        for copy in range(copies):
            for _, data, wire in frames:
                t += 10
                d = rewrite(data, copy)
                f.write(struct.pack('<IIII', t // 1000000, t % 1000000, len(d), max(wire, len(d))))
                f.write(d)
    print(f'{out}: {len(frames) * copies} frames ({len(frames)} x {copies})')


if __name__ == '__main__':
    main()
