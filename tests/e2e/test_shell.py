#!/usr/bin/env python3
"""qvd among what a shell hands it as its input: pipes, FIFOs and process
substitution, standard input named as the input, files and devices whose
size is not theirs, and inputs that change while they are read. How a run
ends (signals, limits, the clean-up) is test_endings.py's.

Usage: test_shell.py PATH_TO_QVD [unittest options]
"""
import filecmp
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import segy_layout as layout  # noqa: E402
from harness import (BIG_OUTPUT, BIG_RAW, BIG_SAMPLES, EXAMPLE, MEMORY_FOLDER, ONE_SAMPLE_A_TRACE,  # noqa: E402
                     FifoRecorder, QvdTestCase, counted, failure, run_qvd, start_qvd, wait_for_size_between)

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
        self.assertEqual((harness.without_warnings(err), code), ("", 0))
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
                writer = FifoRecorder(fifo, raw, 4097)  # pieces that split samples and traces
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
                writer = FifoRecorder(fifo, segy, piece)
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
        self.assertEqual((proc.returncode, harness.without_warnings(proc.stderr.decode())), (1, ""))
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
        self.assertEqual((harness.without_warnings(err), code), ("", 0))
        proc = start_qvd(["in.raw", "out.sgy"], answers, self.dir)
        self.addCleanup(proc.kill)
        wait_for_size_between(self.dir / "out.sgy", -1, 10**12, proc)  # under way: its output opened
        os.replace(self.dir / "other.raw", self.dir / "in.raw")
        out, err = proc.communicate(timeout=300)
        self.assertEqual((proc.returncode, harness.without_warnings(err.decode())), (0, ""))
        self.assertEqual(harness.console_text(out), layout.transcript(counted(size // 2, size // 2000), layout.FAREWELL))
        self.assertTrue(filecmp.cmp(self.dir / "whole.sgy", self.dir / "out.sgy", shallow=False))

    def test_a_file_that_shrinks_under_way_fails_and_is_undone(self):
        # Stopped mid-write, the input is cut short behind the run's back:
        # to nothing, and to a quarter, a size the run may not have reached.
        # An output that was there before keeps every byte.
        earlier = b"an earlier result the user had" * 100
        for cut_to, before in [(0, None), (2**20 + 1, None), (2**20 + 1, earlier)]:
            with self.subTest(cut_to=cut_to, existing_output=before is not None):
                self.write("in.raw", BIG_RAW)
                (self.dir / "out.sgy").unlink(missing_ok=True)
                if before is not None:
                    self.write("out.sgy", before)
                proc = start_qvd(["in.raw", "out.sgy"], ONE_SAMPLE_A_TRACE, self.dir)
                self.addCleanup(proc.kill)
                wait_for_size_between(self.dir / "out.sgy", 3600, BIG_OUTPUT // 3, proc)
                proc.send_signal(signal.SIGSTOP)
                os.truncate(self.dir / "in.raw", cut_to)
                proc.send_signal(signal.SIGCONT)
                out, err = proc.communicate(timeout=60)
                self.assertEqual((proc.returncode, harness.without_warnings(err.decode())), (1, ""))
                self.assertEqual(harness.console_text(out),
                                 layout.transcript(counted(BIG_SAMPLES, BIG_SAMPLES), "I can't read input file!!\n",
                                                   layout.USAGE))
                out_sgy = self.dir / "out.sgy"
                self.assertEqual(out_sgy.read_bytes() if out_sgy.exists() else None, before)
                self.assertEqual(harness.temporary_names(out_sgy), [])


if __name__ == "__main__":
    harness.main()
