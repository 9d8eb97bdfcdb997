#!/usr/bin/env python3
"""The roads of learnt state: one worker against 2, 4 and 8 in capture order.

Runs each capture of tests/learnt_roads/roads.tsv (written by the
learnt_roads captures program) and, with --goldens, every golden case of the
plug-ins that learn for other workers (those that post replicated events or
add learnt rules), with one worker, then with each worker count in capture
order ("threads.capture_order" 1) --runs times: every report must be the
one-worker report.  Each road also runs --runs times with each worker count
in the default mode, whose report must name the road's token at least as
often as its floor says in every run.
Prints a table of roads x (a)-(e) and exits 1 on any difference.

  threads_agree_roads.py --murb BIN --plugins DIR --roads TSV --captures DIR
                         [--source DIR --build DIR --goldens]
                         [--threads 2 4 8] [--runs 5] [--jobs 2]
"""
import argparse
import concurrent.futures
import glob
import os
import re
import shlex
import subprocess
import sys

PROPERTIES = "abcde"
# What a plug-in's sources do when it teaches other workers.
LEARNS = re.compile(r"PostSyncEvent|AddLearntRule|kExpiryRenewOnUse|kExpirySingleUse|RegisterServer|->Register\(")


def run(murb, plugins, road, threads, ordered):
    cmd = [murb, "--threads", str(threads)]
    # A golden case may name plug-ins of its own (relative to its build
    # directory, where it runs).
    if "--plugins" not in road["args"]:
        cmd += ["--plugins", plugins]
    if ordered:
        cmd += ["-o", "threads.capture_order=1"]
    cmd += road["args"] + [road["capture"]]
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace",
                       cwd=road.get("cwd"))
    if p.returncode != 0:
        return "exit %d: %s" % (p.returncode, p.stderr.strip()[:300])
    return p.stdout


def read_args(path):
    if not path or not os.path.exists(path):
        return []
    with open(path) as f:
        text = shlex.split(f.read())
    # The golden's own worker count is the harness's to choose.
    out, skip = [], False
    for word in text:
        if skip:
            skip = False
            continue
        if word == "--threads":
            skip = True
            continue
        out.append(word)
    return out


def roads_from_tsv(path, captures):
    roads = []
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            name, args, props, token, floor = line.split("\t")
            roads.append({
                "name": name,
                "capture": os.path.abspath(os.path.join(captures, name + ".pcap")),
                "args": args.split() if args != "-" else [],
                "props": props,
                "token": token,
                "floor": int(floor),
            })
    return roads


def learning_plugins(source):
    names = []
    for d in sorted(glob.glob(os.path.join(source, "plugins", "*"))):
        texts = ""
        for f in glob.glob(os.path.join(d, "*.cpp")) + glob.glob(os.path.join(d, "*.h")):
            with open(f, errors="replace") as fh:
                texts += fh.read()
        if LEARNS.search(texts):
            names.append(os.path.basename(d))
    return names


def golden_roads(source, build, every):
    roads = []
    for expected in sorted(glob.glob(os.path.join(source, "plugins", "*", "tests", "golden", "*.expected"))):
        golden = os.path.dirname(expected)
        plugin = os.path.basename(os.path.dirname(os.path.dirname(golden)))
        case = os.path.basename(expected)[: -len(".expected")]
        threads = os.path.exists(os.path.join(golden, case + ".threads"))
        if not threads and plugin not in every:
            continue
        if os.path.exists(os.path.join(golden, case + ".status")) or os.path.exists(os.path.join(golden, case + ".mask")):
            continue
        capture = os.path.join(build, "plugins", plugin, "captures", case.split(".")[0] + ".pcap")
        if not os.path.exists(capture):
            continue
        roads.append({
            "name": "%s/%s%s" % (plugin, case, " (.threads)" if threads else ""),
            "capture": os.path.abspath(capture),
            "cwd": os.path.join(build, "plugins", plugin),
            "args": read_args(os.path.join(golden, case + ".args")),
            "props": "a",
            "token": None,
            "floor": 0,
        })
    return roads


def check(road, opts):
    base = run(opts.murb, opts.plugins, road, 1, False)
    result = {"name": road["name"], "props": road["props"], "counts": {}, "notes": []}
    if base.startswith("exit "):
        result["notes"].append("one worker: " + base)
        return result
    for n in opts.threads:
        same = 0
        for _ in range(opts.runs):
            out = run(opts.murb, opts.plugins, road, n, True)
            if out == base:
                same += 1
            elif len(result["notes"]) < 3:
                diff = [l for l in out.splitlines() if l not in base.splitlines()][:2]
                result["notes"].append("%d workers: %s" % (n, "; ".join(diff) or out[:200]))
        result["counts"][n] = same
    if road["token"]:
        # Every worker count, every run: the fewest it names.
        fewest = None
        for n in opts.threads:
            for _ in range(opts.runs):
                out = run(opts.murb, opts.plugins, road, n, False)
                named = sum(1 for l in out.splitlines()
                            if "[" in l and re.search(r"\b(%s)\b" % road["token"], l.split("[")[-1]))
                if fewest is None or named < fewest:
                    fewest = named
                if named < road["floor"] and len(result["notes"]) < 6:
                    result["notes"].append("default mode, %d workers: names %s %d times, less than %d"
                                           % (n, road["token"], named, road["floor"]))
        result["default"] = (fewest, road["floor"])
    return result


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--murb", required=True)
    ap.add_argument("--plugins", required=True)
    ap.add_argument("--roads")
    ap.add_argument("--captures")
    ap.add_argument("--source")
    ap.add_argument("--build")
    ap.add_argument("--goldens", action="store_true", help="also every golden case of the plug-ins that learn")
    ap.add_argument("--threads", type=int, nargs="+", default=[2, 4, 8])
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--jobs", type=int, default=2)
    opts = ap.parse_args()
    opts.murb = os.path.abspath(opts.murb)
    opts.plugins = os.path.abspath(opts.plugins)

    roads = roads_from_tsv(opts.roads, opts.captures) if opts.roads else []
    if opts.source and opts.build:
        every = learning_plugins(opts.source) if opts.goldens else []
        roads += golden_roads(opts.source, opts.build, set(every))
    missing = [r["capture"] for r in roads if not os.path.exists(r["capture"])]
    if missing:
        print("missing captures: " + ", ".join(missing), file=sys.stderr)
        return 1

    with concurrent.futures.ThreadPoolExecutor(max_workers=opts.jobs) as pool:
        results = list(pool.map(lambda r: check(r, opts), roads))

    width = max([len(r["name"]) for r in results] + [4])
    head = "%-*s %s  %s" % (width, "road", " ".join(PROPERTIES), "  ".join("%dw" % n for n in opts.threads))
    print(head + "  default")
    failed = 0
    for r in results:
        marks = " ".join(p if p in r["props"] else "." for p in PROPERTIES)
        counts = "  ".join(("%d/%d" % (r["counts"][n], opts.runs)).rjust(len("%dw" % n)) if n in r["counts"] else " -"
                           for n in opts.threads)
        default = "%d >= %d" % r["default"] if "default" in r else ""
        print("%-*s %s  %s  %s" % (width, r["name"], marks, counts, default))
        bad = bool(r["notes"]) or any(r["counts"].get(n, 0) != opts.runs for n in opts.threads)
        if bad:
            failed += 1
            for note in r["notes"]:
                print("    " + note)
    print("%d roads, %d differ" % (len(results), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
