// Begin image and row delivery: BeginImage checks a reader's declaration,
// decides the output mode and the scaling, allocates the output bitmap and
// the row buffers; PutScanlines and PutStripRows carry each source row through
// the unpacker, the mirror, the scaling and the storer into the bitmap, with
// progress and cancel checks.
//
// Portable: no platform headers.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "checked.h"
#include "formats.h"
#include "load.h"
#include "loadcontext.h"
#include "pixelrows.h"
#include "readconvert.h"
#include "textutil.h"

namespace {

constexpr int32_t kSideLimit = 400000;     // width and height stay below
constexpr int32_t kBlockRows = 64;         // rows per call allowed past the height (block readers)
constexpr uint32_t kNoSmoothWhileLoading = 0x15ec004;
constexpr uint32_t kColourSpaceFlags = 0x1e0000;
constexpr int kProgressBarWidth = 60;
// Largest buffer a declaration may ask for: the output bitmap's own limit.
constexpr size_t kBufferLimit = size_t(std::numeric_limits<int32_t>::max());
std::atomic<bool> gHardwareBitCounts{true};

// Ones of 64-bit words: with the processor's POPCNT where it has one, else
// from a table of each byte's ones. POPCNT is not in the x86-64 baseline:
// only the functions that use it are built for it, and a load chooses them
// when the processor says it has the instruction.
#if defined(__x86_64__) || defined(__i386__)
#define PV_POPCNT_TARGET __attribute__((target("popcnt")))
bool ProcessorCountsOnes() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("popcnt") != 0;
    }();
    return has;
}
#else
#define PV_POPCNT_TARGET
bool ProcessorCountsOnes() { return true; }
#endif

// The set bits of each byte value.
struct ByteOnes {
    uint8_t ones[256];
    constexpr ByteOnes() : ones() {
        for (unsigned b = 0; b < 256; ++b)
            for (unsigned v = b; v; v >>= 1) ones[b] = uint8_t(ones[b] + (v & 1));
    }
};
constexpr ByteOnes kByteOnes;

template <bool Hardware>
inline __attribute__((always_inline)) uint32_t OnesOf(uint64_t v) {
    if constexpr (Hardware) {
        return uint32_t(__builtin_popcountll(v));
    } else {
        uint32_t n = 0;
        for (int i = 0; i < 8; ++i, v >>= 8) n += kByteOnes.ones[v & 0xFF];
        return n;
    }
}

uint64_t LoadWord(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void FreeAndClear(T*& p) {
    std::free(p);
    p = nullptr;
}

// Frees the pixels and palette of a picture begun earlier in this load; the
// comment and metadata stay with the load.
void DiscardPixels(Bitmap* b) {
    if (!b) return;
    FreeAndClear(b->pixels);
    FreeAndClear(b->palette);
    MetadataBlock* metadata = b->metadata;
    char* comment = b->comment;
    std::memset(b, 0, sizeof *b);
    b->metadata = metadata;
    b->comment = comment;
}

uint32_t ChooseOutputMode(uint32_t headerFlags, int bpp, int c, uint32_t f) {
    if ((headerFlags & (kHeaderCmykInverted | kHeaderCmyk)) && bpp == 32) return 1952;
    if (c < 2) {
        if (bpp <= 8) {
            if ((f & kLoadLowDepthAsColour) && (f & kLoadPreferFourBytes)) return 1952;
            if (f & kLoadLowDepthAsColour) return 80;
            if (bpp == 1 && !(f & kLoadNoBilevel)) return 1;
            return 2;
        }
        if (bpp <= 24) {
            if (c == 1 && bpp >= 10) return 2;
            return (f & kLoadPreferFourBytes) ? 1952 : 80;
        }
        if (c == 1) return 2;
        return (f & kLoadPreferThreeBytes) ? 80 : 1952;
    }
    return (c != 4 && !(f & kLoadPreferFourBytes)) ? 80 : 1952;
}

// Deep samples reach the bitmap as they are: the colour spaces that the end
// of a load converts from bytes cannot be kept deep (CMYK can, when the load
// keeps CMYK).
bool DeepKeepsItsSpace(uint32_t headerFlags, uint32_t loadFlags) {
    const uint32_t cmyk = kHeaderCmykInverted | kHeaderCmyk;
    if (headerFlags & kColourSpaceFlags) return false;
    return !(headerFlags & cmyk) || ((headerFlags & kHeaderCmyk) && !(headerFlags & kHeaderCmykInverted) &&
                                     (loadFlags & kLoadKeepCmyk));
}

// The texts are copied whole: each field has the size of the header's.
static_assert(sizeof(ImageInfo::description) == sizeof(ImageHeader::description), "description sizes differ");
static_assert(sizeof(ImageInfo::compressionText) == sizeof(ImageHeader::compressionText),
              "compression text sizes differ");

void FillInfo(LoadContext* ctx, const ImageHeader* h, int32_t xres, int32_t yres) {
    ImageInfo* info = ctx->info;
    if (!info) return;
    CopyTextBounded(info->description, sizeof info->description, h->description);
    info->orientation = h->orientation;
    if (h->components >= 1) {
        info->bitsPerSample = uint16_t(h->bitsPerPlane);
        info->components = uint16_t(h->components);
    } else if (h->bitsPerPlane <= 8) {
        info->bitsPerSample = uint16_t(h->bitsPerPlane);
        info->components = uint16_t(h->planes);
    } else {
        info->bitsPerSample = 8;
        info->components = uint16_t(h->bitsPerPlane / 8);
    }
    info->planes = uint16_t(h->planes);
    info->bitsPerPlane = uint16_t(h->bitsPerPlane);
    info->xResolution = uint16_t(xres);
    info->yResolution = uint16_t(yres);
    info->compression = h->compression;
    info->colourSpace = h->colourSpace;
    CopyTextBounded(info->compressionText, sizeof info->compressionText, h->compressionText);
    if (h->fullWidth >= 1) {
        info->width = h->fullWidth;
        info->height = h->fullHeight;
        info->bytesPerPlane = h->fullBytesPerPlane;
        info->bitsPerSample = uint16_t(h->fullBitsPerSample);
        info->components = uint16_t(h->fullComponents);
    } else {
        info->width = h->width;
        info->height = h->height;
        info->bytesPerPlane = h->bytesPerPlane;
    }
}

void PrintRecognised(const LoadContext* ctx, const ImageHeader* h, int bpp, int32_t xres, int32_t yres) {
    // Nothing here may throw: the load is a C-style call.
    char name[512] = "";
    if (ctx->fileName) WideToUtf8Bounded(ctx->fileName, name, sizeof name);
    const int descriptionLength = int(strnlen(h->description, sizeof h->description));
    const char* space = GetColourSpaceName(h->colourSpace);
    if (h->compression != 0) {
        char compression[64];
        char own[sizeof h->compressionText + 1] = "";
        std::memcpy(own, h->compressionText, strnlen(h->compressionText, sizeof h->compressionText));
        FormatCompressionText(compression, sizeof compression, h->compression, own);
        std::printf("A %.*s (%s) - %s was recognized : %s\n", descriptionLength, h->description, space, compression,
                    name);
    } else {
        std::printf("A %.*s (%s) was recognized : %s\n", descriptionLength, h->description, space, name);
    }
    std::printf("    Width:%d Height:%d with %lu colors\n", h->width, h->height,
                static_cast<unsigned long>(1ul << std::min(bpp, 24)));
    std::printf("    Nplanes : %d      Bitscount : %d\n", h->planes, h->bitsPerPlane);
    std::printf("    Bytes Per Plane : %d \n", static_cast<int>(h->bytesPerPlane));
    std::printf("    xdpi : %d         ydpi : %d\n", xres, yres);
}

// The fitted size of round(target x side / other side), as the scaling on the
// fly computes it.
int32_t RoundedScale(int64_t target, int64_t numerator, int64_t denominator) {
    const double v = double(target) * double(numerator) / double(denominator) + 0.5;
    return v < 1.0 ? 1 : static_cast<int32_t>(v);
}

// Whole three-byte pixels that the smooth scaling may average while the
// rows arrive.
bool AveragesWhileLoading(const LoadRowState* rs) {
    return !(rs->headerFlags & kNoSmoothWhileLoading) && rs->bitsPerPlane == 24;
}

// What box averaging sums, by how the rows come; kBoxNone when it cannot
// average them (they are then point-sampled):
//  - whole pixels unpacked to three or four samples (colour, CMYK or
//    L*a*b*), a fourth alpha sample weighting the colours;
//  - the one sample of each plane, for byte planes delivered separately;
//  - values of at most 8 bits that the reader declared: grey levels, or
//    palette indexes summed as their colours.
enum BoxPixels { kBoxNone, kBoxSamples, kBoxPlane, kBoxGrey, kBoxPalette };

BoxPixels BoxPixelsOf(const LoadRowState* rs, const ImageHeader* h) {
    if (h->components >= 1) return kBoxNone;
    if (rs->separatePlanes) return rs->bitsPerPlane == 8 ? kBoxPlane : kBoxNone;
    if (rs->bitsPerPixel > 8) return kBoxSamples;
    if (rs->headerFlags & kHeaderGreyLevels) return kBoxGrey;
    return h->palette ? kBoxPalette : kBoxNone;
}

// Sets up what the box averaging of `kind` needs before the converters are
// chosen: the sums per pixel, the value table of declared values and the
// output they call for (grey levels widened to bytes, never bilevel;
// palette colours as three- or four-byte pixels).
void PrepareBoxPixels(LoadContext* ctx, const ImageHeader* h, BoxPixels kind) {
    LoadRowState* rs = &ctx->row;
    const uint32_t colourSpaces = kHeaderCmykInverted | kHeaderCmyk | kHeaderLabUnsigned | kHeaderLabUnsignedD50 |
                                  kHeaderLabSignedD50 | kHeaderLabSigned;
    switch (kind) {
    case kBoxSamples:
        rs->premultiply = rs->internalBytesPerPixel == 4 && !(rs->headerFlags & colourSpaces);
        // Premultiplied colours and alpha, and the plain colours for cells
        // whose alpha is zero throughout.
        rs->smoothSamples = rs->premultiply ? 7 : rs->internalBytesPerPixel;
        return;
    case kBoxPlane: rs->smoothSamples = 1; return;
    case kBoxGrey: {
        rs->smoothSamples = 1;
        rs->valueBytes = 1;
        // Levels past the fields' largest are never unpacked; they take its level.
        const int bits = rs->bitsPerPixel;
        const unsigned max = (1u << bits) - 1;
        for (unsigned v = 0; v < 256; ++v) {
            rs->values[v][0] = v > max ? 255 : bits == 8 ? uint8_t(v) : WidenField(v, bits);
            rs->valueLanes[v] = rs->values[v][0];
        }
        rs->valuesPlain = bits == 8;
        if (rs->outputMode == 1) {
            rs->outputMode = 2;
            rs->outBytesPerPixel = 1;
        }
        rs->finishedBits = 8;
        return;
    }
    case kBoxPalette: {
        rs->smoothSamples = 3;
        rs->valueBytes = 3;
        rs->valuesPlain = 0;
        uint8_t palette[kPaletteBytes] = {};
        ConvertReaderPalette(palette, h->palette, h->paletteLayout, h->paletteBits, 1 << rs->bitsPerPixel);
        for (int i = 0; i < 256; ++i) {
            rs->values[i][0] = palette[i];
            rs->values[i][1] = palette[kPaletteGreen + i];
            rs->values[i][2] = palette[kPaletteBlue + i];
            rs->valueLanes[i] = uint64_t(palette[i]) | uint64_t(palette[kPaletteGreen + i]) << 21 |
                                uint64_t(palette[kPaletteBlue + i]) << 42;
        }
        if (rs->outputMode == 1 || rs->outputMode == 2) {
            rs->outputMode = (ctx->options.flags & kLoadPreferFourBytes) ? 1952 : 80;
            rs->outBytesPerPixel = rs->outputMode == 1952 ? 4 : 3;
        }
        rs->finishedBits = 24;
        return;
    }
    case kBoxNone: return;
    }
}

// Sets the output size and the scaling mode; allocates nothing.
void ChooseScaling(LoadContext* ctx, const ImageHeader* h) {
    LoadRowState* rs = &ctx->row;
    LoadOptions& o = ctx->options;
    const int32_t w = rs->srcWidth;
    const int32_t hgt = rs->srcHeight;
    rs->outWidth = w;
    rs->outHeight = hgt;
    rs->scaleMode = kScaleNone;
    const int32_t tw = o.targetWidth;
    const int32_t th = o.targetHeight;
    if (tw < 1 || th < 1 || (o.keepReaderReduction == 1 && h->fullWidth >= 1) || (w <= tw && hgt <= th)) {
        o.targetWidth = w;
        o.targetHeight = hgt;
        return;
    }
    int32_t outW = tw;
    int32_t outH = RoundedScale(tw, hgt, w);
    if (outH > th) {
        outW = RoundedScale(th, w, hgt);
        outH = th;
    }
    // The fit never enlarges: one side is beyond its box.
    outW = std::min(std::max(outW, 1), w);
    outH = std::min(std::max(outH, 1), hgt);

    if (o.scaleMethod != 2) {
        if (rs->headerFlags & (kHeaderFitAfterLoad | kHeaderFitAfterLoad2)) {
            rs->scaleMode = kScaleNearestAfterLoad;
            return;
        }
        // Point samples of a reduced picture alias (fine patterns come out
        // as stripes or as one of their colours): a reduced load averages
        // instead wherever it can.
        const BoxPixels box = (o.flags & kLoadReduced) ? BoxPixelsOf(rs, h) : kBoxNone;
        rs->scaleMode = box != kBoxNone ? kScaleBox : kScaleNearest;
        PrepareBoxPixels(ctx, h, box);
    } else if (!AveragesWhileLoading(rs)) {
        rs->scaleMode = kScaleSmoothAfterLoad;
        return;
    } else {
        rs->scaleMode = kScaleSmooth;
    }
    rs->outWidth = outW;
    rs->outHeight = outH;
}

// Box averaging sums values that need a table each (palette indexes, grey
// levels below 8 bits) as they map, one row at a time, and samples (every
// other kind) into per-column sums.
bool BoxMapsValues(const LoadRowState* rs) { return rs->valueBytes && !rs->valuesPlain; }

// Sums of mapped values cost more than the full load's near-copy of the same
// rows: of each band of source rows that make one output row, a reduced load
// sums all the columns of one row in ValueRowShare, at least one, spread
// evenly through the band (the middle row of each of that many equal parts);
// bands of at most kValueBandWhole rows are summed whole. Measured on the
// bench (reductions of 10 and 25): values of 2 and 4 bits, summed a byte of
// fields at a time, stay well within the full load's time at one row in
// eight; one-bit values, whose every cell is counted once a band, and 8-bit
// palette indexes, a table look-up each, only at one in sixteen.
constexpr int32_t kValueBandWhole = 2;

int32_t ValueRowShare(int32_t bitsPerValue) { return bitsPerValue == 2 || bitsPerValue == 4 ? 8 : 16; }

int32_t ValueRowsOfBand(int32_t band, int32_t share) {
    return band <= kValueBandWhole ? band : (band + share - 1) / share;
}

// Fills the box's row table (output row per delivered row): source row y
// goes to output row y x outH / hgt, so band Y holds rows from
// ceil(Y x hgt / outH) on. Of values (share: their ValueRowShare, else 0),
// only the rows ValueRowsOfBand takes of each band are kept; the others
// become -1.
void FillBoxRows(int32_t* table, int32_t hgt, int32_t outH, int32_t share) {
    for (int32_t row = 0, first = 0; row < outH; ++row) {
        const auto end = static_cast<int32_t>((int64_t(row + 1) * hgt + outH - 1) / outH);
        const int32_t band = end - first;
        if (!share) {
            std::fill(table + first, table + end, row);
        } else {
            std::fill(table + first, table + end, -1);
            const int32_t taken = ValueRowsOfBand(band, share);
            for (int32_t i = 0; i < taken; ++i)
                table[first + int32_t(int64_t(2 * i + 1) * band / (2 * taken))] = row;
        }
        first = end;
    }
}

// Rows that arrive out of order revisit output rows already written: the
// sums of every output row are then kept, so each writing holds all the
// source rows that arrived for it.
bool BoxKeepsEveryRow(const LoadRowState* rs) {
    return (rs->headerFlags & kHeaderRowsOutOfOrder) && !rs->separatePlanes;
}

// Column sums past the last that the cells' totals may read (PixelTotals).
constexpr size_t kColumnSumSlack = 8;
// Sums past a row's cells that the means may mark (MeansOfSums, eight a step).
constexpr size_t kWideSumSlack = 8;

// One-bit values of a band's rows are gathered as bit planes (values that
// arrive in order, read straight from the reader's rows).
bool CountsOnePlanes(const LoadRowState* rs) {
    return rs->scaleMode == kScaleBox && rs->packedBits == 1 && !BoxKeepsEveryRow(rs);
}

// Planes enough for the count of the rows a band takes at most.
int32_t OnePlaneCount(const LoadRowState* rs) {
    // Bands are srcHeight / outHeight rows or one more; the fewer rows may
    // take more (a band of two is taken whole, one of three is not).
    const int32_t band = rs->srcHeight / rs->outHeight;
    int32_t planes = 0;
    const int32_t share = ValueRowShare(rs->bitsPerPixel);
    for (int32_t rows = std::max(ValueRowsOfBand(band, share), ValueRowsOfBand(band + 1, share)); rows; rows >>= 1)
        ++planes;
    return planes;
}

// Words of one bit plane: the row's packed bytes in whole words, and one
// more, which windows from the last bytes read into.
size_t OnePlaneWords(const LoadRowState* rs) { return (rs->srcBytesPerRow + 7) / 8 + 1; }

// Windows of eight bytes from a cell's first byte hold at least 57 of its
// columns: each cell takes one, and one more for every 57 columns past them.
size_t OneWindowLimit(const LoadRowState* rs) { return size_t(rs->outWidth) + size_t(rs->srcWidth) / 57 + 1; }

// Entries of the per-column sums of a box average of samples; 0 when the
// box maps values or the scaling is another.
size_t ColumnSumCount(const LoadRowState* rs) {
    if (rs->columnStride < 1) return 0;
    const size_t w = size_t(rs->srcWidth) / size_t(rs->columnGroup);
    return rs->sourcePlanes ? w * size_t(rs->sourcePlanes) : w * size_t(rs->columnStride);
}

// One sample a column and every cell starting at an even column, of an
// even width: the column sums may hold pairs of columns, each summed across
// the row before it is added (half the additions and half the sums).
bool CellsTakePairs(const LoadRowState* rs) {
    const int64_t w = rs->srcWidth, cells = rs->outWidth;
    if (rs->columnStride != 1 || w % 2) return false;
    for (int64_t x = 1; x < cells; ++x)
        if ((x * w + cells - 1) / cells % 2) return false;
    return true;
}

// Chooses how a box average of samples adds its rows into the column sums
// (after the converters are planned): as the reader gave them when the
// unpacker only moves bytes (the sums then stand where the bytes came from),
// else as unpacked. Four-byte pixels are taken as given only with their
// fourth byte last, where the alpha watch and the products read it.
void PlanColumnSums(LoadRowState* rs, const UnpackPlan& plan) {
    rs->columnStride = 0;
    rs->columnGroup = 1;
    if (rs->scaleMode != kScaleBox || BoxMapsValues(rs)) return;
    const int samples = rs->premultiply ? 4 : rs->smoothSamples;
    const bool planar = plan.movePlanar && samples == 3;
    const bool interleaved = plan.moveStep == samples && (samples != 4 || plan.moveFrom[3] == 3);
    rs->columnsFromSource = planar || interleaved;
    rs->sourcePlanes = planar ? samples : 0;
    rs->columnStride = planar ? 1 : samples;
    rs->columnGroup = CellsTakePairs(rs) ? 2 : 1;
    for (int k = 0; k < 4; ++k) {
        const int32_t from = rs->columnsFromSource ? plan.moveFrom[k] : k;
        rs->columnOffset[k] = planar ? from * (rs->srcWidth / rs->columnGroup) : from;
    }
}

// Bytes the tables of the chosen scaling take (an upper bound).
size_t ScalingTableBytes(const LoadRowState* rs) {
    const size_t w = size_t(rs->srcWidth);
    if (rs->scaleMode == kScaleNearest) return (size_t(rs->srcHeight) + w) * sizeof(int32_t);
    if (rs->scaleMode == kScaleBox) {
        const size_t sumRows = BoxKeepsEveryRow(rs) ? size_t(rs->outHeight) : 1;
        const size_t rowSums = size_t(rs->outWidth) * size_t(rs->smoothSamples);
        const size_t planes = CountsOnePlanes(rs) ? size_t(OnePlaneCount(rs)) * OnePlaneWords(rs) * sizeof(uint64_t) +
                                                        OneWindowLimit(rs) * (2 * sizeof(uint32_t) + sizeof(uint64_t)) +
                                                        (size_t(rs->outWidth) + kWideSumSlack) * sizeof(uint16_t)
                                                  : 0;
        return (size_t(rs->srcHeight) + w + 1 + size_t(rs->outHeight)) * sizeof(int32_t) +
               sumRows * rowSums * sizeof(uint64_t) + (rowSums + kWideSumSlack) * sizeof(uint16_t) +
               size_t(rs->outWidth) * 4 + w * rs->valueBytes +
               (ColumnSumCount(rs) + kColumnSumSlack) * sizeof(uint16_t) +
               (rs->premultiply && ColumnSumCount(rs) ? w * 4 * sizeof(uint32_t) : 0) + planes;
    }
    if (rs->scaleMode != kScaleSmooth) return 0;
    const size_t samples = size_t(rs->internalBytesPerPixel);
    const size_t cells = (size_t(rs->outWidth) + 10) * samples;
    return w * samples + 2 * cells * sizeof(uint64_t) + w * sizeof(int32_t);
}

// One-bit values gathered as bit planes: allocates the planes and sets out
// the windows of each cell (after the column table). False when out of
// memory.
bool AllocOnePlanes(LoadRowState* rs) {
    rs->onePlaneCount = OnePlaneCount(rs);
    rs->onePlaneWords = OnePlaneWords(rs);
    const size_t limit = OneWindowLimit(rs);
    rs->onePlanes = static_cast<uint64_t*>(std::calloc(size_t(rs->onePlaneCount) * rs->onePlaneWords, sizeof(uint64_t)));
    rs->windowOffsets = static_cast<uint32_t*>(std::malloc(limit * sizeof(uint32_t)));
    rs->windowCells = static_cast<uint32_t*>(std::malloc(limit * sizeof(uint32_t)));
    rs->windowMasks = static_cast<uint64_t*>(std::malloc(limit * sizeof(uint64_t)));
    rs->cellOnes = static_cast<uint16_t*>(std::malloc((size_t(rs->outWidth) + kWideSumSlack) * sizeof(uint16_t)));
    if (!rs->onePlanes || !rs->windowOffsets || !rs->windowCells || !rs->windowMasks || !rs->cellOnes) return false;
    // Column x is bit 7 - x % 8 of byte x / 8. A window's mask is read as
    // its eight bytes are, so the two meet whatever the byte order.
    size_t n = 0;
    for (int32_t c = 0; c < rs->outWidth; ++c) {
        const uint32_t cellEnd = uint32_t(rs->columnTable[c + 1]);
        for (uint32_t x = uint32_t(rs->columnTable[c]); x < cellEnd;) {
            const uint32_t first = x / 8, end = std::min(cellEnd, (first + 8) * 8);
            uint8_t mask[8] = {};
            for (uint32_t b = first; b * 8 < end; ++b) {
                const uint32_t lo = std::max(x, b * 8) - b * 8, hi = std::min(end, b * 8 + 8) - b * 8;
                mask[b - first] = uint8_t((0xFFu >> lo) & (0xFF00u >> hi));
            }
            rs->windowOffsets[n] = first;
            rs->windowCells[n] = uint32_t(c);
            std::memcpy(&rs->windowMasks[n], mask, sizeof mask);
            ++n;
            x = end;
        }
    }
    rs->windowCount = int32_t(n);
    return true;
}

// Builds the tables of the scaling ChooseScaling chose; false when a table
// cannot be allocated.
bool AllocScalingTables(LoadContext* ctx) {
    LoadRowState* rs = &ctx->row;
    const int32_t w = rs->srcWidth;
    const int32_t hgt = rs->srcHeight;
    const int32_t outW = rs->outWidth;
    const int32_t outH = rs->outHeight;
    if (rs->scaleMode == kScaleNearest) {
        rs->rowTable = static_cast<int32_t*>(std::malloc(size_t(hgt) * sizeof(int32_t)));
        // Bilevel output: the source column of each output column. Otherwise
        // the output column of each source column.
        const bool bilevel = rs->outputMode == 1;
        const int32_t columns = bilevel ? outW : w;
        rs->columnTable = static_cast<int32_t*>(std::malloc(size_t(columns) * sizeof(int32_t)));
        if (!rs->rowTable || !rs->columnTable) return false;
        int32_t last = -1;
        for (int32_t y = 0; y < hgt; ++y) {
            const auto e = static_cast<int32_t>(int64_t(y) * outH / hgt);
            rs->rowTable[y] = e == last ? -1 : e;
            last = e;
        }
        for (int32_t x = 0; x < columns; ++x)
            rs->columnTable[x] = bilevel ? static_cast<int32_t>(int64_t(x) * w / outW)
                                         : static_cast<int32_t>(int64_t(x) * outW / w);
        return true;
    }
    if (rs->scaleMode == kScaleBox) {
        // Source row y goes to output row y x outH / srcH, source column x
        // to output column x x outW / srcW (truncated): output column X
        // starts at source column ceil(X x srcW / outW), and the table ends
        // with srcW. As srcW >= outW, no output column is empty.
        rs->boxRow = -1;
        rs->boxPlane = 0;
        const size_t sumRows = BoxKeepsEveryRow(rs) ? size_t(outH) : 1;
        rs->rowTable = static_cast<int32_t*>(std::malloc(size_t(hgt) * sizeof(int32_t)));
        rs->columnTable = static_cast<int32_t*>(std::malloc((size_t(w) + 1) * sizeof(int32_t)));
        rs->boxSums = static_cast<uint64_t*>(
            std::calloc(sumRows * size_t(outW) * size_t(rs->smoothSamples), sizeof(uint64_t)));
        rs->boxRowCounts = static_cast<int32_t*>(std::calloc(size_t(outH), sizeof(int32_t)));
        rs->boxLine = static_cast<uint8_t*>(std::malloc(size_t(outW) * 4));
        if (rs->valueBytes) rs->valueLine = static_cast<uint8_t*>(std::malloc(size_t(w) * rs->valueBytes));
        const size_t columnSums = ColumnSumCount(rs);
        if (columnSums)
            rs->columnSums = static_cast<uint16_t*>(std::calloc(columnSums + kColumnSumSlack, sizeof(uint16_t)));
        if (columnSums && rs->premultiply)
            rs->columnProducts = static_cast<uint32_t*>(std::calloc(size_t(w) * 4, sizeof(uint32_t)));
        if (!rs->rowTable || !rs->columnTable || !rs->boxSums || !rs->boxRowCounts || !rs->boxLine ||
            (rs->valueBytes && !rs->valueLine) || (columnSums && !rs->columnSums) ||
            (columnSums && rs->premultiply && !rs->columnProducts))
            return false;
        FillBoxRows(rs->rowTable, hgt, outH, BoxMapsValues(rs) ? ValueRowShare(rs->bitsPerPixel) : 0);
        for (int32_t x = 0; x <= outW; ++x)
            rs->columnTable[x] = static_cast<int32_t>((int64_t(x) * w + outW - 1) / outW);
        const size_t rowSums = size_t(outW) * size_t(rs->smoothSamples);
        rs->wideSums = static_cast<uint16_t*>(std::calloc(rowSums + kWideSumSlack, sizeof(uint16_t)));
        if (!rs->wideSums) return false;
        const int32_t narrowWidth = w / outW;
        for (int32_t c = 0, i = 0; c < outW; ++c)
            for (int32_t k = 0; k < rs->smoothSamples; ++k, ++i)
                rs->wideSums[i] = rs->columnTable[c + 1] - rs->columnTable[c] > narrowWidth ? 0xFFFF : 0;
        if (rs->packedBits == 2 || rs->packedBits == 4) {
            // The fields of a byte, first in the high bits.
            const unsigned bits = rs->packedBits, mask = (1u << bits) - 1;
            for (unsigned b = 0; b < 256; ++b) {
                uint64_t lanes = 0;
                for (unsigned shift = 0; shift < 8; shift += bits) lanes += rs->valueLanes[(b >> shift) & mask];
                rs->byteLanes[b] = lanes;
            }
        }
        return !CountsOnePlanes(rs) || AllocOnePlanes(rs);
    }
    if (rs->scaleMode != kScaleSmooth) return true;
    const int samples = rs->internalBytesPerPixel;
    rs->smoothSamples = samples;
    rs->smoothXs = double(w) / outW;
    rs->smoothYs = double(hgt) / outH;
    rs->smoothDivisor = static_cast<uint64_t>(rs->smoothXs * rs->smoothYs * 1024.0);
    if (rs->smoothDivisor < 1) rs->smoothDivisor = 1;
    rs->smoothRowEdge = rs->smoothYs - 1.0;
    const size_t cells = (size_t(outW) + 10) * size_t(samples);
    rs->smoothLine = static_cast<uint8_t*>(std::malloc(size_t(w) * size_t(samples)));
    rs->accA = static_cast<uint64_t*>(std::calloc(cells, sizeof(uint64_t)));
    rs->accB = static_cast<uint64_t*>(std::calloc(cells, sizeof(uint64_t)));
    rs->columnWeights = static_cast<int32_t*>(std::malloc(size_t(w) * sizeof(int32_t)));
    if (!rs->smoothLine || !rs->accA || !rs->accB || !rs->columnWeights) return false;
    // A column wholly inside the current output column has weight -1; one
    // that straddles the edge has the next column's share of 1024.
    double edge = rs->smoothXs - 1.0;
    for (int32_t x = 0; x < w; ++x) {
        if (x < edge) {
            rs->columnWeights[x] = -1;
        } else {
            const int32_t share = static_cast<int32_t>((x - edge) * 1024.0);
            rs->columnWeights[x] = std::min(std::max(share, 0), 1024);
            edge += rs->smoothXs;
        }
    }
    return true;
}

void ReportProgressBar(LoadContext* ctx) {
    const LoadRowState* rs = &ctx->row;
    if (!(ctx->options.flags & kLoadProgressBar) || rs->totalRows < 1) return;
    const int32_t pos = static_cast<int32_t>(int64_t(rs->rowsDone) * kProgressBarWidth / rs->totalRows);
    if (pos != ctx->progressBarPos) {
        ctx->progressBarPos = pos;
        std::fputc('*', stderr);
    }
}

// Counts one delivered row: row callback, progress, cancel. False when the
// load is cancelled.
bool CountDeliveredRow(LoadContext* ctx) {
    LoadRowState* rs = &ctx->row;
    const LoadOptions& o = ctx->options;
    if (o.rowCallback && o.rowCallback(rs->rowsDone, rs->totalRows, o.rowCallbackUser) != 0) ctx->cancelled = 1;
    ++rs->rowsDone;
    ReportProgressBar(ctx);
    if (ReportLoadProgress(ctx)) ctx->cancelled = 1;
    return !ctx->cancelled;
}

uint8_t* OutputRow(const LoadContext* ctx, int32_t row) {
    return ctx->bitmap->pixels + size_t(row) * size_t(ctx->bitmap->bytesPerRow);
}

// Output row `row` now holds a whole stored row.
void NoteRowStored(LoadRowState* rs, int32_t row) {
    if (rs->rowsStored) rs->rowsStored[row] = 1;
}

void WatchAlpha(LoadContext* ctx, const uint8_t* line, int plane, int32_t count) {
    const LoadRowState* rs = &ctx->row;
    if (ctx->alphaSeen || !(rs->headerFlags & kHeaderMayHaveAlpha) || rs->bitsPerPixel != 32 ||
        rs->outBytesPerPixel != 4)
        return;
    if (rs->separatePlanes) {
        if (plane != 3) return;
        for (int32_t i = 0; i < count; ++i)
            if (line[i]) ctx->alphaSeen = 1;
    } else if (rs->linePixelBytes == 4) {
        for (int32_t i = 0; i < count; ++i)
            if (line[size_t(i) * 4 + 3]) ctx->alphaSeen = 1;
    }
}

// Bilevel output: the unpacked bits of source columns [x, x + count) go to
// output row `row`.
void StoreBilevel(LoadContext* ctx, const uint8_t* bits, int32_t row, int32_t x, int32_t count) {
    LoadRowState* rs = &ctx->row;
    uint8_t* dst = OutputRow(ctx, row);
    if (rs->scaleMode == kScaleNearest) {
        const int32_t* table = rs->columnTable;
        const int32_t* first = std::lower_bound(table, table + rs->outWidth, x);
        const int32_t* end = std::lower_bound(first, table + rs->outWidth, x + count);
        for (const int32_t* p = first; p < end; ++p)
            PutRowBit(dst, int32_t(p - table), GetRowBit(bits, *p - x));
        return;
    }
    if (x % 8 == 0 && (count % 8 == 0 || x + count == rs->srcWidth)) {
        rs->store(rs, bits, 0, dst + x / 8, count);
        return;
    }
    for (int32_t i = 0; i < count; ++i) PutRowBit(dst, x + i, GetRowBit(bits, i));
}

// Declared values of an unpacked line become their grey levels or colours
// (valueBytes each) in the value line, which is returned.
uint8_t* MapValues(const LoadRowState* rs, const uint8_t* line, int32_t count) {
    uint8_t* out = rs->valueLine;
    if (rs->valueBytes == 1) {
        for (int32_t i = 0; i < count; ++i) out[i] = rs->values[line[i]][0];
        return out;
    }
    for (int32_t i = 0; i < count; ++i, out += 3) {
        const uint8_t* v = rs->values[line[i]];
        out[0] = v[0];
        out[1] = v[1];
        out[2] = v[2];
    }
    return rs->valueLine;
}

// Pixels of a run summed in 21-bit lanes before the lanes are added to
// the sums: 8,224 values of at most 255 fill a lane.
constexpr int32_t kLaneRun = 8224;

// Adds lanes of N values (grey levels: one lane) to N sums.
template <int N>
void AddLanes(uint64_t lanes, uint64_t* sums) {
    sums[0] += lanes & 0x1FFFFF;
    if (N == 1) return;
    sums[1] += (lanes >> 21) & 0x1FFFFF;
    sums[2] += lanes >> 42;
}

// Box averaging of declared values: each output column's run of values is
// summed as the N bytes (grey level, or R, G, B) each maps to, in one
// addition of their lanes a value, on two accumulators.
template <int N>
void SumMappedRuns(const LoadRowState* rs, const uint8_t* line, uint64_t* sums) {
    const int32_t* starts = rs->columnTable;
    const uint64_t* lanes = rs->valueLanes;
    for (int32_t c = 0; c < rs->outWidth; ++c, sums += N) {
        const uint8_t* end = line + (starts[c + 1] - starts[c]);
        while (line < end) {
            const uint8_t* part = line + std::min<ptrdiff_t>(end - line, kLaneRun);
            uint64_t a = 0, b = 0;
            for (; part - line >= 2; line += 2) {
                a += lanes[line[0]];
                b += lanes[line[1]];
            }
            if (line < part) a += lanes[*line++];
            AddLanes<N>(a + b, sums);
        }
    }
}

// Box averaging of declared values straight from the reader's row of
// packed B-bit fields (B = 2 or 4), N bytes (grey level, or R, G, B) each:
// the whole bytes of a run are summed a byte at a time (the lanes of its
// fields together), the fields at its ends one by one. One-bit fields of
// rows out of order are counted a byte at a time, their runs following one
// another from column 0.
template <int N, int B>
void SumPackedRuns(const LoadRowState* rs, const uint8_t* row, uint64_t* sums) {
    const int32_t* starts = rs->columnTable;
    if (B == 1) {
        uint32_t whole = 0, before = 0;  // set bits of bytes [0, at), and before the run
        size_t at = 0;
        for (int32_t c = 0; c < rs->outWidth; ++c, sums += N) {
            const uint32_t end = uint32_t(starts[c + 1]), byte = end >> 3;
            for (; at < byte; ++at) whole += kByteOnes.ones[row[at]];
            const uint32_t upTo =
                whole + ((end & 7) ? kByteOnes.ones[row[byte] & uint8_t(0xFF00u >> (end & 7))] : 0);
            const uint32_t ones = upTo - before, zeros = end - uint32_t(starts[c]) - ones;
            before = upTo;
            for (int k = 0; k < N; ++k) sums[k] += uint64_t(ones) * rs->values[1][k] + uint64_t(zeros) * rs->values[0][k];
        }
        return;
    }
    constexpr uint32_t kPerByte = 8 / B, kMask = (1u << B) - 1;
    const uint64_t* lanes = rs->valueLanes;
    const uint64_t* byteLanes = rs->byteLanes;
    const auto field = [&](uint32_t x) { return (row[x / kPerByte] >> (8 - B * (x % kPerByte + 1))) & kMask; };
    for (int32_t c = 0; c < rs->outWidth; ++c, sums += N) {
        const uint32_t end = uint32_t(starts[c + 1]);
        for (uint32_t x = uint32_t(starts[c]); x < end;) {
            const uint32_t part = std::min<uint32_t>(end, x + kLaneRun);
            uint64_t a = 0, b = 0;
            for (; x < part && x % kPerByte; ++x) a += lanes[field(x)];
            for (; x + 2 * kPerByte <= part; x += 2 * kPerByte) {
                a += byteLanes[row[x / kPerByte]];
                b += byteLanes[row[x / kPerByte + 1]];
            }
            for (; x < part; ++x) b += lanes[field(x)];
            AddLanes<N>(a + b, sums);
        }
    }
}

template <int N>
void SumPacked(const LoadRowState* rs, const uint8_t* row, uint64_t* sums) {
    switch (rs->packedBits) {
    case 1: SumPackedRuns<N, 1>(rs, row, sums); return;
    case 2: SumPackedRuns<N, 2>(rs, row, sums); return;
    default: SumPackedRuns<N, 4>(rs, row, sums); return;
    }
}

// One source row (or the part of it from column x): unpack, mirror, scale
// and store at source row t (already turned for bottom-up storage).
void ProcessRow(LoadContext* ctx, const uint8_t* src, int plane, int32_t t, int32_t x, int32_t count) {
    LoadRowState* rs = &ctx->row;
    int32_t outRow = t;
    if (rs->scaleMode == kScaleNearest) {
        outRow = rs->rowTable[t];
        if (outRow < 0) return;
    }
    if (rs->unpackCopies && !rs->mirror && rs->scaleMode != kScaleNearest && rs->outputMode != 1) {
        // Nothing to rearrange: the storer reads the reader's row, which
        // spares a copy of every row (a tenth of a full JPEG decode).
        WatchAlpha(ctx, src, plane, count);
        rs->store(rs, src, plane, OutputRow(ctx, outRow) + size_t(x) * size_t(rs->outBytesPerPixel), count);
        return;
    }
    uint8_t* line = rs->internalLine;
    rs->unpack(rs, src, line, count);
    if (rs->valueBytes) line = MapValues(rs, line, count);
    if (rs->mirror) x = rs->srcWidth - x - count;

    if (rs->outputMode == 1) {
        if (rs->mirror) MirrorBitRow(line, count);
        StoreBilevel(ctx, line, outRow, x, count);
        return;
    }
    const int bytes = rs->linePixelBytes;
    if (rs->mirror) MirrorPixelRow(line, count, unsigned(bytes));
    WatchAlpha(ctx, line, plane, count);

    int32_t outX = x;
    int32_t outCount = count;
    if (rs->scaleMode == kScaleNearest) {
        // Each output column takes the last source column that maps to it,
        // so a block that holds that column writes it, whatever the order of
        // the blocks. Compacted in place: winners never run ahead of their
        // source position, so the copies move left.
        const int32_t* table = rs->columnTable;
        const int32_t last = rs->srcWidth - 1;
        outCount = 0;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t s = x + i;
            const int32_t o = table[s];
            if (s < last && table[s + 1] == o) continue;
            if (outCount == 0) outX = o;
            const int32_t at = o - outX;
            if (at != i) std::memcpy(line + size_t(at) * bytes, line + size_t(i) * bytes, size_t(bytes));
            outCount = at + 1;
        }
        if (outCount == 0) return;
    }
    rs->store(rs, line, plane, OutputRow(ctx, outRow) + size_t(outX) * size_t(rs->outBytesPerPixel), outCount);
}

// Writes accumulator row `acc` as output row number k of the smooth scaling.
void EmitSmoothRow(LoadContext* ctx, const uint64_t* acc) {
    LoadRowState* rs = &ctx->row;
    const int32_t k = rs->smoothRowsOut++;
    if (k >= rs->outHeight) return;
    const size_t n = size_t(rs->outWidth) * size_t(rs->smoothSamples);
    uint8_t* line = rs->internalLine;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t v = acc[i] / rs->smoothDivisor;
        line[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
    const int32_t row = rs->flip ? rs->outHeight - 1 - k : k;
    rs->store(rs, line, 0, OutputRow(ctx, row), rs->outWidth);
}

// Area-averaging reduction, one source row at a time, in fixed point with
// 1024 for a whole source pixel. Accumulators are 64-bit: an output pixel
// may gather hundreds of thousands of source pixels.
void SmoothRow(LoadContext* ctx, const uint8_t* src) {
    LoadRowState* rs = &ctx->row;
    const int32_t w = rs->srcWidth;
    const int s = rs->smoothSamples;
    uint8_t* line = rs->smoothLine;
    rs->unpack(rs, src, line, w);
    if (rs->mirror) MirrorPixelRow(line, w, unsigned(s));
    const int32_t y = rs->smoothRowsIn++;
    if (rs->smoothRowsOut >= rs->outHeight) return;

    uint64_t* a = rs->accA;
    uint64_t* b = rs->accB;
    const int32_t lastColumn = rs->outWidth;  // the slack cell past the row
    int32_t col = 0;
    if (y < rs->smoothRowEdge) {
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = line + size_t(x) * s;
            const int32_t wt = rs->columnWeights[x];
            uint64_t* cur = a + size_t(col) * s;
            if (wt < 0) {
                for (int k = 0; k < s; ++k) cur[k] += uint64_t(p[k]) * 1024;
            } else {
                for (int k = 0; k < s; ++k) {
                    cur[k] += uint64_t(1024 - wt) * p[k];
                    cur[s + k] += uint64_t(wt) * p[k];
                }
                col = std::min(col + 1, lastColumn);
            }
        }
        return;
    }
    double fraction = (double(y) - rs->smoothRowEdge) * 1024.0;
    const uint64_t f = fraction >= 1024.0 ? 1024 : fraction <= 0.0 ? 0 : static_cast<uint64_t>(fraction);
    for (int32_t x = 0; x < w; ++x) {
        const uint8_t* p = line + size_t(x) * s;
        const int32_t wt = rs->columnWeights[x];
        uint64_t* cur = a + size_t(col) * s;
        uint64_t* next = b + size_t(col) * s;
        if (wt < 0) {
            for (int k = 0; k < s; ++k) {
                cur[k] += uint64_t(p[k]) * (1024 - f);
                next[k] += uint64_t(p[k]) * f;
            }
        } else {
            const uint64_t ws = uint64_t(wt);
            for (int k = 0; k < s; ++k) {
                const uint64_t v = p[k];
                cur[k] += (1024 - ws) * (1024 - f) * v / 1024;
                next[k] += (1024 - ws) * f * v / 1024;
                cur[s + k] += (1024 - f) * ws * v / 1024;
                next[s + k] += ws * f * v / 1024;
            }
            col = std::min(col + 1, lastColumn);
        }
    }
    EmitSmoothRow(ctx, a);
    // The next output row starts from what this row left in B.
    rs->accA = b;
    rs->accB = a;
    std::memset(a, 0, (size_t(rs->outWidth) + 10) * size_t(s) * sizeof(uint64_t));
    rs->smoothRowEdge += rs->smoothYs;
}

// Box averaging: the sums of output row `row` (every row's are kept when
// rows come out of order, else only those of the row being gathered).
uint64_t* BoxSumsOf(LoadRowState* rs, int32_t row) {
    const size_t rowSums = size_t(rs->outWidth) * size_t(rs->smoothSamples);
    return BoxKeepsEveryRow(rs) ? rs->boxSums + size_t(row) * rowSums : rs->boxSums;
}

// Rounded means of sums over cells of n pixels: the sum plus n / 2 times a
// 32-bit reciprocal of n, corrected to the exact quotient, so that cells of
// one size share one division (a division per sample costs more than the
// whole full load of a small picture). With m = ceil(2^32 / n) and x below
// 2^32, x x m / 2^32 exceeds x / n by less than 1, so the estimate is the
// quotient or one more; larger sums (cells of millions of pixels) divide.
class CellMean {
public:
    void Divide(uint64_t n) {
        if (n == n_) return;
        n_ = n;
        reciprocal_ = ((uint64_t(1) << 32) + n - 1) / n;
    }
    uint8_t operator()(uint64_t sum) const {
        const uint64_t x = sum + n_ / 2;
        if (x >> 32) return static_cast<uint8_t>(x / n_);
        const uint64_t q = (x * reciprocal_) >> 32;
        return static_cast<uint8_t>(q * n_ > x ? q - 1 : q);
    }

private:
    uint64_t n_ = 0;
    uint64_t reciprocal_ = 0;
};

// The totals of `n` pixels of column sums, `Stride` sums a pixel from `p`:
// total j of the pixels' sums j (j < Stride). Reads up to 8 sums past the
// last pixel (the column sums are allocated with that slack). 32-bit lanes
// hold 65536 pixels' sums; longer runs go in parts.
template <size_t Stride>
void PixelTotals(const uint16_t* p, size_t n, uint64_t* totals) {
    for (size_t k = 0; k < Stride; ++k) totals[k] = 0;
    constexpr size_t kPart = 65536;
    for (size_t done = 0; done < n; done += kPart) {
        const size_t count = std::min(n - done, kPart);
        const uint16_t* q = p + done * Stride;
        uint32_t lanes[4] = {};
        size_t i = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        __m128i a = zero, b = zero;
        if (Stride == 1) {
            for (; i + 8 <= count; i += 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i));
                a = _mm_add_epi32(a, _mm_unpacklo_epi16(v, zero));
                b = _mm_add_epi32(b, _mm_unpackhi_epi16(v, zero));
            }
            a = _mm_add_epi32(a, b);
            a = _mm_add_epi32(a, _mm_srli_si128(a, 8));
            a = _mm_add_epi32(a, _mm_srli_si128(a, 4));
            lanes[0] = uint32_t(_mm_cvtsi128_si32(a));
        } else {
            // Two pixels a step: the first's sums in a, the second's in b.
            for (; i + 2 <= count; i += 2) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i * Stride));
                a = _mm_add_epi32(a, _mm_unpacklo_epi16(v, zero));
                b = _mm_add_epi32(b, Stride == 4 ? _mm_unpackhi_epi16(v, zero)
                                                 : _mm_unpacklo_epi16(_mm_srli_si128(v, 2 * Stride), zero));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), _mm_add_epi32(a, b));
        }
#endif
        for (; i < count; ++i)
            for (size_t k = 0; k < Stride; ++k) lanes[k] += q[i * Stride + k];
        for (size_t k = 0; k < Stride; ++k) totals[k] += lanes[k];
    }
}

// As PixelTotals, of cells whose totals stay below 2^16 (SmallCellTotals)
// and pixels of three or four sums: two pixels a step added in 16-bit
// lanes, the second's onto the first's at the end.
template <size_t Stride>
void SmallPixelTotals(const uint16_t* p, size_t n, uint64_t* totals) {
#if defined(__SSE2__)
    __m128i pairs = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 2 <= n; i += 2) pairs = _mm_add_epi16(pairs, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * Stride)));
    __m128i lanes = _mm_add_epi16(pairs, _mm_srli_si128(pairs, 2 * Stride));
    if (i < n) lanes = _mm_add_epi16(lanes, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i * Stride)));
    alignas(16) uint16_t out[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(out), lanes);
    for (size_t k = 0; k < Stride; ++k) totals[k] = out[k];
#else
    PixelTotals<Stride>(p, n, totals);
#endif
}

// Adds the column sums into `step` sums a cell: pixels of Stride sums from
// `columns`, sample k the pixel's sum offset[k] (planar sums: Stride 1, the
// sample's plane at offset[k]; each sum of 2^groupShift columns), into the
// cell's sum into[k].
template <size_t Stride>
void AddColumnsToCells(const int32_t* starts, int32_t cells, const uint16_t* columns, const int32_t* offset,
                       int samples, const int* into, size_t step, bool small, int groupShift, uint64_t* sums) {
    for (int32_t c = 0; c < cells; ++c, sums += step) {
        const size_t first = size_t(starts[c] >> groupShift), n = size_t((starts[c + 1] - starts[c]) >> groupShift);
        uint64_t totals[4];
        if (Stride == 1) {
            for (int k = 0; k < samples; ++k) {
                PixelTotals<1>(columns + offset[k] + first, n, totals);
                sums[into[k]] += totals[0];
            }
            continue;
        }
        if (small) SmallPixelTotals<Stride>(columns + first * Stride, n, totals);
        else PixelTotals<Stride>(columns + first * Stride, n, totals);
        for (int k = 0; k < samples; ++k) sums[into[k]] += totals[offset[k]];
    }
}

// Adds the totals of the cells of one line of 16-bit column sums (`count`
// sums, each of 2^groupShift columns) into every `step`th sum from `sums`,
// through running totals that wrap at 2^16, left in the line: their
// differences are the cells' totals exactly while no cell's total reaches
// 2^16 (SmallCellTotals). A running total costs an addition a sum where a
// cell's own total costs a loop.
void AddSmallCellTotals(const int32_t* starts, int32_t cells, uint16_t* columns, size_t count, int groupShift,
                        uint64_t* sums, size_t step) {
    size_t i = 0;
#if defined(__SSE2__)
    __m128i carry = _mm_setzero_si128();
    for (; i + 8 <= count; i += 8) {
        auto* at = reinterpret_cast<__m128i*>(columns + i);
        __m128i x = _mm_loadu_si128(at);
        x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
        x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi16(x, _mm_slli_si128(x, 8));
        _mm_storeu_si128(at, _mm_add_epi16(x, carry));
        // The carry takes the eight columns' total (one addition a step).
        const __m128i last = _mm_shufflehi_epi16(x, 0xFF);
        carry = _mm_add_epi16(carry, _mm_unpackhi_epi64(last, last));
    }
#endif
    for (uint16_t run = i ? columns[i - 1] : 0; i < count; ++i) columns[i] = run = uint16_t(run + columns[i]);
    uint16_t before = 0;
    for (int32_t c = 0; c < cells; ++c, sums += step) {
        const uint16_t upTo = columns[(starts[c + 1] >> groupShift) - 1];
        *sums += uint16_t(upTo - before);
        before = upTo;
    }
}

// No cell's total of a sample in the column sums can reach 2^16: the
// widest cells' bytes of the rows summed are fewer than 65536 / 255.
bool SmallCellTotals(const LoadRowState* rs) {
    const int64_t widest = rs->srcWidth / rs->outWidth + 1;
    return widest * rs->columnRows * 255 < 65536;
}

// Box averaging of samples: adds the per-column sums into the sums of the
// output row's cells and clears them.
void FlushColumnSums(LoadRowState* rs, uint64_t* sums) {
    if (rs->columnRows == 0) return;
    const int32_t* starts = rs->columnTable;
    const int32_t cells = rs->outWidth;
    const size_t step = size_t(rs->smoothSamples);
    const bool weighted = rs->premultiply != 0;
    const int samples = weighted ? 4 : int(step);
    // Weighted by alpha: the plain colours go after colour x alpha and alpha.
    const int plainInto[4] = {weighted ? 4 : 0, weighted ? 5 : 1, weighted ? 6 : 2, 3};
    const uint16_t* columns = rs->columnSums;
    const int32_t* offset = rs->columnOffset;
    const bool small = SmallCellTotals(rs);
    const int shift = rs->columnGroup == 2 ? 1 : 0;
    switch (rs->columnStride) {
    case 1:
        if (small) {
            for (int k = 0; k < samples; ++k)
                AddSmallCellTotals(starts, cells, rs->columnSums + offset[k], size_t(rs->srcWidth >> shift), shift,
                                   sums + plainInto[k], step);
            break;
        }
        AddColumnsToCells<1>(starts, cells, columns, offset, samples, plainInto, step, false, shift, sums);
        break;
    case 3: AddColumnsToCells<3>(starts, cells, columns, offset, samples, plainInto, step, small, 0, sums); break;
    default: AddColumnsToCells<4>(starts, cells, columns, offset, samples, plainInto, step, small, 0, sums); break;
    }
    if (weighted) {
        const int productInto[3] = {0, 1, 2};
        for (int32_t c = 0; c < cells; ++c) {
            uint64_t* cell = sums + size_t(c) * step;
            for (int k = 0; k < 3; ++k) {
                const uint32_t* column = rs->columnProducts + rs->columnOffset[k];
                uint64_t total = 0;
                for (int32_t x = starts[c]; x < starts[c + 1]; ++x) total += column[size_t(x) * 4];
                cell[productInto[k]] += total;
            }
        }
        std::memset(rs->columnProducts, 0, size_t(rs->srcWidth) * 4 * sizeof(uint32_t));
    }
    std::memset(rs->columnSums, 0, ColumnSumCount(rs) * sizeof(uint16_t));
    rs->columnRows = 0;
}

// Adds `count` bytes into 16-bit sums, sixteen at a time where SSE2 is there.
void AddBytes(uint16_t* sums, const uint8_t* bytes, size_t count) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        auto* at = reinterpret_cast<__m128i*>(sums + i);
        _mm_storeu_si128(at, _mm_add_epi16(_mm_loadu_si128(at), _mm_unpacklo_epi8(v, zero)));
        _mm_storeu_si128(at + 1, _mm_add_epi16(_mm_loadu_si128(at + 1), _mm_unpackhi_epi8(v, zero)));
    }
#endif
    for (; i < count; ++i) sums[i] += bytes[i];
}

// Adds each byte of `count` four-byte pixels times the pixel's fourth byte
// (its alpha) into 32-bit sums, four a pixel (a product fits 16 bits).
void AddProducts(uint32_t* sums, const uint8_t* pixels, size_t count) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i * 4));
        const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
        // Each pixel's alpha in its four words.
        const __m128i loAlpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, 0xFF), 0xFF);
        const __m128i hiAlpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, 0xFF), 0xFF);
        const __m128i products[2] = {_mm_mullo_epi16(lo, loAlpha), _mm_mullo_epi16(hi, hiAlpha)};
        auto* at = reinterpret_cast<__m128i*>(sums + i * 4);
        for (int h = 0; h < 2; ++h) {
            __m128i* pair = at + 2 * h;
            _mm_storeu_si128(pair, _mm_add_epi32(_mm_loadu_si128(pair), _mm_unpacklo_epi16(products[h], zero)));
            _mm_storeu_si128(pair + 1, _mm_add_epi32(_mm_loadu_si128(pair + 1), _mm_unpackhi_epi16(products[h], zero)));
        }
    }
#endif
    for (; i < count; ++i)
        for (int k = 0; k < 4; ++k) sums[i * 4 + size_t(k)] += uint32_t(pixels[i * 4 + size_t(k)]) * pixels[i * 4 + 3];
}

// Adds `count` bytes (an even count) into 16-bit sums of pairs of them,
// sixteen bytes at a time where SSE2 is there.
void AddBytePairs(uint16_t* sums, const uint8_t* bytes, size_t count) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi16(0x00FF);
    for (; i + 16 <= count; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        auto* at = reinterpret_cast<__m128i*>(sums + i / 2);
        const __m128i pairs = _mm_add_epi16(_mm_and_si128(v, low), _mm_srli_epi16(v, 8));
        _mm_storeu_si128(at, _mm_add_epi16(_mm_loadu_si128(at), pairs));
    }
#endif
    for (; i < count; i += 2) sums[i / 2] = uint16_t(sums[i / 2] + bytes[i] + bytes[i + 1]);
}

// Rows the 16-bit column sums of bytes hold before they could overflow
// (257 x 255 = 65535; of pairs, 128 x 510); the products' 32 bits hold more.
constexpr int32_t kColumnSumRows = 257;
constexpr int32_t kColumnPairRows = 128;

// Box averaging of samples: adds one source row into the column sums.
void AddToColumnSums(LoadContext* ctx, const uint8_t* src, int plane, uint64_t* sums) {
    LoadRowState* rs = &ctx->row;
    const size_t w = size_t(rs->srcWidth);
    const uint8_t* bytes = src;
    if (!rs->columnsFromSource) {
        rs->unpack(rs, src, rs->internalLine, rs->srcWidth);
        bytes = rs->internalLine;
    }
    WatchAlpha(ctx, bytes, plane, rs->srcWidth);
    const bool pairs = rs->columnGroup == 2;
    const auto add = [pairs](uint16_t* sums, const uint8_t* row, size_t count) {
        if (pairs) AddBytePairs(sums, row, count);
        else AddBytes(sums, row, count);
    };
    if (rs->sourcePlanes) {
        for (int p = 0; p < rs->sourcePlanes; ++p)
            add(rs->columnSums + size_t(p) * (w / size_t(rs->columnGroup)), src + size_t(p) * rs->bytesPerPlane, w);
    } else {
        add(rs->columnSums, bytes, w * size_t(rs->columnStride));
    }
    if (rs->premultiply) AddProducts(rs->columnProducts, bytes, w);
    if (++rs->columnRows == (pairs ? kColumnPairRows : kColumnSumRows)) FlushColumnSums(rs, sums);
}

// Box averaging: stores the means of the gathered output row (in the box
// line, `pixelBytes` each).
void StoreBoxLine(LoadContext* ctx, size_t pixelBytes) {
    LoadRowState* rs = &ctx->row;
    if (rs->mirror) MirrorPixelRow(rs->boxLine, rs->outWidth, unsigned(pixelBytes));
    const int32_t row = rs->flip ? rs->outHeight - 1 - rs->boxRow : rs->boxRow;
    rs->store(rs, rs->boxLine, rs->boxPlane, OutputRow(ctx, row), rs->outWidth);
}

// Adds a row of one-bit values (the reader's packed row; its buffer's slack
// covers the last word) into the bit planes of the band's counts.
void AddToOnePlanes(const LoadRowState* rs, const uint8_t* row) {
    uint64_t* planes = rs->onePlanes;
    const size_t words = rs->onePlaneWords - 1, planeWords = rs->onePlaneWords;
    const int32_t count = rs->onePlaneCount;
    for (size_t i = 0; i < words; ++i) {
        uint64_t carry = LoadWord(row + i * 8);
        for (int32_t p = 0; p < count; ++p) {
            uint64_t& plane = planes[size_t(p) * planeWords + i];
            const uint64_t next = plane & carry;
            plane ^= carry;
            carry = next;
        }
    }
}

// The ones the bit planes hold in each window, weighted by plane, added to
// the count of the window's cell (the first of `step` sums a cell).
template <bool Hardware>
inline __attribute__((always_inline)) void CountOnePlanesWith(const LoadRowState* rs, uint64_t* sums, size_t step) {
    const auto* planes = reinterpret_cast<const uint8_t*>(rs->onePlanes);
    const size_t planeBytes = rs->onePlaneWords * sizeof(uint64_t);
    const uint32_t* offsets = rs->windowOffsets;
    const uint32_t* cells = rs->windowCells;
    const uint64_t* masks = rs->windowMasks;
    const int32_t windows = rs->windowCount, count = rs->onePlaneCount;
    for (int32_t i = 0; i < windows; ++i) {
        const uint8_t* at = planes + offsets[i];
        uint64_t ones = 0;
        for (int32_t p = 0; p < count; ++p, at += planeBytes)
            ones += uint64_t(OnesOf<Hardware>(LoadWord(at) & masks[i])) << p;
        sums[size_t(cells[i]) * step] += ones;
    }
}

// Each cell one window: the count of its ones, weighted by plane, into
// `ones`. (Locals throughout: the stores could otherwise alias the row
// state.)
template <bool Hardware>
inline __attribute__((always_inline)) void CountCellOnesWith(const LoadRowState* rs, uint16_t* ones) {
    const auto* planes = reinterpret_cast<const uint8_t*>(rs->onePlanes);
    const size_t planeBytes = rs->onePlaneWords * sizeof(uint64_t);
    const uint32_t* offsets = rs->windowOffsets;
    const uint64_t* masks = rs->windowMasks;
    const int32_t count = rs->onePlaneCount, cells = rs->outWidth;
    for (int32_t c = 0; c < cells; ++c) {
        const uint8_t* at = planes + offsets[c];
        const uint64_t mask = masks[c];
        uint32_t n = OnesOf<Hardware>(LoadWord(at) & mask);
        for (int32_t p = 1; p < count; ++p) n += OnesOf<Hardware>(LoadWord(at += planeBytes) & mask) << p;
        ones[c] = uint16_t(n);
    }
}

PV_POPCNT_TARGET void CountOnePlanesByPopcount(const LoadRowState* rs, uint64_t* sums, size_t step) {
    CountOnePlanesWith<true>(rs, sums, step);
}

void CountOnePlanesByTable(const LoadRowState* rs, uint64_t* sums, size_t step) {
    CountOnePlanesWith<false>(rs, sums, step);
}

PV_POPCNT_TARGET void CountCellOnesByPopcount(const LoadRowState* rs, uint16_t* ones) {
    CountCellOnesWith<true>(rs, ones);
}

void CountCellOnesByTable(const LoadRowState* rs, uint16_t* ones) { CountCellOnesWith<false>(rs, ones); }

// Bytes of an entry of the tables of means of one-bit counts: a grey
// level, or R, G, B and a byte that lets an entry be copied as one word.
size_t CountMeanBytes(const LoadRowState* rs) { return rs->smoothSamples == 1 ? 1 : 4; }

// One-bit counts: builds the tables of the means of every count for the
// two cell widths, for cells of `rowsIn` rows (of at most kCountTableCells
// values), unless they are built.
void CountMeansFor(LoadRowState* rs, int32_t rowsIn) {
    const size_t s = size_t(rs->smoothSamples), stride = CountMeanBytes(rs);
    const uint64_t narrowCells = uint64_t(rs->srcWidth / rs->outWidth) * uint64_t(rowsIn);
    const uint64_t wideCells = narrowCells + uint64_t(rowsIn);
    if (rs->countMeansRows == rowsIn) return;
    rs->countMeansRows = rowsIn;
    for (int wide = 0; wide < 2; ++wide) {
        const uint64_t n = wide ? wideCells : narrowCells;
        CellMean mean;
        mean.Divide(n);
        for (uint64_t ones = 0; ones <= n; ++ones)
            for (size_t k = 0; k < s; ++k)
                rs->countMeans[wide][ones * stride + k] = mean(ones * rs->values[1][k] + (n - ones) * rs->values[0][k]);
    }
}

#if defined(__SSE2__)
// Rounded means of eight 16-bit sums a step, as CellMean computes them, over
// cells of narrowN values or, in the lanes a mask marks, wideN (2 <= narrowN,
// wideN <= 255): x = sum + n / 2 times a 16-bit reciprocal of n is the
// quotient or one more, corrected once. A sum is at most 255 n, so x and the
// estimate times n (at most x + n) stay below 2^16.
class MeanLanes {
public:
    static bool Fit(uint64_t narrowN, uint64_t wideN) { return narrowN >= 2 && wideN <= 255; }
    MeanLanes(uint64_t narrowN, uint64_t wideN)
        : n_(Lanes(narrowN)), nX_(_mm_xor_si128(n_, Lanes(wideN))), half_(Lanes(narrowN / 2)),
          halfX_(_mm_xor_si128(half_, Lanes(wideN / 2))), r_(Lanes(Reciprocal(narrowN))),
          rX_(_mm_xor_si128(r_, Lanes(Reciprocal(wideN)))) {}
    // The cells' sizes, wide where `wide` has all ones.
    __m128i Sizes(__m128i wide) const { return _mm_xor_si128(n_, _mm_and_si128(wide, nX_)); }
    __m128i operator()(__m128i sums, __m128i wide) const {
        const __m128i x = _mm_add_epi16(sums, _mm_xor_si128(half_, _mm_and_si128(wide, halfX_)));
        const __m128i q = _mm_mulhi_epu16(x, _mm_xor_si128(r_, _mm_and_si128(wide, rX_)));
        // One less where the estimate times n passes x.
        const __m128i zero = _mm_setzero_si128();
        const __m128i exact = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_mullo_epi16(q, Sizes(wide)), x), zero);
        return _mm_sub_epi16(_mm_sub_epi16(q, _mm_set1_epi16(1)), exact);
    }

private:
    static __m128i Lanes(uint64_t v) { return _mm_set1_epi16(static_cast<short>(v)); }
    static uint64_t Reciprocal(uint64_t n) { return ((uint64_t(1) << 16) + n - 1) / n; }
    __m128i n_, nX_, half_, halfX_, r_, rX_;  // narrow values, and narrow ^ wide
};
#endif

// Rounded means of the `count` sums of a row's cells into the line, cells
// of `narrowN` values or, for the sums `wide` marks, `wideN`; the sums are
// cleared unless `keep`. Cells of at most 255 values take eight means a
// step (MeanLanes), larger ones a mean at a time: their means are few
// beside the values summed.
void MeansOfSums(uint64_t* sums, const uint16_t* wide, size_t count, uint64_t narrowN, uint64_t wideN, bool keep,
                 uint8_t* line) {
    size_t i = 0;
#if defined(__SSE2__)
    if (MeanLanes::Fit(narrowN, wideN)) {
        const MeanLanes mean(narrowN, wideN);
        const __m128i zero = _mm_setzero_si128();
        for (; i + 8 <= count; i += 8) {
            auto* at = reinterpret_cast<__m128i*>(sums + i);
            __m128i v[4];
            for (int k = 0; k < 4; ++k) v[k] = _mm_loadu_si128(at + k);
            if (!keep)
                for (int k = 0; k < 4; ++k) _mm_storeu_si128(at + k, zero);
            // The low halves of the eight sums, as 16-bit lanes.
            __m128i lo = _mm_unpacklo_epi64(_mm_shuffle_epi32(v[0], 0x08), _mm_shuffle_epi32(v[1], 0x08));
            __m128i hi = _mm_unpacklo_epi64(_mm_shuffle_epi32(v[2], 0x08), _mm_shuffle_epi32(v[3], 0x08));
            lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
            hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
            const __m128i means =
                mean(_mm_packs_epi32(lo, hi), _mm_loadu_si128(reinterpret_cast<const __m128i*>(wide + i)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(line + i), _mm_packus_epi16(means, means));
        }
    }
#endif
    CellMean narrow, wider;
    narrow.Divide(narrowN);
    wider.Divide(wideN);
    for (; i < count; ++i) {
        line[i] = wide[i] ? wider(sums[i]) : narrow(sums[i]);
        if (!keep) sums[i] = 0;
    }
}

// One-bit values, each cell's ones counted (cellOnes, cells of at most
// kCountTableCells values): the means of what the ones and zeros map to.
// Grey levels in cells of at most 255 values are computed eight at a time
// (MeanLanes), the rest taken from the tables of means of every count.
// `scratch` holds a byte a cell.
void MeansOfOnes(LoadRowState* rs, int32_t rowsIn, uint64_t narrowN, uint64_t wideN, uint8_t* line,
                 uint8_t* scratch) {
    const uint16_t* ones = rs->cellOnes;
    const int32_t cells = rs->outWidth;
    const size_t s = size_t(rs->smoothSamples);
    int32_t c = 0;
#if defined(__SSE2__)
    // Two colours that are greys (black and white, most often) are
    // averaged as grey levels and widened to colours.
    const uint8_t(&v)[256][3] = rs->values;
    const bool greys = v[0][0] == v[0][1] && v[0][0] == v[0][2] && v[1][0] == v[1][1] && v[1][0] == v[1][2];
    if ((s == 1 || greys) && MeanLanes::Fit(narrowN, wideN)) {
        const uint16_t* wide = rs->wideSums;
        const int32_t* starts = rs->columnTable;
        const __m128i narrowWidth = _mm_set1_epi32(rs->srcWidth / cells);
        uint8_t* levels = s == 1 ? line : scratch;
        const MeanLanes mean(narrowN, wideN);
        const __m128i zero = _mm_set1_epi16(v[0][0]), one = _mm_set1_epi16(v[1][0]);
        for (; c + 8 <= cells; c += 8) {
            __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wide + c));
            if (s == 3) {
                // The wide marks of eight cells from their widths.
                const auto at = [&](int32_t i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(starts + i)); };
                const __m128i lo = _mm_cmpgt_epi32(_mm_sub_epi32(at(c + 1), at(c)), narrowWidth);
                const __m128i hi = _mm_cmpgt_epi32(_mm_sub_epi32(at(c + 5), at(c + 4)), narrowWidth);
                w = _mm_packs_epi32(lo, hi);
            }
            const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ones + c));
            const __m128i sums =
                _mm_add_epi16(_mm_mullo_epi16(k, one), _mm_mullo_epi16(_mm_sub_epi16(mean.Sizes(w), k), zero));
            const __m128i means = mean(sums, w);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(levels + c), _mm_packus_epi16(means, means));
        }
        if (s == 3)
            for (int32_t i = 0; i < c; ++i) {
                const uint8_t level = levels[i];
                line[size_t(i) * 3] = line[size_t(i) * 3 + 1] = line[size_t(i) * 3 + 2] = level;
            }
    }
#endif
    if (c == cells) return;
    const uint16_t* wide = rs->wideSums;
    CountMeansFor(rs, rowsIn);
    const uint8_t* const means[2] = {rs->countMeans[0], rs->countMeans[1]};
    if (s == 1) {
        for (; c < cells; ++c) line[c] = means[wide[c] ? 1 : 0][ones[c]];
        return;
    }
    // Colours copied a word at a time: the line has a byte a pixel to spare.
    for (; c < cells; ++c) std::memcpy(line + size_t(c) * 3, means[wide[size_t(c) * 3] ? 1 : 0] + size_t(ones[c]) * 4, 4);
}

// Box averaging: writes the gathered output row as the means of its sums.
// Sums kept for every row stay, so a later writing of the row includes
// them; otherwise they are cleared.
void EmitBoxRow(LoadContext* ctx) {
    LoadRowState* rs = &ctx->row;
    if (rs->boxRow < 0) return;
    const int32_t rowsIn = rs->boxRowCounts[rs->boxRow];
    if (rowsIn == 0) return;
    const int32_t outW = rs->outWidth;
    const size_t s = size_t(rs->smoothSamples);
    const int32_t* starts = rs->columnTable;
    uint64_t* sums = BoxSumsOf(rs, rs->boxRow);
    if (rs->columnSums) FlushColumnSums(rs, sums);
    uint8_t* const line = rs->boxLine;
    const bool keep = BoxKeepsEveryRow(rs);
    if (!keep) rs->boxRowCounts[rs->boxRow] = 0;
    const int32_t narrowWidth = rs->srcWidth / outW;
    const uint64_t narrowN = uint64_t(narrowWidth) * uint64_t(rowsIn), wideN = narrowN + uint64_t(rowsIn);
    if (rs->onePlanes) {
        // One-bit values: the ones of each cell, counted from the planes.
        // Small cells of one window each go straight to their means; the
        // counts of others become the sums of what the values map to.
        const bool small = rs->windowCount == outW && wideN <= kCountTableCells;
        if (small) {
            if (rs->onesByPopcount) CountCellOnesByPopcount(rs, rs->cellOnes);
            else CountCellOnesByTable(rs, rs->cellOnes);
        } else {
            if (rs->onesByPopcount) CountOnePlanesByPopcount(rs, sums, s);
            else CountOnePlanesByTable(rs, sums, s);
        }
        std::memset(rs->onePlanes, 0, size_t(rs->onePlaneCount) * rs->onePlaneWords * sizeof(uint64_t));
        if (small) {
            // The row's sums are not used by counts: they hold the levels.
            MeansOfOnes(rs, rowsIn, narrowN, wideN, line, reinterpret_cast<uint8_t*>(sums));
            StoreBoxLine(ctx, s);
            return;
        }
        for (int32_t x = 0; x < outW; ++x) {
            uint64_t* cell = sums + size_t(x) * s;
            const uint64_t ones = cell[0], n = uint64_t(starts[x + 1] - starts[x]) * uint64_t(rowsIn);
            for (size_t k = 0; k < s; ++k) cell[k] = ones * rs->values[1][k] + (n - ones) * rs->values[0][k];
        }
    }
    if (!rs->premultiply) {
        MeansOfSums(sums, rs->wideSums, size_t(outW) * s, narrowN, wideN, keep, line);
        StoreBoxLine(ctx, s);
        return;
    }
    // Colours weighted by alpha; where alpha is zero throughout, the plain
    // means (an alpha channel that turns out empty means none). (Locals
    // throughout: the stores into the line could otherwise alias the row
    // state.)
    CellMean narrow, wide, weighted;
    narrow.Divide(narrowN);
    wide.Divide(wideN);
    for (int32_t x = 0; x < outW; ++x) {
        const CellMean& mean = starts[x + 1] - starts[x] == narrowWidth ? narrow : wide;
        const uint64_t* cell = sums + size_t(x) * s;
        const uint64_t alpha = cell[3];
        uint8_t* out = line + size_t(x) * 4;
        if (alpha) {
            weighted.Divide(alpha);
            for (int k = 0; k < 3; ++k) out[k] = weighted(cell[k]);
        } else {
            for (int k = 0; k < 3; ++k) out[k] = mean(cell[4 + k]);
        }
        out[3] = mean(alpha);
    }
    // Cleared in one go: a small clearing per cell stalls the loads that follow.
    if (!keep) std::memset(sums, 0, size_t(outW) * s * sizeof(uint64_t));
    StoreBoxLine(ctx, 4);
}

// Box averaging: adds source row y (as delivered, before any flip) of
// `plane` to the sums of its output row, writing the row gathered before
// when y (or the plane) starts another. Rows the load drops are passed by.
void BoxRow(LoadContext* ctx, const uint8_t* src, int32_t y, int plane) {
    LoadRowState* rs = &ctx->row;
    const int32_t row = rs->rowTable[y];
    if (row < 0) return;
    if (row != rs->boxRow || plane != rs->boxPlane) {
        EmitBoxRow(ctx);
        rs->boxRow = row;
        rs->boxPlane = plane;
    }
    ++rs->boxRowCounts[row];
    if (rs->onePlanes) {
        AddToOnePlanes(rs, src);
        return;
    }
    uint64_t* sums = BoxSumsOf(rs, row);
    if (rs->columnSums) {
        AddToColumnSums(ctx, src, plane, sums);
        return;
    }
    if (rs->packedBits) {
        if (rs->valueBytes == 1) SumPacked<1>(rs, src, sums);
        else SumPacked<3>(rs, src, sums);
        return;
    }
    const uint8_t* line = src;
    if (!rs->unpackCopies) {
        rs->unpack(rs, src, rs->internalLine, rs->srcWidth);
        line = rs->internalLine;
    }
    // Each output column's run of values is summed as what they map to.
    if (rs->valueBytes == 1) SumMappedRuns<1>(rs, line, sums);
    else SumMappedRuns<3>(rs, line, sums);
}

// Blocks of columns cannot be summed row by row: before any row was summed,
// the box averaging becomes the nearest scaling over the same tables (the
// first source row of each output row kept).
void BoxToNearest(LoadRowState* rs) {
    for (int32_t x = 0; x < rs->srcWidth; ++x)
        rs->columnTable[x] = static_cast<int32_t>(int64_t(x) * rs->outWidth / rs->srcWidth);
    int32_t last = -1;
    for (int32_t y = 0; y < rs->srcHeight; ++y) {
        const auto e = static_cast<int32_t>(int64_t(y) * rs->outHeight / rs->srcHeight);
        rs->rowTable[y] = e == last ? -1 : e;
        last = e;
    }
    rs->scaleMode = kScaleNearest;
}

// Bytes of the output bitmap of the row state's output size and mode.
uint64_t OutputBytes(const LoadRowState* rs, int16_t alignment) {
    const int32_t bits = rs->outputMode == 1 ? 1 : 8 * rs->outBytesPerPixel;
    return uint64_t(uint32_t(AlignedRowBytes(rs->outWidth, bits, alignment))) * uint64_t(rs->outHeight);
}

// True when every store of the load writes whole pixels of a whole output
// row, so that the rows it stored can be told apart (rowsStored) and the
// bitmap needs no zeroing up front. Bilevel bits, separate planes and scaled
// rows are stored in parts, onto zeroed pixels.
bool StoresWholeRows(const LoadRowState* rs) {
    return rs->scaleMode == kScaleNone && !rs->separatePlanes && rs->outputMode != 1;
}

// Allocates the output bitmap of the row state's output size and mode, its
// rows aligned to `alignment` (at least 1), zeroed unless the load stores
// whole rows. False when out of memory or too large.
bool AllocOutputRows(LoadContext* ctx, int16_t alignment) {
    LoadRowState* rs = &ctx->row;
    const int32_t bits = rs->outputMode == 1 ? 1 : 8 * rs->outBytesPerPixel;
    const int32_t bytesPerRow = AlignedRowBytes(rs->outWidth, bits, alignment);
    FreeAndClear(rs->rowsStored);
    const bool whole = StoresWholeRows(rs);
    if (whole && !(rs->rowsStored = static_cast<uint8_t*>(std::calloc(size_t(rs->outHeight), 1)))) return false;
    if (!AllocOutputBitmap(ctx->bitmap, rs->outputMode, bytesPerRow, rs->outWidth, rs->outHeight,
                           whole ? kUnsetPixels : kZeroedPixels))
        return false;
    ctx->bitmap->rowAlignment = alignment;
    return true;
}

// The bytes of the load's budget in use: BeginImage's buffers and what the
// reader has reserved for its own.
uint64_t BudgetTaken(const LoadContext* ctx) { return ctx->row.committedBytes + ctx->readerBytes; }

// True when `bytes` more, beside what is taken already, stay within the
// load's budget.
bool FitsBudget(const LoadContext* ctx, uint64_t bytes) {
    const uint64_t budget = GetLoadMemoryBudget(), taken = BudgetTaken(ctx);
    return taken <= budget && bytes <= budget - taken;
}

// A block that does not span the whole row cannot go through the smooth
// scaling as rows arrive: the picture is then loaded at full size and reduced
// at the end. 0 done, 1 out of memory.
int DeferSmoothScaling(LoadContext* ctx) {
    LoadRowState* rs = &ctx->row;
    FreeAndClear(rs->smoothLine);
    FreeAndClear(rs->accA);
    FreeAndClear(rs->accB);
    FreeAndClear(rs->columnWeights);
    rs->scaleMode = kScaleSmoothAfterLoad;
    rs->outWidth = rs->srcWidth;
    rs->outHeight = rs->srcHeight;
    const int16_t alignment = ctx->bitmap->rowAlignment;
    DiscardPixels(ctx->bitmap);
    // Counted on top of what BeginImage took: the buffers just freed were
    // small beside the full-size picture.
    const uint64_t full = OutputBytes(rs, alignment);
    if (!FitsBudget(ctx, full)) return kLoadNoMemory;
    rs->committedBytes += full;
    return AllocOutputRows(ctx, alignment) ? kLoadOk : kLoadNoMemory;
}

// Plane index of a delivery, and the restart of "next row" counting when a
// new plane begins.
int NormalisePlane(LoadRowState* rs, int plane) {
    if (plane < 0 || !rs->separatePlanes || plane >= rs->planes) plane = 0;
    if (plane != rs->runningPlane) {
        rs->runningPlane = plane;
        rs->runningRow = 0;
    }
    return plane;
}

std::atomic<uint64_t> gLoadBudget{kDefaultLoadMemoryBudget};

}  // namespace

bool AllowHardwareBitCounts(bool allowed) { return gHardwareBitCounts.exchange(allowed); }

uint64_t SetLoadMemoryBudget(uint64_t bytes) {
    return gLoadBudget.exchange(bytes ? bytes : kDefaultLoadMemoryBudget);
}

uint64_t GetLoadMemoryBudget() { return gLoadBudget.load(); }

bool ReserveReaderMemory(LoadContext* ctx, uint64_t bytes) {
    if (!FitsBudget(ctx, bytes)) return false;
    ctx->readerBytes += bytes;
    return true;
}

void ReleaseReaderMemory(LoadContext* ctx, uint64_t bytes) {
    ctx->readerBytes = bytes < ctx->readerBytes ? ctx->readerBytes - bytes : 0;
}

uint64_t LoadMemoryLeft(const LoadContext* ctx) {
    const uint64_t budget = GetLoadMemoryBudget(), taken = BudgetTaken(ctx);
    return budget > taken ? budget - taken : 0;
}

void ClearImageHeader(ImageHeader* h) {
    if (!h) return;
    std::memset(h, 0, sizeof *h);
    h->rowsPerCall = 1;
    h->planes = 1;
    h->bitsPerPlane = 1;
    h->fullBitsPerSample = 8;
    h->fullComponents = 1;
    h->transparentIndex = -1;
}

void ReleaseLoadRows(LoadRowState* rs) {
    FreeAndClear(rs->srcBuffer);
    FreeAndClear(rs->unpackScratch);
    FreeAndClear(rs->internalLine);
    FreeAndClear(rs->rowTable);
    FreeAndClear(rs->columnTable);
    FreeAndClear(rs->smoothLine);
    FreeAndClear(rs->accA);
    FreeAndClear(rs->accB);
    FreeAndClear(rs->columnWeights);
    FreeAndClear(rs->boxSums);
    FreeAndClear(rs->boxRowCounts);
    FreeAndClear(rs->boxLine);
    FreeAndClear(rs->valueLine);
    FreeAndClear(rs->columnSums);
    FreeAndClear(rs->columnProducts);
    FreeAndClear(rs->wideSums);
    FreeAndClear(rs->onePlanes);
    FreeAndClear(rs->windowOffsets);
    FreeAndClear(rs->windowCells);
    FreeAndClear(rs->windowMasks);
    FreeAndClear(rs->cellOnes);
    FreeAndClear(rs->rowsStored);
    rs->active = 0;
}

int AllocOutputBitmap(Bitmap* b, uint32_t mode, int32_t bytesPerRow, int32_t width, int32_t height, int pixels) {
    std::memset(b, 0, sizeof *b);
    if (bytesPerRow < 1 || width < 1 || height < 1 || int64_t(bytesPerRow) * height > std::numeric_limits<int32_t>::max())
        return 0;
    if (pixels != kNoPixels) {
        const size_t bytes = size_t(bytesPerRow) * size_t(height);
        b->pixels = static_cast<uint8_t*>(pixels == kZeroedPixels ? std::calloc(bytes, 1) : std::malloc(bytes));
        if (!b->pixels) return 0;
    }
    b->width = width;
    b->height = height;
    b->bytesPerRow = bytesPerRow;
    b->pixelType = static_cast<uint16_t>(mode);
    b->paletteCount = 0;
    b->transparentIndex = -1;
    return 1;
}

int BeginImage(LoadContext* ctx, ImageHeader* h) {
    if (!ctx || !h) return kLoadNotRecognised;
    LoadRowState* rs = &ctx->row;
    // A second declaration in one load replaces the picture begun before.
    ReleaseLoadRows(rs);
    DiscardPixels(ctx->bitmap);
    std::memset(rs, 0, sizeof *rs);
    ctx->pictureBegun = 1;
    ctx->progressBarPos = 0;  // the bar starts empty: one star per sixtieth
    ctx->alphaSeen = 0;

    const int planes = h->planes;
    const int bits = h->bitsPerPlane;
    const int c = h->components;
    const int bpp = planes * bits;
    if (planes < 1 || bits < 1 || bpp > 32 || c < 0 || c > 4) return kLoadNotRecognised;
    if (h->width < 1 || h->width >= kSideLimit || h->height < 1 || h->height >= kSideLimit) return kLoadNotRecognised;
    if (h->rowsPerCall < 1 || (h->rowsPerCall > h->height && h->rowsPerCall > kBlockRows)) return kLoadNotRecognised;

    int32_t xres = h->xResolution;
    int32_t yres = h->yResolution;
    if (!(xres > 2 && yres > 2 && xres <= 10000 && yres <= 10000)) xres = yres = 0;

    FillInfo(ctx, h, xres, yres);
    if (ctx->infoOnly) return kLoadInfoStop;
    LoadOptions& o = ctx->options;
    if (o.flags & kLoadVerbose) PrintRecognised(ctx, h, bpp, xres, yres);

    uint32_t headerFlags = h->flags;
    if (headerFlags & kColourSpaceFlags) o.flags |= kLoadPreferThreeBytes;
    if (xres == 0) xres = yres = 72;
    if ((headerFlags & kHeaderSeparatePlanes) && planes == 1 && c < 1) headerFlags &= ~uint32_t(kHeaderSeparatePlanes);
    // Samples deeper than 8 bits: kept only when the load asks for them,
    // one grey, three colour or four samples in one plane, and only where
    // the end of the load has nothing to convert.
    const bool deep = c >= 1 && bits > 8;
    if (deep && (!(o.flags & kLoadKeepDeepSamples) || planes != 1 || c == 2 || !DeepKeepsItsSpace(headerFlags, o.flags)))
        return kLoadNotRecognised;

    rs->srcWidth = h->width;
    rs->srcHeight = h->height;
    rs->headerFlags = headerFlags;
    rs->rowsPerCall = h->rowsPerCall;
    rs->orientation = h->orientation;
    rs->bitsPerPlane = int16_t(bits);
    rs->planes = int16_t(planes);
    rs->bitsPerPixel = bpp;
    rs->bytesPerPlane = h->bytesPerPlane;
    rs->transparentIndex = h->transparentIndex;
    rs->xResolution = xres;
    rs->yResolution = yres;
    rs->separatePlanes = (headerFlags & kHeaderSeparatePlanes) ? 1 : 0;
    rs->mirror = ((h->orientation ^ o.orientation) & 0x1) ? 1 : 0;
    rs->flip = ((h->orientation ^ o.orientation) & 0x10) ? 1 : 0;
    rs->alphaFill = o.alphaValue;
    rs->outputMode = ChooseOutputMode(headerFlags, bpp, c, o.flags);
    rs->outBytesPerPixel = rs->outputMode == 1952 ? 4 : rs->outputMode == 80 ? 3 : 1;
    rs->internalBytesPerPixel = c >= 1 ? c : bpp <= 8 ? 1 : bpp <= 24 ? 3 : 4;
    rs->sampleBytes = 1;
    if (deep) {
        const bool wide = bits > 16;
        const bool four = rs->outputMode == 1952;
        rs->sampleBytes = wide ? 4 : 2;
        rs->outputMode = four ? (wide ? kModeDeep32x4 : kModeDeep16x4) : (wide ? kModeDeep32 : kModeDeep16);
        rs->outBytesPerPixel = (four ? 4 : c) * rs->sampleBytes;
        rs->internalBytesPerPixel = c * rs->sampleBytes;
        const uint32_t maxSample = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        rs->deepAlpha = uint32_t(uint64_t(maxSample) * o.alphaValue / 255);
    }
    rs->finishedBits = bpp;
    rs->totalRows = rs->separatePlanes ? planes * h->height : h->height;
    rs->lastPercent = -1;
    rs->runningPlane = 0;

    if (rs->separatePlanes) rs->srcBytesPerRow = size_t(h->width);
    else if (c < 1) rs->srcBytesPerRow = size_t(planes) * h->bytesPerPlane;
    else rs->srcBytesPerRow = size_t(rs->sampleBytes) * size_t(c) * size_t(h->width);

    // The scaling comes first: averaging declared values changes the output
    // the converters are chosen for.
    ChooseScaling(ctx, h);
    UnpackPlan plan;
    if (!PlanReadConverters(rs, &plan)) return kLoadNotRecognised;
    PlanColumnSums(rs, plan);
    SelectReadConverters(rs, plan, o.pixelOrder);
    rs->onesByPopcount = gHardwareBitCounts.load() && ProcessorCountsOnes();

    // Everything the load will hold is sized, and weighed against the budget
    // together with what the reader holds, before any of it is allocated.
    const int16_t alignment = o.rowAlignment < 1 ? 1 : o.rowAlignment;
    size_t bufferBytes;
    if (!CheckedMul(rs->srcBytesPerRow, size_t(rs->rowsPerCall), &bufferBytes) ||
        !CheckedAdd(bufferBytes, 1024, &bufferBytes) || bufferBytes > kBufferLimit)
        return kLoadNoMemory;
    const size_t lineBytes = std::max<size_t>(size_t(h->width) * size_t(std::max(rs->internalBytesPerPixel, 1)), 4);
    uint64_t needed = OutputBytes(rs, alignment);
    needed += uint64_t(bufferBytes) + plan.scratchBytes + lineBytes + ScalingTableBytes(rs);
    if (StoresWholeRows(rs)) needed += uint64_t(rs->outHeight);  // rowsStored
    if (!FitsBudget(ctx, needed)) return kLoadNoMemory;
    rs->committedBytes = needed;

    int result = kLoadNoMemory;
    do {
        if (!AllocScalingTables(ctx)) break;
        if (!AllocOutputRows(ctx, alignment)) break;
        rs->srcBuffer = static_cast<uint8_t*>(std::calloc(bufferBytes, 1));
        if (!rs->srcBuffer) break;
        if (plan.scratchBytes) {
            rs->unpackScratch = static_cast<uint8_t*>(std::calloc(plan.scratchBytes, 1));
            if (!rs->unpackScratch) break;
        }
        rs->internalLine = static_cast<uint8_t*>(std::calloc(lineBytes, 1));
        if (!rs->internalLine) break;
        result = kLoadOk;
    } while (false);
    if (result != kLoadOk) {
        ReleaseLoadRows(rs);
        DiscardPixels(ctx->bitmap);
        return result;
    }

    h->rowBuffer = rs->srcBuffer;
    rs->active = 1;
    if (o.flags & kLoadProgressBar) {
        for (int i = 0; i < kProgressBarWidth; ++i) std::fputc('-', stderr);
        std::fputc('\r', stderr);
    }
    return kLoadOk;
}

int PutScanlines(LoadContext* ctx, int plane, int firstRow, int rowCount) {
    if (!ctx) return kLoadOk;
    if (ctx->cancelled) return kLoadCancelled;
    LoadRowState* rs = &ctx->row;
    if (!rs->active || rowCount < 1) return kLoadOk;
    rowCount = std::min(rowCount, rs->rowsPerCall);
    plane = NormalisePlane(rs, plane);
    int64_t y = firstRow < 0 ? rs->runningRow : firstRow;
    for (int i = 0; i < rowCount; ++i, ++y) {
        // Rows past the height are dropped, never wrapped.
        if (y >= rs->srcHeight) break;
        rs->runningRow = int32_t(y + 1);
        if (!CountDeliveredRow(ctx)) break;
        const uint8_t* src = rs->srcBuffer + size_t(i) * rs->srcBytesPerRow;
        if (rs->scaleMode == kScaleSmooth) {
            SmoothRow(ctx, src);
            continue;
        }
        if (rs->scaleMode == kScaleBox) {
            BoxRow(ctx, src, int32_t(y), plane);
            continue;
        }
        const int32_t t = rs->flip ? rs->srcHeight - 1 - int32_t(y) : int32_t(y);
        ProcessRow(ctx, src, plane, t, 0, rs->srcWidth);
        NoteRowStored(rs, t);
    }
    return ctx->cancelled ? kLoadCancelled : kLoadOk;
}

uint8_t* InPlaceRow(LoadContext* ctx, int32_t row) {
    if (!ctx) return nullptr;
    const LoadRowState* rs = &ctx->row;
    if (!rs->active || !rs->rowsUnchanged || rs->mirror || rs->scaleMode != kScaleNone || rs->planes != 1 ||
        row < 0 || row >= rs->srcHeight)
        return nullptr;
    return OutputRow(ctx, rs->flip ? rs->srcHeight - 1 - row : row);
}

bool LoadUsesRow(const LoadContext* ctx, int32_t row) {
    if (!ctx) return true;
    const LoadRowState* rs = &ctx->row;
    if (!rs->active || !rs->rowTable || row < 0 || row >= rs->srcHeight) return true;
    if (rs->scaleMode == kScaleBox) return rs->rowTable[row] >= 0;
    if (rs->scaleMode != kScaleNearest) return true;
    return rs->rowTable[rs->flip ? rs->srcHeight - 1 - row : row] >= 0;
}

int PutRowsInPlace(LoadContext* ctx, int32_t firstRow, int32_t rowCount) {
    if (!ctx) return kLoadOk;
    if (ctx->cancelled) return kLoadCancelled;
    LoadRowState* rs = &ctx->row;
    const int64_t end = std::min<int64_t>(int64_t(firstRow) + rowCount, rs->srcHeight);
    for (int32_t y = std::max(firstRow, 0); y < end; ++y) {
        const uint8_t* row = InPlaceRow(ctx, y);
        if (!row) break;
        rs->runningRow = y + 1;
        NoteRowStored(rs, rs->flip ? rs->srcHeight - 1 - y : y);
        if (!CountDeliveredRow(ctx)) break;
        WatchAlpha(ctx, row, 0, rs->srcWidth);
    }
    return ctx->cancelled ? kLoadCancelled : kLoadOk;
}

int PutStripRows(LoadContext* ctx, int plane, int firstRow, int rowCount, int x, int columns) {
    if (!ctx) return kLoadOk;
    if (ctx->cancelled) return kLoadCancelled;
    LoadRowState* rs = &ctx->row;
    if (!rs->active || rowCount < 1 || x < 0 || x >= rs->srcWidth || columns < 1) return kLoadOk;
    columns = std::min(columns, rs->srcWidth - x);
    rowCount = std::min(rowCount, rs->rowsPerCall);
    if (rs->scaleMode == kScaleSmooth && columns != rs->srcWidth) {
        if (rs->smoothRowsIn > 0) return kLoadOk;  // a reader that mixes rows and blocks
        const int deferred = DeferSmoothScaling(ctx);
        if (deferred != kLoadOk) return deferred;
    }
    if (rs->scaleMode == kScaleBox && columns != rs->srcWidth) {
        if (rs->boxRow >= 0) return kLoadOk;  // a reader that mixes rows and blocks
        BoxToNearest(rs);
    }
    // Rows stored in blocks cannot be told whole: the bitmap is zeroed
    // where nothing was stored yet, as if it had been from the start.
    if (columns != rs->srcWidth && !FinishOutputRows(ctx)) return kLoadCancelled;
    plane = NormalisePlane(rs, plane);
    int64_t y = firstRow < 0 ? rs->runningRow : firstRow;
    for (int i = 0; i < rowCount; ++i, ++y) {
        if (y >= rs->srcHeight) break;
        if (x + columns == rs->srcWidth) rs->runningRow = int32_t(y + 1);
        // Progress counts whole rows' worth of delivered columns.
        rs->stripColumns += columns;
        while (rs->stripColumns >= rs->srcWidth && !ctx->cancelled) {
            rs->stripColumns -= rs->srcWidth;
            CountDeliveredRow(ctx);
        }
        if (ctx->cancelled) break;
        const uint8_t* src = rs->srcBuffer + size_t(i) * rs->srcBytesPerRow;
        if (rs->scaleMode == kScaleSmooth) {
            SmoothRow(ctx, src);
            continue;
        }
        if (rs->scaleMode == kScaleBox) {
            BoxRow(ctx, src, int32_t(y), plane);
            continue;
        }
        const int32_t t = rs->flip ? rs->srcHeight - 1 - int32_t(y) : int32_t(y);
        ProcessRow(ctx, src, plane, t, x, columns);
        NoteRowStored(rs, t);
    }
    return ctx->cancelled ? kLoadCancelled : kLoadOk;
}

int CheckLoadCancelled(LoadContext* ctx) {
    if (!ctx) return 0;
    const LoadOptions& o = ctx->options;
    if (!ctx->cancelled && o.rowCallback && o.rowCallback(0, 1, o.rowCallbackUser) != 0) ctx->cancelled = 1;
    // The thumbnail worker's Cancel comes through the cancel callback.
    return AskLoadCancel(ctx);
}

int AskLoadCancel(LoadContext* ctx) {
    const LoadOptions& o = ctx->options;
    if (!ctx->cancelled && o.cancelCallback && (o.cancelCallback(o.cancelUser) & 0xFF) != 0) ctx->cancelled = 1;
    return ctx->cancelled ? 1 : 0;
}

int ReportLoadProgress(LoadContext* ctx) {
    LoadRowState* rs = &ctx->row;
    const LoadOptions& o = ctx->options;
    if (o.cancelCallback && (o.cancelCallback(o.cancelUser) & 0xFF) != 0) return 1;
    // The percentage is worked out only when the rows reach its next step.
    if (rs->totalRows < 1 || rs->rowsDone < rs->nextPercentRow) return 0;
    const auto percent = static_cast<int32_t>(int64_t(rs->rowsDone) * 100 / rs->totalRows);
    rs->nextPercentRow = static_cast<int32_t>((int64_t(percent + 1) * rs->totalRows + 99) / 100);
    if (percent != rs->lastPercent) {
        rs->lastPercent = percent;
        if (o.progressCallback) o.progressCallback(percent, o.progressUser);
    }
    return 0;
}

// Emits the last output row of the smooth or box scaling, which no later
// source row completes (EndImage).
void FlushScaledRow(LoadContext* ctx) {
    LoadRowState* rs = &ctx->row;
    if (rs->scaleMode == kScaleBox) {
        if (rs->boxSums) EmitBoxRow(ctx);
        return;
    }
    if (rs->scaleMode != kScaleSmooth || !rs->accA || rs->smoothRowsIn == 0) return;
    if (rs->smoothRowsOut < rs->outHeight) EmitSmoothRow(ctx, rs->accA);
}

bool FinishOutputRows(LoadContext* ctx) {
    LoadRowState* rs = &ctx->row;
    if (!rs->rowsStored) return true;
    const size_t stride = size_t(ctx->bitmap->bytesPerRow);
    const size_t used = size_t(rs->outWidth) * size_t(rs->outBytesPerPixel);
    for (int32_t y = 0; y < rs->outHeight; ++y) {
        uint8_t* row = OutputRow(ctx, y);
        if (!rs->rowsStored[y]) {
            // Rows that never came (a damaged file's, a large picture's
            // worth) take a while to clear: a cancel stops it.
            if (AskLoadCancel(ctx)) return false;
            std::memset(row, 0, stride);
        } else if (stride > used) {
            std::memset(row + used, 0, stride - used);
        }
    }
    FreeAndClear(rs->rowsStored);
    return true;
}
