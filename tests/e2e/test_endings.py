#!/usr/bin/env python3
"""How a run ends when it is stopped half-way through writing: by repeated
signals, by every signal that ends a process, under `timeout` and CPU-time
limits, by SIGKILL, while its folder changes or goes, beside a second run on
the same output, by a signal the caller ignores or while it waits for a
FIFO's reader, and what is left after a failure and after a signal for every
kind of output. Whatever happens, no half-written output is left: the name
holds what it held before the run, or the complete new file.

A run is stalled half-way with a FIFO input that a recorder stops feeding:
the output then holds the headers and some traces, and the run waits for
more samples, for as long as the test likes.

Usage: test_endings.py PATH_TO_QVD [unittest options]
"""
import filecmp
import os
import pwd
import resource
import shutil
import signal
import stat
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import segy_layout as layout  # noqa: E402
from harness import (BIG_OUTPUT, BIG_RAW, BIG_SAMPLES, EXAMPLE, MEMORY_FOLDER, ONE_SAMPLE_A_TRACE,  # noqa: E402
                     WINE_CTRL_C_STATUS, FifoRecorder, QvdTestCase, counted, limit_file_size, run_qvd, start_qvd,
                     wait_for_size_between)

RECORD = 240 + 4  # one sample a trace
PER_WINDOW = harness.traces_per_window(1)
# Three windows' worth of raw samples: the run writes them and then waits
# for the fourth.
FED = bytes(range(7, 256, 3)) * (3 * PER_WINDOW * 2 // 83 + 1)
FED = FED[:3 * PER_WINDOW * 2]
FIRST_WINDOW_WRITTEN = 3600 + PER_WINDOW * RECORD
# How often each race is run: one lucky run proves nothing.
ATTEMPTS = 5


def signals_by_name(*names):
    return {getattr(signal, name) for name in names if hasattr(signal, name)}


# What the system's signal manual says of default actions: these are
# ignored, stop or continue the process; every other signal ends it.
NOT_ENDING = signals_by_name("SIGCHLD", "SIGCONT", "SIGSTOP", "SIGTSTP", "SIGTTIN", "SIGTTOU", "SIGURG",
                             "SIGWINCH")
# Ending signals qvd does not clean up after: SIGKILL cannot be caught, and
# SIGPIPE and SIGXFSZ are ignored so that the write fails and is reported.
NOT_CAUGHT = signals_by_name("SIGKILL", "SIGPIPE", "SIGXFSZ")
# Every signal the system has (the real-time ones among them) whose default
# action ends the process, but those.
ENDING_SIGNALS = sorted(set(signal.valid_signals()) - NOT_ENDING - NOT_CAUGHT)
# The program-error signals a sanitizer takes for its own report, which then
# are not at their default action and are left to it.
SANITIZER_SIGNALS = signals_by_name("SIGSEGV", "SIGBUS", "SIGFPE")


# qemu-user keeps the host's first two real-time signals for itself: sent to
# the emulator, they never reach the program it runs.
QEMU_SIGNALS = {signal.SIGRTMIN, signal.SIGRTMIN + 1} if hasattr(signal, "SIGRTMIN") else set()


def signal_name(sig):
    try:
        return signal.Signals(sig).name
    except ValueError:
        return f"SIGRTMIN+{sig - signal.SIGRTMIN}"


def no_core_dump():
    """For preexec_fn: SIGQUIT and SIGXCPU dump no core into the test's folder."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


@unittest.skipIf(harness.UNDER_WINE, harness.NOT_UNDER_WINE)
class StalledRun(QvdTestCase):
    folder = MEMORY_FOLDER

    def stall(self, preexec_fn=no_core_dump, qvd=None, fed=FED, written=FIRST_WINDOW_WRITTEN, existing=None,
              output="out.sgy"):
        """Starts a run of `qvd` (the one under test by default) on a FIFO
        that is fed `fed` and then stalls, writing `output` in the test's
        folder (which holds `existing` before the run, if given); returns
        the run and the recorder once it has written `written` bytes or more."""
        self.fifos = getattr(self, "fifos", 0) + 1
        out = self.dir / output
        out.unlink(missing_ok=True)  # what an attempt that failed left behind
        if existing is not None:
            out.write_bytes(existing)
        fifo = self.dir / f"in{self.fifos}.fifo"
        recorder = FifoRecorder(fifo, fed, stall=True)
        self.addCleanup(recorder.release)
        proc = subprocess.Popen(harness.command(qvd or harness.QVD, str(fifo), output),
                                cwd=self.dir, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=preexec_fn)
        self.addCleanup(proc.kill)
        proc.stdin.write(ONE_SAMPLE_A_TRACE.encode())
        proc.stdin.close()
        proc.stdin = None
        harness.wait_for_size_between(out, written - 1, 10**9, proc)
        return proc, recorder

    def assert_ended_by(self, proc, *signals):
        """The run ended by one of `signals`, printing nothing more."""
        out, err = proc.communicate(timeout=60)
        self.assertIn(proc.returncode, [-sig for sig in signals], f"ended by the signal itself; printed {out[-200:]!r}")
        if harness.UNDER_QEMU:
            # qemu-user's own note on a signal that dumps core, not qvd's.
            err = b"".join(line for line in err.splitlines(keepends=True)
                           if not line.startswith(b"qemu: uncaught target signal"))
        self.assertEqual(harness.without_warnings(err.decode()), "")
        self.assertTrue(out.endswith(b"chan+: "), "nothing more is printed")


class RepeatedSignals(StalledRun):
    """Signals that come several at a time, as from `timeout`, a double
    Ctrl-C, or a service manager and a script at once."""

    def test_signals_back_to_back_leave_no_output(self):
        cases = [
            ("two SIGTERMs", [signal.SIGTERM] * 2),
            ("two SIGINTs", [signal.SIGINT] * 2),
            ("a burst of 50 SIGINTs", [signal.SIGINT] * 50),
            ("SIGTERM, SIGINT, SIGHUP, SIGQUIT", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT]),
        ]
        for name, signals in cases:
            for attempt in range(ATTEMPTS):
                with self.subTest(signals=name, attempt=attempt):
                    proc, _ = self.stall()
                    for sig in signals:
                        os.kill(proc.pid, sig)
                    # Signals that wait together are taken in the system's
                    # own order, so any of them may be the one that ends it.
                    self.assert_ended_by(proc, *signals)
                    self.assertFalse((self.dir / "out.sgy").exists())

    def test_under_timeout(self):
        # `timeout` sends SIGTERM to the run and then to its whole process
        # group: two SIGTERMs back to back.
        timeout = shutil.which("timeout")
        if not timeout:
            self.skipTest("no timeout here")
        for attempt in range(ATTEMPTS):
            with self.subTest(while_="counting /dev/zero", attempt=attempt):
                proc = subprocess.run([timeout, "--preserve-status", "0.3",
                                       *harness.command(harness.QVD, "/dev/zero", "k.sgy")],
                                      input=b"100 250 1 1 1 1\n", capture_output=True, cwd=self.dir, timeout=60)
                self.assertEqual(proc.returncode, 128 + signal.SIGTERM)
                self.assertFalse((self.dir / "k.sgy").exists())
            with self.subTest(while_="writing", attempt=attempt):
                fifo = self.dir / f"in{attempt}.fifo"
                recorder = FifoRecorder(fifo, FED, stall=True)
                proc = subprocess.run([timeout, "--preserve-status", "1",
                                       *harness.command(harness.QVD, fifo.name, "out.sgy")],
                                      input=ONE_SAMPLE_A_TRACE.encode(), capture_output=True, cwd=self.dir,
                                      timeout=60)
                recorder.release()
                self.assertEqual(proc.returncode, 128 + signal.SIGTERM)
                self.assertTrue(proc.stdout.endswith(b"chan+: "), proc.stdout[-200:])
                self.assertFalse((self.dir / "out.sgy").exists())


class EverySignal(StalledRun):
    def test_each_ending_signal_cleans_up_and_ends_by_itself(self):
        self.assertTrue(signals_by_name("SIGINT", "SIGTERM", "SIGABRT", "SIGSEGV") <= set(ENDING_SIGNALS))
        for sig in ENDING_SIGNALS:
            if harness.UNDER_SANITIZER and sig in SANITIZER_SIGNALS:
                continue
            if harness.UNDER_QEMU and sig in QEMU_SIGNALS:
                continue
            for attempt in range(3):
                with self.subTest(signal=signal_name(sig), attempt=attempt):
                    proc, _ = self.stall()
                    os.kill(proc.pid, sig)
                    self.assert_ended_by(proc, sig)
                    self.assertFalse((self.dir / "out.sgy").exists())

    def test_a_cpu_time_limit(self):
        # A batch scheduler's or `ulimit -t`'s limit: SIGXCPU once a second of
        # CPU time is used, here while /dev/zero is counted.
        def limit_cpu():
            no_core_dump()
            resource.setrlimit(resource.RLIMIT_CPU, (1, 30))
        proc = subprocess.run(harness.command(harness.QVD, "/dev/zero", "k.sgy"), input=b"100 250 1 1 1 1\n",
                              capture_output=True, cwd=self.dir, timeout=120, preexec_fn=limit_cpu)
        self.assertEqual(proc.returncode, -signal.SIGXCPU)
        self.assertFalse((self.dir / "k.sgy").exists())


def other_user():
    """(uid, gid) to run qvd as, so that a folder's permissions bind it:
    nobody's when this test runs as root, this process's own otherwise;
    None when it is root and there is no user nobody."""
    if os.geteuid() != 0:
        return os.geteuid(), os.getegid()
    try:
        nobody = pwd.getpwnam("nobody")
    except KeyError:
        return None
    return nobody.pw_uid, nobody.pw_gid


class FolderChangesMeanwhile(StalledRun):
    """The output's folder forbids new files once the run is under way (a
    share remounted read-only, permissions tightened), or is removed: the
    run ends with a failure or by its signal, and nothing is left at the
    output's name or beside it. A folder that forbids new files from the
    start has an existing output written in place, and emptied should the
    run not finish."""

    def setUp(self):
        super().setUp()
        self.user = other_user()
        if self.user is None:
            self.skipTest("running as root and there is no user 'nobody' to run qvd as")
        os.chmod(self.dir, 0o755)
        os.chown(self.dir, *self.user)
        # A copy of qvd the other user can surely run, wherever the build is.
        self.qvd = self.dir / "qvd"
        shutil.copy(harness.QVD, self.qvd)

    def tearDown(self):
        os.chmod(self.dir, 0o755)  # so that it can be removed
        super().tearDown()

    def as_user(self):
        no_core_dump()
        if self.user != (os.geteuid(), os.getegid()):
            os.setgid(self.user[1])
            os.setgroups([])
            os.setuid(self.user[0])

    def stall_here(self, **kwargs):
        return self.stall(preexec_fn=kwargs.pop("preexec_fn", self.as_user), qvd=str(self.qvd), **kwargs)

    def assert_nothing_left(self, out):
        self.assertFalse(os.path.lexists(out), "nothing at the output's name")
        self.assertEqual(harness.temporary_names(out), [], "nothing beside it")

    def test_read_only_folder_then_a_signal(self):
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                proc, _ = self.stall_here()
                os.chmod(self.dir, 0o555)
                os.kill(proc.pid, signal.SIGTERM)
                self.assert_ended_by(proc, signal.SIGTERM)
                os.chmod(self.dir, 0o755)
                self.assert_nothing_left(self.dir / "out.sgy")

    def test_read_only_folder_then_a_write_failure(self):
        # The run waits after its headers for samples, having read only the
        # input's first bytes (as many as tell a SEG-Y file); the folder
        # turns read-only, then the samples come and their write passes a
        # file-size limit, as on a full disk.
        def limited():
            self.as_user()
            harness.limit_file_size()
        proc, recorder = self.stall_here(preexec_fn=limited, fed=FED[:harness.HEAD_BYTES], written=3600)
        os.chmod(self.dir, 0o555)
        with open(recorder.path, "wb") as more:  # a second writer, then both close
            recorder.release()
            more.write(FED)
        out, err = proc.communicate(timeout=60)
        os.chmod(self.dir, 0o755)
        self.assertEqual((proc.returncode, harness.without_warnings(err.decode())), (1, ""))
        self.assertTrue(out.endswith(b"I can't write output file!!\nDigit->     qvd [input_file] [output_file]\n"))
        self.assert_nothing_left(self.dir / "out.sgy")

    def assert_not_put_in_place(self, proc, recorder):
        """The stalled run, let go to its end, cannot take the output's name."""
        recorder.release()
        out, err = proc.communicate(timeout=60)
        self.assertEqual((proc.returncode, harness.without_warnings(err.decode())), (1, ""))
        self.assertTrue(out.endswith(b"I can't put the output file in place!!\n"
                                     b"Digit->     qvd [input_file] [output_file]\n"), out[-200:])

    def test_read_only_folder_then_the_end(self):
        proc, recorder = self.stall_here()
        os.chmod(self.dir, 0o555)
        self.assert_not_put_in_place(proc, recorder)
        os.chmod(self.dir, 0o755)
        self.assert_nothing_left(self.dir / "out.sgy")

    def test_folder_removed_then_the_end(self):
        # The output goes into a folder of its own, removed while the run
        # writes: the complete file has nowhere to go, and says so.
        folder = self.dir / "results"
        folder.mkdir()
        os.chown(folder, *self.user)
        proc, recorder = self.stall_here(output="results/out.sgy")
        os.rmdir(folder)
        self.assert_not_put_in_place(proc, recorder)
        self.assertFalse(folder.exists())

    def test_existing_output_in_a_folder_that_forbids_new_files(self):
        # Written in place, as it is the one file the run may write there:
        # right when the run ends, emptied when it is stopped.
        raw = EXAMPLE.read_bytes()
        self.write("in.raw", raw)
        out = self.write("out.sgy", b"an earlier result")
        os.chown(out, *self.user)
        inode = out.stat().st_ino
        os.chmod(self.dir, 0o555)
        proc = subprocess.run([*harness.command(str(self.qvd), "in.raw", "out.sgy")], input=b"100 250 1 1 5 0\n",
                              capture_output=True, cwd=self.dir, timeout=60, preexec_fn=self.as_user)
        self.assertEqual((proc.returncode, harness.without_warnings(proc.stderr.decode())), (0, ""))
        self.assertEqual((out.read_bytes(), out.stat().st_ino), (layout.expected_file(raw, 100, 250, 1, 1, 5, 0), inode))
        for attempt in range(3):
            with self.subTest(attempt=attempt, stopped=True):
                fifo = self.dir / f"in{attempt}.fifo"
                os.chmod(self.dir, 0o755)
                recorder = FifoRecorder(fifo, FED, stall=True)
                self.addCleanup(recorder.release)
                os.chmod(self.dir, 0o555)
                proc = subprocess.Popen(harness.command(str(self.qvd), fifo.name, "out.sgy"), cwd=self.dir,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        preexec_fn=self.as_user)
                self.addCleanup(proc.kill)
                proc.stdin.write(ONE_SAMPLE_A_TRACE.encode())
                proc.stdin.close()
                proc.stdin = None
                harness.wait_for_size_between(out, FIRST_WINDOW_WRITTEN - 1, 10**9, proc)
                os.kill(proc.pid, signal.SIGTERM)
                self.assert_ended_by(proc, signal.SIGTERM)
                self.assertEqual((out.stat().st_size, out.stat().st_ino), (0, inode), "emptied in place")


class KilledOrTwice(StalledRun):
    """What no handler sees: SIGKILL, the hard CPU-time limit (which bash's
    `ulimit -t` sets too), and a second run on the same output. The output's
    name holds the old file or a complete new one, never a half-written one."""

    EARLIER = b"an earlier result the user had" * 100

    def test_sigkill_mid_write(self):
        for before in [None, self.EARLIER]:
            for attempt in range(3):
                with self.subTest(existing_output=before is not None, attempt=attempt):
                    out = self.dir / "out.sgy"
                    proc, _ = self.stall(existing=before)
                    os.kill(proc.pid, signal.SIGKILL)
                    self.assert_ended_by(proc, signal.SIGKILL)
                    self.assertEqual(out.read_bytes() if out.exists() else None, before)
                    self.assertEqual(harness.temporary_names(out), [])

    def test_a_hard_cpu_time_limit(self):
        def limit_cpu():
            no_core_dump()
            resource.setrlimit(resource.RLIMIT_CPU, (1, 1))
        for before in [None, self.EARLIER]:
            with self.subTest(existing_output=before is not None):
                out = self.dir / "k.sgy"
                out.unlink(missing_ok=True)
                if before is not None:
                    out.write_bytes(before)
                proc = subprocess.run(harness.command(harness.QVD, "/dev/zero", "k.sgy"), input=b"100 250 1 1 1 1\n",
                                      capture_output=True, cwd=self.dir, timeout=120, preexec_fn=limit_cpu)
                self.assertIn(proc.returncode, [-signal.SIGKILL, -signal.SIGXCPU])
                self.assertEqual(out.read_bytes() if out.exists() else None, before)
                self.assertEqual(harness.temporary_names(out), [])

    def test_two_runs_on_one_output_one_interrupted(self):
        # As a loop over recordings with one line twice: both write out.sgy,
        # and Ctrl-C reaches one of them. The other ends with its own
        # complete file.
        self.write("in.raw", BIG_RAW)
        want = layout.transcript(counted(BIG_SAMPLES, BIG_SAMPLES), layout.FAREWELL)
        for before in [None, self.EARLIER]:
            for attempt in range(ATTEMPTS):
                with self.subTest(existing_output=before is not None, attempt=attempt):
                    out = self.dir / "out.sgy"
                    out.unlink(missing_ok=True)
                    if before is not None:
                        out.write_bytes(before)
                    first = start_qvd(["in.raw", "out.sgy"], ONE_SAMPLE_A_TRACE, self.dir)
                    second = start_qvd(["in.raw", "out.sgy"], ONE_SAMPLE_A_TRACE, self.dir)
                    for proc in [first, second]:
                        self.addCleanup(proc.kill)
                        wait_for_size_between(out, 3600, BIG_OUTPUT, proc)
                    first.send_signal(signal.SIGINT)
                    first.communicate(timeout=60)
                    self.assertEqual(first.returncode, -signal.SIGINT)
                    text, err = second.communicate(timeout=300)
                    self.assertEqual((second.returncode, err, text.decode()), (0, b"", want))
                    self.assertEqual(out.stat().st_size, BIG_OUTPUT)
                    self.assertEqual(harness.temporary_names(out), [])

    def test_two_runs_on_one_output_both_to_the_end(self):
        # Both write out.sgy at once; the first to finish takes the name,
        # and the second finds there a file it was not started over, which
        # it does not replace, and says so. Never a mix of the two.
        want = layout.expected_file(FED, 1, 250, 1, 1, 1, 1)
        for before in [None, self.EARLIER]:
            for attempt in range(3):
                with self.subTest(existing_output=before is not None, attempt=attempt):
                    out = self.dir / "out.sgy"
                    out.unlink(missing_ok=True)
                    if before is not None:
                        out.write_bytes(before)
                    runs = []
                    for run in range(2):
                        fifo = self.dir / f"both{attempt}-{run}.fifo"
                        recorder = FifoRecorder(fifo, FED, stall=True)
                        self.addCleanup(recorder.release)
                        proc = start_qvd([fifo.name, "out.sgy"], ONE_SAMPLE_A_TRACE, self.dir)
                        self.addCleanup(proc.kill)
                        runs.append((proc, recorder))
                    for proc, _ in runs:
                        wait_for_size_between(out, FIRST_WINDOW_WRITTEN - 1, 10**9, proc)
                    ends = []
                    for proc, recorder in runs:
                        recorder.release()
                        text, err = proc.communicate(timeout=60)
                        ends.append((proc.returncode, err, text.decode().rsplit("chan+: ", 1)[-1]))
                    self.assertEqual(ends[0], (0, b"", counted(len(FED) // 2, len(FED) // 2) + layout.FAREWELL))
                    self.assertEqual(ends[1], (1, b"", counted(len(FED) // 2, len(FED) // 2) +
                                               "I can't put the output file in place!!\n" + layout.USAGE))
                    self.assertEqual(out.read_bytes(), want)
                    self.assertEqual(harness.temporary_names(out), [])


@unittest.skipUnless(harness.UNDER_WINE, "the Windows build's own case")
class CtrlCTwice(QvdTestCase):
    """Under Wine a SIGINT reaches the program as a Ctrl-C event."""

    folder = MEMORY_FOLDER

    def test_two_ctrl_c_in_a_row(self):
        big = bytes(range(0, 256, 29)) * (2 * 2**20 // 9)
        self.write("in.raw", big)
        total = len(big) // 2
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                proc = harness.start_qvd(["in.raw", "out.sgy"], ONE_SAMPLE_A_TRACE, self.dir)
                self.addCleanup(proc.kill)
                harness.wait_for_size_between(self.dir / "out.sgy", 3600, 3600 + total * RECORD, proc)
                proc.send_signal(signal.SIGINT)
                proc.send_signal(signal.SIGINT)
                proc.communicate(timeout=60)
                self.assertEqual(proc.returncode, WINE_CTRL_C_STATUS)
                self.assertTrue(harness.gone_within(self.dir / "out.sgy"), "the file the run created is removed")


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
                self.assertEqual(harness.without_warnings(err.decode()), "")
                self.assertEqual((self.dir / "in.raw").read_bytes(), BIG_RAW)
                self.assertTrue(harness.gone_within(self.dir / "out.sgy"))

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
                self.assertEqual((proc.returncode, harness.without_warnings(err.decode())), (0, ""))
                self.assertEqual((self.dir / "out.sgy").read_bytes(),
                                 layout.expected_file(raw, 100, 250, 1, 1, 5, 0))


@unittest.skipIf(harness.UNDER_WINE, harness.NOT_UNDER_WINE)
class IgnoredSignals(QvdTestCase):
    """`nohup qvd ...` and a script's `qvd ... &` keep their meaning."""

    folder = MEMORY_FOLDER

    def test_a_signal_the_caller_ignores_stays_ignored(self):
        self.write("in.raw", BIG_RAW)
        out, err, code = run_qvd(["in.raw", "whole.sgy"], ONE_SAMPLE_A_TRACE, self.dir, timeout=300)
        self.assertEqual((harness.without_warnings(err), code), ("", 0))
        for sig in [signal.SIGHUP, signal.SIGINT]:
            with self.subTest(ignored=sig.name):
                proc = start_qvd(["in.raw", "out.sgy"], ONE_SAMPLE_A_TRACE, self.dir, preexec_fn=ignoring(sig))
                self.addCleanup(proc.kill)
                wait_for_size_between(self.dir / "out.sgy", 3600, BIG_OUTPUT, proc)
                proc.send_signal(sig)
                out, err = proc.communicate(timeout=300)
                self.assertEqual((proc.returncode, harness.without_warnings(err.decode())), (0, ""))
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
    """After a failure and after a termination signal, whatever the output's
    name named before the run is as it was, byte for byte, and nothing the
    run wrote is left at that name or beside it."""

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

    def assert_as_it_was(self, kind, inode):
        out, target = self.dir / "out.sgy", self.dir / "target.sgy"
        self.assertEqual(harness.temporary_names(out) + harness.temporary_names(target), [], "nothing beside it")
        if kind == "nothing there":
            self.assertTrue(harness.gone_within(out), "nothing at the output's name")
        elif kind == "a regular file with mode 0640":
            st = os.lstat(out)
            self.assertEqual((st.st_ino, stat.S_IMODE(st.st_mode), out.read_bytes()), (inode, 0o640, self.EARLIER))
        elif kind == "a file with a second hard link":
            for name in [out, self.dir / "keep.sgy"]:
                st = os.lstat(name)
                self.assertEqual((st.st_ino, st.st_nlink, name.read_bytes()), (inode, 2, self.EARLIER), name.name)
        elif kind == "a symbolic link to a file":
            self.assertEqual(os.readlink(out), "target.sgy", "the link stays")
            self.assertEqual((os.lstat(target).st_ino, target.read_bytes()), (inode, self.EARLIER))
        elif kind == "a dangling symbolic link":
            self.assertEqual(os.readlink(out), "target.sgy", "the link stays")
            self.assertFalse(target.exists(), "no target made")

    @unittest.skipIf(harness.UNDER_WINE, "under a file-size limit the wineserver itself crashes")
    def test_after_a_write_failure(self):
        self.write("in.raw", EXAMPLE.read_bytes())
        for kind in self.KINDS:
            with self.subTest(output=kind):
                inode = self.make_output(kind)
                self.assert_run(["in.raw", "out.sgy"], "100 250 1 1 5 0",
                                layout.transcript(counted(303, 3), "I can't write output file!!\n", layout.USAGE), 1,
                                preexec_fn=limit_file_size)
                self.assert_as_it_was(kind, inode)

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
                self.assert_as_it_was(kind, inode)


if __name__ == "__main__":
    harness.main()
