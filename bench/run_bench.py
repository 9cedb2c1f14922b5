#!/usr/bin/env python3
"""Benchmark: qvd against the floor of its work.

Builds a Release qvd and two floor programs in build-bench/:
  floor        reads the input once in 512 KiB read()s and writes the
               output's number of bytes once in 1 MiB write()s, converting
               nothing: the least any converter must do;
  plain_write  writes the output's number of bytes alone, reading nothing.
It makes random recordings (64 MiB, 256 MiB and 1 GiB by default) in a
memory-backed folder (/dev/shm, or a temporary folder where there is none)
and converts each at 1000 samples per trace. Each round runs qvd, floor and
plain_write in turn for the same sizes, after one warm-up round. The
machines this runs on are shared and noisy, so it reports medians, and the
ratios are medians of the per-round ratios, never one time. Peak resident
memory is read by /usr/bin/time -f %M, so that no memory of this script's
own is counted.

With --compare PATH (as often as wanted) another qvd, an older build say,
runs in every round too, right after this one, and gets rows of its own.
With --layouts this qvd also runs with --byte-order big, with --skip
1024, and with records of 96 traces and a geometry table of a row a
channel (--traces-per-record 96 --headers), in every round, each with rows
of its own, so that each is held against the plain conversion.
With --formats it also runs with --format ibm, ieee and int16, each held
against the floor of its own output's size (16-bit integers write about
half the bytes).
With --huge it also converts a sparse input of 4 GiB and a few bytes once,
to /dev/null, and reports that run's time and peak memory.

With --probe it measures qvd-probe instead: on recordings of 1 MiB, 256 MiB
and 1 GiB (make_sample.py's shot gather of 48 traces of 1000 samples, each
trace with noise of its own, repeated to the size), every size once per
round, and reports the median time and the peak memory per size.

With --scripts it measures the example scripts on a large output instead:
qvd converts a sparse input to an output of 357888 traces of 3000 samples
(4.4 GB), then quicklook.py draws its first traces and a window in its
middle, and set_headers.py numbers it as records of 96 traces with a start
time, each several times; it reports the median time and the peak memory.

With --folder PATH the recordings and outputs go there instead, on a disk
say, where flushing the output to the disk before it takes its name costs
what the disk takes to write it.

To measure on 2 cores: taskset -c 0,1 python3 bench/run_bench.py

Usage: python3 bench/run_bench.py [--rounds N] [--sizes 64,256,1024] [--compare PATH] [--layouts] [--formats] [--huge]
                                  [--probe] [--scripts]
                                  [--folder PATH] [--verbose]
"""
import argparse
import contextlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = ROOT / "build-bench"
MIB = 1024 * 1024
SAMPLES_PER_TRACE = 1000
ANSWERS = f"{SAMPLES_PER_TRACE} 250 1 1 1 1\n".encode()
VERBOSE = False


def processors():
    """The processors this process may use, so that taskset is honoured."""
    return len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1


def usable_cores():
    """Build jobs: QVD_JOBS if set (as .ci/run sets it), otherwise processors()."""
    return int(os.environ["QVD_JOBS"]) if os.environ.get("QVD_JOBS") else processors()


def build_release():
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(BUILD), "-DCMAKE_BUILD_TYPE=Release",
                    "-DQVD_BUILD_TESTS=OFF", "-DQVD_BUILD_BENCH=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(BUILD), "-j", str(usable_cores())], check=True,
                   stdout=subprocess.DEVNULL)
    return BUILD / "qvd", BUILD / "floor", BUILD / "plain_write"


def gather_bytes():
    """The demonstration gather with each trace's noise its own, as
    examples/make_sample.py makes it: 48 traces of 1000 samples."""
    return subprocess.run([sys.executable, str(ROOT / "examples" / "make_sample.py"), "--shot-gather",
                           "--channel-noise", "-"], capture_output=True, check=True).stdout


def measure_probe(probe, folder, sizes_mib, rounds):
    """{size: (median seconds, peak MiB)} of qvd-probe, each size once a round."""
    gather = gather_bytes()
    files = {}
    for size_mib in sizes_mib:
        path = folder / f"probe-{size_mib}.raw"
        with open(path, "wb") as f:
            left = size_mib * MIB // 2000 * 2000  # whole traces of 1000 samples, so that the size confirms them
            while left:
                piece = gather[:left]
                f.write(piece)
                left -= len(piece)
        files[size_mib] = path
    times = {size: [] for size in sizes_mib}
    peaks = {size: 0 for size in sizes_mib}
    for i in range(rounds + 1):  # the first round warms up and is not counted
        for size_mib, path in files.items():
            wall, peak, proc = run_timed([str(probe), str(path)])
            if "1000 samples per trace" not in proc.stdout.decode():
                sys.exit(f"qvd-probe did not name 1000 for {path}: {proc.stdout.decode()}")
            if i > 0:
                times[size_mib].append(wall)
                peaks[size_mib] = max(peaks[size_mib], peak)
    for path in files.values():
        path.unlink()
    return {size: (statistics.median(times[size]), peaks[size] / 1024) for size in sizes_mib}


def run_timed(args, stdin_bytes=b""):
    """Runs a command under /usr/bin/time, which reads its peak memory from
    the kernel; returns (wall seconds, peak resident KiB, the finished
    process with its output)."""
    with tempfile.NamedTemporaryFile(prefix="qvd-bench-rss-") as rss:
        start = time.perf_counter()
        proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss.name, *args], input=stdin_bytes,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        wall = time.perf_counter() - start
        return wall, int(Path(rss.name).read_text().split()[-1]), proc


def timed(args, stdin_bytes=b""):
    """run_timed for a command that must succeed; returns (wall seconds, peak resident KiB)."""
    wall, peak, proc = run_timed(args, stdin_bytes)
    if proc.returncode != 0:
        sys.exit(f"{args[0]} failed with status {proc.returncode}: {proc.stderr.decode()}")
    return wall, peak


def memory_folder(base=None):
    """Where the benchmark's files go: `base`, else /dev/shm (memory), else
    the temporary folder."""
    return base or ("/dev/shm" if os.path.isdir("/dev/shm") else None)


@contextlib.contextmanager
def scratch_folder(base):
    """A folder of the benchmark's own under `base`, removed afterwards however the run ends."""
    folder = Path(tempfile.mkdtemp(prefix="qvd-bench-", dir=base))
    try:
        yield folder
    finally:
        shutil.rmtree(folder)


def make_input(path, size):
    with open(path, "wb") as f:
        remaining = size
        while remaining:
            chunk = os.urandom(min(remaining, 16 * MIB))
            f.write(chunk)
            remaining -= len(chunk)


SKIPPED = 1024  # the header --layouts skips


def output_size(input_bytes, image_bytes=4):
    return 3600 + input_bytes // 2 // SAMPLES_PER_TRACE * (240 + image_bytes * SAMPLES_PER_TRACE)


def run_converter(qvd, options, raw, out, out_bytes):
    out.unlink(missing_ok=True)
    wall, rss = timed([str(qvd), *options, str(raw), str(out)], ANSWERS)
    if out.stat().st_size != out_bytes:
        sys.exit(f"{qvd} wrote {out.stat().st_size} bytes, expected {out_bytes}")
    out.unlink()
    return wall, rss


def run_floor(args, out):
    out.unlink(missing_ok=True)
    wall, _ = timed([str(a) for a in args])
    out.unlink()
    return wall


def measure(programs, folder, size_mib, rounds):
    """Rows of per-round times: {name: seconds}, with the converters' peak memory."""
    qvds, floor, plain = programs
    size = size_mib * MIB
    raw = folder / f"in-{size_mib}.raw"
    make_input(raw, size)
    out = folder / "out.bin"
    rows = []
    for i in range(rounds + 1):  # the first round warms up and is not counted
        row = {}
        for name, qvd, options in qvds:
            image_bytes = 2 if "int16" in options else 4
            out_bytes = output_size(size - (SKIPPED if "--skip" in options else 0), image_bytes)
            row[name], row[name + " rss"] = run_converter(qvd, options, raw, out, out_bytes)
        row["floor"] = run_floor([floor, raw, output_size(size), out], out)
        row["plain"] = run_floor([plain, output_size(size), out], out)
        if any("int16" in options for _, _, options in qvds):
            row["floor int16"] = run_floor([floor, raw, output_size(size, 2), out], out)
        if i > 0:
            rows.append(row)
        if VERBOSE:
            print(f"  {size_mib} MiB round {i}{' (warm-up)' if i == 0 else ''}: " +
                  ", ".join(f"{k} {v:.3f} s" for k, v in row.items() if not k.endswith("rss")), file=sys.stderr)
    raw.unlink()
    return rows


def floor_of(name):
    """The floor a row is held against: that of its own output's size."""
    return "floor int16" if "int16" in name else "floor"


def summarise(name, size_mib, rows):
    times = [r[name] for r in rows]
    return {
        "name": name,
        "size_mib": size_mib,
        "qvd": statistics.median(times),
        "floor": statistics.median(r[floor_of(name)] for r in rows),
        "ratio": statistics.median(r[name] / r[floor_of(name)] for r in rows),
        "plain_ratio": statistics.median(r[name] / r["plain"] for r in rows),
        "qvd_ratio": statistics.median(r[name] / r["qvd"] for r in rows),
        "per_mib_ms": 1000 * statistics.median(times) / size_mib,
        "peak_mib": max(r[name + " rss"] for r in rows) / 1024,
    }


def measure_huge(qvd, folder):
    """One conversion of a sparse 4 GiB + 2000 byte input to /dev/null."""
    raw = folder / "huge.raw"
    with open(raw, "wb") as f:
        f.truncate(2**32 + 2000)
    try:
        wall, rss = timed([str(qvd), str(raw), "/dev/null"], ANSWERS)
    finally:
        raw.unlink()
    return wall, rss / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--sizes", default="64,256,1024", help="input sizes in MiB")
    parser.add_argument("--compare", action="append", default=[], help="another qvd to run in every round")
    parser.add_argument("--layouts", action="store_true", help="also run qvd with --byte-order big and --skip 1024")
    parser.add_argument("--formats", action="store_true", help="also run qvd with each --format")
    parser.add_argument("--huge", action="store_true", help="also convert a sparse 4 GiB+ input once")
    parser.add_argument("--probe", action="store_true", help="measure qvd-probe on 1 MiB, 256 MiB and 1 GiB instead")
    parser.add_argument("--scripts", action="store_true", help="measure the example scripts on a 4.4 GB output instead")
    parser.add_argument("--folder", help="where the files go (default: /dev/shm, memory)")
    parser.add_argument("--verbose", action="store_true", help="print every round's times on stderr")
    args = parser.parse_args()
    global VERBOSE
    VERBOSE = args.verbose
    if args.probe:
        probe_main(args.rounds)
        return
    if args.scripts:
        scripts_main(args.rounds)
        return

    qvd, floor, plain = build_release()
    qvds = [("qvd", qvd, [])] + [(path, Path(path).resolve(), []) for path in args.compare]
    base = memory_folder(args.folder)
    with scratch_folder(base) as folder:
        measured, huge = measure_all(args, qvd, qvds, floor, plain, folder)
    report(args, qvds, measured, huge, base)


def measure_all(args, qvd, qvds, floor, plain, folder):
    """Adds the --layouts and --formats runs to `qvds`, then measures every
    size: ([(size, rows)], the huge run or None)."""
    sizes = [int(s) for s in args.sizes.split(",")]
    if args.layouts:
        table = folder / "spread.csv"
        table.write_text("offset,sx,sy,gx,gy,scalco\n" +
                         "".join(f"{c * 25},100000,500000,{100000 + c * 250},500000,-10\n" for c in range(1, 97)))
        qvds += [("qvd --byte-order big", qvd, ["--byte-order", "big"]),
                 (f"qvd --skip {SKIPPED}", qvd, ["--skip", str(SKIPPED)]),
                 ("qvd --headers (a row a channel)", qvd, ["--traces-per-record", "96", "--headers", str(table)])]
    if args.formats:
        qvds += [(f"qvd --format {f}", qvd, ["--format", f]) for f in ("ibm", "ieee", "int16")]
    measured = [(size, measure((qvds, floor, plain), folder, size, args.rounds)) for size in sizes]
    return measured, measure_huge(qvd, folder) if args.huge else None


def report(args, qvds, measured, huge, base):
    cores = processors()
    print(f"qvd benchmark: {time.strftime('%Y-%m-%d')}, {cores} cores, {args.rounds} rounds per size after a "
          f"warm-up, {SAMPLES_PER_TRACE} samples per trace, files in {base or tempfile.gettempdir()}")
    print()
    print("| program | input | median time | floor median | median of qvd/floor | median of qvd/plain write "
          "| median of this/qvd | time per MiB | peak RSS |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name, _, _ in qvds:
        results = [summarise(name, size, rows) for size, rows in measured]
        for r in results:
            print(f"| {name} | {r['size_mib']} MiB | {r['qvd']:.3f} s | {r['floor']:.3f} s | {r['ratio']:.2f} | "
                  f"{r['plain_ratio']:.2f} | {r['qvd_ratio']:.2f} | {r['per_mib_ms']:.2f} ms | {r['peak_mib']:.1f} MiB |")
        if len(results) >= 2:
            per_mib = [r["per_mib_ms"] for r in results]
            print(f"| {name} | time per MiB, largest / smallest | x{max(per_mib) / min(per_mib):.2f} | | | | | | |")
    if huge:
        print()
        print(f"sparse 4 GiB + 2000 bytes to /dev/null: {huge[0]:.1f} s, peak RSS {huge[1]:.1f} MiB")


def probe_main(rounds):
    build_release()
    base = memory_folder()
    with scratch_folder(base) as folder:
        results = measure_probe(BUILD / "qvd-probe", folder, [1, 256, 1024], rounds)
    print(f"qvd-probe benchmark: {time.strftime('%Y-%m-%d')}, {processors()} cores, {rounds} rounds after a "
          f"warm-up, files in {base or tempfile.gettempdir()}")
    print()
    print("| recording | median time | peak RSS |")
    print("|---|---|---|")
    for size, (wall, peak) in results.items():
        print(f"| {size} MiB | {wall:.3f} s | {peak:.1f} MiB |")


def scripts_main(rounds):
    """The example scripts on a 4.4 GB output, each `rounds` times."""
    qvd = build_release()[0]
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    examples = ROOT / "examples"
    base = memory_folder()
    traces, samples = 357888, 3000
    with scratch_folder(base) as folder:
        raw = folder / "line.raw"
        with open(raw, "wb") as f:
            f.truncate(traces * samples * 2)
        out = folder / "line.sgy"
        timed([str(qvd), str(raw), str(out)], f"{samples} 1000 1 0 1 1\n".encode())
        raw.unlink()
        picture = folder / "picture.png"
        runs = {
            "quicklook.py, the first 1000 traces": [python, str(examples / "quicklook.py"), str(out), str(picture)],
            "quicklook.py --traces 200001-201000 --time 500-2500": [
                python, str(examples / "quicklook.py"), str(out), str(picture), "--traces", "200001-201000",
                "--time", "500-2500"],
            "set_headers.py --traces-per-record 96 --start ...": [
                python, str(examples / "set_headers.py"), str(out), "--traces-per-record", "96",
                "--start", "2026-12-20T10:00:00"],
        }
        results = {}
        for name, command in runs.items():
            times, peaks = [], []
            for _ in range(rounds):
                wall, peak = timed(command)
                times.append(wall)
                peaks.append(peak)
            results[name] = (statistics.median(times), max(peaks) / 1024)
        size = out.stat().st_size
    print(f"example scripts: {time.strftime('%Y-%m-%d')}, {processors()} cores, {rounds} runs each, on an output "
          f"of {traces} traces of {samples} samples ({size / 1e9:.1f} GB) in {base or tempfile.gettempdir()}")
    print()
    print("| script | median time | peak RSS |")
    print("|---|---|---|")
    for name, (wall, peak) in results.items():
        print(f"| {name} | {wall:.2f} s | {peak:.0f} MiB |")


if __name__ == "__main__":
    main()
