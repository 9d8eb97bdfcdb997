#!/usr/bin/env python3
"""Splits captures (pcap or pcapng) into inputs of the engine fuzz target.

    fuzz/make_seeds.py OUT_DIR CAPTURE...

Each capture becomes one or more inputs OUT_DIR/STEM-N: consecutive frames,
at most --frames frames and --bytes bytes each, in the form of
fuzz/frame_input.h (link type, settings byte, then length, clock step and
bytes per frame).  Existing files of the same names are replaced.
"""
import argparse
import os
import struct
import sys

# fuzz/frame_input.h: kLinkTypes
LINK_TYPES = [1, 101, 113, 0, 108, 228, 229, 276, 9, 50, 104, 12]


def clock_step(delta_usec):
    """The step byte whose clock step (ClockStep) comes closest to delta."""
    if delta_usec < 127500:
        return int(round(delta_usec / 1000.0))
    if delta_usec <= 508 * 1000000:
        return min(254, 127 + max(1, int(round(delta_usec / 4000000.0))))
    return 255


def read_pcap(data):
    magic = data[:4]
    endian = {b"\xd4\xc3\xb2\xa1": "<", b"\xa1\xb2\xc3\xd4": ">",
              b"\x4d\x3c\xb2\xa1": "<", b"\xa1\xb2\x3c\x4d": ">"}[magic]
    nano = magic in (b"\x4d\x3c\xb2\xa1", b"\xa1\xb2\x3c\x4d")
    link = struct.unpack(endian + "I", data[20:24])[0] & 0xFFFF
    frames, pos = [], 24
    while pos + 16 <= len(data):
        sec, frac, caplen, _ = struct.unpack(endian + "IIII", data[pos:pos + 16])
        pos += 16
        usec = sec * 1000000 + (frac // 1000 if nano else frac)
        frames.append((usec, data[pos:pos + caplen]))
        pos += caplen
    return link, frames


def read_pcapng(data):
    link, frames, pos, endian = None, [], 0, "<"
    while pos + 12 <= len(data):
        if data[pos:pos + 4] == b"\x0a\x0d\x0d\x0a":
            endian = "<" if data[pos + 8:pos + 12] == b"\x4d\x3c\x2b\x1a" else ">"
        btype, blen = struct.unpack(endian + "II", data[pos:pos + 8])
        body = data[pos + 8:pos + blen - 4]
        if btype == 1 and link is None:
            link = struct.unpack(endian + "H", body[:2])[0]
        elif btype == 6:
            _, hi, lo, caplen, _ = struct.unpack(endian + "IIIII", body[:20])
            frames.append(((hi << 32) | lo, body[20:20 + caplen]))
        elif btype == 3:
            caplen = struct.unpack(endian + "I", body[:4])[0]
            frames.append((0, body[4:4 + caplen]))
        if blen < 12:
            break
        pos += blen
    return link, frames


def read_capture(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] == b"\x0a\x0d\x0d\x0a":
        return read_pcapng(data)
    return read_pcap(data)


def inputs_of(link, frames, max_frames, max_bytes):
    if link not in LINK_TYPES:
        return
    header = bytes([LINK_TYPES.index(link), 0])
    chunk, count, last = bytearray(header), 0, None
    for usec, frame in frames:
        frame = frame[:max_bytes]
        if count and (count >= max_frames or len(chunk) + 3 + len(frame) > max_bytes):
            yield bytes(chunk)
            chunk, count = bytearray(header), 0
        step = 0 if last is None or usec < last else clock_step(usec - last)
        last = usec
        chunk += struct.pack(">HB", len(frame), step) + frame
        count += 1
    if count:
        yield bytes(chunk)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out_dir")
    ap.add_argument("captures", nargs="+")
    ap.add_argument("--frames", type=int, default=64, help="frames per input at most")
    ap.add_argument("--bytes", type=int, default=16384, help="bytes per input at most")
    args = ap.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)
    written = 0
    for path in args.captures:
        link, frames = read_capture(path)
        stem = os.path.splitext(os.path.basename(path))[0]
        for n, data in enumerate(inputs_of(link, frames, args.frames, args.bytes)):
            with open(os.path.join(args.out_dir, "%s-%d" % (stem, n)), "wb") as f:
                f.write(data)
            written += 1
    print("%d inputs in %s" % (written, args.out_dir), file=sys.stderr)


if __name__ == "__main__":
    main()
