#!/usr/bin/python3
"""Quick look at a qvd output: draws the section, or a window of it, as a picture.

Traces go across, time goes down in milliseconds (from the sample interval
in the binary header), and the amplitudes are shown as a variable-density
image, clipped at a high percentile of their absolute values so that a few
large samples do not wash out the rest. Each trace is one column of its
own, with no smoothing between traces. With --wiggles, the first few dozen
traces drawn are also drawn as wiggles over it. The title says which traces
are drawn, of how many, and the samples per trace and the interval.

It reads the file by its layout, the two file headers and then trace
records of one size, through a memory map, a block of traces at a time:
it holds only what it draws, whatever the size of the file. At most 1000
traces (the first ones, or those of --traces) and at most 2000 samples a
trace (every n-th sample of the window where there are more) are drawn.

A qvd file written with no --format says data sample format code 1 but
holds IEEE samples, and carries qvd's own textual header: this script
reads those as IEEE, as the README says, and a copy whose format code has
been set to 5 the same way. Any other file of qvd's layout is read by its
format code: 1 as IBM floats (qvd --format ibm), 3 as 16-bit integers
(--format int16), 5 as IEEE floats (--format ieee).

Without PICTURE it shows a window where there is a display, and otherwise
writes OUT.png beside the file and says so. Needs numpy and matplotlib
(Debian: python3-numpy python3-matplotlib).

A right samples-per-trace answer shows events that line up from trace to
trace; one a few samples off shears every event across the section.
"""
import argparse
import os
import sys
import tempfile
from pathlib import Path

import qvd_segy as segy

MOST_TRACES = 1000  # one column each across the picture
MOST_SAMPLES = 2000  # rows of the picture at most
BLOCK_BYTES = 16 * 1024 * 1024  # of trace records mapped at once
PICTURE_INCHES = (12, 6)
PICTURE_DPI = 100


def fail(message):
    print(f"quicklook: {message}", file=sys.stderr)
    sys.exit(1)


def numbers_range(text, what):
    """'A-B' as (A, B), two numbers with A <= B."""
    try:
        low, high = (float(part) for part in text.split("-", 1))
    except ValueError:
        raise argparse.ArgumentTypeError(f"{what} must be FIRST-LAST, as 1-500, not {text!r}") from None
    if low > high:
        raise argparse.ArgumentTypeError(f"{what} {text!r}: the first is after the last")
    return low, high


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("segy", type=Path, metavar="OUT.sgy", help="a SEG-Y file that qvd wrote")
    parser.add_argument("picture", type=Path, nargs="?", metavar="PICTURE.png",
                        help="where to write the picture (default: a window, or OUT.png without a display)")
    parser.add_argument("--traces", type=lambda t: numbers_range(t, "--traces"), metavar="FIRST-LAST",
                        help=f"the traces to draw, counted from 1 (default: the first {MOST_TRACES})")
    parser.add_argument("--time", type=lambda t: numbers_range(t, "--time"), metavar="T0-T1",
                        help="the time window to draw, in milliseconds (default: the whole trace)")
    parser.add_argument("--clip", type=float, default=98.0, metavar="PERCENT",
                        help="clip the amplitudes at this percentile of their absolute values (default 98)")
    parser.add_argument("--colours", choices=["grey", "red-white-blue"], default="grey",
                        help="the image's colour map (default grey)")
    parser.add_argument("--wiggles", type=int, default=0, metavar="N",
                        help="also draw the first N traces drawn (at most 60) as wiggles")
    return parser.parse_args()


def read_layout(path):
    """The file's layout, and how its samples are stored ("ieee", "ibm" or
    "int16"); refused in one line where it is not laid out as qvd writes."""
    if not path.is_file():
        fail(f"{path}: no such file")
    with open(path, "rb") as f:
        try:
            layout, headers = segy.read_layout(f.fileno())
        except segy.NotQvdLayout as why:
            fail(f"{path}: not a qvd file: {why}")
    if layout.count == 0:
        fail(f"{path}: the file headers alone, no trace to draw")
    if layout.format == 3:
        layout.samples_are = "int16"
    elif layout.format == 1 and headers[:segy.TEXTUAL_HEADER] != segy.qvd_textual_header():
        layout.samples_are = "ibm"
    else:
        layout.samples_are = "ieee"
    return layout


def ibm_to_float(words):
    """IBM hexadecimal floats (big-endian 32-bit words) as float32."""
    import numpy as np

    words = words.astype(np.uint32)
    sign = np.where(words & 0x80000000, -1.0, 1.0)
    exponent = ((words >> 24) & 0x7F).astype(np.int32) - 64
    fraction = (words & 0x00FFFFFF).astype(np.float64) / float(1 << 24)
    return (sign * fraction * np.power(16.0, exponent)).astype(np.float32)


def check_picture_path(picture, segy_path):
    """Refuses a picture path that names the input itself (the same name, or
    a hard or symbolic link to it): the picture would replace the data."""
    try:
        same = picture.exists() and os.path.samefile(picture, segy_path)
    except OSError:
        same = False
    if same:
        fail(f"{picture} is the input file itself: give the picture another name")


def save(figure, picture):
    """Writes the picture under a temporary name beside it, then renames it
    into place: a failed write (a full disk) leaves an older picture whole."""
    folder = picture.parent
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=f".{picture.name}.", suffix=picture.suffix)
    os.close(handle)
    try:
        figure.savefig(temporary, format=picture.suffix.lstrip(".") or None)
        os.replace(temporary, picture)
    except BaseException:
        os.unlink(temporary)
        raise


def read_window(path, layout, first, last, sample_first, sample_last, step):
    """Traces first to last (0-based, inclusive), samples sample_first to
    sample_last every step, as a 2-D float32 array, trace by sample: read a
    block of records at a time through a memory map that is let go after
    each block, so that no more than a block is ever held."""
    import numpy as np

    width = layout.sample_bytes
    dtype = {"ieee": ">f4", "ibm": ">u4", "int16": ">i2"}[layout.samples_are]
    header = segy.TRACE_HEADER // width
    columns = slice(header + sample_first, header + sample_last + 1, step)
    window = np.empty((last - first + 1, len(range(sample_first, sample_last + 1, step))), dtype=np.float32)
    per_block = max(1, BLOCK_BYTES // layout.record)
    for start in range(first, last + 1, per_block):
        stop = min(last + 1, start + per_block)
        records = np.memmap(path, dtype=dtype, mode="r", offset=layout.trace_at(start),
                            shape=(stop - start, layout.record // width))
        block = records[:, columns]
        window[start - first:stop - first] = ibm_to_float(block) if layout.samples_are == "ibm" else block
        del records
    return window


def choose_window(args, layout):
    """(first trace, last trace, first sample, last sample, step), 0-based and inclusive."""
    if args.traces:
        first, last = int(args.traces[0]) - 1, int(args.traces[1]) - 1
        if first < 0 or last >= layout.count:
            fail(f"--traces {int(args.traces[0])}-{int(args.traces[1])}: the file holds traces 1 to {layout.count}")
        if last - first + 1 > MOST_TRACES:
            fail(f"--traces: at most {MOST_TRACES} traces at once, one column each")
    else:
        first, last = 0, min(layout.count, MOST_TRACES) - 1
    milliseconds = layout.interval / 1000.0 or 1.0  # an interval of 0: samples counted as 1 ms
    sample_first, sample_last = 0, layout.samples - 1
    if args.time:
        sample_first = max(0, int(round(args.time[0] / milliseconds)))
        sample_last = min(layout.samples - 1, int(round(args.time[1] / milliseconds)))
        if sample_first > sample_last:
            fail(f"--time {args.time[0]:g}-{args.time[1]:g}: the traces last "
                 f"{layout.samples * milliseconds:g} ms")
    step = -(-(sample_last - sample_first + 1) // MOST_SAMPLES)
    return first, last, sample_first, sample_last, step


def draw(path, layout, window, chosen, args):
    import matplotlib.pyplot as plt
    import numpy as np

    first, last, sample_first, sample_last, step = chosen
    milliseconds = layout.interval / 1000.0 or 1.0
    start_ms, end_ms = sample_first * milliseconds, (sample_last + 1) * milliseconds
    clip = float(np.percentile(np.abs(window), args.clip)) or 1.0
    figure, axes = plt.subplots(figsize=PICTURE_INCHES, dpi=PICTURE_DPI)
    colours = "gray" if args.colours == "grey" else "seismic_r"
    axes.imshow(window.T, aspect="auto", cmap=colours, vmin=-clip, vmax=clip, interpolation="nearest",
                extent=(first + 0.5, last + 1.5, end_ms, start_ms))
    times = start_ms + np.arange(window.shape[1]) * milliseconds * step
    for i in range(min(args.wiggles, 60, window.shape[0])):
        centre = first + 1 + i
        wiggle = np.clip(window[i] / clip, -1, 1) * 0.45 + centre
        axes.plot(wiggle, times, color="black", linewidth=0.5)
        axes.fill_betweenx(times, centre, wiggle, where=wiggle > centre, color="black", linewidth=0)
    axes.set_xlabel("trace")
    axes.set_ylabel("time (ms)")
    every = f", one sample in {step} drawn" if step > 1 else ""
    axes.set_title(f"{path.name}: traces {first + 1} to {last + 1} of {layout.count}, "
                   f"{layout.samples} samples per trace{every}, {layout.interval} µs")
    figure.tight_layout()
    return figure


def main():
    args = parse_arguments()
    try:
        import matplotlib
        import numpy  # noqa: F401
    except ImportError as missing:
        fail(f"{missing.name} is missing (Debian: python3-numpy python3-matplotlib)")
    has_display = sys.platform in ("win32", "darwin") or bool(
        os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"))
    picture = args.picture
    if picture is None and not has_display:
        picture = args.segy.with_suffix(".png")
    if picture is not None:
        matplotlib.use("Agg")
    layout = read_layout(args.segy)
    if picture is not None:
        check_picture_path(picture, args.segy)
    chosen = choose_window(args, layout)
    window = read_window(args.segy, layout, *chosen)
    figure = draw(args.segy, layout, window, chosen, args)
    if picture is None:
        import matplotlib.pyplot as plt
        plt.show()
        return
    try:
        save(figure, picture)
    except OSError as error:
        fail(f"{picture}: cannot write the picture: {error.strerror or error}")
    print(f"quicklook: wrote {picture}")


if __name__ == "__main__":
    main()
