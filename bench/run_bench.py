#!/usr/bin/env python3
"""Benchmark: qvd against a plain write of the same number of output bytes.

Builds a Release qvd and the floor program `plain_write` (N bytes in 1 MiB
write() calls) in build-bench/, makes random recordings of 64 MiB, 256 MiB
and 1 GiB in a memory-backed folder (/dev/shm, or a temporary folder where
there is none), and converts each at 1000 samples per trace. Each
conversion (A) is paired with plain_write (B) for the same N output bytes,
run in turn A, B, A, B..., after one warm-up pair. The machines this runs on
are shared and noisy, so it reports medians of the per-pair ratios, never
one time. Peak resident memory is read by /usr/bin/time -f %M, so that no
memory of this script's own is counted.

With --huge it also converts a sparse input of 4 GiB and a few bytes once,
to /dev/null, and reports that run's peak memory.

To measure on 2 cores: taskset -c 0,1 python3 bench/run_bench.py

Usage: python3 bench/run_bench.py [--pairs N] [--sizes 64,256,1024] [--huge] [--verbose]
"""
import argparse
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


def build_release():
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(BUILD), "-DCMAKE_BUILD_TYPE=Release",
                    "-DQVD_BUILD_TESTS=OFF", "-DQVD_BUILD_BENCH=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(BUILD), "-j", str(os.cpu_count() or 2)], check=True,
                   stdout=subprocess.DEVNULL)
    return BUILD / "qvd", BUILD / "plain_write"


def timed(args, stdin_bytes=b""):
    """Runs a command under /usr/bin/time; returns (wall seconds, peak resident KiB)."""
    with tempfile.NamedTemporaryFile(prefix="qvd-bench-rss-") as rss:
        start = time.perf_counter()
        proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss.name, *args], input=stdin_bytes,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        wall = time.perf_counter() - start
        if proc.returncode != 0:
            sys.exit(f"{args[0]} failed with status {proc.returncode}: {proc.stderr.decode()}")
        return wall, int(Path(rss.name).read_text().split()[-1])


def make_input(path, size):
    with open(path, "wb") as f:
        remaining = size
        while remaining:
            chunk = os.urandom(min(remaining, 16 * MIB))
            f.write(chunk)
            remaining -= len(chunk)


def output_size(input_bytes):
    return 3600 + input_bytes // 2 // SAMPLES_PER_TRACE * (240 + 4 * SAMPLES_PER_TRACE)


def measure(qvd, plain, folder, size_mib, pairs):
    size = size_mib * MIB
    raw = folder / f"in-{size_mib}.raw"
    make_input(raw, size)
    out_bytes = output_size(size)
    qvd_out, plain_out = folder / "out.sgy", folder / "plain.bin"
    rows = []
    for i in range(pairs + 1):  # the first pair warms up and is not counted
        qvd_out.unlink(missing_ok=True)
        a, rss = timed([str(qvd), str(raw), str(qvd_out)], ANSWERS)
        if qvd_out.stat().st_size != out_bytes:
            sys.exit(f"qvd wrote {qvd_out.stat().st_size} bytes, expected {out_bytes}")
        qvd_out.unlink()
        plain_out.unlink(missing_ok=True)
        b, _ = timed([str(plain), str(out_bytes), str(plain_out)])
        plain_out.unlink()
        if i > 0:
            rows.append((a, b, rss))
        if VERBOSE:
            print(f"  {size_mib} MiB pair {i}{' (warm-up)' if i == 0 else ''}: qvd {a:.3f} s, plain {b:.3f} s, "
                  f"qvd peak {rss} KiB", file=sys.stderr)
    raw.unlink()
    qvd_times = [r[0] for r in rows]
    return {
        "size_mib": size_mib,
        "qvd": statistics.median(qvd_times),
        "plain": statistics.median(r[1] for r in rows),
        "ratio": statistics.median(a / b for a, b, _ in rows),
        "per_mib_ms": 1000 * statistics.median(qvd_times) / size_mib,
        "peak_mib": max(r[2] for r in rows) / 1024,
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
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--sizes", default="64,256,1024", help="input sizes in MiB")
    parser.add_argument("--huge", action="store_true", help="also convert a sparse 4 GiB+ input once")
    parser.add_argument("--verbose", action="store_true", help="print every pair's times on stderr")
    args = parser.parse_args()
    global VERBOSE
    VERBOSE = args.verbose
    sizes = [int(s) for s in args.sizes.split(",")]

    qvd, plain = build_release()
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    folder = Path(tempfile.mkdtemp(prefix="qvd-bench-", dir=base))
    try:
        results = [measure(qvd, plain, folder, size, args.pairs) for size in sizes]
        huge = measure_huge(qvd, folder) if args.huge else None
    finally:
        shutil.rmtree(folder)

    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    print(f"qvd benchmark: {time.strftime('%Y-%m-%d')}, {cores} cores, {args.pairs} pairs per size after a "
          f"warm-up, {SAMPLES_PER_TRACE} samples per trace, files in {base or tempfile.gettempdir()}")
    print()
    print("| input | qvd median | plain write median | median ratio qvd/plain | qvd time per MiB | peak RSS |")
    print("|---|---|---|---|---|---|")
    for r in results:
        print(f"| {r['size_mib']} MiB | {r['qvd']:.3f} s | {r['plain']:.3f} s | {r['ratio']:.2f} | "
              f"{r['per_mib_ms']:.2f} ms | {r['peak_mib']:.1f} MiB |")
    if len(results) >= 2:
        per_mib = [r["per_mib_ms"] for r in results]
        print()
        print(f"time per MiB: largest / smallest x{max(per_mib) / min(per_mib):.2f}")
    if huge:
        print(f"sparse 4 GiB + 2000 bytes to /dev/null: {huge[0]:.1f} s, peak RSS {huge[1]:.1f} MiB")


if __name__ == "__main__":
    main()
