#!/usr/bin/env python3
"""Writes examples/sample.raw: a small recording as a field recorder dumps it.

Three traces of 100 signed 16-bit little-endian samples (a decaying 100 Hz
wavelet sampled every 250 microseconds, a little later on each trace), then
three samples of a fourth trace that never finished and one odd byte:
607 bytes.
"""
import argparse
import math
import struct
from pathlib import Path

SAMPLES_PER_TRACE = 100
INTERVAL_S = 250e-6
FREQUENCY_HZ = 100
DECAY_S = 0.006


def trace(number):
    onset = 0.002 + 0.001 * number
    values = []
    for i in range(SAMPLES_PER_TRACE):
        t = i * INTERVAL_S - onset
        amplitude = 0.0 if t < 0 else 30000.0 * math.exp(-t / DECAY_S) * math.sin(2 * math.pi * FREQUENCY_HZ * t)
        values.append(int(round(amplitude)))
    return values


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("output", nargs="?", type=Path, default=Path(__file__).with_name("sample.raw"),
                        help="where to write it (default: sample.raw beside this script)")
    out = parser.parse_args().output
    values = trace(0) + trace(1) + trace(2) + [7, -7, 32767]
    data = struct.pack(f"<{len(values)}h", *values) + b"\x01"
    out.write_bytes(data)
    print(f"{out}: {len(data)} bytes, {len(values)} whole samples")


if __name__ == "__main__":
    main()
