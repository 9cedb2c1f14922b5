"""How the end-to-end tests start qvd: the binary named on the command line,
behind an emulator when the build is for another machine."""
import os
import shlex
import sys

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


def take_qvd_path():
    """Removes the qvd path from sys.argv (before unittest sees it) and returns it."""
    if len(sys.argv) < 2:
        sys.exit(f"usage: {sys.argv[0]} PATH_TO_QVD [unittest options]")
    return os.path.abspath(sys.argv.pop(1))


def command(qvd, *args):
    return [*EMULATOR, qvd, *args]


def console_text(data):
    """What qvd printed, with the Windows console's CR LF line ends as LF."""
    text = data.decode()
    return text.replace("\r\n", "\n") if UNDER_WINE else text
