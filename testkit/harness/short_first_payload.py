#!/usr/bin/env python3
"""Recognisers that miss their signature after a short first payload.

Every TCP and UDP flow that a plug-in's own golden test names (the captures
its tests/captures.cpp writes and the stacks its tests/golden/*.expected
hold) is written again, sixteen times, with a first payload of 1 to 16 bytes
in each direction in front of its own payloads, on fresh addresses and the
same ports.  One capture holds them all; murb reads it once with every
plug-in.  A flow whose names are missing is read again with only its
plug-in and the transports loaded: when it is named there and the report
with every plug-in names nothing above the transport, the plug-in read
differently because of the other plug-ins of its chain (the fault counted);
when another recogniser named the flow, that recogniser's own rule took the
short payloads (a 4-byte exchange on TCP 443 is Hamachi's); otherwise the
plug-in's own rules do not look past the first payload.

  short_first_payload.py MURB PLUGIN_DIR SOURCE_DIR BUILD_DIR WORK_DIR
Exit status 1 when a plug-in misses a signature that it finds alone.
"""
import json, os, shutil, struct, subprocess, sys

from tcp_udp_frames import tcp_conversation, udp, write_pcap

TRANSPORTS = ['eth', 'ip', 'ipv6', 'tcp', 'udp']
FILLER = 0xA5  # a byte no recogniser's signature starts a payload with
LENGTHS = range(1, 17)


def read_pcap(path):
    data = open(path, 'rb').read()
    if len(data) < 24 or data[:4] not in (b'\xd4\xc3\xb2\xa1', b'\x4d\x3c\xb2\xa1'):
        return None
    if struct.unpack('<I', data[20:24])[0] != 1:
        return None  # Ethernet captures only
    pos, frames = 24, []
    while pos + 16 <= len(data):
        caplen = struct.unpack('<I', data[pos + 8:pos + 12])[0]
        frames.append(data[pos + 16:pos + 16 + caplen])
        pos += 16 + caplen
    return frames


def parse(frame):
    """(proto, src, sport, dst, dport, flags, payload) of an IPv4/IPv6 TCP or UDP frame."""
    off, etype = 14, struct.unpack('!H', frame[12:14])[0] if len(frame) >= 14 else 0
    while etype == 0x8100 and len(frame) >= off + 4:
        etype = struct.unpack('!H', frame[off + 2:off + 4])[0]
        off += 4
    if etype == 0x0800 and len(frame) >= off + 20:
        ihl = (frame[off] & 0x0F) * 4
        total = struct.unpack('!H', frame[off + 2:off + 4])[0]
        proto, src, dst = frame[off + 9], frame[off + 12:off + 16], frame[off + 16:off + 20]
        if struct.unpack('!H', frame[off + 6:off + 8])[0] & 0x3FFF:
            return None  # fragments
        l4, end = off + ihl, off + total
    elif etype == 0x86DD and len(frame) >= off + 40:
        proto, src, dst = frame[off + 6], frame[off + 8:off + 24], frame[off + 24:off + 40]
        l4, end = off + 40, off + 40 + struct.unpack('!H', frame[off + 4:off + 6])[0]
    else:
        return None
    seg = frame[l4:end]
    if proto == 6 and len(seg) >= 20:
        doff = (seg[12] >> 4) * 4
        return (6, src, struct.unpack('!H', seg[0:2])[0], dst, struct.unpack('!H', seg[2:4])[0], seg[13], seg[doff:])
    if proto == 17 and len(seg) >= 8:
        return (17, src, struct.unpack('!H', seg[0:2])[0], dst, struct.unpack('!H', seg[2:4])[0], 0, seg[8:])
    return None


def addr_text(raw):
    if len(raw) == 4:
        return '.'.join(str(b) for b in raw)
    import ipaddress
    return str(ipaddress.IPv6Address(raw))


def flows_of(frames):
    """Per endpoint pair: initiator and the payloads in order, each with its sender (0 initiator)."""
    flows = {}
    for f in frames:
        p = parse(f)
        if not p:
            continue
        proto, src, sport, dst, dport, flags, payload = p
        a, b = (addr_text(src), sport), (addr_text(dst), dport)
        key = (proto, frozenset((a, b)))
        fl = flows.setdefault(key, {'proto': proto, 'client': a, 'server': b, 'payloads': []})
        if payload:
            fl['payloads'].append((0 if a == fl['client'] else 1, bytes(payload)))
    return flows


def shifted(flow, n, length):
    """The frames of the flow on addresses number n, after `length` filler bytes each way."""
    c = bytes([10, 100 + (n >> 16), (n >> 8) & 0xFF, n & 0xFF])
    s = bytes([10, 200 + (n >> 16), (n >> 8) & 0xFF, n & 0xFF])
    cp, sp = flow['client'][1], flow['server'][1]
    filler = bytes([FILLER]) * length
    payloads = [(0, filler), (1, filler)] + flow['payloads']
    out = []
    if flow['proto'] == 17:
        for d, p in payloads:
            out.append(udp(c, s, cp, sp, p) if d == 0 else udp(s, c, sp, cp, p))
        return out, (addr_text(c), cp), (addr_text(s), sp)
    out = tcp_conversation(c, s, cp, sp, payloads)
    return out, (addr_text(c), cp), (addr_text(s), sp)


def golden_flows(source, build):
    """(plug-in, flow, names) of every flow its plain goldens name above the transport."""
    out = []
    plugins = os.path.join(source, 'plugins')
    for name in sorted(os.listdir(plugins)):
        gdir = os.path.join(plugins, name, 'tests', 'golden')
        if not os.path.isdir(gdir):
            continue
        for exp in sorted(os.listdir(gdir)):
            case = exp[:-len('.expected')] if exp.endswith('.expected') else None
            if not case or '.' in case or os.path.exists(os.path.join(gdir, case + '.args')):
                continue
            frames = read_pcap(os.path.join(build, 'plugins', name, 'captures', case + '.pcap'))
            if frames is None:
                continue
            flows = flows_of(frames)
            for line in open(os.path.join(gdir, exp)):
                w = line.split()
                if len(w) < 4 or w[0] not in ('TCP', 'UDP') or w[2] != '<->' or '[' not in line:
                    continue
                stack = line[line.index('[') + 1:line.index(']')].split()
                l4 = stack.index(w[0]) if w[0] in stack else -1
                names = stack[l4 + 1:] if l4 >= 0 else []
                if not names:
                    continue
                def ep(t):
                    host, port = t.rsplit(':', 1)
                    return (host.strip('[]'), int(port))
                key = (6 if w[0] == 'TCP' else 17, frozenset((ep(w[1]), ep(w[3]))))
                fl = flows.get(key)
                if fl and fl['payloads']:
                    out.append((name, fl, names))
    return out


def run(murb, plugin_dir, capture):
    r = subprocess.run([murb, '--plugins', plugin_dir, '--json', capture], capture_output=True, text=True)
    stacks = {}
    for line in r.stdout.splitlines():
        try:
            j = json.loads(line)
        except ValueError:
            continue
        if j.get('a') and j.get('b'):
            stacks[frozenset((j['a'], j['b']))] = j['stack']
    return stacks


def stack_of(stacks, c, s):
    return stacks.get(frozenset(('%s:%d' % c, '%s:%d' % s)), [])


def named(stacks, c, s, names):
    st = stack_of(stacks, c, s)
    return all(n in st for n in names)


def claimed_by_another(stacks, c, s):
    st = stack_of(stacks, c, s)
    return any(n not in ('ETH', 'IP', 'IPV6', 'TCP', 'UDP') for n in st)


def main():
    murb, plugin_dir, source, build, work = sys.argv[1:6]
    os.makedirs(work, exist_ok=True)
    cases = golden_flows(source, build)
    frames, shapes, n = [], [], 0
    for plugin, flow, names in cases:
        for length in LENGTHS:
            n += 1
            fr, c, s = shifted(flow, n, length)
            frames += fr
            shapes.append((plugin, fr, c, s, names, length))
    everything = os.path.join(work, 'short_first_payload.pcap')
    write_pcap(everything, frames)
    stacks = run(murb, plugin_dir, everything)
    missed = {}
    for shape in shapes:
        if not named(stacks, shape[2], shape[3], shape[4]):
            missed.setdefault(shape[0], []).append(shape)
    faults, own, taken = {}, {}, {}
    for plugin, shapes_missed in sorted(missed.items()):
        alone = os.path.join(work, 'alone-' + plugin)
        shutil.rmtree(alone, ignore_errors=True)
        os.makedirs(alone)
        for p in TRANSPORTS + [plugin]:
            src = os.path.join(plugin_dir, p + '.plg')
            if os.path.exists(src):
                os.symlink(os.path.abspath(src), os.path.join(alone, p + '.plg'))
        capture = os.path.join(work, 'alone-' + plugin + '.pcap')
        write_pcap(capture, [f for sh in shapes_missed for f in sh[1]])
        alone_stacks = run(murb, alone, capture)
        for sh in shapes_missed:
            if not named(alone_stacks, sh[2], sh[3], sh[4]):
                own.setdefault(plugin, []).append(sh)
            elif claimed_by_another(stacks, sh[2], sh[3]):
                taken.setdefault(plugin, []).append(sh)
            else:
                faults.setdefault(plugin, []).append(sh)
    print('flows %d (from %d golden flows), named with all plug-ins %d' % (len(shapes), len(cases),
                                                                          len(shapes) - sum(map(len, missed.values()))))
    print('recognisers whose own rules do not look past a short first payload: %d' % len(own))
    print('recognisers whose flow another recogniser named from the short payloads: %d (%s)' %
          (len(taken), ' '.join(sorted(taken))))
    print('recognisers that miss their signature after a short first payload with all plug-ins loaded'
          ' but find it alone: %d' % len(faults))
    for plugin, shs in sorted(faults.items()):
        print('  %s: %s after %s' % (plugin, ' '.join(shs[0][4]), ','.join(str(sh[5]) for sh in shs)))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
