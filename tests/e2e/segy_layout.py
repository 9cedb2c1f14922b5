"""The bytes qvd must write, built here from the layout tables alone.

Independent of the program's code: EBCDIC comes from Python's cp037 codec,
big-endian numbers from struct.
"""
import struct

AUTHOR_CREDIT = "qvd engineers"
BANNER_AUTHOR = "qvd developers"
CONTACT_ADDRESS = "team@quorvadel.example"

BANNER = (
    "\t\t\t ###     WELCOME!! ZIV ZAZODUZ!!    ###\n"
    "\t\t   \t #     quorvadel by " + BANNER_AUTHOR + "    #\n"
    "\t\t\t #" + CONTACT_ADDRESS.center(36) + "#\n"
    "\t\t\t #   qvd [input_file] [output_file]   #\n"
    "\t\t\t #          [16bit]       [32bit]     #\n"
    "\t\t\t #      IEEE floating point           #\n"
    "\t\t\t ######################################\n"
)
PROMPTS = ["Samples: ", "Sample interval: ", "ffid0: ", "ffid+: ", "chan0: ", "chan+: "]
USAGE = "Digit->     qvd [input_file] [output_file]\n"
FAREWELL = "bye bye\nmandi mandi\n"


def wrap32(value):
    return (value + 2**31) % 2**32 - 2**31


def textual_header():
    image = bytearray(3200)
    for card in range(1, 41):
        line = (card - 1) * 80
        image[line] = 0xC3
        if card >= 10:
            image[line + 2] = 0xF0 + card // 10
        image[line + 3] = 0xF0 + card % 10

    def put(card, column, text):
        encoded = text.encode("cp037")
        start = (card - 1) * 80 + column
        image[start:start + len(encoded)] = encoded

    put(6, 6, "QUORVADELS")
    put(8, 6, AUTHOR_CREDIT)
    put(9, 8, CONTACT_ADDRESS[:6])
    return bytes(image)


def binary_header(samples, interval):
    image = bytearray(400)
    struct.pack_into(">ii", image, 4, 1, 1)           # line, reel
    struct.pack_into(">H", image, 16, interval & 0xFFFF)
    struct.pack_into(">H", image, 20, samples & 0xFFFF)
    struct.pack_into(">H", image, 24, 1)              # data sample format code
    struct.pack_into(">H", image, 54, 1)              # measurement system: metres
    return bytes(image)


def trace_header(t, samples, interval, ffid, chan):
    image = bytearray(240)
    struct.pack_into(">iiiii", image, 0, t + 1, t + 1, ffid, chan, t + 1)
    struct.pack_into(">HH", image, 114, samples & 0xFFFF, interval & 0xFFFF)
    return bytes(image)


def expected_file(raw, samples, interval, ffid0, ffid_inc, chan0, chan_inc):
    """The whole SEG-Y file for a raw recording and the six answers."""
    total = len(raw) // 2
    traces = total // samples
    values = struct.unpack(f"<{traces * samples}h", raw[: traces * samples * 2])
    parts = [textual_header(), binary_header(samples, interval)]
    for t in range(traces):
        ffid = wrap32(ffid0 + t * ffid_inc)
        chan = wrap32(chan0 + t * chan_inc)
        parts.append(trace_header(t, samples, interval, ffid, chan))
        parts.append(struct.pack(f">{samples}f", *values[t * samples:(t + 1) * samples]))
    return b"".join(parts)


def transcript(*tail):
    """Banner, all six prompts, then the given lines."""
    return BANNER + "".join(PROMPTS) + "".join(tail)
