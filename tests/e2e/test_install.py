#!/usr/bin/env python3
"""Installing and packaging: `cmake --install` with a prefix and with DESTDIR,
the man page as man and groff render it, and the Debian package from
`cpack -G DEB`, whose qvd then converts the sample recording.

Usage: test_install.py BUILD_DIR PROJECT_VERSION [unittest options]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import segy_layout as layout  # noqa: E402

BUILD = None
VERSION = None
EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "sample.raw"
EXAMPLE_SIZE = 3600 + 3 * (240 + 4 * 100)


def run(*args, env=None, cwd=None, stdin=None):
    return subprocess.run(args, input=stdin, capture_output=True, text=True, env=env, cwd=cwd, timeout=300)


class Installed(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="qvd-install-"))
        self.addCleanup(shutil.rmtree, self.dir)

    def assert_converts(self, qvd):
        """The installed program converts the sample recording."""
        out = self.dir / "sample.sgy"
        done = run(str(qvd), str(EXAMPLE), str(out), stdin="100 250 1 1 5 0\n")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(done.stdout, layout.transcript("Total samples #303\nTraces #3\n", layout.FAREWELL))
        self.assertEqual(out.stat().st_size, EXAMPLE_SIZE)
        out.unlink()

    def test_install_honours_the_prefix(self):
        prefix = self.dir / "prefix"
        done = run("cmake", "--install", str(BUILD), "--prefix", str(prefix))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(os.access(prefix / "bin" / "qvd", os.X_OK))
        self.assertTrue((prefix / "share" / "man" / "man1" / "qvd.1").is_file())
        self.assert_converts(prefix / "bin" / "qvd")

    def test_install_honours_destdir(self):
        stage = self.dir / "stage"
        done = run("cmake", "--install", str(BUILD), "--prefix", "/opt/qvd",
                   env={**os.environ, "DESTDIR": str(stage)})
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(os.access(stage / "opt" / "qvd" / "bin" / "qvd", os.X_OK))
        self.assertTrue((stage / "opt" / "qvd" / "share" / "man" / "man1" / "qvd.1").is_file())

    def test_man_page_renders_without_warnings(self):
        prefix = self.dir / "prefix"
        self.assertEqual(run("cmake", "--install", str(BUILD), "--prefix", str(prefix)).returncode, 0)
        page = prefix / "share" / "man" / "man1" / "qvd.1"
        if not shutil.which("groff"):
            self.skipTest("groff not found")
        checked = run("groff", "-ww", "-man", "-z", str(page))
        self.assertEqual((checked.returncode, checked.stdout, checked.stderr), (0, "", ""))
        if not shutil.which("man"):
            self.skipTest("man not found")
        shown = run("man", "-l", str(page), env={**os.environ, "MANWIDTH": "80"})
        self.assertEqual(shown.returncode, 0)
        self.assertEqual(shown.stderr, "")
        text = re.sub(".\b", "", shown.stdout)  # undo the overstrike of bold and underline
        for section in ["NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "FILES", "EXAMPLES", "NOTES"]:
            self.assertIn(f"\n{section}\n", text)
        self.assertIn("qvd input_file output_file", text)


class DebianPackage(unittest.TestCase):
    def test_package_contents_metadata_and_program(self):
        for tool in ["cpack", "dpkg-deb", "dpkg-shlibdeps"]:
            if not shutil.which(tool):
                self.skipTest(f"{tool} not found")
        work = Path(tempfile.mkdtemp(prefix="qvd-deb-"))
        self.addCleanup(shutil.rmtree, work)
        made = run("cpack", "-G", "DEB", "-B", str(work), "--config", str(BUILD / "CPackConfig.cmake"))
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        debs = list(work.glob("*.deb"))
        self.assertEqual(len(debs), 1, made.stdout)
        deb = str(debs[0])

        listing = run("dpkg-deb", "-c", deb).stdout
        files = {line.split()[-1] for line in listing.splitlines()}
        self.assertIn("./usr/bin/qvd", files)
        self.assertIn("./usr/share/man/man1/qvd.1", files)

        fields = {name: run("dpkg-deb", "-f", deb, name).stdout.strip()
                  for name in ["Package", "Version", "Section", "Description", "Depends"]}
        self.assertEqual(fields["Package"], "quorvadel")
        self.assertEqual(fields["Version"], VERSION)
        self.assertEqual(fields["Section"], "science")
        summary, _, long_text = fields["Description"].partition("\n")
        self.assertEqual(summary, "convert raw 16-bit recordings into SEG-Y files with IEEE samples")
        self.assertIn("SEG-Y revision 0", long_text)
        self.assertIn("libc6", fields["Depends"])

        root = work / "root"
        self.assertEqual(run("dpkg-deb", "-x", deb, str(root)).returncode, 0)
        out = work / "sample.sgy"
        done = run(str(root / "usr" / "bin" / "qvd"), str(EXAMPLE), str(out), stdin="100 250 1 1 5 0\n")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertTrue(done.stdout.endswith(layout.FAREWELL))
        self.assertEqual(out.stat().st_size, EXAMPLE_SIZE)


if __name__ == "__main__":
    BUILD = Path(sys.argv.pop(1)).resolve()
    VERSION = sys.argv.pop(1)
    unittest.main(verbosity=2)
