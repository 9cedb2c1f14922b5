#!/usr/bin/env python3
"""qvd among what a shell hands it: signals that end a run or that the caller
ignores, FIFOs and pipes at either end, links and existing files as the
output, and inputs that change while they are read.

Usage: test_shell.py PATH_TO_QVD [unittest options]
"""
import filecmp
import os
import shutil
import signal
import stat
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import segy_layout as layout  # noqa: E402
from harness import (EXAMPLE, MEMORY_FOLDER, QvdTestCase, counted, failure, limit_file_size,  # noqa: E402
                     run_qvd, start_qvd, wait_for_size_between)

# One sample a trace makes 244 output bytes of every 2 input bytes: 4 MiB of
# input give a 512 MB output that takes a while to write, long enough to be
# interrupted half-way.
BIG_RAW = bytes(range(0, 256, 29)) * (4 * 2**20 // 9) + bytes(4 * 2**20 % 9)
BIG_SAMPLES = len(BIG_RAW) // 2
BIG_OUTPUT = 3600 + BIG_SAMPLES * 244
ONE_SAMPLE_A_TRACE = "1 250 1 1 1 1\n"

# Under Wine a SIGINT reaches the program as Ctrl-C, and the run ends with
# STATUS_CONTROL_C_EXIT, of which a Unix exit status keeps the low byte.
WINE_CTRL_C_STATUS = 0xC000013A & 0xFF


def ignoring(sig):
    """For preexec_fn: the signal ignored, as nohup or a script's background job leaves it."""
    return lambda: signal.signal(sig, signal.SIG_IGN)


class Interruptions(QvdTestCase):
    """A run cut off while it writes leaves no partial output."""

    folder = MEMORY_FOLDER

    def test_termination_signals_remove_the_partial_output(self):
        self.write("in.raw", BIG_RAW)
        # (signal, the status qvd must end with)
        cases = [(signal.SIGINT, -signal.SIGINT), (signal.SIGTERM, -signal.SIGTERM),
                 (signal.SIGHUP, -signal.SIGHUP)]
        if harness.UNDER_WINE:
            cases = [(signal.SIGINT, WINE_CTRL_C_STATUS)]
        for sig, status in cases:
            with self.subTest(signal=sig.name):
                proc = start_qvd(["in.raw", "out.sgy"], ONE_SAMPLE_A_TRACE, self.dir)
                self.addCleanup(proc.kill)
                wait_for_size_between(self.dir / "out.sgy", 3600, BIG_OUTPUT, proc)
                proc.send_signal(sig)
                out, err = proc.communicate(timeout=60)
                self.assertEqual(proc.returncode, status, "ended by the signal itself")
                self.assertEqual(harness.console_text(out), layout.transcript(counted(BIG_SAMPLES, BIG_SAMPLES)),
                                 "nothing more is printed")
                self.assertEqual(err, b"")
                self.assertEqual((self.dir / "in.raw").read_bytes(), BIG_RAW)
                self.assertFalse((self.dir / "out.sgy").exists())

    def test_console_closed_by_its_reader(self):
        # `qvd ... | head -c1`: the console goes away after one byte, and the
        # conversion still ends whole and right.
        raw = EXAMPLE.read_bytes()
        self.write("in.raw", raw)
        for attempt in range(5):
            with self.subTest(attempt=attempt):
                (self.dir / "out.sgy").unlink(missing_ok=True)
                proc = subprocess.Popen(harness.command(harness.QVD, "in.raw", "out.sgy"), cwd=self.dir,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertEqual(len(proc.stdout.read(1)), 1)
                proc.stdout.close()
                proc.stdin.write(b"100 250 1 1 5 0\n")
                proc.stdin.close()
                err = proc.stderr.read()
                proc.stderr.close()
                proc.wait(timeout=60)
                self.assertEqual((proc.returncode, err), (0, b""))
                self.assertEqual((self.dir / "out.sgy").read_bytes(),
                                 layout.expected_file(raw, 100, 250, 1, 1, 5, 0))


@unittest.skipIf(harness.UNDER_WINE, harness.NOT_UNDER_WINE)
class IgnoredSignals(QvdTestCase):
    """`nohup qvd ...` and a script's `qvd ... &` keep their meaning."""

    folder = MEMORY_FOLDER

    def test_a_signal_the_caller_ignores_stays_ignored(self):
        self.write("in.raw", BIG_RAW)
        out, err, code = run_qvd(["in.raw", "whole.sgy"], ONE_SAMPLE_A_TRACE, self.dir, timeout=300)
        self.assertEqual((err, code), ("", 0))
        for sig in [signal.SIGHUP, signal.SIGINT]:
            with self.subTest(ignored=sig.name):
                proc = start_qvd(["in.raw", "out.sgy"], ONE_SAMPLE_A_TRACE, self.dir, preexec_fn=ignoring(sig))
                self.addCleanup(proc.kill)
                wait_for_size_between(self.dir / "out.sgy", 3600, BIG_OUTPUT, proc)
                proc.send_signal(sig)
                out, err = proc.communicate(timeout=300)
                self.assertEqual((proc.returncode, err), (0, b""))
                self.assertEqual(out.decode(), layout.transcript(counted(BIG_SAMPLES, BIG_SAMPLES), layout.FAREWELL))
                self.assertTrue(filecmp.cmp(self.dir / "whole.sgy", self.dir / "out.sgy", shallow=False),
                                "the same bytes as a run nobody signalled")
                (self.dir / "out.sgy").unlink()


@unittest.skipIf(harness.UNDER_WINE, "Wine opens a FIFO without waiting for its reader")
class FifoOutput(QvdTestCase):
    def test_a_run_waiting_for_its_reader_ends_on_a_signal(self):
        self.write("in.raw", EXAMPLE.read_bytes())
        fifo = self.dir / "out.fifo"
        os.mkfifo(fifo)
        before_the_open = layout.transcript().encode()
        for sig in [signal.SIGTERM, signal.SIGINT, signal.SIGHUP]:
            with self.subTest(signal=sig.name):
                proc = start_qvd(["in.raw", "out.fifo"], "100 250 1 1 5 0\n", self.dir)
                self.addCleanup(proc.kill)
                # All six prompts shown: the run goes on to its files and
                # waits in the open of the FIFO, which nobody reads.
                self.assertEqual(proc.stdout.read(len(before_the_open)), before_the_open)
                time.sleep(0.3)
                sent = time.monotonic()
                proc.send_signal(sig)
                proc.wait(timeout=10)
                self.assertLess(time.monotonic() - sent, 3)
                self.assertEqual(proc.returncode, -sig, "ended by that signal")
                self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode), "the FIFO stays")
                proc.stdout.close()
                proc.stderr.close()


class CleanupRule(QvdTestCase):
    """After a failure and after a termination signal, the clean-up acts on
    the file the run wrote: one it created is removed, one that existed
    before is emptied in place, and no other file is touched."""

    folder = MEMORY_FOLDER
    EARLIER = b"an earlier result the user had" * 200  # longer than the file-size limit
    KINDS = ["nothing there", "a regular file with mode 0640", "a file with a second hard link",
             "a symbolic link to a file", "a dangling symbolic link"]
    if harness.UNDER_WINE:
        # Unix links look like plain files to a Windows program.
        KINDS = KINDS[:2]

    def make_output(self, kind):
        """Puts `kind` at out.sgy and returns the inode of the file it names, if any."""
        out, target = self.dir / "out.sgy", self.dir / "target.sgy"
        for path in [out, target, self.dir / "keep.sgy"]:
            path.unlink(missing_ok=True)
        if kind == "a regular file with mode 0640":
            out.write_bytes(self.EARLIER)
            os.chmod(out, 0o640)
        elif kind == "a file with a second hard link":
            out.write_bytes(self.EARLIER)
            os.link(out, self.dir / "keep.sgy")
        elif kind == "a symbolic link to a file":
            target.write_bytes(self.EARLIER)
            os.symlink("target.sgy", out)
        elif kind == "a dangling symbolic link":
            os.symlink("target.sgy", out)
        return os.stat(out).st_ino if out.exists() else None

    def assert_cleaned_up(self, kind, inode):
        out, target = self.dir / "out.sgy", self.dir / "target.sgy"
        if kind == "nothing there":
            self.assertFalse(os.path.lexists(out), "the file the run created is removed")
        elif kind == "a regular file with mode 0640":
            st = os.lstat(out)
            self.assertEqual((st.st_ino, st.st_size, stat.S_IMODE(st.st_mode)), (inode, 0, 0o640),
                             "emptied in place, its mode kept")
        elif kind == "a file with a second hard link":
            for name in [out, self.dir / "keep.sgy"]:
                st = os.lstat(name)
                self.assertEqual((st.st_ino, st.st_size, st.st_nlink), (inode, 0, 2), f"{name.name} emptied, kept")
        elif kind == "a symbolic link to a file":
            self.assertEqual(os.readlink(out), "target.sgy", "the link stays")
            st = os.lstat(target)
            self.assertEqual((st.st_ino, st.st_size), (inode, 0), "its target emptied in place")
        elif kind == "a dangling symbolic link":
            self.assertEqual(os.readlink(out), "target.sgy", "the link stays")
            self.assertFalse(target.exists(), "the target the run created is removed")

    @unittest.skipIf(harness.UNDER_WINE, "under a file-size limit the wineserver itself crashes")
    def test_after_a_write_failure(self):
        self.write("in.raw", EXAMPLE.read_bytes())
        for kind in self.KINDS:
            with self.subTest(output=kind):
                inode = self.make_output(kind)
                self.assert_run(["in.raw", "out.sgy"], "100 250 1 1 5 0",
                                layout.transcript(counted(303, 3), "I can't write output file!!\n", layout.USAGE), 1,
                                preexec_fn=limit_file_size)
                self.assert_cleaned_up(kind, inode)

    def test_after_a_termination_signal(self):
        self.write("in.raw", BIG_RAW)
        sig, status = ((signal.SIGINT, WINE_CTRL_C_STATUS) if harness.UNDER_WINE
                       else (signal.SIGTERM, -signal.SIGTERM))
        for kind in self.KINDS:
            with self.subTest(output=kind):
                inode = self.make_output(kind)
                proc = start_qvd(["in.raw", "out.sgy"], ONE_SAMPLE_A_TRACE, self.dir)
                self.addCleanup(proc.kill)
                # Past what was there before: the run is writing (through a link, into its target).
                wait_for_size_between(self.dir / "out.sgy", len(self.EARLIER), BIG_OUTPUT, proc)
                proc.send_signal(sig)
                proc.communicate(timeout=60)
                self.assertEqual(proc.returncode, status)
                self.assert_cleaned_up(kind, inode)


def feed_fifo(path, data, piece):
    """Writes `data` into the FIFO at `path` in pieces of `piece` bytes, as a
    recorder would, then closes it; on a thread of its own."""
    def write():
        with open(path, "wb", buffering=0) as fifo:
            for start in range(0, len(data), piece):
                fifo.write(data[start:start + piece])
    writer = threading.Thread(target=write, daemon=True)
    writer.start()
    return writer


@unittest.skipIf(harness.UNDER_WINE, "Wine has no FIFOs nor /dev/fd")
class PipeInput(QvdTestCase):
    """A pipe is read once and its traces converted as they arrive."""

    @staticmethod
    def recordings():
        """(name, raw bytes, samples per trace)."""
        per_window = harness.traces_per_window(1024)
        several = bytes((i * 131 + i // 977) % 256 for i in range(2 * (1024 * (2 * per_window + 50) + 17) + 1))
        return [
            ("the 607-byte sample, ending mid-trace", EXAMPLE.read_bytes(), 100),
            ("three windows, the last short, then 17 samples and an odd byte", several, 1024),
            ("exactly two windows", several[:2 * 1024 * 2 * per_window], 1024),
            ("nothing at all", b"", 100),
        ]

    def assert_converted(self, raw, samples, out, err, code):
        total = len(raw) // 2
        self.assertEqual((err, code), ("", 0))
        self.assertEqual(out, layout.transcript(counted(total, total // samples), layout.FAREWELL))
        self.assertEqual((self.dir / "out.sgy").read_bytes(), layout.expected_file(raw, samples, 250, 1, 1, 5, 0))

    def test_process_substitution(self):
        bash = shutil.which("bash")
        if not bash:
            self.skipTest("no bash here")
        for name, raw, samples in self.recordings():
            with self.subTest(recording=name):
                self.write("in.raw", raw)
                # qvd <(cat in.raw) out.sgy
                proc = subprocess.run([bash, "-c", 'exec "$@" <(cat in.raw) out.sgy', "bash",
                                       *harness.command(harness.QVD)], input=f"{samples} 250 1 1 5 0\n".encode(),
                                      capture_output=True, cwd=self.dir, timeout=120)
                self.assert_converted(raw, samples, harness.console_text(proc.stdout), proc.stderr.decode(),
                                      proc.returncode)

    def test_fifo_written_once_in_uneven_pieces(self):
        fifo = self.dir / "recorder.fifo"
        os.mkfifo(fifo)
        for name, raw, samples in self.recordings():
            with self.subTest(recording=name):
                writer = feed_fifo(fifo, raw, 4097)  # pieces that split samples and traces
                out, err, code = run_qvd([str(fifo), "out.sgy"], f"{samples} 250 1 1 5 0\n", self.dir)
                writer.join(timeout=60)
                self.assert_converted(raw, samples, out, err, code)


    def test_a_seg_y_file_through_a_pipe_keeps_the_output(self):
        raw = EXAMPLE.read_bytes() * 20
        segy = layout.expected_file(raw, 100, 250, 1, 1, 5, 0)
        fifo = self.dir / "recorder.fifo"
        os.mkfifo(fifo)
        for piece in [1, 4097]:  # the first bytes arrive one by one, or a window at once
            with self.subTest(piece=piece):
                self.write("shot.raw", raw)
                writer = feed_fifo(fifo, segy, piece)
                self.assert_run([str(fifo), "shot.raw"], "100 250 1 1 5 0",
                                failure("The input is a SEG-Y file already!!"), 1)
                writer.join(timeout=60)
                self.assertEqual((self.dir / "shot.raw").read_bytes(), raw)


@unittest.skipIf(harness.UNDER_WINE, "Wine has no /dev/stdin nor /proc")
class StandardInputAsTheInput(QvdTestCase):
    """The answers come from standard input, so the samples cannot: naming
    it as the input is refused, whatever path spells it, before the output
    is touched."""

    def setUp(self):
        super().setUp()
        self.raw = EXAMPLE.read_bytes() * 20
        self.both = b"100 250 1 1 5 0\n" + self.raw

    def assert_refused(self, proc):
        self.assertEqual((proc.returncode, proc.stderr), (1, b""))
        self.assertEqual(harness.console_text(proc.stdout), failure("The input can't be the standard input!!"))

    def test_answers_and_data_down_one_pipe(self):
        for name in ["/dev/stdin", "/proc/self/fd/0"]:
            for output in ["new.sgy", "old.sgy"]:
                with self.subTest(input=name, output=output):
                    previous = self.write("old.sgy", b"an earlier result").read_bytes()
                    # (printf '100 250 1 1 5 0\n'; cat rec.raw) | qvd /dev/stdin out.sgy
                    proc = subprocess.run(harness.command(harness.QVD, name, output), input=self.both,
                                          capture_output=True, cwd=self.dir, timeout=120)
                    self.assert_refused(proc)
                    self.assertFalse((self.dir / "new.sgy").exists())
                    self.assertEqual((self.dir / "old.sgy").read_bytes(), previous)

    def test_a_file_given_as_standard_input(self):
        both = self.write("both.bin", self.both)
        for name in ["/dev/stdin", "/proc/self/fd/0"]:
            with self.subTest(input=name):
                # qvd /dev/stdin out.sgy < both.bin
                with open(both, "rb") as stdin:
                    proc = subprocess.run(harness.command(harness.QVD, name, "out.sgy"), stdin=stdin,
                                          capture_output=True, cwd=self.dir, timeout=120)
                self.assert_refused(proc)
                self.assertFalse((self.dir / "out.sgy").exists())


@unittest.skipIf(harness.UNDER_WINE, harness.NOT_UNDER_WINE)
class InputsWhoseSizeIsNotTheirs(QvdTestCase):
    """Inputs for which fstat gives no size: read twice (count, then
    convert) where that is the only way, counted from their size where the
    system tells it some other way."""

    def test_a_file_that_reports_size_0_but_holds_bytes(self):
        # /proc files report 0 bytes; /proc/version stays the same while the
        # system runs, so the test knows what qvd reads from it.
        version = Path("/proc/version")
        if not version.exists() or version.stat().st_size != 0:
            self.skipTest("no /proc/version reporting size 0 here")
        raw = version.read_bytes()
        for samples in [1, 7]:
            with self.subTest(samples=samples):
                total = len(raw) // 2
                self.assert_run([str(version), "out.sgy"], f"{samples} 250 1 1 5 0",
                                layout.transcript(counted(total, total // samples), layout.FAREWELL), 0)
                self.assertEqual((self.dir / "out.sgy").read_bytes(),
                                 layout.expected_file(raw, samples, 250, 1, 1, 5, 0))

    def test_a_block_device_is_counted_from_its_size_and_read_once(self):
        losetup = shutil.which("losetup") or next(
            (p for p in ["/usr/sbin/losetup", "/sbin/losetup"] if os.path.exists(p)), None)
        if os.geteuid() != 0 or not losetup:
            self.skipTest("making a loop block device needs root and losetup")
        raw = bytes((i * 131 + i // 977) % 256 for i in range(2**20))  # a whole number of sectors
        self.write("card.img", raw)
        made = subprocess.run([losetup, "--find", "--show", str(self.dir / "card.img")], capture_output=True,
                              text=True)
        if made.returncode != 0:
            self.skipTest(f"no loop device here: {made.stderr.strip()}")
        device = made.stdout.strip()
        self.addCleanup(subprocess.run, [losetup, "--detach", device], check=False)
        stat_file = Path("/sys/block") / Path(device).name / "stat"

        def sectors_read():
            return int(stat_file.read_text().split()[2]) if stat_file.exists() else None
        # Whatever the system reads of a new device (a probe) is done first.
        before, deadline = sectors_read(), time.monotonic() + 10
        while time.monotonic() < deadline:
            time.sleep(0.3)
            now = sectors_read()
            if now == before:
                break
            before = now
        samples = 1000
        total = len(raw) // 2
        self.assert_run([device, "out.sgy"], f"{samples} 250 1 1 5 0",
                        layout.transcript(counted(total, total // samples), layout.FAREWELL), 0)
        self.assertEqual((self.dir / "out.sgy").read_bytes(), layout.expected_file(raw, samples, 250, 1, 1, 5, 0))
        if before is not None:
            self.assertLessEqual(sectors_read() - before, len(raw) // 512, "the device is read once")


class InputThatChanges(QvdTestCase):
    folder = MEMORY_FOLDER

    def test_a_replaced_path_does_not_change_what_is_converted(self):
        # The file that was opened is the one converted, to its end, even
        # when its path names another file by then. Large enough that a
        # second open by path would come after the replacement.
        size = 32 * 2**20 if harness.UNDER_QEMU or harness.UNDER_SANITIZER else 256 * 2**20
        with open(self.dir / "in.raw", "wb") as first, open(self.dir / "other.raw", "wb") as other:
            for _ in range(size // 2**20):
                first.write(b"\x01\x00" * 2**19)
                other.write(b"\x02\x00" * 2**19)
        answers = "1000 250 1 1 1 1\n"
        out, err, code = run_qvd(["in.raw", "whole.sgy"], answers, self.dir, timeout=300)
        self.assertEqual((err, code), ("", 0))
        proc = start_qvd(["in.raw", "out.sgy"], answers, self.dir)
        self.addCleanup(proc.kill)
        while not (self.dir / "out.sgy").exists():
            self.assertIsNone(proc.poll(), "qvd ended before its output existed")
            time.sleep(0.0005)
        os.replace(self.dir / "other.raw", self.dir / "in.raw")
        out, err = proc.communicate(timeout=300)
        self.assertEqual((proc.returncode, err), (0, b""))
        self.assertEqual(harness.console_text(out), layout.transcript(counted(size // 2, size // 2000), layout.FAREWELL))
        self.assertTrue(filecmp.cmp(self.dir / "whole.sgy", self.dir / "out.sgy", shallow=False))

    def test_a_file_that_shrinks_under_way_fails_and_is_undone(self):
        # Stopped mid-write, the input is cut short behind the run's back:
        # to nothing, and to a quarter, a size the run may not have reached.
        for cut_to in [0, 2**20 + 1]:
            with self.subTest(cut_to=cut_to):
                self.write("in.raw", BIG_RAW)
                proc = start_qvd(["in.raw", "out.sgy"], ONE_SAMPLE_A_TRACE, self.dir)
                self.addCleanup(proc.kill)
                wait_for_size_between(self.dir / "out.sgy", 3600, BIG_OUTPUT // 3, proc)
                proc.send_signal(signal.SIGSTOP)
                os.truncate(self.dir / "in.raw", cut_to)
                proc.send_signal(signal.SIGCONT)
                out, err = proc.communicate(timeout=60)
                self.assertEqual((proc.returncode, err), (1, b""))
                self.assertEqual(harness.console_text(out),
                                 layout.transcript(counted(BIG_SAMPLES, BIG_SAMPLES), "I can't read input file!!\n",
                                                   layout.USAGE))
                self.assertFalse((self.dir / "out.sgy").exists())


if __name__ == "__main__":
    harness.main()
