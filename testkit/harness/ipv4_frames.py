"""The Ethernet and IPv4 framing of the captures that the test and bench
scripts write: one pair of made-up MAC addresses, the IPv4 header with its
checksum, and the Internet checksum itself (RFC 1071)."""
import struct

# Destination and source MAC, then the IPv4 ethertype.
ETHERNET_IPV4 = b'\x02\x00\x00\x00\x00\x02' + b'\x02\x00\x00\x00\x00\x01' + b'\x08\x00'


def checksum(data):
    """The ones' complement of the ones' complement sum of the 16-bit words."""
    if len(data) % 2:
        data += b'\0'
    s = sum(struct.unpack('!%dH' % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def ethernet_ipv4(src, dst, proto, payload, ident=0, fragment=0):
    """A frame carrying `payload` from `src` to `dst` (4 bytes each), TTL 64;
    `fragment` is the flags-and-offset word."""
    header = struct.pack('!BBHHHBBH4s4s', 0x45, 0, 20 + len(payload), ident, fragment, 64, proto, 0, src, dst)
    header = header[:10] + struct.pack('!H', checksum(header)) + header[12:]
    return ETHERNET_IPV4 + header + payload
