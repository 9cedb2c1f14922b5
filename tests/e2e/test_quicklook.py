#!/usr/bin/env python3
"""The quick-look script on qvd's own outputs: it draws a picture of the
sample's output and of the demonstration shot gather's, refuses what it
cannot draw with one line and status 1, and runs with no display.

Usage: test_quicklook.py PATH_TO_QVD [unittest options]
Exits with 77 (reported as skipped) where matplotlib, segyio or numpy are missing.
"""
import os
import struct
import subprocess
import sys
import tempfile
import shutil
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import segy_layout as layout  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
QUICKLOOK = ROOT / "examples" / "quicklook.py"
MAKE_SAMPLE = ROOT / "examples" / "make_sample.py"
# The script is for Debian's own Python, where Debian's segyio is.
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable

missing = subprocess.run([PYTHON, "-c", "import matplotlib, numpy, segyio"], capture_output=True, text=True)
if missing.returncode != 0:
    print(f"skipped: {missing.stderr.strip().splitlines()[-1]} "
          "(Debian: python3-matplotlib python3-numpy python3-segyio)")
    sys.exit(harness.SKIP)

# The picture's size in pixels: the script's 8 x 5 inches at 100 dots an inch.
PICTURE_SIZE = (800, 500)


def png_size(path):
    """(width, height) from a PNG's header; fails on anything that is not a PNG."""
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    return struct.unpack(">II", data[16:24])


class QuickLook(harness.QvdTestCase):
    def convert(self, raw_name, answers, out_name):
        out, err, code = harness.run_qvd([raw_name, out_name], answers, self.dir)
        self.assertEqual((err, code), ("", 0), out)

    def quicklook(self, *args, env=None):
        return subprocess.run([PYTHON, str(QUICKLOOK), *args], capture_output=True, text=True, cwd=self.dir,
                              env=env, timeout=120)

    def test_draws_the_sample_and_the_shot_gather(self):
        shutil.copy(harness.EXAMPLE, self.dir / "sample.raw")
        subprocess.run([sys.executable, str(MAKE_SAMPLE), "--shot-gather", "shot.raw"], cwd=self.dir, check=True,
                       capture_output=True)
        self.assertEqual((self.dir / "shot.raw").stat().st_size, 48 * 1000 * 2)
        cases = [("sample.raw", "100 250 1 1 5 0\n", []), ("shot.raw", "1000 1000 1 0 1 1\n", []),
                 ("shot.raw", "1000 1000 1 0 1 1\n", ["--wiggles", "24", "--colours", "red-white-blue"])]
        for raw_name, answers, options in cases:
            with self.subTest(recording=raw_name, options=options):
                self.convert(raw_name, answers, "out.sgy")
                done = self.quicklook("out.sgy", "picture.png", *options)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout, "quicklook: wrote picture.png\n")
                self.assertEqual(png_size(self.dir / "picture.png"), PICTURE_SIZE)
                (self.dir / "picture.png").unlink()

    def test_without_a_display_it_writes_beside_the_file(self):
        shutil.copy(harness.EXAMPLE, self.dir / "sample.raw")
        self.convert("sample.raw", "100 250 1 1 5 0\n", "sample.sgy")
        headless = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        done = self.quicklook("sample.sgy", env=headless)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "quicklook: wrote sample.png\n")
        self.assertEqual(png_size(self.dir / "sample.png"), PICTURE_SIZE)

    def test_refuses_what_it_cannot_draw(self):
        self.write("notes.txt", b"not a SEG-Y file at all\n" * 300)
        self.write("short.txt", b"too short\n")
        self.write("headers.sgy", layout.textual_header() + layout.binary_header(100, 250))
        cases = [("notes.txt", "not a SEG-Y file"), ("short.txt", "not a SEG-Y file"),
                 ("headers.sgy", "no trace to draw"), ("missing.sgy", "no such file")]
        for name, says in cases:
            with self.subTest(file=name):
                done = self.quicklook(name, "picture.png")
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stdout, "")
                lines = done.stderr.splitlines()
                self.assertEqual(len(lines), 1, done.stderr)
                self.assertIn(says, lines[0])
                self.assertFalse((self.dir / "picture.png").exists())

    def test_help(self):
        done = self.quicklook("--help")
        self.assertEqual(done.returncode, 0)
        self.assertIn("OUT.sgy", done.stdout)
        self.assertIn("IEEE", done.stdout)


if __name__ == "__main__":
    if harness.EMULATOR:
        print("skipped: the script runs on this host's Python; one native build checks it")
        sys.exit(harness.SKIP)
    harness.main()
