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
1000 samples per trace and a 1000 microsecond interval. Its noise is white;
with --channel-noise too, each trace has noise of its own, smooth from
sample to sample as field channels record it, which is what lets qvd-probe
see where each trace ends.
"""
import argparse
import math
import random
import struct
import sys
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


def channel_noise(noise, count):
    """Noise of one channel's own, smooth from sample to sample as a
    geophone and the recorder's anti-alias filter leave it."""
    smooth, smoother, out = 0.0, 0.0, []
    for _ in range(count):
        smooth = 0.7 * smooth + noise.gauss(0, 1)
        smoother = 0.7 * smoother + smooth
        out.append(smoother * 40)
    return out


def shot_gather(channel_noise_of_its_own=False):
    """The gather's samples, trace after trace, as signed 16-bit values:
    with white noise, or with each trace's noise smooth and its own."""
    noise = random.Random(20261220)
    values = []
    for receiver in range(GATHER_TRACES):
        own = channel_noise(noise, GATHER_SAMPLES) if channel_noise_of_its_own else None
        offset = NEAR_OFFSET_M + receiver * RECEIVER_SPACING_M
        events = [(offset / DIRECT_VELOCITY_M_S, 1.0)]
        events += [(math.sqrt(t0 ** 2 + (offset / v) ** 2), a) for t0, v, a in REFLECTIONS]
        spreading = NEAR_OFFSET_M / offset  # farther receivers hear less
        for i in range(GATHER_SAMPLES):
            t = i * GATHER_INTERVAL_S
            signal = sum(a * ricker(t - arrival) for arrival, a in events)
            background = own[i] if own else noise.gauss(0, 300)
            sample = 20000 * (spreading ** 0.5) * signal + background
            values.append(max(-32768, min(32767, int(round(sample)))))
    return values


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("output", nargs="?", type=Path,
                        help="where to write it, - for standard output (default: sample.raw beside this script)")
    parser.add_argument("--shot-gather", action="store_true",
                        help="write the demonstration shot gather instead (default name: shot.raw)")
    parser.add_argument("--channel-noise", action="store_true",
                        help="with --shot-gather: each trace with smooth noise of its own, as field channels "
                             "record it, instead of white noise")
    args = parser.parse_args()
    if args.channel_noise and not args.shot_gather:
        parser.error("--channel-noise goes with --shot-gather")
    if args.shot_gather:
        out = args.output or Path("shot.raw")
        values = shot_gather(args.channel_noise)
        data = struct.pack(f"<{len(values)}h", *values)
    else:
        out = args.output or Path(__file__).with_name("sample.raw")
        values = trace(0) + trace(1) + trace(2) + [7, -7, 32767]
        data = struct.pack(f"<{len(values)}h", *values) + b"\x01"
    if str(out) == "-":
        sys.stdout.buffer.write(data)
        return
    out.write_bytes(data)
    print(f"{out}: {len(data)} bytes, {len(values)} whole samples")


if __name__ == "__main__":
    main()
