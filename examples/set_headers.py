#!/usr/bin/python3
"""Header fixes that qvd's six answers cannot express, made in place on a
qvd output, never touching a sample.

  --traces-per-record N  the file holds records (shots, or the components of
                         one station) of N traces each: trace t (from 0)
                         gets field record K + t div N, channel 1 + t mod N
                         and energy source point K + t div N, and the
                         binary header's data traces per record is set to N
  --first-record K       the first record's number (default 1), with
                         --traces-per-record
  --start TIME           the start of a passive or continuous recording, as
                         2026-12-20T10:00:00 (UTC) or with its zone
                         (...T10:00:00+01:00, or Z): every trace of record k
                         gets the year, day of year, hour, minute and second
                         at which its record starts, k record lengths
                         (samples per trace times the interval) after TIME,
                         and the time basis code 4 (UTC). Without
                         --traces-per-record each trace is a record of its
                         own. The trace header holds whole seconds only: a
                         start that falls between two seconds is refused.
  --ieee                 the binary header's data sample format code set to
                         5, which says IEEE floats, for readers that trust it;
                         only in a file whose textual header is qvd's own
                         fixed one, the one kind of file that holds IEEE
                         floats under code 1

It changes a file only when it understands it: a SEG-Y file laid out as qvd
writes it, every trace header saying the binary header's samples per trace
and numbered 1, 2, 3... as qvd numbers them, and no extended textual
header. Anything else is refused in one line with the file untouched. It
holds an exclusive lock on the file while it runs, and refuses a file that
another program has locked or that changes size meanwhile. It says what it
changed, and sets values outright, so that running it twice gives the same
file: a run that was interrupted is finished by running it again. It works
through positioned reads and writes, a block of trace headers at a time:
seconds, not minutes, on files of several gigabytes.

Exit status: 0 changed (or nothing to change), 1 refused or failed, 2 a bad
command line, 130 or 143 interrupted (run it again). Needs numpy (Debian:
python3-numpy).
"""
import argparse
import os
import signal
import sys
from datetime import datetime, timedelta, timezone
from pathlib import Path

import qvd_segy as segy

HEADERS_PER_BLOCK = 4096  # trace headers read, checked and written at once
UTC_TIME_BASIS = 4


def fail(message, status=1):
    print(f"set_headers: {message}", file=sys.stderr)
    sys.exit(status)


def parse_start(text, parser):
    """--start as a time in UTC, with no fraction of a second."""
    try:
        start = datetime.fromisoformat(text.replace("Z", "+00:00"))
    except ValueError:
        parser.error(f"--start {text!r} is not a time such as 2026-12-20T10:00:00")
    if start.tzinfo is not None:
        start = start.astimezone(timezone.utc).replace(tzinfo=None)
    if start.microsecond:
        parser.error(f"--start {text!r}: the trace header holds whole seconds, not fractions of one")
    return start


class Parser(argparse.ArgumentParser):
    """A bad command line is one line and status 2, as every refusal is one line."""

    def error(self, message):
        fail(f"{message} (see --help)", 2)


def parse_arguments():
    parser = Parser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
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
        args.start = parse_start(args.start, parser)
    if args.traces_per_record is None and args.start is None and not args.ieee:
        parser.error("nothing to change: give --traces-per-record, --start or --ieee")
    return args


class Refused(Exception):
    """A file this script does not change; the text says why."""


def lock(fd):
    """An exclusive lock on the open file for as long as it stays open."""
    import fcntl

    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        raise Refused("another program has it locked (another set_headers run?): try again once it is done") \
            from None


class File:
    """The file being fixed, open and locked, with its layout checked."""

    def __init__(self, path, args):
        self.path = path
        self.fd = os.open(path, os.O_RDWR)
        lock(self.fd)
        try:
            self.layout, headers = segy.read_layout(self.fd)
        except segy.NotQvdLayout as why:
            raise Refused(f"not laid out as qvd writes its files: {why}") from None
        self.size = os.fstat(self.fd).st_size
        if args.ieee and self.layout.format != 5 and (
                self.layout.format != 1 or headers[:segy.TEXTUAL_HEADER] != segy.qvd_textual_header()):
            raise Refused("--ieee: its textual header is not qvd's fixed one, so its code-1 samples may be IBM "
                          "floats, which the format code rightly says; not changed")

    def check_size(self):
        if os.fstat(self.fd).st_size != self.size:
            raise Refused("it changed size while being fixed: another program writes it. Run this again once "
                          "nothing else does")

    def read_headers(self, first, count):
        """Trace headers first to first + count - 1 (0-based), as an array of
        count rows of 240 bytes; each checked as qvd writes it."""
        import numpy as np

        headers = np.empty((count, segy.TRACE_HEADER), dtype=np.uint8)
        for i in range(count):
            data = os.pread(self.fd, segy.TRACE_HEADER, self.layout.trace_at(first + i))
            if len(data) < segy.TRACE_HEADER:
                self.check_size()
                raise Refused("it ended early while being read")
            headers[i] = np.frombuffer(data, dtype=np.uint8)
        numbers = np.arange(first + 1, first + count + 1, dtype=np.int64)
        for name, place in [("sequence numbers", segy.SEQUENCE_IN_LINE), ("sequence numbers", segy.SEQUENCE_IN_REEL)]:
            bad = np.nonzero(values(headers, place) != numbers)[0]
            if bad.size:
                raise Refused(f"trace {first + bad[0] + 1} is not numbered as qvd numbers its traces ({name})")
        bad = np.nonzero(values(headers, segy.TRACE_SAMPLES) != self.layout.samples)[0]
        if bad.size:
            t = first + bad[0]
            raise Refused(f"trace {t + 1} says {values(headers[bad[:1]], segy.TRACE_SAMPLES)[0]} samples, its binary "
                          f"header {self.layout.samples}: not one layout")
        return headers

    def write_headers(self, first, headers, before):
        """Writes back each trace header that changed."""
        import numpy as np

        changed = np.nonzero(np.any(headers != before, axis=1))[0]
        for i in changed:
            # Checked before every write: a write past the end of a file that
            # another program has cut short would grow it back with zeros.
            self.check_size()
            os.pwrite(self.fd, headers[i].tobytes(), self.layout.trace_at(first + int(i)))

    def write_field(self, place, value):
        offset, width = place
        self.check_size()
        os.pwrite(self.fd, value.to_bytes(width, "big", signed=True), offset)


def values(headers, place):
    """A big-endian field of every header row, as signed 64-bit numbers."""
    import numpy as np

    offset, width = place
    kind = ">i4" if width == 4 else ">i2"
    return np.ascontiguousarray(headers[:, offset:offset + width]).view(kind).reshape(-1).astype(np.int64)


def put(headers, place, numbers):
    """Stores `numbers` (one per row) big-endian in a field of every row."""
    import numpy as np

    offset, width = place
    big = np.asarray(numbers).astype(">i4" if width == 4 else ">i2")
    headers[:, offset:offset + width] = big.view(np.uint8).reshape(len(headers), width)


def record_of(traces, args):
    """The record (from 0) each trace belongs to."""
    return traces // args.traces_per_record if args.traces_per_record is not None else traces


def start_times(start, records, layout):
    """(year, day of year, hour, minute, second) arrays: each record's start."""
    import numpy as np

    record_us = layout.samples * layout.interval
    times = np.datetime64(start, "us") + (records * record_us).astype("timedelta64[us]")
    years = times.astype("datetime64[Y]")
    days = times.astype("datetime64[D]")
    seconds = ((times - days) // np.timedelta64(1, "s")).astype(np.int64)
    return (years.astype(np.int64) + 1970, (days - years).astype(np.int64) + 1, seconds // 3600,
            seconds // 60 % 60, seconds % 60)


def check_start_times(args, layout):
    """Refuses a start that a record falls between two seconds of, or past year 9999."""
    if args.start is None or layout.count == 0:
        return
    record_us = layout.samples * layout.interval
    records = (layout.count - 1) // (args.traces_per_record or 1) + 1
    if record_us % 1_000_000 and records > 1:
        raise Refused(f"--start: a record lasts {record_us} µs, so the second would start between two seconds, "
                      "which the trace header cannot hold")
    try:
        args.start + timedelta(microseconds=(records - 1) * record_us)
    except OverflowError:
        raise Refused("--start: the last record would start after the year 9999") from None


def check_first_record(args, layout):
    if args.traces_per_record is not None and layout.count > 0:
        last = (1 if args.first_record is None else args.first_record) + (layout.count - 1) // args.traces_per_record
        if last >= 2**31:
            raise Refused(f"the last record would be {last}, past 2147483647")


def fix(f, args):
    """Checks every trace header and writes every change, a block at a time."""
    import numpy as np

    layout = f.layout
    first_record = 1 if args.first_record is None else args.first_record
    for first in range(0, layout.count, HEADERS_PER_BLOCK):
        f.check_size()
        count = min(HEADERS_PER_BLOCK, layout.count - first)
        headers = f.read_headers(first, count)
        before = headers.copy()
        traces = np.arange(first, first + count, dtype=np.int64)
        if args.traces_per_record is not None:
            record = first_record + traces // args.traces_per_record
            put(headers, segy.FIELD_RECORD, record)
            put(headers, segy.CHANNEL, 1 + traces % args.traces_per_record)
            put(headers, segy.SOURCE_POINT, record)
        if args.start is not None:
            times = start_times(args.start, record_of(traces, args), layout)
            for place, numbers in zip((segy.YEAR, segy.DAY, segy.HOUR, segy.MINUTE, segy.SECOND), times):
                put(headers, place, numbers)
            put(headers, segy.TIME_BASIS, np.full(count, UTC_TIME_BASIS))
        f.write_headers(first, headers, before)
    f.check_size()
    if args.traces_per_record is not None:
        f.write_field(segy.TRACES_PER_RECORD, args.traces_per_record)
    if args.ieee:
        f.write_field(segy.FORMAT, 5)


def report(path, layout, args):
    changed = []
    if args.traces_per_record is not None:
        n = args.traces_per_record
        first = 1 if args.first_record is None else args.first_record
        records = -(-layout.count // n)
        changed.append(f"field records and source points {first} to {first + records - 1}, "
                       f"channels 1 to {min(n, layout.count)}, {n} data traces per record")
    if args.start is not None:
        every = layout.samples * layout.interval
        changed.append(f"start times from {args.start.isoformat()} UTC, a record every {every} µs")
    if args.ieee:
        changed.append("format code 5 (IEEE)")
    print(f"set_headers: {path}: {layout.count} traces: {'; '.join(changed)}")


class Interrupted(Exception):
    def __init__(self, status):
        super().__init__(status)
        self.status = status


def stop_on_termination(sig, _frame):
    raise Interrupted(128 + sig)


def main():
    args = parse_arguments()
    try:
        import numpy  # noqa: F401
    except ImportError:
        fail("numpy is missing (Debian: python3-numpy)")
    if not args.segy.is_file():
        fail(f"{args.segy}: no such file")
    if hasattr(signal, "SIGTERM"):
        signal.signal(signal.SIGTERM, stop_on_termination)
    f = None
    try:
        f = File(args.segy, args)
        check_first_record(args, f.layout)
        check_start_times(args, f.layout)
        fix(f, args)
        os.fsync(f.fd)
    except Refused as why:
        fail(f"{args.segy}: {why}")
    except OSError as error:
        fail(f"{args.segy}: {error.strerror or error}")
    except (KeyboardInterrupt, Interrupted) as stop:
        status = stop.status if isinstance(stop, Interrupted) else 128 + signal.SIGINT
        fail(f"{args.segy}: interrupted, with some of its headers fixed: run the same command again to finish",
             status)
    finally:
        if f is not None:
            os.close(f.fd)
    report(args.segy, f.layout, args)


if __name__ == "__main__":
    main()
