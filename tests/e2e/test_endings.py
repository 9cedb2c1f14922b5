#!/usr/bin/env python3
"""How a run ends when it is stopped half-way through writing: by repeated
signals, by every signal that ends a process, under `timeout` and a CPU-time
limit, in a folder that forbids deleting, by a signal the caller ignores or
while it waits for a FIFO's reader, and the clean-up rule after a failure
and after a signal for every kind of output. Whatever happens, no
half-written output is left: the file the run created is gone, or empty at
worst where it cannot be removed, and a file that existed is emptied in place.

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

    def stall(self, preexec_fn=no_core_dump, qvd=None, fed=FED, written=FIRST_WINDOW_WRITTEN):
        """Starts a run of `qvd` (the one under test by default) on a FIFO
        that is fed `fed` and then stalls; returns the run and the recorder
        once out.sgy, in the test's folder, holds `written` bytes or more."""
        self.fifos = getattr(self, "fifos", 0) + 1
        (self.dir / "out.sgy").unlink(missing_ok=True)  # what an attempt that failed left behind
        fifo = self.dir / f"in{self.fifos}.fifo"
        recorder = FifoRecorder(fifo, fed, stall=True)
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


class UndoWithoutTheFolder(StalledRun):
    """The output's folder forbids deleting once the run is under way (a
    share remounted read-only, permissions tightened), or the output is
    renamed away: the clean-up still leaves no half-written file."""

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
                self.assertEqual(err, b"")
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
            self.assertTrue(harness.gone_within(out), "the file the run created is removed")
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


if __name__ == "__main__":
    harness.main()
