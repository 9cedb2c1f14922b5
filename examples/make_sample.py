#!/usr/bin/env python3
"""Writes examples/sample.raw: a small recording as a field recorder dumps it.

Three traces of 100 signed 16-bit little-endian samples (a decaying 100 Hz
wavelet sampled every 250 microseconds, a little later on each trace), then
three samples of a fourth trace that never finished and one odd byte:
607 bytes.

With --shot-gather it writes instead a demonstration shot gather that looks
like field data: 48 traces of 1000 samples at 1 ms (96000 bytes), receivers
every 25 m from 50 m offset, with a direct arrival, three hyperbolic
reflections and a little noise; the same bytes every time. Convert it with
1000 samples per trace and a 1000 microsecond interval.
"""
import argparse
import math
import random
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


GATHER_TRACES = 48
GATHER_SAMPLES = 1000
GATHER_INTERVAL_S = 0.001
NEAR_OFFSET_M = 50.0
RECEIVER_SPACING_M = 25.0
DIRECT_VELOCITY_M_S = 1800.0
# (zero-offset time in s, stacking velocity in m/s, amplitude)
REFLECTIONS = [(0.25, 2000.0, 0.9), (0.45, 2400.0, -0.7), (0.70, 2900.0, 0.5)]
PEAK_FREQUENCY_HZ = 30.0


def ricker(t):
    """A Ricker wavelet of the peak frequency, 1 at its centre."""
    a = (math.pi * PEAK_FREQUENCY_HZ * t) ** 2
    return (1 - 2 * a) * math.exp(-a)


def shot_gather():
    """The gather's samples, trace after trace, as signed 16-bit values."""
    noise = random.Random(20261220)
    values = []
    for receiver in range(GATHER_TRACES):
        offset = NEAR_OFFSET_M + receiver * RECEIVER_SPACING_M
        events = [(offset / DIRECT_VELOCITY_M_S, 1.0)]
        events += [(math.sqrt(t0 ** 2 + (offset / v) ** 2), a) for t0, v, a in REFLECTIONS]
        spreading = NEAR_OFFSET_M / offset  # farther receivers hear less
        for i in range(GATHER_SAMPLES):
            t = i * GATHER_INTERVAL_S
            signal = sum(a * ricker(t - arrival) for arrival, a in events)
            sample = 20000 * (spreading ** 0.5) * signal + noise.gauss(0, 300)
            values.append(max(-32768, min(32767, int(round(sample)))))
    return values


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("output", nargs="?", type=Path,
                        help="where to write it (default: sample.raw beside this script)")
    parser.add_argument("--shot-gather", action="store_true",
                        help="write the demonstration shot gather instead (default name: shot.raw)")
    args = parser.parse_args()
    if args.shot_gather:
        out = args.output or Path("shot.raw")
        values = shot_gather()
        data = struct.pack(f"<{len(values)}h", *values)
    else:
        out = args.output or Path(__file__).with_name("sample.raw")
        values = trace(0) + trace(1) + trace(2) + [7, -7, 32767]
        data = struct.pack(f"<{len(values)}h", *values) + b"\x01"
    out.write_bytes(data)
    print(f"{out}: {len(data)} bytes, {len(values)} whole samples")


if __name__ == "__main__":
    main()
