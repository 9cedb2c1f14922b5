#!/usr/bin/env python3
"""The Windows package: `cpack -G ZIP` in the build folder makes a zip of one
folder that holds qvd.exe (stripped), the README and the licence at its
top, and nothing else; the zipped qvd.exe converts the sample recording.

Usage: test_zip.py BUILD_DIR PROJECT_VERSION [unittest options]
"""
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import segy_layout as layout  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
BUILD = None
VERSION = None


class WindowsZip(unittest.TestCase):
    def test_zip_holds_the_program_its_guide_and_its_licence(self):
        with tempfile.TemporaryDirectory(prefix="qvd-zip-") as out:
            subprocess.run(["cpack", "-G", "ZIP", "-B", out], cwd=BUILD, check=True, stdout=subprocess.DEVNULL)
            zips = list(Path(out).glob("*.zip"))
            self.assertEqual(len(zips), 1, zips)
            top = f"quorvadel-{VERSION}-win64"
            with zipfile.ZipFile(zips[0]) as z:
                files = sorted(n for n in z.namelist() if not n.endswith("/"))
                self.assertEqual(files, [f"{top}/{name}" for name in ["LICENSE", "README.md", "qvd-probe.exe", "qvd.exe"]])
                self.assertEqual(z.read(f"{top}/LICENSE"), (ROOT / "LICENSE").read_bytes())
                self.assertEqual(z.read(f"{top}/README.md"), (ROOT / "README.md").read_bytes())
                z.extract(f"{top}/qvd.exe", out)
            qvd = Path(out) / top / "qvd.exe"
            raw = (ROOT / "examples" / "sample.raw").read_bytes()
            done = subprocess.run(harness.command(str(qvd), str(ROOT / "examples" / "sample.raw"), "out.sgy"),
                                  input=b"100 250 1 1 5 0\n", capture_output=True, cwd=out, timeout=120)
            self.assertEqual(done.returncode, 0, done.stdout)
            self.assertTrue(harness.console_text(done.stdout).endswith(layout.FAREWELL))
            self.assertEqual((Path(out) / "out.sgy").read_bytes(), layout.expected_file(raw, 100, 250, 1, 1, 5, 0))


if __name__ == "__main__":
    BUILD = Path(sys.argv.pop(1)).resolve()
    VERSION = sys.argv.pop(1)
    unittest.main(verbosity=2)
