#!/usr/bin/env python3
"""Benchmark: qvd against a plain write of the same number of output bytes.

Builds a Release qvd, makes random recordings of 64 MiB, 256 MiB and 1 GiB,
and converts each at 1000 samples per trace into a memory-backed folder
(/dev/shm, or a temporary folder where there is none). Each conversion (A)
is paired with `head -c N /dev/zero > file` (B) for the same N output bytes,
run in turn A, B, A, B..., after one warm-up pair. The machines this runs on
are shared and noisy, so it reports medians and ratios, never one time.

Usage: python3 bench/run_bench.py [--pairs N] [--sizes 64,256,1024] [--keep-build]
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
MIB = 1024 * 1024
SAMPLES_PER_TRACE = 1000
VERBOSE = False


def build_release(build_dir):
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                    "-DQVD_BUILD_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build_dir), "-j", str(os.cpu_count() or 2)], check=True,
                   stdout=subprocess.DEVNULL)
    return build_dir / "qvd"


def timed(args, stdin_bytes=None, stdout_path=None):
    """Runs a command; returns (wall seconds, peak resident KiB of the child)."""
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    start = time.perf_counter()
    proc = subprocess.Popen(args, stdin=subprocess.PIPE if stdin_bytes is not None else None,
                            stdout=out, stderr=subprocess.PIPE)
    if stdin_bytes is not None:
        proc.stdin.write(stdin_bytes)
        proc.stdin.close()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if stdout_path:
        out.close()
    if proc.returncode != 0:
        sys.exit(f"{args[0]} failed with status {proc.returncode}: {proc.stderr.read().decode()}")
    proc.stderr.close()
    return wall, usage.ru_maxrss


def make_input(path, size):
    with open(path, "wb") as f:
        remaining = size
        while remaining:
            chunk = os.urandom(min(remaining, 16 * MIB))
            f.write(chunk)
            remaining -= len(chunk)


def measure(qvd, folder, size_mib, pairs):
    size = size_mib * MIB
    raw = folder / f"in-{size_mib}.raw"
    make_input(raw, size)
    traces = size // 2 // SAMPLES_PER_TRACE
    out_bytes = 3600 + traces * (240 + 4 * SAMPLES_PER_TRACE)
    qvd_out, plain_out = folder / "out.sgy", folder / "plain.bin"
    answers = f"{SAMPLES_PER_TRACE} 250 1 1 1 1\n".encode()
    rows = []
    for i in range(pairs + 1):  # the first pair warms up and is not counted
        qvd_out.unlink(missing_ok=True)
        a, rss = timed([str(qvd), str(raw), str(qvd_out)], stdin_bytes=answers)
        if qvd_out.stat().st_size != out_bytes:
            sys.exit(f"qvd wrote {qvd_out.stat().st_size} bytes, expected {out_bytes}")
        qvd_out.unlink()
        plain_out.unlink(missing_ok=True)
        b, _ = timed(["head", "-c", str(out_bytes), "/dev/zero"], stdout_path=plain_out)
        plain_out.unlink()
        if i > 0:
            rows.append((a, b, rss))
        if VERBOSE:
            print(f"  {size_mib} MiB pair {i}{' (warm-up)' if i == 0 else ''}: qvd {a:.3f} s, plain {b:.3f} s",
                  file=sys.stderr)
    raw.unlink()
    qvd_times = [r[0] for r in rows]
    plain_times = [r[1] for r in rows]
    peak_mib = max(r[2] for r in rows) / 1024
    return {
        "size_mib": size_mib,
        "qvd": statistics.median(qvd_times),
        "plain": statistics.median(plain_times),
        "ratio": statistics.median(a / b for a, b, _ in rows),
        "throughput": size_mib / statistics.median(qvd_times),
        "peak_mib": peak_mib,
        "memory_multiple": peak_mib / size_mib,
        "memory_target": peak_mib <= 2 * size_mib + 16,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--sizes", default="64,256,1024", help="input sizes in MiB")
    parser.add_argument("--qvd", help="an already built qvd to measure instead of building one")
    parser.add_argument("--verbose", action="store_true", help="print every pair's times on stderr")
    args = parser.parse_args()
    global VERBOSE
    VERBOSE = args.verbose
    sizes = [int(s) for s in args.sizes.split(",")]

    if args.qvd:
        qvd = Path(args.qvd).resolve()
    else:
        qvd = build_release(ROOT / "build-bench")
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    folder = Path(tempfile.mkdtemp(prefix="qvd-bench-", dir=base))
    try:
        results = [measure(qvd, folder, size, args.pairs) for size in sizes]
    finally:
        shutil.rmtree(folder)

    print(f"qvd benchmark: {time.strftime('%Y-%m-%d')}, {os.cpu_count()} cores, {args.pairs} pairs per size "
          f"after a warm-up, {SAMPLES_PER_TRACE} samples per trace, files in {base or tempfile.gettempdir()}")
    print()
    print("| input | qvd median | plain write median | median ratio qvd/plain | qvd throughput | peak RSS | RSS / input |")
    print("|---|---|---|---|---|---|---|")
    for r in results:
        print(f"| {r['size_mib']} MiB | {r['qvd']:.3f} s | {r['plain']:.3f} s | {r['ratio']:.2f} | "
              f"{r['throughput']:.0f} MiB/s | {r['peak_mib']:.0f} MiB | {r['memory_multiple']:.2f}x"
              f"{'' if r['memory_target'] else ' (over 2x + 16 MiB)'} |")
    if len(results) >= 2:
        first, last = results[0], results[-1]
        time_slope = (last["qvd"] / last["size_mib"]) / (first["qvd"] / first["size_mib"])
        memory_slope = (last["peak_mib"] - first["peak_mib"]) / (last["size_mib"] - first["size_mib"])
        print()
        print(f"slope {first['size_mib']} MiB -> {last['size_mib']} MiB: time per MiB x{time_slope:.2f}, "
              f"memory grows {memory_slope:.2f} MiB per MiB of input")


if __name__ == "__main__":
    main()
