#!/usr/bin/env python3
"""A plug-in reads its own protocols the same alone as beside all the
others, and asking for attributes changes no name.

Every golden case of a plug-in (tests/golden/CASE.expected, the report murb
gives with every plug-in loaded, which the golden test checks) runs twice
more:
- with only the plug-ins the plug-in needs: the layers (eth, ip, ipv6, tcp,
  udp, portmap), the plug-in itself, the plug-ins that name a connection of
  the expected report (its parents, http under a web service, and the
  neighbours it learns from, dns for a service learnt from answers) and
  those whose attributes the case asks for (`--attr tls.server_name`: tls).
  For every connection, the plug-in's own protocols (its `kProtocols`
  names in stack order, and the port table's name when it is one of them)
  must read the same as in the expected report;
- with every plug-in and `--attr all` added: every connection's stack must
  read as in the expected report.

    alone_and_all.py --murb MURB --plugins ALL_DIR --source SOURCE_ROOT
                     --captures CAPTURE_ROOT --work WORK_DIR (--plugin NAME | --every)

--captures is the build tree whose plugins/NAME/captures hold the golden
captures.  --every runs every plug-in that has golden cases and prints how
many read differently (the figures of docs/testing.md); --plugin is one
ctest entry.  Connections listed in testkit/harness/alone_known.tsv (plug-in,
case, connection, reason) are reported, not failed.  Exit status: 0 the
same, 1 different, 77 no golden case.
"""
import argparse
import concurrent.futures
import os
import re
import shlex
import subprocess
import sys

LAYERS = ["eth", "ip", "ipv6", "tcp", "udp", "portmap"]
LINE = re.compile(r"^(\S+ \S+ <-> \S+) .*?\[([^\]]*)\](?: \(port (\S+)\))?")
PROTOCOL_TABLE = re.compile(r"kProtocols\[\]\s*=\s*\{([^}]*)\}", re.S)
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')


def plugin_dirs(source):
    root = os.path.join(source, "plugins")
    return sorted(d for d in os.listdir(root) if os.path.isfile(os.path.join(root, d, "CMakeLists.txt")))


def cmake_text(source, plugin):
    with open(os.path.join(source, "plugins", plugin, "CMakeLists.txt")) as f:
        return f.read()


def file_name(source, plugin):
    """The .plg name of a plug-in directory (FILE_NAME when it has one)."""
    m = re.search(r"FILE_NAME\s+(\S+?)\)?\s", cmake_text(source, plugin))
    return m.group(1) if m else plugin


def own_protocols(source, plugin):
    """The names a plug-in registers: the kProtocols tables of its headers
    and the names its generated rule tables (*.rows: MODULE|KEY|VALUE|NAME|FLAG)
    give."""
    names = []
    d = os.path.join(source, "plugins", plugin)
    for entry in sorted(os.listdir(d)):
        path = os.path.join(d, entry)
        if entry.endswith(".h"):
            with open(path, errors="replace") as f:
                text = f.read()
            for table in PROTOCOL_TABLE.findall(text):
                names += STRING.findall(table)
        elif entry.endswith(".rows"):
            with open(path, errors="replace") as f:
                for line in f:
                    fields = line.strip().split("|")
                    if len(fields) == 5 and not line.startswith("#"):
                        names.append(fields[3])
    return sorted(set(names), key=names.index)


def owners(source):
    """protocol -> the plug-ins that own it.  A name several plug-ins list
    (websocket looks HTTP up, sip RTP) belongs to the plug-in named after it
    when there is one, else to each of them."""
    listed = {}
    dirs = plugin_dirs(source)
    for plugin in dirs:
        for name in own_protocols(source, plugin):
            listed.setdefault(name, set()).add(plugin)
    return {name: {name.lower()} if name.lower() in plugins else plugins for name, plugins in listed.items()}


def golden_cases(source, plugin):
    d = os.path.join(source, "plugins", plugin, "tests", "golden")
    if not os.path.isdir(d) or not os.path.isfile(os.path.join(source, "plugins", plugin, "tests", "captures.cpp")):
        return []
    return sorted(f[: -len(".expected")] for f in os.listdir(d) if f.endswith(".expected"))


def read_report(text):
    """connection -> (stack, port guess) of every connection line."""
    out = {}
    for line in text.splitlines():
        m = LINE.match(line)
        if m:
            out.setdefault(m.group(1), []).append((m.group(2).split(), m.group(3)))
    return out


def projection(entries, own):
    return [([p for p in stack if p in own], guess if guess in own else None) for stack, guess in entries]


def named(report):
    """Every protocol a stack of the report reads."""
    return {p for entries in report.values() for stack, _ in entries for p in stack}


def known_differences(path):
    known = set()
    if os.path.isfile(path):
        with open(path) as f:
            for line in f:
                line = line.rstrip("\n")
                if line and not line.startswith("#"):
                    known.add(tuple(line.split("\t")[:3]))
    return known


def attribute_owners(source, extra):
    """The plug-ins named by the case's --attr options (tls.server_name: tls)."""
    dirs = set(plugin_dirs(source))
    names = [extra[i + 1] for i, a in enumerate(extra[:-1]) if a == "--attr"]
    return {n.split(".")[0] for n in names if n.split(".")[0] in dirs}


def needs(source, plugin, report, own, protocol_owner, extra):
    wanted = set(LAYERS) | {plugin} | attribute_owners(source, extra)
    for p in named(report):
        wanted |= protocol_owner.get(p, set())
    return sorted(wanted)


def plugin_set_dir(work, plugin, needed, all_dir, source):
    d = os.path.join(work, plugin + ".plg")
    os.makedirs(d, exist_ok=True)
    for entry in os.listdir(d):
        os.unlink(os.path.join(d, entry))
    for n in needed:
        target = os.path.join(all_dir, file_name(source, n) + ".plg")
        if os.path.exists(target):
            os.symlink(target, os.path.join(d, os.path.basename(target)))
    return d


def run_murb(args, plugin, plugins, extra, capture):
    return subprocess.run([args.murb, "--plugins", plugins] + extra + [capture], capture_output=True, text=True,
                          errors="replace", cwd=os.path.join(args.captures, "plugins", plugin), timeout=120)


def stacks(report):
    return {conn: [stack for stack, _ in entries] for conn, entries in report.items()}


class Findings:
    def __init__(self):
        self.alone, self.attributes, self.known, self.ran = [], [], [], 0


def check_plugin(args, plugin, protocol_owner, known):
    """What one plug-in's golden cases show alone and with --attr all."""
    own = {p for p in own_protocols(args.source, plugin) if plugin in protocol_owner.get(p, ())}
    found = Findings()
    golden = os.path.join(args.source, "plugins", plugin, "tests", "golden")
    for case in golden_cases(args.source, plugin):
        with open(os.path.join(golden, case + ".expected"), errors="replace") as f:
            expected = read_report(f.read())
        extra, status = [], 0
        if os.path.isfile(os.path.join(golden, case + ".args")):
            with open(os.path.join(golden, case + ".args")) as f:
                extra = shlex.split(f.read())
        if os.path.isfile(os.path.join(golden, case + ".status")):
            with open(os.path.join(golden, case + ".status")) as f:
                status = int(f.read().strip() or 0)
        capture = os.path.join(args.captures, "plugins", plugin, "captures", case.split(".")[0] + ".pcap")
        if not os.path.isfile(capture):
            found.alone.append("%s: no capture %s" % (case, capture))
            continue
        found.ran += 1
        if args.attributes and status == 0 and "all" not in extra:
            # Asking for every attribute names every connection the same.
            run = run_murb(args, plugin, args.plugins, extra + ["--attr", "all"], capture)
            with_all = stacks(read_report(run.stdout))
            for conn, want in sorted(stacks(expected).items()):
                if with_all.get(conn, []) != want:
                    found.attributes.append("%s: %s reads %s, with --attr all %s" % (case, conn, want,
                                                                                      with_all.get(conn, [])))
        if not any(projection(e, own) != [([], None)] * len(e) for e in expected.values()):
            continue  # no connection of the case reads one of the plug-in's names
        needed = needs(args.source, plugin, expected, own, protocol_owner, extra)
        run = run_murb(args, plugin, plugin_set_dir(args.work, plugin + "." + case, needed, args.plugins, args.source),
                       extra, capture)
        if run.returncode != status:
            found.alone.append("%s: murb with %s exited %d, not %d: %s" % (case, " ".join(needed), run.returncode, status,
                                                                          run.stderr.strip()[:300]))
            continue
        alone = read_report(run.stdout)
        for conn, entries in sorted(expected.items()):
            want = projection(entries, own)
            got = projection(alone.get(conn, []), own)
            if all(w == ([], None) for w in want) and all(g == ([], None) for g in got):
                continue
            if want != got:
                line = "%s: %s with all plug-ins %s, with %s alone %s" % (case, conn, want, " ".join(needed), got)
                (found.known if (plugin, case, conn) in known else found.alone).append(line)
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--murb", required=True)
    ap.add_argument("--plugins", required=True, help="the directory of every plug-in")
    ap.add_argument("--source", required=True)
    ap.add_argument("--captures", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--known", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "alone_known.tsv"))
    group = ap.add_mutually_exclusive_group(required=True)
    group.add_argument("--plugin")
    group.add_argument("--every", action="store_true")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--no-attributes", dest="attributes", action="store_false",
                    help="skip the runs with --attr all")
    args = ap.parse_args()
    for name in ("murb", "plugins", "source", "captures", "work"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    os.makedirs(args.work, exist_ok=True)
    protocol_owner = owners(args.source)
    known = known_differences(args.known)

    if args.plugin:
        found = check_plugin(args, args.plugin, protocol_owner, known)
        for line in found.known:
            print("known (%s): %s" % (os.path.basename(args.known), line))
        for line in found.alone:
            print("differs alone: " + line)
        for line in found.attributes:
            print("differs with --attr all: " + line)
        if found.alone or found.attributes:
            return 1
        if found.ran == 0:
            print("no golden case")
            return 77
        print("%d cases: the plug-in's protocols read the same alone and with every plug-in, "
              "every stack the same with --attr all" % found.ran)
        return 0

    plugins = [p for p in plugin_dirs(args.source) if golden_cases(args.source, p)]
    differing, with_known, by_attributes = [], [], []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for plugin, found in pool.map(lambda p: (p, check_plugin(args, p, protocol_owner, known)), plugins):
            for kind, lines, names in (("alone", found.alone, differing), ("known", found.known, with_known),
                                       ("--attr all", found.attributes, by_attributes)):
                if lines:
                    names.append(plugin)
                for line in lines:
                    print("%s (%s): %s" % (plugin, kind, line))
    print("%d plug-ins with golden cases; %d read their protocols differently alone and with all (%s); "
          "%d more only on known connections (%s); %d name a connection differently with --attr all (%s)"
          % (len(plugins), len(differing), " ".join(differing), len(with_known), " ".join(with_known),
             len(by_attributes), " ".join(by_attributes)))
    return 1 if differing or by_attributes else 0


if __name__ == "__main__":
    sys.exit(main())
