#!/usr/bin/env python3
"""How a run ends when it is stopped half-way through writing: by repeated
signals, by every signal that ends a process, under `timeout` and a CPU-time
limit, and in a folder that forbids deleting. Whatever happens, no
half-written output is left: the file the run created is gone, or empty at
worst where it cannot be removed.

A run is stalled half-way with a FIFO input that a recorder stops feeding:
the output then holds the headers and some traces, and the run waits for
more samples, for as long as the test likes.

Usage: test_endings.py PATH_TO_QVD [unittest options]
"""
import os
import pwd
import resource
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
from harness import MEMORY_FOLDER, QvdTestCase  # noqa: E402

ONE_SAMPLE_A_TRACE = "1 250 1 1 1 1\n"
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


class StalledRecorder:
    """A recorder on a FIFO that writes `data` and then stops, keeping the
    FIFO open until release(), so that the run reading it waits."""

    def __init__(self, path, data=FED):
        self.path = path
        os.mkfifo(path)
        os.chmod(path, 0o666)
        self.released = threading.Event()
        self.thread = threading.Thread(target=self._feed, args=(data,), daemon=True)
        self.thread.start()

    def _feed(self, data):
        try:
            with open(self.path, "wb", buffering=0) as fifo:
                fifo.write(data)
                self.released.wait(timeout=120)
        except BrokenPipeError:
            pass

    def release(self):
        self.released.set()
        # A run that ended before it opened the FIFO leaves the recorder
        # waiting in its open: a reader of our own lets it through.
        try:
            os.close(os.open(self.path, os.O_RDONLY | os.O_NONBLOCK))
        except OSError:
            pass
        self.thread.join(timeout=10)


@unittest.skipIf(harness.UNDER_WINE, harness.NOT_UNDER_WINE)
class StalledRun(QvdTestCase):
    folder = MEMORY_FOLDER

    def stall(self, preexec_fn=no_core_dump, qvd=None, fed=FED, written=FIRST_WINDOW_WRITTEN):
        """Starts a run of `qvd` (the one under test by default) on a FIFO
        that is fed `fed` and then stalls; returns the run and the recorder
        once out.sgy, in the test's folder, holds `written` bytes or more."""
        self.fifos = getattr(self, "fifos", 0) + 1
        (self.dir / "out.sgy").unlink(missing_ok=True)  # what an attempt that failed left behind
        fifo = self.dir / f"in{self.fifos}.fifo"
        recorder = StalledRecorder(fifo, fed)
        self.addCleanup(recorder.release)
        proc = subprocess.Popen(harness.command(qvd or harness.QVD, str(fifo), "out.sgy"),
                                cwd=self.dir, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=preexec_fn)
        self.addCleanup(proc.kill)
        proc.stdin.write(ONE_SAMPLE_A_TRACE.encode())
        proc.stdin.close()
        proc.stdin = None
        harness.wait_for_size_between(self.dir / "out.sgy", written - 1, 10**9, proc)
        return proc, recorder

    def assert_ended_by(self, proc, *signals):
        """The run ended by one of `signals`, printing nothing more."""
        out, err = proc.communicate(timeout=60)
        self.assertIn(proc.returncode, [-sig for sig in signals], f"ended by the signal itself; printed {out[-200:]!r}")
        if harness.UNDER_QEMU:
            # qemu-user's own note on a signal that dumps core, not qvd's.
            err = b"".join(line for line in err.splitlines(keepends=True)
                           if not line.startswith(b"qemu: uncaught target signal"))
        self.assertEqual(err, b"")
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
                recorder = StalledRecorder(fifo)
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
    """(uid, gid) of a user other than root that the test may run qvd as, or
    None when this test is not root (it then stays itself) or has none."""
    if os.geteuid() != 0:
        return None
    try:
        nobody = pwd.getpwnam("nobody")
    except KeyError:
        return False
    return nobody.pw_uid, nobody.pw_gid


class UndoWithoutTheFolder(StalledRun):
    """The output's folder forbids deleting once the run is under way (a
    share remounted read-only, permissions tightened), or the output is
    renamed away: the clean-up still leaves no half-written file."""

    def setUp(self):
        super().setUp()
        user = other_user()
        if user is False:
            self.skipTest("running as root and there is no user 'nobody' to run qvd as")
        self.user = user
        os.chmod(self.dir, 0o755)
        if user:
            os.chown(self.dir, *user)
        # A copy of qvd the other user can surely run, wherever the build is.
        self.qvd = self.dir / "qvd"
        shutil.copy(harness.QVD, self.qvd)

    def tearDown(self):
        os.chmod(self.dir, 0o755)  # so that it can be removed
        super().tearDown()

    def as_user(self):
        no_core_dump()
        if self.user:
            os.setgid(self.user[1])
            os.setgroups([])
            os.setuid(self.user[0])

    def stall_here(self, **kwargs):
        return self.stall(preexec_fn=kwargs.pop("preexec_fn", self.as_user), qvd=str(self.qvd), **kwargs)

    def test_read_only_folder_then_a_signal(self):
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                proc, _ = self.stall_here()
                os.chmod(self.dir, 0o555)
                os.kill(proc.pid, signal.SIGTERM)
                self.assert_ended_by(proc, signal.SIGTERM)
                os.chmod(self.dir, 0o755)
                out = self.dir / "out.sgy"
                self.assertEqual(out.stat().st_size, 0, "emptied, since it could not be removed")
                out.unlink()

    def test_read_only_folder_then_a_write_failure(self):
        # The run waits after its headers for samples, having read only the
        # input's first bytes; the folder turns read-only, then the samples
        # come and their write passes a file-size limit, as on a full disk.
        def limited():
            self.as_user()
            harness.limit_file_size()
        proc, recorder = self.stall_here(preexec_fn=limited, fed=FED[:3600], written=3600)
        os.chmod(self.dir, 0o555)
        with open(recorder.path, "wb") as more:  # a second writer, then both close
            recorder.release()
            more.write(FED)
        out, err = proc.communicate(timeout=60)
        os.chmod(self.dir, 0o755)
        self.assertEqual((proc.returncode, err), (1, b""))
        self.assertTrue(out.endswith(b"I can't write output file!!\nDigit->     qvd [input_file] [output_file]\n"))
        self.assertEqual((self.dir / "out.sgy").stat().st_size, 0)

    def test_output_renamed_away_then_a_signal(self):
        proc, _ = self.stall_here()
        os.rename(self.dir / "out.sgy", self.dir / "moved.sgy")
        os.kill(proc.pid, signal.SIGTERM)
        self.assert_ended_by(proc, signal.SIGTERM)
        self.assertFalse((self.dir / "out.sgy").exists())
        self.assertEqual((self.dir / "moved.sgy").stat().st_size, 0, "the file the run wrote is emptied")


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
                self.assertEqual(proc.returncode, 0xC000013A & 0xFF)
                self.assertFalse((self.dir / "out.sgy").exists())


if __name__ == "__main__":
    harness.main()
