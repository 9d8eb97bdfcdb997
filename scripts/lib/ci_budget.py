"""Projection of the CI time from the measured cost of one run.

Every build step (from each tree's .ninja_log) and every test (from each
tree's ctest log) is charged either to one plug-in or to the fixed part
(framework, engine, host, tools, system tests).  The projection keeps the
fixed part, takes the average plug-in's cost times the target number of
plug-ins, and adds what each golden run will pay for loading the extra
plug-ins (measured by timing `murb --list` with and without the built
plug-ins).  A step's logged duration is wall time, which a busy machine
stretches: when the run's phase timings are given (--from-run), the steps of
a phase are scaled so that they add up to the CPU time the phase measured.
Work spreads over the cores: the two-core figure is the CPU-bound work
divided by two, plus the steps that do not parallelise (installing,
configuring).
"""
import argparse
import os
import re
import resource
import subprocess
import sys
import tempfile

# (label, tree, build phase, test phase) as scripts/test.sh names them
TREES = [("optimised", "build", "build optimised", "golden tests optimised"),
         ("sanitizer", "build-asan", "build sanitizer", "all tests sanitizer")]
SERIAL_PHASES = ("install packages", "configure demo tree")
# Phases whose CPU time does not grow with the plug-ins (the fuzz smoke run
# is a fixed time per target).
FIXED_CPU_PHASES = ("fuzz smoke sanitizer",)


def plugin_names():
    return sorted(d for d in os.listdir("plugins")
                  if os.path.exists(os.path.join("plugins", d, "CMakeLists.txt")))


def owner_of_output(path, plugins):
    m = re.match(r"plugins/([^/]+)/", path) or re.match(r"plg/([^/.]+)\.plg$", path) \
        or re.match(r"bin/test_([^/]+)$", path) or re.match(r"bin/([^/]+)_captures$", path)
    if m and m.group(1) in plugins:
        return m.group(1)
    return None


def build_costs(tree, plugins):
    """Seconds of build steps: (fixed, {plugin: seconds})."""
    log = os.path.join(tree, ".ninja_log")
    last = {}
    with open(log) as f:
        for line in f:
            if line.startswith("#"):
                continue
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 4:
                continue
            last[parts[3]] = (int(parts[1]) - int(parts[0])) / 1000.0
    fixed, per = 0.0, {p: 0.0 for p in plugins}
    for out, secs in last.items():
        owner = owner_of_output(out, plugins)
        if owner:
            per[owner] += secs
        else:
            fixed += secs
    return fixed, per


def owner_of_test(name, plugins):
    m = re.match(r"test_([^.]+)$", name) or re.match(r"([^.]+)\.(captures|golden\..*)$", name)
    if m and m.group(1) in plugins:
        return m.group(1)
    return None


def murb_runs_of_test(name):
    """How many murb processes (each loading every plug-in) a test starts."""
    if ".golden." in name or name == "system.golden.demo":
        return 1
    if name == "system.threads_agree":
        return 2
    return 0


def test_costs(tree, plugins):
    """(fixed, {plugin: seconds}, murb runs, test cases)."""
    log = os.path.join(tree, "Testing", "Temporary", "LastTest.log")
    fixed, per, runs, cases = 0.0, {p: 0.0 for p in plugins}, 0, 0
    if not os.path.exists(log):
        return None
    current, gtest_cases = None, None
    with open(log, errors="replace") as f:
        for line in f:
            m = re.match(r"\d+/\d+ Test: (\S+)", line)
            if m:
                current, gtest_cases = m.group(1), None
                continue
            m = re.match(r"\[==========\] (\d+) tests? from .* ran", line)
            if m:
                gtest_cases = int(m.group(1))
                continue
            m = re.match(r"Test time =\s+([\d.]+) sec", line)
            if m and current:
                secs = float(m.group(1))
                owner = owner_of_test(current, plugins)
                if owner:
                    per[owner] += secs
                else:
                    fixed += secs
                runs += murb_runs_of_test(current)
                # A GoogleTest program counts its cases; any other test is one.
                cases += gtest_cases if gtest_cases is not None else 1
                current = None
    return fixed, per, runs, cases


def cpu_of(cmd, env=None):
    best = None
    for _ in range(3):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, check=False)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        t = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        best = t if best is None else min(best, t)
    return best


def load_cost_per_plugin(tree, count):
    murb = os.path.join(tree, "bin", "murb")
    plg = os.path.join(tree, "plg")
    if not (os.path.exists(murb) and count):
        return 0.0
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1")
    with tempfile.TemporaryDirectory() as empty:
        none = cpu_of([murb, "--plugins", empty, "--list"], env)
    full = cpu_of([murb, "--plugins", plg, "--list"], env)
    return max(0.0, (full - none) / count)


def read_phases(path):
    rows = []
    if path and os.path.exists(path):
        with open(path) as f:
            for line in f:
                name, wall, cpu = line.rstrip("\n").split("\t")
                rows.append((name, float(wall), float(cpu)))
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plugins", type=int, default=202, help="plug-ins to project for")
    ap.add_argument("--cores", type=int, default=2)
    ap.add_argument("--from-run", help="phase timings written by scripts/test.sh")
    args = ap.parse_args()

    plugins = plugin_names()
    n, target, cores = len(plugins), args.plugins, args.cores
    phases = read_phases(args.from_run)
    serial = sum(w for name, w, _ in phases if name in SERIAL_PHASES)
    cpu_of_phase = {name: cpu for name, _, cpu in phases}

    def scaled(fixed, per, phase):
        logged = fixed + sum(per.values())
        cpu = cpu_of_phase.get(phase)
        k = cpu / logged if cpu and logged else 1.0
        return fixed * k, {p: v * k for p, v in per.items()}

    print()
    print(f"CI budget: measured with {n} plug-ins, projected for {target} on {cores} cores")
    print(f"  {'':34} {'fixed':>8} {'per plug-in':>12} {'now':>8} {'projected':>10}")
    total_now = total_proj = 0.0
    total_cases = 0
    for label, tree, build_phase, test_phase in TREES:
        if not os.path.exists(os.path.join(tree, ".ninja_log")):
            continue
        fixed, per = scaled(*build_costs(tree, plugins), build_phase)
        avg = sum(per.values()) / n if n else 0.0
        now, proj = fixed + sum(per.values()), fixed + avg * target
        print(f"  {'build ' + label + ' (CPU s)':34} {fixed:8.0f} {avg:12.1f} {now:8.0f} {proj:10.0f}")
        total_now += now
        total_proj += proj
        tests = test_costs(tree, plugins)
        if tests is None:
            continue
        tfixed, tper, runs, cases = tests
        tfixed, tper = scaled(tfixed, tper, test_phase)
        total_cases += cases
        tavg = sum(tper.values()) / n if n else 0.0
        load = load_cost_per_plugin(tree, n)
        runs_proj = runs * target / n if n else runs
        extra = runs_proj * (target - n) * load
        tnow, tproj = tfixed + sum(tper.values()), tfixed + tavg * target + extra
        print(f"  {'tests ' + label + ' (CPU s)':34} {tfixed:8.0f} {tavg:12.1f} {tnow:8.0f} {tproj:10.0f}"
              f"   ({runs} murb runs, {load * 1000:.1f} ms per plug-in loaded)")
        total_now += tnow
        total_proj += tproj
    fixed_cpu = sum(c for name, _, c in phases if name in FIXED_CPU_PHASES)
    if fixed_cpu:
        print(f"  {'fuzz smoke (CPU s)':34} {fixed_cpu:8.0f} {0.0:12.1f} {fixed_cpu:8.0f} {fixed_cpu:10.0f}")
    total_now += fixed_cpu
    total_proj += fixed_cpu
    wall_now = serial + total_now / cores
    wall_proj = serial + total_proj / cores
    print(f"  serial steps (install, configure): {serial:.0f} s")
    print(f"  test cases run: {total_cases}")
    print(f"  on {cores} cores: now about {wall_now / 60:.1f} min, with {target} plug-ins about "
          f"{wall_proj / 60:.1f} min")
    return 0


if __name__ == "__main__":
    sys.exit(main())
