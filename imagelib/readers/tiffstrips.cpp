// The TIFF strip and tile driver: reads the strip (or tile) tables, reads
// each strip's bytes, has its codec decode them piece by piece, undoes the
// predictor, converts YCbCr, and hands the rows to the load in the layout
// ReadTiff declared (interleaved 8-bit samples, colour samples and alpha
// only, the colour divided by an associated alpha) as whole rows: a piece of
// a strip at a time, or a row of tiles at a time, so the load can scale
// them as they arrive.
//
// Separate planes are decoded side by side, one codec each, and interleaved
// here. Strips beyond the picture's own count are dropped; every buffer is
// sized from the strip or tile geometry with checked arithmetic and weighed
// against the load's memory budget before it is allocated, uncompressed
// rows are read straight into the piece, and a strip's stored bytes are
// read only as far as the file holds them, with the strips stored right
// after it (and not copied at all when the file is in memory). Blocks that
// name the same stored bytes are decoded once and their rows replayed.
//
// Portable: talks to the library only through the load context's callbacks
// and the picture file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "../checked.h"
#include "../load.h"
#include "readerio.h"
#include "tiff.h"

namespace {

// Decoded bytes a piece of a strip (or tile) holds at most, unless one row
// is larger: small enough to stay in the processor's caches between the
// codec and the delivery.
constexpr size_t kPieceBytes = 256 * 1024;

// Stored bytes read at once, at most, when the strips (or tiles) that follow
// the one needed lie right after it: a read of the file costs far more than
// the copy of its bytes. Small enough that the bytes are still in the
// processor's caches when they are decoded, and that the C library serves
// the window from its heap, reused from load to load, rather than mapping
// fresh pages for it and giving them back (glibc maps blocks of 128 KB and
// more, and trims its heap's free top beyond 128 KB, by default; every page
// mapped anew faults in).
constexpr uint64_t kReadAheadBytes = 64 * 1024;

uint32_t CeilDiv(uint32_t a, uint32_t b) { return uint32_t((uint64_t(a) + b - 1) / b); }

struct StripTables {
    TiffBuffer offsets;              // uint32 per strip
    TiffBuffer counts;
    bool haveCounts = false;

    uint32_t Offset(uint32_t k) const { return reinterpret_cast<const uint32_t*>(offsets.data)[k]; }
    uint32_t Count(uint32_t k) const { return reinterpret_cast<const uint32_t*>(counts.data)[k]; }
};

// Reads the first `n` values of a strip or tile table: from the entry's own
// field when the whole table fits there, else from the file.
int ReadTable(PictureFile* file, const TiffDirectory& d, const TiffTable& t, uint32_t n, TiffMemory* memory,
              TiffBuffer* out) {
    const size_t unit = t.type == kTiffShort ? 2 : t.type == kTiffByte ? 1 : 4;
    if (!memory->Reserve(out, size_t(n) * 4)) return kLoadNoMemory;
    TiffBuffer stored;
    const uint8_t* p = t.field;
    if (uint64_t(t.count) * unit > 4) {
        const uint32_t at = TiffU32(t.field, d.bigEndian);
        if (!RangeInside(at, uint64_t(n) * unit, uint64_t(file->size)) || SeekPictureFile(file, at, SEEK_SET) != 0)
            return kLoadStripTablesEnd;
        if (!memory->Reserve(&stored, size_t(n) * unit)) return kLoadNoMemory;
        if (ReadFileBytes(file, stored.data, size_t(n) * unit) != size_t(n) * unit) return kLoadStripTablesEnd;
        p = stored.data;
    }
    auto* v = reinterpret_cast<uint32_t*>(out->data);
    for (uint32_t i = 0; i < n; ++i)
        v[i] = unit == 1 ? p[i] : unit == 2 ? TiffU16(p + 2 * size_t(i), d.bigEndian) : TiffU32(p + 4 * size_t(i), d.bigEndian);
    return kLoadOk;
}

// The picture's strip or tile geometry, and how its decoded blocks look.
struct Geometry {
    bool tiled;
    uint32_t blockWidth;             // tile width, or the picture's width
    uint32_t blockRows;              // tile length, or rows per strip
    uint32_t across;                 // blocks per block row
    uint32_t perPlane;               // blocks of one plane
    uint32_t planesInFile;
    uint32_t samples;                // samples of a decoded block's pixel
    uint32_t bits;                   // bits of a decoded sample
    bool ycbcr;                      // blocks of subsampled YCbCr, converted here
    size_t rowBytes;                 // bytes of a decoded row (YCbCr: of a converted one)
    uint32_t planesUsed;             // planes decoded for the kept samples
    uint32_t pieceRows;              // rows a piece of a block holds at most
};

Geometry PlanGeometry(const TiffDirectory& d, const TiffLayout& layout) {
    Geometry g;
    g.tiled = d.Tiled();
    g.blockWidth = g.tiled ? d.tileWidth : d.width;
    // A picture of no rows (which the load refuses) still has blocks of one.
    g.blockRows = std::max<uint32_t>(g.tiled ? d.tileLength : d.rowsPerStrip, 1);
    g.across = g.tiled ? CeilDiv(d.width, d.tileWidth) : 1;
    g.perPlane = uint32_t(std::min<uint64_t>(uint64_t(g.across) * CeilDiv(d.height, g.blockRows), UINT32_MAX));
    const bool planar = d.planarConfig == 2;
    g.planesInFile = planar ? d.samplesPerPixel : 1;
    g.ycbcr = d.photometric == kTiffYCbCr && !d.JpegCoded();
    if (d.compression == kTiffSgiLog || d.compression == kTiffSgiLog24) {
        g.samples = d.photometric == kTiffLogL ? 1 : 3;
        g.bits = 8;
    } else if (g.ycbcr) {
        g.samples = 3;
        g.bits = 8;
    } else {
        g.samples = planar ? 1 : d.samplesPerPixel;
        g.bits = d.bitsPerSample;
    }
    g.rowBytes = size_t((uint64_t(g.blockWidth) * g.bits * g.samples + 7) / 8);
    // Separate planes: the colour planes kept, and the alpha plane that an
    // associated alpha divides them by.
    const uint32_t used = layout.associatedAlpha ? (layout.keptSamples == 4 ? 4 : 2) : layout.keptSamples;
    g.planesUsed = planar ? std::min(used, g.planesInFile) : 1;
    const size_t keptRow = size_t(g.blockWidth) * std::max<uint32_t>(layout.keptSamples, 1);
    const size_t perRow = std::max(g.rowBytes * g.planesUsed, keptRow);
    uint32_t rows = uint32_t(std::min<size_t>(std::max<size_t>(kPieceBytes / std::max<size_t>(perRow, 1), 1), g.blockRows));
    // Subsampled YCbCr comes in whole rows of blocks.
    if (g.ycbcr && rows < g.blockRows) rows = std::min(g.blockRows, std::max(d.subsamplingV, rows / d.subsamplingV * d.subsamplingV));
    g.pieceRows = rows;
    return g;
}

// The decoded size of `rows` rows of a block.
size_t PieceBytes(const TiffDirectory& d, const Geometry& g, uint32_t rows) {
    return g.ycbcr ? YCbCrBlockBytes(d, g.blockWidth, rows) : g.rowBytes * rows;
}

// The value of sample i of a row of `bits`-bit samples (1..8, 16 or 32).
inline uint32_t SampleValue(const uint8_t* row, size_t i, uint32_t bits, bool big) {
    switch (bits) {
    case 8: return row[i];
    case 16: return big ? uint32_t(row[2 * i]) << 8 | row[2 * i + 1] : uint32_t(row[2 * i + 1]) << 8 | row[2 * i];
    case 32: return TiffU32(row + 4 * i, big);
    default: {
        const size_t bit = i * bits;
        return (row[bit >> 3] >> (8 - bits - (bit & 7))) & ((1u << bits) - 1);
    }
    }
}

// A sample of `bits` bits as 8: the high byte of deeper samples, shallower
// ones widened as value x 255 / (2^bits - 1).
inline uint8_t To8Bits(uint32_t v, uint32_t bits) {
    switch (bits) {
    case 8: return uint8_t(v);
    case 16: return uint8_t(v >> 8);
    case 32: return uint8_t(v >> 24);
    default: return uint8_t(v * 255 / ((1u << bits) - 1));
    }
}

// A colour sample stored multiplied by its alpha (both of `max` at most),
// divided again and rounded to nearest; no alpha leaves nothing.
inline uint32_t Unpremultiply(uint32_t v, uint32_t alpha, uint32_t max) {
    if (alpha == 0) return 0;
    if (v >= alpha) return max;
    return uint32_t((uint64_t(v) * max + alpha / 2) / alpha);
}

// Where sample k of a piece's pixel x lies: in row[k], at sample index
// first[k] + x x step (interleaved samples share one row; separate planes
// each have their own).
struct SampleSources {
    const uint8_t* row[4];
    uint32_t first[4];
    uint32_t step;
};

// Packed samples of B (1, 2 or 4) bits widened to 8, each sample read in
// place with shifts known at compile time and widened from a table.
template <uint32_t B>
void WidenPackedRow(const SampleSources& s, uint8_t* dst, uint32_t columns, uint32_t kept) {
    constexpr uint32_t kMask = (1u << B) - 1, kPerByte = 8 / B;
    uint8_t widen[kMask + 1];
    for (uint32_t v = 0; v <= kMask; ++v) widen[v] = uint8_t(v * 255 / kMask);
    for (uint32_t k = 0; k < kept; ++k) {
        const uint8_t* row = s.row[k];
        size_t i = s.first[k];
        uint8_t* out = dst + k;
        for (uint32_t x = 0; x < columns; ++x, i += s.step, out += kept)
            *out = widen[(row[i / kPerByte] >> (8 - B * (i % kPerByte + 1))) & kMask];
    }
}

// One decoded row into the row buffer, `columns` pixels of `kept` 8-bit
// samples; with an alpha sample (its index, else -1), the colour samples
// are divided by it first, at the file's depth.
void AssembleRow(const SampleSources& s, uint8_t* dst, uint32_t columns, uint32_t kept, uint32_t bits, bool big,
                 int alpha, bool deep) {
    if (alpha < 0 && (bits == 1 || bits == 2 || bits == 4)) {
        if (bits == 1) WidenPackedRow<1>(s, dst, columns, kept);
        else if (bits == 2) WidenPackedRow<2>(s, dst, columns, kept);
        else WidenPackedRow<4>(s, dst, columns, kept);
        return;
    }
    if (bits == 8 && alpha < 0) {
        if (s.step == kept && s.row[0] == s.row[kept - 1]) {
            std::memcpy(dst, s.row[0], size_t(columns) * kept);
            return;
        }
        for (uint32_t k = 0; k < kept; ++k) {
            const uint8_t* src = s.row[k] + s.first[k];
            uint8_t* out = dst + k;
            for (uint32_t x = 0; x < columns; ++x, src += s.step, out += kept) *out = *src;
        }
        return;
    }
    const uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    for (uint32_t x = 0; x < columns; ++x) {
        const uint32_t a = alpha >= 0 ? SampleValue(s.row[alpha], s.first[alpha] + size_t(x) * s.step, bits, big) : 0;
        for (uint32_t k = 0; k < kept; ++k) {
            uint32_t v = SampleValue(s.row[k], s.first[k] + size_t(x) * s.step, bits, big);
            if (alpha >= 0 && int(k) != alpha) v = Unpremultiply(v, a, max);
            if (deep) {
                const auto word = uint16_t(v);
                std::memcpy(dst, &word, sizeof word);
                dst += sizeof word;
            } else {
                *dst++ = To8Bits(v, bits);
            }
        }
    }
}

// `columns` samples of `bits` (1..8) bits from the start of `src` into `dst`
// from sample x0 on, the bits around them kept.
void CopyPackedSamples(const uint8_t* src, uint8_t* dst, uint32_t x0, uint32_t columns, uint32_t bits) {
    const uint64_t at = uint64_t(x0) * bits, n = uint64_t(columns) * bits;
    if (at % 8 == 0) {
        std::memcpy(dst + at / 8, src, size_t(n / 8));
        if (n % 8) {
            const uint8_t keep = uint8_t(0xFF >> (n % 8));
            uint8_t& last = dst[(at + n) / 8];
            last = uint8_t((last & keep) | (src[n / 8] & ~keep));
        }
        return;
    }
    for (uint64_t i = 0; i < n; ++i) {
        const int bit = (src[i / 8] >> (7 - i % 8)) & 1;
        uint8_t& out = dst[(at + i) / 8];
        const uint8_t mask = uint8_t(0x80 >> ((at + i) % 8));
        out = uint8_t(bit ? out | mask : out & ~mask);
    }
}

// Zeroes `columns` samples of `bits` (1..8) bits from sample x0 on, the
// bits around them kept.
void ZeroPackedSamples(uint8_t* dst, uint32_t x0, uint32_t columns, uint32_t bits) {
    uint64_t at = uint64_t(x0) * bits;
    const uint64_t end = at + uint64_t(columns) * bits;
    for (; at < end && at % 8; ++at) dst[at / 8] = uint8_t(dst[at / 8] & ~(0x80 >> (at % 8)));
    if (at < end && end - at >= 8) {
        std::memset(dst + at / 8, 0, size_t((end - at) / 8));
        at += (end - at) / 8 * 8;
    }
    for (; at < end; ++at) dst[at / 8] = uint8_t(dst[at / 8] & ~(0x80 >> (at % 8)));
}

void ReverseBits(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = p[i];
        b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
        b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
        p[i] = uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
    }
}

// One plane's strip (or tile) under way: its codec, its stored bytes and
// the decoded piece.
struct Plane {
    std::unique_ptr<TiffCodec> codec;
    TiffBuffer stored;               // stored bytes, when they must be read (or reversed)
    uint64_t storedAt = 0;           // the file offset of stored's first byte
    uint64_t storedBytes = 0;        // the bytes of it read from there
    TiffBuffer piece;                // the decoded rows of the piece under way
    // Where the decoded rows of the piece under way lie: the piece, the row
    // buffer (direct), a replayed block's rows or another plane's piece.
    const uint8_t* rows = nullptr;
    size_t produced = 0;             // decoded bytes of the piece under way
    uint64_t next = 0, end = 0;      // uncompressed: the strip's bytes still to read in the file
    uint64_t from = 0;               // uncompressed: where the strip's bytes begin
    int status = kLoadOk;            // a strip that could not be started
    bool decoding = false;           // the block under way is decoded (not replayed nor shared)
    // The block under way names the bytes of a block decoded before it,
    // whose rows were not kept: decoded again, it is paid for only by the
    // stored bytes it takes beyond kStoredPerDecoded for each byte it
    // decodes (`decoded`, so far).
    bool again = false;
    uint64_t decoded = 0;

    // The stored bytes of the block under way that decoding took so far.
    uint64_t Consumed() const {
        if (status != kLoadOk || !decoding) return 0;  // never started, or not decoded
        return codec ? codec->Consumed() : next - from;
    }
    // What of them is paid for against the file's size.
    uint64_t Paid() const;
};

// The stored bytes a block decoded again may take for each byte it decodes
// without being paid for: more than any codec's stored form of real rows
// takes (fax codes of single-pixel runs, JPEG of noise), so that only
// streams padded with what decodes to nothing are paid for, and decoding
// a picture's repeated blocks again costs at most that many times its rows.
constexpr uint64_t kStoredPerDecoded = 16;

uint64_t Plane::Paid() const {
    const uint64_t taken = Consumed();
    if (!again) return taken;
    return decoded >= taken / kStoredPerDecoded ? 0 : taken - decoded * kStoredPerDecoded;
}

// The decoded rows of a block whose stored bytes blocks of later indexes
// name again (the same offset and the same stored length), kept until the
// last of them has taken them.
struct Replay {
    TiffBuffer data;
    uint32_t last = 0;               // the last of the blocks that take them, in decoding order
    uint32_t rows = 0;               // its rows that came
    int status = kLoadOk;            // how its decoding ended
    bool open = false;               // data holds the rows (or is filling)
    bool tried = false;              // kept once already (or refused): never again
    bool whole = false;              // its decoding ended (not cancelled)
};

// What the replays of a load keep at once, at most: as much as the load
// holds otherwise (its bitmap and row buffers, the reader's own buffers),
// so that they at most double its peak, or kReplayFloor where that is
// more; never more than a quarter of what the reader may still take.
// Blocks whose rows would take more are decoded again, which costs what
// decoding them stored apart would.
constexpr uint64_t kReplayFloor = 1 << 20;

struct Driver {
    PictureFile* file;
    LoadContext* ctx;
    const ImageHeader& header;
    const TiffDirectory& d;
    const TiffLayout& layout;
    Geometry g;
    TiffMemory memory;
    StripTables tables;
    uint32_t stripCount = 0;
    Plane planes[4];
    size_t bandStride = 0;           // bytes of one delivered row
    // Where blocks' rows are assembled: band row r of column x lies at
    // dest + r x destStride, pixel x - destX. The row buffer (destX 0), or
    // a tile's place among the held tiles.
    uint8_t* dest = nullptr;
    size_t destStride = 0;
    uint32_t destX = 0;
    // The first tiles of a row of tiles, held apart, each in a place of its
    // own (tilePitch bytes a row, its visible rows), until those that came
    // reach a third of the picture's width: a row of tiles whose later
    // tile is damaged before then is not delivered (Tiles), and its tiles
    // never touch the row buffer, which is as wide as the picture however
    // few pixels the tiles that came hold.
    TiffBuffer held;
    size_t tilePitch = 0;
    // Tiles decoded only to learn whether they come, their rows not kept:
    // those of the first third that no memory is left to hold, decoded
    // again into the row buffer once the row of tiles is to be delivered.
    bool passing = false;
    // Strips whose decoded rows are the delivered rows are decoded straight
    // into the row buffer.
    bool direct = false;
    // JPEG blocks whose decoded rows are the delivered rows are decoded a
    // row at a time where each row goes: into the bitmap when the load
    // stores rows as they come (`inPlace`), else into the row buffer. Only
    // tiles that reach past the picture's right edge go through a piece.
    TiffRowCodec* rowCodec = nullptr;
    bool inPlace = false;
    TiffBuffer rowPointers;          // uint8_t* per row of a piece
    int alpha = -1;                  // the alpha sample divided into the colour, or -1
    TiffBuffer stretched;            // whole picture of 16-bit samples (stretch)
    uint16_t smallest = 0xFFFF, largest = 0;
    // Blocks that name the same stored bytes (the same offset and the same
    // stored length) are twins: they decode to the same rows, which are
    // decoded once. A plane's block that names its block of a plane before
    // it takes that plane's rows as they are decoded, and a block of a
    // later index replays the rows kept of the first (its `Replay`), those
    // it shows (a twin at the picture's bottom edge shows fewer) copied
    // where they go. Scanned pages store a blank strip once for every blank
    // band, grey pictures their one plane for all three, and tiled pictures
    // one blank tile for all. twins[k]: the block whose rows block k takes,
    // k itself when it decodes its own; keeps[k]: of a block with twins of
    // other indexes, its replay (else kNoReplay). Both empty when no two
    // blocks name the same bytes.
    TiffBuffer twins, keeps;
    static constexpr uint32_t kNoReplay = UINT32_MAX;
    std::unique_ptr<Replay[]> replays;
    uint32_t replayCount = 0;
    // Bytes the open replays hold, and the most they may hold.
    uint64_t replayHeld = 0, replayLimit = 0;
    // The stored bytes the blocks decoded before the one under way took
    // (what their codecs read, not their byte counts). Blocks stored apart
    // take at most the file's size together, however their byte counts
    // read (too large, or missing: up to the file's end), since each takes
    // only bytes of its own; blocks that name bytes another block took
    // without being its twin (another offset into them, or another length)
    // read them again, and once they have taken more than the file holds,
    // decoding stops there as at a damaged block. So the work of decoding
    // stays what the file's bytes can hold, whatever its block tables
    // repeat: the thousands of blocks that a table of a few bytes an entry
    // can point into one small stream that inflates to a whole block do not
    // come. A twin decoded again (its first's rows were not kept) is the
    // picture's own work, paid for only beyond kStoredPerDecoded. The
    // codecs' counts may run a few bytes ahead of what they decoded, which
    // the file's header and directory always hold.
    uint64_t spent = 0;
    // The blocks were not searched for twins, for want of memory: blocks
    // that read bytes again may be twins, and when they read more than the
    // file holds, the load is out of memory rather than damaged.
    bool unsearched = false;

    uint32_t Twin(uint32_t k) const { return twins.data ? reinterpret_cast<const uint32_t*>(twins.data)[k] : k; }
    uint32_t Keep(uint32_t k) const { return reinterpret_cast<const uint32_t*>(keeps.data)[k]; }
    // The blocks of the planes used that the tables hold (those the search
    // for twins looks at).
    uint32_t UsedBlocks() const {
        return uint32_t(std::min<uint64_t>(stripCount, uint64_t(g.perPlane) * g.planesUsed));
    }
    // Where block k comes in decoding order: blocks of one index, one for
    // each plane used, side by side.
    uint64_t Order(uint32_t k) const { return uint64_t(k % g.perPlane) * g.planesUsed + k / g.perPlane; }

    // Fills twins and keeps. Blocks whose offsets rise through the
    // file (as nearly every writer lays them out) name no bytes twice: one
    // pass over the table tells, and nothing more is done. Otherwise the
    // blocks are sorted by what they name (offset, then stored length),
    // few of them at once, many by radix in passes of 16 bits that ask the
    // load every 64K blocks, so that blocks of the same bytes lie together.
    // Without the memory for them every block is decoded (and paid for) as
    // its own. False when the load was cancelled.
    struct Named {
        uint32_t field[2];           // stored length, offset
        uint32_t block;
    };
    static constexpr uint32_t kBlocksPerQuestion = 1 << 16;
    static constexpr uint32_t kSortedAtOnce = 1 << 16;
    bool FindTwins() {
        const uint32_t n = UsedBlocks();
        const uint64_t fileSize = uint64_t(file->size);
        bool rising = true;
        for (uint32_t k = 0, previous = 0, seen = 0; k < n && rising; ++k) {
            const uint32_t at = tables.Offset(k);
            if (at >= fileSize) continue;
            rising = seen++ == 0 || at > previous;
            previous = at;
        }
        TiffBuffer one;
        if (rising) return true;
        unsearched = true;
        if (!memory.Reserve(&one, size_t(n) * sizeof(Named))) return true;
        auto* v = reinterpret_cast<Named*>(one.data);
        uint32_t m = 0;
        for (uint32_t k = 0; k < n; ++k) {
            const uint64_t at = tables.Offset(k);
            if (at < fileSize) v[m++] = Named{{uint32_t(StoredSize(k, at)), uint32_t(at)}, k};
        }
        const auto before = [](const Named& a, const Named& b) {
            return a.field[1] != b.field[1] ? a.field[1] < b.field[1] : a.field[0] < b.field[0];
        };
        if (m <= kSortedAtOnce) {
            std::sort(v, v + m, before);
        } else {
            TiffBuffer other, counts;
            if (!memory.Reserve(&other, size_t(m) * sizeof(Named)) ||
                !memory.Reserve(&counts, 65536 * sizeof(uint32_t)))
                return true;
            auto* w = reinterpret_cast<Named*>(other.data);
            auto* count = reinterpret_cast<uint32_t*>(counts.data);
            for (uint32_t pass = 0; pass < 4; ++pass) {
                const uint32_t field = pass / 2, shift = 16 * (pass % 2);
                std::memset(count, 0, 65536 * sizeof(uint32_t));
                for (uint32_t i = 0; i < m; ++i) ++count[(v[i].field[field] >> shift) & 0xFFFF];
                if (count[(v[0].field[field] >> shift) & 0xFFFF] == m) continue;  // one digit: in order
                for (uint32_t digit = 0, sum = 0; digit < 65536; ++digit) {
                    const uint32_t c = count[digit];
                    count[digit] = sum;
                    sum += c;
                }
                for (uint32_t i = 0; i < m; ++i) {
                    if (i % kBlocksPerQuestion == kBlocksPerQuestion - 1 && AskLoadCancel(ctx)) return false;
                    w[count[(v[i].field[field] >> shift) & 0xFFFF]++] = v[i];
                }
                std::swap(v, w);
            }
            if (v != reinterpret_cast<Named*>(one.data)) std::memcpy(one.data, v, size_t(m) * sizeof(Named));
            v = reinterpret_cast<Named*>(one.data);
        }
        const auto same = [](const Named& a, const Named& b) {
            return a.field[0] == b.field[0] && a.field[1] == b.field[1];
        };
        bool any = false;
        for (uint32_t i = 1; i < m && !any; ++i) any = same(v[i - 1], v[i]);
        if (!any) {
            unsearched = false;
            return true;
        }
        if (!memory.Reserve(&twins, size_t(n) * 4) || !memory.Reserve(&keeps, size_t(n) * 4)) {
            memory.Release(&twins);
            memory.Release(&keeps);
            return true;
        }
        unsearched = false;
        auto* twin = reinterpret_cast<uint32_t*>(twins.data);
        auto* keep = reinterpret_cast<uint32_t*>(keeps.data);
        for (uint32_t k = 0; k < n; ++k) twin[k] = k, keep[k] = kNoReplay;
        // In each group the block decoded first is the one the others take
        // rows of (a plane's block comes before those of later planes at
        // its index, though after them in the tables). It shows the most
        // rows of them: only blocks of the last row of blocks show fewer.
        for (uint32_t i = 0, j; i < m; i = j) {
            uint32_t first = v[i].block, latest = v[i].block;
            for (j = i + 1; j < m && same(v[i], v[j]); ++j) {
                if (Order(v[j].block) < Order(first)) first = v[j].block;
                if (Order(v[j].block) > Order(latest)) latest = v[j].block;
            }
            for (uint32_t t = i; t < j; ++t) twin[v[t].block] = first;
            // The rows of a block whose twins all lie at its index go to
            // them as they are decoded: nothing is kept. Others keep them
            // until the last of their twins (noted here for now).
            if (latest % g.perPlane != first % g.perPlane) {
                keep[first] = latest;
                ++replayCount;
            }
        }
        if (replayCount > 0 && memory.Count(uint64_t(replayCount) * sizeof(Replay)))
            replays.reset(new (std::nothrow) Replay[replayCount]);
        for (uint32_t k = 0, r = 0; k < n && replayCount > 0; ++k) {
            if (twin[k] != k || keep[k] == kNoReplay) continue;
            if (replays) replays[r].last = keep[k];
            keep[k] = replays ? r++ : kNoReplay;
        }
        if (!replays) replayCount = 0;
        const uint64_t budget = GetLoadMemoryBudget(), left = LoadMemoryLeft(ctx);
        const uint64_t holds = (budget > left ? budget - left : 0) + memory.held;
        replayLimit = std::min(memory.limit / 4, std::max(kReplayFloor, holds));
        return true;
    }
    // The replay that holds block k's rows, or null.
    Replay* ReplayOf(uint32_t k) {
        if (!twins.data || Keep(k) == kNoReplay) return nullptr;
        Replay& r = replays[Keep(k)];
        return r.open ? &r : nullptr;
    }

    // Block k, which blocks of later indexes name again, keeps its rows
    // (`rows` of them, as they come) for them: null when it has none to
    // keep, has kept them once already, or they would take the replays past
    // their share of memory (its twins are then decoded again). Nothing of
    // it is touched until its rows come.
    Replay* KeepFor(uint32_t k, uint32_t rows) {
        if (!twins.data || Keep(k) == kNoReplay) return nullptr;
        Replay& r = replays[Keep(k)];
        if (r.tried) return nullptr;
        r.tried = true;
        const size_t bytes = PieceBytes(d, g, rows);
        if (replayHeld + bytes > replayLimit || !memory.Reserve(&r.data, bytes)) return nullptr;
        replayHeld += r.data.size;
        r.open = true;
        r.rows = 0;
        r.status = kLoadOk;
        r.whole = false;
        return &r;
    }

    // Frees the replay of the block whose twin k, just decoded, was the
    // last to take its rows.
    void DoneWith(uint64_t k) {
        if (!twins.data || k >= stripCount) return;
        const uint32_t first = Twin(uint32_t(k));
        if (Keep(first) == kNoReplay) return;
        Replay& r = replays[Keep(first)];
        if (!r.open || r.last != k) return;
        replayHeld -= r.data.size;
        memory.Release(&r.data);
        r.open = false;
    }

    bool Stretched() const { return d.stretch && g.bits == 16 && d.samplesPerPixel == 1; }
    // Bytes of a delivered pixel.
    size_t PixelBytes() const { return size_t(layout.keptSamples) * layout.sampleBytes; }

    // The bytes the file holds of block k that starts at `offset`: up to its
    // byte count, or to the file's end.
    uint64_t StoredSize(uint64_t k, uint64_t offset) const {
        const uint64_t n = uint64_t(file->size) - offset;
        return tables.haveCounts ? std::min<uint64_t>(n, tables.Count(uint32_t(k))) : n;
    }

    // The n stored bytes at `offset` of block `index` of `plane` (bits
    // reversed for fill order 2), from plane p's window of stored bytes. A
    // block outside the window is read with the blocks of the plane that
    // follow it in decoding order and lie after it, up to kReadAheadBytes,
    // so that blocks stored one after another take a few reads in all. Null
    // when they cannot be read (p.status says why).
    const uint8_t* StoredBytes(Plane& p, uint32_t plane, uint32_t index, uint64_t offset, uint64_t n) {
        if (p.stored.data && offset >= p.storedAt && offset - p.storedAt <= p.storedBytes &&
            n <= p.storedBytes - (offset - p.storedAt))
            return p.stored.data + (offset - p.storedAt);
        uint64_t end = offset + n;
        for (uint32_t next = index + 1; next < g.perPlane; ++next) {
            const uint64_t k = uint64_t(plane) * g.perPlane + next;
            if (k >= stripCount) break;
            const uint64_t at = tables.Offset(uint32_t(k));
            if (at < offset || at >= uint64_t(file->size)) break;
            const uint64_t blockEnd = at + StoredSize(k, at);
            if (blockEnd - offset > std::max(n, kReadAheadBytes)) break;
            end = std::max(end, blockEnd);
        }
        uint64_t bytes = end - offset;
        p.storedBytes = 0;
        if (!memory.Reserve(&p.stored, size_t(bytes))) {
            bytes = n;  // the block alone
            if (!memory.Reserve(&p.stored, size_t(bytes))) {
                p.status = kLoadNoMemory;
                return nullptr;
            }
        }
        const size_t got = SeekPictureFile(file, int64_t(offset), SEEK_SET) == 0
                               ? ReadFileBytes(file, p.stored.data, size_t(bytes))
                               : 0;
        if (got < n) {
            p.status = kLoadIncomplete;
            return nullptr;
        }
        // Fill order 2 reverses the bits of the stored bytes.
        if (d.fillOrder == 2) ReverseBits(p.stored.data, got);
        p.storedAt = offset;
        p.storedBytes = got;
        return p.stored.data;
    }

    // Starts plane p on block `index` of its plane, which decodes to `rows`
    // rows.
    void StartBlock(Plane& p, uint32_t plane, uint32_t index, uint32_t rows) {
        p.status = kLoadOk;
        const uint64_t k = uint64_t(plane) * g.perPlane + index;
        const uint64_t fileSize = uint64_t(file->size);
        const uint64_t offset = k < stripCount ? tables.Offset(uint32_t(k)) : fileSize;
        if (offset >= fileSize) {
            p.status = kLoadIncomplete;
            return;
        }
        const uint64_t n = StoredSize(k, offset);
        if (!p.codec) {
            p.next = p.from = offset;
            p.end = offset + n;
            return;
        }
        const uint8_t* in =
            file->memory && d.fillOrder != 2 ? file->memory + offset : StoredBytes(p, plane, index, offset, n);
        if (in) p.codec->Start(in, size_t(n), PieceBytes(d, g, rows));
    }

    // The next `rows` rows of plane p's block into its piece; *done tells how
    // many whole rows came.
    int DecodePiece(Plane& p, uint32_t rows, uint32_t* done) {
        *done = 0;
        p.produced = 0;
        if (p.status != kLoadOk) return p.status;
        const size_t bytes = PieceBytes(d, g, rows);
        if (!direct && !memory.Reserve(&p.piece, bytes + 1)) return kLoadNoMemory;
        uint8_t* out = direct ? header.rowBuffer : p.piece.data;
        p.rows = out;
        size_t produced = 0;
        int status = kLoadOk;
        if (p.codec) {
            status = p.codec->Decode(out, bytes, &produced);
        } else {
            const uint64_t n = std::min<uint64_t>(bytes, p.end - p.next);
            if (n > 0 && SeekPictureFile(file, int64_t(p.next), SEEK_SET) == 0)
                produced = ReadFileBytes(file, out, size_t(n));
            p.next += produced;
            if (d.fillOrder == 2) ReverseBits(out, produced);
        }
        if (g.ycbcr) {
            const size_t perBlockRow = YCbCrBlockBytes(d, g.blockWidth, d.subsamplingV);
            *done = std::min<uint32_t>(rows, uint32_t(produced / perBlockRow) * d.subsamplingV);
        } else {
            *done = uint32_t(std::min<size_t>(rows, produced / g.rowBytes));
            if (d.predictor == 2 && *done > 0)
                UndoTiffPredictor(out, *done, g.rowBytes, g.blockWidth, g.samples, g.bits, d.bigEndian);
            if (d.sampleFormat != 1 && *done > 0)
                NormaliseTiffSamples(out, *done, g.rowBytes, size_t(g.blockWidth) * g.samples, g.bits, d.sampleFormat,
                                     d.bigEndian);
        }
        p.produced = produced;
        if (status == kLoadOk && *done < rows) status = kLoadIncomplete;
        return status;
    }

    // Rows [0, rows) of the decoded pieces where rows are assembled (dest)
    // from row `bandRow` on, at column x0, `columns` wide; for stretched
    // samples into the whole picture's buffer at picture row y instead.
    void Assemble(uint32_t rows, uint32_t bandRow, uint32_t x0, uint32_t columns, uint32_t y) {
        if (direct) return;
        if (Stretched()) {
            for (uint32_t r = 0; r < rows; ++r) {
                const uint8_t* src = planes[0].rows + size_t(r) * g.rowBytes;
                auto* dst = reinterpret_cast<uint16_t*>(stretched.data) + (size_t(y) + r) * d.width + x0;
                for (uint32_t x = 0; x < columns; ++x) {
                    const uint16_t v = uint16_t(SampleValue(src, x, 16, d.bigEndian) >> 4);
                    dst[x] = v;
                    smallest = std::min(smallest, v);
                    largest = std::max(largest, v);
                }
            }
            return;
        }
        uint8_t* band = dest + size_t(bandRow) * destStride;
        x0 -= destX;
        if (g.ycbcr) {
            ConvertYCbCr(planes[0].rows, PieceBytes(d, g, rows), band + size_t(x0) * 3, destStride, d,
                         g.blockWidth, columns, rows);
            return;
        }
        for (uint32_t r = 0; r < rows; ++r, band += destStride) {
            // A row the load drops is delivered as it is.
            if (!LoadUsesRow(ctx, int32_t(y + r))) continue;
            if (layout.packed) {
                CopyPackedSamples(planes[0].rows + size_t(r) * g.rowBytes, band, x0, columns, g.bits);
                continue;
            }
            SampleSources s;
            for (uint32_t k = 0; k < 4; ++k) {
                const bool planar = g.planesUsed > 1;
                const uint32_t plane = planar ? std::min(k, g.planesUsed - 1) : 0;
                s.row[k] = planes[plane].rows + size_t(r) * g.rowBytes;
                s.first[k] = planar ? 0 : std::min(k, g.samples - 1);
            }
            s.step = g.planesUsed > 1 ? 1 : g.samples;
            AssembleRow(s, band + size_t(x0) * PixelBytes(), columns, layout.keptSamples, g.bits, d.bigEndian,
                        alpha, layout.sampleBytes == 2);
        }
    }

    // Where pixel x0 of band row `bandRow`, picture row y, is assembled:
    // in the bitmap's row when rows are decoded in place, else in dest.
    uint8_t* Target(uint32_t bandRow, uint32_t y, uint32_t x0) {
        if (inPlace) return InPlaceRow(ctx, int32_t(y)) + size_t(x0) * PixelBytes();
        return dest + size_t(bandRow) * destStride + size_t(x0 - destX) * PixelBytes();
    }

    // Clears band rows [first, last), `columns` from column x0 on, where
    // blocks' rows did not come; band row 0 is picture row y. Rows the load
    // drops are left. False when the load was cancelled meanwhile (asked
    // every kClearRowsPerQuestion rows).
    static constexpr uint32_t kClearRowsPerQuestion = 256;
    bool Clear(uint32_t first, uint32_t last, uint32_t x0, uint32_t columns, uint32_t y) {
        if (Stretched()) return true;  // nothing of them is delivered from the buffer
        const bool bits = layout.packed && g.bits < 8;
        for (uint32_t r = first; r < last; ++r) {
            if ((r - first) % kClearRowsPerQuestion == kClearRowsPerQuestion - 1 && AskLoadCancel(ctx)) return false;
            if (!LoadUsesRow(ctx, int32_t(y + r))) continue;
            if (bits) ZeroPackedSamples(Target(r, y + r, 0), x0, columns, g.bits);
            else std::memset(Target(r, y + r, x0), 0, size_t(columns) * PixelBytes());
        }
        return true;
    }

    int Deliver(uint32_t y, uint32_t rows) {
        if (rows == 0 || Stretched()) return kLoadOk;
        if (inPlace) return PutRowsInPlace(ctx, int32_t(y), int32_t(rows));
        return ctx->callbacks.putScanlines(ctx, -1, int(y), int(rows));
    }

    // JPEG rows of a block `columns` wide go straight where they are
    // assembled: the block is no wider than the picture shows of it, and
    // its rows are kept.
    bool Whole(uint32_t columns) const { return columns == g.blockWidth && !passing; }

    // The next `rows` rows of a JPEG block (rowCodec) straight to their
    // places: from band row bandRow, picture row y, column x0 on. A block
    // wider than the `columns` the picture shows of it is decoded into its
    // piece and those columns copied. *done: the rows that came.
    int DecodeRowsInPlace(uint32_t rows, uint32_t bandRow, uint32_t y, uint32_t x0, uint32_t columns,
                          uint32_t* done) {
        *done = 0;
        Plane& p = planes[0];
        if (p.status != kLoadOk) return p.status;
        const bool whole = Whole(columns);
        if (!whole && !memory.Reserve(&p.piece, PieceBytes(d, g, rows) + 1)) return kLoadNoMemory;
        auto** out = reinterpret_cast<uint8_t**>(rowPointers.data);
        for (uint32_t i = 0; i < rows; ++i)
            out[i] = whole ? Target(bandRow + i, y + i, x0) : p.piece.data + size_t(i) * g.rowBytes;
        int status = rowCodec->DecodeRows(out, rows, done);
        if (!whole && !passing)
            for (uint32_t i = 0; i < *done; ++i)
                std::memcpy(Target(bandRow + i, y + i, x0), out[i], size_t(columns) * PixelBytes());
        if (status == kLoadOk && *done < rows) status = kLoadIncomplete;
        return status;
    }

    // How each plane's block under way comes: decoded (and kept for its
    // later twins when `keep` is set), taken from the plane `shared` names
    // (its twin at the same index), or replayed from `replay`.
    struct Source {
        Replay* keep = nullptr;
        Replay* replay = nullptr;
        int shared = -1;
    };

    // Rows [r, r + rows) of a replayed block as plane p's piece; *came tells
    // how many of them the block gave.
    int ReplayPiece(Plane& p, const Replay& from, uint32_t r, uint32_t rows, uint32_t* came) {
        *came = from.rows > r ? std::min(rows, from.rows - r) : 0;
        p.rows = from.data.data + PieceBytes(d, g, r);
        if (*came == rows) return kLoadOk;
        return from.status != kLoadOk ? from.status : kLoadIncomplete;
    }

    // Decodes block `index` of every plane used, `columns` wide at column x0
    // and picture row y, piece by piece; rows past the picture's end are not
    // decoded. Strips deliver each piece; tiles leave their rows where the
    // row of tiles gathers (Target: the row buffer, or the bitmap for JPEG
    // rows decoded in place). *done: the rows that came.
    int DecodeBlock(uint32_t index, uint32_t x0, uint32_t columns, uint32_t y, uint32_t visible, uint32_t* done) {
        *done = 0;
        const uint32_t blockRows = g.tiled ? g.blockRows : visible;
        Source source[4];
        for (uint32_t p = 0; p < g.planesUsed; ++p) {
            const uint64_t k = uint64_t(p) * g.perPlane + index;
            const uint32_t twin = k < stripCount ? Twin(uint32_t(k)) : uint32_t(k);
            planes[p].decoding = false;
            planes[p].status = kLoadOk;
            planes[p].again = twin != k;
            planes[p].decoded = 0;
            if (twin != k && twin % g.perPlane == index) {
                source[p].shared = int(twin / g.perPlane);
                continue;
            }
            if (twin != k) {
                Replay* r = ReplayOf(twin);
                if (r && r->whole) {
                    source[p].replay = r;
                    continue;
                }
            } else if (k < stripCount) {
                source[p].keep = KeepFor(uint32_t(k), visible);
            }
            planes[p].decoding = true;
            StartBlock(planes[p], p, index, blockRows);
        }
        int result = kLoadOk;
        uint64_t consumed = 0;
        for (uint32_t r = 0; r < visible && result == kLoadOk;) {
            const uint32_t rows = std::min(g.pieceRows, visible - r);
            const uint32_t bandRow = g.tiled ? r : 0;
            uint32_t came = rows;
            if (rowCodec) {
                if (source[0].replay) {
                    result = ReplayPiece(planes[0], *source[0].replay, r, rows, &came);
                    const uint8_t* from = planes[0].rows;
                    for (uint32_t i = 0; i < came && !passing; ++i)
                        if (LoadUsesRow(ctx, int32_t(y + r + i)))
                            std::memcpy(Target(bandRow + i, y + r + i, x0), from + size_t(i) * g.rowBytes,
                                        size_t(columns) * PixelBytes());
                } else {
                    result = DecodeRowsInPlace(rows, bandRow, y + r, x0, columns, &came);
                    planes[0].decoded += uint64_t(came) * g.rowBytes;
                    if (Replay* keep = source[0].keep) {
                        // The rows as decoded: where they went, or the piece
                        // of a tile cut at the right edge.
                        const bool whole = Whole(columns);
                        for (uint32_t i = 0; i < came; ++i)
                            std::memcpy(keep->data.data + (size_t(r) + i) * g.rowBytes,
                                        whole ? Target(bandRow + i, y + r + i, x0)
                                              : planes[0].piece.data + size_t(i) * g.rowBytes,
                                        g.rowBytes);
                    }
                }
            } else {
                uint32_t planeCame[4] = {};
                int planeStatus[4] = {};
                for (uint32_t p = 0; p < g.planesUsed; ++p) {
                    Plane& plane = planes[p];
                    uint32_t planeRows;
                    int status;
                    if (source[p].shared >= 0) {
                        plane.rows = planes[source[p].shared].rows;
                        planeRows = planeCame[source[p].shared];
                        status = planeStatus[source[p].shared];
                    } else if (source[p].replay) {
                        status = ReplayPiece(plane, *source[p].replay, r, rows, &planeRows);
                        if (direct)
                            for (uint32_t i = 0; i < planeRows; ++i)
                                if (LoadUsesRow(ctx, int32_t(y + r + i)))
                                    std::memcpy(header.rowBuffer + size_t(i) * bandStride,
                                                plane.rows + size_t(i) * g.rowBytes, g.rowBytes);
                    } else {
                        status = DecodePiece(plane, rows, &planeRows);
                        plane.decoded += plane.produced;
                        if (source[p].keep && plane.produced > 0)
                            std::memcpy(source[p].keep->data.data + PieceBytes(d, g, r), plane.rows,
                                        std::min(plane.produced, PieceBytes(d, g, rows)));
                    }
                    planeCame[p] = planeRows;
                    planeStatus[p] = status;
                    if (Replay* keep = source[p].keep) {
                        keep->rows = r + planeRows;
                        if (status != kLoadOk && keep->status == kLoadOk) keep->status = status;
                    }
                    came = std::min(came, planeRows);
                    if (status != kLoadOk && result == kLoadOk) result = status;
                }
                if (!passing) Assemble(came, bandRow, x0, columns, y + r);
            }
            if (rowCodec && source[0].keep) {
                source[0].keep->rows = r + came;
                if (result != kLoadOk && source[0].keep->status == kLoadOk) source[0].keep->status = result;
            }
            // Bytes read again past the file's size: the rows that came are
            // kept, and the block ends there as a damaged one.
            consumed = 0;
            for (uint32_t p = 0; p < g.planesUsed; ++p) consumed += planes[p].Paid();
            if (spent + consumed > uint64_t(file->size) && result == kLoadOk)
                result = unsearched ? kLoadNoMemory : kLoadIncomplete;
            *done = r + came;
            if (!g.tiled) {
                const int answer = Deliver(y + r, came);
                if (answer != kLoadOk) return answer;
            } else if (AskLoadCancel(ctx)) {
                // A row of tiles is handed over only once all its tiles
                // are decoded: the load is asked after every piece.
                return kLoadCancelled;
            }
            r += rows;
        }
        spent += consumed;
        // A block's rows are replayed once its decoding ended (here, not
        // cancelled), with the rows that came and how it ended.
        for (const Source& s : source)
            if (s.keep) s.keep->whole = true;
        for (uint32_t p = 0; p < g.planesUsed; ++p) DoneWith(uint64_t(p) * g.perPlane + index);
        return result;
    }

    // Stretched 16-bit samples to their own range, after the last strip.
    // A picture whose samples are all equal comes out black.
    int DeliverStretched() {
        const uint32_t range = largest > smallest ? uint32_t(largest - smallest) : 0;
        const auto* all = reinterpret_cast<const uint16_t*>(stretched.data);
        for (uint32_t y = 0; y < d.height; ++y) {
            const uint16_t* row = all + size_t(y) * d.width;
            for (uint32_t x = 0; x < d.width; ++x)
                header.rowBuffer[x] = range ? uint8_t((uint32_t(row[x] - std::min(row[x], smallest)) * 255u) / range) : 0;
            const int answer = ctx->callbacks.putScanlines(ctx, -1, int(y), 1);
            if (answer != kLoadOk) return answer;
        }
        return kLoadOk;
    }

    int Strips() {
        for (uint32_t index = 0; index < g.perPlane; ++index) {
            const uint32_t y = index * g.blockRows;
            uint32_t done;
            const int result = DecodeBlock(index, 0, d.width, y, std::min(g.blockRows, d.height - y), &done);
            if (result != kLoadOk) return result;
        }
        return kLoadOk;
    }

    // Each row of tiles is decoded tile by tile where the row of tiles
    // gathers (the row buffer, or the bitmap for JPEG rows decoded in
    // place), and handed over as whole rows. A damaged tile ends the picture
    // after its row of tiles: the rows the first tile gave (all of them when
    // it came whole) are delivered, what the damaged tile and those after it
    // did not give of them cleared, as long as what came of those rows is at
    // least a third of them; else none is. Clearing and handing over what
    // never came so costs at most twice what was decoded, however wide the
    // picture a few bytes of tiles declare. Until the tiles that came reach
    // a third of the row, they are held apart (held): the row buffer is
    // touched only for a row of tiles that is delivered, and what a row of
    // tiles cut short costs is what its tiles that came decoded.
    static constexpr uint64_t kDeliveredPerDecoded = 3;

    // The tiles of a row to hold (or pass over), the last of them the one
    // whose columns reach a third of the width; 0 when the first tile does.
    uint32_t TilesToHold() {
        if (inPlace || Stretched()) return 0;
        const uint64_t third = uint64_t(g.blockWidth) * kDeliveredPerDecoded;
        const uint64_t count = (uint64_t(d.width) + third - 1) / third;
        if (count <= 1) return 0;
        tilePitch = layout.packed ? size_t((uint64_t(g.blockWidth) * g.bits + 7) / 8)
                                  : size_t(g.blockWidth) * PixelBytes();
        return uint32_t(count);
    }

    // Room for `count` held tiles of `visible` rows, of `holding` at most
    // (grown by half as much again at least, so that the tiles are copied a
    // few times in all); false when no memory is left for them: the tiles
    // after those held are then passed over.
    bool HoldRoom(uint32_t count, uint32_t holding, uint32_t visible) {
        size_t need, most;
        if (!CheckedMul3(count, visible, tilePitch, &need) || !CheckedMul3(holding, visible, tilePitch, &most))
            return false;
        if (need <= held.size && held.data) return true;
        return memory.Reserve(&held, std::min(most, std::max(need, held.size + held.size / 2))) ||
               memory.Reserve(&held, need);
    }

    // Rows of tiles are assembled from now on in held tile tx's place, or
    // (hold false) in the row buffer.
    void AssembleInto(bool hold, uint32_t tx = 0, uint32_t visible = 0) {
        dest = hold ? held.data + size_t(tx) * visible * tilePitch : header.rowBuffer;
        destStride = hold ? tilePitch : bandStride;
        destX = hold ? tx * g.blockWidth : 0;
    }

    // The held tiles [0, count) of a row of tiles at picture row y, of
    // `visible` rows, into the row buffer: `rows` rows of each, `lastRows`
    // of the last. False when the load was cancelled meanwhile.
    bool Unhold(uint32_t count, uint32_t visible, uint32_t rows, uint32_t lastRows, uint32_t y) {
        for (uint32_t tx = 0; tx < count; ++tx) {
            const uint32_t x0 = tx * g.blockWidth, columns = std::min(g.blockWidth, d.width - x0);
            const uint8_t* tile = held.data + size_t(tx) * visible * tilePitch;
            const uint32_t n = tx + 1 == count ? lastRows : rows;
            for (uint32_t r = 0; r < n; ++r) {
                if (r % kClearRowsPerQuestion == kClearRowsPerQuestion - 1 && AskLoadCancel(ctx)) return false;
                if (!LoadUsesRow(ctx, int32_t(y + r))) continue;
                uint8_t* row = header.rowBuffer + size_t(r) * bandStride;
                if (layout.packed)
                    CopyPackedSamples(tile + size_t(r) * tilePitch, row, x0, columns, g.bits);
                else
                    std::memcpy(row + size_t(x0) * PixelBytes(), tile + size_t(r) * tilePitch,
                                size_t(columns) * PixelBytes());
            }
        }
        return true;
    }

    // Tiles [from, to] of row of tiles ty at picture row y, passed over
    // before, decoded again into the row buffer; what they read of the file
    // was paid for the first time. 15 when the load was cancelled, else 0.
    int Redo(uint32_t ty, uint32_t from, uint32_t to, uint32_t y, uint32_t visible) {
        const uint64_t paid = spent;
        spent = 0;
        AssembleInto(false);
        for (uint32_t tx = from; tx <= to; ++tx) {
            const uint32_t x0 = tx * g.blockWidth;
            uint32_t done;
            if (DecodeBlock(ty * g.across + tx, x0, std::min(g.blockWidth, d.width - x0), y, visible, &done) ==
                kLoadCancelled)
                return kLoadCancelled;
        }
        spent = paid;
        return kLoadOk;
    }

    int Tiles() {
        for (uint32_t ty = 0, y = 0; y < d.height; ++ty, y += g.blockRows) {
            const uint32_t visible = std::min(g.blockRows, d.height - y);
            // Tiles [0, held) of the first `holding` are held, those after
            // them passed over.
            uint32_t holding = TilesToHold(), held = holding;
            int result = kLoadOk;
            uint32_t delivered = visible;
            for (uint32_t tx = 0; tx < g.across && result == kLoadOk; ++tx) {
                const uint32_t x0 = tx * g.blockWidth, columns = std::min(g.blockWidth, d.width - x0);
                uint32_t done = 0;
                if (tx < held && !HoldRoom(tx + 1, holding, visible)) held = tx;
                passing = tx < holding && tx >= held;
                AssembleInto(tx < held, tx, visible);
                result = DecodeBlock(ty * g.across + tx, x0, columns, y, visible, &done);
                passing = false;
                if (result == kLoadOk) {
                    // The tiles that came reach a third of the row: the row
                    // is delivered whatever comes after them.
                    if (tx + 1 == holding) {
                        if (!Unhold(held, visible, visible, visible, y) || Redo(ty, held, tx, y, visible) != kLoadOk)
                            return kLoadCancelled;
                        holding = held = 0;
                    }
                    continue;
                }
                if (result == kLoadCancelled) return result;
                if (tx == 0) delivered = done;
                const uint64_t came = uint64_t(x0) * delivered + uint64_t(columns) * std::min(done, delivered);
                if (came * kDeliveredPerDecoded < uint64_t(delivered) * d.width) {
                    delivered = 0;
                    break;
                }
                // The tiles held, the damaged one with the rows it gave,
                // and those passed over, decoded again.
                const uint32_t lastRows = tx < held ? std::min(done, delivered) : delivered;
                if (tx < holding && (!Unhold(std::min(tx + 1, held), visible, delivered, lastRows, y) ||
                                     (tx >= held && Redo(ty, held, tx, y, visible) != kLoadOk)))
                    return kLoadCancelled;
                // The damaged tile's missing rows, then the tiles after it
                // (their columns reach the picture's right edge) at once.
                AssembleInto(false);
                const uint32_t after = x0 + columns;
                if (!Clear(done, delivered, x0, columns, y) ||
                    (after < d.width && !Clear(0, delivered, after, d.width - after, y)))
                    return kLoadCancelled;
            }
            AssembleInto(false);
            const int answer = Deliver(y, delivered);
            if (answer != kLoadOk) return answer;
            if (result != kLoadOk) return result;
        }
        return kLoadOk;
    }

    // The strip (or tile) tables, and the blocks that name the same bytes.
    int ReadTables() {
        memory.limit = LoadMemoryLeft(ctx);
        const uint32_t expected = uint32_t(std::min<uint64_t>(uint64_t(g.perPlane) * g.planesInFile, UINT32_MAX));
        // Extra strips are dropped; missing ones leave their rows undelivered.
        stripCount = std::min(d.offsets.count, expected);
        if (stripCount == 0) return kLoadIncomplete;
        int result = ReadTable(file, d, d.offsets, stripCount, &memory, &tables.offsets);
        if (result != kLoadOk) return result;
        if (d.byteCounts.count > 0) {
            const uint32_t n = std::min(stripCount, d.byteCounts.count);
            result = ReadTable(file, d, d.byteCounts, n, &memory, &tables.counts);
            if (result != kLoadOk) return result;
            if (!memory.Reserve(&tables.counts, size_t(stripCount) * 4)) return kLoadNoMemory;
            // Strips without a byte count of their own read to the file's end.
            for (uint32_t k = n; k < stripCount; ++k) reinterpret_cast<uint32_t*>(tables.counts.data)[k] = UINT32_MAX;
            tables.haveCounts = true;
        }
        return FindTwins() ? kLoadOk : kLoadCancelled;
    }

    // The stored bytes that blocks naming the bytes of a block before them
    // take again, each as far as it uses them and the file holds them.
    uint64_t RepeatedBytes() const {
        if (!twins.data) return 0;
        const uint32_t n = UsedBlocks();
        uint64_t repeated = 0;
        for (uint32_t k = 0; k < n; ++k) {
            if (Twin(k) == k) continue;
            const uint64_t y = uint64_t(k % g.perPlane / g.across) * g.blockRows;
            const uint32_t rows = g.tiled ? g.blockRows : uint32_t(std::min<uint64_t>(g.blockRows, d.height - y));
            repeated += std::min<uint64_t>(PieceBytes(d, g, rows), StoredSize(k, tables.Offset(k)));
        }
        return repeated;
    }

    int Run() {
        int result = ReadTables();
        if (result != kLoadOk) return result;
        if (Stretched()) {
            size_t bytes;
            if (!CheckedMul3(d.width, d.height, 2, &bytes) || !memory.Reserve(&stretched, bytes)) return kLoadNoMemory;
            std::memset(stretched.data, 0, bytes);
        }
        bandStride = header.bytesPerPlane;
        AssembleInto(false);
        // RGB and alpha, or grey whose alpha is not kept but divided in.
        if (layout.associatedAlpha) alpha = layout.keptSamples == 4 ? 3 : 1;
        direct = !g.tiled && !g.ycbcr && !Stretched() && g.planesUsed == 1 && alpha < 0 &&
                 g.rowBytes == bandStride && (layout.packed || (g.bits == 8 && g.samples == layout.keptSamples));
        TiffCodecSetup setup{d.compression, g.blockWidth, g.rowBytes, d.photometric == kTiffLogL, OldLzw(),
                             (d.t4Options & 1) != 0, g.samples, &d, ctx};
        const bool rowsAsDecoded = d.JpegCoded() && g.planesUsed == 1 && alpha < 0 && !Stretched() &&
                                   d.predictor == 1 && g.bits == 8 && g.samples == layout.keptSamples &&
                                   layout.sampleBytes == 1;
        if (rowsAsDecoded) {
            std::unique_ptr<TiffRowCodec> codec = MakeJpegCodec(setup, &memory);
            if (!codec || !memory.Reserve(&rowPointers, size_t(g.pieceRows) * sizeof(uint8_t*))) return kLoadNoMemory;
            rowCodec = codec.get();
            planes[0].codec = std::move(codec);
            inPlace = InPlaceRow(ctx, 0) != nullptr;
        } else if (d.compression != kTiffNone) {
            for (uint32_t p = 0; p < g.planesUsed; ++p)
                if (!(planes[p].codec = MakeTiffCodec(setup, &memory))) return kLoadNoMemory;
        }
        result = g.tiled ? Tiles() : Strips();
        if (stretched.data && (result == kLoadOk || result == kLoadIncomplete)) {
            const int answer = DeliverStretched();
            if (answer != kLoadOk) result = answer;
        }
        return result;
    }

    // LZW in the old form begins with its clear code least significant bit
    // first (0x00 0x01); the picture's first strip decides for every strip.
    bool OldLzw() {
        if (d.compression != kTiffLzw) return false;
        uint8_t head[2];
        return tables.Offset(0) < uint64_t(file->size) && SeekPictureFile(file, tables.Offset(0), SEEK_SET) == 0 &&
               ReadFileBytes(file, head, 2) == 2 && head[0] == 0x00 && (head[1] & 0x01);
    }
};

}  // namespace

int32_t TiffRowsPerCall(const TiffDirectory& d, const TiffLayout& layout) {
    const Geometry g = PlanGeometry(d, layout);
    return int32_t(g.tiled ? std::min(d.tileLength, d.height) : g.pieceRows);
}

size_t YCbCrBlockBytes(const TiffDirectory& d, uint32_t width, uint32_t rows) {
    const uint32_t h = d.subsamplingH, v = d.subsamplingV;
    return size_t(CeilDiv(width, h)) * CeilDiv(rows, v) * (size_t(h) * v + 2);
}

namespace {

// TIFF 6.0's YCbCr to RGB with the directory's luma coefficients and
// reference codes: Y from its black to its white spans 0..255, Cb and Cr
// from their zero to their white 0..127; each result truncated into 0..255.
struct YCbCrToRgb {
    double lumaBlack, lumaScale, chromaZero[2], chromaScale[2];
    double crR, cbB, cbG, crG;

    explicit YCbCrToRgb(const TiffDirectory& d) {
        const double lr = d.lumaRed, lg = d.lumaGreen, lb = d.lumaBlue;
        crR = 2 - 2 * lr;
        cbB = 2 - 2 * lb;
        cbG = lb * (2 - 2 * lb) / lg;
        crG = lr * (2 - 2 * lr) / lg;
        // A pair whose white is not above its black (a directory that was
        // never given one) is the default: 0 to 255, chroma centred on 128.
        const auto pair = [&](int k, double* black, double* scale, double range) {
            const double b = d.referenceBlack[k], w = d.referenceWhite[k];
            *black = w > b ? b : k == 0 ? 0 : 128;
            *scale = range / (w > b ? w - b : k == 0 ? 255 : 127);
        };
        pair(0, &lumaBlack, &lumaScale, 255);
        for (int k = 0; k < 2; ++k) pair(k + 1, &chromaZero[k], &chromaScale[k], 127);
    }
    static uint8_t Clamp(double c) { return c <= 0 ? 0 : c >= 255 ? 255 : uint8_t(c); }
    double Luma(uint8_t y) const { return (y - lumaBlack) * lumaScale; }
    // The three differences that Cb and Cr add to the luma of R, G and B.
    void Chroma(uint8_t cbCode, uint8_t crCode, double* dr, double* dg, double* db) const {
        const double cb = (cbCode - chromaZero[0]) * chromaScale[0], cr = (crCode - chromaZero[1]) * chromaScale[1];
        *dr = crR * cr;
        *dg = -cbG * cb - crG * cr;
        *db = cbB * cb;
    }
};

}  // namespace

void ConvertYCbCrPixels(uint8_t* pixels, size_t count, const TiffDirectory& d) {
    const YCbCrToRgb c(d);
    for (size_t i = 0; i < count; ++i, pixels += 3) {
        double dr, dg, db;
        c.Chroma(pixels[1], pixels[2], &dr, &dg, &db);
        const double luma = c.Luma(pixels[0]);
        pixels[0] = YCbCrToRgb::Clamp(luma + dr);
        pixels[1] = YCbCrToRgb::Clamp(luma + dg);
        pixels[2] = YCbCrToRgb::Clamp(luma + db);
    }
}

void ConvertYCbCr(const uint8_t* in, size_t inSize, uint8_t* out, size_t outStride, const TiffDirectory& d,
                  uint32_t width, uint32_t columns, uint32_t rows) {
    const uint32_t h = d.subsamplingH, v = d.subsamplingV;
    const YCbCrToRgb c(d);
    const size_t blockBytes = size_t(h) * v + 2;
    const uint32_t across = CeilDiv(width, h);
    for (uint32_t by = 0; by * v < rows; ++by) {
        for (uint32_t bx = 0; bx < across; ++bx) {
            const size_t at = (size_t(by) * across + bx) * blockBytes;
            if (at + blockBytes > inSize) return;
            const uint8_t* b = in + at;
            double dr, dg, db;
            c.Chroma(b[h * v], b[h * v + 1], &dr, &dg, &db);
            for (uint32_t j = 0; j < v; ++j) {
                const uint32_t y = by * v + j;
                if (y >= rows) break;
                uint8_t* o = out + size_t(y) * outStride;
                for (uint32_t i = 0; i < h; ++i) {
                    const uint32_t x = bx * h + i;
                    if (x >= columns) break;
                    const double luma = c.Luma(b[j * h + i]);
                    o[3 * x] = YCbCrToRgb::Clamp(luma + dr);
                    o[3 * x + 1] = YCbCrToRgb::Clamp(luma + dg);
                    o[3 * x + 2] = YCbCrToRgb::Clamp(luma + db);
                }
            }
        }
    }
}

void UndoTiffPredictor(uint8_t* rows, uint32_t rowCount, size_t rowBytes, uint32_t pixels, uint32_t samples,
                       uint32_t bits, bool bigEndian) {
    const size_t n = size_t(pixels) * samples;
    for (uint32_t r = 0; r < rowCount; ++r) {
        uint8_t* p = rows + size_t(r) * rowBytes;
        if (bits == 8 && samples == 3) {
            // The common case, with the running sums kept in registers.
            uint8_t r = p[0], g = p[1], b = p[2];
            for (size_t i = 3; i + 3 <= n; i += 3) {
                r = uint8_t(r + p[i]);
                g = uint8_t(g + p[i + 1]);
                b = uint8_t(b + p[i + 2]);
                p[i] = r, p[i + 1] = g, p[i + 2] = b;
            }
        } else if (bits == 8) {
            for (size_t i = samples; i < n; ++i) p[i] = uint8_t(p[i] + p[i - samples]);
        } else if (bits == 16) {
            auto get = [&](size_t i) { return bigEndian ? uint32_t(p[2 * i] << 8 | p[2 * i + 1]) : uint32_t(p[2 * i + 1] << 8 | p[2 * i]); };
            for (size_t i = samples; i < n; ++i) {
                const uint32_t v = (get(i) + get(i - samples)) & 0xFFFF;
                if (bigEndian) p[2 * i] = uint8_t(v >> 8), p[2 * i + 1] = uint8_t(v);
                else p[2 * i] = uint8_t(v), p[2 * i + 1] = uint8_t(v >> 8);
            }
        } else if (bits == 32) {
            auto get = [&](size_t i) {
                const uint8_t* q = p + 4 * i;
                return bigEndian ? uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3]
                                 : uint32_t(q[3]) << 24 | uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
            };
            for (size_t i = samples; i < n; ++i) {
                const uint32_t v = get(i) + get(i - samples);
                uint8_t* q = p + 4 * i;
                if (bigEndian) q[0] = uint8_t(v >> 24), q[1] = uint8_t(v >> 16), q[2] = uint8_t(v >> 8), q[3] = uint8_t(v);
                else q[3] = uint8_t(v >> 24), q[2] = uint8_t(v >> 16), q[1] = uint8_t(v >> 8), q[0] = uint8_t(v);
            }
        }
    }
}

namespace {

// An IEEE half-precision value (sign, 5 exponent bits, 10 fraction bits).
float HalfToFloat(uint32_t h) {
    const int exponent = int(h >> 10) & 0x1F;
    const float fraction = float(h & 0x3FF);
    float v;
    if (exponent == 0) v = std::ldexp(fraction, -24);                 // subnormal
    else if (exponent == 31) v = fraction != 0 ? NAN : INFINITY;
    else v = std::ldexp(fraction + 1024.0f, exponent - 25);
    return (h & 0x8000) ? -v : v;
}

// A float sample on 0..1 as a 16-bit level; NaN is 0.
uint32_t FloatLevel(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 0xFFFF;
    return uint32_t(v * 65535.0f + 0.5f);
}

}  // namespace

void NormaliseTiffSamples(uint8_t* rows, uint32_t rowCount, size_t rowBytes, size_t count, uint32_t bits,
                          uint32_t sampleFormat, bool bigEndian) {
    if (sampleFormat != 2 && sampleFormat != 3) return;
    const size_t bytes = bits / 8;
    // The byte that holds a sample's most significant bits.
    const size_t top = bigEndian ? 0 : bytes - 1;
    for (uint32_t r = 0; r < rowCount; ++r) {
        uint8_t* p = rows + size_t(r) * rowBytes;
        if (sampleFormat == 2) {
            for (size_t i = 0; i < count; ++i) p[i * bytes + top] ^= 0x80;
            continue;
        }
        for (size_t i = 0; i < count; ++i) {
            uint8_t* q = p + i * bytes;
            if (bits == 16) {
                const uint32_t level = FloatLevel(HalfToFloat(TiffU16(q, bigEndian)));
                q[top] = uint8_t(level >> 8);
                q[1 - top] = uint8_t(level);
            } else if (bits == 32) {
                const uint32_t raw = TiffU32(q, bigEndian);
                float v;
                std::memcpy(&v, &raw, 4);
                // The 16-bit level repeated, so that every narrowing of the
                // 32-bit sample keeps it.
                const uint32_t level = FloatLevel(v) * 0x10001u;
                for (size_t k = 0; k < 4; ++k) q[bigEndian ? k : 3 - k] = uint8_t(level >> (24 - 8 * k));
            }
        }
    }
}

int DecodeTiffImage(PictureFile* file, LoadContext* ctx, const ImageHeader& header, const TiffDirectory& d,
                    const TiffLayout& layout) {
    Driver driver{file, ctx, header, d, layout, PlanGeometry(d, layout)};
    return driver.Run();
}

uint64_t TiffRepeatedBytes(PictureFile* file, LoadContext* ctx, const ImageHeader& header, const TiffDirectory& d,
                           const TiffLayout& layout) {
    Driver driver{file, ctx, header, d, layout, PlanGeometry(d, layout)};
    return driver.ReadTables() == kLoadOk ? driver.RepeatedBytes() : 0;
}
