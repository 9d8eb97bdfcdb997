#!/usr/bin/env python3
"""Figures of the tree's shape: how much plug-in plumbing is written by hand
and how far tests reach across directories.

    scripts/shape-figures.py [TREE]      (default: this checkout)

Prints one figure a line.  Run it on two checkouts to compare them; the
count of places that share six or more lines comes from the library's
`duplicates` command when it is on the PATH.
"""
import os
import re
import shutil
import statistics
import subprocess
import sys

tree = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))


def files(under, exts=(".h", ".cpp", ".c")):
    out = subprocess.run(["git", "-C", tree, "ls-files", "--", under], capture_output=True, text=True).stdout.split()
    return [f for f in out if f.endswith(exts) and os.path.isfile(os.path.join(tree, f))]


def read(f):
    with open(os.path.join(tree, f), encoding="utf-8", errors="replace") as fh:
        return fh.read()


def code_of(text):
    return re.sub(r"//[^\n]*", "", text)


plugins = sorted(d for d in os.listdir(os.path.join(tree, "plugins"))
                 if os.path.isfile(os.path.join(tree, "plugins", d, "CMakeLists.txt")))
own = {p: [f for f in files("plugins/" + p) if "/tests/" not in f] for p in plugins}
tests = {p: [f for f in files("plugins/" + p) if "/tests/" in f] for p in plugins}

figures = []


def figure(name, value):
    figures.append((name, value))


# Inspector skeletons written out: plug-in headers that declare Inspect with
# its four parameters and the bind and teardown members by hand.
skeleton = 0
for p in plugins:
    for f in own[p]:
        if not f.endswith(".h"):
            continue
        c = code_of(read(f))
        if re.search(r"uint32_t\s+Inspect\s*\(\s*ParentDpi\s*\*", c) and re.search(r"\bvoid\s+ExitThread\s*\(", c):
            skeleton += 1
figure("plug-in headers with the inspector skeleton written out", skeleton)

# Protocol names written twice: registered and looked up by the same text
# in one plug-in.
twice = 0
for p in plugins:
    c = "\n".join(code_of(read(f)) for f in own[p])
    registered = set(re.findall(r'RegisterProtocol\("([^"]+)"\)', c))
    looked_up = set(re.findall(r'GetProtocolId\("([^"]+)"\)', c))
    twice += len(registered & looked_up)
figure("protocol names written twice (registered and looked up by text)", twice)

transport = sum(
    1 for p in plugins
    if any(re.search(r"constexpr\s+\w+\s+k\w*(Tcp|Udp|TCP|UDP)\w*\s*(=\s*|\{)(6|17)\b", code_of(read(f))) for f in own[p]))
figure("plug-ins with private TCP/UDP numbers", transport)

by_hand_store = sum(
    1 for p in plugins
    if any(re.search(r"(Get<IpPortRuleStore>|GetInterface)\s*\(\s*kModuleIp\s*,\s*kIfaceIpPortRules", code_of(read(f)))
           for f in own[p]))
figure("plug-ins fetching the IP and port rule store by hand", by_hand_store)

service_cycle = sum(1 for p in plugins if any("FetchServiceRuleStores(" in code_of(read(f)) for f in own[p]))
figure("plug-ins writing the service-rule life cycle", service_cycle)

event_plumbing = sum(1 for p in plugins if any("RegisterSyncHandler(" in code_of(read(f)) for f in own[p]))
figure("plug-ins registering replicated-event handlers by hand", event_plumbing)

declared = sum(1 for p in plugins if any("DeclaredPlugin<" in read(f) for f in own[p]))
figure("plug-ins in the declared shape", declared)

# Tests.
all_tests = [f for p in plugins for f in tests[p]] + files("framework/tests") + files("engine/tests")
relative = sum(len(re.findall(r'^\s*#\s*include\s+"\.\./', read(f), re.M)) for f in all_tests)
figure("relative includes in tests", relative)
other_test_dirs = sum(
    len(re.findall(r'^\s*#\s*include\s+"\.\./\.\./(?!\.\./)[a-z0-9_]+/tests/', read(f), re.M)) for p in plugins for f in tests[p])
figure("test includes into another plug-in's test directory", other_test_dirs)
internal = re.compile(r'^\s*#\s*include\s+"(engine_internal|plugin_host|worker_pool|rule_store_internal|flow_internal|decompressor_internal)\.h"', re.M)
engine_src_tests = sorted({p for p in plugins for f in tests[p] if internal.search(read(f))})
figure("plug-ins whose tests include engine sources", len(engine_src_tests))
linking = 0
for p in plugins:
    cm = read("plugins/%s/CMakeLists.txt" % p)
    if re.search(r"TEST_LIBS\s+\S", cm):
        linking += 1
figure("plug-ins whose tests link another plug-in's code", linking)

# The engine's headers.
engine_headers = files("engine/include")
framework_root = os.path.join(tree, "framework", "include")
fw_names = set()
for root, _, names in os.walk(framework_root):
    for n in names:
        rel = os.path.relpath(os.path.join(root, n), framework_root)
        fw_names.add(rel)
including_fw = 0
for f in engine_headers:
    for inc in re.findall(r'#\s*include\s+"([^"]+)"', read(f)):
        if inc in fw_names or inc.startswith("framework/"):
            including_fw += 1
            break
figure("engine headers that include framework headers", including_fw)

plugin_words = sorted({p.lower() for p in plugins} | {"stun", "tls", "dns", "sip", "rtp", "rtcp", "http", "skype", "epmap"}, key=len, reverse=True)
named = 0
for f in engine_headers:
    c = code_of(read(f))
    for ident in re.findall(r"\bk(?:Module|Iface)([A-Z][A-Za-z0-9]*)\b", c):
        if any(ident.lower().startswith(w) for w in plugin_words):
            named += 1
    m = re.search(r"enum class SyncEventId[^{]*\{([^}]*)\}", c)
    if m:
        for ident in re.findall(r"\b([A-Z][A-Za-z0-9]*)\s*=", m.group(1)):
            if any(ident.lower().startswith(w) for w in plugin_words):
                named += 1
figure("identifiers named after plug-ins in engine headers", named)

# Lines of the plug-ins' own sources.
sizes = [sum(read(f).count("\n") for f in own[p]) for p in plugins]
figure("plug-ins", len(plugins))
figure("median plug-in (non-test source lines)", int(statistics.median(sizes)))
figure("plug-in source lines in all", sum(sizes))

if shutil.which("duplicates"):
    out = subprocess.run(["duplicates", "--repo", tree, "--seconds", "300"], capture_output=True, text=True).stdout
    m = re.search(r"^(\d+) pairs of places", out, re.M)
    figure("pairs of places sharing six or more lines", int(m.group(1)) if m else "?")

width = max(len(n) for n, _ in figures)
for name, value in figures:
    print("%-*s  %s" % (width, name, value))
