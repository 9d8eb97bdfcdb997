#!/usr/bin/env python3
"""Splits captures (pcap or pcapng) into inputs of the engine fuzz targets.

    fuzz/make_seeds.py OUT_DIR CAPTURE...
    fuzz/make_seeds.py --resplit DIR       # cut DIR's inputs longer than --bytes

Each capture becomes one or more inputs OUT_DIR/STEM-N: consecutive frames,
at most --frames frames and --bytes bytes each, in the form of
fuzz/frame_input.h (link type, settings byte, then length, clock step and
bytes per frame).  The inputs after a capture's first pick TCP up in the
middle (tcp.accept_nohandshake), their handshake being in an earlier one.
--settings ORs bits into every settings byte (0x80: three workers for the
multi-worker target); --prefix HEX puts bytes before each input (a command
line of the modes target, fuzz/host_modes.cpp); --first keeps only each
capture's first input; --inputs takes engine inputs (fuzz/corpus/engine
files) instead of captures.  Existing files of the same names are replaced.
--bytes stays at most the fuzzers' -max_len (scripts/fuzz.sh), so that no
seed is cut when it is loaded.
"""
import argparse
import os
import struct
import sys

# fuzz/frame_input.h: kLinkTypes, and kSettings' bit of tcp.accept_nohandshake
LINK_TYPES = [1, 101, 113, 0, 108, 228, 229, 276, 9, 50, 104, 12]
MIDSTREAM_BIT = 0x04
# scripts/fuzz.sh: -max_len of the engine targets
MAX_LEN = 4096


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


def read_input(data):
    """An engine input's link index, settings and (step, frame) pairs."""
    link, settings, frames, pos = data[0], data[1], [], 2
    while pos < len(data):
        length, step = struct.unpack(">HB", data[pos:pos + 3].ljust(3, b"\0"))
        frames.append((step, data[pos + 3:pos + 3 + length]))
        pos += 3 + length
    return link, settings, frames


def chunks_of(link_index, settings, stepped, max_frames, max_bytes):
    """Inputs of at most max_frames (step, frame) pairs and max_bytes."""
    first = True
    chunk, count = None, 0
    for step, frame in stepped:
        frame = frame[:max_bytes - 5]
        if count and (count >= max_frames or len(chunk) + 3 + len(frame) > max_bytes):
            yield bytes(chunk)
            chunk, count = None, 0
        if chunk is None:
            bits = settings if first else settings | MIDSTREAM_BIT
            chunk, first = bytearray([link_index, bits]), False
        chunk += struct.pack(">HB", len(frame), step) + frame
        count += 1
    if count:
        yield bytes(chunk)


def inputs_of(link, frames, max_frames, max_bytes, settings=0):
    if link not in LINK_TYPES:
        return
    stepped, last = [], None
    for usec, frame in frames:
        stepped.append((0 if last is None or usec < last else clock_step(usec - last), frame))
        last = usec
    yield from chunks_of(LINK_TYPES.index(link), settings, stepped, max_frames, max_bytes)


def resplit(directory, max_frames, max_bytes):
    """Cuts every input of directory longer than max_bytes into STEM-N-M."""
    count = 0
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        with open(path, "rb") as f:
            data = f.read()
        if len(data) <= max_bytes or len(data) < 2:
            continue
        link, settings, stepped = read_input(data)
        os.remove(path)
        for n, piece in enumerate(chunks_of(link, settings, stepped, max_frames, max_bytes)):
            with open("%s-%d" % (path, n), "wb") as f:
                f.write(piece)
            count += 1
    print("%d inputs in %s" % (count, directory), file=sys.stderr)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out_dir")
    ap.add_argument("captures", nargs="*")
    ap.add_argument("--frames", type=int, default=64, help="frames per input at most")
    ap.add_argument("--bytes", type=int, default=MAX_LEN, help="bytes per input at most")
    ap.add_argument("--resplit", action="store_true", help="cut OUT_DIR's inputs longer than --bytes")
    ap.add_argument("--settings", type=lambda v: int(v, 0), default=0, help="bits ORed into the settings")
    ap.add_argument("--prefix", default="", help="hex bytes before each input")
    ap.add_argument("--first", action="store_true", help="only each capture's first input")
    ap.add_argument("--inputs", action="store_true", help="the sources are engine inputs, not captures")
    args = ap.parse_args()
    if args.resplit:
        resplit(args.out_dir, args.frames, args.bytes)
        return
    os.makedirs(args.out_dir, exist_ok=True)
    prefix = bytes.fromhex(args.prefix)
    written = 0
    for path in args.captures:
        budget = args.bytes - len(prefix)
        if args.inputs:
            with open(path, "rb") as f:
                link_index, settings, stepped = read_input(f.read())
            stem = os.path.basename(path).rsplit("-", 1)[0]
            pieces = chunks_of(link_index, settings | args.settings, stepped, args.frames, budget)
        else:
            link, frames = read_capture(path)
            stem = os.path.splitext(os.path.basename(path))[0]
            pieces = inputs_of(link, frames, args.frames, budget, args.settings)
        for n, data in enumerate(pieces):
            with open(os.path.join(args.out_dir, "%s-%d" % (stem, n)), "wb") as f:
                f.write(prefix + data)
            written += 1
            if args.first:
                break
    print("%d inputs in %s" % (written, args.out_dir), file=sys.stderr)


if __name__ == "__main__":
    main()
