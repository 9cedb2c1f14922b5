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


FORMAT_CARDS = {"ibm": "SAMPLES IBM FLOAT", "ieee": "SAMPLES IEEE FLOAT", "int16": "SAMPLES 16-BIT INTEGER"}


def textual_header(sample_format="ieee-as-1"):
    """qvd's own cards; a format other than the default names itself on card 7."""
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
    if sample_format in FORMAT_CARDS:
        put(7, 6, FORMAT_CARDS[sample_format])
    return bytes(image)


FORMAT_CODES = {"ieee-as-1": 1, "ibm": 1, "ieee": 5, "int16": 3}


def binary_header(samples, interval, sample_format="ieee-as-1"):
    image = bytearray(400)
    struct.pack_into(">ii", image, 4, 1, 1)           # line, reel
    struct.pack_into(">H", image, 16, interval & 0xFFFF)
    struct.pack_into(">H", image, 20, samples & 0xFFFF)
    struct.pack_into(">H", image, 24, FORMAT_CODES[sample_format])  # data sample format code
    struct.pack_into(">H", image, 54, 1)              # measurement system: metres
    if sample_format == "ieee":
        struct.pack_into(">HH", image, 300, 0x0100, 1)  # revision 1, fixed-length traces
    return bytes(image)


def ibm_image(value):
    """IBM hexadecimal floating point of a whole number, from the float's
    own exponent: value = fraction x 16^(exponent - 64), the fraction's first
    hex digit not zero."""
    if value == 0:
        return b"\0\0\0\0"
    magnitude, exponent = abs(value), 64
    fraction = float(magnitude)
    while fraction >= 1:
        fraction /= 16
        exponent += 1
    bits = (0x80000000 if value < 0 else 0) | exponent << 24 | int(fraction * 2**24)
    return struct.pack(">I", bits)


def sample_images(values, sample_format="ieee-as-1"):
    if sample_format == "int16":
        return struct.pack(f">{len(values)}h", *values)
    if sample_format == "ibm":
        return b"".join(ibm_image(v) for v in values)
    return struct.pack(f">{len(values)}f", *values)


def trace_header(t, samples, interval, ffid, chan):
    image = bytearray(240)
    struct.pack_into(">iiiii", image, 0, t + 1, t + 1, ffid, chan, t + 1)
    struct.pack_into(">HH", image, 114, samples & 0xFFFF, interval & 0xFFFF)
    return bytes(image)


def expected_file(raw, samples, interval, ffid0, ffid_inc, chan0, chan_inc, sample_format="ieee-as-1"):
    """The whole SEG-Y file for a raw recording and the six answers."""
    total = len(raw) // 2
    traces = total // samples
    values = struct.unpack(f"<{traces * samples}h", raw[: traces * samples * 2])
    parts = [textual_header(sample_format), binary_header(samples, interval, sample_format)]
    for t in range(traces):
        ffid = wrap32(ffid0 + t * ffid_inc)
        chan = wrap32(chan0 + t * chan_inc)
        parts.append(trace_header(t, samples, interval, ffid, chan))
        parts.append(sample_images(values[t * samples:(t + 1) * samples], sample_format))
    return b"".join(parts)


def transcript(*tail):
    """Banner, all six prompts, then the given lines."""
    return BANNER + "".join(PROMPTS) + "".join(tail)
