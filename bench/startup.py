#!/usr/bin/env python3
"""Start-up benchmark: the engine's one-picture testing run against a bare
Direct3D 9 program (bench/bare/BareD3D9.cpp), run alternately on one private
X display and one Wine prefix.

For each program it prints the medians of wall time, CPU time (user + system)
and peak resident memory of the whole process, the time from process start to
the first presented frame, and the engine/bare ratios. The engine's time to
its first frame is broken into phases read from its log.

    bench/startup.py [--pairs N] [--build DIR] [--baseline DIR]

--baseline names a second build folder (e.g. a build of an older commit)
whose engine runs in the same alternation, so that a change is measured
before and after under the same conditions.

Run after ./build.sh (Linux only: it measures the Wine process with wait4).
"""
import argparse
import datetime
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ENGINE_NAME = "Orvane Clock 3D Screensaver.exe"
ENGINE_ARGS = ["/TESTINGMODE=1,1,1"]

# Phases of the engine's start, each from its first marker line in the log to
# the next phase's marker: (name, pattern of the line that starts it,
# occurrence of that line).
PHASES = [
    ("settings (first read)", r"Reading m_Settings", 1),
    ("system report", r"Multimedia timer resolution", 1),
    ("Direct3D object, adapters, monitors", r"Screensaver timeout", 1),
    ("window, video memory from WMI", r"Monitor \d+ found", 1),
    ("video memory from DirectDraw", r"Adapter description", 1),
    ("adapter report", r"Free video memory", 1),
    ("settings (second read)", r"Reading m_Settings", 2),
    ("display modes and device", r"Monitor .*:$|Setting desktop resolution", 1),
    ("effects and fonts", r"Using device", 1),
    ("scene load", r"Loading scene\.\.\.", 1),
    ("sound and first frame", r"Loading scene completed", 1),
]
FIRST_FRAME = r"Deleting splash screen|Total video memory used"


def start_display(tmp):
    for number in range(140, 940, 7):
        if os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists("/tmp/.X11-unix/X%d" % number):
            continue
        log = open(os.path.join(tmp, "xvfb.log"), "w")
        xvfb = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                                 "-noreset"], stdout=log, stderr=log)
        for _ in range(100):
            if os.path.exists("/tmp/.X11-unix/X%d" % number):
                return xvfb, ":%d" % number
            if xvfb.poll() is not None:
                break
            time.sleep(0.05)
        stop_display(xvfb)
    sys.exit("startup: no free X display")


def stop_display(xvfb):
    """Ends an Xvfb the way it cleans up after itself: on SIGTERM it removes
    its lock file and socket, on SIGKILL it leaves both behind."""
    if xvfb.poll() is None:
        xvfb.terminate()
        try:
            xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            xvfb.kill()
    xvfb.wait()


def run(command, env, cwd):
    """Runs one Wine process; returns wall s, CPU s, peak MiB, start time, output."""
    out = open(os.path.join(cwd, "output.txt"), "w+")
    started = time.time()
    began = time.monotonic()
    process = subprocess.Popen(command, env=env, cwd=cwd, stdout=out, stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    wall = time.monotonic() - began
    out.seek(0)
    text = out.read()
    out.close()
    return {
        "wall": wall,
        "cpu": usage.ru_utime + usage.ru_stime,
        "peak": usage.ru_maxrss / 1024.0,
        "started": started,
        "output": text,
        "status": process.returncode,
    }


def log_times(path, day):
    """(seconds since 1970, text) of every stamped line of the engine's log."""
    lines = []
    try:
        with open(path, encoding="latin-1") as log:
            for line in log:
                match = re.match(r"(\d\d):(\d\d):(\d\d):(\d{4}) - (.*)", line.rstrip("\r\n"))
                if not match:
                    continue
                h, m, s, ms = (int(v) for v in match.groups()[:4])
                stamp = datetime.datetime.combine(day, datetime.time(h, m, s, ms * 1000))
                lines.append((stamp.timestamp(), match.group(5)))
    except OSError:
        pass
    return lines


def engine_phases(lines, started):
    """Phase durations and the time to the first frame from the engine's log."""
    def find(pattern, occurrence=1):
        seen = 0
        for stamp, text in lines:
            if re.search(pattern, text):
                seen += 1
                if seen == occurrence:
                    return stamp
        return None

    marks = [("before the log opens", started)]
    if lines:
        marks.append(("(log open)", lines[0][0]))
    for name, pattern, occurrence in PHASES:
        stamp = find(pattern, occurrence)
        if stamp is not None:
            marks.append((name, stamp))
    first = find(FIRST_FRAME)
    phases = {}
    if first is not None:
        marks.append(("(first frame)", first))
    marks.sort(key=lambda mark: mark[1])
    for (name, stamp), (_, following) in zip(marks, marks[1:]):
        if not name.startswith("("):
            phases[name] = phases.get(name, 0.0) + following - stamp
        elif name == "(log open)":
            phases["log open to first settings read"] = following - stamp
    textures = None
    for _, text in lines:
        match = re.search(r"loaded textures: ([\d.]+)", text)
        if match:
            textures = float(match.group(1))
            break
    return phases, (first - started) if first is not None else None, textures


BARE_STEPS = [("process start, window", "window"), ("Direct3D object", "direct3d"), ("device", "device"),
              ("first frame", "first-present")]


def bare_phases(output, started):
    """Phase durations and the time to the first present from the bare program's output."""
    phases = {}
    previous = started
    first = None
    for name, step in BARE_STEPS:
        match = re.search(r"%s-ms: (\d+)" % step, output)
        if not match:
            return phases, None
        stamp = int(match.group(1)) / 1000.0
        phases[name] = stamp - previous
        previous = stamp
        first = stamp - started
    return phases, first


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--build", default=os.environ.get("ORVANE_BUILD_DIR", os.path.join(ROOT, "build")))
    parser.add_argument("--baseline", help="build folder of an engine to run alongside for comparison")
    options = parser.parse_args()

    build = os.path.abspath(options.build)
    engine = os.path.join(build, "bin", ENGINE_NAME)
    bare = os.path.join(build, "bench", "bare_d3d9.exe.so")
    prefix = os.environ.get("ORVANE_WINEPREFIX", os.path.join(build, "wineprefix"))
    baseline = os.path.join(os.path.abspath(options.baseline), "bin", ENGINE_NAME) if options.baseline else None
    for path in (engine, bare, prefix) + ((baseline,) if baseline else ()):
        if not os.path.exists(path):
            sys.exit("startup: %s is missing (run ./build.sh first)" % path)
    engine_log = os.path.join(prefix, "drive_c", "windows", "system32", "Orvane Clock.log")

    tmp = tempfile.mkdtemp(prefix="orvane-startup.")
    xvfb, display = start_display(tmp)
    with open(os.path.join(tmp, "asound.conf"), "w") as conf:
        conf.write('pcm.!default {\n type file\n slave.pcm "null"\n file "%s/alsa.raw"\n format "raw"\n}\n' % tmp)
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", DISPLAY=display, ORVANE_TEST_TMP=tmp,
               ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:%s/asound.conf" % tmp)
    # One wine server for every run, so that neither program pays its start.
    server = subprocess.Popen(["wineserver", "-f", "-p"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    results = {"engine": [], "bare": [], "baseline": []}
    try:
        runs = [("engine", ["wine", engine] + ENGINE_ARGS), ("bare", ["wine", bare])]
        if baseline:
            runs.append(("baseline", ["wine", baseline] + ENGINE_ARGS))
        # A warm-up pair fills the file cache and starts Wine's desktop process.
        for name, command in runs:
            run(command, env, tmp)
        for pair in range(options.pairs):
            order = runs[pair % len(runs):] + runs[:pair % len(runs)]
            for name, command in order:
                if name != "bare" and os.path.exists(engine_log):
                    os.remove(engine_log)
                result = run(command, env, tmp)
                if name != "bare":
                    day = datetime.date.fromtimestamp(result["started"])
                    phases, first, textures = engine_phases(log_times(engine_log, day), result["started"])
                    result.update(phases=phases, first=first, textures=textures)
                else:
                    result["phases"], result["first"] = bare_phases(result["output"], result["started"])
                if result["status"] != 0:
                    print("warning: %s ended with %d; its output ends:\n%s" %
                          (name, result["status"], result["output"][-600:]))
                results[name].append(result)
                print("run %d %-8s wall %6.2f s  cpu %6.2f s  peak %6.1f MiB  first frame %s" %
                      (pair + 1, name, result["wall"], result["cpu"], result["peak"],
                       "%.2f s" % result["first"] if result["first"] is not None else "-"), flush=True)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        server.wait()
        stop_display(xvfb)
        shutil.rmtree(tmp, ignore_errors=True)

    summarise("engine", results["engine"], results["bare"], options.pairs)
    if baseline:
        summarise("baseline (%s)" % options.baseline, results["baseline"], results["bare"], options.pairs)


def summarise(title, engine, bare, pairs):
    print("\n%s: medians of %d runs      engine       bare    ratio" % (title, pairs))
    for key, label, unit in (("first", "start to first frame", "s"), ("wall", "wall time", "s"),
                             ("cpu", "CPU time", "s"), ("peak", "peak memory", "MiB")):
        e = median(r[key] for r in engine)
        b = median(r[key] for r in bare)
        print("  %-22s %8.2f %-3s %7.2f %-3s %6.2fx" % (label, e, unit, b, unit, e / b if b else float("nan")))

    print("  engine phases (medians, s):")
    names = ["before the log opens", "log open to first settings read"] + [p[0] for p in PHASES]
    for name in names:
        values = [r["phases"].get(name) for r in engine]
        if any(v is not None for v in values):
            print("    %-36s %6.2f" % (name, median(values)))
    textures = median(r["textures"] for r in engine)
    print("    loaded textures of the scene:       %6.1f MB" % textures)
    print("  bare program's steps (medians, s):")
    for name, _ in BARE_STEPS:
        values = [r["phases"].get(name) for r in bare]
        if any(v is not None for v in values):
            print("    %-36s %6.2f" % (name, median(values)))


if __name__ == "__main__":
    main()
