#!/usr/bin/env python3
"""Writes a capture that teaches murb N learnt rules of one kind, then the
connections that check the first and the last rule learnt.  Classic pcap,
Ethernet, microsecond timestamps 10 us apart, so that even 256,000 rules
are all taught within their 25 to 30 s lifetimes (the store then holds
all N).  With TOTAL the N rules are
taught again and again, TOTAL rules in all, each round 400 s of capture
time after the last, when the rules of the round before have expired: the
store then holds about N rules while TOTAL are learnt, so that the time of
a small store is not lost in murb's start.

  dns       N/32 DNS answers for names under spotify.com, 32 A records
            each (N addresses in all) (spotify learns every answered address as a server of
            any port); then TLS to the first and the last address.
  sip       N SIP calls whose 200 OK announces audio on port 20000 of a
            host of its own (sip learns the media endpoint); then an RTP
            packet to the first and the last endpoint.
  bittorrent  tracker replies of 1,000 compact peers each (N peers; the
            learnt-peer table keeps its own bound); then a TCP connection
            to the first and the last peer.
  referer   N clients each load a page of a host of their own under
            netflix.com, then request another host with that page as
            Referer (netflix learns the client's page).

N 0 writes the check connections alone (the benchmark's baseline).

usage: make_learning_capture.py KIND N OUT.pcap [TOTAL]
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'testkit', 'harness'))
from ipv4_frames import ethernet_ipv4  # noqa: E402

def ip4(text):
    return bytes(int(x) for x in text.split('.'))


def quad(value):
    return '%d.%d.%d.%d' % (value >> 24 & 255, value >> 16 & 255, value >> 8 & 255, value & 255)


class Capture:
    def __init__(self, path):
        self.out = open(path, 'wb')
        self.out.write(struct.pack('<IHHiIII', 0xa1b2c3d4, 2, 4, 0, 0, 65535, 1))
        self.usec = 1_700_000_000 * 1_000_000
        self.seq = {}

    def frame(self, proto, src, dst, transport, ident=1, fragment=0):
        data = ethernet_ipv4(ip4(src), ip4(dst), proto, transport, ident=ident, fragment=fragment)
        self.usec += 10
        self.out.write(struct.pack('<IIII', self.usec // 1_000_000, self.usec % 1_000_000, len(data), len(data)))
        self.out.write(data)

    def udp(self, src, dst, sport, dport, payload):
        self.frame(17, src, dst, struct.pack('!HHHH', sport, dport, 8 + len(payload), 0) + payload)

    def tcp(self, src, dst, sport, dport, flags, payload=b''):
        key = (src, sport, dst, dport)
        seq = self.seq.get(key, 1000)
        back = self.seq.get((dst, dport, src, sport), 1000)
        ack = back if flags & 0x10 else 0
        self.frame(6, src, dst, struct.pack('!HHIIBBHHH', sport, dport, seq, ack, 0x50, flags, 65535, 0, 0) + payload)
        self.seq[key] = seq + len(payload) + (1 if flags & 0x03 else 0)

    def tcp_exchange(self, client, server, cport, sport, request, answer):
        """Handshake, the request, the answer in segments of 1,400 bytes, FIN both ways."""
        self.tcp(client, server, cport, sport, 0x02)
        self.tcp(server, client, sport, cport, 0x12)
        self.tcp(client, server, cport, sport, 0x10)
        self.tcp(client, server, cport, sport, 0x18, request)
        for at in range(0, len(answer), 1400):
            self.tcp(server, client, sport, cport, 0x18, answer[at:at + 1400])
        self.tcp(client, server, cport, sport, 0x11)
        self.tcp(server, client, sport, cport, 0x11)

    def close(self):
        self.out.close()


TLS_RECORD = b'\x17\x03\x03\x00\x20' + bytes(range(32))


def dns(cap, n, check=True):
    answers = (n + 31) // 32
    server = lambda i, j: quad(0x0b000000 + i * 32 + j)
    last = n - 32 * (answers - 1)  # records of the last answer
    for i in range(answers):
        count = 32 if i < answers - 1 else last
        name = b'\x03a%02d\x07spotify\x03com\x00' % (i % 100)
        question = name + struct.pack('!HH', 1, 1)
        query = struct.pack('!HHHHHH', i & 0xffff, 0x0100, 1, 0, 0, 0) + question
        records = b''.join(b'\xc0\x0c' + struct.pack('!HHIHI', 1, 1, 300, 4, 0x0b000000 + i * 32 + j)
                           for j in range(count))
        answer = struct.pack('!HHHHHH', i & 0xffff, 0x8180, 1, count, 0, 0) + question + records
        client = '10.50.%d.%d' % (i >> 8 & 255, i & 255)
        port = 10000 + i % 50000
        cap.udp(client, '10.0.0.53', port, 53, query)
        cap.udp('10.0.0.53', client, 53, port, answer)
    if not check:
        return
    cap.tcp_exchange('172.16.0.1', server(0, 0), 41001, 4070, TLS_RECORD, TLS_RECORD)
    cap.tcp_exchange('172.16.0.2', server(max(0, answers - 1), max(0, last - 1)), 41002, 4070, TLS_RECORD, TLS_RECORD)


def sip(cap, n, check=True):
    media = lambda k: quad(0x0a640000 + k)
    caller = lambda k: quad(0x0a0c0000 + (k & 0xffff))
    for k in range(n):
        sdp = b'v=0\r\nc=IN IP4 %s\r\nm=audio 20000 RTP/AVP 0\r\n' % media(k).encode()
        invite = b'INVITE sip:b@x.com SIP/2.0\r\nCall-ID: c%d@x\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n' % k
        ok = (b'SIP/2.0 200 OK\r\nFrom: <sip:a@x.com>;tag=1\r\nTo: <sip:b@x.com>;tag=2\r\nCall-ID: c%d@x\r\n'
              b'CSeq: 1 INVITE\r\nContent-Type: application/sdp\r\nContent-Length: %d\r\n\r\n' % (k, len(sdp)) + sdp)
        cap.udp(caller(k), '10.11.3.1', 5060, 5060, invite)
        cap.udp('10.11.3.1', caller(k), 5060, 5060, ok)
    if not check:
        return
    for k in (0, max(0, n - 1)):
        rtp = struct.pack('!BBHII', 0x80, 0, 1, 160, 0x1234 + k) + b'\xd5' * 160
        cap.udp(caller(k), media(k), 30000, 20000, rtp)


def bittorrent(cap, n, check=True):
    per_reply = 1000
    peer = lambda k: (0x0c000000 + k, 6881 + k % 1000)
    for r in range((n + per_reply - 1) // per_reply):
        peers = b''.join(struct.pack('!IH', *peer(k)) for k in range(r * per_reply, min(n, (r + 1) * per_reply)))
        body = b'd8:intervali1800e5:peers%d:' % len(peers) + peers + b'e'
        request = (b'GET /announce?info_hash=%%01%%02%%03&peer_id=-UT2210-abcdefghijkl&port=6881&left=0 HTTP/1.1\r\n'
                   b'Host: tracker.example.net\r\nUser-Agent: uTorrent/2210\r\n\r\n')
        answer = b'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n' % len(body) + body
        client = '10.60.%d.%d' % (r >> 8 & 255, r & 255)
        cap.tcp_exchange(client, '10.0.0.80', 20000 + r % 40000, 80, request, answer)
    if not check:
        return
    for k in (0, max(0, n - 1)):
        address, port = peer(k)
        cap.tcp_exchange('172.16.1.%d' % (1 + (k > 0)), quad(address), 42000 + (k > 0), port, TLS_RECORD, TLS_RECORD)


def referer(cap, n, check=True):
    client = lambda k: quad(0x0a200000 + k)
    done = b'HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok'
    for k in range(n):
        page = b'GET /help/article HTTP/1.1\r\nHost: p%d.netflix.com\r\nUser-Agent: Mozilla/5.0\r\n\r\n' % k
        cap.tcp_exchange(client(k), '203.0.113.5', 30000 + k % 30000, 80, page, done)
    for k in range(n):
        follow = (b'GET /assets/app.js HTTP/1.1\r\nHost: assets.example.org\r\nUser-Agent: Mozilla/5.0\r\n'
                  b'Referer: http://p%d.netflix.com/help/article\r\n\r\n' % k)
        cap.tcp_exchange(client(k), '203.0.113.7', 30000 + k % 30000, 80, follow, done)


KINDS = {'dns': dns, 'sip': sip, 'bittorrent': bittorrent, 'referer': referer}

if __name__ == '__main__':
    if len(sys.argv) not in (4, 5) or sys.argv[1] not in KINDS:
        sys.exit(__doc__)
    kind, n, capture = KINDS[sys.argv[1]], int(sys.argv[2]), Capture(sys.argv[3])
    rounds = max(1, -(-int(sys.argv[4]) // n)) if len(sys.argv) == 5 and n > 0 else 1
    for r in range(rounds):
        if r:
            capture.usec += 400 * 1_000_000
        kind(capture, n, check=r == rounds - 1)
    capture.close()
