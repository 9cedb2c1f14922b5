"""The SEG-Y layout that qvd writes, for the example scripts beside this
file: where each header field is, qvd's own textual header, and a file's
layout as its binary header and its size give it.

Every number in a SEG-Y file is big-endian. Fields are (offset, width):
binary header fields counted from the file's start, trace header fields
from the start of their trace header, both 0-based, in bytes.
"""
import os

TEXTUAL_HEADER = 3200
FILE_HEADERS = 3600  # the textual and the binary file header
TRACE_HEADER = 240
CARDS, CARD = 40, 80

# Binary header fields.
TRACES_PER_RECORD = (3212, 2)
INTERVAL = (3216, 2)
SAMPLES = (3220, 2)
FORMAT = (3224, 2)
EXTENDED_HEADERS = (3504, 2)  # revision 1 and later: extended textual headers after the binary header

# Trace header fields.
SEQUENCE_IN_LINE = (0, 4)
SEQUENCE_IN_REEL = (4, 4)
FIELD_RECORD = (8, 4)
CHANNEL = (12, 4)
SOURCE_POINT = (16, 4)
TRACE_SAMPLES = (114, 2)
YEAR, DAY, HOUR, MINUTE, SECOND = (156, 2), (158, 2), (160, 2), (162, 2), (164, 2)
TIME_BASIS = (166, 2)  # 4: UTC

# Bytes of one sample for the data sample format codes qvd writes: 1 (IEEE
# floats as qvd writes them by default, or IBM floats), 3 (16-bit integers)
# and 5 (IEEE floats).
SAMPLE_BYTES = {1: 4, 3: 2, 5: 4}


def field(data, at, width, signed=False):
    """The big-endian number of `width` bytes at `at` in `data`."""
    return int.from_bytes(data[at:at + width], "big", signed=signed)


def qvd_textual_header():
    """The 3200 bytes of qvd's own fixed textual header: the card letters and
    numbers, the title, the credit and the start of the contact address, in
    EBCDIC; every other byte NUL. Its code-1 files hold IEEE floats."""
    image = bytearray(TEXTUAL_HEADER)
    for card in range(1, CARDS + 1):
        line = (card - 1) * CARD
        image[line] = 0xC3
        if card >= 10:
            image[line + 2] = 0xF0 + card // 10
        image[line + 3] = 0xF0 + card % 10
    for card, column, text in [(6, 6, "QUORVADELS"), (8, 6, "qvd engineers"), (9, 8, "team@q")]:
        start = (card - 1) * CARD + column
        image[start:start + len(text)] = text.encode("cp037")
    return bytes(image)


class NotQvdLayout(Exception):
    """A file that is not laid out as qvd writes its files; the text says how."""


class Layout:
    """A file's layout from its binary header and its size: qvd's files are
    the two file headers, then trace records of one size, nothing between
    and nothing after. `headers` are the file's first 3600 bytes."""

    def __init__(self, headers, size):
        if len(headers) < FILE_HEADERS:
            raise NotQvdLayout(f"not a SEG-Y file ({size} bytes, fewer than its two file headers)")
        self.interval = field(headers, *INTERVAL)
        self.samples = field(headers, *SAMPLES)
        self.format = field(headers, *FORMAT, signed=True)
        self.extended = field(headers, *EXTENDED_HEADERS, signed=True)
        if self.samples == 0:
            raise NotQvdLayout("0 samples per trace in its binary header")
        if self.format not in SAMPLE_BYTES:
            raise NotQvdLayout(f"data sample format code {self.format}, which qvd does not write")
        if self.extended != 0:
            raise NotQvdLayout(f"its binary header says {self.extended} extended textual headers follow it")
        self.sample_bytes = SAMPLE_BYTES[self.format]
        self.record = TRACE_HEADER + self.sample_bytes * self.samples
        self.count, rest = divmod(size - FILE_HEADERS, self.record)
        if rest:
            raise NotQvdLayout(f"{size - FILE_HEADERS} bytes of traces are not whole records of {self.record} "
                               f"bytes ({self.samples} samples per trace)")

    def trace_at(self, t):
        """Where trace t's header starts, t counted from 0."""
        return FILE_HEADERS + t * self.record


def read_layout(fd):
    """The layout of the file open on `fd`, and its first 3600 bytes."""
    size = os.fstat(fd).st_size
    headers = os.pread(fd, FILE_HEADERS, 0)
    return Layout(headers, size), headers
