#!/usr/bin/python3
"""Quick look at a qvd output: draws the section as a picture.

Traces go across, time goes down in milliseconds (from the sample interval
in the binary header), and the amplitudes are shown as a variable-density
image, clipped at a high percentile of their absolute values so that a few
large samples do not wash out the rest. With --wiggles, the first few dozen
traces are drawn as wiggles over it. The title gives the trace count, the
samples per trace and the interval.

A qvd file says data sample format code 1 but holds IEEE samples: this
script reads them as IEEE, as the README says. A copy whose format code has
been set to 5 is read the same way.

Without PICTURE it shows a window where there is a display, and otherwise
writes OUT.png beside the file and says so. Needs segyio, numpy and
matplotlib (Debian: python3-segyio python3-numpy python3-matplotlib), for
Debian's own /usr/bin/python3.

A right samples-per-trace answer shows events that line up from trace to
trace; one a few samples off shears every event across the section.
"""
import argparse
import os
import sys
from pathlib import Path

FILE_HEADERS = 3600  # the textual and binary file headers
TRACE_HEADER = 240


def fail(message):
    print(f"quicklook: {message}", file=sys.stderr)
    sys.exit(1)


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("segy", type=Path, metavar="OUT.sgy", help="a SEG-Y file that qvd wrote")
    parser.add_argument("picture", type=Path, nargs="?", metavar="PICTURE.png",
                        help="where to write the picture (default: a window, or OUT.png without a display)")
    parser.add_argument("--clip", type=float, default=98.0, metavar="PERCENT",
                        help="clip the amplitudes at this percentile of their absolute values (default 98)")
    parser.add_argument("--colours", choices=["grey", "red-white-blue"], default="grey",
                        help="the image's colour map (default grey)")
    parser.add_argument("--wiggles", type=int, default=0, metavar="N",
                        help="also draw the first N traces (at most 60) as wiggles")
    return parser.parse_args()


def read_section(path):
    """(traces as a 2-D array, trace by sample; samples per trace; interval in µs)."""
    import numpy as np
    import segyio

    if not path.is_file():
        fail(f"{path}: no such file")
    size = path.stat().st_size
    if size < FILE_HEADERS:
        fail(f"{path}: not a SEG-Y file ({size} bytes, fewer than its two file headers)")
    if size == FILE_HEADERS:
        fail(f"{path}: the file headers alone, no trace to draw")
    try:
        with segyio.open(str(path), ignore_geometry=True) as f:
            metrics = f.xfd.metrics()
            samples = len(f.samples)
            interval = int(f.bin[segyio.BinField.Interval])
            count = f.tracecount
    except (RuntimeError, OSError, ValueError) as error:
        fail(f"{path}: not a SEG-Y file segyio can read ({error})")
    if count == 0 or samples == 0:
        fail(f"{path}: no trace to draw")
    if metrics["format"] not in (1, 5) or metrics["trace_bsize"] != 4 * samples:
        fail(f"{path}: not a qvd file (data sample format code {metrics['format']})")
    # Under format code 1 segyio would take the samples for IBM floats:
    # read them at its offsets as the big-endian IEEE values they are.
    data = np.memmap(path, dtype=np.uint8, mode="r")
    first, record = metrics["trace0"], TRACE_HEADER + metrics["trace_bsize"]
    traces = np.stack([data[first + t * record + TRACE_HEADER:][:4 * samples].view(">f4") for t in range(count)])
    return traces.astype(np.float32), samples, interval


def draw(path, traces, samples, interval, args):
    import matplotlib.pyplot as plt
    import numpy as np

    count = traces.shape[0]
    milliseconds = interval / 1000.0
    end_ms = samples * milliseconds
    clip = float(np.percentile(np.abs(traces), args.clip)) or 1.0
    figure, axes = plt.subplots(figsize=(8, 5), dpi=100)
    colours = "gray" if args.colours == "grey" else "seismic_r"
    axes.imshow(traces.T, aspect="auto", cmap=colours, vmin=-clip, vmax=clip, interpolation="bilinear",
                extent=(0.5, count + 0.5, end_ms, 0))
    for t in range(min(args.wiggles, 60, count)):
        wiggle = np.clip(traces[t] / clip, -1, 1) * 0.45 + (t + 1)
        times = np.arange(samples) * milliseconds
        axes.plot(wiggle, times, color="black", linewidth=0.5)
        axes.fill_betweenx(times, t + 1, wiggle, where=wiggle > t + 1, color="black", linewidth=0)
    axes.set_xlabel("trace")
    axes.set_ylabel("time (ms)")
    axes.set_title(f"{path.name}: {count} traces, {samples} samples per trace, {interval} µs")
    figure.tight_layout()
    return figure


def main():
    args = parse_arguments()
    try:
        import matplotlib
        import numpy  # noqa: F401
        import segyio  # noqa: F401
    except ImportError as missing:
        fail(f"{missing.name} is missing (Debian: python3-segyio python3-numpy python3-matplotlib)")
    has_display = sys.platform in ("win32", "darwin") or bool(
        os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"))
    picture = args.picture
    if picture is None and not has_display:
        picture = args.segy.with_suffix(".png")
    if picture is not None:
        matplotlib.use("Agg")
    traces, samples, interval = read_section(args.segy)
    figure = draw(args.segy, traces, samples, interval, args)
    if picture is None:
        import matplotlib.pyplot as plt
        plt.show()
        return
    figure.savefig(picture)
    print(f"quicklook: wrote {picture}")


if __name__ == "__main__":
    main()
