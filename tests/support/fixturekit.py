"""What every make_fixtures.py shares: the output folder named on the command
line, its manifest, a way to give up politely when a tool is missing (the
tests then skip and say why), running the tools, and the expected-pixels
files the tests compare against.

Import it after putting this folder on sys.path; it reads sys.argv[1]."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

OUT = sys.argv[1]
os.makedirs(OUT, exist_ok=True)
MANIFEST = os.path.join(OUT, "manifest.txt")


def skip(reason):
    """Writes a manifest that tells the tests why they skip, and stops."""
    with open(MANIFEST, "w") as f:
        f.write("skip %s\n" % reason)
    sys.exit(0)


def require(*tools):
    for tool in tools:
        if not (os.path.exists(tool) if os.path.isabs(tool) else shutil.which(tool)):
            skip("%s is not installed" % tool)


def path(name):
    return os.path.join(OUT, name)


def run(*args, stdin=None):
    """The tool's standard output; a failing tool stops the script."""
    return subprocess.run(args, check=True, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL).stdout



def write_expected(name, w, h, rgba):
    """NAME.rgba: width and height as two little-endian 32-bit words, then
    w x h pixels of R, G, B, A."""
    assert len(rgba) == w * h * 4, name
    with open(path(name + ".rgba"), "wb") as f:
        f.write(struct.pack("<II", w, h) + bytes(rgba))


def jpeg_declaring(data, width, height):
    """The JPEG `data` with its frame header claiming width x height: a file
    of a few hundred bytes whose scans hold far less than it declares, as a
    hostile file would be."""
    data = bytearray(data)
    at = 2
    while at + 4 <= len(data) and data[at] == 0xFF:
        marker = data[at + 1]
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            data[at + 5:at + 9] = struct.pack(">HH", height, width)
            return bytes(data)
        at += 2 + length
    raise SystemExit("no frame header in the JPEG")


def jpeg_segments_of(data):
    """(marker, start, end) of each segment of a JPEG after its SOI: marker
    segments, a scan together with its entropy-coded data, and the EOI."""
    out = []
    at = 2
    while at + 2 <= len(data):
        if data[at] != 0xFF:
            raise SystemExit("no marker at %d" % at)
        marker = data[at + 1]
        if marker == 0xD9:
            out.append((marker, at, at + 2))
            return out
        end = at + 2 + struct.unpack(">H", data[at + 2:at + 4])[0]
        if marker == 0xDA:
            # The coded data runs to the next marker that is neither a
            # stuffed zero nor a restart.
            while end + 1 < len(data) and not (data[end] == 0xFF and data[end + 1] != 0 and
                                               not 0xD0 <= data[end + 1] <= 0xD7):
                end += 1
        out.append((marker, at, end))
        at = end
    raise SystemExit("no EOI in the JPEG")


def jpeg_repeating_scan(data, times, scan=-1):
    """The progressive JPEG `data` with one of its scans (the last unless
    told: an index into its scans) and the tables defined right before it
    (Huffman or arithmetic conditioning) repeated `times` times more right
    after it: a valid stream of a few bytes a scan that makes the decoder
    pass over the whole picture once a scan, as a hostile file would."""
    segments = jpeg_segments_of(data)
    last = [i for i, s in enumerate(segments) if s[0] == 0xDA][scan]
    first = last
    while first > 0 and segments[first - 1][0] in (0xC4, 0xCC):
        first -= 1
    start, end = segments[first][1], segments[last][2]
    return data[:end] + data[start:end] * times + data[end:]


def jpeg_strips_tiff(width, rows, strips):
    """A little-endian TIFF of a grey picture `width` wide whose strips of
    `rows` rows are the grey JPEG streams `strips` (compression 7). A stream
    that comes several times (the same object) is stored once: its strips
    all point at it."""
    body, offsets = bytearray(), {}
    for s in strips:
        if id(s) not in offsets:
            offsets[id(s)] = 8 + len(body)
            body += s + b"\0" * (len(s) % 2)
    values = [(256, 4, [width]), (257, 4, [rows * len(strips)]), (258, 3, [8]), (259, 3, [7]), (262, 3, [1]),
              (273, 4, [offsets[id(s)] for s in strips]), (277, 3, [1]), (278, 4, [rows]),
              (279, 4, [len(s) for s in strips])]
    ifd_at = 8 + len(body)
    extra_at = ifd_at + 2 + 12 * len(values) + 4
    ifd, extra = struct.pack("<H", len(values)), bytearray()
    for tag, typ, v in values:
        raw = struct.pack("<%d%s" % (len(v), "H" if typ == 3 else "I"), *v)
        if len(raw) > 4:
            field = struct.pack("<I", extra_at + len(extra))
            extra += raw
        else:
            field = raw.ljust(4, b"\0")
        ifd += struct.pack("<HHI", tag, typ, len(v)) + field
    return b"II*\0" + struct.pack("<I", ifd_at) + bytes(body) + ifd + struct.pack("<I", 0) + bytes(extra)


def jpeg_components_of(data):
    """The number of components the JPEG `data` declares in its frame."""
    for marker, start, _ in jpeg_segments_of(data):
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            return data[start + 9]
    raise SystemExit("no frame header in the JPEG")


def jpeg_scan_units(data):
    """The JPEG `data` taken apart: what comes before its scans, and each scan
    with its coded data and the table and restart interval segments (DHT,
    DAC, DRI) that lead into it."""
    header, units, lead = None, [], None
    for marker, start, end in jpeg_segments_of(data):
        if marker in (0xC4, 0xCC, 0xDD):
            lead = start if lead is None else lead
            continue
        if marker == 0xDA:
            begin = start if lead is None else lead
            header = data[:begin] if header is None else header
            units.append(data[begin:end])
        lead = None
    return header, units


def jpeg_progression(source, groups, *options):
    """A progressive JPEG of the picture of the JPEG file `source`, recoded by
    jpegtran, whose scans are those of `groups`, in order. Each group is a
    list of scans as jpegtran's scripts write them ("0: 1 5 0 2") that codes
    every bit plane of its bands, so that no scan of it refers to another
    group's; the first group holds the DC scans. jpegtran writes at most 100
    scans a script and each with the DC coefficients first: every group is
    written by a script of its own (the later ones after a DC scan of all
    components, which is left out) and the scans are put together. Options
    go to jpegtran (-arithmetic)."""
    with open(source, "rb") as f:
        components = jpeg_components_of(f.read())
    dc = ",".join(str(c) for c in range(components)) + ": 0 0 0 0;"
    header, scans = None, []
    with tempfile.TemporaryDirectory() as tmp:
        for n, group in enumerate(groups):
            script = ([] if n == 0 else [dc]) + [s.rstrip(";") + ";" for s in group]
            if len(script) > 100:
                raise SystemExit("a group of more than 99 scans")
            with open(os.path.join(tmp, "scans.txt"), "w") as f:
                f.write("\n".join(script) + "\n")
            out = subprocess.run(["jpegtran", *options, "-scans", os.path.join(tmp, "scans.txt"), source],
                                 check=True, stdout=subprocess.PIPE).stdout
            head, units = jpeg_scan_units(out)
            header = head if header is None else header
            scans += units if n == 0 else units[1:]
    return header + b"".join(scans) + b"\xff\xd9"


def jpeg_scan_relabelled(unit, ah, al):
    """A scan unit (jpeg_scan_units) with the successive approximation of its
    header set to `ah` and `al`."""
    for marker, start, _ in jpeg_segments_of(b"\xff\xd8" + unit + b"\xff\xd9"):
        if marker == 0xDA:
            # The byte ends the scan header, which its length counts from
            # the length field on.
            at = start - 2 + 1 + struct.unpack(">H", unit[start:start + 2])[0]
            return unit[:at] + bytes([ah << 4 | al]) + unit[at + 1:]
    raise SystemExit("no scan in the unit")


def jpeg_scan_header(unit):
    """Where the coded data of a scan unit (jpeg_scan_units) begins, and its
    header's spectral selection and successive approximation: (data start,
    Ss, Se, Ah, Al)."""
    for marker, start, _ in jpeg_segments_of(b"\xff\xd8" + unit + b"\xff\xd9"):
        if marker == 0xDA:
            data = start + struct.unpack(">H", unit[start:start + 2])[0]
            return data, unit[data - 3], unit[data - 2], unit[data - 1] >> 4, unit[data - 1] & 15
    raise SystemExit("no scan in the unit")


def jpeg_every_bit_plane(flat_source, *options):
    """The longest progression the format allows, of the picture of the JPEG
    file `flat_source`, which must be mid grey (128) everywhere, so that every
    coefficient is 0: each component's DC and each of its 63 AC coefficients
    coded in scans of their own, one scan for each of the 14 bit planes (a
    first scan of point transform 13, then 13 refinements): 896 scans a
    component. jpegtran writes point transforms of up to 10 only: its scans
    of each kind and coefficient are relabelled, as with every coefficient 0
    the coded data of a scan does not depend on its bit plane. Options go
    to jpegtran (-arithmetic)."""
    with open(flat_source, "rb") as f:
        components = jpeg_components_of(f.read())
    kinds = [["%d: %d %d 0 1" % (c, k, k), "%d: %d %d 1 0" % (c, k, k)]
             for c in range(components) for k in range(64)]
    dc = [s for c in range(components) for s in kinds[64 * c]]
    ac = [kinds[64 * c + k] for c in range(components) for k in range(1, 64)]
    groups = [dc] + [sum(ac[i:i + 49], []) for i in range(0, len(ac), 49)]
    header, units = jpeg_scan_units(jpeg_progression(flat_source, groups, *options))
    # The units in the order of `kinds`: DC ones first.
    first = {}
    for c in range(components):
        first[(c, 0)] = units[2 * c:2 * c + 2]
    rest = units[2 * components:]
    for i, (c, k) in enumerate((c, k) for c in range(components) for k in range(1, 64)):
        first[(c, k)] = rest[2 * i:2 * i + 2]
    scans = []
    for c in range(components):
        for k in range(64):
            initial, refinement = first[(c, k)]
            scans.append(jpeg_scan_relabelled(initial, 0, 13))
            scans += [jpeg_scan_relabelled(refinement, al + 1, al) for al in range(12, -1, -1)]
    return header + b"".join(scans) + b"\xff\xd9"


# ---------------------------------------------------------------------------
# PNG files with compressed data after the picture's last row.

def icc_with_private_tag(profile, data):
    """`profile` with one more tag ("zzzz") holding `data` at its end."""
    count = struct.unpack_from(">I", profile, 128)[0]
    table = 132 + 12 * count
    tags = [list(struct.unpack_from(">4sII", profile, 132 + 12 * k)) for k in range(count)]
    for tag in tags:
        tag[1] += 12
    body = profile[table:]
    body += b"\0" * (-len(body) % 4)
    end = table + 12 + len(body)
    tags.append([b"zzzz", end, len(data)])
    out = bytearray(profile[:128]) + struct.pack(">I", count + 1)
    for tag in tags:
        out += struct.pack(">4sII", *tag)
    out += body + data
    struct.pack_into(">I", out, 0, len(out))
    out[84:100] = bytes(16)  # no profile ID
    return bytes(out)


def png_chunks(data):
    """(type, body) of each chunk of a PNG file, in file order."""
    chunks, at = [], 8
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunks.append((kind, data[at + 8:at + 8 + length]))
        at += 12 + length
    return chunks


def png_file(chunks):
    """A PNG file of (type, body) chunks, their checksums computed."""
    import zlib
    out = b"\x89PNG\r\n\x1a\n"
    for kind, body in chunks:
        out += struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return out


def zlib_with_tail(raw, tail_mib):
    """A zlib stream of `raw` followed by `tail_mib` MiB of zeros, with its
    checksum: after the data a full flush, then one compressed MiB of zeros
    repeated (each starts afresh and ends byte-aligned, so it decodes the
    same wherever it stands: about 1 KiB a MiB), then the last block."""
    import zlib
    data = zlib.compressobj(9, zlib.DEFLATED, -15)
    body = data.compress(raw) + data.flush(zlib.Z_FULL_FLUSH)
    zeros = b"\0" * (1 << 20)
    segment = zlib.compressobj(9, zlib.DEFLATED, -15)
    segment = segment.compress(zeros) + segment.flush(zlib.Z_FULL_FLUSH)
    check = zlib.adler32(raw)
    for _ in range(tail_mib):
        check = zlib.adler32(zeros, check)
    return b"\x78\xda" + body + segment * tail_mib + b"\x03\x00" + struct.pack(">I", check)


def png_with_tail(data, tail_mib, frame=0, piece=8192):
    """The PNG or APNG file `data` with `tail_mib` MiB of zeros compressed
    after the last row of the image data of `frame` (0: the IDAT chunks'
    image; n: the fdAT chunks after the n-th fcTL that follows them, which is
    the animation's frame n when its default image is its frame 0). That data
    is written anew in chunks of `piece` bytes, and the animation chunks'
    sequence numbers renumbered."""
    import zlib
    chunks = png_chunks(data)
    kinds = [k for k, _ in chunks]
    first_idat = kinds.index(b"IDAT")
    # The fcTL chunks after the image data, in order.
    later = [i for i, k in enumerate(kinds) if k == b"fcTL" and i > first_idat]
    if frame == 0:
        start, kind, strip = first_idat, b"IDAT", 0
    else:
        start, kind, strip = later[frame - 1] + 1, b"fdAT", 4
    end = start
    while end < len(chunks) and chunks[end][0] == kind:
        end += 1
    raw = zlib.decompress(b"".join(body[strip:] for _, body in chunks[start:end]))
    stream = zlib_with_tail(raw, tail_mib)
    pieces = [(kind, b"\0" * strip + stream[at:at + piece]) for at in range(0, len(stream), piece)]
    out, sequence = [], 0
    for k, body in chunks[:start] + pieces + chunks[end:]:
        if k in (b"fcTL", b"fdAT"):
            body = struct.pack(">I", sequence) + body[4:]
            sequence += 1
        out.append((k, body))
    return png_file(out)


def icon_of_png(png, width, height):
    """An icon whose one entry is the PNG `png` of width x height pixels."""
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(png), 22)
    return struct.pack("<HHH", 0, 1, 1) + entry + png


def png_unfiltered(stream, width, height, bpp):
    """The rows of a non-interlaced image data stream of `bpp` bytes a pixel
    (8-bit samples), filters undone."""
    import zlib
    data, rows, prior = zlib.decompress(stream), [], bytearray(width * bpp)
    stride = width * bpp + 1
    for y in range(height):
        kind, row = data[y * stride], bytearray(data[y * stride + 1:(y + 1) * stride])
        for i in range(len(row)):
            a = row[i - bpp] if i >= bpp else 0
            b, c = prior[i], prior[i - bpp] if i >= bpp else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(row))
        prior = row
    return rows


def png_interlaced_stream(rows, bpp):
    """The Adam7 image data stream of `rows` (no filters)."""
    import zlib
    passes = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))
    width, out = len(rows[0]) // bpp, bytearray()
    for x0, y0, dx, dy in passes:
        if x0 >= width:
            continue
        for y in range(y0, len(rows), dy):
            out.append(0)
            for x in range(x0, width, dx):
                out += rows[y][x * bpp:(x + 1) * bpp]
    return zlib.compress(bytes(out), 9)


def apng_interlaced(data):
    """The 8-bit RGBA animation `data` (not interlaced) with every frame's
    image data written anew interlaced, frame by frame."""
    chunks = png_chunks(data)
    width, height = struct.unpack(">II", chunks[0][1][:8])
    assert chunks[0][1][8:10] == b"\x08\x06", "8-bit RGBA"
    out, frame, sequence, at = [], (width, height), 0, 0
    while at < len(chunks):
        kind, body = chunks[at]
        if kind == b"IHDR":
            body = body[:12] + b"\x01"
        if kind == b"fcTL":
            frame = struct.unpack(">II", body[4:12])
        if kind in (b"IDAT", b"fdAT"):
            strip = 4 if kind == b"fdAT" else 0
            end = at
            while end < len(chunks) and chunks[end][0] == kind:
                end += 1
            stream = b"".join(b[strip:] for _, b in chunks[at:end])
            rows = png_unfiltered(stream, frame[0], frame[1], 4)
            out.append((kind, b"\0" * strip + png_interlaced_stream(rows, 4)))
            at = end
        else:
            out.append((kind, body))
            at += 1
    for i, (kind, body) in enumerate(out):
        if kind in (b"fcTL", b"fdAT"):
            out[i] = (kind, struct.pack(">I", sequence) + body[4:])
            sequence += 1
    return png_file(out)


# ---------------------------------------------------------------------------
# EXIF data whose directories overlap.

def tiff_overlapping_directories(directories, entries, spacing=4, big=False):
    """TIFF data (header, then `directories` directories of `entries`
    entries each, the k-th `spacing` bytes after the one before, so they
    overlap) whose next-directory links chain them in order, the last link
    0. The bytes under the tables repeat every 4 bytes: each count word
    reads `entries` and every entry's type reads it too (so no entry is of
    a known type when `entries` is 13 or more)."""
    order = ">" if big else "<"
    first = 8
    table = 2 + 12 * entries
    span = spacing * (directories - 1) + table + 4
    data = bytearray(first + span)
    data[0:8] = (b"MM" if big else b"II") + struct.pack(order + "HI", 42, first)
    word = struct.pack(order + "HH", entries, 0x0101)
    for at in range(first, first + span - 4 * directories, 4):
        data[at:at + 4] = word
    for k in range(directories):
        link = first + spacing * (k + 1) if k + 1 < directories else 0
        struct.pack_into(order + "I", data, first + spacing * k + table, link)
    return bytes(data)


def tiff_largest_directory(entries, big=False):
    """TIFF data of one directory of `entries` valid entries (SHORT values
    of private tags 40000 up, each the entry's number), its link 0."""
    order = ">" if big else "<"
    out = bytearray((b"MM" if big else b"II") + struct.pack(order + "HI", 42, 8))
    out += struct.pack(order + "H", entries)
    for i in range(entries):
        out += struct.pack(order + "HHIHH", 40000 + i % 20000, 3, 1, i % 65536, 0)
    return bytes(out + struct.pack(order + "I", 0))


def jpeg_with_app1(data, blocks):
    """The JPEG `data` with one APP1 segment for each block of `blocks`
    right after its start marker."""
    segments = b"".join(b"\xff\xe1" + struct.pack(">H", len(b) + 2) + b for b in blocks)
    return data[:2] + segments + data[2:]
