#!/usr/bin/env python3
"""The quick-look script on qvd's own outputs: it draws a picture of the
sample's output and of the demonstration shot gather's, of a few traces, of
the longest traces qvd writes, and of windows chosen by trace and time;
refuses what it cannot draw with one line and status 1, and runs with no
display.

Usage: test_quicklook.py PATH_TO_QVD [unittest options]
Exits with 77 (reported as skipped) where matplotlib or numpy are missing.
"""
import os
import struct
import subprocess
import sys
import shutil
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import segy_layout as layout  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
QUICKLOOK = ROOT / "examples" / "quicklook.py"
MAKE_SAMPLE = ROOT / "examples" / "make_sample.py"
# The script is for Debian's own Python, where Debian's segyio is.
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable

missing = subprocess.run([PYTHON, "-c", "import matplotlib, numpy"], capture_output=True, text=True)
if missing.returncode != 0:
    print(f"skipped: {missing.stderr.strip().splitlines()[-1]} (Debian: python3-matplotlib python3-numpy)")
    sys.exit(harness.SKIP)

# The picture's size in pixels: the script's 12 x 6 inches at 100 dots an inch.
PICTURE_SIZE = (1200, 600)


def png_size(path):
    """(width, height) from a PNG's header; fails on anything that is not a PNG."""
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    return struct.unpack(">II", data[16:24])


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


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

    def test_every_format_draws_the_same_picture(self):
        subprocess.run([sys.executable, str(MAKE_SAMPLE), "--shot-gather", "shot.raw"], cwd=self.dir, check=True,
                       capture_output=True)
        pictures = {}
        for sample_format in ("ieee-as-1", "ibm", "ieee", "int16"):
            folder = self.dir / sample_format
            folder.mkdir()
            # The same file name in each folder: the title names it.
            out, err, code = harness.run_qvd(["--format", sample_format, "-s", "1000", "-i", "1000", "--ffid", "1",
                                              "--channel", "1", "shot.raw", f"{sample_format}/shot.sgy"], "",
                                             self.dir)
            self.assertEqual(code, 0, out)
            done = self.quicklook(f"{sample_format}/shot.sgy", f"{sample_format}/shot.png")
            self.assertEqual(done.returncode, 0, done.stderr)
            pictures[sample_format] = (folder / "shot.png").read_bytes()
        self.assertEqual(len(set(pictures.values())), 1, "the IBM, IEEE and 16-bit files drawn alike")

    def draws(self, *args, keep=False):
        done = self.quicklook(*args)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, f"quicklook: wrote {args[1]}\n")
        self.assertEqual(png_size(self.dir / args[1]), PICTURE_SIZE)
        if not keep:
            (self.dir / args[1]).unlink()

    def test_few_traces_long_traces_and_windows(self):
        self.write("few.raw", bytes((i * 37) % 256 for i in range(10 * 50 * 2)))
        self.convert("few.raw", "50 250 1 1 1 1\n", "few.sgy")
        self.write("long.raw", bytes((i * 7 + i // 255) % 256 for i in range(3 * 60000 * 2)))
        self.convert("long.raw", "60000 250 1 1 1 1\n", "long.sgy")
        cases = [
            ["few.sgy", "few.png"],                                # 10 traces, a column each
            ["long.sgy", "long.png"],                              # 60000 samples, one in 30 drawn
            ["long.sgy", "part.png", "--traces", "2-3", "--time", "100-2000.5"],
            ["few.sgy", "one.png", "--traces", "4-4", "--wiggles", "1"],
        ]
        for args in cases:
            with self.subTest(args=args):
                self.draws(*args)

    def test_windows_outside_the_file_are_refused(self):
        self.write("few.raw", bytes((i * 37) % 256 for i in range(10 * 50 * 2)))
        self.convert("few.raw", "50 250 1 1 1 1\n", "few.sgy")
        for option, value, says in [("--traces", "5-11", "holds traces 1 to 10"), ("--traces", "0-3", "holds traces"),
                                    ("--time", "20-30", "last 12.5 ms"), ("--traces", "9-x", "FIRST-LAST")]:
            with self.subTest(option=option, value=value):
                done = self.quicklook("few.sgy", "p.png", option, value)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(says, done.stderr)
                self.assertFalse((self.dir / "p.png").exists())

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
        ibm = bytearray(layout.textual_header() + layout.binary_header(100, 250) + bytes(640))
        ibm[3224:3226] = b"\x00\x02"
        self.write("ibm.sgy", bytes(ibm))
        cases = [("notes.txt", "not a qvd file"), ("short.txt", "not a SEG-Y file"),
                 ("headers.sgy", "no trace to draw"), ("missing.sgy", "no such file"),
                 ("ibm.sgy", "format code 2")]
        for name, says in cases:
            with self.subTest(file=name):
                done = self.quicklook(name, "picture.png")
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, "")
                lines = done.stderr.splitlines()
                self.assertEqual(len(lines), 1, done.stderr)
                self.assertIn(says, lines[0])
                self.assertFalse((self.dir / "picture.png").exists())

    def test_never_replaces_its_input(self):
        # The picture's name is the input's, by mistake or through a link:
        # refused before anything is written, the SEG-Y file kept.
        shutil.copy(harness.EXAMPLE, self.dir / "sample.raw")
        self.convert("sample.raw", "100 250 1 1 5 0\n", "shot.png")
        segy = (self.dir / "shot.png").read_bytes()
        os.link(self.dir / "shot.png", self.dir / "hard.png")
        os.symlink("shot.png", self.dir / "soft.png")
        no_display = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        cases = [["shot.png", "shot.png"], ["shot.png", "./shot.png"], ["shot.png", "hard.png"],
                 ["shot.png", "soft.png"], ["hard.png", "shot.png"],
                 ["shot.png"]]  # no picture named, no display: shot.png beside shot.png is itself
        for args in cases:
            with self.subTest(args=args):
                done = self.quicklook(*args, env=no_display)
                self.assertEqual((done.returncode, done.stdout), (2, ""), done.stderr)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertIn("is the input file itself", done.stderr)
                self.assertEqual((self.dir / "shot.png").read_bytes(), segy)

    def test_a_failed_write_keeps_the_old_picture(self):
        shutil.copy(harness.EXAMPLE, self.dir / "sample.raw")
        self.convert("sample.raw", "100 250 1 1 5 0\n", "sample.sgy")
        old = b"an older picture" * 10

        def full_disk():
            import resource
            import signal
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))
        self.write("look.png", old)
        done = subprocess.run([PYTHON, str(QUICKLOOK), "sample.sgy", "look.png"], capture_output=True, text=True,
                              cwd=self.dir, timeout=120, preexec_fn=full_disk)
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertIn("cannot write the picture", done.stderr)
        self.assertEqual((self.dir / "look.png").read_bytes(), old)
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["look.png", "sample.raw", "sample.sgy"])

    def plot_area(self, picture):
        """The picture's pixels as grey levels (0 black, 1 white), rows and
        columns inside the axes only: the title and labels left out."""
        import matplotlib.image
        import numpy as np
        pixels = matplotlib.image.imread(str(picture))[..., :3].mean(axis=2)
        rows, columns = pixels.shape
        return np.asarray(pixels[int(rows * 0.15):int(rows * 0.85), int(columns * 0.12):int(columns * 0.95)])

    def test_pixels_of_gain_of_a_not_a_number_and_of_records(self):
        import numpy as np
        # A gather that decays 100-fold down the trace: late events faint.
        t = np.arange(2000) / 2000.0
        rng = np.random.default_rng(7)
        values = (rng.standard_normal((24, 2000)) * 20000 * np.exp(-t * np.log(100))).astype("<i2")
        self.write("decay.raw", values.tobytes())
        self.convert("decay.raw", "2000 1000 1 0 1 1\n", "decay.sgy")

        def spread(area):
            early, late = area[: area.shape[0] // 3], area[-area.shape[0] // 3:]
            return np.abs(early - 0.5).mean() / max(np.abs(late - 0.5).mean(), 1e-6)

        self.draws("decay.sgy", "plain.png", keep=True)
        self.draws("decay.sgy", "agc.png", "--agc", "200", keep=True)
        self.assertGreater(spread(self.plot_area(self.dir / "plain.png")), 4, "without gain the late part is faint")
        self.assertLess(spread(self.plot_area(self.dir / "agc.png")), 1.5, "AGC evens the levels")
        self.draws("decay.sgy", "tpow.png", "--tpow", "2", keep=True)
        self.assertLess(spread(self.plot_area(self.dir / "tpow.png")), spread(self.plot_area(self.dir / "plain.png")))

        # One NaN sample: drawn as 0, the rest of the picture as it was.
        data = bytearray((self.dir / "decay.sgy").read_bytes())
        at = 3600 + 5 * (240 + 4 * 2000) + 240 + 4 * 700
        data[at:at + 4] = struct.pack(">f", float("nan"))
        self.write("nan.sgy", bytes(data))
        self.draws("nan.sgy", "nan.png", keep=True)
        plain, nan = self.plot_area(self.dir / "plain.png"), self.plot_area(self.dir / "nan.png")
        self.assertLess(np.count_nonzero(np.abs(plain - nan) > 0.02), plain.size * 0.005)

        # Records picked by their numbers: a line of 3 records of 8 channels.
        out, err, code = harness.run_qvd(["--traces-per-record", "8", "-s", "2000", "-i", "1000", "--ffid", "101,1",
                                          "--channel", "1,1", "decay.raw", "line.sgy"], "", self.dir)
        self.assertEqual(code, 0, out)
        self.draws("line.sgy", "record.png", "--records", "102-102", keep=True)
        self.draws("line.sgy", "traces.png", "--traces", "9-16", keep=True)
        self.assertEqual((self.dir / "record.png").read_bytes()[100:], (self.dir / "traces.png").read_bytes()[100:])
        done = self.quicklook("line.sgy", "none.png", "--records", "200-300")
        self.assertEqual((done.returncode, len(done.stderr.splitlines())), (2, 1), done.stderr)

    def test_every_bad_argument_is_one_line_and_status_2(self):
        shutil.copy(harness.EXAMPLE, self.dir / "sample.raw")
        self.convert("sample.raw", "100 250 1 1 5 0\n", "sample.sgy")
        (self.dir / "folder.png").mkdir()
        cases = [
            (["--clip", "150"], "at most 100"), (["--clip", "-5"], "above 0"), (["--clip", "nan"], "finite"),
            (["--traces", "nan-5"], "finite"), (["--traces", "1-inf"], "finite"), (["--time", "0-1e400"], "finite"),
            (["--agc", "0"], "above 0"), (["--tpow", "inf"], "finite"), (["--traces", "1-2", "--records", "1-1"],
                                                                           "two ways"),
            (["--wiggles", "x"], "invalid int"),
        ]
        pictures = [("missing/p.png", "not there"), ("folder.png", "not a file"), ("p.xyz", "matplotlib writes"),
                    ("/dev/full", "not a file")]
        for options, says in cases + [([], says) for _, says in pictures]:
            picture = next((name for name, s in pictures if s == says and not options), "p.png")
            with self.subTest(options=options, picture=picture):
                done = self.quicklook("sample.sgy", picture, *options)
                self.assertEqual((done.returncode, done.stdout), (2, ""), done.stderr)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertIn(says, done.stderr)
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["folder.png", "sample.raw", "sample.sgy"])

    def test_a_name_without_a_suffix_and_options_after_it(self):
        shutil.copy(harness.EXAMPLE, self.dir / "sample.raw")
        self.convert("sample.raw", "100 250 1 1 5 0\n", "sample.sgy")
        done = self.quicklook("sample.sgy", "adir", "--clip", "90")
        self.assertEqual((done.returncode, done.stdout), (0, "quicklook: wrote adir.png\n"), done.stderr)
        self.assertEqual(png_size(self.dir / "adir.png"), PICTURE_SIZE)
        self.assertEqual(oct((self.dir / "adir.png").stat().st_mode & 0o777), oct(0o666 & ~current_umask()))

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
