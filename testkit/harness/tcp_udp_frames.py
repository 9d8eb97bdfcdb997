"""The TCP and UDP frames and the pcap file of the test scripts' captures:
segments and datagrams over Ethernet and IPv4 (ipv4_frames.py), the
three-way handshake and closing of a TCP conversation, and the classic
pcap format with one millisecond between frames."""
import struct

from ipv4_frames import checksum, ethernet_ipv4


def frame(src, dst, proto, l4):
    return ethernet_ipv4(src, dst, proto, l4, fragment=0x4000)  # don't fragment


def tcp(src, dst, sport, dport, seq, ack, flags, payload=b''):
    hdr = struct.pack('!HHIIBBHHH', sport, dport, seq, ack, 0x50, flags, 65535, 0, 0)
    pseudo = struct.pack('!4s4sBBH', src, dst, 0, 6, len(hdr) + len(payload))
    c = checksum(pseudo + hdr + payload)
    return frame(src, dst, 6, hdr[:16] + struct.pack('!H', c) + hdr[18:] + payload)


def udp(src, dst, sport, dport, payload):
    return frame(src, dst, 17, struct.pack('!HHHH', sport, dport, 8 + len(payload), 0) + payload)


def tcp_conversation(c, s, cp, sp, payloads, piece_size=1400):
    """The frames of a TCP conversation from client c:cp to server s:sp:
    handshake, the payloads in order (each (sender, bytes), sender 0 the
    client) in pieces of at most `piece_size`, then both FINs."""
    out = []
    seq = [1000, 5000]
    out.append(tcp(c, s, cp, sp, seq[0], 0, 0x02))
    out.append(tcp(s, c, sp, cp, seq[1], seq[0] + 1, 0x12))
    seq = [seq[0] + 1, seq[1] + 1]
    out.append(tcp(c, s, cp, sp, seq[0], seq[1], 0x10))
    for d, p in payloads:
        for at in range(0, len(p), piece_size):
            piece = p[at:at + piece_size]
            if d == 0:
                out.append(tcp(c, s, cp, sp, seq[0], seq[1], 0x18, piece))
            else:
                out.append(tcp(s, c, sp, cp, seq[1], seq[0], 0x18, piece))
            seq[d] += len(piece)
    out.append(tcp(c, s, cp, sp, seq[0], seq[1], 0x11))
    out.append(tcp(s, c, sp, cp, seq[1], seq[0] + 1, 0x11))
    out.append(tcp(c, s, cp, sp, seq[0] + 1, seq[1] + 1, 0x10))
    return out


def write_pcap(path, frames):
    with open(path, 'wb') as f:
        f.write(struct.pack('<IHHiIII', 0xA1B2C3D4, 2, 4, 0, 0, 262144, 1))
        t = 1700000000 * 1000000
        for fr in frames:
            f.write(struct.pack('<IIII', t // 1000000, t % 1000000, len(fr), len(fr)))
            f.write(fr)
            t += 1000
