#!/usr/bin/python3
"""Meshes the ordinary-shapes corpus with one or two builds of zentrav_cmd and
compares them: status, refusal and alert lines, written meshes, time, memory.

usage:
  ordinary_sweep.py run --build NAME=PATH [--build NAME=PATH] [--corpus DIR]
                    [--out-dir DIR] [--work DIR] [--jobs N] [--heavy N] [--timeout S]
                    [--only TEXT] [--methods ...] [--presets ...] [--no-parametric]
                    [--keep] [--resume] [--max-cost N] [--cheap-first] [--plain]
  ordinary_sweep.py compare A.json B.json [--top K]
  ordinary_sweep.py paired --build NAME=PATH --build NAME=PATH --runs ID[,ID...]
                    [-k K] [--corpus DIR] [--work DIR] [--timeout S] [--out FILE]
  ordinary_sweep.py list [--corpus DIR] [--only TEXT] [--plain]

The runs (see `list`): every shape of the corpus (ordinary_shapes.py's
manifest.json) under both presets with
  tri_orto, quad       at each of the shape's h_surface sizes, and with
                       use_subdivide=1 at its second size (".subdiv")
  tet_orto, hex        at each of its h_volume sizes (hex, several times
                       slower, not at the finest), with skip_nodes=1 at the
                       first (".skip_nodes") and nodes_placement=cartesian at
                       all but the finest (hex: the first) (".cartesian")
and the console's seven parametric patches (scenario_ps=1..7, then
meshing_file in=*parsurface) with tri_orto and quad at three sizes each
(--plain: only the runs at the sizes, none of the variants). Another corpus
in the manifest's format (cad_shapes.py's, say) is meshed the same way. A run
is one zentrav_cmd process on a command file (the preset, the scenario, then
meshing_file) under a time limit. Its record: status (ok / refused / error /
timeout), the refusal lines, every ALERT line, warnings and "!!!" lines, wall
seconds, the child's peak resident memory (wait4's rusage), the sha256 of the
written file, its cells by type, the console's counts, and for tetrahedra the
smallest dihedral angle and the cells under 0.01 degree; for a surface result
the crossing pairs (self_intersections.py, up to 50). "error" is an internal
error, a crash, a refusal that gives no reason or a success without a file.

run: with two builds each run is done by both in turn on one worker (the order
alternating from run to run), so that their times see the same load. Results
go to OUT_DIR/sweep-NAME.json per build, rewritten as runs end (--resume skips
the runs already there). The written meshes are deleted once hashed unless
--keep. The largest runs go first (--cheap-first: last), at most --heavy of
those over 600,000 predicted elements at a time; --max-cost leaves out the
runs predicted larger.

compare: the runs whose status differs, refusal/ALERT/"!!!" lines that one
build has and the other has not (the numbers in them masked, so that the same
line with other counts shows as changed, not as new), the runs whose meshes
differ, and the ratios B/A of wall time and peak memory (by method, and the
largest). Prints the command file that reproduces each difference.

paired: the chosen runs with the two builds one at a time, A B A B ... K
times each; medians of wall time and peak memory and their ratios, the first
run of each build apart (cold) from the rest (warm), and whether the meshes
are the same.
"""
import argparse
import hashlib
import json
import math
import os
import re
import signal
import statistics
import subprocess
import sys
import threading
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import self_intersections  # noqa: E402
from thin_sweep import REASON, clean_lines, tet_dihedrals  # noqa: E402

DEFAULT_CORPUS = "/work/corpus/shapes"
PRESETS = {"meshing_zol": "zol", "meshing_tech": "tech"}
SURFACE = ["tri_orto", "quad"]
VOLUME = ["tet_orto", "hex"]
FLAT_DEG = 0.01
HEAVY = 600000
# The parametric patches: sizes from coarse to fine, and a rough area for
# the predicted count (about 2.3 area / h^2 triangles).
PARAMETRIC = {
    1: ([0.1, 0.03, 0.01], 1.6),
    2: ([0.3, 0.1, 0.04], 40.0),
    3: ([0.1, 0.03, 0.015], 11.8),
    4: ([0.3, 0.1, 0.02], 40.0),
    5: ([0.3, 0.1, 0.03], 30.0),
    6: ([0.1, 0.03, 0.01], 3.0),
    7: ([0.1, 0.03, 0.01], 5.0),
}


# ---------------------------------------------------------------- the runs


def hstr(h):
    return "%g" % h


def load_manifest(corpus):
    with open(os.path.join(corpus, "manifest.json")) as f:
        return json.load(f)


def all_runs(corpus, methods=None, presets=None, parametric=True, plain=False):
    """The sweep's runs, as dicts with an id, a cost estimate and the
    meshing_file line's parts; with plain, none of the variants."""
    methods = methods or SURFACE + VOLUME
    presets = presets or list(PRESETS)
    runs = []

    def add(shape, method, preset, h, variant="", extra="", source=None, scenario=0, cost=0.0):
        if plain and variant:
            return
        rid = "%s.%s.%s.h%s%s" % (shape, method, PRESETS[preset], hstr(h), variant)
        cost += 1.5 * input_faces  # reading and preparing a large input takes as long as a large output
        runs.append(dict(id=rid, shape=shape, method=method, preset=preset, h=h, variant=variant.lstrip("."),
                         extra=extra, source=source, scenario=scenario, cost=cost))

    input_faces = 0
    for s in load_manifest(corpus)["shapes"]:
        input_faces = s["faces"]
        src = os.path.join(os.path.abspath(corpus), s["file"])
        tri = lambda h: 2.3 * s["area"] / h ** 2
        tet = lambda h: 6.0 * s["volume"] / h ** 3
        for preset in presets:
            for method in SURFACE:
                if method not in methods:
                    continue
                for h in s["h_surface"]:
                    add(s["name"], method, preset, h, source=src, cost=tri(h))
                if len(s["h_surface"]) > 1:
                    h = s["h_surface"][1]
                    add(s["name"], method, preset, h, ".subdiv", "use_subdivide=1", src, cost=tri(h))
            for method in VOLUME:
                if method not in methods:
                    continue
                # hex takes several times tet_orto's time: not at the finest size.
                hex_ = method == "hex"
                k = 2.5 if hex_ else 1.0
                sizes = s["h_volume"][:-1] if hex_ and len(s["h_volume"]) > 1 else s["h_volume"]
                for h in sizes:
                    add(s["name"], method, preset, h, source=src, cost=k * tet(h))
                h = s["h_volume"][0]
                add(s["name"], method, preset, h, ".skip_nodes", "skip_nodes=1", src, cost=k * 2 * s["faces"])
                for h in s["h_volume"][:1] if hex_ else s["h_volume"][:-1]:
                    add(s["name"], method, preset, h, ".cartesian", "nodes_placement=cartesian", src,
                        cost=k * tet(h))
    if parametric:
        input_faces = 0
        for n, (hs, area) in PARAMETRIC.items():
            for preset in presets:
                for method in SURFACE:
                    if method in methods:
                        for h in hs:
                            add("ps%d" % n, method, preset, h, scenario=n, cost=2.3 * area / h ** 2)
    return runs


def command_text(run, out):
    """The command file of a run writing to out."""
    lines = ["set preset %s" % run["preset"]]
    if run["scenario"]:
        lines.append("scenario_ps=%d" % run["scenario"])
    src = "*parsurface" if run["scenario"] else run["source"]
    line = "meshing_file in=%s out=%s method=%s h=%s" % (src, out, run["method"], hstr(run["h"]))
    if run["extra"]:
        line += " " + run["extra"]
    lines.append(line)
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------- one run


def _become_subreaper():
    """Makes this process the reaper of its orphaned descendants, so that a
    grandchild can be waited for (and its own rusage read)."""
    import ctypes
    PR_SET_CHILD_SUBREAPER = 36
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


# A child forked from this process would carry this process's resident pages
# into its peak (the peak survives exec), so zentrav_cmd is started by a small
# shell that leaves it behind; it is then this process's child (a subreaper's),
# and wait4 gives its own peak.
LAUNCH = '"$0" "$@" >"$ZS_LOG" 2>&1 </dev/null & echo $!'


def execute(cmd, cmdfile, logfile, cwd, timeout):
    """Runs zentrav_cmd on a command file; returns (exit status or None on
    timeout, wall seconds, peak resident MB, signal or 0)."""
    t0 = time.monotonic()
    env = dict(os.environ, ZS_LOG=logfile)
    shell = subprocess.Popen(["/bin/sh", "-c", LAUNCH, cmd, cmdfile, "exit"], stdout=subprocess.PIPE,
                             stdin=subprocess.DEVNULL, cwd=cwd, env=env)
    pid = int(shell.stdout.read().decode().strip())
    shell.wait()
    expired = threading.Event()

    def stop():
        expired.set()
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    timer = threading.Timer(timeout, stop)
    timer.start()
    try:
        _, status, usage = os.wait4(pid, 0)
    finally:
        timer.cancel()
    wall = time.monotonic() - t0
    code = os.waitstatus_to_exitcode(status)
    sig = os.WTERMSIG(status) if os.WIFSIGNALED(status) else 0
    return (None if expired.is_set() else code), wall, usage.ru_maxrss / 1024.0, sig


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


COUNT = re.compile(r"number of ([a-zA-Z ]+?)\s*=\s*(\d+)")
# The statistics lines that the reason pattern would take for reasons.
INFO = re.compile(r"was performed successfully|predicted number|linear size|sizing parameters")


def parse_log(lines):
    """The parts of the console output a run is judged by."""
    start = next((i for i, s in enumerate(lines) if s.startswith("meshing_file")), 0)
    body = lines[start + 1:]
    alerts = [s for s in body if s.startswith("[ALERT:")]
    attention = [s for s in body if ("!!!" in s or "ATTENTION" in s) and not s.startswith("[ALERT:")]
    warnings = [s for s in body if s.startswith("[warning:")]
    failed = [s for s in body if s.startswith("[command execution failed")]
    reasons = [s for s in body if REASON.search(s) and not s.startswith("[command execution failed")
               and not INFO.search(s)]
    counts = {}
    for s in body:
        m = COUNT.search(s)
        if m:
            counts[m.group(1).strip()] = int(m.group(2))
    return dict(alerts=alerts, attention=attention, warnings=warnings, failed=failed, reasons=reasons,
                counts=counts, succeeded=any("was performed successfully" in s for s in body),
                internal=any("internal error" in s.lower() or "RUNTIME PROGRAM ERROR" in s for s in body))


def judge_file(out, method, crossings_limit=50):
    """Facts about a written mesh: hash, cells by type, smallest dihedral angle
    and flat cells of the tetrahedra, crossings of a surface."""
    import meshio
    r = dict(sha256=sha256(out), bytes=os.path.getsize(out))
    m = meshio.read(out)
    P = np.asarray(m.points, float)[:, :3]
    cells = {}
    for b in m.cells:
        cells[b.type] = cells.get(b.type, 0) + len(b.data)
    r["cells"] = cells
    r["points"] = len(P)
    tets = [b.data for b in m.cells if b.type == "tetra"]
    if tets:
        d = tet_dihedrals(P, np.vstack(tets))
        r["min_dihedral"] = float(d.min())
        r["flat_cells"] = int((d < FLAT_DEG).sum())
    if method in SURFACE:
        crossings, folds, _, _, _ = self_intersections.find(out, limit=crossings_limit)
        r["crossings"] = len(crossings)
        r["folds"] = len(folds)
    return r


def run_one(build, cmd, run, work, timeout, keep=False):
    """One run with one build: its record."""
    folder = os.path.join(work, build)
    os.makedirs(folder, exist_ok=True)
    out = os.path.join(folder, run["id"] + ".vtk")
    if os.path.exists(out):
        os.remove(out)
    cmdfile = out[:-4] + ".txt"
    logfile = out[:-4] + ".log"
    with open(cmdfile, "w") as f:
        f.write(command_text(run, out))
    code, wall, peak, sig = execute(cmd, cmdfile, logfile, folder, timeout)
    with open(logfile, "rb") as f:
        lines = clean_lines(f.read().decode("utf-8", "replace"))
    with open(logfile, "w") as f:
        f.write("\n".join(lines) + "\n")
    p = parse_log(lines)
    rec = dict(id=run["id"], build=build, wall=round(wall, 3), peak_mb=round(peak, 1), exit=code, signal=sig,
               alerts=p["alerts"], attention=p["attention"], warnings=p["warnings"], counts=p["counts"],
               reasons=[], why="")
    if code is None:
        rec.update(status="timeout", why="no end within %g s" % timeout)
    elif sig or p["internal"] or code not in (0, 1):
        rec.update(status="error", why="internal error, signal %d, exit %s" % (sig, code))
    elif p["failed"] or not p["succeeded"]:
        rec["reasons"] = p["reasons"]
        if p["reasons"]:
            rec.update(status="refused", why=p["reasons"][-1])
        else:
            rec.update(status="error", why="refused without a reason: %s" % (p["failed"][:1] or ["no result"])[0])
    elif not os.path.exists(out):
        rec.update(status="error", why="success without a file")
    else:
        rec["status"] = "ok"
        try:
            rec.update(judge_file(out, run["method"]))
        except Exception as e:  # noqa: BLE001 - an unreadable result is a finding too
            rec.update(status="error", why="result not readable: %s" % e)
    if os.path.exists(out) and not keep:
        os.remove(out)
    return rec


# ---------------------------------------------------------------- run mode


def git_commit(cmd):
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(cmd))))
    try:
        return subprocess.run(["git", "-C", root, "rev-parse", "--short", "HEAD"], capture_output=True,
                              text=True, timeout=10).stdout.strip()
    except Exception:  # noqa: BLE001
        return ""


def parse_builds(items):
    builds = []
    for item in items:
        name, _, path = item.partition("=")
        if not path:
            raise SystemExit("--build takes NAME=PATH")
        builds.append((name, os.path.abspath(path)))
    return builds


def select(runs, only):
    if not only:
        return runs
    keys = only.split(",")
    return [r for r in runs if any(k in r["id"] for k in keys)]


def cmd_run(a):
    builds = parse_builds(a.build)
    runs = select(all_runs(a.corpus, a.methods.split(","), a.presets.split(","), not a.no_parametric, a.plain),
                  a.only)
    os.makedirs(a.out_dir, exist_ok=True)
    work = os.path.abspath(a.work)
    files = {b: os.path.join(a.out_dir, "sweep-%s.json" % b) for b, _ in builds}
    results = {}
    for b, cmd in builds:
        results[b] = dict(build=b, cmd=cmd, commit=git_commit(cmd), corpus=os.path.abspath(a.corpus),
                          timeout=a.timeout, jobs=a.jobs, builds=[x for x, _ in builds], runs={})
        if a.resume and os.path.exists(files[b]):
            with open(files[b]) as f:
                results[b]["runs"] = json.load(f)["runs"]
    runs = [r for r in runs if not all(r["id"] in results[b]["runs"] for b, _ in builds)]
    left = [r["id"] for r in runs if r["cost"] > a.max_cost]
    if left:
        print("%d runs over %g predicted elements left out: %s" % (len(left), a.max_cost, ", ".join(left)))
    runs = [r for r in runs if r["cost"] <= a.max_cost]
    runs.sort(key=lambda r: r["cost"] if a.cheap_first else -r["cost"])
    lock = threading.Condition()
    pending = list(enumerate(runs))
    running = {"heavy": 0}
    done = [0]

    def save():
        for b, _ in builds:
            tmp = files[b] + ".tmp"
            with open(tmp, "w") as f:
                json.dump(results[b], f, indent=1, sort_keys=True)
            os.replace(tmp, files[b])

    def worker():
        while True:
            with lock:
                while True:
                    if not pending:
                        return
                    pick = next((k for k, (_, r) in enumerate(pending)
                                 if r["cost"] < HEAVY or running["heavy"] < a.heavy), None)
                    if pick is not None:
                        break
                    lock.wait()
                index, run = pending.pop(pick)
                heavy = run["cost"] >= HEAVY
                running["heavy"] += heavy
            order = builds if index % 2 == 0 else builds[::-1]
            recs = [run_one(b, cmd, run, work, a.timeout, a.keep) for b, cmd in order]
            with lock:
                running["heavy"] -= heavy
                for rec in recs:
                    rec.update(shape=run["shape"], method=run["method"], preset=run["preset"], h=run["h"],
                               variant=run["variant"], command=command_text(run, "OUT.vtk"))
                    results[rec["build"]]["runs"][run["id"]] = rec
                done[0] += 1
                save()
                text = "  ".join("%s %-7s %6.1fs %6.0fMB" % (r["build"], r["status"], r["wall"], r["peak_mb"])
                                 for r in sorted(recs, key=lambda r: r["build"]))
                same = ""
                if len(recs) == 2 and all(r.get("sha256") for r in recs):
                    same = "same" if recs[0]["sha256"] == recs[1]["sha256"] else "DIFFERENT"
                print("[%d/%d] %-44s %s %s" % (done[0], len(runs), run["id"], text, same), flush=True)
                lock.notify_all()

    print("%d runs with %s, %d at a time (at most %d heavy), limit %g s" % (
        len(runs), ", ".join(b for b, _ in builds), a.jobs, a.heavy, a.timeout), flush=True)
    threads = [threading.Thread(target=worker) for _ in range(a.jobs)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    save()
    return 0


# ---------------------------------------------------------------- compare mode


def masked(line):
    return re.sub(r"\d+(\.\d+)?(e[-+]?\d+)?", "#", line)


def messages(rec):
    return [s for s in rec.get("reasons", []) + rec.get("alerts", []) + rec.get("attention", [])
            if not INFO.search(s)]


def outcome(rec):
    """What a run ended with: its reason, or for a success its cells and flat cells."""
    if rec["status"] != "ok":
        return rec["why"]
    text = "%s cells, %.3g s" % (sum(rec.get("cells", {}).values()), rec["wall"])
    if "min_dihedral" in rec:
        text += ", smallest dihedral %.3g deg, %d under %g" % (rec["min_dihedral"], rec["flat_cells"], FLAT_DEG)
    return text


def ratio(x, y):
    return y / x if x else float("nan")


def cmd_compare(a):
    with open(a.a) as f:
        A = json.load(f)
    with open(a.b) as f:
        B = json.load(f)
    na, nb = A["build"], B["build"]
    ids = sorted(set(A["runs"]) & set(B["runs"]))
    print("# %s (%s) against %s (%s): %d runs in both" % (nb, B.get("commit", ""), na, A.get("commit", ""), len(ids)))
    only = sorted(set(A["runs"]) ^ set(B["runs"]))
    if only:
        print("(%d runs only in one of them)" % len(only))
    for name, R in ((na, A), (nb, B)):
        c = {}
        for i in ids:
            c[R["runs"][i]["status"]] = c.get(R["runs"][i]["status"], 0) + 1
        print("%s: %s" % (name, ", ".join("%d %s" % (v, k) for k, v in sorted(c.items()))))

    def repro(i):
        return "    " + B["runs"][i]["command"].strip().replace("\n", "\n    ")

    print("\n## Status differences")
    n = 0
    for i in ids:
        ra, rb = A["runs"][i], B["runs"][i]
        if ra["status"] != rb["status"]:
            n += 1
            print("- %s: %s %s (%s), %s %s (%s)" % (i, na, ra["status"], outcome(ra), nb, rb["status"], outcome(rb)))
            print(repro(i))
    print("(none)" if not n else "")

    for first, second, R1, R2 in ((na, nb, A, B), (nb, na, B, A)):
        print("\n## Refusal, ALERT and '!!!' lines that %s has and %s has not" % (second, first))
        n = 0
        for i in ids:
            m1, m2 = messages(R1["runs"][i]), messages(R2["runs"][i])
            new = [s for s in m2 if s not in m1]
            if not new:
                continue
            n += 1
            kinds = {masked(s) for s in m1}
            print("- %s (%s %s, %s %s):" % (i, first, R1["runs"][i]["status"], second, R2["runs"][i]["status"]))
            for s in dict.fromkeys(new):
                print("    %s%s" % ("(other numbers) " if masked(s) in kinds else "", s))
            if R2 is B:
                print(repro(i))
        print("(none)" if not n else "")

    print("\n## The lines %s has and %s has not, by kind (numbers masked)" % (nb, na))
    kinds = {}
    for i in ids:
        m1 = messages(A["runs"][i])
        for line in dict.fromkeys(x for x in messages(B["runs"][i]) if x not in m1):
            runs = kinds.setdefault(re.sub(r"#(,#)*", "#", masked(line)), [])
            if i not in runs:
                runs.append(i)
    for kind, runs in sorted(kinds.items(), key=lambda kv: -len(kv[1])):
        print("- %d runs: %s\n    %s" % (len(runs), kind, ", ".join(runs)))
    print("(none)" if not kinds else "")

    print("\n## Runs whose meshes differ (both ok)")
    diff = [i for i in ids if A["runs"][i]["status"] == "ok" == B["runs"][i]["status"]
            and A["runs"][i].get("sha256") != B["runs"][i].get("sha256")]
    same = sum(1 for i in ids if A["runs"][i]["status"] == "ok" == B["runs"][i]["status"]) - len(diff)
    for i in diff:
        ra, rb = A["runs"][i], B["runs"][i]
        extra = ""
        if "min_dihedral" in ra or "min_dihedral" in rb:
            extra = "; min dihedral %.3g / %.3g, flat %s / %s" % (ra.get("min_dihedral", float("nan")),
                                                                 rb.get("min_dihedral", float("nan")),
                                                                 ra.get("flat_cells"), rb.get("flat_cells"))
        print("- %s: cells %s / %s, points %s / %s%s" % (i, ra["cells"], rb["cells"], ra["points"], rb["points"],
                                                         extra))
    print("%d differ, %d byte-identical" % (len(diff), same))

    print("\n## Wall time and peak memory, %s / %s (runs ok in both)" % (nb, na))
    both = [i for i in ids if A["runs"][i]["status"] == "ok" == B["runs"][i]["status"]]
    groups = {}
    for i in both:
        r = A["runs"][i]
        key = r["method"] + (("." + r["variant"]) if r["variant"] else "")
        groups.setdefault(key, []).append(i)
    print("%-20s %5s %10s %10s %12s %12s" % ("runs", "n", "time med", "time max", "memory med", "memory max"))
    for key in sorted(groups):
        t = [ratio(A["runs"][i]["wall"], B["runs"][i]["wall"]) for i in groups[key]]
        m = [ratio(A["runs"][i]["peak_mb"], B["runs"][i]["peak_mb"]) for i in groups[key]]
        print("%-20s %5d %10.3f %10.3f %12.3f %12.3f" % (key, len(t), statistics.median(t), max(t),
                                                       statistics.median(m), max(m)))
    longer = [i for i in both if A["runs"][i]["wall"] >= 1.0]
    longer.sort(key=lambda i: -ratio(A["runs"][i]["wall"], B["runs"][i]["wall"]))
    print("\nLargest time ratios (runs of 1 s or more; under parallel load, rough: use paired for figures):")
    for i in longer[:a.top]:
        ra, rb = A["runs"][i], B["runs"][i]
        print("  %-46s %7.2fs -> %7.2fs (%.2f)  %6.0f -> %6.0f MB (%.2f)" % (
            i, ra["wall"], rb["wall"], ratio(ra["wall"], rb["wall"]), ra["peak_mb"], rb["peak_mb"],
            ratio(ra["peak_mb"], rb["peak_mb"])))
    return 0


# ---------------------------------------------------------------- paired mode


def cmd_paired(a):
    builds = parse_builds(a.build)
    if len(builds) != 2:
        raise SystemExit("paired needs two builds")
    byid = {r["id"]: r for r in all_runs(a.corpus)}
    wanted = [x for x in a.runs.split(",") if x]
    missing = [x for x in wanted if x not in byid]
    if missing:
        raise SystemExit("unknown runs: %s (see `list`)" % ", ".join(missing))
    work = os.path.abspath(a.work)
    report = {}
    for rid in wanted:
        run = byid[rid]
        got = {b: [] for b, _ in builds}
        for k in range(a.k):
            for b, cmd in builds:
                rec = run_one(b, cmd, run, work, a.timeout)
                got[b].append(rec)
                print("  %s %s #%d: %s %.2f s %.1f MB" % (rid, b, k + 1, rec["status"], rec["wall"], rec["peak_mb"]),
                      flush=True)
        row = {}
        for b, _ in builds:
            w = [r["wall"] for r in got[b]]
            p = [r["peak_mb"] for r in got[b]]
            row[b] = dict(wall_median=statistics.median(w), peak_median=statistics.median(p), cold_wall=w[0],
                          warm_wall_median=statistics.median(w[1:]) if len(w) > 1 else w[0],
                          statuses=sorted({r["status"] for r in got[b]}),
                          sha256=sorted({r.get("sha256", "") for r in got[b]}),
                          elements=sum(got[b][0].get("cells", {}).values()))
        (na, _), (nb, _) = builds
        row["time_ratio"] = row[nb]["wall_median"] / row[na]["wall_median"]
        row["warm_time_ratio"] = row[nb]["warm_wall_median"] / row[na]["warm_wall_median"]
        row["memory_ratio"] = row[nb]["peak_median"] / row[na]["peak_median"]
        row["same_mesh"] = row[na]["sha256"] == row[nb]["sha256"] and len(row[na]["sha256"]) == 1
        report[rid] = row
    (na, _), (nb, _) = builds
    print("\n%-46s %9s %9s %7s %7s %9s %9s %7s %s" % ("run", na + " s", nb + " s", "ratio", "warm", na + " MB",
                                                     nb + " MB", "ratio", "mesh"))
    for rid, row in report.items():
        print("%-46s %9.3f %9.3f %7.3f %7.3f %9.1f %9.1f %7.3f %s" % (
            rid, row[na]["wall_median"], row[nb]["wall_median"], row["time_ratio"], row["warm_time_ratio"],
            row[na]["peak_median"], row[nb]["peak_median"], row["memory_ratio"],
            "same" if row["same_mesh"] else "DIFFERENT"))
    if a.out:
        with open(a.out, "w") as f:
            json.dump(dict(builds=dict(builds), k=a.k, runs=report), f, indent=1)
    return 0


def cmd_list(a):
    for r in select(all_runs(a.corpus, plain=a.plain), a.only):
        print("%-46s %10.0f  %s" % (r["id"], r["cost"], command_text(r, "OUT.vtk").replace("\n", " | ")))
    return 0


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="mode", required=True)
    r = sub.add_parser("run")
    r.add_argument("--build", action="append", required=True, help="NAME=PATH of a zentrav_cmd (once or twice)")
    r.add_argument("--corpus", default=DEFAULT_CORPUS)
    r.add_argument("--out-dir", default=".")
    r.add_argument("--work", default="/tmp/ordinary_sweep")
    r.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    r.add_argument("--heavy", type=int, default=2, help="runs over %d predicted elements at a time" % HEAVY)
    r.add_argument("--timeout", type=float, default=600)
    r.add_argument("--only", default="", help="runs whose id holds one of these comma-separated texts")
    r.add_argument("--methods", default=",".join(SURFACE + VOLUME))
    r.add_argument("--presets", default=",".join(PRESETS))
    r.add_argument("--no-parametric", action="store_true")
    r.add_argument("--keep", action="store_true", help="keep the written meshes")
    r.add_argument("--max-cost", type=float, default=float("inf"), help="leave out runs predicted larger")
    r.add_argument("--cheap-first", action="store_true", help="smallest runs first (default: largest first)")
    r.add_argument("--resume", action="store_true")
    r.add_argument("--plain", action="store_true", help="no skip_nodes, cartesian or subdivision variants")
    c = sub.add_parser("compare")
    c.add_argument("a")
    c.add_argument("b")
    c.add_argument("--top", type=int, default=15)
    p = sub.add_parser("paired")
    p.add_argument("--build", action="append", required=True)
    p.add_argument("--runs", required=True)
    p.add_argument("-k", type=int, default=5)
    p.add_argument("--corpus", default=DEFAULT_CORPUS)
    p.add_argument("--work", default="/tmp/ordinary_sweep_paired")
    p.add_argument("--timeout", type=float, default=1200)
    p.add_argument("--out", default="")
    li = sub.add_parser("list")
    li.add_argument("--corpus", default=DEFAULT_CORPUS)
    li.add_argument("--only", default="")
    li.add_argument("--plain", action="store_true")
    a = ap.parse_args(argv)
    _become_subreaper()
    return {"run": cmd_run, "compare": cmd_compare, "paired": cmd_paired, "list": cmd_list}[a.mode](a)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
