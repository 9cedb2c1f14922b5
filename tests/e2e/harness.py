"""How the end-to-end tests start qvd: the binary named on the command line,
behind an emulator when the build is for another machine."""
import os
import shlex
import sys

# Exit status that CTest reports as "skipped": a tool the test needs is missing.
SKIP = 77

UNDER_SANITIZER = os.environ.get("QVD_SANITIZED") == "1"
EMULATOR = shlex.split(os.environ.get("QVD_EMULATOR", ""))


def take_qvd_path():
    """Removes the qvd path from sys.argv (before unittest sees it) and returns it."""
    if len(sys.argv) < 2:
        sys.exit(f"usage: {sys.argv[0]} PATH_TO_QVD [unittest options]")
    return os.path.abspath(sys.argv.pop(1))


def command(qvd, *args):
    return [*EMULATOR, qvd, *args]
