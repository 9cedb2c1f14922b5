#!/usr/bin/env python3
"""qvd's output read by segyio, a SEG-Y reader nobody here wrote.

Usage: test_segyio.py PATH_TO_QVD [unittest options]
Exits with 77 (reported as skipped) where segyio or its tools are missing.
"""
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import segy_layout as layout  # noqa: E402

try:
    import numpy as np
    import segyio
except ImportError as missing:
    print(f"skipped: {missing} (Debian: python3-segyio)")
    sys.exit(harness.SKIP)
if not (shutil.which("segyio-catb") and shutil.which("segyio-cath")):
    print("skipped: segyio-catb or segyio-cath not found (Debian: segyio-bin)")
    sys.exit(harness.SKIP)

SAMPLES, INTERVAL = 37, 2000
FFID0, FFID_INC, CHAN0, CHAN_INC = 100, -3, -5, -2
TRACES = 11


class ReadBySegyio(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = Path(tempfile.mkdtemp(prefix="qvd-segyio-"))
        cls.addClassCleanup(shutil.rmtree, cls.dir)  # also when the conversion below fails
        rng = random.Random(20261220)
        values = [rng.randint(-32768, 32767) for _ in range(TRACES * SAMPLES + 5)]
        values[:3] = [-32768, 32767, 0]
        cls.values = values[:TRACES * SAMPLES]
        (cls.dir / "in.raw").write_bytes(struct.pack(f"<{len(values)}h", *values) + b"\x7f")
        answers = f"{SAMPLES} {INTERVAL} {FFID0} {FFID_INC} {CHAN0} {CHAN_INC}\n"
        proc = subprocess.run(harness.command(harness.QVD, "in.raw", "out.sgy"), input=answers.encode(),
                              stdout=subprocess.PIPE, cwd=cls.dir, timeout=120, check=True)
        assert harness.console_text(proc.stdout).endswith(layout.FAREWELL)
        cls.path = cls.dir / "out.sgy"

    def open(self):
        return segyio.open(str(self.path), ignore_geometry=True)

    def test_counts_and_interval(self):
        with self.open() as f:
            self.assertEqual(f.tracecount, TRACES)
            self.assertEqual(len(f.samples), SAMPLES)
            self.assertEqual(segyio.tools.dt(f), INTERVAL)

    def test_binary_header(self):
        expected = {segyio.BinField.Format: 1, segyio.BinField.LineNumber: 1,
                    segyio.BinField.ReelNumber: 1, segyio.BinField.MeasurementSystem: 1,
                    segyio.BinField.Interval: INTERVAL, segyio.BinField.Samples: SAMPLES}
        with self.open() as f:
            for field, value in f.bin.items():
                with self.subTest(field=str(field)):
                    self.assertEqual(value, expected.get(field, 0))

    def test_every_trace_header(self):
        with self.open() as f:
            for t in range(TRACES):
                expected = {
                    segyio.TraceField.TRACE_SEQUENCE_LINE: t + 1,
                    segyio.TraceField.TRACE_SEQUENCE_FILE: t + 1,
                    segyio.TraceField.FieldRecord: FFID0 + t * FFID_INC,
                    segyio.TraceField.TraceNumber: CHAN0 + t * CHAN_INC,
                    segyio.TraceField.EnergySourcePoint: t + 1,
                    segyio.TraceField.TRACE_SAMPLE_COUNT: SAMPLES,
                    segyio.TraceField.TRACE_SAMPLE_INTERVAL: INTERVAL,
                }
                for field, value in f.header[t].items():
                    with self.subTest(trace=t, field=str(field)):
                        self.assertEqual(value, expected.get(field, 0))

    def test_samples_are_big_endian_ieee_at_segyios_offsets(self):
        with self.open() as f:
            metrics = f.xfd.metrics()
        self.assertEqual(metrics["format"], 1)
        self.assertEqual(metrics["trace_bsize"], 4 * SAMPLES)
        data = self.path.read_bytes()
        self.assertEqual(len(data), metrics["trace0"] + TRACES * (240 + metrics["trace_bsize"]))
        for t in range(TRACES):
            start = metrics["trace0"] + t * (240 + metrics["trace_bsize"]) + 240
            trace = np.frombuffer(data, dtype=">f4", count=SAMPLES, offset=start)
            with self.subTest(trace=t):
                np.testing.assert_array_equal(trace, self.values[t * SAMPLES:(t + 1) * SAMPLES])

    def test_segyio_catb(self):
        printed = subprocess.run(["segyio-catb", str(self.path)], stdout=subprocess.PIPE,
                                 check=True, text=True).stdout
        fields = dict(line.split("\t") for line in printed.splitlines())
        expected = {"format": "1", "lino": "1", "reno": "1", "mfeet": "1",
                    "hdt": str(INTERVAL), "hns": str(SAMPLES)}
        for name, value in fields.items():
            with self.subTest(field=name):
                self.assertEqual(value, expected.get(name, "0"))

    def test_segyio_cath(self):
        printed = subprocess.run(["segyio-cath", str(self.path)], stdout=subprocess.PIPE,
                                 check=True).stdout.decode("latin-1")
        textual = layout.textual_header()
        expected = "".join(textual[k * 80:(k + 1) * 80].decode("cp037") + "\n" for k in range(40))
        self.assertEqual(printed, expected)
        self.assertIn("C..6..QUORVADELS", printed.replace("\0", "."))


README = Path(__file__).resolve().parents[2] / "README.md"


def readme_ieee_copy_command():
    """The README's one line that makes a copy whose format code says IEEE."""
    lines = [line for line in README.read_text().splitlines()
             if line.startswith("cp sample.sgy ") and " dd " in line]
    assert len(lines) == 1, f"one such command in the README, not {lines}"
    return lines[0]


class IeeeCopyAsTheReadmeSays(unittest.TestCase):
    """The README's recipe for readers that trust the format code, run as it
    stands there: segyio then reads every sample exactly, the ordinary way."""

    def test_the_copy_reads_right_and_the_original_stays(self):
        folder = Path(tempfile.mkdtemp(prefix="qvd-ieee-"))
        self.addCleanup(shutil.rmtree, folder)
        samples, traces = 50, 7
        values = [(v * 7919) % 65536 - 32768 for v in range(samples * traces)]
        values[:4] = [32767, -32768, 0, -1]
        raw = struct.pack(f"<{len(values)}h", *values)
        (folder / "in.raw").write_bytes(raw)
        proc = subprocess.run(harness.command(harness.QVD, "in.raw", "sample.sgy"),
                              input=f"{samples} 250 1 1 5 0\n".encode(), stdout=subprocess.PIPE, cwd=folder,
                              timeout=120, check=True)
        self.assertTrue(harness.console_text(proc.stdout).endswith(layout.FAREWELL))
        original = layout.expected_file(raw, samples, 250, 1, 1, 5, 0)

        subprocess.run(["sh", "-c", readme_ieee_copy_command()], cwd=folder, check=True, timeout=60)

        self.assertEqual((folder / "sample.sgy").read_bytes(), original, "the original stays as specified")
        copy = (folder / "sample-ieee.sgy").read_bytes()
        self.assertEqual(copy[3224:3226], b"\x00\x05")
        self.assertEqual(copy[:3224] + copy[3226:], original[:3224] + original[3226:], "nothing else changed")
        with segyio.open(str(folder / "sample-ieee.sgy"), ignore_geometry=True) as f:
            self.assertEqual(f.tracecount, traces)
            for t in range(traces):
                with self.subTest(trace=t):
                    np.testing.assert_array_equal(f.trace[t], values[t * samples:(t + 1) * samples])


class RecordsAndTimesReadBySegyio(unittest.TestCase):
    """A line of shots in records, and a passive recording cut in records
    with a start time, each in one qvd command; segyio reads back every
    record's numbers and start, against times Python's calendar gives."""

    def convert(self, folder, raw, options):
        (folder / "in.raw").write_bytes(raw)
        proc = subprocess.run(harness.command(harness.QVD, *options, "in.raw", "out.sgy"), stdin=subprocess.DEVNULL,
                              capture_output=True, cwd=folder, timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stdout)
        return segyio.open(str(folder / "out.sgy"), ignore_geometry=True)

    def test_records_channels_and_start_times(self):
        from datetime import datetime, timedelta, timezone
        cases = [
            # per record, traces, ffid, channel, samples, interval (us), start, its UTC
            (6, 24, "101,1", "1,1", 50, 20000, "2026-03-14T02:00:00Z", datetime(2026, 3, 14, 2, tzinfo=timezone.utc)),
            (3, 12, "7,2", "10,-1", 100, 10000, "2024-12-31T23:59:58-01:00",
             datetime(2025, 1, 1, 0, 59, 58, tzinfo=timezone.utc)),
            (4, 8, "1,0", "1,1", 1000, 60000, "2025-12-31T23:58:00", datetime(2025, 12, 31, 23, 58, tzinfo=timezone.utc)),
        ]
        for per_record, traces, ffid, channel, samples, interval, start, utc in cases:
            with self.subTest(per_record=per_record, start=start), tempfile.TemporaryDirectory() as name:
                folder = Path(name)
                values = np.arange(traces * samples, dtype="<i2") % 2000 - 1000
                options = ["--traces-per-record", str(per_record), "-s", str(samples), "-i", str(interval),
                           "--ffid", ffid, "--channel", channel, "--start", start]
                with self.convert(folder, values.tobytes(), options) as f:
                    self.assertEqual(f.bin[segyio.BinField.Traces], per_record)
                    ffid0, ffid_step = (int(v) for v in ffid.split(","))
                    chan0, chan_step = (int(v) for v in channel.split(","))
                    record_seconds = samples * interval // 1000000
                    for t in range(traces):
                        k, c = divmod(t, per_record)
                        at = utc + timedelta(seconds=k * record_seconds)
                        expected = (ffid0 + k * ffid_step, chan0 + c * chan_step, k + 1, at.year,
                                    at.timetuple().tm_yday, at.hour, at.minute, at.second, 4, t + 1)
                        h = f.header[t]
                        got = tuple(h[field] for field in (
                            segyio.TraceField.FieldRecord, segyio.TraceField.TraceNumber,
                            segyio.TraceField.EnergySourcePoint, segyio.TraceField.YearDataRecorded,
                            segyio.TraceField.DayOfYear, segyio.TraceField.HourOfDay, segyio.TraceField.MinuteOfHour,
                            segyio.TraceField.SecondOfMinute, segyio.TraceField.TimeBaseCode,
                            segyio.TraceField.TRACE_SEQUENCE_FILE))
                        self.assertEqual(got, expected, f"trace {t}")
                # Format code 1 holding IEEE samples: read as the file's own
                # bytes, at segyio's offsets.
                data = (folder / "out.sgy").read_bytes()
                samples_read = np.concatenate([np.frombuffer(data, ">f4", samples, 3600 + t * (240 + 4 * samples) + 240)
                                               for t in range(traces)])
                np.testing.assert_array_equal(samples_read, values.astype(np.float32))

    def test_refused_starts(self):
        cases = [
            (["--start", "2026-03-14T02:00:00.5Z"], "The start must be a time such as 2026-03-14T02:00:00Z, in whole "
                                                    "seconds!!"),
            (["--start", "2026-02-29T00:00:00Z"], "The start must be a time such as 2026-03-14T02:00:00Z, in whole "
                                                  "seconds!!"),
            (["--start", "2026-03-14 02:00"], "The start must be a time such as 2026-03-14T02:00:00Z, in whole "
                                              "seconds!!"),
            (["--traces-per-record", "0"], "Traces per record must be from 1 to 65535!!"),
            (["--start", "2026-03-14T02:00:00Z", "-i", "250"],
             "Records would start between two seconds, which the trace header cannot hold!!"),
        ]
        with tempfile.TemporaryDirectory() as name:
            folder = Path(name)
            (folder / "in.raw").write_bytes(bytes(2000))
            for options, message in cases:
                with self.subTest(options=options):
                    words = ["-s", "100", "-i", "1000", "--ffid", "1", "--channel", "1"] + options
                    proc = subprocess.run(harness.command(harness.QVD, *words, "in.raw", "out.sgy"),
                                          stdin=subprocess.DEVNULL, capture_output=True, cwd=folder, timeout=60)
                    self.assertEqual(proc.returncode, 1)
                    self.assertIn(message + "\n", harness.console_text(proc.stdout))
                    self.assertFalse((folder / "out.sgy").exists())
        self.assertEqual(datetime_fraction_zero_accepted(), 0)


class FormatsReadBySegyio(unittest.TestCase):
    """Each --format read by segyio with nothing said: every 16-bit value
    exactly, and the bytes those of the project's own model."""

    def test_every_value_in_every_format(self):
        values = np.arange(-32768, 32768, dtype="<i2").reshape(64, 1024)
        for sample_format, code in (("ibm", 1), ("ieee", 5), ("int16", 3)):
            with self.subTest(format=sample_format), tempfile.TemporaryDirectory() as name:
                folder = Path(name)
                (folder / "in.raw").write_bytes(values.tobytes())
                words = ["--format", sample_format, "-s", "1024", "-i", "500", "--ffid", "1,0", "--channel", "1,1"]
                proc = subprocess.run(harness.command(harness.QVD, *words, "in.raw", "out.sgy"),
                                      stdin=subprocess.DEVNULL, capture_output=True, cwd=folder, timeout=120)
                self.assertEqual(proc.returncode, 0, proc.stdout)
                data = (folder / "out.sgy").read_bytes()
                self.assertEqual(data, layout.expected_file(values.tobytes(), 1024, 500, 1, 0, 1, 1, sample_format))
                with segyio.open(str(folder / "out.sgy"), ignore_geometry=True) as f:
                    self.assertEqual(int(f.bin[segyio.BinField.Format]), code)
                    np.testing.assert_array_equal(f.trace.raw[:], values.astype(np.float64))


class GeometryReadBySegyio(unittest.TestCase):
    """A survey's geometry from a table, a row a channel or a row a trace,
    read back by segyio field by field; the samples and the other fields
    as without a table."""

    def test_tables_per_channel_and_per_trace(self):
        rng = np.random.default_rng(5)
        per_record, records, samples = 8, 3, 50
        traces = per_record * records
        raw = rng.integers(-30000, 30000, traces * samples, dtype="<i2").tobytes()
        fields = {"offset": segyio.TraceField.offset, "sx": segyio.TraceField.SourceX,
                  "GroupX": segyio.TraceField.GroupX, "gelev": segyio.TraceField.ReceiverGroupElevation,
                  "scalco": segyio.TraceField.SourceGroupScalar, "scalel": segyio.TraceField.ElevationScalar,
                  "TRID": segyio.TraceField.TraceIdentificationCode, "cdp": segyio.TraceField.CDP}
        for rows in (per_record, traces):
            with self.subTest(rows=rows), tempfile.TemporaryDirectory() as name:
                folder = Path(name)
                values = [[int(v) for v in (rng.integers(-2**31, 2**31 - 1), rng.integers(-2**31, 2**31 - 1),
                                           rng.integers(-2**31, 2**31 - 1), rng.integers(-2**31, 2**31 - 1),
                                           rng.integers(-32768, 32767), rng.integers(-32768, 32767),
                                           rng.integers(1, 3), rng.integers(0, 10**6))] for _ in range(rows)]
                table = ", ".join(fields) + "\r\n" + "".join(",".join(map(str, row)) + "\r\n" for row in values)
                (folder / "geometry.csv").write_text(table)
                (folder / "in.raw").write_bytes(raw)
                words = ["--headers", "geometry.csv", "--traces-per-record", str(per_record), "-s", str(samples),
                         "-i", "1000", "--ffid", "1,1", "--channel", "1,1", "in.raw", "out.sgy"]
                proc = subprocess.run(harness.command(harness.QVD, *words), stdin=subprocess.DEVNULL,
                                      capture_output=True, cwd=folder, timeout=120)
                self.assertEqual(proc.returncode, 0, proc.stdout)
                with segyio.open(str(folder / "out.sgy"), ignore_geometry=True) as f:
                    for t in range(traces):
                        row = values[t % per_record if rows == per_record else t]
                        got = [f.header[t][field] for field in fields.values()]
                        self.assertEqual(got, row, f"trace {t}")
                        self.assertEqual((f.header[t][segyio.TraceField.FieldRecord],
                                          f.header[t][segyio.TraceField.TraceNumber]),
                                         (1 + t // per_record, 1 + t % per_record))
                data = (folder / "out.sgy").read_bytes()
                plain = layout.expected_file(raw, samples, 1000, 1, 1, 1, 1)
                for t in range(traces):  # the samples as without a table
                    at = 3600 + t * (240 + 4 * samples) + 240
                    self.assertEqual(data[at:at + 4 * samples], plain[at:at + 4 * samples])


def datetime_fraction_zero_accepted():
    """A start whose fraction is all zeros is whole seconds: accepted."""
    with tempfile.TemporaryDirectory() as name:
        folder = Path(name)
        (folder / "in.raw").write_bytes(bytes(2000))
        words = ["-s", "100", "-i", "10000", "--ffid", "1", "--channel", "1", "--start", "2026-03-14T02:00:00.000+05:30"]
        return subprocess.run(harness.command(harness.QVD, *words, "in.raw", "out.sgy"), stdin=subprocess.DEVNULL,
                              capture_output=True, cwd=folder, timeout=60).returncode


if __name__ == "__main__":
    harness.main()
