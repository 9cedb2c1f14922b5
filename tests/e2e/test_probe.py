#!/usr/bin/env python3
"""qvd-probe run as a user runs it: its text and JSON reports, the
trace length alone piped into qvd, and the files it cannot read.

Usage: test_probe.py PATH_TO_QVD [unittest options] (qvd-probe is beside it)
"""
import json
import random
import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import segy_layout as layout  # noqa: E402
from harness import QvdTestCase, counted  # noqa: E402


def probe_path():
    qvd = Path(harness.QVD)
    return str(qvd.with_name("qvd-probe" + qvd.suffix))


def run_probe(*args, cwd):
    proc = subprocess.run(harness.command(probe_path(), *args), capture_output=True, cwd=cwd, timeout=120)
    return harness.console_text(proc.stdout), harness.console_text(proc.stderr), proc.returncode


ROOT = Path(__file__).resolve().parents[2]
MAKE_SAMPLE = ROOT / "examples" / "make_sample.py"


def shot_gather():
    """The demonstration gather, 48 traces of 1000 samples, with each trace's
    noise its own (examples/make_sample.py --shot-gather --channel-noise)."""
    made = subprocess.run([sys.executable, str(MAKE_SAMPLE), "--shot-gather", "--channel-noise", "-"],
                          capture_output=True, check=True)
    return made.stdout


class Reports(QvdTestCase):
    def test_json_names_the_trace_length_and_reads_back(self):
        self.write("shot.raw", shot_gather())
        self.write("zeros.raw", bytes(20000))
        out, err, code = run_probe("--json", "shot.raw", "zeros.raw", cwd=self.dir)
        self.assertEqual((err, code), ("", 2), "one file got no answer")
        shot, zeros = [json.loads(line) for line in out.splitlines()]
        self.assertEqual({k: shot[k] for k in ["file", "verdict", "samples", "samples_per_trace", "traces",
                                               "left_over_samples", "byte_order", "header_bytes", "channels"]},
                         {"file": "shot.raw", "verdict": "traces", "samples": 48000, "samples_per_trace": 1000,
                          "traces": 48, "left_over_samples": 0, "byte_order": "little-endian", "header_bytes": 0,
                          "channels": None})
        self.assertEqual((shot["confidence"], shot["reason"], shot["boundary_period"]), ("high", None, None))
        self.assertEqual((shot["notes"], shot["qvd_options"]), ([], "--samples 1000"))
        self.assertEqual((zeros["verdict"], zeros["samples_per_trace"], zeros["reason"], zeros["qvd_options"]),
                         ("none", None, "constant", None))

    def test_text_report(self):
        self.write("shot.raw", shot_gather())
        self.write("cut.raw", shot_gather()[:2 * 47250])  # cut mid-trace
        self.write("noise.raw", random.Random(3).randbytes(100000))
        out, err, code = run_probe("shot.raw", "cut.raw", "noise.raw", cwd=self.dir)
        self.assertEqual((err, code), ("", 2), "the noise gets no answer")
        self.assertEqual(out, "shot.raw\n  size: 48000 samples\n"
                              "  verdict: 1000 samples per trace (trace boundaries and size agree)\n"
                              "  gives: 48 whole traces, 0 samples left over\n  runner-up: 401\n"
                              "cut.raw\n  size: 47250 samples\n"
                              "  verdict: 1000 samples per trace (trace boundaries; the file is cut)\n"
                              "  gives: 47 whole traces, 250 samples left over\n  runner-up: 602\n"
                              "  note: its last 250 samples (500 bytes) are the start of a trace, which qvd leaves out\n"
                              "noise.raw\n  size: 50000 samples\n"
                              "  verdict: cannot tell: a periodicity that no trace boundaries confirm\n")
        cut = json.loads(run_probe("--json", "cut.raw", cwd=self.dir)[0])
        self.assertEqual({k: cut[k] for k in ["verdict", "samples_per_trace", "confidence", "traces",
                                              "left_over_samples", "reason"]},
                         {"verdict": "traces", "samples_per_trace": 1000, "confidence": "boundaries", "traces": 47,
                          "left_over_samples": 250, "reason": None})

    def test_a_long_recording_whose_first_breaks_recur_at_another_gap(self):
        # 180 shots, 17 MB: over every chunk read, the first breaks' big
        # jumps recur at 977 samples (their linear moveout) far more often
        # than the boundaries' at 1000, and once made it take the boundaries
        # for another length's. The seam in most rows is the boundary.
        self.write("shots.raw", shot_gather() * 180)
        out, err, code = run_probe("--json", "shots.raw", cwd=self.dir)
        self.assertEqual((err, code), ("", 0))
        shots = json.loads(out)
        self.assertEqual((shots["verdict"], shots["samples_per_trace"], shots["traces"]), ("traces", 1000, 8640))

    def test_the_trace_length_alone_piped_into_qvd(self):
        raw = shot_gather()
        self.write("rec.raw", raw)
        # echo "$(qvd-probe --samples rec.raw) 1000 1 1 1 1" | qvd rec.raw rec.sgy
        out, err, code = run_probe("--samples", "rec.raw", cwd=self.dir)
        self.assertEqual((out, err, code), ("1000\n", "", 0))
        self.assert_run(["rec.raw", "rec.sgy"], f"{out.strip()} 1000 1 1 1 1\n",
                        layout.transcript(counted(48000, 48), layout.FAREWELL), 0)
        self.assertEqual((self.dir / "rec.sgy").read_bytes(), layout.expected_file(raw, 1000, 1000, 1, 1, 1, 1))

    def test_no_length_alone_where_qvd_would_not_convert_it_right(self):
        # --samples prints a length only when qvd, given just that length,
        # converts the file right as it stands; otherwise nothing, status 2,
        # and the reason on standard error.
        raw = shot_gather()
        swapped = bytes(b for pair in zip(raw[1::2], raw[0::2]) for b in pair)
        # A recorder's header: text cards padded with NULs.
        cards = b"".join(b"C%2d LINE 12 SHOT %4d RECORDER DUMP  " % (i, 1000 + i) for i in range(20))
        header = (cards + bytes(1024))[:1024]
        cases = [("behind a 1024-byte header", header + raw, "a header of 1024 bytes comes first: give qvd --skip 1024"),
                 ("byte-swapped", swapped, "the samples are big-endian: give qvd --byte-order big"),
                 ("noise", random.Random(3).randbytes(100000), "cannot tell")]
        for name, data, says in cases:
            with self.subTest(recording=name):
                self.write("rec.raw", data)
                out, err, code = run_probe("--samples", "rec.raw", cwd=self.dir)
                self.assertEqual((out, code), ("", 2))
                self.assertTrue(err.startswith("qvd-probe: rec.raw: ") and says in err and err.count("\n") == 1, err)


class WhatItCannotRead(QvdTestCase):
    def test_help_version_and_the_end_of_the_options(self):
        version = re.match(r"quorvadel \(([0-9.]+)\)", (ROOT / "debian" / "changelog").read_text()).group(1)
        for words in (["--version"], ["-V"]):
            self.assertEqual(run_probe(*words, cwd=self.dir), (f"qvd-probe (quorvadel) {version}\n", "", 0))
        for words in (["--help"], ["-h"]):
            out, err, code = run_probe(*words, cwd=self.dir)
            self.assertEqual((out.splitlines()[0], err, code), ("usage: qvd-probe [--json | --samples] [--] FILE...", "", 0))
        self.write("--json", shot_gather())
        self.assertEqual(run_probe("--samples", "--", "--json", cwd=self.dir), ("1000\n", "", 0))

    def test_one_line_and_the_documented_status(self):
        (self.dir / "folder").mkdir()
        self.write("empty.raw", b"")
        cases = [
            (["missing.raw"], "", "qvd-probe: missing.raw: cannot be opened\n", 1),
            (["folder"], "", "qvd-probe: folder: is a directory\n", 1),
            (["--json", "empty.raw"], None, "", 2),
            (["--samples", "empty.raw"], "", "qvd-probe: empty.raw: cannot tell: the file holds no samples\n", 2),
            (["--frobnicate", "empty.raw"], "", None, 1),
            ([], "", None, 1),
        ]
        for args, out, err, status in cases:
            with self.subTest(args=args):
                got_out, got_err, got_status = run_probe(*args, cwd=self.dir)
                self.assertEqual(got_status, status)
                if out is not None:
                    self.assertEqual(got_out, out)
                if err is not None:
                    self.assertEqual(got_err, err)
                else:
                    self.assertEqual(len(got_err.splitlines()), 2, got_err)
        empty = json.loads(run_probe("--json", "empty.raw", cwd=self.dir)[0])
        self.assertEqual((empty["verdict"], empty["reason"], empty["samples"]), ("none", "empty", 0))


if __name__ == "__main__":
    harness.main()
