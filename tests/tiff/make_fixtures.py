#!/usr/bin/python3
"""Makes the TIFF reader fixtures with tools no one here wrote, at build time,
so the native and the Win64 tests compare against the same files.

    make_fixtures.py OUTDIR

Base pictures are drawn with Pillow and ImageMagick, then rewritten by
libtiff's tiffcp in every codec and layout (none, LZW, LZW with predictor,
Deflate, PackBits, JPEG, CCITT G3 1D and 2D, G4; strips of several sizes,
tiles, separate planes, fill order 2) and joined into multipage files. Raw
YCbCr files (which no tool here writes) are packed by this script from
Pillow's own YCbCr conversion.

The expected pixels come from libtiff's tiff2rgba (read back by Pillow), or
from Pillow directly for alpha and CMYK: OUTDIR/NAME.rgba holds width and
height as little-endian 32-bit words, then R, G, B, A rows from the top.

OUTDIR/manifest.txt has one line per fixture, "NAME FILE CHECK INDEX TOL":
CHECK is "rgb", "rgba" or "cmyk" (loaded with CMYK kept), INDEX the page to
load and TOL the largest difference allowed per sample (0 for every lossless
codec). When a tool is missing the manifest holds one line "skip REASON".
"""
import os
import shutil
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from fixturekit import (MANIFEST, jpeg_repeating_scan, jpeg_strips_tiff, path, require, run, skip,  # noqa: E402
                        write_expected)

try:
    from PIL import Image, ImageDraw
except ImportError:
    skip("Pillow is not installed for /usr/bin/python3")
require("tiffcp", "tiff2rgba", "tiffset", "raw2tiff", "/usr/bin/convert", "/usr/bin/identify")

lines = []


def add(name, fixture, check="rgb", index=0, tol=0):
    lines.append("%s %s %s %d %d" % (name, fixture, check, index, tol))


def expect_tiff2rgba(name, fixture, index=0, tol=0, same_as=None):
    """The pixels libtiff's RGBA interface reads from page INDEX (of SAME_AS
    when given: a file Pillow reads to the same samples)."""
    src = path(same_as or fixture)
    if index:
        src = path(name + ".page.tif")
        run("tiffcp", path(fixture) + ",%d" % index, src)
    out = path(name + ".oracle.tif")
    run("tiff2rgba", "-n", "-c", "none", src, out)
    im = Image.open(out).convert("RGBA")
    write_expected(name, im.size[0], im.size[1], im.tobytes())
    add(name, fixture, "rgb", index, tol)
    os.remove(out)


def expect_pillow(name, fixture, check):
    im = Image.open(path(fixture))
    data = im.tobytes() if check == "cmyk" else im.convert("RGBA").tobytes()
    write_expected(name, im.size[0], im.size[1], data)
    add(name, fixture, check)


def tiffcp(src, dst, *options):
    run("tiffcp", *options, path(src), path(dst))
    return dst


def picture(w, h, seed):
    """A colour picture with gradients, hard edges and a few single pixels."""
    im = Image.new("RGB", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = ((x * 255 // max(1, w - 1) + seed) % 256, (y * 255 // max(1, h - 1)) % 256,
                        ((x * y * 7 + seed * 31) ^ (x << 2)) % 256)
    d = ImageDraw.Draw(im)
    d.rectangle([w // 4, h // 4, w // 2, h // 2], fill=(255, 255, 255))
    d.line([0, h - 1, w - 1, 0], fill=(0, 0, 0))
    return im


def bilevel(w, h):
    im = Image.new("1", (w, h), 1)
    d = ImageDraw.Draw(im)
    for i in range(0, w, 7):
        d.line([i, 0, w - 1 - i // 2, h - 1], fill=0)
    d.rectangle([3, 3, w // 3, h // 3], fill=0)
    d.ellipse([w // 2, h // 3, w - 2, h - 2], outline=0)
    for x in range(0, w, 3):
        im.putpixel((x, h // 2), x % 2)
    return im


# Base pictures, uncompressed, written by Pillow (through libtiff).
W, H = 61, 43
rgb = picture(W, H, 0)
rgb.save(path("rgb.base.tif"))
rgb.convert("L").save(path("grey.base.tif"))
rgb.convert("P", palette=Image.ADAPTIVE, colors=200).save(path("palette.base.tif"))
rgba = rgb.copy()
rgba.putalpha(255)
rgba.save(path("rgba.base.tif"))
picture(W, H, 99).save(path("second.base.tif"))
bilevel(203, 77).save(path("bilevel.base.tif"))
run("/usr/bin/convert", path("rgb.base.tif"), "-depth", "16", "-compress", "none", path("rgb16.base.tif"))
run("/usr/bin/convert", path("grey.base.tif"), "-depth", "4", "-compress", "none", path("grey4.base.tif"))
run("/usr/bin/convert", path("grey.base.tif"), "-depth", "16", "-compress", "none", "-endian", "MSB",
    path("grey16mm.base.tif"))
run("/usr/bin/convert", path("rgb.base.tif"), "-colorspace", "CMYK", "-compress", "none", path("cmyk.base.tif"))
run("/usr/bin/convert", path("bilevel.base.tif"), "-compress", "none", "-define",
    "quantum:polarity=min-is-white", path("bilevel_white.base.tif"))

# Codec x layout table, each decoded by libtiff.
codecs = {
    "none": ["-c", "none"], "lzw": ["-c", "lzw"], "lzwpred": ["-c", "lzw:2"], "zip": ["-c", "zip"],
    "zippred": ["-c", "zip:2"], "packbits": ["-c", "packbits"],
}
layouts = {
    "strip1": ["-r", "1"], "strip7": ["-r", "7"], "onestrip": ["-s", "-r", "100000"],
    "tile16": ["-t", "-w", "16", "-l", "16"], "tile64": ["-t", "-w", "64", "-l", "64"],
    "separate": ["-p", "separate", "-r", "5"], "septile": ["-p", "separate", "-t", "-w", "32", "-l", "16"],
}
for base in ("rgb", "grey", "palette", "rgb16", "grey4", "grey16mm", "rgba"):
    for cname, copt in codecs.items():
        for lname, lopt in layouts.items():
            if lname.startswith("sep") and base in ("grey", "palette", "grey4", "grey16mm", "rgb16"):
                continue
            if cname.endswith("pred") and base in ("palette", "grey4"):
                continue
            name = "%s_%s_%s" % (base, cname, lname)
            tiffcp(base + ".base.tif", name + ".tif", *(copt + lopt))
            if base == "rgba":
                expect_pillow(name, name + ".tif", "rgba")
            elif base == "grey16mm" and lname.startswith("tile"):
                # tiff2rgba misplaces the samples of 16-bit grey tiles; the
                # stripped file holds the same samples (Pillow reads both).
                assert Image.open(path(name + ".tif")).tobytes() == Image.open(path("grey16mm.base.tif")).tobytes()
                expect_tiff2rgba(name, name + ".tif", same_as="grey16mm.base.tif")
            else:
                expect_tiff2rgba(name, name + ".tif")

# CMYK, compared as the inks Pillow reads.
for cname in ("none", "lzw", "packbits"):
    for lname in ("strip7", "tile16", "separate"):
        name = "cmyk_%s_%s" % (cname, lname)
        tiffcp("cmyk.base.tif", name + ".tif", *(codecs[cname] + layouts[lname]))
        expect_pillow(name, name + ".tif", "cmyk")

# Bilevel pictures through every fax coding, both photometric values, both
# fill orders, strips and tiles.
for base in ("bilevel", "bilevel_white"):
    for cname, copt in {"none": ["-c", "none"], "packbits": ["-c", "packbits"], "g3": ["-c", "g3"],
                        "g3fill": ["-c", "g3:1d:fill"], "g32d": ["-c", "g3:2d"], "g4": ["-c", "g4"],
                        "lzw": ["-c", "lzw"]}.items():
        for lname, lopt in {"strip9": ["-r", "9"], "onestrip": ["-s", "-r", "100000"],
                            "tile32": ["-t", "-w", "32", "-l", "32"], "msb2lsb": ["-f", "lsb2msb", "-r", "20"]}.items():
            name = "%s_%s_%s" % (base, cname, lname)
            tiffcp(base + ".base.tif", name + ".tif", *(copt + lopt))
            expect_tiff2rgba(name, name + ".tif")

# JPEG strips and tiles: YCbCr (converted by libjpeg), and grey.
for base in ("rgb", "grey"):
    for lname, lopt in {"strip16": ["-r", "16"], "tile16": ["-t", "-w", "16", "-l", "16"],
                        "onestrip": ["-s", "-r", "48"]}.items():
        name = "%s_jpeg_%s" % (base, lname)
        tiffcp(base + ".base.tif", name + ".tif", "-c", "jpeg:90", *lopt)
        expect_tiff2rgba(name, name + ".tif", tol=1)
name = "rgb_jpegraw_strip16"
tiffcp("rgb.base.tif", name + ".tif", "-c", "jpeg:r", "-r", "16")
expect_tiff2rgba(name, name + ".tif", tol=1)


LIMITED = (16, 235, 128, 240, 128, 240)


def limited_range(im):
    """Pillow's YCbCr of `im` with luma on 16..235 and chroma on 128 +- 112,
    the codes ReferenceBlackWhite LIMITED describes."""
    y, cb, cr = im.convert("YCbCr").split()
    return Image.merge("YCbCr", (y.point(lambda c: round(16 + c * 219 / 255)),
                                 cb.point(lambda c: round(128 + (c - 128) * 112 / 127)),
                                 cr.point(lambda c: round(128 + (c - 128) * 112 / 127))))


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def ycc_to_rgba(ycc, ref):
    """TIFF 6.0's YCbCr to RGB (default luma coefficients) of a YCbCr picture
    whose codes span ReferenceBlackWhite `ref`, truncated into 0..255."""
    lr, lg, lb = f32(0.299), f32(0.587), f32(0.114)
    clamp = lambda c: 0 if c <= 0 else 255 if c >= 255 else int(c)
    out = bytearray()
    for y, cb, cr in ycc.getdata():
        luma = (y - ref[0]) * (255 / (ref[1] - ref[0]))
        cb = (cb - ref[2]) * (127 / (ref[3] - ref[2]))
        cr = (cr - ref[4]) * (127 / (ref[5] - ref[4]))
        out += bytes([clamp(luma + (2 - 2 * lr) * cr), clamp(luma - lb * (2 - 2 * lb) / lg * cb - lr * (2 - 2 * lr) / lg * cr),
                      clamp(luma + (2 - 2 * lb) * cb), 255])
    return out


def ycbcr_tiff(name, im, h, v, big=False, reference=None, reference_type=5, deflate=False):
    """Raw YCbCr blocks of h x v luma samples, Cb and Cr (TIFF 6.0,
    section 21), uncompressed (or deflated), one strip; partial blocks
    padded. With a reference (ReferenceBlackWhite, of RATIONAL values or of
    the integer type given), `im` is a YCbCr picture of those codes."""
    w, ht = im.size
    ycc = im if reference else im.convert("YCbCr")
    px = ycc.load()
    data = bytearray()
    for by in range(0, ht, v):
        for bx in range(0, w, h):
            cb = cr = n = 0
            lum = []
            for j in range(v):
                for i in range(h):
                    x, y = min(bx + i, w - 1), min(by + j, ht - 1)
                    lum.append(px[x, y][0])
                    cb += px[x, y][1]
                    cr += px[x, y][2]
                    n += 1
            data += bytes(lum) + bytes([cb // n, cr // n])
    if deflate:
        data = zlib.compress(bytes(data))
    e = ">" if big else "<"
    entries = [(256, 3, 1, w), (257, 3, 1, ht), (258, 3, 3, 0), (259, 3, 1, 8 if deflate else 1), (262, 3, 1, 6),
               (273, 4, 1, 0), (277, 3, 1, 3), (278, 3, 1, ht), (279, 4, 1, len(data)),
               (284, 3, 1, 1), (530, 3, 2, h | (v << 16)), (531, 3, 1, 1)]
    if reference:
        entries.append((532, reference_type, 6, 0))
    ifd = 8
    bps_at = ifd + 2 + 12 * len(entries) + 4
    ref_at = bps_at + 6
    data_at = ref_at + 48
    out = bytearray((b"MM" if big else b"II") + struct.pack(e + "HI", 42, ifd))
    out += struct.pack(e + "H", len(entries))
    for tag, typ, count, value in entries:
        if tag == 258:
            value = bps_at
        if tag == 273:
            value = data_at
        if tag == 532:
            value = ref_at
        if typ == 3 and count <= 2 and tag != 258:
            field = struct.pack(e + "HH", value & 0xFFFF, value >> 16)
        else:
            field = struct.pack(e + "I", value)
        out += struct.pack(e + "HHI", tag, typ, count) + field
    out += struct.pack(e + "I", 0)
    out += struct.pack(e + "HHH", 8, 8, 8)
    if reference_type == 5:
        values = struct.pack(e + "12I", *[x for c in reference for x in (c, 1)]) if reference else b""
    else:
        values = struct.pack(e + "6" + {3: "H", 4: "I"}[reference_type], *reference)
    out += values.ljust(48, b"\0")
    out += data
    with open(path(name), "wb") as f:
        f.write(out)


for h, v in ((1, 1), (2, 1), (2, 2), (4, 1), (4, 2), (1, 2), (4, 4)):
    for big in (False, True):
        name = "ycbcr%d%d%s" % (h, v, "_mm" if big else "")
        ycbcr_tiff(name + ".tif", rgb, h, v, big)
        # libtiff converts with its own rounding: a step of 2 is allowed.
        expect_tiff2rgba(name, name + ".tif", tol=2)

# YCbCr codes of a limited range (ReferenceBlackWhite 16-235, 128 +- 112),
# read by TIFF 6.0's formula worked here and, to within its fixed-point
# rounding (3 steps), by libtiff's tiff2rgba (and, with `pillow`, by
# Pillow, which reads the compressed ones through libtiff too).
def expect_limited(name, ycc, pillow=False):
    want = ycc_to_rgba(ycc, LIMITED)
    write_expected(name, ycc.size[0], ycc.size[1], want)
    add(name, name + ".tif", "rgb", 0, 1)
    out = path(name + ".check.tif")
    run("tiff2rgba", "-c", "none", path(name + ".tif"), out)
    got = Image.open(out).convert("RGBA").tobytes()
    assert max(abs(a - b) for a, b in zip(got, want)) <= 3, name
    os.remove(out)
    if pillow:
        got = Image.open(path(name + ".tif")).convert("RGBA").tobytes()
        assert max(abs(a - b) for a, b in zip(got, want)) <= 3, name + " (Pillow)"


ycbcr_tiff("ycbcr11_limited.tif", limited_range(rgb), 1, 1, reference=LIMITED)
expect_limited("ycbcr11_limited", limited_range(rgb))
# The same range written as whole numbers (LONG and SHORT), as some writers do.
for typ, kind in ((4, "long"), (3, "short")):
    name = "ycbcr11_limited_%s" % kind
    ycbcr_tiff(name + ".tif", limited_range(rgb), 1, 1, reference=LIMITED, reference_type=typ, deflate=True)
    expect_limited(name, limited_range(rgb), pillow=True)

# Orientation: the same picture tagged with each of the eight values, to be
# delivered turned as TIFF 6.0 describes (Pillow turns the base picture).
turns = {2: Image.FLIP_LEFT_RIGHT, 3: Image.ROTATE_180, 4: Image.FLIP_TOP_BOTTOM, 5: Image.TRANSPOSE,
         6: Image.ROTATE_270, 7: Image.TRANSVERSE, 8: Image.ROTATE_90}
for orientation, turn in turns.items():
    name = "orient%d" % orientation
    tiffcp("rgb_lzw_strip7.tif", name + ".tif")
    run("tiffset", "-s", "274", str(orientation), path(name + ".tif"))
    turned = Image.open(path("rgb.base.tif")).convert("RGBA").transpose(turn)
    write_expected(name, turned.size[0], turned.size[1], turned.tobytes())
    add(name, name + ".tif")

# Multipage: page 1 of three, and the pages of a mixed file.
run("tiffcp", path("rgb_lzw_strip7.tif"), path("second.base.tif"), path("grey_zip_tile16.tif"),
    path("multi.tif"))
for page in range(3):
    expect_tiff2rgba("multi_page%d" % page, "multi.tif", page)

def imagemagick_rgba(fixture):
    """ImageMagick's reading of a fixture as 8-bit R, G, B, A, and its size."""
    w, h = run("/usr/bin/identify", "-format", "%w %h", path(fixture) + "[0]").split()
    return (int(w), int(h)), run("/usr/bin/convert", path(fixture) + "[0]", "-depth", "8", "rgba:-")


def expect_agreed(name, fixture, tol=0):
    """As expect_tiff2rgba, after checking that ImageMagick reads the same
    pixels (within TOL), so two decoders vouch for the expected picture."""
    expect_tiff2rgba(name, fixture, tol=tol)
    with open(path(name + ".rgba"), "rb") as f:
        w, h = struct.unpack("<II", f.read(8))
        want = f.read()
    size, got = imagemagick_rgba(fixture)
    assert size == (w, h) and len(got) == len(want), name
    worst = max(abs(a - b) for a, b in zip(got, want))
    assert worst <= tol, "%s: ImageMagick and tiff2rgba differ by %d" % (name, worst)


# Two strips or two tiles: libtiff stores two SHORT byte counts inside the
# directory entry itself (TIFF 6.0: a value that fits the 4-byte field is
# kept there), in either byte order.
rgb.crop((0, 0, W, 32)).save(path("rgb32.base.tif"))
for order, flag in (("ii", "-L"), ("mm", "-B")):
    for cname in ("lzw", "zip", "none"):
        name = "twostrips_%s_%s" % (cname, order)
        tiffcp("rgb.base.tif", name + ".tif", "-c", cname, "-r", "32", flag)
        expect_agreed(name, name + ".tif")
    name = "twotiles_zip_%s" % order
    tiffcp("rgb32.base.tif", name + ".tif", "-c", "zip", "-t", "-w", "32", "-l", "32", flag)
    expect_agreed(name, name + ".tif")

def logluv_tiff(name, w, h, compression, data, big=False):
    """A LogLuv picture (photometric 32845) of one strip, tagged as libtiff
    tags its own: three 16-bit signed samples."""
    e = ">" if big else "<"
    entries = [(256, 3, 1, w), (257, 3, 1, h), (258, 3, 3, "bps"), (259, 3, 1, compression), (262, 3, 1, 32845),
               (273, 4, 1, "data"), (277, 3, 1, 3), (278, 3, 1, h), (279, 4, 1, len(data)), (284, 3, 1, 1),
               (339, 3, 3, "format")]
    after = 8 + 2 + 12 * len(entries) + 4
    where = {"bps": after, "format": after + 6, "data": after + 12}
    out = bytearray((b"MM" if big else b"II") + struct.pack(e + "HI", 42, 8) + struct.pack(e + "H", len(entries)))
    for tag, typ, count, value in entries:
        value = where.get(value, value)
        field = struct.pack(e + "HH", value, 0) if typ == 3 and count == 1 else struct.pack(e + "I", value)
        out += struct.pack(e + "HHI", tag, typ, count) + field
    out += struct.pack(e + "I", 0) + struct.pack(e + "HHH", 16, 16, 16) + struct.pack(e + "HHH", 2, 2, 2) + data
    with open(path(name), "wb") as f:
        f.write(out)


# LogLuv pictures, every code decoded by libtiff's tiff2rgba: 24-bit pixels
# (10 bits of log luminance and a 14-bit u'v' cell, the codes past the last
# cell and a luminance of 0 among them), and 32-bit pixels (16 bits of log
# luminance, 8-bit u and v) run-length coded by byte planes, hand-packed with
# runs and literals and, from floating-point XYZ, by tiffcp.
LW, LH = 64, 16
luv24 = bytearray()
for y in range(LH):
    for x in range(LW):
        p = ((y * 67 + x * 3) % 1024 if (x + y) % 17 else 0) << 14 | (x * 263 + y * 1009) % 16384
        luv24 += bytes([p >> 16, (p >> 8) & 255, p & 255])
luv32 = bytearray()
for y in range(LH):
    pixels = [((16000 + y * 97 + x * 5) if x % 9 else 0x8000 | x) << 16 | (x * 7 % 256) << 8 | (y * 13 + x) % 256
              for x in range(LW)]
    for shift in (24, 16, 8, 0):
        plane = [(p >> shift) & 255 for p in pixels]
        # A run of the plane's first byte over its first 20 pixels, then
        # literals of at most 30 bytes.
        plane[:20] = [plane[0]] * 20
        luv32 += bytes([20 + 126, plane[0]])
        for at in range(20, LW, 30):
            chunk = plane[at:at + 30]
            luv32 += bytes([len(chunk)]) + bytes(chunk)
for big in (False, True):
    suffix = "_mm" if big else ""
    logluv_tiff("logluv24%s.tif" % suffix, LW, LH, 34677, bytes(luv24), big)
    expect_tiff2rgba("logluv24" + suffix, "logluv24%s.tif" % suffix)
    logluv_tiff("logluv32%s.tif" % suffix, LW, LH, 34676, bytes(luv32), big)
    expect_tiff2rgba("logluv32" + suffix, "logluv32%s.tif" % suffix)
with open(path("xyz.raw"), "wb") as f:
    for y in range(LH):
        for x in range(LW):
            f.write(struct.pack("<fff", 0.05 + 0.012 * x, 0.04 + 0.05 * y, 0.3 - 0.004 * x))
run("raw2tiff", "-w", str(LW), "-l", str(LH), "-d", "float", "-b", "3", "-p", "rgb", "-c", "none", path("xyz.raw"),
    path("xyz.base.tif"))
run("tiffset", "-s", "262", "32845", path("xyz.base.tif"))
tiffcp("xyz.base.tif", "logluv32_tiffcp.tif", "-c", "sgilog")
expect_tiff2rgba("logluv32_tiffcp", "logluv32_tiffcp.tif")
os.remove(path("xyz.raw"))

# Old-style JPEG (compression 6), which no tool here writes: each strip is
# coded by Pillow (libjpeg) as a JPEG of its own with the same tables, and
# the file keeps the tables in their tags (TIFF 6.0, section 22) and each
# strip's scan at its strip offset. Variants: no interchange stream (tag
# 513), one that holds only the first strip, one that is the only holder of
# the tables, strips that are whole JPEG streams, and one stream for the
# whole picture. Each strip's JPEG decoded by Pillow and by djpeg is the
# expected picture; tiff2rgba agrees where it reads the file and no chroma
# is subsampled (it upsamples chroma differently).
require("djpeg")
import io  # noqa: E402


def jpeg_segments(jpg):
    """The marker segments before the scan, as (marker, payload), and the
    scan's coded data."""
    i, out = 2, []
    while True:
        m, n = jpg[i + 1], struct.unpack(">H", jpg[i + 2:i + 4])[0]
        out.append((m, jpg[i + 4:i + 2 + n]))
        i += 2 + n
        if m == 0xDA:
            return out, jpg[i:jpg.rindex(b"\xff\xd9")]


def split_tables(segments):
    """Quantisation tables and DC and AC Huffman tables (their bytes after
    the class and id byte), in id order."""
    q, dc, ac = {}, {}, {}
    for m, p in segments:
        j = 0
        while m in (0xDB, 0xC4) and j < len(p):
            if m == 0xDB:
                q[p[j] & 15] = p[j + 1:j + 65]
                j += 65
            else:
                n = 17 + sum(p[j + 1:j + 17])
                (ac if p[j] >> 4 else dc)[p[j] & 15] = p[j + 1:j + n]
                j += n
    return [q[k] for k in sorted(q)], [dc[k] for k in sorted(dc)], [ac[k] for k in sorted(ac)]


def tiff_file(name, entries, blobs):
    """A little-endian TIFF of one directory. entries: (tag, type, values)
    where values are numbers or ("blob", index[, delta]) naming a place in
    a blob; blobs are placed after the directory, each at an even offset."""
    count = len(entries)
    at = 8 + 2 + 12 * count + 4
    data, where = bytearray(), []
    for b in blobs:
        if len(data) % 2:
            data.append(0)
        where.append(at + len(data))
        data += b
    resolve = lambda v: where[v[1]] + (v[2] if len(v) > 2 else 0) if isinstance(v, tuple) else v
    out = bytearray(b"II*\0" + struct.pack("<IH", 8, count))
    extra = bytearray()
    for tag, typ, values in sorted(entries, key=lambda e: e[0]):
        values = [resolve(v) for v in values]
        raw = b"".join(struct.pack({1: "<B", 3: "<H", 7: "<B"}.get(typ, "<I"), v) for v in values)
        if len(raw) > 4:
            if (at + len(data) + len(extra)) % 2:
                extra.append(0)
            field = struct.pack("<I", at + len(data) + len(extra))
            extra += raw
        else:
            field = raw.ljust(4, b"\0")
        out += struct.pack("<HHI", tag, typ, len(values) // 2 if typ == 5 else len(values)) + field
    with open(path(name), "wb") as f:
        f.write(out + struct.pack("<I", 0) + data + extra)


def old_jpeg(name, im, rows, subsampling, variant="tags", reference=None):
    """An old-style JPEG TIFF of `im` in strips of `rows`; writes the expected
    pixels (each strip's JPEG as Pillow decodes it, checked against djpeg).
    With a reference (ReferenceBlackWhite), `im` is a YCbCr picture of those
    codes, stored as they are; Pillow's YCbCr decode of each strip turned by
    TIFF 6.0's formula is the expected picture, checked against tiff2rgba."""
    w, h = im.size
    grey = im.mode == "L"
    strips = []
    expected = Image.new("RGBA", (w, h))
    for y0 in range(0, h, rows):
        b = io.BytesIO()
        im.crop((0, y0, w, min(h, y0 + rows))).save(b, "JPEG", quality=90, subsampling=subsampling)
        jpg = b.getvalue()
        if reference:
            decoded = Image.open(io.BytesIO(jpg))
            decoded.draft("YCbCr", decoded.size)
            assert decoded.mode == "YCbCr", name
            decoded = Image.frombytes("RGBA", decoded.size, bytes(ycc_to_rgba(decoded, reference)))
        else:
            decoded = Image.open(io.BytesIO(jpg)).convert("RGBA")
            by_djpeg = Image.open(io.BytesIO(run("djpeg", stdin=jpg))).convert("RGBA")
            assert decoded.tobytes() == by_djpeg.tobytes(), name
        expected.paste(decoded, (0, y0))
        strips.append(jpg)
    segments, _ = jpeg_segments(strips[0])
    q, dc, ac = split_tables(segments)
    components = 1 if grey else 3
    # One table of each kind per component (TIFF 6.0): the chroma tables
    # serve the second and third.
    q, dc, ac = [(t + [t[-1]] * 3)[:components] for t in (q, dc, ac)]
    blobs = list(q) + list(dc) + list(ac)
    tables = {519: range(0, components), 520: range(components, 2 * components),
              521: range(2 * components, 3 * components)}
    entries = [(256, 3, [w]), (257, 3, [h]), (258, 3, [8] * components), (259, 3, [6]),
               (262, 3, [1 if grey else 6]), (277, 3, [components]), (278, 3, [rows]), (512, 3, [1])]
    if not grey:
        entries.append((530, 3, {0: [1, 1], 1: [2, 1], 2: [2, 2]}[subsampling]))
    if reference:
        entries.append((532, 5, [x for c in reference for x in (c, 1)]))
    one_stream = variant in ("whole-frame", "header-stream", "scan-outside")
    if variant != "stream-tables" and not one_stream:
        entries += [(tag, 4, [("blob", k) for k in ks]) for tag, ks in tables.items()]
    offsets = []
    for k, jpg in enumerate(strips):
        if variant == "whole-streams":
            blobs.append(jpg)
            offsets.append(("blob", len(blobs) - 1))
            continue
        blobs.append(jpeg_segments(jpg)[1])
        offsets.append(("blob", len(blobs) - 1))
    counts = [len(blobs[o[1]]) for o in offsets]
    if one_stream:
        # One interchange stream whose frame covers the whole picture, its
        # scan the strips one after the other, each coded on its own
        # (byte-aligned, predictions restarted, no restart markers). As
        # some scanners wrote them, the stream's declared length may hold
        # only its header up to the frame and tables (a comment in place
        # of the JFIF segment), the scan header then starting the first
        # strip or lying between the two.
        head, sos = b"\xff\xd8", b""
        for m, payload in segments:
            if m == 0xC0:
                payload = payload[:1] + struct.pack(">H", h) + payload[3:]
            if m == 0xE0 and variant != "whole-frame":
                m, payload = 0xFE, b"scanned page"
            segment = bytes([0xFF, m]) + struct.pack(">H", len(payload) + 2) + payload
            if m == 0xDA and variant != "whole-frame":
                sos = segment
            else:
                head += segment
        scans = [blobs[o[1]] for o in offsets]
        del blobs[len(blobs) - len(scans):]
        stream = head + sos + b"".join(scans) + b"\xff\xd9"
        blobs.append(stream)
        k = len(blobs) - 1
        at = len(head) + len(sos)
        offsets = []
        for scan in scans:
            offsets.append(("blob", k, at))
            at += len(scan)
        if variant == "header-stream":
            offsets[0] = ("blob", k, len(head))
            counts[0] += len(sos)
        entries += [(513, 4, [("blob", k)]), (514, 4, [len(stream) if variant == "whole-frame" else len(head)])]
    if variant in ("first-strip", "stream-tables"):
        # The interchange stream is the first strip's whole JPEG; its scan
        # is the first strip.
        k = offsets[0][1]
        blobs[k] = strips[0]
        entries += [(513, 4, [("blob", k)]), (514, 4, [len(strips[0])])]
        offsets[0] = ("blob", k, strips[0].index(jpeg_segments(strips[0])[1]))
    entries += [(273, 4, offsets), (279, 4, counts)]
    tiff_file(name + ".tif", entries, blobs)
    write_expected(name, w, h, expected.tobytes())
    add(name, name + ".tif", "rgb", 0, 1 if reference else 0)
    if reference:
        out = path(name + ".check.tif")
        run("tiff2rgba", "-c", "none", path(name + ".tif"), out)
        got = Image.open(out).convert("RGBA").tobytes()
        assert max(abs(a - b) for a, b in zip(got, expected.tobytes())) <= 3, name
        os.remove(out)


old_jpeg("ojpeg_grey", rgb.convert("L"), 16, 0)
old_jpeg("ojpeg_rgb444", rgb, 8, 0)
old_jpeg("ojpeg_rgb420", rgb, 16, 2)
old_jpeg("ojpeg_first_strip", rgb, 16, 2, "first-strip")
old_jpeg("ojpeg_stream_tables", rgb, 16, 2, "stream-tables")
old_jpeg("ojpeg_whole_streams", rgb, 16, 2, "whole-streams")
old_jpeg("ojpeg_whole_frame", rgb, 8, 1, "whole-frame")
old_jpeg("ojpeg_whole_frame444", rgb, 8, 0, "whole-frame")
old_jpeg("ojpeg_limited", limited_range(rgb), 8, 0, reference=LIMITED)


def rows_of_chroma(im):
    """The luma of `im` with chroma that changes from row to row only: when
    it is subsampled across, every way of widening it again gives the same
    pixels, so libtiff's decoding (which widens its own way) agrees exactly."""
    w, h = im.size
    cb = Image.new("L", (w, h))
    cr = Image.new("L", (w, h))
    for y in range(h):
        cb.paste(64 + y * 5 % 128, (0, y, w, y + 1))
        cr.paste(200 - y * 3 % 140, (0, y, w, y + 1))
    return Image.merge("YCbCr", (im.convert("L"), cb, cr))


# Strips of 24 rows, the last partial, chroma halved across.
scanned = rows_of_chroma(picture(61, 67, 3))
old_jpeg("ojpeg_header_stream", scanned, 24, 1, "header-stream")
old_jpeg("ojpeg_scan_outside", scanned, 24, 1, "scan-outside")
for name, tol in (("ojpeg_grey", 0), ("ojpeg_rgb444", 2), ("ojpeg_header_stream", 0)):
    # tiff2rgba reads these (chroma is not subsampled, or is the same
    # whichever way it is widened) to within tol.
    out = path(name + ".check.tif")
    run("tiff2rgba", "-c", "none", path(name + ".tif"), out)
    with open(path(name + ".rgba"), "rb") as f:
        want = f.read()[8:]
    got = Image.open(out).convert("RGBA").tobytes()
    assert max(abs(a - b) for a, b in zip(got, want)) <= tol, name
    os.remove(out)
# Pillow (through libtiff) reads the stream of a header only as tiff2rgba.
got = Image.open(path("ojpeg_header_stream.tif")).convert("RGBA").tobytes()
with open(path("ojpeg_header_stream.rgba"), "rb") as f:
    assert got == f.read()[8:], "ojpeg_header_stream"
# One interchange stream for the whole picture, the strips inside it.
b = io.BytesIO()
rgb.save(b, "JPEG", quality=90)
whole = b.getvalue()
scan = jpeg_segments(whole)[1]
tiff_file("ojpeg_interchange.tif", [(256, 3, [W]), (257, 3, [H]), (258, 3, [8, 8, 8]), (259, 3, [6]),
                                    (262, 3, [6]), (277, 3, [3]), (278, 3, [H]), (513, 4, [("blob", 0)]),
                                    (514, 4, [len(whole)]), (273, 4, [whole.index(scan) + 8 + 2 + 12 * 10 + 4]),
                                    (279, 4, [len(scan)])], [whole])
write_expected("ojpeg_interchange", W, H, Image.open(io.BytesIO(whole)).convert("RGBA").tobytes())
add("ojpeg_interchange", "ojpeg_interchange.tif")
# The same, of YCbCr codes of a limited range (ReferenceBlackWhite), stored
# as they are: Pillow's YCbCr decode turned by TIFF 6.0's formula, checked
# against tiff2rgba.
b = io.BytesIO()
limited_range(rgb).save(b, "JPEG", quality=90, subsampling=0)
whole = b.getvalue()
scan = jpeg_segments(whole)[1]
tiff_file("ojpeg_interchange_limited.tif",
          [(256, 3, [W]), (257, 3, [H]), (258, 3, [8, 8, 8]), (259, 3, [6]), (262, 3, [6]), (277, 3, [3]),
           (278, 3, [H]), (513, 4, [("blob", 0)]), (514, 4, [len(whole)]), (530, 3, [1, 1]),
           (532, 5, [x for c in LIMITED for x in (c, 1)]),
           (273, 4, [("blob", 0, whole.index(scan))]), (279, 4, [len(scan)])], [whole])
decoded = Image.open(io.BytesIO(whole))
decoded.draft("YCbCr", decoded.size)
assert decoded.mode == "YCbCr"
expect_limited("ojpeg_interchange_limited", decoded)

# JPEG strips and tiles of a reduced load, decoded at libjpeg's DCT scale:
# the expected picture is each strip's or tile's JPEG (joined to JPEGTables)
# decoded by djpeg at that scale with the decoding of reduced JPEG loads
# (-dct fast -nosmooth), placed at its scaled place. The picture's last
# strip and its right and bottom tiles are partial. tiffcp writes grey,
# YCbCr subsampled 2x2 and RGB JPEG (the expected files "NAME.scaleM" for
# M/8); Pillow codes YCbCr subsampled 2x1 strip by strip, each with tables of
# its own, strips of 12 rows (which libtiff does not write), and a file whose JPEGTables serve abbreviated strips between
# which one strip carries tables of its own (expected at full size too).
SCALED_W, SCALED_H = 203, 141
scaled_base = picture(SCALED_W, SCALED_H, 5)
scaled_base.save(path("scaled.base.tif"))
scaled_base.convert("L").save(path("scaledgrey.base.tif"))
# An Adobe marker that says the three components are R, G, B as stored.
ADOBE_RGB = b"\xff\xee\x00\x0eAdobe\x00\x64\x00\x00\x00\x00\x00"


def jpeg_blocks(fixture):
    """(x, y, JPEG) of each strip or tile of a JPEG TIFF, an abbreviated one
    joined to the tables of JPEGTables (without their end marker)."""
    im = Image.open(path(fixture))
    tags, (w, h) = im.tag_v2, im.size
    data = open(path(fixture), "rb").read()
    tables = tags.get(347)
    if 322 in tags:
        places = [(x, y) for y in range(0, h, tags[323]) for x in range(0, w, tags[322])]
        offsets, counts = tags[324], tags[325]
    else:
        places = [(0, y) for y in range(0, h, tags.get(278, h))]
        offsets, counts = tags[273], tags[279]
    for (x, y), o, n in zip(places, offsets, counts):
        jpg = data[o:o + n]
        yield x, y, (tables[:-2] + jpg[2:] if tables else jpg)


def djpeg_blocks(name, fixture, eighths, *options):
    """The picture djpeg decodes from the fixture's strips or tiles at M/8."""
    im = Image.open(path(fixture))
    rgb_stored = im.tag_v2[262] == 2
    scaled = lambda v: (v * eighths + 7) // 8
    out = Image.new("RGB", (scaled(im.size[0]), scaled(im.size[1])))
    for x, y, jpg in jpeg_blocks(fixture):
        if rgb_stored:
            jpg = jpg[:2] + ADOBE_RGB + jpg[2:]
        block = Image.open(io.BytesIO(run("djpeg", *options, "-scale", "%d/8" % eighths, "-pnm", stdin=jpg)))
        out.paste(block.convert("RGB"), (scaled(x), scaled(y)))
    write_expected(name, out.size[0], out.size[1], out.convert("RGBA").tobytes())
    return out


def pillow_jpeg_tiff(name, im, rows, subsampling, strip_kinds):
    """A YCbCr JPEG TIFF (compression 7) of `im` in strips of `rows`, coded by
    Pillow: strip_kinds[k] "own" is a whole stream at quality 90, "low" a
    whole stream at quality 20 (tables of its own), "abbreviated" a stream
    without tables, which then come once in JPEGTables."""
    w, h = im.size
    strips = []
    for k, y0 in enumerate(range(0, h, rows)):
        b = io.BytesIO()
        kind = strip_kinds[k % len(strip_kinds)]
        im.crop((0, y0, w, min(h, y0 + rows))).save(
            b, "JPEG", quality=20 if kind == "low" else 90, subsampling=subsampling,
            streamtype=2 if kind == "abbreviated" else 0)
        strips.append(b.getvalue())
        assert (b"\xff\xdb" in strips[-1]) == (kind != "abbreviated")
    entries = [(256, 3, [w]), (257, 3, [h]), (258, 3, [8, 8, 8]), (259, 3, [7]), (262, 3, [6]),
               (273, 4, [("blob", k) for k in range(len(strips))]), (277, 3, [3]), (278, 3, [rows]),
               (279, 4, [len(s) for s in strips]), (530, 3, [[2, 1], [2, 2]][subsampling - 1])]
    if "abbreviated" in strip_kinds:
        # The tables of a whole stream coded alike, as a stream of tables only.
        b = io.BytesIO()
        im.crop((0, 0, w, rows)).save(b, "JPEG", quality=90, subsampling=subsampling)
        tables = b"".join(b"\xff" + bytes([m]) + struct.pack(">H", len(p) + 2) + p
                          for m, p in jpeg_segments(b.getvalue())[0] if m in (0xDB, 0xC4))
        entries.append((347, 7, list(b"\xff\xd8" + tables + b"\xff\xd9")))
    tiff_file(name, entries, strips)


tiffcp("scaled.base.tif", "scaled_ycc22_strip16.tif", "-c", "jpeg:90", "-r", "16")
tiffcp("scaled.base.tif", "scaled_ycc22_tile32.tif", "-c", "jpeg:90", "-t", "-w", "32", "-l", "32")
tiffcp("scaled.base.tif", "scaled_rgb_tile32.tif", "-c", "jpeg:90:r", "-t", "-w", "32", "-l", "32")
tiffcp("scaledgrey.base.tif", "scaled_grey_strip16.tif", "-c", "jpeg:90", "-r", "16")
pillow_jpeg_tiff("scaled_ycc21_strip16.tif", scaled_base, 16, 1, ["own"])
pillow_jpeg_tiff("scaled_ycc22_strip12.tif", scaled_base, 12, 2, ["own"])
pillow_jpeg_tiff("scaled_mixed_strip16.tif", scaled_base, 16, 2, ["abbreviated", "low", "abbreviated"])
assert Image.open(path("scaled_rgb_tile32.tif")).tag_v2[262] == 2
FAST = ("-dct", "fast", "-nosmooth")
scaled = {}
for fixture, scales in (("scaled_ycc22_strip16", (1, 2, 3, 4)), ("scaled_ycc22_strip12", (2, 4)),
                        ("scaled_ycc22_tile32", (1, 3)), ("scaled_rgb_tile32", (2,)),
                        ("scaled_grey_strip16", (1,)), ("scaled_ycc21_strip16", (1, 2)),
                        ("scaled_mixed_strip16", (1,))):
    for eighths in scales:
        scaled[fixture, eighths] = djpeg_blocks("%s.scale%d" % (fixture, eighths), fixture + ".tif", eighths, *FAST)
djpeg_blocks("scaled_mixed_strip16.full", "scaled_mixed_strip16.tif", 8)
# The same file turned by its Orientation tag, and with a strip damaged in
# the middle of its scan (an end marker where coded data should be).
shutil.copyfile(path("scaled_ycc22_strip16.tif"), path("scaled_orient6.tif"))
run("tiffset", "-s", "274", "6", path("scaled_orient6.tif"))
turned = scaled["scaled_ycc22_strip16", 1].transpose(Image.ROTATE_270).convert("RGBA")
write_expected("scaled_orient6.scale1", turned.size[0], turned.size[1], turned.tobytes())
damaged = bytearray(open(path("scaled_ycc22_strip16.tif"), "rb").read())
tags = Image.open(path("scaled_ycc22_strip16.tif")).tag_v2
at = tags[273][4] + tags[279][4] // 2
damaged[at:at + 2] = b"\xff\xd9"
open(path("scaled_damaged.tif"), "wb").write(bytes(damaged))

# Grey progressive JPEG strips: twenty of 128 x 64, each of its own picture
# (checked against tiff2rgba), and twenty of 256 x 256 that all point at one
# stream whose last scan comes 990 times more, or 13 times more (also as a
# file of that one strip alone). The picture's blocks are each of one level
# (no AC coefficients): repeated refinements change nothing.
STRIP = 256
levels = Image.new("L", (STRIP // 8, STRIP // 8))
levels.putdata([(x * 37 + y * 11) % 256 for y in range(STRIP // 8) for x in range(STRIP // 8)])
levels = levels.resize((STRIP, STRIP), Image.NEAREST)
strips = []
for k in range(20):
    b = io.BytesIO()
    picture(128, 64, k).convert("L").save(b, "JPEG", quality=90, progressive=True)
    strips.append(b.getvalue())
open(path("jpeg_progressive_strips.tif"), "wb").write(jpeg_strips_tiff(128, 64, strips))
expect_tiff2rgba("jpeg_progressive_strips", "jpeg_progressive_strips.tif")
b = io.BytesIO()
levels.save(b, "JPEG", quality=90, progressive=True)
write_expected("jpeg_repeated_strip", STRIP, STRIP,
               Image.open(io.BytesIO(b.getvalue())).convert("RGBA").tobytes())
for name, repeats, count in (("jpeg_repeated_strips", 990, 20), ("jpeg_shared_strips", 13, 20),
                             ("jpeg_shared_strip", 13, 1)):
    stream = jpeg_repeating_scan(b.getvalue(), repeats)
    open(path(name + ".tif"), "wb").write(jpeg_strips_tiff(STRIP, STRIP, [stream] * count))

# Associated alpha (ExtraSamples 1): colour stored multiplied by alpha.
# 8-bit files are Pillow's RGBA and LA with the tag set to 1 by tiffset (the
# stored values premultiplied here); 16-bit ones are packed here. ImageMagick
# divides the alpha out again and is the expected picture (it truncates where
# the reader rounds: a step of 1); Pillow (8-bit) agrees with it, and so does
# tiff2rgba (16-bit) to within 2 where alpha is at least 64 (it divides at
# 8 bits). tiffcp makes the other codecs and layouts.
def premultiplied(im):
    out = Image.new(im.mode, im.size)
    out.putdata([tuple((c * p[-1] + 127) // 255 for c in p[:-1]) + (p[-1],) for p in im.getdata()])
    return out


def set_associated(fixture):
    run("tiffset", "-s", "338", "1", "1", path(fixture))


def expect_imagemagick(name, fixture, tol=1):
    size, got = imagemagick_rgba(fixture)
    write_expected(name, size[0], size[1], got)
    add(name, fixture, "rgba", 0, tol)
    return got


def max_difference(a, b, least_alpha=0):
    """The largest difference of two R, G, B, A pictures where b's alpha is
    at least least_alpha."""
    return max((abs(a[i + k] - b[i + k]) for i in range(0, len(b), 4) for k in range(4) if b[i + 3] >= least_alpha),
               default=0)


alpha = Image.linear_gradient("L").resize((W, H)).point(lambda v: v if v > 8 else 0)
rgba_assoc = rgb.copy()
rgba_assoc.putalpha(alpha)
premultiplied(rgba_assoc).save(path("assoc8.tif"))
set_associated("assoc8.tif")
want = expect_imagemagick("assoc8", "assoc8.tif")
assert max_difference(Image.open(path("assoc8.tif")).convert("RGBA").tobytes(), want) == 0
for lname, opt in (("lzw_strip7", ["-c", "lzw", "-r", "7"]), ("separate", ["-p", "separate", "-r", "5"]),
                   ("zip_tile16", ["-c", "zip", "-t", "-w", "16", "-l", "16"]),
                   ("lzw_septile", ["-c", "lzw", "-p", "separate", "-t", "-w", "32", "-l", "16"])):
    tiffcp("assoc8.tif", "assoc8_%s.tif" % lname, *opt)
    expect_imagemagick("assoc8_" + lname, "assoc8_%s.tif" % lname)
grey_assoc = rgb.convert("L")
grey_assoc.putalpha(alpha)
premultiplied(grey_assoc).save(path("assocgrey.tif"))
set_associated("assocgrey.tif")
# Grey comes without its alpha. ImageMagick drops the alpha plane of the
# separate-planes form; it holds the same samples as the interleaved one.
expect_imagemagick("assocgrey", "assocgrey.tif")
lines.append(lines.pop().replace(" rgba ", " rgb "))
tiffcp("assocgrey.tif", "assocgrey_separate.tif", "-p", "separate")
shutil.copyfile(path("assocgrey.rgba"), path("assocgrey_separate.rgba"))
add("assocgrey_separate", "assocgrey_separate.tif", "rgb", 0, 1)
samples16 = []
for r, g, bl, a in rgba_assoc.getdata():
    a16 = a * 257 + (a // 3)
    samples16.append(tuple(min(a16, (c * 257 + 91) * a16 // 65535) for c in (r, g, bl)) + (min(a16, 65535),))
chunky16 = b"".join(struct.pack("<HHHH", *p) for p in samples16)
planes16 = [b"".join(struct.pack("<H", p[k]) for p in samples16) for k in range(4)]
common16 = [(256, 3, [W]), (257, 3, [H]), (258, 3, [16] * 4), (259, 3, [1]), (262, 3, [2]), (277, 3, [4]),
            (278, 3, [H]), (338, 3, [1])]
tiff_file("assoc16.tif", common16 + [(273, 4, [("blob", 0)]), (279, 4, [len(chunky16)]), (284, 3, [1])], [chunky16])
tiff_file("assoc16_separate.tif", common16 + [(273, 4, [("blob", k) for k in range(4)]),
                                              (279, 4, [len(p) for p in planes16]), (284, 3, [2])], planes16)
tiffcp("assoc16.tif", "assoc16_lzwpred.tif", "-c", "lzw:2", "-r", "9")
for name in ("assoc16", "assoc16_separate", "assoc16_lzwpred"):
    want = expect_imagemagick(name, name + ".tif")
    out = path(name + ".check.tif")
    run("tiff2rgba", "-c", "none", path(name + ".tif"), out)
    assert max_difference(Image.open(out).convert("RGBA").tobytes(), want, 64) <= 2, name
    os.remove(out)

# Signed (SampleFormat 2) and floating-point (3) samples, packed here from
# known values: signed ones are shown offset by half their range (the most
# negative value black), floats as 0 to 1 (clamped) rounded to 16 bits, each
# narrowed to its high byte. tiffinfo reads back the sample format and the
# stored samples, Pillow the stored values where it reads the form, and
# ImageMagick shows the same picture to within one step for floats and
# 16-bit signed grey (other signed samples it reads as unsigned ones, and is
# not asked about them). tiffcp makes the compressed, tiled and
# big-endian forms; with the floating-point predictor (3) the file is refused.
SF_W, SF_H = 40, 12


def sample_format_tiff(name, bits, fmt, spp, values, planar=False):
    """An uncompressed TIFF of SF_W x SF_H pixels of `spp` samples, the
    samples `values` (numbers) in rows, of `bits` bits and SampleFormat fmt;
    planar: in separate planes (which tiffcp does not make of such samples)."""
    code = {(2, 8): "b", (2, 16): "h", (2, 32): "i", (3, 16): "e", (3, 32): "f"}[(fmt, bits)]
    planes = [values[k::spp] for k in range(spp)] if planar else [values]
    blobs = [struct.pack("<%d%s" % (len(p), code), *p) for p in planes]
    tiff_file(name, [(256, 3, [SF_W]), (257, 3, [SF_H]), (258, 3, [bits] * spp), (259, 3, [1]),
                     (262, 3, [2 if spp == 3 else 1]), (273, 4, [("blob", k) for k in range(len(blobs))]),
                     (277, 3, [spp]), (278, 3, [SF_H]), (279, 4, [len(b) for b in blobs]),
                     (284, 3, [2 if planar else 1]), (339, 3, [fmt] * spp)], blobs)
    info = run("tiffinfo", path(name)).decode()
    assert ("Sample Format: %s" % {2: "signed integer", 3: "IEEE floating point"}[fmt]) in info, name


def float_level(v):
    return 0 if not v > 0 else 0xFFFF if v >= 1 else int(v * 65535 + 0.5)


def sample_format_expected(name, bits, fmt, spp, values, fixtures):
    eight = [(v + 128) if bits == 8 else (v + (1 << (bits - 1))) >> (bits - 8) if fmt == 2
             else float_level(v) >> 8 for v in values]
    rgba = bytearray()
    for i in range(0, len(eight), spp):
        px = eight[i:i + spp]
        rgba += bytes((px * 3)[:3] if spp == 1 else px) + b"\xff"
    for fixture in fixtures:
        write_expected(fixture[:-4], SF_W, SF_H, rgba)
        add(fixture[:-4], fixture)
        if fmt == 3 or (bits == 16 and spp == 1):
            size, got = imagemagick_rgba(fixture)
            assert size == (SF_W, SF_H) and max(abs(a - b) for a, b in zip(got, rgba)) <= 1, fixture


for bits, fmt, spp in ((8, 2, 1), (16, 2, 1), (32, 2, 1), (16, 2, 3), (16, 3, 1), (32, 3, 1), (32, 3, 3)):
    n = SF_W * SF_H * spp
    if fmt == 2:
        lo, hi = -(1 << (bits - 1)), (1 << (bits - 1)) - 1
        values = [lo + (hi - lo) * i // (n - 1) for i in range(n)]
        values[1:4] = [-1, 0, hi]
    else:
        # Steps of 1/256 from below 0 to above 1, exact in every precision.
        values = [(i % 300 - 20) / 256 for i in range(n)]
        values[1:4] = [0.25, 0.5, float("nan")]
    base = "sf%d_%s%d" % (spp, "int" if fmt == 2 else "float", bits)
    sample_format_tiff(base + ".tif", bits, fmt, spp, values)
    if spp == 1 and (fmt, bits) in ((2, 16), (2, 32), (3, 32)):
        got = list(Image.open(path(base + ".tif")).getdata())
        assert all(a == b or (a != a and b != b) for a, b in zip(got, values)), base
    if fmt == 2:
        dump = bytes(int(x, 16) for x in run("tiffinfo", "-d", path(base + ".tif")).decode().split("Strip 0:")[1].split())
        assert list(struct.unpack("<%d%s" % (n, {8: "b", 16: "h", 32: "i"}[bits]), dump)) == values, base
    forms = [base + ".tif"]
    for suffix, options in (("_lzw_mm", ["-c", "lzw", "-r", "5", "-B"]),
                            ("_zip_tile16", ["-c", "zip", "-t", "-w", "16", "-l", "16"])):
        forms.append(tiffcp(base + ".tif", base + suffix + ".tif", *options))
    if spp == 3:
        sample_format_tiff(base + "_separate.tif", bits, fmt, spp, values, planar=True)
        forms.append(base + "_separate.tif")
    sample_format_expected(base, bits, fmt, spp, values, forms)
tiffcp("sf1_float32.tif", "refused_float_predictor3.tif", "-c", "lzw:3")

# Strips and tiles larger than the pieces the reader decodes them in: one
# strip of the whole picture in every byte codec, a large tile, YCbCr in one
# strip, and a Group 4 page in one strip.
big = picture(400, 240, 7)
big.save(path("big.base.tif"))
for cname in ("none", "lzw", "lzwpred", "zip", "packbits"):
    name = "big_%s_onestrip" % cname
    tiffcp("big.base.tif", name + ".tif", *(codecs[cname] + ["-s", "-r", "100000"]))
    expect_tiff2rgba(name, name + ".tif")
tiffcp("big.base.tif", "big_lzw_tile512.tif", "-c", "lzw", "-t", "-w", "512", "-l", "512")
expect_tiff2rgba("big_lzw_tile512", "big_lzw_tile512.tif")
ycbcr_tiff("big_ycbcr22.tif", big, 2, 2)
expect_tiff2rgba("big_ycbcr22", "big_ycbcr22.tif", tol=2)
bilevel(2400, 1100).save(path("bigfax.base.tif"))
tiffcp("bigfax.base.tif", "big_g4_onestrip.tif", "-c", "g4", "-s", "-r", "100000")
expect_tiff2rgba("big_g4_onestrip", "big_g4_onestrip.tif")

# Small files of large pictures for the memory tests: 6000 x 6000 RGB of
# zeros in one Deflate strip (zlib, streamed), and tiffcp's LZW strip and
# Deflate tiles of 1024 x 1024 made from it. Each decodes to 108 MB.
HUGE = 6000
deflater = zlib.compressobj(9)
row_of_zeros = bytes(HUGE * 3)
huge = b"".join(deflater.compress(row_of_zeros) for _ in range(HUGE)) + deflater.flush()
tiff_file("huge_zip_onestrip.tif", [(256, 4, [HUGE]), (257, 4, [HUGE]), (258, 3, [8, 8, 8]), (259, 3, [8]),
                                    (262, 3, [2]), (273, 4, [("blob", 0)]), (277, 3, [3]), (278, 4, [HUGE]),
                                    (279, 4, [len(huge)]), (284, 3, [1])], [huge])
tiffcp("huge_zip_onestrip.tif", "huge_lzw_onestrip.tif", "-c", "lzw", "-r", str(HUGE))
tiffcp("huge_zip_onestrip.tif", "huge_zip_tile1024.tif", "-c", "zip", "-t", "-w", "1024", "-l", "1024")

# Tiles of a large picture whose first tile does not inflate, the only one
# the file holds (118 bytes): 10825 x 65535 pixels of three 1-bit samples,
# tiles 16 (or 1) pixels wide and 49478 rows long, so that a row of tiles
# fills a row buffer of about 512 MB. libtiff's tiffinfo reads the directory.
# The same with a first tile that inflates whole (zeros) and a second that
# does not: the row of tiles it begins is mostly missing.
for width in (16, 1):
    name = "damaged_first_tile%d.tif" % width
    tiff_file(name, [(256, 4, [10825]), (257, 4, [65535]), (259, 3, [8]), (277, 3, [3]), (322, 4, [width]),
                     (323, 4, [49478]), (324, 4, [("blob", 0)]), (325, 4, [8])], [b"not zlib"])
    assert os.path.getsize(path(name)) == 118
    whole = zlib.compress(bytes((width * 3 + 7) // 8 * 49478), 9)
    second = "damaged_second_tile%d.tif" % width
    tiff_file(second, [(256, 4, [10825]), (257, 4, [65535]), (259, 3, [8]), (277, 3, [3]), (322, 4, [width]),
                       (323, 4, [49478]), (324, 4, [("blob", 0), ("blob", 1)]), (325, 4, [len(whole), 8])],
              [whole, b"not zlib"])
    for fixture in (name, second):
        info = run("tiffinfo", path(fixture)).decode()
        assert "Tile Width: %d Tile Length: 49478" % width in info and "AdobeDeflate" in info, info

# The most pages the reader counts, 65536, chained from the end of the file
# to its start (1.2 MB): page 0 a grey picture of one pixel (value 77), each
# page after it a directory of one entry 18 bytes before the one it
# follows. libtiff's tiffdump counts them.
PAGES = 65536
pages = bytearray(b"II*\0" + struct.pack("<I", 8 + 18 * (PAGES - 1)))
for k in range(PAGES - 1, 0, -1):
    following = 8 + 18 * (PAGES - 2 - k) if k < PAGES - 1 else 0
    pages += struct.pack("<HHHIII", 1, 254, 4, 1, 2, following)
first_at = len(pages)
first = [(256, 3, 1), (257, 3, 1), (258, 3, 8), (259, 3, 1), (262, 3, 1), (273, 4, first_at + 2 + 12 * 8 + 4),
         (277, 3, 1), (279, 4, 1)]
pages += struct.pack("<H", len(first))
for tag, typ, value in first:
    pages += struct.pack("<HHI", tag, typ, 1) + struct.pack("<I" if typ == 4 else "<Hxx", value)
pages += struct.pack("<I", 8 + 18 * (PAGES - 2)) + bytes([77])
with open(path("pages_descending.tif"), "wb") as f:
    f.write(pages)
assert run("tiffdump", path("pages_descending.tif")).decode().count("Directory ") == PAGES

# Files libtiff writes that the reader refuses: LZMA, ZSTD and WebP strips,
# and the BigTIFF form (64-bit offsets).
for codec in ("lzma", "zstd", "webp"):
    tiffcp("rgb.base.tif", "refused_%s.tif" % codec, "-c", codec)
tiffcp("rgb.base.tif", "refused_bigtiff.tif", "-8")

# EXIF in TIFF files: exiftool writes an Exif directory (with an
# Interoperability directory) and a GPS directory into a file of each byte
# order, and into JPEG strips (which the reduced load of the properties
# sheet decodes at a DCT scale); exif.txt lists, per file, category, tag and
# the text the property list must show, from exiftool's raw values (-j -n).
# The "_ifd" files are the same with every directory pointer typed IFD (13)
# in place of LONG, as some writers store them; exiftool reads them alike.
require("exiftool")
import json  # noqa: E402


def pointers_typed_ifd(src, dst):
    """A copy of SRC whose Exif, GPS and Interoperability pointers (LONG,
    count 1) are typed IFD (13); the values stay as they are."""
    data = bytearray(open(path(src), "rb").read())
    e = "<" if data[:2] == b"II" else ">"
    typed = []

    def directory(at, main):
        for i in range(struct.unpack_from(e + "H", data, at)[0]):
            entry = at + 2 + 12 * i
            tag, typ, count, value = struct.unpack_from(e + "HHII", data, entry)
            if tag in (34665, 34853, 40965) and typ == 4 and count == 1:
                struct.pack_into(e + "H", data, entry + 2, 13)
                typed.append(tag)
                if tag == 34665 and main:
                    directory(value, False)

    directory(struct.unpack_from(e + "I", data, 4)[0], True)
    assert sorted(typed) == [34665, 34853, 40965], (src, typed)
    with open(path(dst), "wb") as f:
        f.write(data)


exif_lines = []
for name, order, options in (("exif_ii.tif", "ii", ["-c", "lzw", "-r", "7", "-L"]),
                             ("exif_mm.tif", "mm", ["-c", "lzw", "-r", "7", "-B"]),
                             ("exif_jpeg.tif", "ii", ["-c", "jpeg:90", "-r", "16", "-L"]),
                             ("exif_ii_ifd.tif", "ii", "exif_ii.tif"),
                             ("exif_mm_ifd.tif", "mm", "exif_mm.tif")):
    if isinstance(options, str):
        pointers_typed_ifd(options, name)
    else:
        tiffcp("rgb.base.tif", name, *options)
        run("exiftool", "-q", "-overwrite_original", "-Make=Fixture Camera Co", "-Model=FX-1", "-Software=maker",
            "-ExposureTime=1/250", "-FNumber=5.6", "-ISO=200", "-ImageUniqueID=0123456789abcdef",
            "-InteropIndex=R98", "-GPSVersionID=2.3.0.0", "-GPSLatitude=48 51 24", "-GPSLatitudeRef=N",
            "-GPSAltitude=35.5", "-GPSMapDatum=WGS-84", path(name))
    j = json.loads(run("exiftool", "-j", "-n", "-G1", path(name)).decode())[0]
    assert j["File:ExifByteOrder"] == order.upper()
    version = j["ExifIFD:ExifVersion"]
    for category, tag, text in (
            (1, 271, j["IFD0:Make"]), (1, 272, j["IFD0:Model"]), (1, 305, j["IFD0:Software"]),
            (2, 33434, "1/%d" % round(1 / j["ExifIFD:ExposureTime"])), (2, 33437, "%2.1f" % j["ExifIFD:FNumber"]),
            (2, 34855, "%d" % j["ExifIFD:ISO"]), (2, 42016, j["ExifIFD:ImageUniqueID"]),
            (2, 36864, "%s.%s" % (version[:2], version[2:])),
            (16, 0, j["GPS:GPSVersionID"].replace(" ", ".")),
            (16, 1, {"N": "North", "S": "South"}[j["GPS:GPSLatitudeRef"]]),
            (16, 6, "%.2f" % j["GPS:GPSAltitude"]), (16, 18, j["GPS:GPSMapDatum"])):
        exif_lines.append("%s\t%d\t%d\t%s" % (name, category, tag, text))
# The main directory's Make, Model and Orientation without an Exif directory
# (tiffset writes them; exiftool and tiffinfo read them back). Orientation 1,
# the value that turns nothing, is shown as the file holds it.
orientation_names = {1: "top-left (1)"}
for order, flag in (("ii", "-L"), ("mm", "-B")):
    name = "ifd0_%s.tif" % order
    tiffcp("rgb.base.tif", name, "-c", "lzw", "-r", "7", flag)
    for tag, value in ((271, "Fixture Camera Co"), (272, "FX-2"), (274, "1")):
        run("tiffset", "-s", str(tag), value, path(name))
    j = json.loads(run("exiftool", "-j", "-n", "-G1", path(name)).decode())[0]
    assert "ExifIFD:ExifVersion" not in j and j["File:ExifByteOrder"] == order.upper()
    info = run("tiffinfo", path(name)).decode()
    assert "Make: Fixture Camera Co" in info and "Model: FX-2" in info and "Orientation: row 0 top, col 0 lhs" in info
    for category, tag, text in ((1, 271, j["IFD0:Make"]), (1, 272, j["IFD0:Model"]),
                                (1, 274, orientation_names[j["IFD0:Orientation"]])):
        exif_lines.append("%s\t%d\t%d\t%s" % (name, category, tag, text))
with open(path("exif.txt"), "w") as f:
    f.write("\n".join(exif_lines) + "\n")

# Blocks whose bytes are another block's. Each stream comes from a file
# of one strip (or tile) that tiffcp wrote: a flat picture of two grey
# levels (bilevel for fax, half of each row black), its block taken out and
# pointed at by every entry of a long table. With each entry's byte count
# the stream's own, the blocks name the same stored bytes, and the file is
# a valid picture of the same rows again and again (listed in
# shared_whole.txt, below). With byte count k the stream's plus k (the
# table's bytes follow the stream), no two blocks are the same, and each
# decodes again what the file holds once. overlapping.txt: "FILE STREAM
# BLOCKS ACROSS", the stream's bytes, the blocks and the blocks of a row
# of tiles (1 for strips). Beside them, files whose blocks are stored apart
# load as libtiff reads them: the most compressible blocks of each codec (a
# blank row a strip), the same without byte counts and with byte counts
# larger than the file (each strip read to the file's end either way); and
# a picture whose last strips share one blank stream.
BLOCK_TAGS = (256, 257, 258, 259, 262, 266, 277, 278, 284, 292, 293, 317, 322, 323, 339, 347)


def blocks_of(fixture):
    """The tags (tag, type, values) of a tiffcp file's first page, and its
    blocks' bytes."""
    data = open(path(fixture), "rb").read()
    tags = Image.open(path(fixture)).tag_v2
    offsets = tags.get(273) or tags.get(324)
    counts = tags.get(279) or tags.get(325)
    kept = []
    for tag in BLOCK_TAGS:
        if tag in tags:
            v = tags[tag]
            values = list(v) if isinstance(v, (bytes, tuple)) else [v]
            kept.append((tag, tags.tagtype[tag], values))
    return kept, [data[o:o + n] for o, n in zip(offsets, counts)]


overlapping_lines = []
whole_lines = []


def first_value(tags, tag):
    return dict((t[0], t[2][0]) for t in tags)[tag]


def named_by_all(name, source, width, height, form="same"):
    """A `width` x `height` picture whose every block names `source`'s one
    block (a file tiffcp wrote): all its bytes (form "same"), its bytes and
    as many after them as the block's number ("overlapping"), or each its
    own copy of them ("apart"). Blocks at the right and bottom edges show
    part of theirs."""
    tags, (stream,) = blocks_of(source)
    tiled = any(t[0] == 322 for t in tags)
    across = -(-width // first_value(tags, 322)) if tiled else 1
    blocks = across * -(-height // first_value(tags, 323 if tiled else 278))
    apart = form == "apart"
    size = {256: [width], 257: [height],
            324 if tiled else 273: [("blob", k if apart else 0) for k in range(blocks)],
            325 if tiled else 279: [len(stream) + (k if form == "overlapping" else 0) for k in range(blocks)]}
    tiff_file(name, [t for t in tags if t[0] not in size] + [(k, 4, v) for k, v in size.items()],
              [stream] * (blocks if apart else 1))


def sharing(name, source, blocks, across=1, form="same"):
    """`blocks` blocks of `source`'s one block, `across` of them to a row of
    tiles, in one of named_by_all's forms; overlapping ones are listed."""
    tags, (stream,) = blocks_of(source)
    tiled = any(t[0] == 322 for t in tags)
    named_by_all(name, source, first_value(tags, 256) * across,
                 first_value(tags, 323 if tiled else 278) * (blocks // across), form)
    if form == "overlapping":
        overlapping_lines.append("%s %d %d %d" % (name, len(stream), blocks, across))


levels = Image.new("L", (256, 64), 0x80)
levels.paste(0x40, (128, 0, 256, 64))
levels.save(path("levels.base.tif"))
halfblack = Image.new("1", (256, 256), 1)
halfblack.paste(0, (0, 0, 128, 256))
halfblack.save(path("halfblack.base.tif"))

def shared_whole(name, shared, apart, tol=0):
    """A valid file whose blocks name the same stored bytes, beside `apart`,
    the same picture with each block stored on its own, which tiff2rgba
    reads to the same pixels. shared_whole.txt: "NAME SHARED APART TOL",
    NAME.rgba what tiff2rgba reads of SHARED."""
    pictures = []
    for fixture in (shared, apart):
        out = path(name + ".oracle.tif")
        run("tiff2rgba", "-n", "-c", "none", path(fixture), out)
        pictures.append(Image.open(out).convert("RGBA"))
        os.remove(out)
    assert pictures[0].tobytes() == pictures[1].tobytes(), name
    write_expected(name, pictures[0].size[0], pictures[0].size[1], pictures[0].tobytes())
    whole_lines.append("%s %s %s %d" % (name, shared, apart, tol))


def stored_once(name, source):
    """`source` (a file tiffcp wrote) with blocks of the same bytes stored
    once, each of them naming that copy."""
    tags, stored = blocks_of(source)
    tiled = any(t[0] == 322 for t in tags)
    blobs = []
    for b in stored:
        if b not in blobs:
            blobs.append(b)
    assert len(blobs) < len(stored), source
    tiff_file(name, tags + [(324 if tiled else 273, 4, [("blob", blobs.index(b)) for b in stored]),
                            (325 if tiled else 279, 4, [len(b) for b in stored])], blobs)
    shared_whole(name[:-4], name, source)


shared_forms = (("zip", 200, "levels"), ("lzw", 200, "levels"), ("packbits", 200, "levels"), ("jpeg", 100, "levels"),
                ("g4", 100, "halfblack"))
for codec, count, base in shared_forms:
    source = tiffcp(base + ".base.tif", "%s_%s.base.tif" % (base, codec), "-c", codec,
                    "-r", "256" if codec == "g4" else "64")
    # The valid forms fewer blocks, which still read more than the file.
    for form in ("same", "overlapping", "apart"):
        sharing("shared_%s%s.tif" % (codec, "" if form == "same" else "_" + form), source,
                count if form == "overlapping" else 16, form=form)
    shared_whole("shared_" + codec, "shared_%s.tif" % codec, "shared_%s_apart.tif" % codec,
                 1 if codec == "jpeg" else 0)
levels.crop((96, 0, 160, 64)).save(path("tile.base.tif"))
tiffcp("tile.base.tif", "tile_zip.base.tif", "-c", "zip", "-t", "-w", "64", "-l", "64")
for form in ("same", "overlapping", "apart"):
    sharing("shared_tiles%s.tif" % ("" if form == "same" else "_" + form), "tile_zip.base.tif",
            200 if form == "overlapping" else 16, 2, form)
shared_whole("shared_tiles", "shared_tiles.tif", "shared_tiles_apart.tif")
with open(path("overlapping.txt"), "w") as f:
    f.write("\n".join(overlapping_lines) + "\n")

# Valid pictures whose blocks name the same stored bytes, each beside the
# file tiffcp wrote of it (every block stored on its own): a page whose
# lower half is blank, its blank strips of 16 rows stored once; a grey
# picture stored as RGB in separate planes, the three planes' strips the
# same; Deflate tiles all blank, or all one pattern; 250 strips of 16 rows
# all one pattern; 1,000 PackBits strips of a row, all one row.
page = Image.new("L", (512, 1024), 255)
page.paste(picture(512, 512, 3).convert("L"), (0, 0))
page.save(path("page.base.tif"))
stored_once("shared_page.tif", tiffcp("page.base.tif", "page_zip.tif", "-c", "zip", "-r", "16"))
grey = picture(256, 256, 4).convert("L")
Image.merge("RGB", (grey, grey, grey)).save(path("greyplanes.base.tif"))
stored_once("shared_planes.tif",
            tiffcp("greyplanes.base.tif", "greyplanes_lzw.tif", "-c", "lzw", "-p", "separate", "-r", "16"))
Image.new("RGB", (512, 512), (255, 255, 255)).save(path("blanktiles.base.tif"))
stored_once("shared_blank_tiles.tif",
            tiffcp("blanktiles.base.tif", "blanktiles_zip.tif", "-c", "zip", "-t", "-w", "64", "-l", "64"))
motif, tiled = picture(64, 64, 6), Image.new("RGB", (512, 512))
for y in range(0, 512, 64):
    for x in range(0, 512, 64):
        tiled.paste(motif, (x, y))
tiled.save(path("motiftiles.base.tif"))
stored_once("shared_motif_tiles.tif",
            tiffcp("motiftiles.base.tif", "motiftiles_zip.tif", "-c", "zip", "-t", "-w", "64", "-l", "64"))
band, bands = picture(128, 16, 7).convert("L"), Image.new("L", (128, 16 * 250))
for k in range(250):
    bands.paste(band, (0, 16 * k))
bands.save(path("bands.base.tif"))
stored_once("shared_250_strips.tif", tiffcp("bands.base.tif", "bands_zip.tif", "-c", "zip", "-r", "16"))
row, rows = Image.frombytes("L", (64, 1), bytes(x * 37 % 256 for x in range(64))), Image.new("L", (64, 1000))
for k in range(1000):
    rows.paste(row, (0, k))
rows.save(path("rows.base.tif"))
stored_once("shared_1000_strips.tif",
            tiffcp("rows.base.tif", "rows_packbits.tif", "-c", "packbits", "-r", "1"))
def picture_of_bands(name, band, times):
    """`band` repeated `times` times down the picture."""
    whole = Image.new(band.mode, (band.size[0], band.size[1] * times))
    for k in range(times):
        whole.paste(band, (0, band.size[1] * k))
    whole.save(path(name))
    return name


# More of them: a picture whose lower half repeats its upper half, strip
# i + 100 naming strip i (a hundred blocks whose rows are wanted again at
# once); 17 strips named again in turn; uncompressed strips naming 10 stored
# ones in turn, a picture larger than its file; and blocks at the edges
# that name the bytes of whole ones: textured Deflate tiles of a page whose
# last row and column of tiles are cut, three strips naming one stream with
# the last a row short, and colour JPEG tiles cut at the right and bottom.
stored_once("shared_halves.tif", tiffcp(picture_of_bands("halves.base.tif", picture(96, 200, 8).convert("L"), 2),
                                        "halves_zip.tif", "-c", "zip", "-r", "2"))
stored_once("shared_cycle17.tif", tiffcp(picture_of_bands("cycle17.base.tif", picture(64, 68, 9).convert("L"), 4),
                                         "cycle17_lzw.tif", "-c", "lzw", "-r", "4"))
stored_once("shared_uncompressed.tif",
            tiffcp(picture_of_bands("tens.base.tif", picture(64, 80, 10).convert("L"), 10),
                   "tens_none.tif", "-c", "none", "-r", "8"))
picture(64, 64, 11).save(path("motif.base.tif"))
picture(96, 16, 12).convert("L").save(path("strip16.base.tif"))
for label, source, width, height in (
        ("edge_tiles", tiffcp("motif.base.tif", "motif_zip.base.tif", "-c", "zip", "-t", "-w", "64", "-l", "64"),
         400, 300),
        ("short_strip", tiffcp("strip16.base.tif", "strip16_zip.base.tif", "-c", "zip", "-r", "16"), 96, 47),
        ("edge_jpeg_tiles", tiffcp("motif.base.tif", "motif_jpeg.base.tif", "-c", "jpeg", "-t", "-w", "64", "-l", "64"),
         150, 100)):
    for form in ("same", "apart"):
        named_by_all("shared_%s%s.tif" % (label, "" if form == "same" else "_apart"), source, width, height, form)
    shared_whole("shared_" + label, "shared_%s.tif" % label, "shared_%s_apart.tif" % label,
                 1 if "jpeg" in label else 0)
with open(path("shared_whole.txt"), "w") as f:
    f.write("\n".join(whole_lines) + "\n")


def rebuilt(name, source, share=None, counts="own"):
    """`source`'s blocks stored one after another: blocks k in `share`
    point at the first of them; counts "own", "none" or "too large"
    (2^32 - 1 each)."""
    tags, stored = blocks_of(source)
    share = share or []
    blobs = [b for k, b in enumerate(stored) if k not in share[1:]]
    where = [("blob", blobs.index(stored[share[0]]) if k in share else
              sum(1 for j in range(k) if j not in share[1:])) for k in range(len(stored))]
    entries = tags + [(273, 4, where)]
    if counts == "own":
        entries.append((279, 4, [len(b) for b in stored]))
    elif counts == "too large":
        entries.append((279, 4, [0xFFFFFFFF] * len(stored)))
    tiff_file(name, entries, blobs)


blank = Image.new("L", (256, 1024), 0x80)
blank.save(path("blank.base.tif"))
Image.new("1", (256, 1024), 1).save(path("blank1.base.tif"))
for codec, base in (("zip", "blank"), ("lzw", "blank"), ("packbits", "blank"), ("jpeg", "blank"),
                    ("g3:1d", "blank1"), ("g3:2d", "blank1"), ("g4", "blank1")):
    label = codec.replace(":", "")
    # JPEG strips hold whole rows of blocks.
    genuine = tiffcp(base + ".base.tif", "blank_%s.tif" % label, "-c", codec, "-r", "8" if codec == "jpeg" else "1")
    expect_tiff2rgba("blank_" + label, genuine)
    for counts in ("none", "too large"):
        name = "blank_%s_%s" % (label, "uncounted" if counts == "none" else "overcounted")
        rebuilt(name + ".tif", genuine, counts=counts)
        expect_tiff2rgba(name, name + ".tif", same_as=genuine)
photo = picture(256, 512, 5).convert("L")
photo.paste(0x80, (0, 320, 256, 512))
photo.save(path("lastblank.base.tif"))
tiffcp("lastblank.base.tif", "lastblank.tif", "-c", "zip", "-r", "64")
rebuilt("shared_blank_strips.tif", "lastblank.tif", share=[5, 6, 7])
expect_tiff2rgba("shared_blank_strips", "shared_blank_strips.tif", same_as="lastblank.tif")

# Camera RAW: DNG files (the form a camera writes for its RAW data, with a
# CFA sub-directory, a small JPEG preview in the main directory and a larger
# one in a second sub-directory) in each orientation. LibRaw's raw-identify
# gives the output size, dcraw -e the preview it would extract; Pillow
# decodes that preview, turned by half a turn for orientation 3.
require("raw-identify", "dcraw")
import io  # noqa: E402

import rawkit  # noqa: E402

def jpeg(w, h, seed):
    im = Image.new("RGB", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = ((x * 7 + seed) % 256, (y * 11) % 256, (x * y + seed * 3) % 256)
    b = io.BytesIO(); im.save(b, "JPEG", quality=92); return b.getvalue()

def dng(path, orientation, make=b"Canon", model="EOS 350D DIGITAL", dng_tags=True):
    small, big = jpeg(40, 30, 1), jpeg(96, 72, 2)
    open(path, "wb").write(rawkit.dng(small, big, (40, 30), (96, 72), orientation, make, model, dng_tags))
    return big


def raw_sizes(name):
    """LibRaw's output size of a full-size identification, and the picture
    size of a half-size one (raw-identify -h), turned like the output."""
    def size(args, label):
        line = [l for l in run("raw-identify", *args, path(name)).decode().splitlines() if l.startswith(label)][0]
        return [int(v) for v in line.split(":")[1].split("x")]
    out, image, half = size(["-v"], "Output size"), size(["-v"], "Image size"), size(["-h", "-v"], "Image size")
    if out != image:
        half.reverse()
    return "%d %d %d %d" % (out[0], out[1], half[0], half[1])


raw_lines = []
for orientation in (1, 3, 6, 8):
    name = "camera%d.dng" % orientation
    dng(path(name), orientation)
    preview = Image.open(io.BytesIO(run("dcraw", "-e", "-c", path(name))))
    if orientation == 3:
        preview = preview.rotate(180)
    write_expected(name, preview.size[0], preview.size[1], preview.convert("RGBA").tobytes())
    raw_lines.append("%s %d %s" % (name, orientation, raw_sizes(name)))

# A TIFF-based RAW file of a real camera (Nikon's NEF form), turned a
# quarter.
dng(path("camera.nef"), 6, b"NIKON CORPORATION", "NIKON D70", dng_tags=False)
preview = Image.open(io.BytesIO(run("dcraw", "-e", "-c", path("camera.nef"))))
write_expected("camera.nef", preview.size[0], preview.size[1], preview.convert("RGBA").tobytes())
raw_lines.append("camera.nef 6 %s" % raw_sizes("camera.nef"))

# A CIFF file (the older Canon RAW form): a heap whose records name the
# camera (0x080a), the sensor size (0x1031) and the large JPEG (0x2007).
def crw(path):
    big = jpeg(120, 80, 3)
    heap = bytearray()
    recs = []
    def add(typ, data):
        recs.append((typ, len(data), len(heap))); heap.extend(data)
        if len(heap) % 2: heap.append(0)
    add(0x080a, b"Canon\0Canon PowerShot G2\0")
    add(0x1031, struct.pack("<8H", 0, 2312, 1720, 0, 0, 0, 0, 0))
    add(0x2007, big)
    table = len(heap)
    heap += struct.pack("<H", len(recs))
    for t, l, o in recs: heap += struct.pack("<HII", t, l, o)
    heap += struct.pack("<I", table)
    hdr = b"II" + struct.pack("<I", 26) + b"HEAPCCDR" + struct.pack("<I", 0x00010002) + b"\0" * 8
    open(path, "wb").write(hdr + heap)

crw(path("camera.crw"))
preview = Image.open(io.BytesIO(run("dcraw", "-e", "-c", path("camera.crw"))))
write_expected("camera.crw", preview.size[0], preview.size[1], preview.convert("RGBA").tobytes())
raw_lines.append("camera.crw 1 %s" % raw_sizes("camera.crw"))
with open(path("raw.txt"), "w") as f:
    f.write("\n".join(raw_lines) + "\n")

# A JPEG larger than the DNG's previews, which the tests put after a DNG,
# whole or with its segments changed, with Pillow's decoding of it.
extra = jpeg(160, 120, 4)
open(path("camera_extra.jpg"), "wb").write(extra)
write_expected("camera_extra.jpg", 160, 120, Image.open(io.BytesIO(extra)).convert("RGBA").tobytes())

with open(MANIFEST, "w") as f:
    f.write("\n".join(lines) + "\n")
for name in os.listdir(path("")):
    if name.endswith(".base.tif") or name.endswith(".page.tif"):
        os.remove(path(name))
