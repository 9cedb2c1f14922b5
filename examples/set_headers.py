#!/usr/bin/python3
"""Header fixes that qvd's six answers cannot express, made in place on a
qvd output, never touching a sample.

  --traces-per-record N  the file holds records (shots) of N traces each:
                         trace t (from 0) gets field record K + t div N,
                         channel 1 + t mod N and energy source point
                         K + t div N, and the binary header's data traces
                         per record is set to N
  --first-record K       the first record's number (default 1), with
                         --traces-per-record
  --start TIME           the start of a passive or continuous recording, as
                         2026-12-20T10:00:00: each trace gets the year, day of
                         year, hour, minute and second at which it starts,
                         from TIME, the samples per trace and the interval
                         (a time with a zone, as ...T10:00:00+01:00 or Z, is
                         given in UTC)
  --ieee                 the binary header's data sample format code set to
                         5, which says IEEE floats, for readers that trust it

It refuses a file that is not a SEG-Y file with the layout qvd writes (40
cards of C, then trace records of one size), says what it changed, and
sets values outright, so that running it twice gives the same file. It
works through a memory map a block of traces at a time: seconds, not
minutes, on files of several gigabytes. Needs numpy (Debian: python3-numpy).
"""
import argparse
import sys
from datetime import datetime, timezone
from pathlib import Path

FILE_HEADERS = 3600
TRACE_HEADER = 240
CARDS, CARD = 40, 80
TRACES_PER_RECORD_AT = 3212  # binary header: data traces per record, 16 bits
INTERVAL_AT = 3216
SAMPLES_AT = 3220
FORMAT_AT = 3224
IEEE_CODES = (1, 5)
# Trace header fields: (offset, width).
FIELD_RECORD = (8, 4)
CHANNEL = (12, 4)
SOURCE_POINT = (16, 4)
YEAR, DAY, HOUR, MINUTE, SECOND = (156, 2), (158, 2), (160, 2), (162, 2), (164, 2)
BLOCK_BYTES = 64 * 1024 * 1024  # of trace records mapped at once


def fail(message):
    print(f"set_headers: {message}", file=sys.stderr)
    sys.exit(1)


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("segy", type=Path, metavar="OUT.sgy", help="a SEG-Y file that qvd wrote, changed in place")
    parser.add_argument("--traces-per-record", type=int, metavar="N")
    parser.add_argument("--first-record", type=int, metavar="K")
    parser.add_argument("--start", metavar="TIME")
    parser.add_argument("--ieee", action="store_true")
    args = parser.parse_args()
    if args.traces_per_record is not None and not 1 <= args.traces_per_record <= 65535:
        parser.error("--traces-per-record must be from 1 to 65535")
    if args.first_record is not None and args.traces_per_record is None:
        parser.error("--first-record goes with --traces-per-record")
    if args.first_record is not None and not -2**31 <= args.first_record < 2**31:
        parser.error("--first-record must be a signed 32-bit number")
    if args.start is not None:
        try:
            args.start = datetime.fromisoformat(args.start.replace("Z", "+00:00"))
        except ValueError:
            parser.error(f"--start {args.start!r} is not a time such as 2026-12-20T10:00:00")
        if args.start.tzinfo is not None:
            args.start = args.start.astimezone(timezone.utc).replace(tzinfo=None)
    if args.traces_per_record is None and args.start is None and not args.ieee:
        parser.error("nothing to change: give --traces-per-record, --start or --ieee")
    return args


class Layout:
    """A qvd file's layout, from its headers and its size; refuses anything else."""

    def __init__(self, path):
        if not path.is_file():
            fail(f"{path}: no such file")
        size = path.stat().st_size
        with open(path, "rb") as f:
            headers = f.read(FILE_HEADERS)
        if len(headers) < FILE_HEADERS or any(headers[c * CARD] not in (0xC3, 0x43) for c in range(CARDS)):
            fail(f"{path}: not a SEG-Y file (its first 3200 bytes are not 40 cards beginning with C)")
        self.interval = int.from_bytes(headers[INTERVAL_AT:INTERVAL_AT + 2], "big")
        self.samples = int.from_bytes(headers[SAMPLES_AT:SAMPLES_AT + 2], "big")
        self.code = int.from_bytes(headers[FORMAT_AT:FORMAT_AT + 2], "big", signed=True)
        if self.samples == 0 or self.code not in IEEE_CODES:
            fail(f"{path}: not a file qvd wrote ({self.samples} samples per trace, format code {self.code})")
        self.record = TRACE_HEADER + 4 * self.samples
        self.count, rest = divmod(size - FILE_HEADERS, self.record)
        if rest:
            fail(f"{path}: not a file qvd wrote (its traces are not whole records of {self.record} bytes)")


def put(records, field, values):
    """Stores `values` (one per record) big-endian in `field` of each record."""
    import numpy as np

    offset, width = field
    big = values.astype(">i4" if width == 4 else ">i2")
    records[:, offset:offset + width] = big.view(np.uint8).reshape(len(values), width)


def start_times(start, traces, layout):
    """(year, day of year, hour, minute, second) arrays for traces `traces`."""
    import numpy as np

    trace_us = layout.samples * layout.interval
    times = np.datetime64(start, "us") + (traces * trace_us).astype("timedelta64[us]")
    years = times.astype("datetime64[Y]")
    days = times.astype("datetime64[D]")
    seconds = ((times - days) // np.timedelta64(1, "s")).astype(np.int64)
    return (years.astype(np.int64) + 1970, (days - years).astype(np.int64) + 1, seconds // 3600,
            seconds // 60 % 60, seconds % 60)


def fix(path, layout, args):
    """Writes every change, a block of traces at a time."""
    import numpy as np

    first = 1 if args.first_record is None else args.first_record
    per_block = max(1, BLOCK_BYTES // layout.record)
    with open(path, "r+b") as f:
        if args.traces_per_record is not None:
            f.seek(TRACES_PER_RECORD_AT)
            f.write(args.traces_per_record.to_bytes(2, "big"))
        if args.ieee:
            f.seek(FORMAT_AT)
            f.write((5).to_bytes(2, "big"))
    for start in range(0, layout.count, per_block):
        stop = min(layout.count, start + per_block)
        records = np.memmap(path, dtype=np.uint8, mode="r+", offset=FILE_HEADERS + start * layout.record,
                            shape=(stop - start, layout.record))
        traces = np.arange(start, stop, dtype=np.int64)
        if args.traces_per_record is not None:
            record = first + traces // args.traces_per_record
            put(records, FIELD_RECORD, record)
            put(records, CHANNEL, 1 + traces % args.traces_per_record)
            put(records, SOURCE_POINT, record)
        if args.start is not None:
            for field, values in zip((YEAR, DAY, HOUR, MINUTE, SECOND), start_times(args.start, traces, layout)):
                put(records, field, values)
        records.flush()
        del records


def report(path, layout, args):
    changed = []
    if args.traces_per_record is not None:
        n = args.traces_per_record
        first = 1 if args.first_record is None else args.first_record
        records = -(-layout.count // n)
        changed.append(f"field records and source points {first} to {first + records - 1}, "
                       f"channels 1 to {min(n, layout.count)}, {n} data traces per record")
    if args.start is not None:
        changed.append(f"start times from {args.start.isoformat()}, every {layout.samples * layout.interval} µs")
    if args.ieee:
        changed.append("format code 5 (IEEE)")
    print(f"set_headers: {path}: {layout.count} traces: {'; '.join(changed)}")


def main():
    args = parse_arguments()
    try:
        import numpy  # noqa: F401
    except ImportError:
        fail("numpy is missing (Debian: python3-numpy)")
    layout = Layout(args.segy)
    if args.traces_per_record is not None and layout.count > 0:
        last = (1 if args.first_record is None else args.first_record) + (layout.count - 1) // args.traces_per_record
        if last >= 2**31:
            fail(f"{args.segy}: the last record would be {last}, past 2147483647")
    fix(args.segy, layout, args)
    report(args.segy, layout, args)


if __name__ == "__main__":
    main()
