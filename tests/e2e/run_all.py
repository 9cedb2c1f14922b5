#!/usr/bin/env python3
"""Runs every end-to-end test class against one qvd program, as many at once
as there are processors this process may use: the suite of the installed
package (debian/tests), where no CTest is at hand. Each class is a process
of its own, as under CTest; the output of a class that fails is printed
whole, and one line for each that skips.

Usage: run_all.py PATH_TO_QVD
Exits 0 when every class passed or skipped, 1 when any failed.
"""
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

HERE = Path(__file__).resolve().parent
SKIP = 77  # as harness.SKIP: a tool the class needs is missing, or nothing of it applies


def scripts():
    """The script names of scripts.txt, without its comments."""
    lines = (HERE / "scripts.txt").read_text().splitlines()
    return [line.strip() for line in lines if line.strip() and not line.startswith("#")]


def cases(script):
    listed = subprocess.run([sys.executable, str(HERE / "list_cases.py"), str(HERE / f"{script}.py")],
                            capture_output=True, text=True, check=True)
    return listed.stdout.split()


def run(qvd, script, case):
    done = subprocess.run([sys.executable, str(HERE / f"{script}.py"), qvd, case], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL)
    return f"e2e.{script}.{case}", done


def processors():
    return len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1


def main():
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} PATH_TO_QVD")
    qvd = os.path.abspath(sys.argv[1])
    work = [(script, case) for script in scripts() for case in cases(script)]
    failed = []
    with ThreadPoolExecutor(max_workers=processors()) as pool:
        for name, done in pool.map(lambda item: run(qvd, *item), work):
            if done.returncode == 0:
                print(f"passed  {name}")
            elif done.returncode == SKIP:
                said = (done.stdout + done.stderr).strip().splitlines()
                print(f"skipped {name}: {said[-1] if said else 'nothing of it applies here'}")
            else:
                failed.append(name)
                print(f"FAILED  {name} (exit {done.returncode})\n{done.stdout}{done.stderr}")
    print(f"{len(work) - len(failed)} of {len(work)} test classes passed or skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
