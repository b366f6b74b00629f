#!/usr/bin/python3
"""Makes the JPEG reader's fixtures and their oracle answers into a folder.

Writers: cjpeg, jpegtran, wrjpgcom (libjpeg-turbo's tools), ImageMagick
(CMYK), exiftool (EXIF thumbnail, orientation, XMP, IPTC, JFIF density) and
Pillow (a profile split over several APP2 markers). Oracles: djpeg with the
options of each load (same library, so bit-exact), Pillow for CMYK samples,
identify -format %Q for the quality estimate, exiftool -b for the kept
metadata bytes, rdjpgcom for comments.

Runs on the build host at build time, so the Win64 tests under Wine read the
same files. Usage: make_fixtures.py OUTDIR
"""
import os
import shutil
import subprocess
import sys

from PIL import Image, ImageCms

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from fixturekit import (jpeg_declaring, jpeg_every_bit_plane, jpeg_progression, jpeg_repeating_scan,  # noqa: E402
                        jpeg_scan_header, jpeg_scan_units, jpeg_segments_of, jpeg_strips_tiff)
from fixturekit import jpeg_with_app1, tiff_largest_directory, tiff_overlapping_directories  # noqa: E402

OUT = sys.argv[1]
CONVERT = "/usr/bin/convert"   # ImageMagick itself, whatever PATH holds
# The photographs and the scanned page that Debian's python3-skimage ships.
PICTURES = "/usr/lib/python3/dist-packages/skimage/data"


def path(name):
    return os.path.join(OUT, name)


def run(args, out=None, ok=(0,)):
    """Runs a tool; `ok` lists the exit codes that count as success (djpeg
    answers 2 when it warned, as on a cut file)."""
    quiet = subprocess.DEVNULL if 2 in ok else None
    if out is None:
        code = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=quiet).returncode
    else:
        with open(path(out), "wb") as f:
            code = subprocess.run(args, stdout=f, stderr=quiet).returncode
    if code not in ok:
        raise SystemExit("%s failed with %d" % (args[0], code))


def capture(args):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE).stdout


def make_picture(width, height, seed):
    """A deterministic picture with gradients and texture, so every DCT
    coefficient and both chroma planes carry something."""
    img = Image.new("RGB", (width, height))
    px = img.load()
    for y in range(height):
        for x in range(width):
            n = (x * 7919 + y * 104729 + seed * 31) % 251
            px[x, y] = ((x * 255 // width + n // 8) % 256,
                        (y * 255 // height + (x ^ y) % 37) % 256,
                        ((x + y + seed * 40) * 3 + n // 4) % 256)
    return img


def cjpeg(src, dst, *opts):
    run(["cjpeg", *opts, "-outfile", path(dst), path(src)])


def djpeg(src, dst, *opts, ok=(0,)):
    run(["djpeg", "-pnm", *opts, "-outfile", path(dst), path(src)], ok=ok)


def exiftool(src, dst, *args):
    shutil.copyfile(path(src), path(dst))
    run(["exiftool", "-q", "-overwrite_original", *args, path(dst)])


# Progressive scripts of jpegtran (-scans), as lists of groups for
# jpeg_progression: every group codes all bit planes of its bands. For `n`
# components.
def bit_plane_splits(n):
    """100 scans: the DC of all components, then the AC coefficients in 9
    bands (grey) or 3 bands a component (colour), narrow ones first, each
    band in 11 scans: a first one of point transform 10, then a refinement
    for every bit."""
    bands = ([(1, 1), (2, 2), (3, 3), (4, 5), (6, 9), (10, 14), (15, 20), (21, 35), (36, 63)] if n == 1 else
             [(1, 5), (6, 20), (21, 63)])
    scans = [",".join(map(str, range(n))) + ": 0 0 0 0"]
    for c in range(n):
        for ss, se in bands:
            scans.append("%d: %d %d 0 10" % (c, ss, se))
            scans += ["%d: %d %d %d %d" % (c, ss, se, al + 1, al) for al in range(9, -1, -1)]
    return [scans]


def single_coefficient_bands(n):
    """The DC of all components, then each AC coefficient of each component
    in a scan of its own: 64 scans (grey), 190 (colour)."""
    ac = ["%d: %d %d 0 0" % (c, k, k) for c in range(n) for k in range(1, 64)]
    return [[",".join(map(str, range(n))) + ": 0 0 0 0"] + ac[:98]] + [ac[i:i + 98] for i in range(98, len(ac), 98)]


def every_bit_plane(n):
    """Each component's DC and each of its AC coefficients in scans of their
    own, one for each bit plane jpegtran writes (point transforms 10 down to
    0): 704 scans a component."""
    def planes(c, k):
        return ["%d: %d %d 0 10" % (c, k, k)] + ["%d: %d %d %d %d" % (c, k, k, al + 1, al) for al in range(9, -1, -1)]
    dc = [s for c in range(n) for s in planes(c, 0)]
    ac = [s for c in range(n) for k in range(1, 64) for s in planes(c, k)]
    return [dc] + [ac[i:i + 99] for i in range(0, len(ac), 99)]


def components(n):
    """Sequential, the components in scans of their own."""
    return [["%d: 0 63 0 0" % c for c in range(n)]]


PROGRESSIONS = {"standard": None, "components": components, "bitplanes": bit_plane_splits,
                "bands": single_coefficient_bands, "every": every_bit_plane}


def make_progressions():
    """Valid progressive files of every kind of script, over a grey
    photograph, a scanned page and a flat picture (mid grey: all its
    coefficients are 0, and its "every" script has all 14 bit planes the
    format allows: 896 scans a component, jpeg_every_bit_plane), grey and
    colour, Huffman and arithmetic coded: prog-PICTURE-grey|colour-SCRIPT-
    huffman|arith.jpg. Oracles: djpeg (.pnm, and .q.pnm at a quarter and
    .e.pnm at an eighth, fast), jpegtran -rotate 90 -trim (.rot90.jpg); the
    grey ones also as the one JPEG strip of a TIFF (.tif)."""
    camera = Image.open(os.path.join(PICTURES, "camera.png")).crop((64, 128, 448, 384))
    coffee = Image.open(os.path.join(PICTURES, "coffee.png")).crop((108, 72, 492, 328))
    # The page repeated: text, and white that codes to little (as a flat
    # picture does, which is larger so that its scans hold few bytes a block).
    page = Image.open(os.path.join(PICTURES, "page.png"))
    pages = Image.new("L", (768, 512), 255)
    for y in range(0, 512, page.height):
        for x in range(0, 768, page.width):
            pages.paste(page, (x, y))
    pictures = {"photo": (camera, coffee), "page": (pages, pages.convert("RGB")),
                "flat": (Image.new("L", (1024, 768), 128), Image.new("RGB", (1024, 768), (128, 128, 128)))}
    for picture, (grey, colour) in pictures.items():
        for kind, img in (("grey", grey), ("colour", colour)):
            base = "prog-base-%s-%s" % (picture, kind)
            img.save(path(base + ".pnm"))
            cjpeg(base + ".pnm", base + ".jpg", "-quality", "90", *(["-grayscale"] if kind == "grey" else []))
            for script, groups in PROGRESSIONS.items():
                for coding, opts in (("huffman", []), ("arith", ["-arithmetic"])):
                    name = "prog-%s-%s-%s-%s" % (picture, kind, script, coding)
                    if groups is None:
                        run(["jpegtran", *opts, "-progressive", "-outfile", path(name + ".jpg"), path(base + ".jpg")])
                    else:
                        if script == "every" and picture == "flat":
                            data = jpeg_every_bit_plane(path(base + ".jpg"), *opts)
                        else:
                            data = jpeg_progression(path(base + ".jpg"), groups(3 if kind == "colour" else 1), *opts)
                        with open(path(name + ".jpg"), "wb") as f:
                            f.write(data)
                    # Valid: djpeg meets nothing to warn of.
                    run(["djpeg", "-strict", "-outfile", os.devnull, path(name + ".jpg")])
                    djpeg(name + ".jpg", name + ".pnm")
                    djpeg(name + ".jpg", name + ".q.pnm", "-dct", "fast", "-nosmooth", "-scale", "1/4")
                    djpeg(name + ".jpg", name + ".e.pnm", "-dct", "fast", "-nosmooth", "-scale", "1/8")
                    run(["jpegtran", "-copy", "all", "-optimize", "-rotate", "90", "-trim",
                         "-outfile", path(name + ".rot90.jpg"), path(name + ".jpg")])
                    if kind == "grey":
                        with open(path(name + ".jpg"), "rb") as f:
                            strip = f.read()
                        with open(path(name + ".tif"), "wb") as f:
                            f.write(jpeg_strips_tiff(img.width, img.height, [strip]))
            for ext in (".pnm", ".jpg"):
                os.remove(path(base + ext))


def dc_scans_only(data):
    """The progressive JPEG `data` with its DC scans alone."""
    header, units = jpeg_scan_units(data)
    return header + b"".join(u for u in units if jpeg_scan_header(u)[1] == 0) + b"\xff\xd9"


def cut_inside_scan(data, scan):
    """The JPEG `data` cut halfway through the coded data of its scan number
    `scan` (an index into its scans)."""
    header, units = jpeg_scan_units(data)
    unit = units[scan]
    start = jpeg_scan_header(unit)[0]
    return header + b"".join(units[:scan]) + unit[:start + (len(unit) - start) // 2]


def make_eighths():
    """Loads at an eighth decode only what their output shows. Beside the
    prog-* files, genuine progressive photographs of other layouts (eighth-
    LAYOUT-huffman|arith.jpg): chroma at full resolution (444) and halved
    across (422), restart intervals (every MCU row in Huffman, every 7 MCUs
    in arithmetic coding, chroma halved both ways), chroma halved both ways
    whose AC coefficients are never sent (partial), CMYK as ImageMagick
    writes it, and the grey photograph with its first AC scan before its DC
    one (ac-first); the longest progression of a flat colour picture with full
    chroma (every-444); djpeg at an eighth (.e.pnm, fast; none for CMYK).
    The longest progressions with their DC scans alone (.dc.jpg; the grey
    ones also as the JPEG strip of a TIFF, .dc.tif)."""
    coffee = Image.open(os.path.join(PICTURES, "coffee.png")).crop((108, 72, 492, 328))
    coffee.save(path("eighth-base.ppm"))
    # cjpeg's sampling, then jpegtran's options for each coding.
    layouts = {"444": (["-sample", "1x1"], [], []), "422": (["-sample", "2x1"], [], []),
               "restart": ([], ["-restart", "1"], ["-restart", "7B"])}
    for layout, (sampling, huffman, arith) in layouts.items():
        cjpeg("eighth-base.ppm", "eighth-base.jpg", "-quality", "90", *sampling)
        for coding, coded in (("huffman", huffman), ("arith", ["-arithmetic", *arith])):
            name = "eighth-%s-%s" % (layout, coding)
            run(["jpegtran", *coded, "-progressive", "-outfile", path(name + ".jpg"), path("eighth-base.jpg")])
            djpeg(name + ".jpg", name + ".e.pnm", "-dct", "fast", "-nosmooth", "-scale", "1/8")
    # Chroma whose AC coefficients are never sent (only the DC must be):
    # libjpeg smooths the blocks of such a picture, the chroma's DC too.
    for coding, coded in (("huffman", []), ("arith", ["-arithmetic"])):
        name = "eighth-partial-%s" % coding
        with open(path(name + ".jpg"), "wb") as f:
            f.write(jpeg_progression(path("eighth-base.jpg"), [["0,1,2: 0 0 0 1", "0: 1 5 0 0", "0: 6 63 0 0",
                                                                "0,1,2: 0 0 1 0"]], *coded))
        djpeg(name + ".jpg", name + ".e.pnm", "-dct", "fast", "-nosmooth", "-scale", "1/8")
    run([CONVERT, path("eighth-base.ppm"), "-colorspace", "CMYK", "-quality", "90", path("eighth-base.jpg")])
    for coding, coded in (("huffman", []), ("arith", ["-arithmetic"])):
        run(["jpegtran", *coded, "-progressive", "-outfile", path("eighth-cmyk-%s.jpg" % coding),
             path("eighth-base.jpg")])
    Image.new("RGB", (1024, 768), (128, 128, 128)).save(path("eighth-base.ppm"))
    cjpeg("eighth-base.ppm", "eighth-base.jpg", "-sample", "1x1")
    for coding, coded in (("huffman", []), ("arith", ["-arithmetic"])):
        name = "eighth-every-444-%s" % coding
        with open(path(name + ".jpg"), "wb") as f:
            f.write(jpeg_every_bit_plane(path("eighth-base.jpg"), *coded))
        djpeg(name + ".jpg", name + ".e.pnm", "-dct", "fast", "-nosmooth", "-scale", "1/8")
    for name in ("eighth-base.ppm", "eighth-base.jpg"):
        os.remove(path(name))
    for name in ("prog-flat-grey-every-huffman", "prog-flat-grey-every-arith", "eighth-every-444-huffman",
                 "eighth-every-444-arith"):
        with open(path(name + ".jpg"), "rb") as f:
            data = f.read()
        with open(path(name + ".dc.jpg"), "wb") as f:
            f.write(dc_scans_only(data))
        if "grey" in name:
            with open(path(name + ".dc.tif"), "wb") as f:
                f.write(jpeg_strips_tiff(1024, 768, [dc_scans_only(data)]))
    # The standard grey script: DC (point transform 1), AC 1-5 and 6-63,
    # AC refinement, DC refinement (scan 4), AC refinement. With its first
    # AC scan before the DC one (libjpeg warns of the order, and decodes).
    for coding in ("huffman", "arith"):
        with open(path("prog-photo-grey-standard-%s.jpg" % coding), "rb") as f:
            data = f.read()
        header, units = jpeg_scan_units(data)
        with open(path("eighth-ac-first-%s.jpg" % coding), "wb") as f:
            f.write(header + units[1] + units[0] + b"".join(units[2:]) + b"\xff\xd9")
        djpeg("eighth-ac-first-%s.jpg" % coding, "eighth-ac-first-%s.e.pnm" % coding, "-dct", "fast", "-nosmooth",
              "-scale", "1/8", ok=(0, 2))


# The scales a reduced load decodes at, in eighths (1/1, 1/2, 1/3, 1/4 and
# 1/5 to 1/8 as libjpeg-turbo rounds them).
SCALES = (8, 4, 3, 2, 1)

# Where the standard progressions are cut, as indexes of their scans. Grey:
# DC (point transform 1), AC 1-5, AC 6-63, AC refinement, DC refinement, AC
# refinement. Colour: DC of all three, luma AC 1-5, the chroma's AC, luma AC
# 6-63, luma AC refinement, DC refinement, the chroma's AC refinements, luma
# AC refinement. At an eighth the luma's AC scans are passed over undecoded.
CUTS = {"grey": {"first": 0, "ac-first": 1, "middle": 3, "dc": 4, "last": 5},
        "colour": {"first": 0, "ac-first": 1, "middle": 5, "dc": 6, "last": 9}}


def make_cuts():
    """Reduced loads answer as decoding every scan does. The photograph's
    standard progressions (grey and colour, Huffman and arithmetic coded)
    lacking their end marker (noend-KIND-CODING.jpg), and cut halfway
    through the coded data of their first scan, first AC scan, a middle AC
    scan, the DC refinement and the last scan (cut-WHERE-KIND-CODING.jpg).
    Oracles: djpeg at every scale a reduced load decodes at (fast, as
    reduced loads are: .sM.pnm for M eighths), of those and of the whole
    files; and whether each is damaged (cuts.txt, "NAME 0|1"): djpeg warns
    of the premature end of the file and its picture is not the whole
    file's (a file lacking only its end marker warns too, and loses
    nothing). The grey photograph as a sequential arithmetic coded stream,
    whole and cut inside its scan (sequential-grey-arith.jpg,
    cut-sequential-grey-arith.jpg). Pairs of them as the strips of a TIFF
    file (strips-*.tif)."""
    verdicts = []
    for kind in ("grey", "colour"):
        for coding in ("huffman", "arith"):
            whole = "prog-photo-%s-standard-%s" % (kind, coding)
            with open(path(whole + ".jpg"), "rb") as f:
                data = f.read()
            assert data.endswith(b"\xff\xd9")
            header, units = jpeg_scan_units(data)
            assert len(units) == CUTS[kind]["last"] + 1
            files = {whole: data, "noend-%s-%s" % (kind, coding): data[:-2]}
            for cut, scan in CUTS[kind].items():
                files["cut-%s-%s-%s" % (cut, kind, coding)] = cut_inside_scan(data, scan)
            for name, content in files.items():
                if name != whole:
                    with open(path(name + ".jpg"), "wb") as f:
                        f.write(content)
                for m in SCALES:
                    djpeg(name + ".jpg", "%s.s%d.pnm" % (name, m), "-dct", "fast", "-nosmooth", "-scale", "%d/8" % m,
                          ok=(0, 2))
                if name != whole:
                    warning = subprocess.run(["djpeg", "-pnm", "-outfile", os.devnull, path(name + ".jpg")],
                                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE).stderr
                    with open(path(name + ".s8.pnm"), "rb") as f, open(path(whole + ".s8.pnm"), "rb") as g:
                        lost = f.read() != g.read()
                    damaged = b"Premature end of JPEG file" in warning and lost
                    verdicts.append("%s %d\n" % (name, damaged))
    with open(path("cuts.txt"), "w") as f:
        f.writelines(verdicts)
    # The grey photograph as a sequential arithmetic coded stream (one scan),
    # whole and cut halfway through its scan's data.
    run(["jpegtran", "-arithmetic", "-outfile", path("sequential-grey-arith.jpg"),
         path("prog-photo-grey-standard-huffman.jpg")])
    with open(path("sequential-grey-arith.jpg"), "rb") as f:
        data = f.read()
    with open(path("cut-sequential-grey-arith.jpg"), "wb") as f:
        f.write(cut_inside_scan(data, 0))
    # Two grey streams as the strips of one TIFF file: the first lacking its
    # end marker, the second cut inside its last scan; one coding each way
    # round, and the sequential arithmetic coded stream whole then cut.
    for tiff, names in (("strips-noend-cut", ("noend-grey-arith", "cut-last-grey-huffman")),
                        ("strips-noend-cut-arith", ("noend-grey-huffman", "cut-last-grey-arith")),
                        ("strips-sequential-cut-arith", ("sequential-grey-arith", "cut-sequential-grey-arith"))):
        strips = []
        for name in names:
            with open(path(name + ".jpg"), "rb") as f:
                strips.append(f.read())
        with open(path(tiff + ".tif"), "wb") as f:
            f.write(jpeg_strips_tiff(384, 256, strips))


def main():
    os.makedirs(OUT, exist_ok=True)
    make_progressions()
    make_eighths()
    make_cuts()
    make_picture(333, 251, 1).save(path("base.ppm"))
    make_picture(160, 120, 2).save(path("thumb.ppm"))
    make_picture(64, 48, 3).save(path("tiny.ppm"))

    # Decoder variants of one picture.
    cjpeg("base.ppm", "baseline.jpg", "-quality", "85")
    cjpeg("base.ppm", "progressive.jpg", "-quality", "85", "-progressive")
    cjpeg("base.ppm", "grey.jpg", "-quality", "85", "-grayscale")
    cjpeg("base.ppm", "restart.jpg", "-quality", "85", "-restart", "1")
    cjpeg("base.ppm", "optimised.jpg", "-quality", "85", "-optimize")
    cjpeg("base.ppm", "h1v1.jpg", "-quality", "85", "-sample", "1x1")
    cjpeg("base.ppm", "arith.jpg", "-quality", "85", "-arithmetic")
    cjpeg("base.ppm", "arith-restart.jpg", "-quality", "85", "-arithmetic", "-restart", "1")
    cjpeg("base.ppm", "arith-progressive.jpg", "-quality", "85", "-arithmetic", "-progressive")
    run(["jpegtran", "-progressive", "-outfile", path("grey-progressive.jpg"), path("grey.jpg")])
    decoded = ["baseline", "progressive", "grey", "restart", "optimised", "h1v1", "grey-progressive"]
    for name in decoded:
        djpeg(name + ".jpg", name + ".full.pnm")
        for n in (1, 2, 4, 8):
            djpeg(name + ".jpg", "%s.fast%d.pnm" % (name, n), "-dct", "fast", "-nosmooth", "-scale", "1/%d" % n)

    # A camera-sized picture for the choice of the DCT scale.
    ramp = Image.linear_gradient("L").resize((3264, 2448))
    Image.merge("RGB", (ramp, ramp.transpose(Image.Transpose.FLIP_LEFT_RIGHT), ramp.rotate(90))).save(path("camera.ppm"))
    cjpeg("camera.ppm", "camera.jpg", "-quality", "75")
    os.remove(path("camera.ppm"))
    djpeg("camera.jpg", "camera.fast4.pnm", "-dct", "fast", "-nosmooth", "-scale", "1/4")

    # Files whose scans are all read before the first row, cut inside their
    # scan data: libjpeg's recovery decodes what is there.
    for name in ("progressive", "grey-progressive"):
        data = open(path(name + ".jpg"), "rb").read()
        with open(path(name + ".cut.jpg"), "wb") as f:
            f.write(data[:len(data) * 6 // 10])
        djpeg(name + ".cut.jpg", name + ".cut.pnm", ok=(0, 2))

    # CMYK as ImageMagick writes it (inverted samples, Adobe marker); Pillow
    # reads the true CMYK samples.
    run([CONVERT, path("base.ppm"), "-colorspace", "CMYK", "-quality", "90", path("cmyk.jpg")])
    with Image.open(path("cmyk.jpg")) as im:
        assert im.mode == "CMYK"
        with open(path("cmyk.samples"), "wb") as f:
            f.write(im.tobytes())

    # JFIF densities.
    exiftool("baseline.jpg", "density-cm.jpg", "-JFIF:ResolutionUnit=cm", "-JFIF:XResolution=118",
             "-JFIF:YResolution=47")
    exiftool("baseline.jpg", "density-in.jpg", "-JFIF:ResolutionUnit=inches", "-JFIF:XResolution=200",
             "-JFIF:YResolution=1")

    # EXIF thumbnails: a colour one of 160x120, a grey one of 64x48.
    cjpeg("thumb.ppm", "thumb.jpg", "-quality", "80")
    cjpeg("tiny.ppm", "tiny.jpg", "-quality", "80", "-grayscale")
    exiftool("baseline.jpg", "exif-thumb.jpg", "-Orientation#=6", "-Make=Fixture", "-ThumbnailImage<=" + path("thumb.jpg"))
    exiftool("baseline.jpg", "exif-tiny.jpg", "-ThumbnailImage<=" + path("tiny.jpg"))
    exiftool("progressive.jpg", "exif-thumb-progressive.jpg", "-ThumbnailImage<=" + path("thumb.jpg"))
    run(["exiftool", "-b", "-ThumbnailImage", path("exif-thumb.jpg")], "exif-thumb.extracted.jpg")
    djpeg("exif-thumb.extracted.jpg", "exif-thumb.thumb.pnm", "-dct", "fast", "-nosmooth")
    djpeg("exif-thumb.extracted.jpg", "exif-thumb.thumbslow.pnm")
    run(["exiftool", "-b", "-ThumbnailImage", path("exif-tiny.jpg")], "exif-tiny.extracted.jpg")
    djpeg("exif-tiny.extracted.jpg", "exif-tiny.thumb.pnm", "-dct", "fast", "-nosmooth")
    for name in ("exif-thumb", "exif-tiny", "exif-thumb-progressive"):
        for n in (1, 2, 4, 8):
            djpeg(name + ".jpg", "%s.fast%d.pnm" % (name, n), "-dct", "fast", "-nosmooth", "-scale", "1/%d" % n)

    # Many EXIF segments: 20 of one valid directory of 5,021 entries (60 KB
    # each), then exif-thumb.jpg's own EXIF block with its thumbnail; the
    # same with the 20 segments not marked "Exif" (the same bytes to read,
    # none to walk); and 4 segments of 64 directories of 5,000 entries 4
    # bytes apart, chained (no thumbnail).
    baseline = open(path("baseline.jpg"), "rb").read()
    thumbed = open(path("exif-thumb.jpg"), "rb").read()
    camera_app1 = [thumbed[s + 4:e] for marker, s, e in jpeg_segments_of(thumbed) if marker == 0xE1][0]
    largest = tiff_largest_directory(5021)
    for name, ident in (("exif-segments.jpg", b"Exif\0\0"), ("app1-segments.jpg", b"Exig\0\0")):
        with open(path(name), "wb") as f:
            f.write(jpeg_with_app1(baseline, [ident + largest] * 20 + [camera_app1]))
    with open(path("exif-overlap.jpg"), "wb") as f:
        f.write(jpeg_with_app1(baseline, [b"Exif\0\0" + tiff_overlapping_directories(64, 5000)] * 4))

    # Metadata: EXIF, XMP, IPTC, an ICC profile and two comments.
    srgb = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
    Image.open(path("base.ppm")).save(path("meta-base.jpg"), quality=85, icc_profile=srgb)
    exiftool("meta-base.jpg", "meta.jpg", "-EXIF:Artist=Fixture Artist", "-XMP-dc:Title=Fixture Title",
             "-IPTC:Keywords=first", "-IPTC:Keywords=second", "-Comment=first comment")
    run(["wrjpgcom", "-comment", "second comment", path("meta.jpg")], "meta2.jpg")
    os.replace(path("meta2.jpg"), path("meta.jpg"))
    run(["exiftool", "-b", "-EXIF", path("meta.jpg")], "meta.exif")
    run(["exiftool", "-b", "-XMP", path("meta.jpg")], "meta.xmp")
    run(["exiftool", "-b", "-ICC_Profile", path("meta.jpg")], "meta.icc")
    run(["exiftool", "-b", "-IPTC", path("meta.jpg")], "meta.iptc")
    run(["rdjpgcom", path("meta.jpg")], "meta.comments")

    # A profile too large for one marker: Pillow splits it over APP2 chunks.
    big = bytes((i * 131 + (i >> 8) * 17) % 256 for i in range(150000))
    Image.open(path("tiny.ppm")).save(path("icc-chunks.jpg"), quality=85, icc_profile=big)
    # (exiftool warns that the made-up profile's length field is wrong.)
    run(["exiftool", "-q", "-q", "-b", "-ICC_Profile", path("icc-chunks.jpg")], "icc-chunks.icc")

    # Memory: progressive files keep every coefficient until their last scan.
    # A few hundred bytes declaring 7000 x 7000 grey (98 MB of coefficients),
    # a valid 4096 x 4096 grey one (32 MB of coefficients, 16 MB of picture),
    # and the small file carrying the large one as its EXIF thumbnail.
    Image.new("L", (64, 64), 128).save(path("small-progressive.jpg"), quality=90, progressive=True)
    with open(path("small-progressive.jpg"), "rb") as f:
        small = f.read()
    with open(path("declares-7000.jpg"), "wb") as f:
        f.write(jpeg_declaring(small, 7000, 7000))
    Image.new("L", (4096, 4096), 128).save(path("plain.pgm"))
    cjpeg("plain.pgm", "progressive-4096.jpg", "-grayscale", "-progressive")
    os.remove(path("plain.pgm"))
    exiftool("declares-7000.jpg", "thumbnail-declares-7000.jpg", "-ThumbnailImage<=" + path("declares-7000.jpg"))

    # Progressive files whose last scan comes 990 times more: a few dozen
    # bytes a scan, each a pass over the whole picture. Every 8 x 8 block
    # (16 x 16 for the subsampled chroma) is of one level, so the picture
    # has no AC coefficients and the repeated refinements change nothing:
    # the genuine file's picture (djpeg) is what any number of its scans
    # make. The grey one is also the EXIF thumbnail of the genuine one.
    levels = Image.new("RGB", (64, 64))
    levels.putdata([((x * 37 + y * 11) % 256, (x * 5 + y * 23) % 256, (x ^ y) * 4 % 256)
                    for y in range(64) for x in range(64)])
    levels.resize((1024, 1024), Image.NEAREST).save(path("levels.ppm"))
    for kind, opts in (("grey", ["-grayscale"]), ("colour", [])):
        cjpeg("levels.ppm", "levels-%s.jpg" % kind, "-progressive", *opts)
        djpeg("levels-%s.jpg" % kind, "repeated-scans-%s.pnm" % kind)
        with open(path("levels-%s.jpg" % kind), "rb") as f:
            genuine = f.read()
        with open(path("repeated-scans-%s.jpg" % kind), "wb") as f:
            f.write(jpeg_repeating_scan(genuine, 990))
    # Arithmetic coding of a flat picture, whose scans take a dozen bytes,
    # its first scan (DC) repeated: the scans after it are never read, so the
    # picture is the one the first scan makes (djpeg of the file cut after
    # it).
    Image.new("L", (1024, 1024), 100).save(path("flat.pgm"))
    cjpeg("flat.pgm", "flat-arith.jpg", "-progressive", "-arithmetic", "-grayscale")
    os.remove(path("flat.pgm"))
    with open(path("flat-arith.jpg"), "rb") as f:
        genuine = f.read()
    with open(path("repeated-scans-arith.jpg"), "wb") as f:
        f.write(jpeg_repeating_scan(genuine, 990, 0))
    first_scan_end = [end for marker, _, end in jpeg_segments_of(genuine) if marker == 0xDA][0]
    with open(path("flat-arith-first-scan.jpg"), "wb") as f:
        f.write(genuine[:first_scan_end] + b"\xff\xd9")
    djpeg("flat-arith-first-scan.jpg", "repeated-scans-arith.pnm")
    # Sequential colour files of one scan a component (the luma's, then the
    # chroma's), Huffman and arithmetic coded, and the same with the luma's
    # scan 100 times more after them: each repeat decodes the same
    # coefficients again, so the picture stays the genuine file's.
    for coding, opts in (("huffman", []), ("arith", ["-arithmetic"])):
        cjpeg("levels.ppm", "levels-baseline.jpg")
        genuine = jpeg_progression(path("levels-baseline.jpg"), [["0: 0 63 0 0", "1: 0 63 0 0", "2: 0 63 0 0"]],
                                   *opts)
        with open(path("sequential-%s.jpg" % coding), "wb") as f:
            f.write(genuine)
        djpeg("sequential-%s.jpg" % coding, "sequential-%s.pnm" % coding)
        header, units = jpeg_scan_units(genuine)
        with open(path("repeated-sequential-%s.jpg" % coding), "wb") as f:
            f.write(header + b"".join(units) + units[0] * 100 + b"\xff\xd9")
    os.remove(path("levels-baseline.jpg"))
    os.remove(path("levels.ppm"))
    exiftool("levels-grey.jpg", "thumbnail-repeats-scans.jpg", "-ThumbnailImage<=" + path("repeated-scans-grey.jpg"))

    # EXIF thumbnails that are none: a colour picture of 1024 x 768 (its
    # reduced decode, djpeg at 1/8, is what a thumbnail load gives) whose
    # APP1 segments hold "thumbnails" of a few hundred bytes declaring its
    # own size (one segment), the same with its DC scan 30 times more (ten
    # segments), and such thumbnails of 600 x 400 (four segments).
    make_picture(1024, 768, 4).save(path("exif-picture.ppm"))
    cjpeg("exif-picture.ppm", "exif-picture.jpg", "-quality", "85")
    os.remove(path("exif-picture.ppm"))
    djpeg("exif-picture.jpg", "exif-picture.fast8.pnm", "-dct", "fast", "-nosmooth", "-scale", "1/8")
    repeating = jpeg_repeating_scan(small, 30, 0)
    for name, thumbnail, count in (("exif-own-size", jpeg_declaring(small, 1024, 768), 1),
                                   ("exif-own-size-repeats", jpeg_declaring(repeating, 1024, 768), 10),
                                   ("exif-large-repeats", jpeg_declaring(repeating, 600, 400), 4)):
        with open(path("thumbnail.jpg"), "wb") as f:
            f.write(thumbnail)
        exiftool("exif-picture.jpg", "with-thumbnail.jpg", "-ThumbnailImage<=" + path("thumbnail.jpg"))
        with open(path("with-thumbnail.jpg"), "rb") as f:
            data = f.read()
        app1 = [data[s:e] for marker, s, e in jpeg_segments_of(data) if marker == 0xE1]
        with open(path("exif-picture.jpg"), "rb") as f:
            picture = f.read()
        with open(path(name + ".jpg"), "wb") as f:
            f.write(picture[:2] + app1[0] * count + picture[2:])
    os.remove(path("thumbnail.jpg"))
    os.remove(path("with-thumbnail.jpg"))
    # A thumbnail of the longest progression there is (896 scans).
    Image.new("L", (160, 120), 128).save(path("flat-thumb.pgm"))
    cjpeg("flat-thumb.pgm", "flat-thumb.jpg", "-grayscale")
    with open(path("every-bit-plane-thumb.jpg"), "wb") as f:
        f.write(jpeg_every_bit_plane(path("flat-thumb.jpg")))
    exiftool("exif-picture.jpg", "exif-every-bit-plane.jpg", "-ThumbnailImage<=" + path("every-bit-plane-thumb.jpg"))
    for name in ("flat-thumb.pgm", "flat-thumb.jpg", "every-bit-plane-thumb.jpg"):
        os.remove(path(name))

    # Quality estimates, colour (two tables) and grey (one).
    lines = []
    for q in (25, 40, 50, 75, 90, 97, 100):
        for kind, opts in (("colour", []), ("grey", ["-grayscale"])):
            name = "q%d-%s.jpg" % (q, kind)
            cjpeg("tiny.ppm", name, "-quality", str(q), *opts)
            est = capture(["identify", "-format", "%Q", path(name)]).decode().strip()
            lines.append("%s %s\n" % (name, est))
    with open(path("quality.txt"), "w") as f:
        f.writelines(lines)

    with open(path("manifest.txt"), "w") as f:
        f.write("\n".join(sorted(os.listdir(OUT))) + "\n")


if __name__ == "__main__":
    main()
