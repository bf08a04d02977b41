#!/usr/bin/env python3
"""An independent reader and writer of the singer template's stored forms, written from the layout with
Python's struct module, for the bit-exact peer tests.

  singer_template_body.py read <kind> <file>           prints one "name value" line per field
  singer_template_body.py rewrite <kind> <in> <out>    parses the file and writes it again from the parse

kind: "tem" (a file holding one "TEM " chunk), "notes" or "vibratos" (raw lists without a header).
Floats and doubles print as their stored bits (hex); an "ENV " record prints as its length and is kept
as raw bytes. Layout: little-endian; a chunk is tag (4 bytes), int32 length (header included), body.
"""
import struct
import sys


class Reader:
    def __init__(self, data):
        self.data, self.pos, self.fields = data, 0, []

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise ValueError("truncated at %d" % self.pos)
        raw = self.data[self.pos:self.pos + n]
        self.pos += n
        return raw

    def value(self, name, code):
        raw = self.take(struct.calcsize(code))
        shown = raw.hex() if code in "fd" else str(struct.unpack("<" + code, raw)[0])
        self.fields.append((name, code, raw, shown))
        return struct.unpack("<" + code, raw)[0]

    def env(self, name):
        start = self.pos
        tag = self.take(4)
        (length,) = struct.unpack("<i", self.take(4))
        if tag != b"ENV " or length < 8:
            raise ValueError("not an ENV record at %d" % start)
        self.take(length - 8)
        raw = self.data[start:start + length]
        self.fields.append((name, "env", raw, "env:%d" % length))


def row_functions(r, prefix):
    n = r.value(prefix + "n", "i")
    for j in range(max(n, 0)):
        r.env("%sfreq%d" % (prefix, j))
        r.env("%samp%d" % (prefix, j))
    for name in ("gain", "slopeDepth", "slope"):
        r.env(prefix + name)
    m = r.value(prefix + "m", "i")
    for j in range(max(m, 0)):
        r.env("%sexcFreq%d" % (prefix, j))
        r.env("%sexcAmp%d" % (prefix, j))


def articulation(r, p):
    r.value(p + "begin", "B")
    r.value(p + "end", "B")
    for row in (0, 1):
        row_functions(r, "%srow%d." % (p, row))
    r.env(p + "pitch")
    r.value(p + "duration", "d")
    for row in (0, 1):
        for name in ("firstGain", "lastGain", "firstSlopeDepth", "lastSlopeDepth", "firstSlope", "lastSlope"):
            r.value("%srow%d.%s" % (p, row, name), "f")
    r.value(p + "firstPitch", "f")
    r.value(p + "lastPitch", "f")


def phoneme(r, p):
    r.value(p + "phoneme", "B")
    for row in (0, 1):
        row_functions(r, "%srow%d." % (p, row))
    r.env(p + "pitch")
    r.value(p + "period", "d")
    for row in (0, 1):
        for name in ("meanGain", "meanSlopeDepth", "meanSlope"):
            r.value("%srow%d.%s" % (p, row, name), "f")
    r.value(p + "meanPitch", "f")


def note(r, p):
    r.value(p + "kind", "B")
    for row in (0, 1):
        for k in range(3):
            r.env("%srow%d.f%d" % (p, row, k))
    r.env(p + "fourth")
    r.value(p + "duration", "d")
    for row in (0, 1):
        for k in range(6):
            r.value("%srow%d.v%d" % (p, row, k), "f")
    r.value(p + "word0", "i")
    r.value(p + "word1", "i")


def vibrato(r, p):
    r.value(p + "kind", "B")
    for row in (0, 1):
        for name in ("gain", "slopeDepth", "slope"):
            r.env("%srow%d.%s" % (p, row, name))
    r.env(p + "pitch")
    r.value(p + "period", "d")


def records(r, name, parse):
    count = r.value(name + ".count", "i")
    for k in range(max(count, 0)):
        parse(r, "%s%d." % (name, k))


def parse(kind, data):
    r = Reader(data)
    if kind == "tem":
        tag = r.take(4)
        (length,) = struct.unpack("<i", r.take(4))
        if tag != b"TEM " or length != len(data):
            raise ValueError("not one TEM chunk")
        records(r, "articulation", articulation)
        records(r, "phoneme", phoneme)
    elif kind == "notes":
        records(r, "note", note)
    else:
        records(r, "vibrato", vibrato)
    if r.pos != len(data):
        raise ValueError("%d bytes left over" % (len(data) - r.pos))
    return r.fields


def main():
    kind = sys.argv[2]
    with open(sys.argv[3], "rb") as f:
        fields = parse(kind, f.read())
    if sys.argv[1] == "read":
        for name, _, _, shown in fields:
            print(name, shown)
        return
    body = bytearray()
    for name, code, raw, _ in fields:
        body += raw if code == "env" else struct.pack("<" + code, struct.unpack("<" + code, raw)[0])
    if kind == "tem":
        body = b"TEM " + struct.pack("<i", len(body) + 8) + body
    with open(sys.argv[4], "wb") as f:
        f.write(body)


if __name__ == "__main__":
    main()
