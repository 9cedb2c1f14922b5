#!/usr/bin/env python3
"""qvd run as a user runs it: answers piped in, the transcript and the files
it leaves behind checked byte for byte.

Usage: test_cli.py PATH_TO_QVD [unittest options]
"""
import os
import resource
import stat
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import segy_layout as layout  # noqa: E402
from harness import EXAMPLE, MEMORY_FOLDER, QvdTestCase, counted, failure, limit_file_size, run_qvd  # noqa: E402


class Conversion(QvdTestCase):
    def test_overview_example_607_bytes_100_samples_3_traces(self):
        raw = EXAMPLE.read_bytes()
        self.assertEqual(len(raw), 607)
        self.write("in.raw", raw)
        for answers in ["100 250 1 1 5 0\n", "100\n250\n1\n1\n5\n0\n"]:
            with self.subTest(answers=answers):
                self.assert_run(["in.raw", "out.sgy"], answers,
                                layout.transcript(counted(303, 3), layout.FAREWELL), 0)
                written = (self.dir / "out.sgy").read_bytes()
                self.assertEqual(len(written), 3600 + 3 * (240 + 4 * 100))
                self.assertEqual(written, layout.expected_file(raw, 100, 250, 1, 1, 5, 0))
                # Third trace: sequence number 3, field file 3, channel 5.
                self.assertEqual(written[3600 + 2 * 640:3600 + 2 * 640 + 20],
                                 bytes.fromhex("00000003 00000003 00000003 00000005 00000003"))

    def test_answers_decide_every_header(self):
        raw = bytes(range(256)) * 9 + b"\x80"  # 1153 samples
        self.write("in.raw", raw)
        cases = [
            ("7 40000 -3 -2 2147483647 1", (7, 40000, -3, -2, 2147483647, 1)),
            ("+65535 0 0 0 0 0", (65535, 0, 0, 0, 0, 0)),
            ("1 1 -2147483648 -1 -1 -1", (1, 1, -2147483648, -1, -1, -1)),
        ]
        for answers, params in cases:
            with self.subTest(answers=answers):
                total, traces = len(raw) // 2, (len(raw) // 2) // params[0]
                self.assert_run(["in.raw", "out.sgy"], answers + "\n",
                                layout.transcript(counted(total, traces), layout.FAREWELL), 0)
                self.assertEqual((self.dir / "out.sgy").read_bytes(),
                                 layout.expected_file(raw, *params))

    def test_empty_input_gives_the_two_file_headers_alone(self):
        self.write("in.raw", b"")
        self.assert_run(["in.raw", "out.sgy"], "100 250 1 1 5 0",
                        layout.transcript(counted(0, 0), layout.FAREWELL), 0)
        self.assertEqual((self.dir / "out.sgy").read_bytes(),
                         layout.textual_header() + layout.binary_header(100, 250))

    def test_shorter_than_one_trace_and_odd_sizes(self):
        for size, samples, total, traces in [(1, 10, 0, 0), (19, 10, 9, 0), (41, 10, 20, 2)]:
            with self.subTest(size=size):
                raw = bytes((i * 37) % 256 for i in range(size))
                self.write("in.raw", raw)
                self.assert_run(["in.raw", "out.sgy"], f"{samples} 250 1 1 1 1",
                                layout.transcript(counted(total, traces), layout.FAREWELL), 0)
                self.assertEqual((self.dir / "out.sgy").read_bytes(),
                                 layout.expected_file(raw, samples, 250, 1, 1, 1, 1))

    def test_file_names_in_any_script(self):
        raw = EXAMPLE.read_bytes()
        self.write("数据 Ωmega.raw", raw)
        self.assert_run(["数据 Ωmega.raw", "résultat ß.sgy"], "100 250 1 1 5 0",
                        layout.transcript(counted(303, 3), layout.FAREWELL), 0)
        self.assertEqual((self.dir / "résultat ß.sgy").read_bytes(), layout.expected_file(raw, 100, 250, 1, 1, 5, 0))

    def test_existing_output_is_replaced(self):
        raw = EXAMPLE.read_bytes()
        self.write("in.raw", raw)
        self.write("out.sgy", b"x" * 100000)
        self.assert_run(["in.raw", "out.sgy"], "100 250 1 1 5 0",
                        layout.transcript(counted(303, 3), layout.FAREWELL), 0)
        self.assertEqual((self.dir / "out.sgy").read_bytes(),
                         layout.expected_file(raw, 100, 250, 1, 1, 5, 0))


class CommandLineAndFiles(QvdTestCase):
    def test_not_exactly_two_arguments(self):
        self.write("in.raw", b"\x01\x00" * 10)
        for args in [[], ["in.raw"], ["in.raw", "out.sgy", "extra"]]:
            with self.subTest(args=args):
                self.assert_run(args, "10 250 1 1 1 1", failure("No input file!!"), 1)
                self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["in.raw"])

    def test_missing_input_creates_no_output(self):
        self.assert_run(["missing.raw", "out.sgy"], "10 250 1 1 1 1",
                        failure("I can't open input file!!"), 1)
        self.assertFalse((self.dir / "out.sgy").exists())

    def test_output_that_cannot_be_created_leaves_the_input_unchanged(self):
        raw = b"\x01\x00" * 10
        self.write("in.raw", raw)
        self.assert_run(["in.raw", "no/such/folder/out.sgy"], "10 250 1 1 1 1",
                        failure("I can't open output file!!"), 1)
        self.assertEqual((self.dir / "in.raw").read_bytes(), raw)

    def test_same_file_however_spelled_is_refused_and_kept(self):
        raw = EXAMPLE.read_bytes()
        self.write("in.raw", raw)
        os.symlink("in.raw", self.dir / "link.raw")
        os.link(self.dir / "in.raw", self.dir / "hard.raw")
        for out_name in ["in.raw", "./in.raw", str(self.dir / "in.raw"), "link.raw", "hard.raw",
                         "../" + self.dir.name + "/in.raw"]:
            with self.subTest(output=out_name):
                self.assert_run(["in.raw", out_name], "100 250 1 1 5 0",
                                failure("Input and output are the same file!!"), 1)
                self.assertEqual((self.dir / "in.raw").read_bytes(), raw)


def ascii_cards(segy):
    """A copy of a SEG-Y file whose 40 cards begin with an ASCII C, as later
    revisions allow."""
    copy = bytearray(segy)
    for card in range(40):
        copy[card * 80] = ord("C")
    return bytes(copy)


def with_text(segy, text):
    """A copy of a SEG-Y file with another 3200-byte textual header."""
    assert len(text) == 3200
    return text + segy[3200:]


def lower_case_cards(segy):
    """Another program's cards: 'c 1 LINE 7 ...' in ASCII, in lower case."""
    return with_text(segy, b"".join(f"c{k:2d} LINE 7".ljust(80).encode() for k in range(1, 41)))


def first_card_without_its_c(segy):
    copy = bytearray(segy)
    copy[0] = 0x40
    return bytes(copy)


class InputThatIsNoRecording(QvdTestCase):
    """Inputs that cannot be the raw recording are refused before the output
    is touched, so that swapped arguments lose nothing."""

    def setUp(self):
        super().setUp()
        self.recording = bytes((i * 7 + i // 13) % 256 for i in range(20000))
        self.segy = layout.expected_file(self.recording, 100, 250, 1, 1, 5, 0)

    def test_a_seg_y_file_as_the_input_keeps_the_recording(self):
        for name, segy in [("qvd's own output", self.segy), ("its cards in ASCII", ascii_cards(self.segy)),
                           ("its two file headers alone", self.segy[:3600]),
                           ("a blank textual header in EBCDIC", with_text(self.segy, b"\x40" * 3200)),
                           ("a blank textual header in ASCII", with_text(self.segy, b" " * 3200)),
                           ("an all-NUL textual header", with_text(self.segy, bytes(3200))),
                           ("lower-case c cards", lower_case_cards(self.segy)),
                           ("the first card lost its C", first_card_without_its_c(self.segy)),
                           ("cut to 3599 bytes", self.segy[:3599])]:
            with self.subTest(input=name):
                self.write("shot.sgy", segy)
                self.write("shot.raw", self.recording)
                # qvd shot.sgy shot.raw: the two paths swapped
                self.assert_run(["shot.sgy", "shot.raw"], "100 250 1 1 5 0",
                                failure("The input is a SEG-Y file already!!"), 1)
                self.assertEqual((self.dir / "shot.raw").read_bytes(), self.recording)
                self.assertEqual((self.dir / "shot.sgy").read_bytes(), segy)
        with self.subTest(output="a path that names nothing"):
            self.assert_run(["shot.sgy", "new.sgy"], "100 250 1 1 5 0",
                            failure("The input is a SEG-Y file already!!"), 1)
            self.assertFalse((self.dir / "new.sgy").exists())

    def test_a_recording_that_only_partly_looks_like_cards_converts(self):
        def with_c_at(cards, size=20000):
            raw = bytearray(self.recording[:size])
            for card in cards:
                raw[card * 80] = 0xC3
            return bytes(raw)
        cases = [
            ("39 of the 40 card starts", with_c_at(range(39))),
            ("all 40 but the last", with_c_at(range(1, 40))),
            ("every other card", with_c_at(range(0, 40, 2))),
            ("all 40, in a file shorter than both file headers", with_c_at(range(40), 3599)),
        ]
        for name, raw in cases:
            with self.subTest(recording=name):
                self.write("in.raw", raw)
                total = len(raw) // 2
                self.assert_run(["in.raw", "out.sgy"], "100 250 1 1 5 0",
                                layout.transcript(counted(total, total // 100), layout.FAREWELL), 0)
                self.assertEqual((self.dir / "out.sgy").read_bytes(),
                                 layout.expected_file(raw, 100, 250, 1, 1, 5, 0))

    def test_raw_recordings_with_header_like_bytes_convert(self):
        # A constant 67 (0x0043) puts an ASCII C at every card's start, and
        # -61 (0xFFC3) on every 40th sample an EBCDIC C; neither has the
        # rest of a SEG-Y file's headers.
        constant = struct.pack("<2000h", *[67] * 2000) + self.recording
        marked = bytearray(self.recording)
        for at in range(0, len(marked) - 1, 80):
            marked[at:at + 2] = struct.pack("<h", -61)
        for name, raw in [("2000 samples of 67 first", constant), ("-61 on every 40th sample", bytes(marked))]:
            with self.subTest(recording=name):
                self.write("in.raw", raw)
                total = len(raw) // 2
                self.assert_run(["in.raw", "out.sgy"], "100 250 1 1 5 0",
                                layout.transcript(counted(total, total // 100), layout.FAREWELL), 0)
                self.assertEqual((self.dir / "out.sgy").read_bytes(), layout.expected_file(raw, 100, 250, 1, 1, 5, 0))

    @unittest.skipIf(harness.UNDER_WINE, "Wine tells a Windows program nothing of which file a Unix shell "
                                          "redirected its standard input from")
    def test_the_file_that_is_standard_input_is_refused(self):
        # qvd both.bin out.sgy < both.bin: a file holding the answers and then
        # the recording, named as the input and given as standard input.
        both = self.write("both.bin", b"100 250 1 1 5 0\n" + self.recording)
        previous = self.write("out.sgy", b"an earlier result").read_bytes()
        with open(both, "rb") as stdin:
            proc = subprocess.run(harness.command(harness.QVD, "both.bin", "out.sgy"), stdin=stdin,
                                  capture_output=True, cwd=self.dir, timeout=120)
        self.assertEqual((proc.returncode, harness.without_warnings(proc.stderr.decode())), (1, ""))
        self.assertEqual(harness.console_text(proc.stdout), failure("The input can't be the standard input!!"))
        self.assertEqual((self.dir / "out.sgy").read_bytes(), previous)


class StandardOutputIsTheOutput(QvdTestCase):
    """The transcript and the SEG-Y data must not go into one file: a run
    whose standard output is its output is refused before it writes."""

    def run_with_stdout(self, output_arg, stdout_path):
        with open(stdout_path, "wb") as stdout:
            proc = subprocess.run(harness.command(harness.QVD, "in.raw", output_arg), input=b"100 250 1 1 5 0\n",
                                  stdout=stdout, stderr=subprocess.PIPE, cwd=self.dir, timeout=120)
        return proc.returncode, proc.stderr

    @unittest.skipIf(harness.UNDER_WINE, "Wine tells a Windows program nothing of which file a Unix shell "
                                          "redirected its standard output to")
    def test_refused_when_standard_output_is_the_output(self):
        self.write("in.raw", EXAMPLE.read_bytes())
        cases = [("qvd in.raw out.sgy > out.sgy", "out.sgy"), ("qvd in.raw /dev/stdout > out.sgy", "/dev/stdout")]
        for name, output_arg in cases:
            with self.subTest(command=name):
                code, err = self.run_with_stdout(output_arg, self.dir / "out.sgy")
                self.assertEqual((code, harness.without_warnings(err.decode())), (1, ""))
                self.assertEqual(harness.console_text((self.dir / "out.sgy").read_bytes()),
                                 failure("I can't open output file!!"), "the transcript alone: no SEG-Y bytes")

    @unittest.skipIf(harness.UNDER_WINE, "a Windows program has no /dev/stdout")
    def test_refused_when_the_output_is_the_same_pipe(self):
        self.write("in.raw", EXAMPLE.read_bytes())
        # qvd in.raw /dev/stdout | reader
        self.assert_run(["in.raw", "/dev/stdout"], "100 250 1 1 5 0", failure("I can't open output file!!"), 1)

    def test_other_standard_outputs_are_fine(self):
        raw = EXAMPLE.read_bytes()
        self.write("in.raw", raw)
        code, err = self.run_with_stdout("out.sgy", self.dir / "transcript.txt")
        self.assertEqual((code, harness.without_warnings(err.decode())), (0, ""))
        self.assertEqual(harness.console_text((self.dir / "transcript.txt").read_bytes()),
                         layout.transcript(counted(303, 3), layout.FAREWELL))
        self.assertEqual((self.dir / "out.sgy").read_bytes(), layout.expected_file(raw, 100, 250, 1, 1, 5, 0))
        if os.path.exists("/dev/null") and not harness.UNDER_WINE:
            # /dev/null as both: a device, which the transcript cannot harm.
            code, err = self.run_with_stdout("/dev/null", "/dev/null")
            self.assertEqual((code, harness.without_warnings(err.decode())), (0, ""))


class StandardInputIsTheOutput(QvdTestCase):
    """The answers come from standard input: the output may not be it,
    however the path spells it, or the SEG-Y data would go over the answers
    (a file) or into the pipe they come from (a hang)."""

    @unittest.skipIf(harness.UNDER_WINE, "a Windows program has no /dev/stdin, and Wine tells it nothing of "
                                          "which file a Unix shell redirected its standard input from")
    def test_refused_however_spelled(self):
        self.write("in.raw", EXAMPLE.read_bytes())
        answers = b"100 250 1 1 5 0\n"
        spellings = ["/dev/stdin", "/dev/fd/0", "/proc/self/fd/0", "answers.txt"]
        for stdin_kind in ["a file", "a pipe"]:
            for output in spellings:
                if stdin_kind == "a pipe" and output == "answers.txt":
                    continue
                with self.subTest(standard_input=stdin_kind, output=output):
                    path = self.write("answers.txt", answers)
                    if stdin_kind == "a file":
                        with open(path, "rb") as stdin:
                            proc = subprocess.run(harness.command(harness.QVD, "in.raw", output), stdin=stdin,
                                                  capture_output=True, cwd=self.dir, timeout=30)
                    else:
                        proc = subprocess.run(harness.command(harness.QVD, "in.raw", output), input=answers,
                                              capture_output=True, cwd=self.dir, timeout=30)
                    self.assertEqual((proc.returncode, harness.without_warnings(proc.stderr.decode())), (1, ""))
                    self.assertEqual(harness.console_text(proc.stdout),
                                     failure("The output can't be the standard input!!"))
                    self.assertEqual(path.read_bytes(), answers)


class Answers(QvdTestCase):
    """Answers that cannot be used stop the run there, before any file is touched."""

    def setUp(self):
        super().setUp()
        self.write("in.raw", EXAMPLE.read_bytes())
        self.previous = b"an earlier result the user still wants"
        self.write("out.sgy", self.previous)

    def assert_stops(self, answers, message, prompts_shown):
        self.assert_run(["in.raw", "out.sgy"], answers,
                        layout.BANNER + "".join(layout.PROMPTS[:prompts_shown]) + message + "\n"
                        + layout.USAGE, 1)
        self.assertEqual((self.dir / "out.sgy").read_bytes(), self.previous)

    def test_answers_that_are_not_whole_numbers(self):
        cases = [
            ("abc", "Samples must be a whole number!!", 1),
            ("12abc 250 1 1 1 1", "Samples must be a whole number!!", 1),
            ("100 2.5 1 1 1 1", "Sample interval must be a whole number!!", 2),
            ("100 250 0x10 1 1 1", "ffid0 must be a whole number!!", 3),
            ("100 250 1 + 1 1", "ffid+ must be a whole number!!", 4),
            # The input ends before the answer: Ctrl-D at a prompt, or an
            # answers file one number short.
            ("", "No answer for Samples: the input ended!!", 1),
            ("100 250\n", "No answer for ffid0: the input ended!!", 3),
            ("100 250 1 1 5", "No answer for chan+: the input ended!!", 6),
        ]
        for answers, message, shown in cases:
            with self.subTest(answers=answers):
                self.assert_stops(answers, message, shown)

    def test_samples_and_interval_out_of_range(self):
        cases = [
            ("0 250 1 1 1 1", "Samples must be from 1 to 65535!!", 1),
            ("-100 250 1 1 1 1", "Samples must be from 1 to 65535!!", 1),
            ("65536 250 1 1 1 1", "Samples must be from 1 to 65535!!", 1),
            ("100 -1 1 1 1 1", "Sample interval must be from 0 to 65535!!", 2),
            ("100 65536 1 1 1 1", "Sample interval must be from 0 to 65535!!", 2),
            ("99999999999 250 1 1 1 1", "Samples must be from 1 to 65535!!", 1),
            ("100 250 1 1 2147483648 1", "chan0 must be from -2147483648 to 2147483647!!", 5),
            ("100 250 1 1 5 -2147483649", "chan+ must be from -2147483648 to 2147483647!!", 6),
        ]
        for answers, message, shown in cases:
            with self.subTest(answers=answers):
                self.assert_stops(answers, message, shown)


class InputThatCannotBeRead(QvdTestCase):
    def test_directory_input_leaves_an_existing_output_alone(self):
        (self.dir / "folder").mkdir()
        self.write("out.sgy", b"keep me")
        self.assert_run(["folder", "out.sgy"], "100 250 1 1 5 0",
                        failure("I can't read input file!!"), 1)
        self.assertEqual((self.dir / "out.sgy").read_bytes(), b"keep me")

    def test_read_error_while_counting_removes_the_output(self):
        # The program's own memory file fails to read at offset 0 with an I/O
        # error that is not end of file: the count must end all the same.
        if not os.path.exists("/proc/self/mem"):
            self.skipTest("no /proc here")
        self.assert_run(["/proc/self/mem", "out.sgy"], "100 250 1 1 5 0",
                        failure("I can't read input file!!"), 1, timeout=30)
        self.assertFalse((self.dir / "out.sgy").exists())


def sparse_file(folder, size):
    fd, name = tempfile.mkstemp(prefix="qvd-sparse-", dir=folder)
    os.ftruncate(fd, size)
    os.close(fd)
    return Path(name)


class Limits(QvdTestCase):
    def test_more_traces_than_seg_y_can_number(self):
        # One sample per trace: 4 GiB and 6 bytes of holes hold 2147483651
        # traces, and /dev/zero never ends; trace sequence numbers stop at
        # 2147483647. The count stops there, with no total to show.
        big = sparse_file(MEMORY_FOLDER or self.dir, 2**32 + 6)
        self.addCleanup(big.unlink)
        earlier = b"an earlier result the user had"
        # (input, an output there before, what is left of it): a file's size
        # tells before the output is opened; an endless device is refused
        # only once it has been read that far, while the new output is being
        # written under no name. Either way an earlier output stays as it was.
        cases = [(str(big), None, None), (str(big), earlier, earlier)]
        if os.path.exists("/dev/zero"):
            cases += [("/dev/zero", None, None), ("/dev/zero", earlier, earlier)]
        for source, before, after in cases:
            with self.subTest(input=source, existing_output=before is not None):
                out = self.dir / "out.sgy"
                out.unlink(missing_ok=True)
                if before is not None:
                    out.write_bytes(before)
                self.assert_run([source, "out.sgy"], "1 250 1 1 1 1",
                                failure("Too many traces for SEG-Y!!"), 1)
                self.assertEqual(out.read_bytes() if out.exists() else None, after)

    def test_input_larger_than_the_address_space_converts(self):
        if harness.UNDER_SANITIZER or harness.UNDER_QEMU:
            self.skipTest("a sanitizer or qemu does not start under an address-space limit")
        if harness.UNDER_WINE:
            self.skipTest(harness.NOT_UNDER_WINE)
        # 1 GiB of input under a 256 MiB address space: only a window of it
        # can be in memory at once. The samples run through all 65536 values
        # in a scrambled order, so that every trace differs from its neighbours.
        folder = Path(MEMORY_FOLDER or self.dir)
        work = Path(tempfile.mkdtemp(prefix="qvd-big-", dir=folder))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(work)], check=False)
        period = [(v * 40503) % 65536 for v in range(65536)]
        block = struct.pack("<65536H", *period)
        size = 2**30
        with open(work / "in.raw", "wb") as f:
            for _ in range(size // len(block)):
                f.write(block)
        samples = 1000
        traces = size // 2 // samples
        limit = 256 * 2**20

        def limit_memory():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        out, err, code = run_qvd([str(work / "in.raw"), str(work / "out.sgy")], f"{samples} 250 5 2 -3 -1",
                                 work, preexec_fn=limit_memory, timeout=300)
        self.assertEqual((out, err, code), (layout.transcript(counted(size // 2, traces), layout.FAREWELL), "", 0))
        record = 240 + 4 * samples
        self.assertEqual((work / "out.sgy").stat().st_size, 3600 + traces * record)
        checked_data = {0, 1, traces // 2, traces - 1} | set(range(0, traces, 997))
        with open(work / "out.sgy", "rb") as f:
            self.assertEqual(f.read(3600), layout.textual_header() + layout.binary_header(samples, 250))
            for t in range(traces):
                data = f.read(record)
                want = layout.trace_header(t, samples, 250, layout.wrap32(5 + 2 * t), layout.wrap32(-3 - t))
                self.assertEqual(data[:240], want, f"trace header {t}")
                if t in checked_data:
                    first = t * samples
                    values = [period[(first + j) % 65536] for j in range(samples)]
                    signed = struct.unpack(f"<{samples}h", struct.pack(f"<{samples}H", *values))
                    self.assertEqual(data[240:], struct.pack(f">{samples}f", *signed), f"trace data {t}")


    def test_output_beyond_two_gibibytes(self):
        if harness.UNDER_SANITIZER or harness.UNDER_QEMU:
            self.skipTest("writing 2.5 GB takes too long under a sanitizer or qemu")
        # One sample a trace: 20 MiB of input make 2.56 GB of output, past
        # what a 32-bit file offset can reach.
        work = Path(tempfile.mkdtemp(prefix="qvd-wide-", dir=MEMORY_FOLDER or self.dir))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(work)], check=False)
        count = 10 * 2**20
        tail = struct.pack("<4h", 1, -2, 32767, -32768)
        (work / "in.raw").write_bytes(bytes(2 * count - len(tail)) + tail)
        out, err, code = run_qvd([str(work / "in.raw"), str(work / "out.sgy")], "1 250 1 1 1 1", work, timeout=300)
        self.assertEqual((out, err, code), (layout.transcript(counted(count, count), layout.FAREWELL), "", 0))
        record = 244
        size = (work / "out.sgy").stat().st_size
        self.assertEqual(size, 3600 + count * record)
        with open(work / "out.sgy", "rb") as f:
            f.seek(3600 + (count - 4) * record)
            for t in range(count - 4, count):
                data = f.read(record)
                self.assertEqual(data[:240], layout.trace_header(t, 1, 250, t + 1, t + 1), f"trace header {t}")
            f.seek(3600 + (count - 4) * record)
            last = f.read()
        values = struct.unpack("<4h", tail)
        self.assertEqual([last[k * record + 240:(k + 1) * record] for k in range(4)],
                         [struct.pack(">f", v) for v in values])


class RecordWindows(QvdTestCase):
    """Traces are converted a window at a time: inputs that end exactly at a
    window's end, one trace short of it and one past it, for traces of 1024
    samples and for traces of 65535, which make windows of a few."""

    def test_inputs_around_window_edges(self):
        cases = []
        for samples in [1024, 65535]:
            per_window = harness.traces_per_window(samples)
            cases += [(samples, n) for n in [per_window - 1, per_window, per_window + 1, 2 * per_window,
                                             2 * per_window + 1]]
        for samples, traces in cases:
            with self.subTest(samples=samples, traces=traces):
                count = samples * traces + 3  # and a few samples of no whole trace
                raw = bytes((i * 131 + i // 977) % 256 for i in range(2 * count))
                self.write("in.raw", raw)
                self.assert_run(["in.raw", "out.sgy"], f"{samples} 4000 100 -1 1 1",
                                layout.transcript(counted(count, traces), layout.FAREWELL), 0)
                self.assertEqual((self.dir / "out.sgy").read_bytes(),
                                 layout.expected_file(raw, samples, 4000, 100, -1, 1, 1))


class OutputThatCannotBeWritten(QvdTestCase):
    def test_full_device_is_reported_and_left_in_place(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full here")
        self.write("in.raw", EXAMPLE.read_bytes())
        self.assert_run(["in.raw", "/dev/full"], "100 250 1 1 5 0",
                        layout.transcript(counted(303, 3), "I can't write output file!!\n", layout.USAGE), 1)
        self.assertTrue(stat.S_ISCHR(os.stat("/dev/full").st_mode))

    @unittest.skipIf(harness.UNDER_WINE, "under a file-size limit the wineserver itself crashes")
    def test_file_size_limit_removes_the_partial_output(self):
        # A file-size limit makes writes fail past 4000 bytes, as a full disk
        # would. SIGXFSZ stays at its default action, as a user's `ulimit -f`
        # leaves it: qvd must not be killed by it.
        self.write("in.raw", EXAMPLE.read_bytes())
        self.assert_run(["in.raw", "out.sgy"], "100 250 1 1 5 0",
                        layout.transcript(counted(303, 3), "I can't write output file!!\n", layout.USAGE), 1,
                        preexec_fn=limit_file_size)
        self.assertFalse((self.dir / "out.sgy").exists())

    @unittest.skipIf(harness.UNDER_WINE, "Wine shows Unix symbolic links to Windows programs as plain files")
    def test_output_through_a_symbolic_link_keeps_link_and_target(self):
        self.write("in.raw", EXAMPLE.read_bytes())
        self.write("target.sgy", b"an earlier result")
        os.symlink("target.sgy", self.dir / "link.sgy")
        self.assert_run(["in.raw", "link.sgy"], "100 250 1 1 5 0",
                        layout.transcript(counted(303, 3), "I can't write output file!!\n", layout.USAGE), 1,
                        preexec_fn=limit_file_size)
        self.assertEqual(os.readlink(self.dir / "link.sgy"), "target.sgy")
        self.assertEqual((self.dir / "target.sgy").read_bytes(), b"an earlier result")


if __name__ == "__main__":
    harness.main()
