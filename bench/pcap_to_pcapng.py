#!/usr/bin/env python3
"""Writes a classic pcap file (little-endian, microsecond or nanosecond
timestamps) as pcapng: one section, one interface of the file's link type,
snapshot length and resolution, one enhanced packet block per record.

usage: pcap_to_pcapng.py IN.pcap OUT.pcapng
"""
import struct
import sys

MAGIC_MICRO = 0xA1B2C3D4
MAGIC_NANO = 0xA1B23C4D


def block(block_type, body):
    body += b'\0' * (-len(body) % 4)
    total = len(body) + 12
    return struct.pack('<II', block_type, total) + body + struct.pack('<I', total)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], 'rb') as f:
        data = f.read()
    if len(data) < 24:
        sys.exit('not a pcap file')
    magic, _, _, _, _, snaplen, link = struct.unpack('<IHHiIII', data[:24])
    if magic not in (MAGIC_MICRO, MAGIC_NANO):
        sys.exit('not a little-endian pcap file')
    nano = magic == MAGIC_NANO
    units = 10**9 if nano else 10**6
    with open(sys.argv[2], 'wb') as out:
        out.write(block(0x0A0D0D0A, struct.pack('<IHHq', 0x1A2B3C4D, 1, 0, -1)))
        options = struct.pack('<HHB3x', 9, 1, 9) + struct.pack('<HH', 0, 0) if nano else b''
        out.write(block(1, struct.pack('<HHI', link & 0xFFFF, 0, snaplen) + options))
        at = 24
        while len(data) - at >= 16:
            seconds, fraction, caplen, wire = struct.unpack('<IIII', data[at:at + 16])
            if len(data) - at - 16 < caplen:
                sys.exit('the pcap file ends inside a record')
            stamp = seconds * units + fraction
            frame = data[at + 16:at + 16 + caplen]
            out.write(block(6, struct.pack('<IIIII', 0, stamp >> 32, stamp & 0xFFFFFFFF, caplen, wire) + frame))
            at += 16 + caplen


if __name__ == '__main__':
    main()
