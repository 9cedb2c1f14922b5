#!/usr/bin/env python3
"""qvd's command-line options run as a script runs them: each held against
the same run through the dialogue, byte for byte; the values refused with
the dialogue's own messages; --help, --version, --dry-run, --quiet, the
warnings, --samples auto, and --skip and --byte-order against the prepared
little-endian file, from a file and from a pipe.

Usage: test_options.py PATH_TO_QVD [unittest options]
"""
import json
import random
import re
import shlex
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import segy_layout as layout  # noqa: E402
from harness import EXAMPLE, QvdTestCase, counted, run_qvd  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
MAKE_SAMPLE = ROOT / "examples" / "make_sample.py"


def shot_gather():
    """48 traces of 1000 samples that qvd-probe names (each trace's noise its own)."""
    return subprocess.run([sys.executable, str(MAKE_SAMPLE), "--shot-gather", "--channel-noise", "-"],
                          capture_output=True, check=True).stdout


def swapped(raw):
    return bytes(b for pair in zip(raw[1::2], raw[0::2]) for b in pair)


def run_closed_stdin(args, cwd):
    """A run with no standard input at all: it must not need one."""
    proc = subprocess.run(harness.command(harness.QVD, *args), stdin=subprocess.DEVNULL, capture_output=True,
                          cwd=cwd, timeout=120)
    return harness.console_text(proc.stdout), harness.console_text(proc.stderr), proc.returncode


def through_a_pipe(qvd_args, source, cwd):
    """qvd run by bash with `source` given as a pipe (`<(cat source)`) in place of
    the word "PIPE" in its arguments; None where bash cannot hand a Windows
    program a pipe by name (under Wine)."""
    if harness.UNDER_WINE:
        return None
    words = [f"<(cat {shlex.quote(source)})" if a == "PIPE" else shlex.quote(a) for a in qvd_args]
    script = " ".join([shlex.quote(part) for part in harness.command(harness.QVD)] + words)
    proc = subprocess.run(["bash", "-c", script], cwd=cwd, capture_output=True, timeout=60)
    return harness.console_text(proc.stdout), proc.stderr.decode(), proc.returncode


VERSION = re.match(r"quorvadel \(([0-9.]+)\)", (ROOT / "debian" / "changelog").read_text()).group(1)
OPTION = r"(?<![\w-])(--?[A-Za-z][\w-]*)"


def prompts_of(answers_given):
    """The prompts the dialogue prints for the questions not given."""
    return "".join(prompt for prompt in layout.PROMPTS if prompt[:-2] not in answers_given)


class OptionsAnswerTheDialogue(QvdTestCase):
    def test_each_option_set_gives_the_dialogues_bytes(self):
        raw = EXAMPLE.read_bytes()
        self.write("in.raw", raw)
        # The dialogue's run for 100 250 7 2 5 3; each option set below
        # answers some questions, the rest are piped as the dialogue asks them.
        expected = layout.expected_file(raw, 100, 250, 7, 2, 5, 3)
        cases = [
            ([], "100 250 7 2 5 3\n", set()),
            (["--samples", "100"], "250 7 2 5 3\n", {"Samples"}),
            (["-s100", "-i", "250"], "7 2 5 3\n", {"Samples", "Sample interval"}),
            (["--interval=250", "--channel", "5,3"], "100 7 2\n", {"Sample interval", "chan0", "chan+"}),
            (["--ffid", "7"], "100 250 2 5 3\n", {"ffid0"}),  # its STEP asked, as others are
            (["in.raw", "-s", "100", "out.sgy", "-i", "250", "--ffid=7,2", "--channel", "5,3"], "", {p[:-2] for p in layout.PROMPTS}),
        ]
        for options, piped, given in cases:
            with self.subTest(options=options):
                (self.dir / "out.sgy").unlink(missing_ok=True)
                files = [] if "in.raw" in options else ["in.raw", "out.sgy"]
                out, err, code = run_qvd(options + files, piped, self.dir)
                self.assertEqual((err, code), ("", 0))
                self.assertEqual(out, layout.BANNER + prompts_of(given) + counted(303, 3) + layout.FAREWELL)
                self.assertEqual((self.dir / "out.sgy").read_bytes(), expected)

    def test_a_step_left_out_is_one_when_all_else_is_given(self):
        raw = EXAMPLE.read_bytes()
        self.write("in.raw", raw)
        out, err, code = run_closed_stdin(["-s", "100", "-i", "250", "--ffid", "7", "--channel", "5",
                                           "in.raw", "out.sgy"], self.dir)
        self.assertEqual((out, err, code), (layout.BANNER + counted(303, 3) + layout.FAREWELL,
                                            "qvd: warning: the last 3 samples are no whole trace of 100 and are "
                                            "not converted\n", 0))
        self.assertEqual((self.dir / "out.sgy").read_bytes(), layout.expected_file(raw, 100, 250, 7, 1, 5, 1))

    def test_quiet_prints_nothing_but_a_failure(self):
        self.write("in.raw", EXAMPLE.read_bytes())
        given = ["-q", "-s", "100", "-i", "250", "--ffid", "1,1", "--channel", "5,0"]
        self.assertEqual(run_closed_stdin(given + ["in.raw", "out.sgy"], self.dir), ("", "", 0))
        self.assertTrue((self.dir / "out.sgy").exists())
        self.assertEqual(run_closed_stdin(given + ["missing.raw", "out2.sgy"], self.dir),
                         ("I can't open input file!!\n", "", 1))
        # The questions not given are still read, without their prompts.
        out, err, code = run_qvd(["--quiet", "in.raw", "out3.sgy"], "100 250 1 1 5 0\n", self.dir, warnings=True)
        self.assertEqual((out, err, code), ("", "", 0))

    def test_double_dash_ends_the_options(self):
        raw = EXAMPLE.read_bytes()
        self.write("-x", raw)
        out, err, code = run_closed_stdin(["-s", "100", "-i", "250", "--ffid", "1,1", "--channel", "5,0",
                                           "--", "-x", "-y.sgy"], self.dir)
        self.assertEqual(code, 0, out)
        self.assertEqual((self.dir / "-y.sgy").read_bytes(), layout.expected_file(raw, 100, 250, 1, 1, 5, 0))


class RefusedAtOnce(QvdTestCase):
    def test_wrong_values_get_the_dialogues_messages_before_any_question(self):
        self.write("in.raw", EXAMPLE.read_bytes())
        cases = [
            (["--samples", "0"], "Samples must be from 1 to 65535!!"),
            (["-s", "65536"], "Samples must be from 1 to 65535!!"),
            (["--samples=12abc"], "Samples must be a whole number!!"),
            (["--samples", "1 2"], "Samples must be a whole number!!"),
            (["--samples="], "Samples must be a whole number!!"),
            (["-i", "-1"], "Sample interval must be from 0 to 65535!!"),
            (["--interval", "x"], "Sample interval must be a whole number!!"),
            (["--ffid", "2147483648"], "ffid0 must be from -2147483648 to 2147483647!!"),
            (["--ffid", "1,"], "ffid+ must be a whole number!!"),
            (["--channel", "1,2,3"], "chan+ must be a whole number!!"),
            (["--channel", "-2147483649,1"], "chan0 must be from -2147483648 to 2147483647!!"),
            (["--skip", "-1"], "Bytes to skip must be a whole number from 0 up!!"),
            (["--byte-order", "middle"], "Byte order must be little or big!!"),
            (["--bogus"], "Unknown option --bogus!!"),
            (["-x"], "Unknown option -x!!"),
            (["-qV"], "Unknown option -qV!!"),
            (["--quiet=yes"], "Option --quiet takes no value!!"),
            (["in.raw", "out.sgy", "--samples"], "Option --samples needs a value!!"),
            (["--dry-run", "in.raw"], "No input file!!"),
        ]
        for options, message in cases:
            with self.subTest(options=options):
                words = options if "in.raw" in options else options + ["in.raw", "out.sgy"]
                out, err, code = run_closed_stdin(words, self.dir)
                self.assertEqual((out, err, code), (message + "\n" + layout.USAGE, "", 1))
                self.assertFalse((self.dir / "out.sgy").exists())

    def test_help_and_version_print_before_anything_is_read(self):
        for words in (["--help"], ["-h"], ["--help", "in.raw", "out.sgy"]):
            with self.subTest(words=words):
                out, err, code = run_closed_stdin(words, self.dir)
                self.assertEqual((err, code), ("", 0))
                self.assertTrue(out.startswith("usage: qvd [OPTION]... INPUT OUTPUT\n"), out)
        for words in (["--version"], ["-V"]):
            self.assertEqual(run_closed_stdin(words, self.dir), (f"qvd (quorvadel) {VERSION}\n", "", 0))
        self.assertFalse((self.dir / "out.sgy").exists())

    def test_help_and_the_man_page_name_the_same_options(self):
        out = run_closed_stdin(["--help"], self.dir)[0]
        in_help = set(re.findall(OPTION, out.split("\n\n", 2)[2]))
        page = (ROOT / "doc" / "qvd.1").read_text().replace("\\-", "-")
        options_section = page[page.index(".SH OPTIONS"):page.index(".SH WARNINGS")]
        headings = re.findall(r"^\.TP\n(.*)$", options_section, re.M)
        in_page = {word for heading in headings for word in re.findall(OPTION, heading)}
        self.assertEqual(in_help, in_page)
        self.assertGreaterEqual(len(in_help), 14)
        synopsis = page[page.index(".SH SYNOPSIS"):page.index(".SH DESCRIPTION")]
        self.assertEqual(set(re.findall(OPTION, synopsis)), {"--help", "--version"})
        self.assertTrue(out.startswith("usage: qvd [OPTION]... INPUT OUTPUT\n"))


class DryRunAndWarnings(QvdTestCase):
    def test_dry_run_counts_and_creates_nothing(self):
        raw = EXAMPLE.read_bytes()  # 303 samples and an odd byte
        self.write("in.raw", raw)
        self.write("old.sgy", b"old output")
        summary = counted(303, 3) + "Samples left over #3\nOutput bytes #5520\nDry run: no output written\n"
        for name, source in (("a file", "in.raw"), ("a pipe", None)):
            with self.subTest(input=name):
                args = ["--dry-run", "-s", "100", "-i", "250", "--ffid", "1", "--channel", "1"]
                if source:
                    out, err, code = run_qvd(args + [source, "old.sgy"], "", self.dir, warnings=True)
                else:
                    piped = through_a_pipe(args + ["PIPE", "old.sgy"], "in.raw", self.dir)
                    if piped is None:
                        continue
                    out, err, code = piped
                self.assertEqual((out, code), (layout.BANNER + summary, 0))
                self.assertIn("the last 3 samples are no whole trace", err)
                self.assertEqual((self.dir / "old.sgy").read_bytes(), b"old output")
        out = run_closed_stdin(["--dry-run", "-s", "100", "-i", "250", "--ffid", "1", "--channel", "1",
                                "in.raw", "new.sgy"], self.dir)[0]
        self.assertFalse((self.dir / "new.sgy").exists(), out)

    def test_warnings_for_answers_that_readers_mishandle(self):
        self.write("in.raw", bytes(2 * 40000))  # one trace of 40000 samples, none left over
        left = "qvd: warning: the last 3 samples are no whole trace of 100 and are not converted\n"
        cases = [
            ("40000 250", "qvd: warning: 40000 samples per trace: readers that take the field as signed "
                          "(segyio among them) refuse the file or crash above 32767\n"),
            ("20000 0", "qvd: warning: a sample interval of 0: readers take it as unknown, and many then assume "
                        "4000 us\n"),
            ("20000 2", "qvd: warning: a sample interval of 2 us: were 2 ms (2000 us) meant?\n"),
            ("20000 10", ""),
            ("32767 1000", "qvd: warning: the last 7233 samples are no whole trace of 32767 and are not "
                           "converted\n"),
        ]
        for answers, warning in cases:
            with self.subTest(answers=answers):
                out, err, code = run_qvd(["in.raw", "out.sgy"], answers + " 1 1 1 1\n", self.dir, warnings=True)
                self.assertEqual((err, code), (warning, 0))
                self.assertNotIn("warning", out, "the transcript stays the dialogue's")
        self.write("sample.raw", EXAMPLE.read_bytes())
        self.assertEqual(run_qvd(["sample.raw", "s.sgy"], "100 250 1 1 5 0\n", self.dir, warnings=True)[1:],
                         (left, 0))


class SamplesFound(QvdTestCase):
    def test_auto_converts_what_the_probe_names(self):
        raw = shot_gather()
        self.write("shot.raw", raw)
        out, err, code = run_closed_stdin(["--samples", "auto", "-i", "1000", "--ffid", "1", "--channel", "1",
                                           "shot.raw", "shot.sgy"], self.dir)
        self.assertEqual((out, err, code), (layout.BANNER + "Samples per trace found: 1000\n" + counted(48000, 48) +
                                            layout.FAREWELL, "", 0))
        self.assertEqual((self.dir / "shot.sgy").read_bytes(), layout.expected_file(raw, 1000, 1000, 1, 1, 1, 1))

    def test_the_probes_qvd_options_convert_right(self):
        raw = shot_gather()
        self.write("rec.raw", b"\x07" * 1025 + swapped(raw))
        probe = Path(harness.QVD).with_name("qvd-probe" + Path(harness.QVD).suffix)
        told = subprocess.run(harness.command(str(probe), "--json", "rec.raw"), cwd=self.dir, capture_output=True,
                              timeout=60)
        options = json.loads(told.stdout)["qvd_options"]
        self.assertEqual(options, "--samples 1000 --skip 1025 --byte-order big")
        out, err, code = run_closed_stdin(options.split() + ["-i", "1000", "--ffid", "1", "--channel", "1",
                                                             "rec.raw", "rec.sgy"], self.dir)
        self.assertEqual(code, 0, out)
        self.assertEqual((self.dir / "rec.sgy").read_bytes(), layout.expected_file(raw, 1000, 1000, 1, 1, 1, 1))
        auto = ["-s", "auto", "--skip", "1025", "--byte-order", "big", "-i", "1000", "--ffid", "1", "--channel", "1"]
        self.assertEqual(run_closed_stdin(auto + ["rec.raw", "auto.sgy"], self.dir)[2], 0)
        self.assertEqual((self.dir / "auto.sgy").read_bytes(), (self.dir / "rec.sgy").read_bytes())

    def test_auto_refuses_what_would_not_convert_right(self):
        raw = shot_gather()
        cards = b"".join(b"C%2d LINE 12 SHOT %4d RECORDER DUMP  " % (i, 1000 + i) for i in range(20))
        header = (cards + bytes(1024))[:1024]
        cases = [
            ("noise", random.Random(3).randbytes(100000), [], "a periodicity that no trace boundaries confirm"),
            ("a header", header + raw, [], "a header of 1024 bytes comes first: give --skip 1024"),
            ("a header, another skip", header + raw, ["--skip", "1000"],
             "the traces start after 1024 bytes, not after the 1000 of --skip"),
            ("big-endian", swapped(raw), [], "the samples are big-endian: give --byte-order big"),
            ("little-endian read as big", raw, ["--byte-order", "big"], "the samples are little-endian, not big"),
        ]
        self.write("old.sgy", b"old output")
        for name, data, options, why in cases:
            with self.subTest(recording=name):
                self.write("rec.raw", data)
                out, err, code = run_closed_stdin(["-s", "auto", "-i", "1000", "--ffid", "1", "--channel", "1",
                                                   *options, "rec.raw", "old.sgy"], self.dir)
                self.assertEqual((out, err, code), (
                    layout.BANNER + f"The samples per trace can't be told: {why}!!\n" + layout.USAGE, "", 1))
                self.assertEqual((self.dir / "old.sgy").read_bytes(), b"old output")
        piped = through_a_pipe(["-s", "auto", "-i", "1", "--ffid", "1", "--channel", "1", "PIPE", "p.sgy"],
                               "shot.raw", self.dir)
        if piped is not None:
            self.assertEqual(piped[0], layout.BANNER + "The samples per trace can be found only in a file!!\n" +
                             layout.USAGE)


class InputLayouts(QvdTestCase):
    def test_skip_and_byte_order_give_the_prepared_files_bytes(self):
        raw = shot_gather()[:2 * 47250]  # cut mid-trace: a part trace after the last whole one
        expected = layout.expected_file(raw, 1000, 500, 1, 1, 1, 1)
        cases = [
            ("big-endian", swapped(raw), ["--byte-order", "big"]),
            ("an odd header", b"\x01" * 1025 + raw, ["--skip", "1025"]),
            ("a header longer than the head read", bytes(5000) + raw, ["--skip=5000"]),
            ("both", b"HDR" + swapped(raw), ["--skip", "3", "--byte-order=big"]),
            ("little-endian said", raw, ["--byte-order", "little", "--skip", "0"]),
        ]
        answers = ["-s", "1000", "-i", "500", "--ffid", "1", "--channel", "1"]
        for name, data, options in cases:
            self.write("rec.raw", data)
            for source in ("file", "pipe"):
                with self.subTest(layout=name, input=source):
                    (self.dir / "out.sgy").unlink(missing_ok=True)
                    if source == "file":
                        out, err, code = run_closed_stdin(answers + options + ["rec.raw", "out.sgy"], self.dir)
                    else:
                        piped = through_a_pipe(answers + options + ["PIPE", "out.sgy"], "rec.raw", self.dir)
                        if piped is None:
                            continue
                        out, err, code = piped
                    self.assertEqual(code, 0, out)
                    self.assertEqual((self.dir / "out.sgy").read_bytes(), expected)

    def test_a_header_longer_than_the_input(self):
        self.write("rec.raw", bytes(100))
        self.write("old.sgy", b"old output")
        for source in ("file", "pipe"):
            with self.subTest(input=source):
                words = ["-s", "10", "-i", "1", "--ffid", "1", "--channel", "1", "--skip", "101"]
                if source == "file":
                    out = run_closed_stdin(words + ["rec.raw", "old.sgy"], self.dir)[0]
                else:
                    piped = through_a_pipe(words + ["PIPE", "old.sgy"], "rec.raw", self.dir)
                    if piped is None:
                        continue
                    out = piped[0]
                self.assertTrue(out.endswith("The input is shorter than the bytes to skip!!\n" + layout.USAGE), out)
                self.assertEqual((self.dir / "old.sgy").read_bytes(), b"old output")

    def test_a_seg_y_file_is_known_whatever_is_skipped(self):
        raw = EXAMPLE.read_bytes()
        self.write("in.raw", raw)
        self.assertEqual(run_qvd(["in.raw", "made.sgy"], "100 250 1 1 5 0\n", self.dir)[2], 0)
        self.write("old.raw", b"the user's recording")
        out = run_closed_stdin(["--skip", "3600", "-s", "100", "-i", "250", "--ffid", "1", "--channel", "1",
                                "made.sgy", "old.raw"], self.dir)[0]
        self.assertEqual(out, layout.BANNER + "The input is a SEG-Y file already!!\n" + layout.USAGE)
        self.assertEqual((self.dir / "old.raw").read_bytes(), b"the user's recording")


def expected_cards(lines):
    """The textual header for the user's lines, by the rule the man page
    states: a line with its own card label as it stands, any other after
    "C n " (n right-aligned in two columns); blanks to 80; EBCDIC 037."""
    cards = []
    for n in range(1, 41):
        line = lines[n - 1] if n <= len(lines) else ""
        own = re.match(r"[Cc][ 0]{0,2}(\d+)( |$)", line[:4] + " ")
        labelled = bool(own) and int(own.group(1)) == n and own.end(1) <= 4
        cards.append((line if labelled else f"C{n:2d} {line}").ljust(80))
    return "".join(cards).encode("cp037")


class TextualHeader(QvdTestCase):
    ANSWERS = ["-s", "100", "-i", "250", "--ffid", "1", "--channel", "1", "--format", "int16"]

    def test_the_users_cards(self):
        raw = EXAMPLE.read_bytes()
        self.write("in.raw", raw)
        cases = [
            ("labels added", ["CLIENT ACME", "LINE 12 {|}~[\\]^!", "", "x" * 76]),
            ("labels of its own", ["C 1 CLIENT", "C02 AREA", "C3", "c 4 lower-case c", "C 6 not card 5"]),
            ("forty cards, CR LF", [f"C{n:2d} " + "y" * 76 for n in range(1, 41)]),
            ("empty", []),
        ]
        for name, lines in cases:
            with self.subTest(file=name):
                ending = "\r\n" if "CR LF" in name else "\n"
                self.write("text.txt", "".join(line + ending for line in lines).encode())
                (self.dir / "out.sgy").unlink(missing_ok=True)
                out, err, code = run_closed_stdin(self.ANSWERS + ["--text-header", "text.txt", "in.raw", "out.sgy"],
                                                  self.dir)
                self.assertEqual(code, 0, out)
                data = (self.dir / "out.sgy").read_bytes()
                self.assertEqual(data[:3200], expected_cards(lines))
                self.assertEqual(data[3200:], layout.expected_file(raw, 100, 250, 1, 1, 1, 1, "int16")[3200:])

    def test_refused_files(self):
        self.write("in.raw", EXAMPLE.read_bytes())
        cases = [
            (["a"] * 41, "The textual header has more than 40 lines!!"),
            (["ok", "z" * 77], "Line 2 of the textual header is longer than 76 characters after its card label!!"),
            (["C 1 " + "z" * 77], "Line 1 of the textual header is longer than 80 characters!!"),
            (["caf\u00e9"], "Line 1 of the textual header holds a character that is not printable ASCII!!"),
            (["tab\there"], "Line 1 of the textual header holds a character that is not printable ASCII!!"),
        ]
        for lines, message in cases:
            with self.subTest(message=message):
                self.write("text.txt", "\n".join(lines).encode())
                out, err, code = run_closed_stdin(self.ANSWERS + ["--text-header", "text.txt", "in.raw", "out.sgy"],
                                                  self.dir)
                self.assertEqual((out, code), (layout.BANNER + message + "\n" + layout.USAGE, 1))
                self.assertFalse((self.dir / "out.sgy").exists())
        out = run_closed_stdin(self.ANSWERS + ["--text-header", "missing.txt", "in.raw", "out.sgy"], self.dir)[0]
        self.assertTrue(out.endswith("I can't read the textual header file!!\n" + layout.USAGE), out)
        # IEEE under code 1 is told by qvd's own cards alone: not with the user's.
        self.write("text.txt", b"LINE 12\n")
        out = run_closed_stdin(self.ANSWERS[:-2] + ["--text-header", "text.txt", "in.raw", "out.sgy"], self.dir)[0]
        self.assertEqual(out, layout.BANNER + "A textual header of your own needs a --format: IEEE samples under code 1 "
                              "are known by qvd's own!!\n" + layout.USAGE)
        self.assertFalse((self.dir / "out.sgy").exists())


class HeaderTables(QvdTestCase):
    ANSWERS = ["-s", "100", "-i", "250", "--ffid", "1", "--channel", "1"]

    def test_refused_before_the_output_is_touched(self):
        self.write("in.raw", bytes(2 * 100 * 6))  # six traces
        self.write("old.sgy", b"old output")
        cases = [
            ("offset,bogus\n1,2\n", [], "Line 1, column 2 of the header table: no trace header field has that name!!"),
            ("tracl\n1\n", [], "Line 1, column 1 of the header table: qvd numbers that field itself!!"),
            ("offset, ns\n1,2\n", [], "Line 1, column 2 of the header table: qvd numbers that field itself!!"),
            ("sx,SourceX\n1,2\n", [], "Line 1, column 2 of the header table: that field is named twice!!"),
            ("offset\n1\n\n1.5\n", [], "Line 4, column 1 of the header table: not a whole number!!"),
            ("scalco\n32768\n", [], "Line 2, column 1 of the header table: out of the field's range!!"),
            ("gx\n-2147483649\n", [], "Line 2, column 1 of the header table: out of the field's range!!"),
            ("gx,gy\n1\n", [], "Line 2, column 2 of the header table: not one value for each field named!!"),
            ("\n\n", [], "Line 1, column 1 of the header table: it names no field!!"),
            ("offset\n" + "1\n" * 5, [],
             "The header table has neither a row for every trace nor one for every channel!!"),
            ("offset\n" + "1\n" * 4, ["--traces-per-record", "3"],
             "The header table has neither a row for every trace nor one for every channel!!"),
        ]
        for text, options, message in cases:
            with self.subTest(message=message, table=text[:20]):
                self.write("table.csv", text.encode())
                out, err, code = run_closed_stdin(self.ANSWERS + options + ["--headers", "table.csv", "in.raw",
                                                                            "old.sgy"], self.dir)
                self.assertEqual((out, code), (layout.BANNER + message + "\n" + layout.USAGE, 1))
                self.assertEqual((self.dir / "old.sgy").read_bytes(), b"old output")
        out = run_closed_stdin(self.ANSWERS + ["--headers", "missing.csv", "in.raw", "old.sgy"], self.dir)[0]
        self.assertTrue(out.endswith("I can't read the header table!!\n" + layout.USAGE), out)

    def test_a_pipe_whose_traces_the_table_does_not_fit(self):
        self.write("in.raw", bytes(2 * 100 * 6))
        self.write("table.csv", b"offset\n" + b"7\n" * 5)
        piped = through_a_pipe(self.ANSWERS + ["--headers", "table.csv", "PIPE", "out.sgy"], "in.raw", self.dir)
        if piped is None:
            return
        self.assertTrue(piped[0].endswith("The header table has neither a row for every trace nor one for every "
                                          "channel!!\n" + layout.USAGE), piped[0])
        self.assertFalse((self.dir / "out.sgy").exists())
        self.write("table.csv", b"offset\n" + b"7\n" * 6)
        piped = through_a_pipe(self.ANSWERS + ["--headers", "table.csv", "PIPE", "out.sgy"], "in.raw", self.dir)
        self.assertEqual(piped[2], 0, piped[0])


if __name__ == "__main__":
    harness.main()
