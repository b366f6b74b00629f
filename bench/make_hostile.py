#!/usr/bin/python3
"""The files of the hostile-input benchmark (bench_hostile), each against
a genuine one of the same size and kind. Grey pictures; progressive JPEGs by
cjpeg, the hostile ones with their last scan repeated by
tests/support/fixturekit.py, TIFF files of JPEG strips put together by it
(the baseline one by libtiff's tiffcp):

  hostile-8000.jpg     8000 x 8000, the last scan of flat-8000.jpg 990 times more
  flat-8000.jpg        the flat grey picture it repeats the scans of
  photo-8000.jpg       a photograph mosaic (Debian's python3-skimage), progressive
  hostile-16000.jpg, flat-16000.jpg, photo-16000.jpg   the same at 16000 x 16000
  hostile-arith-8000.jpg  the first scan (DC) of flat-arith-8000.jpg 990 times more
  flat-arith-8000.jpg  the flat picture of 8000 x 8000 in arithmetic coding (206 bytes)
  hostile-strips-20.tif, hostile-strips-100.tif
                       20 and 100 strips of 4000 x 4000 that all point at one
                       flat stream of 992 scans (its last 986 times more)
  photo-strips-20.tif  4000 x 80000: 20 progressive strips of the mosaic
  baseline-strips-20.tif  the same picture in baseline strips (tiffcp)
  raw-comments-256.dng a DNG (previews of 160 x 120 and 1536 x 1024 from the
                       mosaic) followed by 64 MiB of JPEG comment segments,
                       256 of them holding a JPEG start marker whose header
                       read goes on along the chain (tests/support/rawkit.py)
  raw-comments-0.dng   the same without the start markers (67 MB, clean)
  raw-tables-256.dng   the same with 64 MiB of Huffman table segments

PNG files with compressed data after the picture's last row (2 GiB of zeros in
2 MB, by tests/support/fixturekit.py), beside genuine files of about their
size, a photograph mosaic:

  hostile-png-tail.png   a 1 x 1 interlaced picture (ImageMagick) and the tail
  photo-i.png            the mosaic, 1100 x 1000 RGB, interlaced (ImageMagick)
  hostile-apng-tail.png  an animation of two 1 x 1 frames (Pillow), the tail
                         after its first frame, the default image
  photo-apng.png         two frames of the mosaic, 760 x 760 RGB (Pillow)
  hostile-ico-tail.ico, photo-i.ico   the two PNG stills as icon entries

TIFF tiles and pages (written here, the genuine ones by tiffcp):

  hostile-tile16.tif   118 bytes: 10825 x 65535 pixels of three 1-bit samples
                       in Deflate tiles of 16 x 49478, the only tile 8 bytes
                       that do not inflate (a row of tiles fills about 512 MB)
  hostile-tile1.tif    the same in tiles 1 pixel wide
  hostile-tile-second16.tif  446 bytes: the first tile inflates (zeros), the
                       second does not
  genuine-tile-flat.tif, genuine-tile-photo.tif  one Deflate tile of 16 x 16:
                       flat grey, and a piece of the mosaic
  genuine-tile-zeros16.tif  a genuine file of the second's size and kind: a
                       picture of its first tile alone (16 x 49478, 421 bytes)
  one-page.tif         64 x 64 grey of the mosaic, LZW
  hostile-pages-65536.tif  that page and 65,535 directories of no entries,
                       chained from the file's end to its start (397 KB)
  genuine-pages.tif    136 pages of 64 x 64 grey of the mosaic, LZW (about the
                       same size)

Deflate strips that share their bytes (written here), beside genuine files of
the same size: grey rows of 399,999 pixels, a strip a row, each strip the
same 400 KB of zeros in about 390 bytes of zlib (level 9):

  hostile-deflate-shared-small.tif  6.7 KB: 780 strips that all point at one
                       stream (an entry of the strip tables costs 8 bytes)
  hostile-deflate-shared-large.tif  3.2 MB: 399,999 strips, one stream
  genuine-deflate-small.tif, genuine-deflate-large.tif  about the same sizes,
                       each strip its own copy of the stream: the most
                       compressible genuine files of those sizes (libtiff's
                       tiffinfo reads them)
  genuine-deflate-780.tif  the small one's picture, each strip its own copy
                       (310 KB): what a genuine file declaring it costs
  photo-deflate-small.tif, photo-deflate-large.tif  the mosaic's top rows in
                       Deflate strips (tiffcp), about the same sizes: a
                       photograph's work for such a size, for scale

Colour pictures of 8000 x 8000:

  hostile-arith-seq-8000.jpg  flat-arith-seq-8000.jpg (arithmetic coding, one
                       scan a component) with its luma scan 330 times more
  flat-arith-seq-8000.jpg  a flat colour picture, its scans by jpegtran
  photo-arith-8000.jpg the colour mosaic, arithmetic coded (cjpeg)
  exif-N-8000.jpg      photo-colour-8000.jpg with N (1, 10, 40) APP1 segments
                       whose EXIF thumbnail is a few hundred bytes declaring
                       8000 x 8000 (a small flat progressive picture with its
                       DC scan 12 times more)
  exif-longest-8000.jpg  photo-colour-8000.jpg with 40 APP1 segments whose
                       thumbnail is the largest a thumbnail load takes (640 x
                       480, flat) in the longest progression there is (896
                       scans), its last scan repeated once
  photo-colour-8000.jpg  the colour mosaic (cjpeg, baseline)
  photo-colour-prog-8000.jpg  the colour mosaic, progressive (cjpeg)

Valid TIFF files whose strips, tiles or planes name the same stored bytes
(written here from tiffcp's files), each beside that file, its genuine twin
(apart-*.tif: every block stored on its own):

  shared-page.tif      a scanned page of 2480 x 3508 (A4 at 300 dpi), grey
                       Deflate strips of 16 rows, the mosaic in its upper
                       half, its blank lower half naming one strip
  shared-planes.tif    2000 x 2000 grey stored as RGB in separate planes
                       (Deflate strips of 16 rows), the three planes naming
                       the same strips
  shared-tiles-blank.tif  4096 x 4096 grey in Deflate tiles of 256 x 256, all
                       naming one blank tile
  shared-tiles-motif.tif  2048 x 2048 grey, all tiles naming one tile of the
                       mosaic
  shared-strips-250.tif  4000 x 4000 grey, 250 Deflate strips of 16 rows of
                       the mosaic naming one
  shared-packbits-1000.tif  4000 x 1000 grey, 1,000 PackBits strips of one
                       row of the mosaic naming one
  shared-halves.tif    4000 x 4000 grey, Deflate strips of 16 rows, the lower
                       half repeating the upper half: strip i + 125 naming
                       strip i (125 blocks wanted again at once)
  shared-cycle17.tif   4000 x 4000 grey, LZW strips of 16 rows, 17 strips of
                       the mosaic named again in turn
  shared-uncompressed.tif  2000 x 4000 grey, uncompressed strips of 16 rows
                       naming 10 stored ones in turn (the picture is larger
                       than its file)
  shared-edge-tiles.tif  4000 x 2900 grey, Deflate tiles of 256 x 256 all
                       naming one tile of the mosaic, those of the last row
                       and column cut by the picture's edges
  shared-edge-jpeg-tiles.tif  the same in JPEG tiles
  shared-tall-flat.tif  8000 x 48000 grey, 32 flat Deflate strips of 1500 rows,
                       strip i + 16 naming strip i (187 KB)
  shared-two-huge.tif  16000 x 32000 grey, two flat Deflate strips of 16000
                       rows naming one stream
  strips30.tif         a photograph of 640 x 480 RGB (the colour mosaic), 30
                       PackBits strips (tiffcp), beside strips30.bmp, the same
                       picture as a BMP (Pillow)

The longest valid progressions (every coefficient and every bit plane in a
scan of its own: 896 scans a component, by tests/support/fixturekit.py):

  longest-8000.jpg     flat-8000.jpg so (1.85 MB)
  longest-arith-8000.jpg  the same in arithmetic coding (16 KB)
  longest-colour-8000.jpg  flat-colour-prog-8000.jpg so (chroma halved both
                       ways, as cjpeg writes it)
  flat-colour-prog-8000.jpg  a flat mid-grey colour picture, progressive
  longest-colour444-8000.jpg, flat-colour444-prog-8000.jpg,
  photo-colour444-prog-8000.jpg  the same and the colour mosaic with chroma
                       at full resolution

TIFF page walks over directories that overlap (written here), against
hostile-pages-65536.tif, a sound file of 65,536 pages of about their size:

  pages-overlap-loop.tif  a first page of one grey pixel, then 60,000
                       directories 4 bytes apart, each declaring 20,000
                       entries (the directories after it), their links one
                       after another past them, the last linking back to the
                       first page (480 KB)
  pages-overlap-end.tif   the same, the last link ending the chain

EXIF directories that overlap (tests/support/fixturekit.py), beside genuine
files of the same kind and size:

  exif-overlap-1000.jpg  exif-base.jpg with 1000 APP1 segments of 60 KB, each
                       EXIF data of 64 directories of 5,000 entries 4 bytes
                       apart, chained (61 MB)
  exif-directory-1000.jpg  the same with 1000 segments of one directory of
                       5,021 valid entries each (the largest legal kind)
  exif-comment-1000.jpg  the same with 1000 copies of exiftool's EXIF block
                       holding a user comment of 60 KB
  exif-base.jpg        a photograph mosaic of 1024 x 768 (cjpeg, baseline)
  exif-overlap.png     a 256 x 256 mosaic with an eXIf chunk of 787 KB: 64
                       directories of 65,535 entries 4 bytes apart
  exif-directory.png   the same picture with an eXIf chunk of that size, one
                       directory of 65,535 valid entries
  photo-exif-size.png  a photograph mosaic of about the same file size

A PNG whose ICC profile is the largest libpng takes, beside a genuine file of
its size:

  icc-large.png        a 256 x 256 mosaic with an iCCP chunk of 7.9 MB (the
                       sRGB profile with a private tag, stored)
  photo-icc-size.png   a photograph mosaic of about the same file size

    make_hostile.py OUTDIR

Files already in OUTDIR are kept. Prints the file names; fails (exit 1) when
a tool or the photographs are missing.
"""
import os
import struct
import subprocess
import sys
import zlib

from PIL import Image, ImageCms, ImageOps

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from make_tiff_pages import photo_mosaic  # noqa: E402

OUT = sys.argv[1] if len(sys.argv) == 2 else None
if OUT is None:
    raise SystemExit("usage: make_hostile.py OUTDIR")
from fixturekit import (jpeg_declaring, jpeg_every_bit_plane, jpeg_progression, jpeg_repeating_scan,  # noqa: E402
                        jpeg_scan_units, jpeg_segments_of, jpeg_strips_tiff)
from fixturekit import icon_of_png, png_with_tail  # noqa: E402
from fixturekit import (icc_with_private_tag, jpeg_with_app1, png_chunks, png_file,  # noqa: E402
                        tiff_largest_directory, tiff_overlapping_directories)
import rawkit  # noqa: E402


def path(name):
    return os.path.join(OUT, name)


def cjpeg(picture, name, *options):
    """`picture` as a JPEG by cjpeg (grey ones grey), progressive unless
    told."""
    pnm = path(name + ".pnm")
    picture.save(pnm)
    grey = ["-grayscale"] if picture.mode == "L" else []
    subprocess.run(["cjpeg", *grey, "-quality", "90", *(options or ["-progressive"]), "-outfile", path(name), pnm],
                   check=True)
    os.remove(pnm)
    with open(path(name), "rb") as f:
        return f.read()


def with_app1(picture, thumbnail, count):
    """The JPEG `picture` with `count` APP1 segments right after its start,
    each an EXIF block (exiftool's) whose thumbnail is `thumbnail`."""
    small = Image.new("RGB", (64, 64), (90, 140, 200))
    with open(path("app1-base.jpg"), "wb") as f:
        f.write(cjpeg(small, "app1-base.jpg", "-baseline"))
    with open(path("app1-thumb.jpg"), "wb") as f:
        f.write(thumbnail)
    subprocess.run(["exiftool", "-q", "-overwrite_original", "-ThumbnailImage<=" + path("app1-thumb.jpg"),
                    path("app1-base.jpg")], check=True)
    with open(path("app1-base.jpg"), "rb") as f:
        data = f.read()
    for name in ("app1-base.jpg", "app1-thumb.jpg"):
        os.remove(path(name))
    app1 = [data[s:e] for marker, s, e in jpeg_segments_of(data) if marker == 0xE1][0]
    return picture[:2] + app1 * count + picture[2:]


def tiff_directory(entries, arrays_at):
    """A little-endian directory of `entries` (tag, type, values; SHORT 3,
    LONG 4 or UNDEFINED 7), its next link 0, and the block of the values too
    long for their field, which the directory places at file offset
    `arrays_at`."""
    directory, arrays = bytearray(struct.pack("<H", len(entries))), bytearray()
    for tag, typ, values in entries:
        raw = b"".join(struct.pack({3: "<H", 7: "<B"}.get(typ, "<I"), v) for v in values)
        if len(raw) > 4:
            directory += struct.pack("<HHII", tag, typ, len(values), arrays_at + len(arrays))
            arrays += raw
        else:
            directory += struct.pack("<HHI", tag, typ, len(values)) + raw.ljust(4, b"\0")
    return bytes(directory) + struct.pack("<I", 0), bytes(arrays)


def tiled(tile, side):
    """A picture of side x side made of `tile`, mirrored where it repeats."""
    out = Image.new(tile.mode, (side, side))
    for y in range(0, side, tile.height):
        for x in range(0, side, tile.width):
            flip = (x // tile.width + y // tile.height) % 2
            out.paste(ImageOps.mirror(tile) if flip else tile, (x, y))
    return out


def main():
    os.makedirs(OUT, exist_ok=True)
    names = []

    def make(name, build):
        if not os.path.exists(path(name)):
            data = build()
            if data is not None:
                with open(path(name), "wb") as f:
                    f.write(data)
        names.append(name)

    mosaic = None

    def photo():
        nonlocal mosaic
        if mosaic is None:
            mosaic = photo_mosaic(4000, 4000).convert("L")
        return mosaic

    for side in (8000, 16000):
        make("flat-%d.jpg" % side, lambda: cjpeg(Image.new("L", (side, side), 128), "flat-%d.jpg" % side))
        make("hostile-%d.jpg" % side, lambda: jpeg_repeating_scan(open(path("flat-%d.jpg" % side), "rb").read(), 990))
        make("photo-%d.jpg" % side, lambda: cjpeg(tiled(photo(), side), "photo-%d.jpg" % side))
    make("flat-arith-8000.jpg", lambda: cjpeg(Image.new("L", (8000, 8000), 128), "flat-arith-8000.jpg", "-progressive",
                                              "-arithmetic"))
    make("hostile-arith-8000.jpg", lambda: jpeg_repeating_scan(open(path("flat-arith-8000.jpg"), "rb").read(), 990, 0))
    flat_strip = cjpeg(Image.new("L", (4000, 4000), 128), "flat-strip.jpg")
    os.remove(path("flat-strip.jpg"))
    hostile_strip = jpeg_repeating_scan(flat_strip, 986)
    for count in (20, 100):
        make("hostile-strips-%d.tif" % count, lambda: jpeg_strips_tiff(4000, 4000, [hostile_strip] * count))

    def photo_strips():
        strips = []
        for k in range(20):
            strips.append(cjpeg(ImageOps.mirror(photo()) if k % 2 else photo(), "strip.jpg"))
            os.remove(path("strip.jpg"))
        return jpeg_strips_tiff(4000, 4000, strips)

    def baseline_strips():
        tall = Image.new("L", (4000, 80000))
        for k in range(20):
            tall.paste(ImageOps.mirror(photo()) if k % 2 else photo(), (0, 4000 * k))
        tall.save(path("tall.tif"))
        subprocess.run(["tiffcp", "-c", "jpeg:90", "-r", "4000", path("tall.tif"), path("baseline-strips-20.tif")],
                       check=True)
        os.remove(path("tall.tif"))

    make("photo-strips-20.tif", photo_strips)
    make("baseline-strips-20.tif", baseline_strips)

    # PNG: 2 GiB of zeros compressed after the last row.
    def magick_png(picture, name):
        picture.save(path(name + ".ppm"))
        subprocess.run(["convert", path(name + ".ppm"), "-interlace", "PNG", path(name)], check=True)
        os.remove(path(name + ".ppm"))
        with open(path(name), "rb") as f:
            return f.read()

    def apng(frames, name):
        frames[0].save(path(name), save_all=True, append_images=frames[1:], duration=100)
        with open(path(name), "rb") as f:
            return f.read()

    def read(name):
        with open(path(name), "rb") as f:
            return f.read()

    make("hostile-png-tail.png", lambda: png_with_tail(magick_png(Image.new("RGB", (1, 1), (90, 60, 30)), "dot.png"),
                                                       2048))
    colour = []

    def colour_photo():
        if not colour:
            colour.append(photo_mosaic(1520, 1000))
        return colour[0]

    make("photo-i.png", lambda: magick_png(colour_photo().crop((0, 0, 1100, 1000)), "photo-i.png"))
    make("hostile-apng-tail.png", lambda: png_with_tail(apng([Image.new("RGB", (1, 1), c) for c in ((90, 60, 30),
                                                              (30, 60, 90))], "dots.png"), 2048))
    make("photo-apng.png", lambda: apng([colour_photo().crop((0, 0, 760, 760)),
                                         colour_photo().crop((760, 0, 1520, 760))], "photo-apng.png"))
    make("hostile-ico-tail.ico", lambda: icon_of_png(read("hostile-png-tail.png"), 1, 1))
    make("photo-i.ico", lambda: icon_of_png(read("photo-i.png"), 1100, 1000))
    for name in ("dot.png", "dots.png"):
        if os.path.exists(path(name)):
            os.remove(path(name))
    # Camera RAW: one small DNG, then chains of marker segments.
    camera = None

    def raw_with(chain):
        nonlocal camera
        if camera is None:
            previews = []
            for size in ((160, 120), (1536, 1024)):
                picture = photo().resize(size).convert("RGB")
                picture.save(path("preview.jpg"), quality=90)
                with open(path("preview.jpg"), "rb") as f:
                    previews.append(f.read())
                os.remove(path("preview.jpg"))
            camera = rawkit.dng(previews[0], previews[1], (160, 120), (1536, 1024))
        return camera + chain

    make("raw-comments-256.dng", lambda: raw_with(rawkit.segment_chain(64 << 20, 256)))
    make("raw-comments-0.dng", lambda: raw_with(rawkit.segment_chain(64 << 20, 0)))
    make("raw-tables-256.dng", lambda: raw_with(rawkit.segment_chain(64 << 20, 256, 0xC4)))

    # TIFF tiles and pages.
    def tiles(width, second):
        """Deflate tiles of `width` x 49478 in a picture of 10825 x 65535,
        three 1-bit samples: the first tile 8 bytes that do not inflate, or
        (second) the first tile zeros and the second those 8 bytes."""
        bad = b"not zlib"
        blocks = [zlib.compress(bytes((width * 3 + 7) // 8 * 49478), 9), bad] if second else [bad]
        entries = [(256, 4, [10825]), (257, 4, [65535]), (259, 3, [8]), (277, 3, [3]), (322, 4, [width]),
                   (323, 4, [49478]), (324, 4, None), (325, 4, [len(b) for b in blocks])]
        head = 8 + 2 + 12 * len(entries) + 4
        arrays = 8 * len(blocks) if len(blocks) > 1 else 0
        offsets, at = [], head + arrays
        for b in blocks:
            offsets.append(at)
            at += len(b)
        entries[6] = (324, 4, offsets)
        directory, extra = tiff_directory(entries, head)
        return b"II*\0" + struct.pack("<I", 8) + directory + extra + b"".join(blocks)

    def tiffcp(picture, name, *options):
        src = path(name + ".src.tif")
        picture.save(src)
        subprocess.run(["tiffcp", *options, src, path(name)], check=True)
        os.remove(src)

    def pages(one):
        """`one` (a one-page TIFF) with 65,535 directories of no entries
        after its page, each 6 bytes before the one it follows."""
        data = bytearray(one)
        little = data[:2] == b"II"
        order = "<" if little else ">"
        ifd = struct.unpack_from(order + "I", data, 4)[0]
        link = ifd + 2 + 12 * struct.unpack_from(order + "H", data, ifd)[0]
        base = len(data) + len(data) % 2
        data += b"\0" * (base - len(data))
        count = 65535
        struct.pack_into(order + "I", data, link, base + 6 * (count - 1))
        for k in range(count):  # page count - k at base + 6 k
            data += struct.pack(order + "HI", 0, base + 6 * (k - 1) if k > 0 else 0)
        return bytes(data)

    make("hostile-tile16.tif", lambda: tiles(16, False))
    make("hostile-tile1.tif", lambda: tiles(1, False))
    make("hostile-tile-second16.tif", lambda: tiles(16, True))

    def zeros_tile():
        """A genuine picture of one tile, the first tile of
        hostile-tile-second16.tif: 16 x 49478, three 1-bit samples."""
        block = zlib.compress(bytes(6 * 49478), 9)
        entries = [(256, 4, [16]), (257, 4, [49478]), (259, 3, [8]), (277, 3, [3]), (322, 4, [16]),
                   (323, 4, [49478]), (324, 4, [8]), (325, 4, [len(block)])]
        directory, extra = tiff_directory(entries, 8 + len(block) + 2 + 12 * len(entries) + 4)
        return b"II*\0" + struct.pack("<I", 8 + len(block)) + block + directory + extra

    make("genuine-tile-zeros16.tif", zeros_tile)
    make("genuine-tile-flat.tif",
         lambda: tiffcp(Image.new("L", (16, 16), 128), "genuine-tile-flat.tif", "-c", "zip", "-t", "-w", "16", "-l", "16"))
    make("genuine-tile-photo.tif", lambda: tiffcp(photo().crop((0, 0, 16, 16)), "genuine-tile-photo.tif", "-c", "zip",
                                                  "-t", "-w", "16", "-l", "16"))
    make("one-page.tif", lambda: tiffcp(photo().crop((0, 0, 64, 64)), "one-page.tif", "-c", "lzw"))
    make("hostile-pages-65536.tif", lambda: pages(open(path("one-page.tif"), "rb").read()))

    def genuine_pages():
        sources = []
        for k in range(136):
            x, y = 64 * (k % 48), 64 * (k // 48)
            sources.append(path("page%d.tif" % k))
            photo().crop((x, y, x + 64, y + 64)).save(sources[-1])
        subprocess.run(["tiffcp", "-c", "lzw", *sources, path("genuine-pages.tif")], check=True)
        for name in sources:
            os.remove(name)

    make("genuine-pages.tif", genuine_pages)

    # Deflate strips of one row of 399,999 zeros.
    wide = 399999
    row = zlib.compress(bytes(wide), 9)

    def deflate_strips(strips, shared):
        """`strips` strips of `row`: all at one copy of it (shared), or each
        at its own. The header, the strips, the strip tables, the directory."""
        body = row * (1 if shared else strips)
        offsets = [8 + (0 if shared else k * len(row)) for k in range(strips)]
        tables = 8 + len(body)
        entries = [(256, 4, [wide]), (257, 4, [strips]), (258, 3, [8]), (259, 3, [8]), (262, 3, [1]),
                   (273, 4, offsets), (277, 3, [1]), (278, 4, [1]), (279, 4, [len(row)] * strips)]
        directory, arrays = tiff_directory(entries, tables)
        return b"II*\0" + struct.pack("<I", tables + len(arrays)) + body + arrays + directory

    def photo_deflate(name, size):
        """The mosaic's top rows as Deflate strips, about `size` bytes."""
        tiffcp(photo().crop((0, 0, 4000, 64)), name, "-c", "zip", "-r", "16")
        rows = max(1, min(4000, 64 * size // os.path.getsize(path(name))))
        tiffcp(photo().crop((0, 0, 4000, rows)), name, "-c", "zip", "-r", "16")

    for label, strips in (("small", 780), ("large", 399999)):
        make("hostile-deflate-shared-%s.tif" % label, lambda: deflate_strips(strips, True))
        size = os.path.getsize(path("hostile-deflate-shared-%s.tif" % label))
        make("genuine-deflate-%s.tif" % label, lambda: deflate_strips(max(1, (size - 200) // (len(row) + 8)), False))
        make("photo-deflate-%s.tif" % label, lambda: photo_deflate("photo-deflate-%s.tif" % label, size))
    make("genuine-deflate-780.tif", lambda: deflate_strips(780, False))

    mosaic8000 = None

    def colour_photo_8000():
        nonlocal mosaic8000
        if mosaic8000 is None:
            mosaic8000 = tiled(photo_mosaic(4000, 4000), 8000)
        return mosaic8000

    def flat_arith_seq():
        cjpeg(Image.new("RGB", (8000, 8000), (200, 120, 40)), "flat-colour-8000.jpg", "-baseline")
        data = jpeg_progression(path("flat-colour-8000.jpg"), [["0: 0 63 0 0", "1: 0 63 0 0", "2: 0 63 0 0"]],
                                "-arithmetic")
        os.remove(path("flat-colour-8000.jpg"))
        return data

    make("flat-arith-seq-8000.jpg", flat_arith_seq)
    make("hostile-arith-seq-8000.jpg",
         lambda: jpeg_repeating_scan(open(path("flat-arith-seq-8000.jpg"), "rb").read(), 330, 0))
    make("photo-arith-8000.jpg", lambda: cjpeg(colour_photo_8000(), "photo-arith-8000.jpg", "-arithmetic"))
    make("photo-colour-8000.jpg", lambda: cjpeg(colour_photo_8000(), "photo-colour-8000.jpg", "-baseline"))
    make("photo-colour-prog-8000.jpg", lambda: cjpeg(colour_photo_8000(), "photo-colour-prog-8000.jpg"))
    # The longest progressions there are, valid files.
    make("longest-8000.jpg", lambda: jpeg_every_bit_plane(path("flat-8000.jpg")))
    make("longest-arith-8000.jpg", lambda: jpeg_every_bit_plane(path("flat-8000.jpg"), "-arithmetic"))
    make("flat-colour-prog-8000.jpg", lambda: cjpeg(Image.new("RGB", (8000, 8000), (128, 128, 128)),
                                                    "flat-colour-prog-8000.jpg"))
    make("longest-colour-8000.jpg", lambda: jpeg_every_bit_plane(path("flat-colour-prog-8000.jpg")))
    make("flat-colour444-prog-8000.jpg", lambda: cjpeg(Image.new("RGB", (8000, 8000), (128, 128, 128)),
                                                       "flat-colour444-prog-8000.jpg", "-progressive", "-sample", "1x1"))
    make("longest-colour444-8000.jpg", lambda: jpeg_every_bit_plane(path("flat-colour444-prog-8000.jpg")))
    make("photo-colour444-prog-8000.jpg", lambda: cjpeg(colour_photo_8000(), "photo-colour444-prog-8000.jpg",
                                                        "-progressive", "-sample", "1x1"))

    def header_thumbnail():
        small = cjpeg(Image.new("L", (64, 64), 128), "small.jpg")
        os.remove(path("small.jpg"))
        return jpeg_declaring(jpeg_repeating_scan(small, 12, 0), 8000, 8000)

    def longest_thumbnail():
        cjpeg(Image.new("L", (640, 480), 128), "flat-vga.jpg", "-baseline")
        header, units = jpeg_scan_units(jpeg_every_bit_plane(path("flat-vga.jpg")))
        os.remove(path("flat-vga.jpg"))
        return header + b"".join(units) + units[-1] + b"\xff\xd9"

    photo_colour = lambda: open(path("photo-colour-8000.jpg"), "rb").read()  # noqa: E731
    for count in (1, 10, 40):
        make("exif-%d-8000.jpg" % count, lambda: with_app1(photo_colour(), header_thumbnail(), count))
    make("exif-longest-8000.jpg", lambda: with_app1(photo_colour(), longest_thumbnail(), 40))
    # --- TIFF page walks over overlapping directories -------------------
    def overlapping_pages(count, entries, loops):
        """A one-pixel grey page, then `count` directories 4 bytes apart of
        `entries` entries each, linked in order, the last back to the first
        page (loops) or to nothing."""
        page = [(256, 3, [1]), (257, 3, [1]), (258, 3, [8]), (259, 3, [1]), (262, 3, [1]), (273, 4, [0]),
                (277, 3, [1]), (279, 4, [1])]
        pixel = 8 + 2 + 12 * len(page) + 4
        page[5] = (273, 4, [pixel])
        base = pixel + 2
        directory, _ = tiff_directory(page, pixel)
        data = bytearray(b"II*\0" + struct.pack("<I", 8) + directory[:-4] + struct.pack("<I", base) + b"\x80\0")
        data += bytes(2 + 12 * entries + 4 * count)
        for k in range(count):
            struct.pack_into("<H", data, base + 4 * k, entries)
            following = base + 4 * (k + 1) if k + 1 < count else (8 if loops else 0)
            struct.pack_into("<I", data, base + 4 * k + 2 + 12 * entries, following)
        return bytes(data)

    make("pages-overlap-loop.tif", lambda: overlapping_pages(60000, 20000, True))
    make("pages-overlap-end.tif", lambda: overlapping_pages(60000, 20000, False))
    # --- end of the TIFF page walks ---------------------------------------

    # --- TIFF page walk over a flood of directories -----------------------
    # pages-flood.tif: one-page.tif, then 65,535 directories of no entries,
    # one in each 48-byte piece of a span past it (3.1 MB), each at an even
    # offset whose product with 2654435761 (a fixed multiplicative hash of
    # 32 bits) has its top three bits clear: under that hash every offset
    # falls in the first eighth of a table of any size. The page links to
    # the piece a random order takes first, and so on to the last, which
    # ends the chain, so the walk turns back within a few pages and then
    # meets them all.
    # pages-random.tif: the same in the same order, each offset picked at
    # random among the piece's even ones.
    import random  # here, to keep the flood's lines together

    def flooded_pages(one, colliding):
        data = bytearray(one)
        order = "<" if data[:2] == b"II" else ">"
        ifd = struct.unpack_from(order + "I", data, 4)[0]
        link = ifd + 2 + 12 * struct.unpack_from(order + "H", data, ifd)[0]
        base = len(data) + len(data) % 2
        count, piece = 65535, 48
        chooser = random.Random(57)
        offsets = []
        for k in range(count):
            even = range(base + piece * k, base + piece * (k + 1) - 6, 2)
            if colliding:
                even = [x for x in even if (x * 2654435761) & 0xFFFFFFFF < 1 << 29]
            offsets.append(chooser.choice(even))
        visit = list(range(count))
        random.Random(58).shuffle(visit)
        data += bytes(base + piece * count - len(data))
        struct.pack_into(order + "I", data, link, offsets[visit[0]])
        for step, k in enumerate(visit):
            following = offsets[visit[step + 1]] if step + 1 < count else 0
            struct.pack_into(order + "HI", data, offsets[k], 0, following)
        return bytes(data)

    make("pages-flood.tif", lambda: flooded_pages(open(path("one-page.tif"), "rb").read(), True))
    make("pages-random.tif", lambda: flooded_pages(open(path("one-page.tif"), "rb").read(), False))
    # --- end of the page flood --------------------------------------------


    # -----------------------------------------------------------------------
    # EXIF directories that overlap: JPEG APP1 segments and a PNG eXIf chunk.
    exif = b"Exif\0\0"
    make("exif-base.jpg", lambda: cjpeg(photo_mosaic(1024, 768), "exif-base.jpg", "-baseline"))

    def comment_app1():
        small = path("comment-base.jpg")
        cjpeg(Image.new("RGB", (16, 16), (90, 140, 200)), "comment-base.jpg", "-baseline")
        subprocess.run(["exiftool", "-q", "-overwrite_original", "-Make=Bench", "-UserComment=" + "c" * 60000, small],
                       check=True)
        data = read("comment-base.jpg")
        os.remove(small)
        return [data[s + 4:e] for marker, s, e in jpeg_segments_of(data) if marker == 0xE1][0]

    make("exif-overlap-1000.jpg",
         lambda: jpeg_with_app1(read("exif-base.jpg"), [exif + tiff_overlapping_directories(64, 5000)] * 1000))
    make("exif-directory-1000.jpg",
         lambda: jpeg_with_app1(read("exif-base.jpg"), [exif + tiff_largest_directory(5021)] * 1000))
    make("exif-comment-1000.jpg", lambda: jpeg_with_app1(read("exif-base.jpg"), [comment_app1()] * 1000))

    def png_with_exif(tiff):
        picture = path("exif-small.png")
        photo_mosaic(256, 256).save(picture)
        chunks = png_chunks(read("exif-small.png"))
        os.remove(picture)
        return png_file(chunks[:1] + [(b"eXIf", tiff)] + chunks[1:])

    def photo_of_size(name, size):
        side = 256
        while True:
            photo_mosaic(side, side).save(path(name))
            if os.path.getsize(path(name)) >= size:
                return None
            side += 64

    make("exif-overlap.png", lambda: png_with_exif(tiff_overlapping_directories(64, 65535)))
    make("exif-directory.png", lambda: png_with_exif(tiff_largest_directory(65535)))
    make("photo-exif-size.png", lambda: photo_of_size("photo-exif-size.png", os.path.getsize(path("exif-overlap.png"))))

    # The largest ICC profile libpng takes (8 MB a chunk), stored.
    def png_with_large_icc():
        picture = path("icc-small.png")
        photo_mosaic(256, 256).save(picture)
        chunks = png_chunks(read("icc-small.png"))
        os.remove(picture)
        srgb = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
        profile = icc_with_private_tag(srgb, bytes(range(256)) * (7900 * 1024 // 256))
        return png_file(chunks[:1] + [(b"iCCP", b"large\0\0" + zlib.compress(profile, 0))] + chunks[1:])

    make("icc-large.png", png_with_large_icc)
    make("photo-icc-size.png", lambda: photo_of_size("photo-icc-size.png", os.path.getsize(path("icc-large.png"))))
    # -----------------------------------------------------------------------


    # --- TIFF blocks that name the same stored bytes: valid pictures beside
    # their genuine twins. ---
    def blocks_file(tags, blobs, table):
        """A TIFF of `tags` (tag, type, values) whose block k names blob
        table[k]; the blobs stored one after another after the header."""
        at, where = [], 8
        for b in blobs:
            at.append(where)
            where += len(b)
        tiled = any(t[0] == 322 for t in tags)
        entries = sorted(tags + [(324 if tiled else 273, 4, [at[i] for i in table]),
                                 (325 if tiled else 279, 4, [len(blobs[i]) for i in table])])
        directory, arrays = tiff_directory(entries, where)
        return b"II*\0" + struct.pack("<I", where + len(arrays)) + b"".join(blobs) + arrays + directory

    def kept_tags(tags, wanted):
        """The tags of `wanted` that Pillow's `tags` (of a file tiffcp wrote)
        hold, as (tag, type, values) for blocks_file."""
        kept = []
        for tag in wanted:
            if tag in tags:
                v = tags[tag]
                kept.append((tag, 7 if tag == 347 else 4 if tag in (256, 257, 278, 322, 323) else 3,
                             list(v) if isinstance(v, (bytes, tuple)) else [v]))
        return kept

    def stored_once(twin):
        """The file tiffcp wrote, `twin`, with blocks of the same bytes stored
        once and every block naming its copy."""
        data = open(path(twin), "rb").read()
        tags = Image.open(path(twin)).tag_v2
        tiled = 324 in tags
        stored = [data[o:o + n] for o, n in zip(tags[324 if tiled else 273], tags[325 if tiled else 279])]
        blobs = []
        for b in stored:
            if b not in blobs:
                blobs.append(b)
        return blocks_file(kept_tags(tags, (256, 257, 258, 259, 262, 277, 278, 284, 317, 322, 323)), blobs,
                           [blobs.index(b) for b in stored])

    def shared_form(name, picture, *options):
        make("apart-%s.tif" % name, lambda: tiffcp(picture(), "apart-%s.tif" % name, *options))
        make("shared-%s.tif" % name, lambda: stored_once("apart-%s.tif" % name))

    def page():
        out = Image.new("L", (2480, 3508), 255)
        out.paste(photo().crop((0, 0, 2480, 1754)), (0, 0))
        return out

    def repeated(piece, width, height):
        out = Image.new("L", (width, height))
        for y in range(0, height, piece.height):
            for x in range(0, width, piece.width):
                out.paste(piece, (x, y))
        return out

    shared_form("page", page, "-c", "zip", "-r", "16")
    shared_form("planes", lambda: Image.merge("RGB", [photo().crop((0, 0, 2000, 2000))] * 3),
                "-c", "zip", "-p", "separate", "-r", "16")
    shared_form("tiles-blank", lambda: Image.new("L", (4096, 4096), 255), "-c", "zip", "-t", "-w", "256", "-l", "256")
    shared_form("tiles-motif", lambda: repeated(photo().crop((0, 0, 256, 256)), 2048, 2048),
                "-c", "zip", "-t", "-w", "256", "-l", "256")
    shared_form("strips-250", lambda: repeated(photo().crop((0, 0, 4000, 16)), 4000, 4000), "-c", "zip", "-r", "16")
    shared_form("packbits-1000", lambda: repeated(photo().crop((0, 0, 4000, 1)), 4000, 1000),
                "-c", "packbits", "-r", "1")
    shared_form("halves", lambda: repeated(photo().crop((0, 0, 4000, 2000)), 4000, 4000), "-c", "zip", "-r", "16")
    shared_form("cycle17", lambda: repeated(photo().crop((0, 0, 4000, 17 * 16)), 4000, 4000), "-c", "lzw", "-r", "16")
    shared_form("uncompressed", lambda: repeated(photo().crop((0, 0, 2000, 160)), 2000, 4000), "-c", "none",
                "-r", "16")

    def named_by_all(source, width, height, apart):
        """A picture of `width` x `height` whose every tile names the one tile
        of `source` (a file tiffcp wrote): all the same bytes, or each its
        own copy of them (apart)."""
        data = open(path(source), "rb").read()
        tags = Image.open(path(source)).tag_v2
        (offset,), (count,) = tags[324], tags[325]
        blocks = -(-width // tags[322]) * -(-height // tags[323])
        kept = [(256, 4, [width]), (257, 4, [height])]
        kept += kept_tags(tags, (258, 259, 262, 277, 284, 322, 323, 347, 530))
        blob = data[offset:offset + count]
        return blocks_file(kept, [blob] * (blocks if apart else 1), list(range(blocks)) if apart else [0] * blocks)

    for label, options in (("tiles", ("-c", "zip")), ("jpeg-tiles", ("-c", "jpeg"))):
        source = "edge-%s.src.tif" % label
        if not os.path.exists(path(source)):
            tiffcp(photo().crop((0, 0, 256, 256)), source, *options, "-t", "-w", "256", "-l", "256")
        for name, apart in (("shared", False), ("apart", True)):
            make("%s-edge-%s.tif" % (name, label), lambda: named_by_all(source, 4000, 2900, apart))

    def flat_strips(width, rows, levels, table):
        """Deflate strips of `rows` rows of `width` pixels, each flat at one of
        `levels`; strip k names stored strip table[k]."""
        blobs = [zlib.compress(bytes([v]) * (width * rows), 9) for v in levels]
        tags = [(256, 4, [width]), (257, 4, [rows * len(table)]), (258, 3, [8]), (259, 3, [8]), (262, 3, [1]),
                (277, 3, [1]), (278, 4, [rows])]
        return blocks_file(tags, blobs, table)

    levels = [16 * k + 8 for k in range(16)]
    make("shared-tall-flat.tif", lambda: flat_strips(8000, 1500, levels, list(range(16)) * 2))
    make("apart-tall-flat.tif", lambda: flat_strips(8000, 1500, levels * 2, list(range(32))))
    make("shared-two-huge.tif", lambda: flat_strips(16000, 16000, [128], [0, 0]))
    make("apart-two-huge.tif", lambda: flat_strips(16000, 16000, [128, 128], [0, 1]))

    # A small everyday TIFF of several strips, and the same picture as a BMP.
    make("strips30.tif", lambda: tiffcp(photo_mosaic(640, 480), "strips30.tif", "-c", "packbits", "-r", "16"))
    make("strips30.bmp", lambda: photo_mosaic(640, 480).save(path("strips30.bmp")))

    for n in names:
        print(n)


if __name__ == "__main__":
    main()
