#!/usr/bin/env python3
"""Edge coverage per source directory from libFuzzer's -print_coverage=1.

    fuzz/plugin_coverage.py LOG [--below PERCENT]

Reads the COVERED_FUNC / UNCOVERED_FUNC lines of LOG ("edges: C/T" and the
function's file) and prints, per plug-in directory (plugins/NAME) and for
engine/, framework/ and the rest, the edges reached, the edges there are
and their share, lowest share first.  --below marks the directories under
PERCENT; the exit status is 0 either way.
"""
import argparse
import re
import sys

LINE = re.compile(r"^(?:UN)?COVERED_FUNC: hits: \d+ edges: (\d+)/(\d+) .* (\S+):\d+$")


def area_of(path):
    parts = path.split("/")
    for i, p in enumerate(parts):
        if p == "plugins" and i + 1 < len(parts) - 1:
            return "plugins/" + parts[i + 1]
    for name in ("engine", "framework", "fuzz", "testkit", "tools"):
        if name in parts:
            return name
    return "other"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("log")
    ap.add_argument("--below", type=float, default=25.0)
    args = ap.parse_args()
    totals = {}
    with open(args.log, errors="replace") as f:
        for line in f:
            m = LINE.match(line.strip())
            if not m:
                continue
            covered, total, path = int(m.group(1)), int(m.group(2)), m.group(3)
            c, t = totals.get(area_of(path), (0, 0))
            totals[area_of(path)] = (c + covered, t + total)
    rows = sorted(totals.items(), key=lambda kv: (kv[1][0] / kv[1][1] if kv[1][1] else 0, kv[0]))
    print("%-28s %9s %9s %7s" % ("directory", "edges", "of", "share"))
    for area, (c, t) in rows:
        share = 100.0 * c / t if t else 0.0
        mark = "  < %g%%" % args.below if area.startswith("plugins/") and share < args.below else ""
        print("%-28s %9d %9d %6.1f%%%s" % (area, c, t, share, mark))
    plugins = [(c, t) for a, (c, t) in totals.items() if a.startswith("plugins/")]
    under = sum(1 for c, t in plugins if t and 100.0 * c / t < args.below)
    print("%d plug-in directories, %d under %g%%" % (len(plugins), under, args.below))


if __name__ == "__main__":
    sys.exit(main())
