#!/usr/bin/env python3
"""qvd on a real terminal: each answer is typed only once its prompt has
appeared on the screen, so a prompt left unflushed fails the test.

Usage: test_terminal.py PATH_TO_QVD [unittest options]
"""
import os
import pty
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import segy_layout as layout  # noqa: E402

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "sample.raw"


class Terminal:
    """A pseudo-terminal with qvd on its other side."""

    def __init__(self, args, cwd):
        self.master, slave = pty.openpty()
        self.proc = subprocess.Popen(harness.command(harness.QVD, *args), cwd=cwd, stdin=slave,
                                     stdout=slave, stderr=slave, close_fds=True)
        os.close(slave)
        self.screen = ""
        self.cursor = 0  # where the next awaited text may start

    def wait_for(self, text, timeout=30):
        """Reads the screen until `text` appears after the last text waited for."""
        deadline = time.monotonic() + timeout
        while (found := self.screen.find(text, self.cursor)) < 0:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"{text!r} never appeared; screen so far: {self.screen!r}")
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.master, 4096)
                except OSError:  # the other side has closed
                    chunk = b""
                if not chunk:
                    raise AssertionError(f"{text!r} never appeared before qvd ended: {self.screen!r}")
                self.screen += chunk.decode(errors="replace")
        self.cursor = found + len(text)

    def type(self, line):
        os.write(self.master, line.encode() + b"\n")

    def close(self):
        status = self.proc.wait(timeout=60)
        os.close(self.master)
        return status


class OnATerminal(unittest.TestCase):
    def test_each_prompt_appears_before_its_answer_is_typed(self):
        folder = Path(tempfile.mkdtemp(prefix="qvd-tty-"))
        self.addCleanup(shutil.rmtree, folder)
        shutil.copy(EXAMPLE, folder / "in.raw")
        term = Terminal(["in.raw", "out.sgy"], folder)
        self.addCleanup(term.proc.kill)
        term.wait_for("######################################")
        for prompt, answer in [("Samples: ", "100"), ("Sample interval: ", "250"), ("ffid0: ", "1"),
                               ("ffid+: ", "1"), ("chan0: ", "5"), ("chan+: ", "0")]:
            term.wait_for(prompt)
            term.type(answer)
        term.wait_for("Total samples #303")
        term.wait_for("Traces #3")
        term.wait_for("bye bye")
        term.wait_for("mandi mandi")
        self.assertEqual(term.close(), 0)
        written = (folder / "out.sgy").read_bytes()
        self.assertEqual(len(written), 3600 + 3 * 640)
        self.assertEqual(struct.unpack(">i", written[3600 + 2 * 640 + 8:3600 + 2 * 640 + 12])[0], 3)

    def test_ctrl_d_at_a_prompt_names_the_question_it_left_unanswered(self):
        answers = [("Samples: ", "100"), ("Sample interval: ", "250"), ("ffid0: ", "1"),
                   ("ffid+: ", "1"), ("chan0: ", "5"), ("chan+: ", "0")]
        for answered in [0, 2, 5]:
            prompt = answers[answered][0]
            with self.subTest(prompt=prompt):
                folder = Path(tempfile.mkdtemp(prefix="qvd-tty-"))
                self.addCleanup(shutil.rmtree, folder)
                shutil.copy(EXAMPLE, folder / "in.raw")
                term = Terminal(["in.raw", "out.sgy"], folder)
                self.addCleanup(term.proc.kill)
                for shown, answer in answers[:answered]:
                    term.wait_for(shown)
                    term.type(answer)
                term.wait_for(prompt)
                os.write(term.master, b"\x04")  # Ctrl-D: the terminal's end of input
                term.wait_for(f"No answer for {prompt[:-2]}: the input ended!!")
                term.wait_for(layout.USAGE.strip())
                self.assertEqual(term.close(), 1)
                self.assertFalse((folder / "out.sgy").exists())

    def test_a_long_write_shows_progress_then_leaves_the_screen_as_a_transcript(self):
        # The output is a FIFO that this test leaves unread for a while, so
        # the write takes longer than a second on any machine.
        folder = Path(tempfile.mkdtemp(prefix="qvd-tty-"))
        self.addCleanup(shutil.rmtree, folder)
        samples, traces = 100, 20000
        (folder / "in.raw").write_bytes(bytes(2 * samples * traces))
        os.mkfifo(folder / "out.fifo")
        received = []

        def slow_reader():
            with open(folder / "out.fifo", "rb") as fifo:
                time.sleep(1.5)
                received.append(sum(len(block) for block in iter(lambda: fifo.read(1 << 20), b"")))
        reader = threading.Thread(target=slow_reader)
        reader.start()
        term = Terminal(["in.raw", "out.fifo"], folder)
        self.addCleanup(term.proc.kill)
        answers = answer_each_prompt(term, samples)
        term.wait_for(f"Traces #{traces}")
        term.wait_for("Writing traces: ")
        term.wait_for(f" of {traces} (")
        term.wait_for("mandi mandi")
        self.assertEqual(term.close(), 0)
        reader.join(timeout=60)
        self.assertEqual(received, [3600 + traces * (240 + 4 * samples)])

        # What the screen shows once every carriage return has done its work.
        self.assertEqual(rendered(term.screen), transcript_lines(answers, samples * traces, traces))


    def test_a_slow_pipe_shows_the_traces_written_so_far(self):
        # The input is a FIFO that this test fills slowly: the run cannot
        # know a total, so the progress line has none, and the counts come
        # when the input has ended.
        folder = Path(tempfile.mkdtemp(prefix="qvd-tty-"))
        self.addCleanup(shutil.rmtree, folder)
        samples, traces = 100, 30000
        os.mkfifo(folder / "in.fifo")

        def slow_recorder():
            with open(folder / "in.fifo", "wb") as fifo:
                for _ in range(6):
                    fifo.write(bytes(2 * samples * traces // 6))
                    fifo.flush()
                    time.sleep(0.3)
        recorder = threading.Thread(target=slow_recorder, daemon=True)
        recorder.start()
        term = Terminal(["in.fifo", "out.sgy"], folder)
        self.addCleanup(term.proc.kill)
        answers = answer_each_prompt(term, samples)
        term.wait_for("Writing traces: ")
        term.wait_for(f"Traces #{traces}")
        term.wait_for("mandi mandi")
        self.assertEqual(term.close(), 0)
        recorder.join(timeout=60)
        self.assertNotIn(" of ", term.screen)
        self.assertEqual((folder / "out.sgy").stat().st_size, 3600 + traces * (240 + 4 * samples))
        self.assertEqual(rendered(term.screen), transcript_lines(answers, samples * traces, traces))


def answer_each_prompt(term, samples):
    """Types each answer once its prompt is on the screen; returns them."""
    answers = [("Samples: ", str(samples)), ("Sample interval: ", "250"), ("ffid0: ", "1"),
               ("ffid+: ", "1"), ("chan0: ", "5"), ("chan+: ", "0")]
    for prompt, answer in answers:
        term.wait_for(prompt)
        term.type(answer)
    return answers


def transcript_lines(answers, total, traces):
    """The lines of a whole run's screen, the answers echoed after their prompts."""
    typed = "".join(prompt + answer + "\n" for prompt, answer in answers)
    return (layout.BANNER + typed + f"Total samples #{total}\nTraces #{traces}\n" + layout.FAREWELL).splitlines()


def rendered(screen):
    """The lines a terminal shows for `screen`: a carriage return sends the
    cursor back to the start of its line, and blanks at a line's end are
    not seen."""
    lines = []
    for raw in screen.replace("\r\n", "\n").split("\n"):
        line, column = [], 0
        for char in raw:
            if char == "\r":
                column = 0
                continue
            if column < len(line):
                line[column] = char
            else:
                line.append(char)
            column += 1
        lines.append("".join(line).rstrip(" "))
    while lines and lines[-1] == "":
        lines.pop()
    return lines


if __name__ == "__main__":
    if harness.UNDER_WINE:
        print("skipped: Wine draws a Windows console on a terminal with cursor movements, not the program's text")
        sys.exit(harness.SKIP)
    harness.main()
