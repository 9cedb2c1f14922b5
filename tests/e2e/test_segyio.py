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

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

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


if __name__ == "__main__":
    harness.main()
