#!/usr/bin/env python3
"""The first-data tests of the recognisers change no report.

One capture of UDP and TCP conversations on ports no plug-in names, whose
first payloads sweep the first byte over 0..255 and the size over SIZES
(the other bytes pseudo-random, the same on every run); some conversations
have a reply, in some TCP ones the server speaks first.  murb reads it with
every plug-in twice, with the first-data tests and without them
(MURB_FIRST_DATA_TESTS=0): the two `--attr all` reports must be the same
byte for byte.  A test that refuses data its recogniser would have looked
at shows here as a connection whose record differs.

  first_data_sweep.py MURB PLUGIN_DIR WORK_DIR
Exit status 1 when the reports differ; the records that differ are printed.
"""
import os, random, subprocess, sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'testkit', 'harness'))
from tcp_udp_frames import tcp_conversation, udp, write_pcap  # noqa: E402

SIZES = [1, 2, 3, 4, 6, 8, 12, 16, 20, 24, 28, 32, 40, 48, 64, 100, 200, 512, 1200]
CLIENT_PORT, SERVER_PORT = 41794, 38211  # named by no plug-in's rule
SHOWN = 40  # differing records printed at most


def addresses(n):
    return (bytes([10, 64 + (n >> 16), (n >> 8) & 0xFF, n & 0xFF]),
            bytes([10, 128 + (n >> 16), (n >> 8) & 0xFF, n & 0xFF]))


def conversations():
    """The frames of every conversation, in capture order."""
    rng = random.Random(20261219)
    frames, n = [], 0
    for proto in (17, 6):
        for first in range(256):
            for i, size in enumerate(SIZES):
                c, s = addresses(n)
                n += 1
                payload = bytes([first]) + bytes(rng.getrandbits(8) for _ in range(size - 1))
                reply = None
                if (first + i) % 3 == 0:
                    reply = bytes(rng.getrandbits(8) for _ in range(rng.choice(SIZES)))
                server_first = proto == 6 and (first + i) % 5 == 1
                speaker = 1 if server_first else 0
                payloads = [(speaker, payload)] + ([(1 - speaker, reply)] if reply else [])
                if proto == 6:
                    frames += tcp_conversation(c, s, CLIENT_PORT, SERVER_PORT, payloads)
                else:
                    for d, p in payloads:
                        frames.append(udp(c, s, CLIENT_PORT, SERVER_PORT, p) if d == 0
                                      else udp(s, c, SERVER_PORT, CLIENT_PORT, p))
    return frames


def report(murb, plugin_dir, capture, tests_on):
    env = dict(os.environ)
    env.pop('MURB_FIRST_DATA_TESTS', None)
    if not tests_on:
        env['MURB_FIRST_DATA_TESTS'] = '0'
    r = subprocess.run([murb, '--plugins', plugin_dir, '--threads', '1', '--attr', 'all', capture],
                       capture_output=True, env=env)
    if r.returncode != 0:
        sys.stderr.write(r.stderr.decode(errors='replace'))
        sys.exit('murb failed (%d)' % r.returncode)
    return r.stdout


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    murb, plugin_dir, work = sys.argv[1:]
    os.makedirs(work, exist_ok=True)
    capture = os.path.join(work, 'first_data_sweep.pcap')
    write_pcap(capture, conversations())
    with_tests = report(murb, plugin_dir, capture, True)
    without = report(murb, plugin_dir, capture, False)
    open(os.path.join(work, 'with_tests.txt'), 'wb').write(with_tests)
    open(os.path.join(work, 'without_tests.txt'), 'wb').write(without)
    if with_tests == without:
        print('same reports with and without first-data tests (%d bytes)' % len(with_tests))
        return 0
    a, b = with_tests.decode(errors='replace').splitlines(), without.decode(errors='replace').splitlines()
    in_a, in_b = set(a), set(b)
    only_with = [line for line in a if line not in in_b]
    only_without = [line for line in b if line not in in_a]
    print('the reports differ: %d records only with the tests, %d only without' %
          (len(only_with), len(only_without)))
    for line in only_without[:SHOWN]:
        print('without tests: ' + line)
    for line in only_with[:SHOWN]:
        print('with tests:    ' + line)
    print('reports in ' + work)
    return 1


if __name__ == '__main__':
    sys.exit(main())
