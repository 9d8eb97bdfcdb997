#!/usr/bin/env python3
"""Writes a capture that fills one bounded table of murb (docs/bounded-tables.md)
ten times past its bound, or, with "plain", the same number of packets of the
same sizes that leave the table empty.  Classic pcap, Ethernet, IPv4,
timestamps 10 us apart; every packet is a connection of its own.

  fasp      datagrams carrying a transfer identifier, never answered
            (the fasp session table, 4,096 per worker)
  radius    Access-Requests to port 1812, never answered (the radius
            waiting requests, 16,384 per worker)
  fragments first fragments of datagrams whose rest never comes (the ip
            reassembly queues, 4,096 per worker)
  freenet   one datagram of an entry size per flow, never followed by more
            (the freenet flows, 16,384 per worker)
  winmx     TCP connections whose accepting side greets with "1" and then
            goes quiet (the winmx half-open handshakes, 4,096 per worker);
            plain greets with "2"
  expected  227 answers to PASV on one FTP control connection, the data
            connections never opened (the engine's expected connections,
            1,024 per worker); plain answers 200

usage: make_bounded_capture.py KIND fill|plain N OUT.pcap
"""
import struct
import sys

from make_learning_capture import Capture, quad


def client(k):
    return quad(0x0a000000 + 0x10000 + k // 20000 * 256 + k % 251), 40000 + k % 20000


def fasp(cap, k, fill):
    identifier = b'%08x-%04x-4000-8000-%012x' % (k, k & 0xffff, k)
    body = bytes(16) + (identifier if fill else b'A' * len(identifier)) + bytes(28)
    address, port = client(k)
    cap.udp(address, '10.9.0.1', port, 33001, body)


def radius(cap, k, fill):
    code = 1 if fill else 2  # an Access-Accept that opens a flow is given up at once
    body = struct.pack('!BBH', code, k & 0xff, 20) + bytes(16)
    address, port = client(k)
    cap.udp(address, '10.9.0.2', port, 1812, body)


def fragments(cap, k, fill):
    address, port = client(k)
    # The first 32 bytes of a 72-byte datagram, or a whole one of 32.
    udp = struct.pack('!HHHH', port, 9, 72 if fill else 32, 0) + bytes(24)
    more = 0x2000 if fill else 0  # more fragments follow, offset 0
    cap.frame(17, address, '10.9.0.3', udp, ident=k & 0xffff, fragment=more)


def freenet(cap, k, fill):
    address, port = client(k)
    cap.udp(address, '10.9.0.5', port, 30000 + k % 20000, bytes(250 if fill else 199))


def expected(cap, k, fill):
    server, client_address = '10.9.0.4', '10.8.0.1'
    if k == 0:
        cap.tcp(client_address, server, 40000, 21, 0x02)
        cap.tcp(server, client_address, 21, 40000, 0x12)
        cap.tcp(client_address, server, 40000, 21, 0x10)
        cap.tcp(server, client_address, 21, 40000, 0x18, b'220 ready\r\n')
        cap.tcp(client_address, server, 40000, 21, 0x18, b'USER anonymous\r\n')
    cap.tcp(client_address, server, 40000, 21, 0x18, b'PASV\r\n')
    port = 1024 + k % 60000
    answer = (b'227 Entering Passive Mode (10,9,0,4,%d,%d)\r\n' % (port >> 8, port & 255) if fill else
              b'200 Command okay, nothing to do\r\n')
    cap.tcp(server, client_address, 21, 40000, 0x18, answer)


def winmx(cap, k, fill):
    address, port = client(k)
    server = '10.9.0.6'
    cap.tcp(address, server, port, 6699, 0x02)
    cap.tcp(server, address, 6699, port, 0x12)
    cap.tcp(address, server, port, 6699, 0x10)
    cap.tcp(server, address, 6699, port, 0x18, b'1' if fill else b'2')


KINDS = {'winmx': winmx, 'fasp': fasp, 'radius': radius, 'fragments': fragments, 'freenet': freenet, 'expected': expected}

if __name__ == '__main__':
    if len(sys.argv) != 5 or sys.argv[1] not in KINDS or sys.argv[2] not in ('fill', 'plain'):
        sys.exit(__doc__)
    kind, fill, n, capture = KINDS[sys.argv[1]], sys.argv[2] == 'fill', int(sys.argv[3]), Capture(sys.argv[4])
    for k in range(n):
        kind(capture, k, fill)
    capture.close()
