#!/usr/bin/env python3
"""The README's recipes, each run as it stands there (the shell block after
its `<!-- recipe: NAME -->` marker), in a folder of its own with `qvd` on
the PATH and `examples/` beside it; then what it made is checked.

Usage: test_recipes.py PATH_TO_QVD [unittest options]
Exits with 77 (reported as skipped) where numpy is missing, or where qvd is
another machine's build (the recipes run on this host's shell).
"""
import fcntl
import os
import random
import re
import signal
import struct
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import segy_layout as layout  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
README = ROOT / "README.md"
PYTHON = "/usr/bin/python3"


def recipe(name):
    """The shell block that follows the README's marker for `name`."""
    text = README.read_text()
    found = re.search(rf"<!-- recipe: {re.escape(name)} -->\n```sh\n(.*?)```", text, re.DOTALL)
    assert found, f"no recipe {name!r} in the README"
    return found.group(1)


def trace_field(data, t, samples, offset, width):
    """A signed big-endian trace header field of trace t."""
    at = 3600 + t * (240 + 4 * samples) + offset
    return int.from_bytes(data[at:at + width], "big", signed=True)


def without_header_fields(data, samples, fields):
    """`data` with the given trace header fields of every trace, and the binary
    header's bytes 3212 to 3213 and 3224 to 3225, blanked: what a header fix
    must leave as it was."""
    copy = bytearray(data)
    copy[3212:3214] = b"\0\0"
    copy[3224:3226] = b"\0\0"
    for t in range((len(data) - 3600) // (240 + 4 * samples)):
        for offset, width in fields:
            at = 3600 + t * (240 + 4 * samples) + offset
            copy[at:at + width] = bytes(width)
    return bytes(copy)


class Recipes(harness.QvdTestCase):
    def setUp(self):
        super().setUp()
        if harness.EMULATOR:
            self.skipTest("the recipes run on this host's shell; one native build checks them")
        if subprocess.run([PYTHON, "-c", "import numpy"], capture_output=True).returncode != 0:
            self.skipTest("numpy is missing for /usr/bin/python3 (Debian: python3-numpy)")
        bin_folder = self.dir / "bin"
        bin_folder.mkdir()
        os.symlink(harness.QVD, bin_folder / "qvd")
        probe = Path(harness.QVD).with_name("qvd-probe" + Path(harness.QVD).suffix)
        os.symlink(probe, bin_folder / "qvd-probe")
        os.symlink(ROOT / "examples", self.dir / "examples")
        self.env = {**os.environ, "PATH": f"{bin_folder}{os.pathsep}{os.environ['PATH']}"}

    def run_recipe(self, name):
        done = subprocess.run(["bash", "-e", "-c", recipe(name)], cwd=self.dir, env=self.env, capture_output=True,
                              text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done

    def convert(self, raw, answers, out):
        self.write("in.raw", raw)
        out_text, err, code = harness.run_qvd(["in.raw", out], answers, self.dir)
        self.assertEqual((err, code), ("", 0), out_text)
        (self.dir / "in.raw").unlink()
        return (self.dir / out).read_bytes()

    def test_many_recordings_with_blanks_in_their_names(self):
        recordings = [("shot 1001", "2000 500 1001 0 1 1"), ("shot  two", "1000 250 7 1 5 0"),
                      ("ünï cödé", "300 1000 -1 -1 1 1")]
        self.write("recordings.txt", "".join(f"{answers} {name}\n" for name, answers in recordings).encode())
        raws = {}
        for i, (name, _) in enumerate(recordings):
            raws[name] = random.Random(i).randbytes(2 * 6000 + i)
            self.write(f"{name}.raw", raws[name])
        done = self.run_recipe("many")
        self.assertEqual(done.stdout, "", "no run left unfinished")
        for name, answers in recordings:
            with self.subTest(recording=name):
                numbers = [int(a) for a in answers.split()]
                self.assertEqual((self.dir / f"{name}.sgy").read_bytes(), layout.expected_file(raws[name], *numbers))
                total = len(raws[name]) // 2
                transcript = layout.transcript(harness.counted(total, total // numbers[0]), layout.FAREWELL)
                self.assertEqual((self.dir / f"{name}.log").read_text(), f"answers: {answers}\n" + transcript)

    def test_every_answer_as_an_option(self):
        done = self.run_recipe("options")
        raw = (ROOT / "examples" / "sample.raw").read_bytes()
        expected = layout.expected_file(raw, 100, 250, 1, 1, 5, 0)
        self.assertEqual(((self.dir / "sample.sgy").read_bytes(), (self.dir / "quiet.sgy").read_bytes()),
                         (expected, expected))
        self.assertFalse((self.dir / "never.sgy").exists())
        self.assertEqual(done.stdout, layout.transcript(harness.counted(303, 3), layout.FAREWELL).replace(
            "".join(layout.PROMPTS), "") + layout.BANNER + harness.counted(303, 3) +
            "Samples left over #3\nOutput bytes #5520\nDry run: no output written\n")
        self.assertEqual(done.stderr.count("the last 3 samples are no whole trace of 100 and are not converted"), 2,
                         "the first run and the dry run warn; the quiet one does not")

    def test_records_and_start_times(self):
        self.run_recipe("records")
        line = (self.dir / "line.sgy").read_bytes()
        self.assertEqual(int.from_bytes(line[3212:3214], "big"), 96)  # data traces per record
        for t in (0, 95, 96, 1919):
            k, c = divmod(t, 96)
            self.assertEqual([trace_field(line, t, 2000, offset, 4) for offset in (0, 8, 12, 16)],
                             [t + 1, 1001 + k, 1 + c, k + 1], f"trace {t}")
        passive = (self.dir / "passive.sgy").read_bytes()
        for t, (hour, minute) in ((0, (2, 0)), (2, (2, 0)), (3, (2, 1)), (29, (2, 9))):
            self.assertEqual([trace_field(passive, t, 60000, offset, 2) for offset in range(156, 168, 2)],
                             [2026, 73, hour, minute, 0, 4], f"trace {t}")
        self.assertEqual(trace_field(passive, 29, 60000, 8, 4), 10)

    def test_formats(self):
        self.run_recipe("formats")
        raw = (ROOT / "examples" / "sample.raw").read_bytes()
        for sample_format in ("int16", "ibm"):
            self.assertEqual((self.dir / f"{sample_format}.sgy").read_bytes(),
                             layout.expected_file(raw, 100, 250, 1, 1, 5, 0, sample_format))

    def test_geometry_from_a_table(self):
        self.write("line.raw", bytes(2 * 20 * 96 * 2000))
        self.run_recipe("geometry")
        data = (self.dir / "survey.sgy").read_bytes()
        for t in (0, 95, 96, 1919):
            c = t % 96 + 1
            self.assertEqual([trace_field(data, t, 2000, 36, 4), trace_field(data, t, 2000, 80, 4),
                              trace_field(data, t, 2000, 84, 4), trace_field(data, t, 2000, 70, 2),
                              trace_field(data, t, 2000, 28, 2), trace_field(data, t, 2000, 12, 4)],
                             [c * 25, 100000 + c * 250, 500000, -10, 1, c], f"trace {t}")

    def test_a_textual_header_of_ones_own(self):
        self.run_recipe("text-header")
        cards = (self.dir / "cards.sgy").read_bytes()[:3200].decode("cp037")
        self.assertEqual(cards[:80].rstrip(), "C 1 CLIENT ACME  AREA NORTH  LINE 12")
        self.assertEqual(cards[80:160].rstrip(), "C 2 RECORDER DUMP, 96 CHANNELS, 0.5 MS")
        self.assertEqual(cards[3120:].rstrip(), "C40")

    def test_the_probe_s_length_piped_into_qvd(self):
        made = subprocess.run([sys.executable, str(ROOT / "examples" / "make_sample.py"), "--shot-gather",
                               "--channel-noise", "field.raw"], cwd=self.dir, capture_output=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        done = self.run_recipe("probe-pipeline")
        self.assertTrue(done.stdout.endswith("Total samples #48000\nTraces #48\n" + layout.FAREWELL), done.stdout)
        raw = (self.dir / "field.raw").read_bytes()
        self.assertEqual((self.dir / "field.sgy").read_bytes(), layout.expected_file(raw, 1000, 1000, 1, 1, 1, 1))

    def test_ieee_mark_in_place(self):
        raw = random.Random(3).randbytes(2 * 500)
        original = self.convert(raw, "100 250 1 1 5 0\n", "sample.sgy")
        self.run_recipe("ieee-in-place")
        marked = (self.dir / "sample.sgy").read_bytes()
        self.assertEqual(marked[3224:3226], b"\x00\x05")
        self.assertEqual(marked[:3224] + marked[3226:], original[:3224] + original[3226:])

    def test_a_line_of_shots_numbered_per_shot(self):
        raw = random.Random(4).randbytes(2 * 20 * 96 * 3000)
        self.write("line.raw", raw)
        self.run_recipe("line-of-shots")
        fixed = (self.dir / "line.sgy").read_bytes()
        self.assertEqual(fixed[3212:3214], (96).to_bytes(2, "big"))
        for t in [0, 1, 95, 96, 1000, 1919]:
            with self.subTest(trace=t):
                self.assertEqual(trace_field(fixed, t, 3000, 8, 4), 101 + t // 96)  # field record
                self.assertEqual(trace_field(fixed, t, 3000, 12, 4), 1 + t % 96)  # channel
                self.assertEqual(trace_field(fixed, t, 3000, 16, 4), 101 + t // 96)  # energy source point
        fields = [(8, 4), (12, 4), (16, 4)]
        converted = layout.expected_file(raw, 3000, 1000, 101, 0, 1, 1)
        self.assertEqual(without_header_fields(fixed, 3000, fields), without_header_fields(converted, 3000, fields),
                         "every sample and every other header byte as qvd wrote them")
        again = subprocess.run([PYTHON, "examples/set_headers.py", "line.sgy", "--traces-per-record", "96",
                                "--first-record", "101"], cwd=self.dir, capture_output=True, text=True)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual((self.dir / "line.sgy").read_bytes(), fixed, "a second run changes nothing")
        self.check_with_segyio(fixed)

    def check_with_segyio(self, fixed):
        """segyio, the reader the README names, sees the records and channels asked for."""
        script = ("import segyio, sys\n"
                  "with segyio.open('line.sgy', ignore_geometry=True) as f:\n"
                  "    h = f.header\n"
                  "    print(f.bin[segyio.BinField.Traces], [(h[t][segyio.TraceField.FieldRecord],"
                  " h[t][segyio.TraceField.TraceNumber]) for t in (0, 95, 96, 1919)])\n")
        if subprocess.run([PYTHON, "-c", "import segyio"], capture_output=True).returncode != 0:
            return  # the fields were checked byte by byte above
        seen = subprocess.run([PYTHON, "-c", script], cwd=self.dir, capture_output=True, text=True)
        self.assertEqual(seen.stdout, "96 [(101, 1), (101, 96), (102, 1), (120, 96)]\n", seen.stderr)

    def test_passive_recording_start_time(self):
        raw = random.Random(5).randbytes(2 * 10000 * 40)
        self.write("passive.raw", raw)
        self.run_recipe("passive-start")
        fixed = (self.dir / "passive.sgy").read_bytes()
        # 10000 samples at 1000 µs: each trace starts 10 s after the one before.
        for t, when in [(0, (2026, 354, 10, 0, 0)), (5, (2026, 354, 10, 0, 50)), (39, (2026, 354, 10, 6, 30))]:
            with self.subTest(trace=t):
                self.assertEqual(tuple(trace_field(fixed, t, 10000, offset, 2) for offset in (156, 158, 160, 162, 164)),
                                 when)

    def test_a_multiplexed_dump_demultiplexed(self):
        channels, steps = 48, 2000
        values = [(c * 997 + i * 31) % 65536 - 32768 for i in range(steps) for c in range(channels)]
        self.write("dump.raw", struct.pack(f"<{len(values)}h", *values))
        self.run_recipe("demultiplex")
        traces = [values[c::channels] for c in range(channels)]
        demultiplexed = b"".join(struct.pack(f"<{steps}h", *trace) for trace in traces)
        self.assertEqual((self.dir / "rec.raw").read_bytes(), demultiplexed)
        self.assertEqual((self.dir / "rec.sgy").read_bytes(),
                         layout.expected_file(demultiplexed, 2000, 1000, 1, 0, 1, 1))


def locked_by(path, pid):
    """True when process `pid` holds an exclusive flock on `path`, as the
    kernel lists it. Only looked at: trying the lock to see would, for that
    instant, hold it, and refuse the very run being watched."""
    inode = os.stat(path).st_ino
    with open("/proc/locks") as locks:
        for line in locks:
            # "1: FLOCK  ADVISORY  WRITE 1234 fe:01:5678 0 EOF"; a waiter's line has "->".
            fields = line.split()
            if len(fields) >= 6 and fields[1:4] == ["FLOCK", "ADVISORY", "WRITE"] and fields[4] == str(pid) \
                    and fields[5].rsplit(":", 1)[-1] == str(inode):
                return True
    return False


class SetHeaders(harness.QvdTestCase):
    """set_headers.py changes only what it says, and only in files it understands."""

    SCRIPT = ROOT / "examples" / "set_headers.py"

    def setUp(self):
        super().setUp()
        if subprocess.run([PYTHON, "-c", "import numpy"], capture_output=True).returncode != 0:
            self.skipTest("numpy is missing for /usr/bin/python3 (Debian: python3-numpy)")

    def set_headers(self, name, *options):
        return subprocess.run([PYTHON, str(self.SCRIPT), name, *options], cwd=self.dir, capture_output=True,
                              text=True, timeout=300)

    def assert_refused(self, name, options, says, status=1):
        before = (self.dir / name).read_bytes()
        done = self.set_headers(name, *options)
        self.assertEqual((done.returncode, done.stdout), (status, ""), done.stderr)
        self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
        self.assertIn(says, done.stderr)
        self.assertEqual((self.dir / name).read_bytes(), before, "left as it was")

    def test_refuses_what_it_does_not_understand(self):
        raw = random.Random(6).randbytes(2 * 100 * 30)
        qvd_file = layout.expected_file(raw, 100, 250, 1, 1, 1, 1)
        # The binary header says 20 samples a trace where the traces hold
        # 100: the size divides either way (60 records of 320 bytes).
        disagreeing = bytearray(qvd_file)
        disagreeing[3220:3222] = (20).to_bytes(2, "big")
        # Revision 1: an extended textual header after the binary header.
        extended = bytearray(qvd_file[:3600] + b" " * 3200 + qvd_file[3600 + 5 * 640:])
        extended[3504:3506] = (1).to_bytes(2, "big")
        # Another program's file of IBM floats under code 1: cards of its own.
        ibm = b"".join(f"C{k:2d} CLIENT ACME".ljust(80).encode("cp037") for k in range(1, 41)) + qvd_file[3200:]
        cases = [
            ("raw.raw", random.Random(6).randbytes(8000), ["--ieee"], "not laid out as qvd writes"),
            ("cut.sgy", qvd_file[:-1], ["--ieee"], "not whole records"),
            ("short.sgy", b"C" * 100, ["--ieee"], "fewer than its two file headers"),
            ("disagreeing.sgy", bytes(disagreeing), ["--traces-per-record", "3"], "is not numbered as qvd numbers"),
            ("extended.sgy", bytes(extended), ["--traces-per-record", "5"], "extended textual headers"),
            ("ibm.sgy", ibm, ["--ieee"], "its textual header is not qvd's fixed one"),
            # qvd's own IBM file: card 7 says so.
            ("qvd-ibm.sgy", layout.expected_file(raw, 100, 250, 1, 1, 1, 1, "ibm"), ["--ieee"],
             "its textual header is not qvd's fixed one"),
            ("sample.sgy", qvd_file, ["--start", "2026-03-14T02:00:00.5Z"], "whole seconds"),
            ("sample.sgy", qvd_file, ["--start", "2026-03-14T02:00:00Z"], "between two seconds"),  # 25 ms records
        ]
        for name, data, options, says in cases:
            with self.subTest(file=name, options=options):
                self.write(name, data)
                self.assert_refused(name, options, says, 2 if options[-1].endswith(".5Z") else 1)
        with self.subTest(file="another program's file, without --ieee"):
            # Laid out as qvd writes, so the other fixes apply: only --ieee
            # needs qvd's textual header.
            done = self.set_headers("ibm.sgy", "--traces-per-record", "5")
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual((self.dir / "ibm.sgy").read_bytes()[3224:3226], b"\x00\x01", "still code 1")

    def test_start_times_per_record(self):
        # A passive recording of three components a station: every trace of
        # record k starts k record lengths (10000 samples of 1 ms) after the first.
        raw = random.Random(7).randbytes(2 * 10000 * 12)
        self.write("passive.sgy", layout.expected_file(raw, 10000, 1000, 1, 1, 1, 0))
        done = self.set_headers("passive.sgy", "--traces-per-record", "3", "--start", "2026-12-31T23:59:40+00:00")
        self.assertEqual(done.returncode, 0, done.stderr)
        fixed = (self.dir / "passive.sgy").read_bytes()
        want = [(2026, 365, 23, 59, 40), (2026, 365, 23, 59, 50), (2027, 1, 0, 0, 0), (2027, 1, 0, 0, 10)]
        for t in range(12):
            with self.subTest(trace=t):
                when = tuple(trace_field(fixed, t, 10000, offset, 2) for offset in (156, 158, 160, 162, 164))
                self.assertEqual(when, want[t // 3])
                self.assertEqual(trace_field(fixed, t, 10000, 166, 2), 4, "time basis: UTC")
                self.assertEqual(trace_field(fixed, t, 10000, 12, 4), 1 + t % 3, "component")

    def test_a_locked_file_is_refused(self):
        raw = random.Random(8).randbytes(2 * 100 * 5)
        self.write("busy.sgy", layout.expected_file(raw, 100, 250, 1, 1, 1, 1))
        with open(self.dir / "busy.sgy", "rb") as f:
            fcntl.flock(f, fcntl.LOCK_EX)
            self.assert_refused("busy.sgy", ["--traces-per-record", "5"], "locked")

    def started_and_locked(self, name, *options):
        """set_headers started on `name`, once it holds the file's lock."""
        proc = subprocess.Popen([PYTHON, str(self.SCRIPT), name, *options], cwd=self.dir, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        self.addCleanup(proc.kill)
        while not locked_by(self.dir / name, proc.pid):
            self.assertIsNone(proc.poll(), proc.stderr.read() if proc.poll() is not None else "")
            time.sleep(0.001)
        return proc

    def started_and_writing(self, name, *options):
        """set_headers started on `name`, once it has written the first trace's
        field record (0 in big_file). Cutting the file any earlier would only
        give it a smaller file to read, which it rightly fixes."""
        proc = self.started_and_locked(name, *options)
        with open(self.dir / name, "rb") as f:
            while os.pread(f.fileno(), 4, 3600 + 8) == bytes(4):
                self.assertIsNone(proc.poll(), proc.stderr.read() if proc.poll() is not None else "")
                time.sleep(0.001)
        return proc

    def big_file(self):
        """A file of many one-sample traces, which takes a while to fix."""
        count = 200000
        data = bytearray(layout.textual_header() + layout.binary_header(1, 250) + bytes(count * 244))
        for t in range(count):
            at = 3600 + t * 244
            data[at:at + 8] = struct.pack(">ii", t + 1, t + 1)
            data[at + 114:at + 116] = (1).to_bytes(2, "big")
        return bytes(data)

    def test_a_file_that_shrinks_meanwhile_is_refused(self):
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                self.write("shrinks.sgy", self.big_file())
                proc = self.started_and_writing("shrinks.sgy", "--traces-per-record", "7")
                proc.send_signal(signal.SIGSTOP)
                os.truncate(self.dir / "shrinks.sgy", 3600 + 1000 * 244)
                proc.send_signal(signal.SIGCONT)
                out, err = proc.communicate(timeout=120)
                self.assertEqual((proc.returncode, out), (1, ""), err)
                # Which check sees it first depends on where the run was
                # stopped: the size checked before a write, or a block read
                # past the new end.
                self.assertRegex(err, r"changed size|ended early while being read")
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertEqual((self.dir / "shrinks.sgy").stat().st_size, 3600 + 1000 * 244, "not grown back")

    def test_an_interrupted_run_is_finished_by_running_it_again(self):
        data = self.big_file()
        self.write("whole.sgy", data)
        self.assertEqual(self.set_headers("whole.sgy", "--traces-per-record", "7").returncode, 0)
        for sig in [signal.SIGINT, signal.SIGTERM]:
            with self.subTest(signal=sig.name):
                self.write("stopped.sgy", data)
                proc = self.started_and_locked("stopped.sgy", "--traces-per-record", "7")
                proc.send_signal(sig)
                out, err = proc.communicate(timeout=120)
                self.assertEqual((proc.returncode, out), (128 + sig, ""), err)
                self.assertIn("run the same command again", err)
                self.assertEqual(self.set_headers("stopped.sgy", "--traces-per-record", "7").returncode, 0)
                self.assertEqual((self.dir / "stopped.sgy").read_bytes(), (self.dir / "whole.sgy").read_bytes())


if __name__ == "__main__":
    harness.main()
