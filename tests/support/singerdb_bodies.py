#!/usr/bin/env python3
"""An independent reader and writer of singer-database unit files (the voice database's per-phoneme
files), written from the stored layout with Python's struct module, for the bit-exact peer tests.

  singerdb_bodies.py read <unit file>          prints one "name value" line per field
  singerdb_bodies.py write <unit file> <spec>  writes a unit file from a JSON spec (see write_unit)

Values print as their stored bits (floats and doubles as hex) so that comparisons are exact.
Layout (little-endian): a chunk is tag (4 bytes), length (int32, header included), body. A container's
body starts with its folder flag and lazy flag (int32 each); then the class's body; then, when not in
folder mode, the child count and per child a name string (int32 length, bytes) and the child's chunk.
"""
import json
import struct
import sys

UNIT_FIELDS = {  # after id
    b"STAu": ["residualSource:i", "eprSource:i"],
    b"ARTu": ["residualModel:i", "aliasFlag:i", "aliasBegin:i", "aliasEnd:i"],
}
PHU_FIELDS = {  # after the 22-byte PhU body
    b"STAp": ["flags:i"],
    b"NTNp": ["interval:f", "endPitch:f", "extra1:i", "extra2:i"],
}
SEGMENT_FIELDS = [  # bit, name, struct code
    (0x0001, "region", "i"), (0x0002, "part", "b"), (0x0004, "startTime", "d"), (0x0008, "duration", "d"),
    (0x0010, "pitch", "f"), (0x0020, "gain", "f"), (0x0040, "spare", "i"), (0x0080, "startRate", "f"),
    (0x0100, "endRate", "f"), (0x0200, "deviation1", "f"), (0x0400, "deviation2", "f"),
    (0x0800, "gainDepth1", "f"), (0x1000, "gainDepth2", "f"),
]


def bits(code, raw):
    if code in "fd":
        return raw.hex()
    return str(struct.unpack("<" + code, raw)[0])


class Reader:
    def __init__(self, data):
        self.data, self.pos, self.out = data, 0, []

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("truncated at %d" % self.pos)
        raw = self.data[self.pos:self.pos + n]
        self.pos += n
        return raw

    def field(self, prefix, spec):
        name, code = spec.split(":")
        raw = self.take(struct.calcsize(code))
        self.out.append("%s%s %s" % (prefix, name, bits(code, raw)))

    def string(self):
        (n,) = struct.unpack("<i", self.take(4))
        return self.take(n).decode("latin-1") if n > 0 else ""

    def header(self):
        tag = self.take(4)
        (length,) = struct.unpack("<i", self.take(4))
        return tag, self.pos - 8 + length

    def unit(self):
        tag, end = self.header()
        self.out.append("unit.tag %s" % tag.decode())
        folder, lazy = struct.unpack("<ii", self.take(8))
        self.out.append("unit.container %d %d" % (folder, lazy))
        self.field("unit.", "id:i")
        for spec in UNIT_FIELDS.get(tag, []):
            self.field("unit.", spec)
        (count,) = struct.unpack("<i", self.take(4))
        self.out.append("unit.count %d" % count)
        for k in range(count):
            name = self.string()
            self.out.append("phu%d.name %s" % (k, name))
            self.phu("phu%d." % k)
        assert self.pos == end, "unit record ends at %d, not %d" % (self.pos, end)

    def phu(self, prefix):
        tag, end = self.header()
        self.out.append("%stag %s" % (prefix, tag.decode()))
        folder, lazy = struct.unpack("<ii", self.take(8))
        self.out.append("%scontainer %d %d" % (prefix, folder, lazy))
        for spec in ["duration:d", "selectedRegion:h", "key:f", "gain:f", "reserved:i"]:
            self.field(prefix, spec)
        for spec in PHU_FIELDS.get(tag, []):
            self.field(prefix, spec)
        if tag == b"VIBp":
            (flags,) = struct.unpack("<i", self.take(4))
            self.out.append("%svibratoFlags %d" % (prefix, flags))
            for k in range(4):
                if flags & (1 << k):
                    self.field(prefix, "value%d:f" % (k + 1))
            self.segments(prefix)
        (count,) = struct.unpack("<i", self.take(4))
        names = []
        for _ in range(count):
            names.append(self.string())
            _, child_end = self.header()
            self.pos = child_end
        self.out.append("%schildren %s" % (prefix, ",".join(names)))
        assert self.pos == end

    def segments(self, prefix):
        _, end = self.header()
        struct.unpack("<ii", self.take(8))
        (count,) = struct.unpack("<i", self.take(4))
        for k in range(count):
            p = "%ssegment%d." % (prefix, k)
            self.out.append("%sname %s" % (p, self.string()))
            _, seg_end = self.header()
            (mask,) = struct.unpack("<i", self.take(4))
            self.out.append("%smask %d" % (p, mask))
            for bit, name, code in SEGMENT_FIELDS:
                if mask & bit:
                    self.field(p, "%s:%s" % (name, code))
            if mask & 0x2000:
                self.out.append("%scurve %s" % (p, self.take(seg_end - self.pos).hex()))
            self.pos = seg_end
        self.pos = end


def chunk(tag, body):
    return tag + struct.pack("<i", 8 + len(body)) + body


def string(text):
    raw = text.encode("latin-1")
    return struct.pack("<i", len(raw)) + raw


def pack_fields(values, specs):
    out = b""
    for spec in specs:
        name, code = spec.split(":")
        out += struct.pack("<" + code, values[name])
    return out


def write_unit(spec):
    """spec: {"tag": "STAu", "id": .., unit fields.., "phus": [{"name", "tag", "duration", "selectedRegion",
    "key", "gain", "reserved", kind fields.., "vibratoFlags", "value1".., "segments": [{"mask", fields..,
    "curve": hex of an "ENV " record}]}]}"""
    tag = spec["tag"].encode()
    body = struct.pack("<iii", 0, 0, spec["id"]) + pack_fields(spec, UNIT_FIELDS.get(tag, []))
    body += struct.pack("<i", len(spec["phus"]))
    for phu in spec["phus"]:
        ptag = phu["tag"].encode()
        pbody = struct.pack("<ii", 0, 1)
        pbody += pack_fields(phu, ["duration:d", "selectedRegion:h", "key:f", "gain:f", "reserved:i"])
        pbody += pack_fields(phu, PHU_FIELDS.get(ptag, []))
        if ptag == b"VIBp":
            flags = phu["vibratoFlags"]
            pbody += struct.pack("<i", flags)
            for k in range(4):
                if flags & (1 << k):
                    pbody += struct.pack("<f", phu["value%d" % (k + 1)])
            segs = struct.pack("<iii", 0, 0, len(phu["segments"]))
            for seg in phu["segments"]:
                sbody = struct.pack("<i", seg["mask"])
                for bit, name, code in SEGMENT_FIELDS:
                    if seg["mask"] & bit:
                        sbody += struct.pack("<" + code, seg[name])
                if seg["mask"] & 0x2000:
                    sbody += bytes.fromhex(seg["curve"])
                segs += string("default") + chunk(b"VIs ", sbody)
            pbody += chunk(b"ARR ", segs)
        pbody += struct.pack("<i", 0)  # no data children
        body += string(phu["name"]) + chunk(ptag, pbody)
    return chunk(tag, body)


def main():
    if sys.argv[1] == "read":
        with open(sys.argv[2], "rb") as f:
            reader = Reader(f.read())
        reader.unit()
        print("\n".join(reader.out))
    else:
        with open(sys.argv[3]) as f:
            spec = json.load(f)
        with open(sys.argv[2], "wb") as f:
            f.write(write_unit(spec))


if __name__ == "__main__":
    main()
