"""How the end-to-end tests start qvd (the binary named on the command line,
behind an emulator when the build is for another machine) and what they
share: a scratch folder per test, whole runs, and waiting on a run."""
import os
import re
import resource
import shlex
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import segy_layout as layout  # noqa: E402

# Exit status that CTest reports as "skipped": a tool the test needs is missing.
SKIP = 77

UNDER_SANITIZER = os.environ.get("QVD_SANITIZED") == "1"
EMULATOR = shlex.split(os.environ.get("QVD_EMULATOR", ""))
# A Windows build, run under Wine: its console is a text console with CR LF
# line ends, and what only POSIX hosts have (signals, FIFOs, resource limits,
# /proc, Unix symbolic links) is not there to test.
UNDER_WINE = any(os.path.basename(part).startswith("wine") for part in EMULATOR)
NOT_UNDER_WINE = "Wine runs the Windows build, which has no POSIX signals, FIFOs, resource limits or /proc"


# qemu-user translates another machine's code; it neither starts under an
# address-space limit nor writes gigabytes quickly. (A 32-bit build started
# through its own loader runs natively and is none of these.)
UNDER_QEMU = any(os.path.basename(part).startswith("qemu") for part in EMULATOR)


# The program under test, set by take_qvd_path.
QVD = None
EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "sample.raw"
MEMORY_FOLDER = "/dev/shm" if os.path.isdir("/dev/shm") else None


def take_qvd_path():
    """Removes the qvd path from sys.argv (before unittest sees it) and returns it."""
    global QVD
    if len(sys.argv) < 2:
        sys.exit(f"usage: {sys.argv[0]} PATH_TO_QVD [unittest options]")
    QVD = os.path.abspath(sys.argv.pop(1))
    return QVD


def signals_at_their_default():
    """A script started in the background of another (as autopkgtest starts
    the suite, or `&` in a shell script) starts with SIGINT and SIGQUIT
    ignored, and qvd, as it should, keeps them so: the tests that send them
    would wait in vain. The runs under test start with them at their
    default, as from a terminal; a test of an ignored signal ignores it in
    the run itself."""
    for name in ("SIGINT", "SIGQUIT"):
        sig = getattr(signal, name, None)  # Windows has no SIGQUIT
        if sig is not None and signal.getsignal(sig) == signal.SIG_IGN:
            signal.signal(sig, signal.default_int_handler if name == "SIGINT" else signal.SIG_DFL)


def main():
    """Runs the script's tests (those named on the command line after the qvd
    path, or all); exits 77, which CTest reports as skipped, when every one
    of them was skipped."""
    take_qvd_path()
    signals_at_their_default()
    result = unittest.main(verbosity=2, exit=False).result
    if result.wasSuccessful() and result.testsRun > 0 and len(result.skipped) == result.testsRun:
        sys.exit(SKIP)
    sys.exit(0 if result.wasSuccessful() else 1)


def command(qvd, *args):
    return [*EMULATOR, qvd, *args]


def console_text(data):
    """What qvd printed, with the Windows console's CR LF line ends as LF."""
    text = data.decode()
    return text.replace("\r\n", "\n") if UNDER_WINE else text


def window_bytes():
    """The size of qvd's window, from the build: CTest hands it over; run by
    hand (or against an installed qvd), it is read from the line of
    CMakeLists.txt that sets it for the program."""
    if "QVD_WINDOW_BYTES" in os.environ:
        return int(os.environ["QVD_WINDOW_BYTES"])
    cmake_lists = (Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_text()
    return int(re.search(r"^set\(QVD_WINDOW_BYTES (\d+)\)$", cmake_lists, re.MULTILINE).group(1))


# qvd converts a window of whole traces at a time: as many records of
# 240 + 4 * samples bytes as fit in this many bytes, and at least one.
WINDOW_BYTES = window_bytes()


def traces_per_window(samples):
    return max(1, WINDOW_BYTES // (240 + 4 * samples))


# What qvd reads of its input before it opens the output, to tell a SEG-Y
# file: both file headers and the first trace header.
HEAD_BYTES = 3600 + 240

# One sample a trace makes 244 output bytes of every 2 input bytes: 4 MiB of
# input give a 512 MB output that takes a while to write, long enough to be
# interrupted half-way.
ONE_SAMPLE_A_TRACE = "1 250 1 1 1 1\n"
BIG_RAW = bytes(range(0, 256, 29)) * (4 * 2**20 // 9) + bytes(4 * 2**20 % 9)
BIG_SAMPLES = len(BIG_RAW) // 2
BIG_OUTPUT = 3600 + BIG_SAMPLES * 244

# Under Wine a SIGINT reaches the program as Ctrl-C, and the run ends with
# STATUS_CONTROL_C_EXIT, of which a Unix exit status keeps the low byte.
WINE_CTRL_C_STATUS = 0xC000013A & 0xFF


class FifoRecorder:
    """A recorder writing into the FIFO at `path` (made if it is not there)
    on a thread of its own, as a field recorder would: `data` in pieces of
    `piece` bytes (all at once by default), then it closes the FIFO; or,
    with `stall`, keeps it open after the data until release(), so that a
    run reading it waits for more for as long as the test likes."""

    def __init__(self, path, data, piece=None, stall=False):
        self.path = path
        if not os.path.exists(path):
            os.mkfifo(path)
            os.chmod(path, 0o666)
        self.released = threading.Event()
        if not stall:
            self.released.set()
        self.thread = threading.Thread(target=self._feed, args=(data, piece or max(1, len(data))), daemon=True)
        self.thread.start()

    def _feed(self, data, piece):
        try:
            with open(self.path, "wb", buffering=0) as fifo:
                for start in range(0, len(data), piece):
                    fifo.write(data[start:start + piece])
                self.released.wait(timeout=120)
        except BrokenPipeError:
            pass

    def join(self, timeout=60):
        self.thread.join(timeout=timeout)

    def release(self):
        """Lets a stalled recorder close the FIFO, and waits for it to end."""
        self.released.set()
        # A run that ended before it opened the FIFO leaves the recorder
        # waiting in its open: a reader of our own lets it through.
        try:
            os.close(os.open(self.path, os.O_RDONLY | os.O_NONBLOCK))
        except OSError:
            pass
        self.join(timeout=10)


WARNING = "qvd: warning: "


def without_warnings(err):
    """Standard error less qvd's warning lines, which the tests of the
    warnings hold; the rest of the suite holds what else is there."""
    return "".join(line for line in err.splitlines(keepends=True) if not line.startswith(WARNING))


def run_qvd(args, answers, cwd, preexec_fn=None, timeout=120, warnings=False):
    """One whole run: returns (what it printed, its standard error, its
    status); the standard error without qvd's warnings unless `warnings`."""
    proc = subprocess.run(
        command(QVD, *args), input=answers.encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        cwd=cwd, timeout=timeout, preexec_fn=preexec_fn,
    )
    err = console_text(proc.stderr)
    return console_text(proc.stdout), err if warnings else without_warnings(err), proc.returncode


def start_qvd(args, answers, cwd, preexec_fn=None):
    """A run under way, its answers given; its stdout and stderr are pipes."""
    proc = subprocess.Popen(command(QVD, *args), cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, preexec_fn=preexec_fn)
    proc.stdin.write(answers.encode())
    proc.stdin.close()
    proc.stdin = None
    return proc


def failure(message):
    return layout.transcript(message + "\n", layout.USAGE)


def counted(total, traces):
    return f"Total samples #{total}\nTraces #{traces}\n"


def limit_file_size():
    """For preexec_fn: writes fail past 4000 bytes, as on a full disk."""
    resource.setrlimit(resource.RLIMIT_FSIZE, (4000, 4000))


def temporary_names(path):
    """The temporary names a run writing `path` uses beside it: .NAME.qvd-XXXXXX."""
    return sorted(path.parent.glob(f".{path.name}.qvd-*"))


def written_so_far(path, proc):
    """How many bytes of the output `path` the run `proc` has written, or
    None while it has none: its temporary name's size, or that of the
    unnamed file the run holds open in the same folder, or that of `path`
    itself where the run holds it open (written in place), these two found
    through /proc."""
    for name in temporary_names(path):
        try:
            return name.stat().st_size
        except FileNotFoundError:
            pass
    fds = Path(f"/proc/{proc.pid}/fd")
    try:
        entries = list(fds.iterdir())
    except (FileNotFoundError, PermissionError):
        return None
    folder = str(path.parent.resolve())
    itself = str(path.resolve())
    for entry in entries:
        try:
            target = os.readlink(entry)
            # An unnamed file shows as its folder, "/#INODE" and " (deleted)".
            if (target.startswith(folder + "/#") and target.endswith(" (deleted)")) or target == itself:
                return entry.stat().st_size
        except (FileNotFoundError, PermissionError):
            pass
    return None


def wait_for_size_between(path, low, high, proc, timeout=60):
    """Waits until the run `proc` has written more than `low` bytes of the
    output `path` and fewer than `high` (see written_so_far); a `low` of -1
    waits for the output to be opened."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        size = written_so_far(path, proc)
        size = -1 if size is None else size
        if low < size < high:
            return
        if proc.poll() is not None or size >= high:
            raise AssertionError(f"qvd ended or finished before it could be interrupted ({max(size, 0)} bytes)")
        time.sleep(0.001)
    raise AssertionError(f"{path} never grew past {low} bytes")


def gone_within(path, timeout=10):
    """True once `path` names nothing, waiting up to `timeout` seconds: under
    Wine a file marked for deletion goes when the wineserver has closed the
    ended program's handles, which can be a moment after the program itself
    has ended."""
    deadline = time.monotonic() + timeout
    while os.path.lexists(path):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


class QvdTestCase(unittest.TestCase):
    """A test with a scratch folder of its own, made in `folder` (None: the
    system's temporary folder)."""

    folder = None

    def setUp(self):
        # A clean-up rather than tearDown: it runs too when a subclass's
        # setUp skips or fails after this, and after the clean-ups that
        # the test adds later (the runs it started are stopped first).
        self.dir = Path(tempfile.mkdtemp(prefix="qvd-e2e-", dir=self.folder))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.dir)], check=False)

    def write(self, name, data):
        path = self.dir / name
        path.write_bytes(data)
        return path

    def assert_run(self, args, answers, stdout, status, **kwargs):
        out, err, code = run_qvd(args, answers, self.dir, **kwargs)
        self.assertEqual(out, stdout)
        self.assertEqual(err, "", "nothing goes to standard error")
        self.assertEqual(code, status)
