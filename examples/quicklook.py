#!/usr/bin/python3
"""Quick look at a qvd output: draws the section, or a window of it, as a picture.

Traces go across, time goes down, and the amplitudes are shown as a
variable-density image, clipped at a high percentile of their absolute
values so that a few large samples do not wash out the rest. Each trace is
one column of its own. Where the trace headers number records (the field
record number changes), the axis is labelled by record, each record's
first trace marked, and the title gives the channels; otherwise by trace.
Time is in milliseconds, or in seconds when the window drawn is longer
than 4 s. With --wiggles, the first few dozen traces drawn are also drawn
as wiggles over it.

Gain, for late arrivals that the clip alone leaves faint: --agc WINDOW
divides each sample by the RMS amplitude of the WINDOW milliseconds around
it, and --tpow P multiplies it by t to the power P (t in seconds from the
trace's start); either with the clip. Without them the picture is the
plain clipped section.

It reads the file by its layout, the two file headers and then trace
records of one size, through a memory map, a block of traces at a time:
it holds only what it draws, whatever the size of the file. At most 1000
traces (the first ones, or those of --traces or --records) and at most
2000 rows are drawn: a longer window is drawn as the mean of each group of
samples, so that what is drawn is the trace's energy, not an alias of it.
A sample that is not a number (NaN, or infinite) is drawn as zero and
left out of the clip; the title counts them.

A qvd file written with no --format says data sample format code 1 but
holds IEEE samples, and carries qvd's own textual header: this script
reads those as IEEE, as the README says, and a copy whose format code has
been set to 5 the same way. Any other file of qvd's layout is read by its
format code: 1 as IBM floats (qvd --format ibm), 3 as 16-bit integers
(--format int16), 5 as IEEE floats (--format ieee).

Without PICTURE it shows a window where there is a window system, and
otherwise writes OUT.png beside the file and says so. A PICTURE without a
suffix gets ".png"; the formats are those matplotlib writes (png, pdf,
svg...). Every bad argument or failing path is one line on standard error
and exit status 2, before anything is written. Needs numpy and matplotlib
(Debian: python3-numpy python3-matplotlib).

A right samples-per-trace answer shows events that line up from trace to
trace; one a few samples off shears every event across the section.
"""
import argparse
import math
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
SECONDS_FROM_MS = 4000  # a window longer than this many milliseconds is labelled in seconds
BAD_ARGUMENT = 2  # the exit status of every refusal, as argparse's own


def fail(message):
    print(f"quicklook: {message}", file=sys.stderr)
    sys.exit(BAD_ARGUMENT)


def finite_number(text, what):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{what} must be a number, not {text!r}") from None
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError(f"{what} must be a finite number, not {text!r}")
    return value


def numbers_range(text, what):
    """'A-B' as (A, B), two finite numbers with A <= B."""
    parts = text.split("-", 1) if not text.startswith("-") else None
    if not parts or len(parts) != 2:
        raise argparse.ArgumentTypeError(f"{what} must be FIRST-LAST, as 1-500, not {text!r}")
    try:
        low, high = (float(part) for part in parts)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{what} must be FIRST-LAST, as 1-500, not {text!r}") from None
    if not (math.isfinite(low) and math.isfinite(high)):
        raise argparse.ArgumentTypeError(f"{what} {text!r}: both must be finite numbers")
    if low > high:
        raise argparse.ArgumentTypeError(f"{what} {text!r}: the first is after the last")
    return low, high


def percent(text):
    value = finite_number(text, "--clip")
    if not 0 < value <= 100:
        raise argparse.ArgumentTypeError(f"--clip must be above 0 and at most 100, not {text!r}")
    return value


def positive(text, what):
    value = finite_number(text, what)
    if value <= 0:
        raise argparse.ArgumentTypeError(f"{what} must be above 0, not {text!r}")
    return value


class Parser(argparse.ArgumentParser):
    """A bad command line is one line and status 2, as every refusal is."""

    def error(self, message):
        fail(f"{message} (see --help)")


def parse_arguments():
    parser = Parser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("segy", type=Path, metavar="OUT.sgy", help="a SEG-Y file that qvd wrote")
    parser.add_argument("picture", type=Path, nargs="?", metavar="PICTURE.png",
                        help="where to write the picture (default: a window, or OUT.png without one); "
                             "no suffix: .png is added")
    parser.add_argument("--traces", type=lambda t: numbers_range(t, "--traces"), metavar="FIRST-LAST",
                        help=f"the traces to draw, counted from 1 (default: the first {MOST_TRACES})")
    parser.add_argument("--records", type=lambda t: numbers_range(t, "--records"), metavar="FIRST-LAST",
                        help="the traces whose field record numbers are FIRST to LAST")
    parser.add_argument("--time", type=lambda t: numbers_range(t, "--time"), metavar="T0-T1",
                        help="the time window to draw, in milliseconds (default: the whole trace)")
    parser.add_argument("--clip", type=percent, default=98.0, metavar="PERCENT",
                        help="clip the amplitudes at this percentile of their absolute values (default 98)")
    parser.add_argument("--agc", type=lambda t: positive(t, "--agc"), metavar="MS",
                        help="automatic gain control: each sample over the RMS of the MS milliseconds around it")
    parser.add_argument("--tpow", type=lambda t: finite_number(t, "--tpow"), metavar="P",
                        help="multiply each sample by t**P, t in seconds from the trace's start")
    parser.add_argument("--colours", choices=["grey", "red-white-blue"], default="grey",
                        help="the image's colour map (default grey)")
    parser.add_argument("--wiggles", type=int, default=0, metavar="N",
                        help="also draw the first N traces drawn (at most 60) as wiggles")
    args = parser.parse_intermixed_args()
    if args.traces and args.records:
        fail("--traces and --records pick the traces two ways: give one")
    return args


def read_layout(path):
    """The file's layout, and how its samples are stored ("ieee", "ibm" or
    "int16"); refused in one line where it is not laid out as qvd writes."""
    if not path.is_file():
        fail(f"{path}: no such file")
    try:
        with open(path, "rb") as f:
            layout, headers = segy.read_layout(f.fileno())
    except segy.NotQvdLayout as why:
        fail(f"{path}: not a qvd file: {why}")
    except OSError as error:
        fail(f"{path}: cannot be read: {error.strerror or error}")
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


def settle_picture(picture, segy_path):
    """The picture's path as it will be written: ".png" added to a name
    without a suffix; refused in one line when it is the input itself (the
    same name, or a hard or symbolic link to it), a folder, a device or
    other non-file, in a folder that is not there or not writable, or of a
    format that matplotlib does not write."""
    import matplotlib.pyplot as plt

    if picture.suffix == "":
        picture = picture.with_name(picture.name + ".png")
    try:
        same = picture.exists() and os.path.samefile(picture, segy_path)
    except OSError:
        same = False
    if same:
        fail(f"{picture} is the input file itself: give the picture another name")
    if picture.exists() and not picture.is_file():
        fail(f"{picture}: not a file to write a picture into")
    folder = picture.parent
    if not folder.is_dir():
        fail(f"{picture}: the folder {folder} is not there")
    if not os.access(folder, os.W_OK | os.X_OK):
        fail(f"{picture}: the folder {folder} is not writable")
    formats = plt.figure().canvas.get_supported_filetypes()
    plt.close("all")
    if picture.suffix.lstrip(".").lower() not in formats:
        fail(f"{picture}: matplotlib writes {', '.join(sorted(formats))}, not {picture.suffix}")
    return picture


def save(figure, picture):
    """Writes the picture under a temporary name beside it, then renames it
    into place: a failed write (a full disk) leaves an older picture whole."""
    folder = picture.parent
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=f".{picture.name}.", suffix=picture.suffix)
    os.close(handle)
    umask = os.umask(0)  # mkstemp makes it private; a picture is as readable as any new file
    os.umask(umask)
    os.chmod(temporary, 0o666 & ~umask)
    try:
        figure.savefig(temporary, format=picture.suffix.lstrip(".").lower())
        os.replace(temporary, picture)
    except BaseException:
        os.unlink(temporary)
        raise


def records_of(path, layout, first, last):
    """The field record and channel numbers of traces first to last (0-based)."""
    import numpy as np

    numbers = np.empty((last - first + 1, 2), dtype=np.int64)
    with open(path, "rb") as f:
        for t in range(first, last + 1):
            header = os.pread(f.fileno(), 16, layout.trace_at(t))
            numbers[t - first] = (segy.field(header, *segy.FIELD_RECORD, signed=True),
                                  segy.field(header, *segy.CHANNEL, signed=True))
    return numbers


def traces_of_records(path, layout, low, high):
    """The first and last trace (0-based) whose field record numbers lie in
    [low, high]: records are contiguous in a qvd file, so a scan from the
    start that stops after the last one is enough."""
    first = last = None
    with open(path, "rb") as f:
        for t in range(layout.count):
            record = segy.field(os.pread(f.fileno(), 12, layout.trace_at(t)), *segy.FIELD_RECORD, signed=True)
            if low <= record <= high:
                first = t if first is None else first
                last = t
            elif last is not None:
                break
    if first is None:
        fail(f"--records {low:g}-{high:g}: no trace has a field record number in that range")
    if last - first + 1 > MOST_TRACES:
        fail(f"--records: {last - first + 1} traces, at most {MOST_TRACES} at once, one column each")
    return first, last


def read_window(path, layout, first, last, sample_first, sample_last, step):
    """Traces first to last (0-based, inclusive), samples sample_first to
    sample_last, as a 2-D float32 array, trace by row: each row the mean of
    `step` samples (the last group may be shorter), so that a thinned trace
    keeps its energy rather than an alias of it. Read a block of records at
    a time through a memory map that is let go after each block."""
    import numpy as np

    width = layout.sample_bytes
    dtype = {"ieee": ">f4", "ibm": ">u4", "int16": ">i2"}[layout.samples_are]
    header = segy.TRACE_HEADER // width
    count = sample_last - sample_first + 1
    rows = -(-count // step)
    window = np.empty((last - first + 1, rows), dtype=np.float32)
    per_block = max(1, BLOCK_BYTES // layout.record)
    for start in range(first, last + 1, per_block):
        stop = min(last + 1, start + per_block)
        records = np.memmap(path, dtype=dtype, mode="r", offset=layout.trace_at(start),
                            shape=(stop - start, layout.record // width))
        block = records[:, header + sample_first:header + sample_last + 1]
        values = ibm_to_float(block) if layout.samples_are == "ibm" else block.astype(np.float32)
        del records
        values = np.where(np.isfinite(values), values, 0.0).astype(np.float32)
        padded = np.zeros((values.shape[0], rows * step), dtype=np.float32)
        padded[:, :count] = values
        sums = padded.reshape(values.shape[0], rows, step).sum(axis=2)
        sizes = np.full(rows, step, dtype=np.float32)
        sizes[-1] = count - (rows - 1) * step
        window[start - first:stop - first] = sums / sizes
    return window


def count_not_finite(path, layout, first, last, sample_first, sample_last):
    """How many samples of the window are NaN or infinite (IEEE files only)."""
    import numpy as np

    if layout.samples_are != "ieee":
        return 0
    header = segy.TRACE_HEADER // 4
    found = 0
    per_block = max(1, BLOCK_BYTES // layout.record)
    for start in range(first, last + 1, per_block):
        stop = min(last + 1, start + per_block)
        records = np.memmap(path, dtype=">f4", mode="r", offset=layout.trace_at(start),
                            shape=(stop - start, layout.record // 4))
        found += int(np.count_nonzero(~np.isfinite(records[:, header + sample_first:header + sample_last + 1])))
        del records
    return found


def choose_window(args, layout):
    """(first trace, last trace, first sample, last sample, step), 0-based and inclusive."""
    if args.records:
        first, last = traces_of_records(args.segy, layout, args.records[0], args.records[1])
    elif args.traces:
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


def gained(window, times_s, args):
    """The window with --tpow and then --agc applied, trace by trace."""
    import numpy as np

    if args.tpow is not None:
        window = window * np.power(np.maximum(times_s, 1e-9), args.tpow)[np.newaxis, :].astype(np.float32)
    if args.agc is not None:
        row_ms = (times_s[1] - times_s[0]) * 1000 if len(times_s) > 1 else 1.0
        half = max(1, int(round(args.agc / row_ms / 2)))
        squares = np.concatenate([np.zeros((window.shape[0], 1)), np.cumsum(window.astype(np.float64) ** 2, axis=1)],
                                 axis=1)
        rows = np.arange(window.shape[1])
        low, high = np.maximum(rows - half, 0), np.minimum(rows + half + 1, window.shape[1])
        rms = np.sqrt((squares[:, high] - squares[:, low]) / (high - low))
        floor = max(float(rms.max()) * 1e-6, 1e-30)
        window = (window / np.maximum(rms, floor)).astype(np.float32)
    return window


def draw(path, layout, window, chosen, args, not_finite):
    import matplotlib.pyplot as plt
    import numpy as np

    first, last, sample_first, sample_last, step = chosen
    milliseconds = layout.interval / 1000.0 or 1.0
    start_ms, end_ms = sample_first * milliseconds, (sample_last + 1) * milliseconds
    seconds = end_ms - start_ms > SECONDS_FROM_MS
    unit, scale = ("s", 1000.0) if seconds else ("ms", 1.0)
    times_ms = start_ms + (np.arange(window.shape[1]) + 0.5) * milliseconds * step
    window = gained(window, times_ms / 1000.0, args)
    clip = float(np.percentile(np.abs(window), args.clip)) or 1.0
    figure, axes = plt.subplots(figsize=PICTURE_INCHES, dpi=PICTURE_DPI)
    colours = "gray" if args.colours == "grey" else "seismic_r"
    axes.imshow(window.T, aspect="auto", cmap=colours, vmin=-clip, vmax=clip, interpolation="nearest",
                extent=(first + 0.5, last + 1.5, end_ms / scale, start_ms / scale))
    for i in range(min(args.wiggles, 60, window.shape[0])):
        centre = first + 1 + i
        wiggle = np.clip(window[i] / clip, -1, 1) * 0.45 + centre
        axes.plot(wiggle, times_ms / scale, color="black", linewidth=0.5)
        axes.fill_betweenx(times_ms / scale, centre, wiggle, where=wiggle > centre, color="black", linewidth=0)
    numbers = records_of(path, layout, first, last)
    starts = [i for i in range(len(numbers)) if i == 0 or numbers[i, 0] != numbers[i - 1, 0]]
    if len(starts) > 1:
        shown = starts[::max(1, len(starts) // 12)]
        axes.set_xticks([first + 1 + i for i in shown], [str(numbers[i, 0]) for i in shown])
        for i in starts[1:]:
            axes.axvline(first + 0.5 + i, color="orange", linewidth=0.6)
        axes.set_xlabel(f"field record (channels {numbers[:, 1].min()} to {numbers[:, 1].max()}; "
                        f"a line where each record starts)")
    else:
        axes.set_xlabel("trace")
    axes.set_ylabel(f"time ({unit})")
    notes = []
    if step > 1:
        notes.append(f"each row the mean of {step} samples")
    if args.tpow is not None:
        notes.append(f"t^{args.tpow:g}")
    if args.agc is not None:
        notes.append(f"AGC {args.agc:g} ms")
    if not_finite:
        notes.append(f"{not_finite} NaN or infinite samples drawn as 0")
    extra = "".join(f", {note}" for note in notes)
    axes.set_title(f"{path.name}: traces {first + 1} to {last + 1} of {layout.count}, "
                   f"{layout.samples} samples per trace, {layout.interval} µs{extra}")
    figure.tight_layout()
    return figure


def main():
    args = parse_arguments()
    try:
        import matplotlib
        import numpy  # noqa: F401
    except ImportError as missing:
        fail(f"{missing.name} is missing (Debian: python3-numpy python3-matplotlib)")
    picture = args.picture
    if picture is None:
        # pyplot picks an interactive backend only where a window system
        # answers; with none (DISPLAY set but no server included), the
        # picture goes beside the file instead.
        from matplotlib import rcsetup
        import matplotlib.pyplot as plt

        if plt.get_backend().lower() in {b.lower() for b in rcsetup.non_interactive_bk}:
            picture = args.segy.with_suffix(".png")
    if picture is not None:
        matplotlib.use("Agg")
    layout = read_layout(args.segy)
    if picture is not None:
        picture = settle_picture(picture, args.segy)
    chosen = choose_window(args, layout)
    window = read_window(args.segy, layout, *chosen)
    not_finite = count_not_finite(args.segy, layout, *chosen[:4])
    figure = draw(args.segy, layout, window, chosen, args, not_finite)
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
    try:
        main()
    except KeyboardInterrupt:
        print("quicklook: interrupted", file=sys.stderr)
        sys.exit(130)
