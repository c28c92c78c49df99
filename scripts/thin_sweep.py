#!/usr/bin/python3
"""Meshes thin solids of many families with every method and preset, checks
each result and lists the slowest runs.

usage: thin_sweep.py [--families ring,cone,...] [--methods tri_orto,quad,tet_orto,hex]
                     [--presets meshing_zol,meshing_tech] [--h 0.05[,0.1...]]
                     [--outputs vtk[,obj,stl]] [--random N] [--seed S] [--no-grid]
                     [--timeout SECONDS] [--jobs N] [--work DIR] [--cmd PATH]
                     [--slowest K] [--only TEXT]

The shapes come from thin_shapes.py: a fixed grid of parameters per family
(rings, cones and needles of 8 to 64 sides and 100:1 to 5000:1, sheets and
coins 1e-2 to 1e-9 thick, thin-walled tubes, hollow boxes and spheres,
thin-walled cups, twisted ribbons, blocks a hair apart, knife wedges and
narrow slots), each at the origin and turned and moved far from it, and,
with --random N, N more shapes per family drawn from wider ranges (sides,
ratios, thicknesses, turned by any angle and moved up to 1e4 from the origin)
with the seed S. Each run is one zentrav_cmd process on a command file (the
preset, then meshing_file) with a time limit, once for each output format
(--outputs; the surface methods write .vtk, .obj and .stl, the volume
methods .vtk only); it is judged on the file as written:

  ok       a success whose result passes the checks: a surface that does not
           cross itself, or tetrahedra whose smallest dihedral angle is at
           least 0.01 degree
  refused  a refusal that says why on a line of its own ("!!!", "ATTENTION",
           "ALERT", "Surface ...", ...) before "command execution failed"
  FAIL     anything else: the time limit passed, an internal error, a refusal
           that gives no reason, a success without a file, a surface that
           crosses itself or whose file collapses triangles, a cell flatter
           than 0.01 degree

The time limit is on the run's CPU time (user and system, the kernel stops
the process there), so that a machine busy with other work does not make a
run late; a run is also stopped at four times the limit in wall time. The
lines and the list of the slowest runs give both.

A surface is read with the coordinates the file holds (the digits of an .obj
or .vtk file, the floats of an STL file, whose corners at one place are one
node), its quads split on their first-to-third corner diagonal as the
library's own triangles lie, and its crossings confirmed in exact arithmetic
(self_intersections.py). Prints one line per run as it ends, then the
failures, the outcomes by output format and the slowest runs. Exit status 1
when any run failed. Needs numpy and meshio (Debian's python3).
"""
import argparse
import concurrent.futures as cf
import math
import os
import random
import re
import resource
import signal
import subprocess
import sys
import threading
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import thin_shapes  # noqa: E402
import self_intersections  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_CMD = os.path.join(HERE, "..", "build", "release", "zentrav_cmd")
METHODS = ["tri_orto", "quad", "tet_orto", "hex"]
PRESETS = ["meshing_zol", "meshing_tech"]
MIN_DIHEDRAL_DEG = 0.01
CROSSING_LIMIT = 500  # crossings confirmed exactly before a result is judged

# The fixed grid: the ratios, thicknesses and side counts the issue of thin
# shapes names, each family at a few places and turns.
GRID = {
    "ring": [dict(r0=0.45, r1=0.5, t=t, n=n) for t in (1e-2, 1e-3, 1e-4, 3e-4) for n in (8, 48, 64)],
    "tube": [dict(r0=0.5 - w, r1=0.5, height=1, n=n) for w in (1e-2, 1e-3, 1e-4) for n in (16, 64)],
    "cone": [dict(length=1, r=1 / q, n=n) for q in (100, 300, 600, 1500, 5000) for n in (8, 12, 64)],
    "needle": [dict(length=1, r=1 / q, n=n) for q in (100, 1000, 5000) for n in (8, 16, 64)],
    "sheet": [dict(a=1, b=1, t=t) for t in (1e-2, 1e-3, 1e-5, 1e-7, 1e-9)],
    "coin": [dict(r=0.5, t=t, n=n) for t in (1e-2, 1e-4, 1e-6, 1e-9) for n in (8, 32)],
    "hbox": [dict(a=1, w=w) for w in (0.1, 0.02, 1e-3, 1e-5)],
    "hsphere": [dict(r=0.5, w=w, n=12) for w in (0.05, 1e-2, 1e-3, 1e-4)],
    "cup": [dict(r=0.5, height=0.6, w=w, n=32) for w in (1e-2, 1e-3, 4e-4)],
    "ribbon": [dict(length=1, width=0.2, t=t, turns=3, m=90) for t in (1e-3, 2e-4)],
    "blocks": [dict(a=1, g=g) for g in (1e-3, 1e-5, 1e-7)],
    "wedge": [dict(angle=a, length=1, depth=0.5) for a in (1, 0.1, 0.01)],
    "slot": [dict(s=s_, width=1, height=0.5, d=0.4, depth=0.5) for s_ in (1e-2, 1e-3, 1e-5)],
}
PLACES = [dict(), dict(rot=37, at="1000,-2000,500")]


def random_params(family, rng):
    """One shape of the family with parameters drawn from the wider ranges."""
    lg = lambda lo, hi: 10 ** rng.uniform(math.log10(lo), math.log10(hi))
    n = rng.choice([6, 8, 10, 12, 16, 20, 24, 32, 48, 64, 96])
    if family == "ring":
        r1 = rng.uniform(0.2, 1.0)
        p = dict(r0=r1 * rng.uniform(0.5, 0.97), r1=r1, t=lg(1e-6, 5e-2), n=n)
    elif family == "tube":
        r1 = rng.uniform(0.1, 0.8)
        p = dict(r0=r1 - lg(1e-5, 5e-2) * r1, r1=r1, height=rng.uniform(0.3, 2), n=n)
    elif family == "cone":
        p = dict(length=rng.uniform(0.5, 2), r=None, n=n)
        p["r"] = p["length"] / lg(50, 8000)
    elif family == "needle":
        p = dict(length=rng.uniform(0.5, 2), r=None, n=n)
        p["r"] = p["length"] / lg(50, 8000)
    elif family == "sheet":
        p = dict(a=rng.uniform(0.3, 2), b=rng.uniform(0.3, 2), t=lg(1e-10, 5e-2))
    elif family == "coin":
        p = dict(r=rng.uniform(0.2, 1), t=lg(1e-10, 5e-2), n=n)
    elif family == "hbox":
        a = rng.uniform(0.5, 2)
        p = dict(a=a, w=a * lg(1e-6, 0.1))
    elif family == "hsphere":
        r = rng.uniform(0.3, 1)
        p = dict(r=r, w=r * lg(1e-5, 0.1), n=rng.choice([6, 8, 12, 16]))
    elif family == "cup":
        r = rng.uniform(0.2, 1)
        p = dict(r=r, height=r * rng.uniform(0.5, 2), w=r * lg(1e-5, 5e-2), n=rng.choice([16, 24, 32, 48]))
    elif family == "ribbon":
        p = dict(length=rng.uniform(0.5, 2), width=rng.uniform(0.05, 0.3), t=lg(1e-6, 5e-3),
                 turns=rng.choice([1, 2, 3, 5]), m=90)
    elif family == "blocks":
        a = rng.uniform(0.3, 2)
        p = dict(a=a, g=a * lg(1e-9, 1e-2))
    elif family == "wedge":
        p = dict(angle=lg(1e-3, 5), length=rng.uniform(0.5, 2), depth=rng.uniform(0.2, 1))
    elif family == "slot":
        p = dict(s=lg(1e-7, 1e-2), width=1, height=0.5, d=rng.uniform(0.1, 0.45), depth=rng.uniform(0.2, 1))
    else:
        raise ValueError(family)
    p["rot"] = rng.uniform(0, 360)
    far = rng.choice([0, 0, 10, 1e3, 1e4])
    p["at"] = ",".join("%.6g" % (far * rng.uniform(-1, 1)) for _ in range(3))
    return p


def shape_name(family, params):
    parts = [family] + ["%s%s" % (k, ("%.4g" % v if isinstance(v, float) else v)) for k, v in params.items()]
    return re.sub(r"[^A-Za-z0-9_.+-]", "_", "_".join(str(x) for x in parts))


REASON = re.compile(r"!!!|ATTENTION|ALERT|Surface |surface |refused|not |cannot|can't|too |more than|"
                    r"thinner|degenerate|self-intersection|budget|terminated|stopped", re.I)


def clean_lines(text):
    """The console lines without the progress bar's redraws."""
    out = []
    for line in text.replace("\r", "\n").split("\n"):
        s = line.strip()
        if not s or re.match(r"^[\d.]+%\s+\(stage=", s):
            continue
        out.append(s)
    return out


def tet_dihedrals(P, T):
    """The smallest dihedral angle of each tetrahedron, in degrees."""
    X = P[T]
    faces = [(1, 2, 3), (0, 3, 2), (0, 1, 3), (0, 2, 1)]
    normals = []
    for a, b, c in faces:
        n = np.cross(X[:, b] - X[:, a], X[:, c] - X[:, a])
        ln = np.linalg.norm(n, axis=1)
        normals.append(n / np.where(ln > 0, ln, 1)[:, None])
    worst = np.full(len(T), math.pi)
    for i in range(4):
        for j in range(i + 1, 4):
            cosang = -np.einsum("ij,ij->i", normals[i], normals[j])
            worst = np.minimum(worst, np.arccos(np.clip(cosang, -1, 1)))
    return np.degrees(worst)


def min_dihedral_deg(path):
    """The smallest dihedral angle of the tetrahedra of a volume file, in degrees (None: no tetrahedra)."""
    import meshio
    m = meshio.read(path)
    P = np.asarray(m.points, float)[:, :3]
    tets = [b.data for b in m.cells if b.type == "tetra"]
    if not tets:
        return None
    return float(tet_dihedrals(P, np.vstack(tets)).min())


def run_one(job):
    """Runs one meshing and judges it; returns a dict of the outcome."""
    cmd, work, obj, method, preset, h, ext, timeout = job
    base = os.path.splitext(os.path.basename(obj))[0]
    stem = os.path.join(work, "%s.%s.%s.h%s.%s" % (base, method, preset, h, ext))
    out = stem + "." + ext
    if os.path.exists(out):
        os.remove(out)
    cmdfile = stem + ".txt"
    with open(cmdfile, "w") as f:
        f.write("set preset %s\nmeshing_file in=%s out=%s method=%s h=%s\n" % (preset, obj, out, method, h))
    t0 = time.monotonic()
    limit = max(1, int(math.ceil(timeout)))
    proc = subprocess.Popen([cmd, cmdfile, "exit"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL, cwd=work)
    # SIGXCPU at the limit, SIGKILL a second later (set from here: a
    # preexec_fn is not safe beside the pool's threads).
    try:
        resource.prlimit(proc.pid, resource.RLIMIT_CPU, (limit, limit + 1))
    except ProcessLookupError:
        pass
    # The output is read on a thread and the child waited for here, so that
    # its own resource use (its CPU time) can be had from wait4.
    chunks = []
    reader = threading.Thread(target=lambda: chunks.append(proc.stdout.read()))
    reader.start()
    expired = threading.Event()

    def stop():
        expired.set()
        try:
            os.kill(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    timer = threading.Timer(4 * timeout, stop)
    timer.start()
    try:
        _, status, usage = os.wait4(proc.pid, 0)
    finally:
        timer.cancel()
    proc.returncode = os.waitstatus_to_exitcode(status)
    reader.join()
    text = chunks[0] if chunks else b""
    wall = time.monotonic() - t0
    cpu = usage.ru_utime + usage.ru_stime
    timed_out = expired.is_set() or cpu >= limit or (os.WIFSIGNALED(status) and
                                                     os.WTERMSIG(status) in (signal.SIGXCPU, signal.SIGKILL))
    r = dict(shape=base, method=method, preset=preset, h=h, ext=ext, wall=wall, cpu=cpu, verdict="ok", why="")
    lines = clean_lines(text.decode("utf-8", "replace"))
    with open(stem + ".log", "w") as f:
        f.write("\n".join(lines) + "\n")
    succeeded = any("was performed successfully" in s for s in lines)
    failed = [s for s in lines if s.startswith("[command execution failed")]
    if timed_out:
        return dict(r, verdict="FAIL", why="no end within %g s of CPU time" % timeout)
    if any("internal error" in s.lower() or "RUNTIME PROGRAM ERROR" in s for s in lines):
        return dict(r, verdict="FAIL", why="internal error: " + (failed[0] if failed else ""))
    if proc.returncode not in (0, 1):
        return dict(r, verdict="FAIL", why="exit status %d" % proc.returncode)
    if failed or not succeeded:
        start = next((i for i, s in enumerate(lines) if s.startswith("meshing_file")), 0)
        reasons = [s for s in lines[start + 1:] if REASON.search(s) and not s.startswith("[command execution failed")]
        if not reasons:
            return dict(r, verdict="FAIL", why="refused without a reason: " + (failed[0] if failed else "no result"))
        # The line that names the reason, rather than the "Meshing is stopped." after it.
        named = [s for s in reasons if "!!!" in s] or reasons
        return dict(r, verdict="refused", why=named[-1][:110])
    if not os.path.exists(out):
        return dict(r, verdict="FAIL", why="success without a file")
    try:
        if method in ("tri_orto", "quad"):
            crossings, folds, T, _, collapsed = self_intersections.find(out, limit=CROSSING_LIMIT)
            r["why"] = "%d faces, %d folds" % (len(T), len(folds))
            if crossings:
                many = ("at least " if len(crossings) >= CROSSING_LIMIT else "")
                return dict(r, verdict="FAIL", why="surface crosses itself: %s%d pairs" % (many, len(crossings)))
            if collapsed:
                return dict(r, verdict="FAIL", why="file collapses %d triangles" % len(collapsed))
        else:
            worst = min_dihedral_deg(out)
            r["why"] = "min dihedral %s" % ("-" if worst is None else "%.3g deg" % worst)
            if worst is not None and worst < MIN_DIHEDRAL_DEG:
                return dict(r, verdict="FAIL", why="cell flatter than %g deg: %.3g" % (MIN_DIHEDRAL_DEG, worst))
    except Exception as e:  # an unreadable result is a failure too
        return dict(r, verdict="FAIL", why="result not readable: %s" % e)
    return r


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--families", default=",".join(GRID))
    ap.add_argument("--methods", default=",".join(METHODS))
    ap.add_argument("--presets", default=",".join(PRESETS))
    ap.add_argument("--h", default="0.05")
    ap.add_argument("--outputs", default="vtk", help="output formats, of vtk, obj, stl")
    ap.add_argument("--random", type=int, default=0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--no-grid", action="store_true")
    ap.add_argument("--timeout", type=float, default=120)
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    ap.add_argument("--work", default="thin_sweep_work")
    ap.add_argument("--cmd", default=DEFAULT_CMD)
    ap.add_argument("--slowest", type=int, default=15)
    ap.add_argument("--only", default="", help="run only the shapes whose name holds this text")
    a = ap.parse_args(argv)

    work = os.path.abspath(a.work)
    os.makedirs(work, exist_ok=True)
    cmd = os.path.abspath(a.cmd)
    rng = random.Random(a.seed)
    shapes = []
    for family in a.families.split(","):
        if not a.no_grid:
            for params in GRID[family]:
                for place in PLACES:
                    shapes.append((family, dict(params, **place)))
        for _ in range(a.random):
            shapes.append((family, random_params(family, rng)))
    jobs = []
    for family, params in shapes:
        name = shape_name(family, params)
        if a.only and a.only not in name:
            continue
        obj = os.path.join(work, name + ".obj")
        pts, tris = thin_shapes.make(family, params)
        thin_shapes.write_obj(obj, pts, tris)
        for h in a.h.split(","):
            for method in a.methods.split(","):
                for preset in a.presets.split(","):
                    for ext in a.outputs.split(","):
                        if ext == "vtk" or method in ("tri_orto", "quad"):
                            jobs.append((cmd, work, obj, method, preset, h, ext, a.timeout))

    print("%d shapes, %d runs, %d at a time, limit %g s" % (len(shapes), len(jobs), a.jobs, a.timeout), flush=True)
    results = []
    with cf.ThreadPoolExecutor(max_workers=a.jobs) as pool:
        for r in pool.map(run_one, jobs):
            results.append(r)
            print("%-7s %6.1fs cpu %6.1fs wall %-8s %-12s h=%-5s %-3s %s  %s" % (
                r["verdict"], r["cpu"], r["wall"], r["method"], r["preset"], r["h"], r["ext"], r["shape"], r["why"]),
                flush=True)
    fails = [r for r in results if r["verdict"] == "FAIL"]
    counts = {v: sum(r["verdict"] == v for r in results) for v in ("ok", "refused", "FAIL")}
    print("\n%(ok)d ok, %(refused)d refused, %(FAIL)d failed" % counts)
    if fails:
        print("\nFailures:")
        for r in fails:
            print("  %-8s %-12s h=%-5s %-3s %s: %s" % (r["method"], r["preset"], r["h"], r["ext"], r["shape"], r["why"]))
    print("\nBy output: runs, ok, refused (of them for the file's 32-bit coordinates), successes whose file"
          "\ncrosses itself or collapses triangles, time limits passed, other failures:")
    for ext in a.outputs.split(","):
        mine = [r for r in results if r["ext"] == ext]
        refused = [r for r in mine if r["verdict"] == "refused"]
        crossing = [r for r in mine if r["verdict"] == "FAIL" and ("crosses itself" in r["why"] or
                                                                 "collapses" in r["why"])]
        late = [r for r in mine if r["verdict"] == "FAIL" and r["why"].startswith("no end within")]
        print("  .%-3s %5d runs %5d ok %5d refused (%d for 32-bit coordinates) %4d crossing %4d late %4d other" % (
            ext, len(mine), sum(r["verdict"] == "ok" for r in mine), len(refused),
            sum("32-bit" in r["why"] for r in refused), len(crossing), len(late),
            sum(r["verdict"] == "FAIL" for r in mine) - len(crossing) - len(late)))
    print("\nSlowest runs (CPU seconds, wall seconds):")
    for r in sorted(results, key=lambda r: -r["cpu"])[:a.slowest]:
        print("  %6.1f %6.1f  %-7s %-8s %-12s h=%-5s %-3s %s" % (r["cpu"], r["wall"], r["verdict"], r["method"],
                                                               r["preset"], r["h"], r["ext"], r["shape"]))
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
