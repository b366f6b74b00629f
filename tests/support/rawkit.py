"""Camera RAW files of our own for the tests and the benchmarks: a DNG (the
form a camera writes for its RAW data) with a CFA sub-directory, a small JPEG
preview in the main directory and a larger one in a second sub-directory,
and chains of JPEG marker segments to append to one.

Needs nothing but the standard library; the previews are handed in."""
import struct


class Tiff:
    """A little-endian TIFF written as a list of IFDs with their data."""
    def __init__(self):
        self.data = bytearray(b"II*\0\0\0\0\0")

    def blob(self, b):
        if len(self.data) % 2:
            self.data += b"\0"
        at = len(self.data)
        self.data += b
        return at

    def ifd(self, entries, next_at=0):
        # entries: (tag, type, values) ; values list of ints or bytes
        fmt = {1: "B", 3: "H", 4: "I", 13: "I"}
        packed = []
        for tag, typ, vals in sorted(entries):
            if typ in (2, 7):
                raw = vals if isinstance(vals, bytes) else vals.encode() + b"\0"
                count = len(raw)
            elif typ == 5:
                raw = b"".join(struct.pack("<II", n, d) for n, d in vals)
                count = len(vals)
            else:
                raw = b"".join(struct.pack("<" + fmt[typ], v) for v in vals)
                count = len(vals)
            if len(raw) <= 4:
                field = raw.ljust(4, b"\0")
            else:
                field = struct.pack("<I", self.blob(raw))
            packed.append(struct.pack("<HHI", tag, typ, count) + field)
        if len(self.data) % 2:
            self.data += b"\0"
        at = len(self.data)
        self.data += struct.pack("<H", len(packed)) + b"".join(packed) + struct.pack("<I", next_at)
        return at

    def first(self, at):
        self.data[4:8] = struct.pack("<I", at)


def dng(small, big, small_size, big_size, orientation=1, make=b"Canon", model="EOS 350D DIGITAL", dng_tags=True):
    """The file's bytes: a 128 x 96 CFA picture, the JPEG `small` (of
    small_size, width and height) as the main directory's picture and `big`
    (of big_size) in a second sub-directory."""
    t = Tiff()
    W, H = 128, 96
    raw = bytearray()
    for y in range(H):
        for x in range(W):
            raw += struct.pack("<H", (x * 37 + y * 91) % 4096)
    raw_at = t.blob(bytes(raw))
    small_at = t.blob(small)
    big_at = t.blob(big)
    rawifd = t.ifd([(254, 4, [0]), (256, 4, [W]), (257, 4, [H]), (258, 3, [16 if dng_tags else 12]), (259, 3, [1]),
                    (262, 3, [32803]), (273, 4, [raw_at]), (277, 3, [1]), (278, 4, [H]), (279, 4, [len(raw)]),
                    (284, 3, [1]), (33421, 3, [2, 2]), (33422, 1, [0, 1, 1, 2]), (50717, 4, [4095])])
    bigifd = t.ifd([(254, 4, [1]), (256, 4, [big_size[0]]), (257, 4, [big_size[1]]), (258, 3, [8, 8, 8]),
                    (259, 3, [7]), (262, 3, [6]), (273, 4, [big_at]), (277, 3, [3]), (278, 4, [big_size[1]]),
                    (279, 4, [len(big)])])
    tags = [(254, 4, [1]), (256, 4, [small_size[0]]), (257, 4, [small_size[1]]), (258, 3, [8, 8, 8]), (259, 3, [7]),
            (262, 3, [6]), (271, 2, make.decode()), (272, 2, model), (274, 3, [orientation]),
            (273, 4, [small_at]), (277, 3, [3]), (278, 4, [small_size[1]]), (279, 4, [len(small)]),
            (330, 4, [rawifd, bigifd])]
    if dng_tags:
        tags += [(50706, 1, [1, 4, 0, 0]), (50708, 2, "Canon EOS 350D"),
                 (50721, 5, [(1, 1), (0, 1), (0, 1), (0, 1), (1, 1), (0, 1), (0, 1), (0, 1), (1, 1)]),
                 (50778, 3, [21])]
    t.first(t.ifd(tags))
    return bytes(t.data)


def segment_chain(total, candidates, marker=0xFE):
    """About `total` bytes of JPEG marker segments of the largest length:
    comments (marker 0xFE) or Huffman tables (0xC4, each segment 240 tables
    of 256 codes). `candidates` of them, spread evenly, hold a JPEG start
    marker followed by a comment that ends where the segment does, so a
    header read from there goes on along the chain to its end."""
    if marker == 0xC4:
        table = bytes([0x10] + [0] * 7 + [255, 1] + [0] * 7) + bytes(256)
        length = 2 + 240 * len(table)
        body = table * 240
        at = 17  # the first table's codes
    else:
        length = 0xFFFF
        body = bytes(length - 2)
        at = 0
    # The start marker, then a comment reaching the next segment.
    inner = length - 2 - at - 4
    start = bytes([0xFF, 0xD8, 0xFF, 0xFE, inner >> 8, inner & 0xFF])
    with_start = body[:at] + start + body[at + len(start):]
    count = max(total // (length + 2), 1)
    every = max(count // candidates, 1) if candidates else 0
    head = bytes([0xFF, marker, length >> 8, length & 0xFF])
    out = bytearray()
    placed = 0
    for k in range(count):
        hold = candidates and placed < candidates and k % every == 0
        placed += 1 if hold else 0
        out += head + (with_start if hold else body)
    return bytes(out)
