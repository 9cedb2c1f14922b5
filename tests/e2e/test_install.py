#!/usr/bin/env python3
"""Installing: `cmake --install` with a prefix and with DESTDIR, the files it
installs, the man page as man and groff render it, the one version that
debian/changelog, the build and the man page share, and the README's first
command on a machine without GoogleTest. (The Debian package itself is
built, checked and tested by the package leg of .ci/run.)

Usage: test_install.py BUILD_DIR PROJECT_VERSION [unittest options]
"""
import gzip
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
ROOT = Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "sample.raw"
MAN_PAGE = Path("share") / "man" / "man1" / "qvd.1.gz"
PROBE_MAN_PAGE = Path("share") / "man" / "man1" / "qvd-probe.1.gz"
EXAMPLE_SIZE = 3600 + 3 * (240 + 4 * 100)


def run(*args, env=None, cwd=None, stdin=None):
    return subprocess.run(args, input=stdin, capture_output=True, text=True, env=env, cwd=cwd, timeout=300)


class Installed(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="qvd-install-"))
        self.addCleanup(shutil.rmtree, self.dir)
        # `cmake --install` records what it installed in the build folder; the
        # user's own record of a real install is put back as it was.
        manifest = BUILD / "install_manifest.txt"
        if manifest.exists():
            kept = manifest.read_bytes()
            self.addCleanup(manifest.write_bytes, kept)
        else:
            self.addCleanup(manifest.unlink, missing_ok=True)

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
        installed = sorted(str(p.relative_to(prefix)) for p in prefix.rglob("*") if not p.is_dir())
        examples = [f"share/doc/quorvadel/examples/{name}"
                    for name in ["make_sample.py", "quicklook.py", "qvd_segy.py", "sample.raw", "set_headers.py"]]
        self.assertEqual(installed, ["bin/qvd", "bin/qvd-probe", "share/doc/quorvadel/changelog.gz",
                                     "share/doc/quorvadel/copyright", *examples, str(PROBE_MAN_PAGE), str(MAN_PAGE)])
        self.assertEqual((prefix / examples[3]).read_bytes(), EXAMPLE.read_bytes())
        self.assertTrue(os.access(prefix / "bin" / "qvd", os.X_OK))
        self.assertTrue(os.access(prefix / "bin" / "qvd-probe", os.X_OK))
        # The copyright file carries the project's licence, word for word.
        copyright_text = (prefix / "share" / "doc" / "quorvadel" / "copyright").read_text()
        licence = (ROOT / "LICENSE").read_text()
        body = licence[licence.index("Permission is hereby granted"):].rstrip("\n").split("\n")
        self.assertIn("\n".join(" " + line if line else " ." for line in body), copyright_text)
        self.assertIn("Copyright: 2026 the quorvadel project", copyright_text)
        self.assertEqual(gzip.decompress((prefix / "share" / "doc" / "quorvadel" / "changelog.gz").read_bytes()),
                         (ROOT / "debian" / "changelog").read_bytes())
        self.assert_converts(prefix / "bin" / "qvd")

    def test_install_honours_destdir(self):
        stage = self.dir / "stage"
        done = run("cmake", "--install", str(BUILD), "--prefix", "/opt/qvd",
                   env={**os.environ, "DESTDIR": str(stage)})
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(os.access(stage / "opt" / "qvd" / "bin" / "qvd", os.X_OK))
        self.assertTrue((stage / "opt" / "qvd" / MAN_PAGE).is_file())

    def test_man_page_renders_without_warnings_and_names_every_message(self):
        if not shutil.which("groff"):
            self.skipTest("groff not found")
        for page in ["qvd.1", "qvd-probe.1"]:
            checked = run("groff", "-ww", "-man", "-z", str(ROOT / "doc" / page))
            self.assertEqual((checked.returncode, checked.stdout, checked.stderr), (0, "", ""), page)
        if not shutil.which("man"):
            self.skipTest("man not found")
        prefix = self.dir / "prefix"
        self.assertEqual(run("cmake", "--install", str(BUILD), "--prefix", str(prefix)).returncode, 0)
        shown = run("man", "-l", str(prefix / MAN_PAGE), env={**os.environ, "MANWIDTH": "80", "LC_ALL": "C"})
        self.assertEqual(shown.returncode, 0)
        self.assertEqual(shown.stderr, "")
        text = re.sub(".\b", "", shown.stdout)  # undo the overstrike of bold and underline
        for section in ["NAME", "SYNOPSIS", "DESCRIPTION", "DIAGNOSTICS", "EXIT STATUS", "FILES", "EXAMPLES",
                        "NOTES", "SEE ALSO", "REPORTING BUGS"]:
            self.assertIn(f"\n{section}\n", text)
        self.assertIn("qvd [option]... input_file output_file", text)
        self.assertIn("segyio-catb(1), segyio-cath(1)", text)
        self.assertIn(layout.CONTACT_ADDRESS, text)

        # Every fixed message the program has, and the two made from a prompt.
        diagnostics = text[text.index("\nDIAGNOSTICS\n"):text.index("\nEXIT STATUS\n")]
        flowing = " ".join(diagnostics.replace("-\n", "-").split())
        source = (ROOT / "programs" / "qvd" / "console_dialogue.h").read_text()
        messages = re.findall(r'inline constexpr std::string_view \w+ = "([^"]*)";', source)
        self.assertGreaterEqual(len(messages), 10)
        for message in messages + ["prompt must be a whole number!!", "No answer for prompt: the input ended!!",
                                   "prompt must be from -2147483648 to 2147483647!!"]:
            self.assertIn(" ".join(message.split()), flowing)


class OneVersion(unittest.TestCase):
    def test_changelog_build_and_man_page_agree(self):
        newest = (ROOT / "debian" / "changelog").read_text().splitlines()[0]
        self.assertRegex(newest, r"^quorvadel \([0-9.]+\) ")
        self.assertEqual(newest.split()[1], f"({VERSION})")
        title = next(line for line in (ROOT / "doc" / "qvd.1").read_text().splitlines() if line.startswith(".TH"))
        self.assertIn(f'"quorvadel {VERSION}"', title)


class FirstReadmeCommand(unittest.TestCase):
    def test_builds_and_converts_without_googletest(self):
        # The README's first command, in a copy of the sources, with
        # GoogleTest made unfindable as on a machine with only a compiler and CMake.
        readme = (ROOT / "README.md").read_text()
        command = re.search(r"```sh\n(cmake -S \. -B build && .*)\n```", readme).group(1)
        work = Path(tempfile.mkdtemp(prefix="qvd-readme-"))
        self.addCleanup(shutil.rmtree, work)
        tree = work / "quorvadel"
        # Links copied as links: a package build leaves some under debian/
        # that point at files it has removed again.
        shutil.copytree(ROOT, tree, symlinks=True,
                        ignore=shutil.ignore_patterns(".git", "build*", "obj-*", "__pycache__", ".debhelper"))
        blind = command.replace("cmake -S . -B build", "cmake -S . -B build -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", 1)
        done = run("sh", "-c", blind, cwd=tree)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("GoogleTest not found: building qvd without its tests", done.stdout)
        self.assertTrue(done.stdout.endswith(layout.FAREWELL))
        self.assertEqual((tree / "sample.sgy").stat().st_size, EXAMPLE_SIZE)


if __name__ == "__main__":
    BUILD = Path(sys.argv.pop(1)).resolve()
    VERSION = sys.argv.pop(1)
    unittest.main(verbosity=2)
