// The PNG reader over libpng (with the APNG extension): still pictures row by
// row, interlaced pictures in the bitmap's own rows (or, when scaled or
// converted, in a block of their even rows), and an APNG frame composed on an
// RGBA canvas, all read progressively (see "Reading progressively"). Texts,
// the ICC profile and an IPTC raw profile go to the load's comment, texts
// and metadata; the text chunks are read here, not by libpng (see "Text
// chunks").
//
// Portable: no platform headers. libpng reports fatal errors by a long jump
// back to the function that set the jump point; everything that must survive
// the jump lives in the heap-allocated PngLoad, and no function between the
// jump point and libpng holds objects with destructors.
#include "pngreader.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

#include "../checked.h"
#include "../fileio.h"
#include "../loadcontext.h"
#include "../metadata.h"
#include "../pixelrows.h"
#include "../textutil.h"
#include "readerio.h"

namespace {

constexpr png_uint_32 kSideLimit = 399999;  // BeginImage refuses 400000 and above
constexpr uint16_t kCompressionZip = 4;
constexpr char kIptcKey[] = "Raw profile type iptc";

// What a file's texts may cost a load. One text: 1 MiB, far beyond any
// comment or property a user reads (and the limit Pillow sets); a longer
// text is dropped. All texts of a file: 4 MiB read or inflated, many times
// what pictures carry (an XMP packet with a preview runs to some hundred
// kilobytes), while a hostile file's texts cost a load a few hundredths of a
// second at most (zlib inflates runs of one byte at some 3 ns a byte); and at
// most 1000 texts (libpng's own default count of text chunks). Once either
// is spent, later texts are dropped unread. The picture loads either way.
constexpr size_t kTextLimit = size_t(1) << 20;
constexpr uint64_t kTextsLimit = uint64_t(4) << 20;
constexpr int kTextCountLimit = 1000;
// Cancel is asked at every chunk and after every this many bytes read or
// inflated.
constexpr uint64_t kCancelEvery = 64 * 1024;

constexpr uint32_t ChunkName(const char (&name)[5]) {
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
           uint32_t(uint8_t(name[3]));
}
constexpr uint32_t kChunkIhdr = ChunkName("IHDR"), kChunkIdat = ChunkName("IDAT"), kChunkFdat = ChunkName("fdAT"),
                   kChunkText = ChunkName("tEXt"), kChunkZtxt = ChunkName("zTXt"), kChunkItxt = ChunkName("iTXt"),
                   kChunkFctl = ChunkName("fcTL");
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;
constexpr uint64_t kSignatureBytes = 8;

// What a library error means at this point of the load.
enum PngPhase {
    kPhaseInfo,   // before the image information is complete: not a PNG (2)
    kPhaseSetup,  // before BeginImage: file not complete (4)
    kPhaseRows,   // rows and end chunks: EndImage if needed, then 15, 0 or 4
};

// Where the bytes libpng reads stand in the file's chunks (ReadChunks).
struct ChunkStream {
    uint64_t passLeft;       // bytes of the signature or of the current chunk still to pass on
    uint8_t header[8];       // a chunk's length and type, read ahead, passed on before its data
    uint8_t headerLength;
    uint8_t headerAt;
    uint8_t ihdrSeen;        // IHDR has passed: a text chunk before it is left to libpng to refuse
    uint8_t imageSeen;       // image data (IDAT, fdAT) have passed: later texts are after the image
    uint8_t fileEnded;
    uint64_t sinceAsked;     // bytes read or inflated since Cancel was last asked
};

// A picture-sized block of RGBA rows with its row pointers for libpng.
struct RowBlock {
    uint8_t* pixels;
    png_bytep* rows;
    size_t stride;
};

// An animation frame's place on the canvas and what follows it.
struct FrameControl {
    png_uint_32 width, height, x, y;
    png_byte dispose, blend;
};

struct PngLoad {
    PictureFile* file;
    int64_t start;        // where the PNG begins in the file
    LoadContext* ctx;
    const char* description;
    png_structp png;
    png_infop info;
    png_infop endInfo;
    PngPhase phase;
    int status;           // last PutScanlines answer
    int ended;            // EndImage has been called
    int complete;         // the progressive reader reached the end chunk
    int stopCode;         // a callback's reason to stop the progressive reader
    int cancelled;        // Cancel was answered while the chunks were read
    ChunkStream chunks;
    uint8_t skipTextsBefore;  // the texts before the image were taken by an earlier reading
    uint8_t takeTextsAfter;   // the reader has the picture and reads the chunks after it
    uint64_t textBytesLeft;   // of kTextsLimit
    int textsLeft;            // of kTextCountLimit
    uint8_t interlaced;   // the rows come in the seven passes
    uint8_t inPlace;      // interlaced rows are decoded in the bitmap's own rows
    uint8_t feed[4096];   // bytes handed to the progressive reader
    uint8_t* whole;       // the rest of a chunk handed to it in one piece (FeedWholeChunk)
    size_t wholeBytes;    // what `whole` holds room for, reserved in the load's budget
    int isPalette;
    uint8_t palette[768];
    uint8_t* block;       // interlaced pictures scaled or converted: the even rows
    RowBlock canvas;      // APNG: the composed picture
    RowBlock saved;       // APNG: what a "previous" disposal restores
    RowBlock frame;       // APNG: the frame being read
    uint64_t blocksReserved;  // APNG: what the blocks hold, reserved in the load's budget
    png_uint_32 wantedFrame;  // APNG: the frame asked for
    png_uint_32 frameNumber;  // APNG: the animation's frame being read
    FrameControl current;     // APNG: the frame being read
    FrameControl previous;    // APNG: the frame drawn last
    uint8_t hiddenFrame;      // APNG: the frame being read is a default image not shown
    uint8_t framePending;     // APNG: a frame has begun and its last row has not come
    ImageHeader header;
};

// ---------------------------------------------------------------------------
// libpng callbacks.

void PngLongJump(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }

void PngQuietWarning(png_structp, png_const_charp) {}

// The library's own blocks are rows (at most 399999 pixels of 8 bytes), the
// inflate state and chunk buffers. A chunk length is only a claim of the
// file (libpng merely warns about lengths beyond its chunk limit), so larger
// blocks are refused and the chunk fails as out of memory.
constexpr png_alloc_size_t kLibraryBlockLimit = png_alloc_size_t(16) << 20;

png_voidp PngAlloc(png_structp, png_alloc_size_t size) {
    return size <= kLibraryBlockLimit ? std::malloc(size) : nullptr;
}

void PngFree(png_structp, png_voidp p) { std::free(p); }

size_t ReadChunks(PngLoad* st, uint8_t* out, size_t length);

// Reads from the load's PictureFile (through ReadChunks), so memory sources
// and icon entries at an offset read the same way; a short read (the end of
// the file, or a Cancel) is the library error "Read error".
void PngReadData(png_structp png, png_bytep buffer, size_t length) {
    auto* st = static_cast<PngLoad*>(png_get_io_ptr(png));
    if (ReadChunks(st, buffer, length) != length) png_error(png, "Read error");
}

// ---------------------------------------------------------------------------
// Row blocks.

bool AllocRowBlock(RowBlock* b, png_uint_32 width, png_uint_32 height) {
    size_t bytes;
    b->stride = size_t(width) * 4;
    if (!CheckedMul(b->stride, height, &bytes)) return false;
    b->rows = static_cast<png_bytep*>(std::calloc(height, sizeof(png_bytep)));
    b->pixels = static_cast<uint8_t*>(std::calloc(bytes, 1));  // an APNG canvas starts transparent black
    if (!b->rows || !b->pixels) return false;
    for (png_uint_32 y = 0; y < height; ++y) b->rows[y] = b->pixels + size_t(y) * b->stride;
    return true;
}

void FreeRowBlock(RowBlock* b) {
    std::free(b->pixels);
    std::free(b->rows);
    b->pixels = nullptr;
    b->rows = nullptr;
}

// ---------------------------------------------------------------------------
// Text chunks.
//
// libpng never sees a text chunk (tEXt, zTXt, iTXt): the bytes it reads come
// through ReadChunks, which passes every other chunk on and takes the text
// chunks itself. A text the load keeps is read, inflated when compressed, and
// kept when its chunk's checksum holds; any other is passed over unread, so a
// load that keeps no texts inflates none. What is kept of texts before the
// image: with the comments flag, "comment" in any case is the picture
// comment and other keys are keyed texts, values beginning "nCC" dropped;
// after it: with the metadata flag, only the keys of IsKeptAfterImage. An
// IPTC raw profile is metadata wherever it stands.

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Asks the load's callbacks whether to stop; true once Cancel was answered.
bool AskCancel(PngLoad* st) {
    st->chunks.sinceAsked = 0;
    if (!st->cancelled && CheckLoadCancelled(st->ctx)) st->cancelled = 1;
    return st->cancelled != 0;
}

void NoteWork(PngLoad* st, size_t bytes) {
    st->chunks.sinceAsked += bytes;
    if (st->chunks.sinceAsked >= kCancelEvery) AskCancel(st);
}

// Passes over `n` bytes of the file: a seek where that costs less than
// reading them (memory, or a long run the file is known to hold), else read
// through, which notices the end of the file exactly.
void SkipBytes(PngLoad* st, uint64_t n) {
    PictureFile* f = st->file;
    const int64_t left = RemainingFileBytes(f);
    const bool seek = left >= 0 && uint64_t(left) >= n && (f->memory || n >= kStreamSeekBytes);
    if (seek ? SeekPictureFile(f, int64_t(n), SEEK_CUR) != 0 : SkipFileBytes(f, int64_t(n)) != 0)
        st->chunks.fileEnded = 1;
}

// The data of one text chunk, read in pieces and summed into its checksum.
struct TextReader {
    PngLoad* st;
    uint64_t left;          // data bytes not yet read from the file
    uLong crc;
    size_t at, size;        // bytes[at..size) read and not yet used
    uint8_t bytes[4096];
};

// True when unused bytes are at hand (reading the next piece if need be);
// false at the end of the chunk or of the file, or once Cancel was answered.
bool FillText(TextReader* r) {
    if (r->at < r->size) return true;
    const size_t want = size_t(std::min<uint64_t>(sizeof r->bytes, r->left));
    if (want == 0 || r->st->cancelled) return false;
    const size_t got = ReadFileBytes(r->st->file, r->bytes, want);
    r->crc = crc32(r->crc, r->bytes, uInt(got));
    r->left -= got;
    r->at = 0;
    r->size = got;
    if (got < want) r->st->chunks.fileEnded = 1;
    NoteWork(r->st, got);
    return got > 0;
}

int NextTextByte(TextReader* r) { return FillText(r) ? r->bytes[r->at++] : -1; }

// Reads up to a zero byte; false when the chunk ends first.
bool PassZeroTerminated(TextReader* r) {
    for (int c = NextTextByte(r); c != 0; c = NextTextByte(r))
        if (c < 0) return false;
    return true;
}

// A keyword of 1 to 79 bytes and its zero.
bool ReadKeyword(TextReader* r, char (&key)[80]) {
    for (size_t n = 0; n < sizeof key; ++n) {
        const int c = NextTextByte(r);
        if (c < 0) return false;
        key[n] = char(c);
        if (c == 0) return n > 0;
    }
    return false;
}

// Reads the rest of the chunk's data and its checksum: true when they agree.
bool ChecksumHolds(TextReader* r) {
    while (FillText(r)) r->at = r->size;
    if (r->left > 0) return false;
    uint8_t stored[4];
    if (ReadFileBytes(r->st->file, stored, 4) != 4) {
        r->st->chunks.fileEnded = 1;
        return false;
    }
    return png_get_uint_32(stored) == uint32_t(r->crc);
}

// The rest of the chunk's data as a text of at most `limit` bytes (zlib data
// inflated), zero-terminated, in a malloc'd block; null when it is longer,
// malformed or cut short, or on a Cancel. What is read or inflated is
// counted in the file's budget.
char* ReadTextValue(TextReader* r, bool compressed, size_t limit, size_t* length) {
    PngLoad* st = r->st;
    if (!compressed) {
        const uint64_t n = r->left + (r->size - r->at);
        if (n > limit) return nullptr;
        auto* text = static_cast<char*>(std::malloc(size_t(n) + 1));
        size_t got = 0;
        while (text && FillText(r)) {
            std::memcpy(text + got, r->bytes + r->at, r->size - r->at);
            got += r->size - r->at;
            r->at = r->size;
        }
        st->textBytesLeft -= std::min<uint64_t>(got, st->textBytesLeft);
        if (text && got == n) {
            text[got] = '\0';
            *length = got;
            return text;
        }
        std::free(text);
        return nullptr;
    }
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return nullptr;
    size_t capacity = std::min<size_t>(limit + 1, 64 * 1024);
    auto* text = static_cast<char*>(std::malloc(capacity + 1));
    bool ended = false;
    while (text && !ended) {
        if (z.avail_in == 0) {
            if (!FillText(r)) break;
            z.next_in = r->bytes + r->at;
            z.avail_in = uInt(r->size - r->at);
            r->at = r->size;
        }
        if (z.total_out == capacity) {
            if (capacity > limit) break;  // longer than the limit
            capacity = std::min(capacity * 2, limit + 1);
            auto* grown = static_cast<char*>(std::realloc(text, capacity + 1));
            if (!grown) break;
            text = grown;
        }
        const uLong before = z.total_out;
        z.next_out = reinterpret_cast<Bytef*>(text) + z.total_out;
        z.avail_out = uInt(capacity - z.total_out);
        const int ret = inflate(&z, Z_NO_FLUSH);
        NoteWork(st, z.total_out - before);
        if (st->cancelled) break;
        ended = ret == Z_STREAM_END;
        if (!ended && ret != Z_OK && ret != Z_BUF_ERROR) break;
    }
    st->textBytesLeft -= std::min<uint64_t>(z.total_out, st->textBytesLeft);
    *length = z.total_out;
    inflateEnd(&z);
    if (!ended || !text || *length > limit) {
        std::free(text);
        return nullptr;
    }
    text[*length] = '\0';
    return text;
}

// The IPTC raw profile becomes an IPTC block behind a "Photoshop 3.0" header.
void AddIptcProfile(PngLoad* st, const char* text, size_t textLength) {
    LoadContext* ctx = st->ctx;
    uint32_t count = 0;
    uint8_t* bytes = DecodeRawProfileIptc(text, textLength, &count);
    if (!bytes) return;
    const size_t headerBytes = kPhotoshopIptcHeaderSize;
    auto* block = static_cast<uint8_t*>(std::malloc(headerBytes + count));
    if (block) {
        std::memcpy(block, kPhotoshopIptcHeader, headerBytes);
        std::memcpy(block + headerBytes, bytes, count);
        ctx->callbacks.addMetadataBlock(ctx, kMetadataIptc, block, uint32_t(headerBytes + count));
    }
    std::free(block);
    std::free(bytes);
}

bool IsKeptAfterImage(const char* key) {
    static const char* const kKeys[] = {"Artist", "Author", "Comment", "Copyright", "Creation Time", "Description",
                                        "Disclaimer", "Document", "Label", "Make", "Model", "Software", "Source",
                                        "TimeStamp", "Title", "URL", "Warning"};
    for (const char* k : kKeys)
        if (std::strcmp(key, k) == 0) return true;
    return false;
}

// Whether the load may keep any text where the chunks now stand, and has
// budget left for one.
bool MayKeepTexts(const PngLoad* st) {
    const LoadContext* ctx = st->ctx;
    const uint32_t flags = ctx->options.flags;
    const bool metadata = (flags & kLoadKeepMetadata) != 0;
    if (st->textsLeft <= 0 || st->textBytesLeft == 0) return false;
    if (st->chunks.imageSeen)
        return st->takeTextsAfter && metadata && ((flags & kLoadKeepTexts) || ctx->callbacks.addMetadataBlock);
    return !st->skipTextsBefore && ((flags & kLoadKeepComment) || (metadata && ctx->callbacks.addMetadataBlock));
}

enum TextUse { kTextUnused, kTextComment, kTextKeyed, kTextIptc };

// What the load makes of the text of `key` (MayKeepTexts holding).
TextUse UseOfText(const PngLoad* st, const char* key) {
    const LoadContext* ctx = st->ctx;
    const uint32_t flags = ctx->options.flags;
    const bool roomForText = (flags & kLoadKeepTexts) && ctx->textCount < kMaxPictureTexts;
    if (StartsWith(key, kIptcKey))
        return (flags & kLoadKeepMetadata) && ctx->callbacks.addMetadataBlock ? kTextIptc : kTextUnused;
    if (st->chunks.imageSeen)
        return (flags & kLoadKeepMetadata) && roomForText && IsKeptAfterImage(key) ? kTextKeyed : kTextUnused;
    if (!(flags & kLoadKeepComment)) return kTextUnused;
    if (CompareTextNoCase(key, "comment") == 0) return kTextComment;
    return roomForText ? kTextKeyed : kTextUnused;
}

void KeepText(PngLoad* st, TextUse use, const char* key, const char* text, size_t length) {
    // Before the image, values beginning "nCC" are not kept.
    const bool dropped = !st->chunks.imageSeen && StartsWith(text, "nCC");
    switch (use) {
    case kTextIptc: AddIptcProfile(st, text, length); break;
    case kTextComment: if (!dropped) SetPictureComment(st->ctx, text, length); break;
    case kTextKeyed: if (!dropped) AddPictureText(st->ctx, key, text, length); break;
    case kTextUnused: break;
    }
}

// Takes the text chunk of `length` data bytes whose header was just read:
// keeps its text when the load wants it, and leaves the file after the
// chunk's checksum (or at its end).
void TakeTextChunk(PngLoad* st, uint32_t type, uint32_t length) {
    if (!MayKeepTexts(st)) {
        SkipBytes(st, uint64_t(length) + 4);
        return;
    }
    TextReader r;
    r.st = st;
    r.left = length;
    uint8_t name[4];
    png_save_uint_32(name, type);
    r.crc = crc32(0, name, 4);
    r.at = r.size = 0;
    char key[80];
    bool compressed = type == kChunkZtxt;
    bool readable = ReadKeyword(&r, key);
    if (readable && type == kChunkZtxt) {
        readable = NextTextByte(&r) == 0;  // the only method: zlib
    } else if (readable && type == kChunkItxt) {
        const int flag = NextTextByte(&r), method = NextTextByte(&r);
        compressed = flag == 1;
        readable = (flag == 0 || (flag == 1 && method == 0)) && PassZeroTerminated(&r) && PassZeroTerminated(&r);
    }
    const TextUse use = readable ? UseOfText(st, key) : kTextUnused;
    if (use != kTextUnused) {
        --st->textsLeft;
        const size_t limit = size_t(std::min<uint64_t>(kTextLimit, st->textBytesLeft));
        size_t textLength = 0;
        char* text = ReadTextValue(&r, compressed, limit, &textLength);
        const bool whole = text != nullptr;
        if (whole && ChecksumHolds(&r)) KeepText(st, use, key, text, textLength);
        std::free(text);
        if (whole) return;  // read through its checksum
    }
    if (!st->chunks.fileEnded && !st->cancelled) SkipBytes(st, r.left + 4);
}

// The ancillary chunks before the image that the load or libpng's
// transforms read (the text chunks are taken apart from libpng).
bool UsedBeforeImage(uint32_t type) {
    static const uint32_t kUsed[] = {ChunkName("tRNS"), ChunkName("gAMA"), ChunkName("cHRM"), ChunkName("sRGB"),
                                     ChunkName("iCCP"), ChunkName("sBIT"), ChunkName("bKGD"), ChunkName("pHYs"),
                                     ChunkName("acTL"), kChunkFctl, kChunkFdat};
    for (uint32_t used : kUsed)
        if (type == used) return true;
    return false;
}

// Four letters: a type libpng would not refuse outright.
bool IsChunkName(uint32_t type) {
    for (int shift = 0; shift < 32; shift += 8) {
        const uint8_t c = uint8_t(type >> shift);
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

// Reads the next chunk's header: a text chunk (after IHDR) is taken and
// passed over, and so is an ancillary chunk libpng has no use for; any other
// is passed on to libpng.
void NextChunk(PngLoad* st) {
    ChunkStream& c = st->chunks;
    if (AskCancel(st)) return;
    uint8_t h[8];
    const size_t got = ReadFileBytes(st->file, h, sizeof h);
    std::memcpy(c.header, h, got);
    c.headerLength = uint8_t(got);
    c.headerAt = 0;
    if (got < sizeof h) {
        c.fileEnded = 1;
        return;
    }
    const uint32_t length = png_get_uint_32(h), type = png_get_uint_32(h + 4);
    if (c.ihdrSeen && length <= kMaxChunkLength &&
        (type == kChunkText || type == kChunkZtxt || type == kChunkItxt)) {
        c.headerLength = 0;
        TakeTextChunk(st, type, length);
        return;
    }
    // After image data libpng is handed only the frames' chunks and the
    // critical ones: it keeps nothing of the others there, and its
    // progressive reader does not pass over them between frames. Before it,
    // the ancillary chunks the load has no use for (an eXIf block, times,
    // histograms, suggested palettes, private chunks) are passed over too:
    // libpng would read each whole for nothing, some a byte at a time.
    const bool ancillary = (type >> 24 & 0x20) != 0;
    const bool unused = c.imageSeen ? type != kChunkFctl && type != kChunkFdat
                                    : c.ihdrSeen && IsChunkName(type) && !UsedBeforeImage(type);
    if (ancillary && unused && length <= kMaxChunkLength) {
        c.headerLength = 0;
        SkipBytes(st, uint64_t(length) + 4);
        return;
    }
    if (type == kChunkIhdr) c.ihdrSeen = 1;
    if (type == kChunkIdat || type == kChunkFdat) c.imageSeen = 1;
    c.passLeft = uint64_t(length) + 4;
}

// Up to `length` bytes of the file as libpng is to see it: the chunks after
// the signature, text chunks taken out. Fewer only at the end of the file or
// once Cancel was answered.
size_t ReadChunks(PngLoad* st, uint8_t* out, size_t length) {
    ChunkStream& c = st->chunks;
    size_t done = 0;
    while (done < length && !st->cancelled) {
        if (c.headerAt < c.headerLength) {
            const size_t n = std::min<size_t>(length - done, size_t(c.headerLength - c.headerAt));
            std::memcpy(out + done, c.header + c.headerAt, n);
            c.headerAt = uint8_t(c.headerAt + n);
            done += n;
        } else if (c.passLeft > 0) {
            const size_t want = size_t(std::min<uint64_t>(length - done, c.passLeft));
            const size_t got = ReadFileBytes(st->file, out + done, want);
            done += got;
            c.passLeft -= got;
            if (got < want) {
                c.fileEnded = 1;
                c.passLeft = 0;
            }
            NoteWork(st, got);
        } else if (c.fileEnded) {
            break;
        } else {
            NextChunk(st);
        }
    }
    return done;
}

// Starts ReadChunks at the signature.
void RestartChunks(PngLoad* st) {
    st->chunks = ChunkStream{};
    st->chunks.passLeft = kSignatureBytes;
}

void TakeIccProfile(PngLoad* st, int bitDepth) {
    LoadContext* ctx = st->ctx;
    if (!(ctx->options.flags & kLoadKeepMetadata) || !ctx->callbacks.addMetadataBlock || bitDepth > 8) return;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(st->png, st->info, &name, &compression, &profile, &length) && profile && length)
        ctx->callbacks.addMetadataBlock(ctx, kMetadataIcc, profile, length);
}

// ---------------------------------------------------------------------------
// The end of the picture.

// Ends the picture once; a failed end becomes the status the load returns.
void FinishPicture(PngLoad* st) {
    if (st->ended) return;
    st->ended = 1;
    const int ended = st->isPalette ? st->ctx->callbacks.endImage(st->ctx, kPaletteTriples, 8, st->palette)
                                    : st->ctx->callbacks.endImage(st->ctx, 0, 0, nullptr);
    if (ended != kLoadOk && st->status != kLoadCancelled) st->status = ended;
}

// A library error: what it means depends on how far the load got. A read
// that a Cancel cut short is a cancel wherever it came.
int ResultOfLibraryError(PngLoad* st) {
    if (st->cancelled) st->status = kLoadCancelled;
    switch (st->phase) {
    case kPhaseInfo: return st->cancelled ? kLoadCancelled : kLoadNotRecognised;
    case kPhaseSetup: return st->cancelled ? kLoadCancelled : kLoadIncomplete;
    case kPhaseRows: break;
    }
    const bool wasEnded = st->ended != 0;
    FinishPicture(st);
    if (st->status != kLoadOk) return st->status;
    return wasEnded ? kLoadOk : kLoadIncomplete;
}

// ---------------------------------------------------------------------------
// Reading progressively.
//
// Pictures are read by libpng's progressive reader: it hands over each row
// as soon as its data has arrived, so a file cut short still delivers every
// row before the cut, and once the last row has come it inflates nothing
// more of the image data (the rest is only passed over against its
// checksums), so data after the picture costs no more than its bytes. (The
// sequential reader's end of the image inflates all the rest.) Every row
// inflated counts as work between two questions to Cancel.

// Ways ReadPngBody chooses, besides a load result.
constexpr int kReadProgressively = -3;
constexpr int kReadAnimationFrame = -4;
// The progressive reader's stop once the frame asked for is composed.
constexpr int kFrameComposed = -5;

void StopProgressive(PngLoad* st, int code) {
    st->stopCode = code;
    png_error(st->png, "stopped");
}

// `bytes` of rows inflated; stops the reading once Cancel was answered.
void CountInflated(PngLoad* st, size_t bytes) {
    NoteWork(st, bytes);
    if (st->cancelled) StopProgressive(st, kLoadCancelled);
}

// libpng's progressive reader holds a chunk other than image data whole
// before it reads it, copying what it holds anew each time it is handed
// more: handed in pieces of the feed, a chunk of n bytes would cost n² / 4096
// bytes copied. So once such a chunk's header has gone, the rest of it, when
// larger than the feed, goes in one piece (libpng refuses at their header
// chunks larger than it takes). A length is only a claim of the file: what
// is reserved is at most what the file still holds. False when it was not
// handed so: another chunk, a small rest, or no memory for it.
bool FeedWholeChunk(PngLoad* st) {
    const ChunkStream& c = st->chunks;
    if (c.headerLength != 8 || c.headerAt != 8 || c.passLeft <= sizeof st->feed) return false;
    const uint32_t type = png_get_uint_32(c.header + 4);
    if (type == kChunkIdat || type == kChunkFdat) return false;
    const int64_t left = RemainingFileBytes(st->file);
    const uint64_t held = left >= 0 ? std::min(c.passLeft, uint64_t(left)) : c.passLeft;
    if (held <= sizeof st->feed) return false;
    const size_t bytes = size_t(held);
    if (bytes > st->wholeBytes) {
        std::free(st->whole);
        st->whole = nullptr;
        ReleaseReaderMemory(st->ctx, st->wholeBytes);
        st->wholeBytes = 0;
        if (!ReserveReaderMemory(st->ctx, bytes)) return false;
        st->whole = static_cast<uint8_t*>(std::malloc(bytes));
        if (!st->whole) {
            ReleaseReaderMemory(st->ctx, bytes);
            return false;
        }
        st->wholeBytes = bytes;
    }
    const size_t got = ReadChunks(st, st->whole, bytes);
    if (got == 0) return false;
    png_process_data(st->png, st->info, st->whole, got);
    return true;
}

// Feeds the file to the progressive reader until the end chunk, a stop (a
// long jump), a callback's status or the end of the file.
void FeedProgressively(PngLoad* st) {
    while (!st->complete && st->status == kLoadOk) {
        if (FeedWholeChunk(st)) continue;
        const size_t got = ReadChunks(st, st->feed, sizeof st->feed);
        if (got == 0) break;
        png_process_data(st->png, st->info, st->feed, got);
    }
}

// ---------------------------------------------------------------------------
// APNG.

// Over-compositing of one non-premultiplied RGBA pixel onto another.
void BlendOver(uint8_t* dst, const uint8_t* src) {
    const uint32_t sa = src[3];
    if (sa == 0) return;
    if (sa == 255 || dst[3] == 0) {
        std::memcpy(dst, src, 4);
        return;
    }
    // Both alphas scaled by 255: out alpha x 255 = sa x 255 + da x (255 - sa).
    const uint32_t dstWeight = uint32_t(dst[3]) * (255 - sa);
    const uint32_t outAlpha255 = sa * 255 + dstWeight;
    for (int c = 0; c < 3; ++c)
        dst[c] = uint8_t((src[c] * sa * 255 + dst[c] * dstWeight + outAlpha255 / 2) / outAlpha255);
    dst[3] = uint8_t((outAlpha255 + 127) / 255);
}

void ClearRect(RowBlock* canvas, const FrameControl& f) {
    for (png_uint_32 y = 0; y < f.height; ++y) std::memset(canvas->rows[f.y + y] + size_t(f.x) * 4, 0, size_t(f.width) * 4);
}

void CopyRect(RowBlock* dst, const RowBlock* src, const FrameControl& f) {
    for (png_uint_32 y = 0; y < f.height; ++y)
        std::memcpy(dst->rows[f.y + y] + size_t(f.x) * 4, src->rows[f.y + y] + size_t(f.x) * 4, size_t(f.width) * 4);
}

void DrawFrame(PngLoad* st, const FrameControl& f, bool first) {
    for (png_uint_32 y = 0; y < f.height; ++y) {
        uint8_t* dst = st->canvas.rows[f.y + y] + size_t(f.x) * 4;
        const uint8_t* src = st->frame.rows[y];
        if (first || f.blend == PNG_BLEND_OP_SOURCE) {
            std::memcpy(dst, src, size_t(f.width) * 4);
        } else {
            for (png_uint_32 x = 0; x < f.width; ++x) BlendOver(dst + size_t(x) * 4, src + size_t(x) * 4);
        }
    }
}

// The frames are libpng's: 0 is the default image, which is not drawn when it
// is not part of the animation; the animation's frame n is libpng's n, or
// n + 1 after such a default image. Rows are 8-bit RGBA (ApngInfo), packed
// at the frame's width in st->frame; each frame is drawn on the canvas at its
// last row, and the reading stops at the last row of the frame asked for.

// Starts libpng's frame `libFrame`: the previous frame's disposal, and the
// frame's place on the canvas. A frame outside the canvas, or one that
// begins before the previous one's last row came, ends the load as damaged.
void StartFrame(PngLoad* st, png_uint_32 libFrame) {
    if (st->framePending) StopProgressive(st, kLoadIncomplete);
    st->framePending = 1;
    const png_uint_32 W = png_get_image_width(st->png, st->info);
    const png_uint_32 H = png_get_image_height(st->png, st->info);
    const bool hidden = png_get_first_frame_is_hidden(st->png, st->info) != 0;
    FrameControl f{W, H, 0, 0, PNG_DISPOSE_OP_NONE, PNG_BLEND_OP_SOURCE};
    st->hiddenFrame = hidden && libFrame == 0;
    st->current = f;
    if (st->hiddenFrame) return;
    const png_uint_32 n = libFrame - (hidden ? 1 : 0);
    if (n > 0) {
        const FrameControl& previous = st->previous;
        if (previous.dispose == PNG_DISPOSE_OP_BACKGROUND) ClearRect(&st->canvas, previous);
        else if (previous.dispose == PNG_DISPOSE_OP_PREVIOUS) CopyRect(&st->canvas, &st->saved, previous);
    }
    if (png_get_valid(st->png, st->info, PNG_INFO_fcTL)) {
        png_uint_16 delayNum, delayDen;
        png_get_next_frame_fcTL(st->png, st->info, &f.width, &f.height, &f.x, &f.y, &delayNum, &delayDen, &f.dispose,
                                &f.blend);
    }
    if (f.width < 1 || f.height < 1 || f.x > W || f.y > H || f.width > W - f.x || f.height > H - f.y)
        StopProgressive(st, kLoadIncomplete);
    // "Previous" on the first frame has nothing to go back to: it clears.
    if (n == 0 && f.dispose == PNG_DISPOSE_OP_PREVIOUS) f.dispose = PNG_DISPOSE_OP_BACKGROUND;
    if (f.dispose == PNG_DISPOSE_OP_PREVIOUS) CopyRect(&st->saved, &st->canvas, f);
    for (png_uint_32 y = 0; y < f.height; ++y) st->frame.rows[y] = st->frame.pixels + size_t(y) * size_t(f.width) * 4;
    st->current = f;
    st->frameNumber = n;
}

// The current frame's last row came.
void FinishFrame(PngLoad* st) {
    st->framePending = 0;
    if (st->hiddenFrame) return;
    DrawFrame(st, st->current, st->frameNumber == 0);
    st->previous = st->current;
    if (st->frameNumber == st->wantedFrame) StopProgressive(st, kFrameComposed);
}

void ApngInfo(png_structp png, png_infop) {
    auto* st = static_cast<PngLoad*>(png_get_progressive_ptr(png));
    // Every colour type is read as 8-bit RGBA.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, st->info);
    if (png_get_rowbytes(png, st->info) != size_t(png_get_image_width(png, st->info)) * 4)
        StopProgressive(st, kLoadIncomplete);
    st->interlaced = png_get_interlace_type(png, st->info) != PNG_INTERLACE_NONE;
    StartFrame(st, 0);
}

void ApngFrameInfo(png_structp png, png_uint_32 libFrame) {
    StartFrame(static_cast<PngLoad*>(png_get_progressive_ptr(png)), libFrame);
}

// A row of the current frame (interlaced: of a pass, or none when the pass
// has nothing of it); the last pass's call for the last row ends the frame.
void ApngRow(png_structp png, png_bytep row, png_uint_32 y, int pass) {
    auto* st = static_cast<PngLoad*>(png_get_progressive_ptr(png));
    const FrameControl& f = st->current;
    if (!st->framePending || y >= f.height) return;
    if (row) CountInflated(st, size_t(f.width) * 4);
    if (row && !st->hiddenFrame && (!st->interlaced || PNG_ROW_IN_INTERLACE_PASS(y, pass)))
        png_progressive_combine_row(png, st->frame.rows[y], row);
    if (y + 1 == f.height && (!st->interlaced || pass == 6)) FinishFrame(st);
}

// Composes frames up to the one asked for: kFrameComposed, or the load
// result when the file ends first or is damaged.
int ComposeFrameProgressively(PngLoad* st) {
    if (setjmp(png_jmpbuf(st->png))) {
        if (st->stopCode != kLoadOk && !st->cancelled) return st->stopCode;
        return ResultOfLibraryError(st);
    }
    png_set_progressive_read_fn(st->png, st, ApngInfo, ApngRow, nullptr);
    png_set_progressive_frame_fn(st->png, ApngFrameInfo, nullptr);
    png_set_user_limits(st->png, kSideLimit, kSideLimit);
    st->phase = kPhaseSetup;
    FeedProgressively(st);
    return st->cancelled ? ResultOfLibraryError(st) : kLoadIncomplete;
}

// Puts a composed canvas pixel over white (the background options).
void FlattenOnWhite(const uint8_t* src, uint8_t* dst, png_uint_32 width) {
    for (png_uint_32 x = 0; x < width; ++x, src += 4, dst += 3) {
        const uint32_t a = src[3];
        for (int c = 0; c < 3; ++c) dst[c] = uint8_t((src[c] * a + 255 * (255 - a) + 127) / 255);
    }
}

// Declares the canvas of an animation frame as the picture and, unless the
// load asks only for information, sets up its blocks. Returns the load
// result of an information-only load, kReadAnimationFrame, or
// kReadProgressively when the still picture is to be read instead.
int PrepareApngFrame(PngLoad* st, png_uint_32 index) {
    LoadContext* ctx = st->ctx;
    const png_uint_32 W = png_get_image_width(st->png, st->info);
    const png_uint_32 H = png_get_image_height(st->png, st->info);
    const bool flatten = ctx->options.pngAlphaBackground || ctx->options.pngTransparencyBackground;
    ImageHeader* h = &st->header;
    h->bitsPerPlane = flatten ? 24 : 32;
    h->bytesPerPlane = uint32_t(W) * uint32_t(h->bitsPerPlane / 8);
    if (ctx->infoOnly) return ctx->callbacks.beginImage(ctx, h);

    // The three blocks are held beside the picture: weighed with it. Without
    // the memory for them the still picture is read instead.
    const uint64_t blockBytes = (uint64_t(W) * 4 + sizeof(png_bytep)) * H;
    if (!ReserveReaderMemory(ctx, 3 * blockBytes)) return kReadProgressively;
    if (!AllocRowBlock(&st->canvas, W, H) || !AllocRowBlock(&st->saved, W, H) || !AllocRowBlock(&st->frame, W, H)) {
        FreeRowBlock(&st->canvas);
        FreeRowBlock(&st->saved);
        FreeRowBlock(&st->frame);
        ReleaseReaderMemory(ctx, 3 * blockBytes);
        return kReadProgressively;
    }
    st->blocksReserved = 3 * blockBytes;
    st->wantedFrame = index;
    return kReadAnimationFrame;
}

// Delivers the composed canvas as the picture.
int DeliverCanvas(PngLoad* st) {
    LoadContext* ctx = st->ctx;
    ImageHeader* h = &st->header;
    const png_uint_32 W = png_uint_32(h->width), H = png_uint_32(h->height);
    FreeRowBlock(&st->saved);
    FreeRowBlock(&st->frame);
    const uint64_t blockBytes = st->blocksReserved / 3;
    ReleaseReaderMemory(ctx, 2 * blockBytes);
    st->blocksReserved = blockBytes;

    const int begin = ctx->callbacks.beginImage(ctx, h);
    if (BeginImageStops(begin)) return begin;
    st->phase = kPhaseRows;
    const bool flatten = h->bitsPerPlane == 24;
    for (png_uint_32 y = 0; y < H && st->status == 0; ++y) {
        if (flatten) FlattenOnWhite(st->canvas.rows[y], h->rowBuffer, W);
        else std::memcpy(h->rowBuffer, st->canvas.rows[y], size_t(W) * 4);
        st->status = ctx->callbacks.putScanlines(ctx, -1, -1, 1);
    }
    FinishPicture(st);
    return st->status;
}

// ---------------------------------------------------------------------------
// The still picture.

// Colour handling of a still picture; the delivered row layout follows from
// the transforms set here. Returns the samples per pixel.
bool IsLittleEndian() {
    const uint16_t one = 1;
    uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

int SetStillTransforms(PngLoad* st, int colourType, int bitDepth) {
    const LoadOptions& o = st->ctx->options;
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    png_color_16p transColour = nullptr;
    const bool hasTrns = png_get_tRNS(st->png, st->info, &alphas, &alphaCount, &transColour) != 0;
    // Only a palette carries partial transparency in tRNS; grey and RGB name
    // one fully transparent colour.
    bool partial = false;
    if (hasTrns && alphas)
        for (int i = 0; i < alphaCount; ++i) partial = partial || (alphas[i] != 0 && alphas[i] != 255);

    png_color_16 white{};
    white.red = white.green = white.blue = white.gray = 255;
    int channels = 1;
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        png_set_strip_alpha(st->png);
        break;
    case PNG_COLOR_TYPE_PALETTE:
        if (partial && o.pngTransparencyBackground)
            png_set_background(st->png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
        break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_RGB_ALPHA:
        channels = 3;
        if (o.pngAlphaBackground) png_set_background(st->png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
        else if (colourType == PNG_COLOR_TYPE_RGB_ALPHA) channels = 4;
        break;
    default:  // grey
        // 2- and 4-bit grey is widened to 8 bits here: the load keeps packed
        // values below 8 bits as they are, which would darken them.
        if (bitDepth == 2 || bitDepth == 4) png_set_expand_gray_1_2_4_to_8(st->png);
        break;
    }
    // 16-bit samples are narrowed to bytes unless the load keeps them; kept,
    // they come as native words.
    if (bitDepth == 16 && !(o.flags & kLoadKeepDeepSamples)) png_set_strip_16(st->png);
    else if (bitDepth == 16 && IsLittleEndian()) png_set_swap(st->png);

    ImageHeader* h = &st->header;
    if (hasTrns && alphas) {
        for (int i = 0; i < alphaCount; ++i) {
            if (alphas[i] == 0) {
                h->transparentIndex = int16_t(i);
                break;
            }
        }
    } else if (hasTrns && transColour && colourType == PNG_COLOR_TYPE_GRAY && bitDepth <= 8) {
        // A grey picture's transparent grey, as delivered (2- and 4-bit
        // values widened like the pixels).
        const int maxValue = (1 << bitDepth) - 1;
        const int grey = transColour->gray;
        if (grey <= maxValue) h->transparentIndex = int16_t(bitDepth == 1 || bitDepth == 8 ? grey : grey * 255 / maxValue);
    }
    return channels;
}

// Transforms, row layout and palette of a still picture, on the header the
// information chunks filled. 0, or 4 when the rows do not come out as
// declared.
int DeclareStill(PngLoad* st) {
    png_uint_32 width, height;
    int bitDepth, colourType, interlace;
    png_get_IHDR(st->png, st->info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    ImageHeader* h = &st->header;
    const int channels = SetStillTransforms(st, colourType, bitDepth);
    png_read_update_info(st->png, st->info);
    const int depth = png_get_bit_depth(st->png, st->info);
    const size_t rowBytes = png_get_rowbytes(st->png, st->info);
    h->bitsPerPlane = int16_t(channels * depth);
    if (rowBytes != (size_t(width) * size_t(h->bitsPerPlane) + 7) / 8) return kLoadIncomplete;
    h->bytesPerPlane = uint32_t(rowBytes);
    if (depth == 16) {
        // Kept deep: samples of one grey, three colour or four colour and
        // alpha words.
        h->components = int16_t(channels);
        h->bitsPerPlane = 16;
    } else if (bitDepth == 16) {
        h->fullWidth = h->width;
        h->fullHeight = h->height;
        h->fullBytesPerPlane = 2 * h->bytesPerPlane;
        h->fullBitsPerSample = 16;
        h->fullComponents = uint32_t(channels);
    }
    if (st->isPalette) {
        // Read after the update: a background composite rewrites the palette.
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(st->png, st->info, &entries, &count))
            for (int i = 0; i < count && i < 256; ++i) {
                st->palette[3 * i] = entries[i].red;
                st->palette[3 * i + 1] = entries[i].green;
                st->palette[3 * i + 2] = entries[i].blue;
            }
        h->palette = st->palette;
        h->paletteLayout = kPaletteTriples;
        h->paletteBits = 8;
    } else if (channels == 1 && depth <= 8) {
        h->flags |= kHeaderGreyLevels;
    }
    return kLoadOk;
}

// An interlaced picture (Adam7): every pass but the last fills in the rows,
// the last completes each row just before it is delivered. The rows are the
// bitmap's own when the load stores them as decoded; otherwise (scaled or
// converted) a block of the even rows, counted in the load's memory budget
// before it is allocated: the last pass alone fills the odd rows, whole, so
// they are decoded straight into the row buffer.
void SetUpInterlacedRows(PngLoad* st) {
    LoadContext* ctx = st->ctx;
    st->inPlace = InPlaceRow(ctx, 0) != nullptr;
    if (st->inPlace) return;
    size_t bytes;
    if (CheckedMul(size_t(st->header.bytesPerPlane), (size_t(st->header.height) + 1) / 2, &bytes) &&
        ReserveReaderMemory(ctx, bytes))
        st->block = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (st->block) return;
    st->status = kLoadNoMemory;
    StopProgressive(st, kLoadNoMemory);
}

void ProgressiveInfo(png_structp png, png_infop) {
    auto* st = static_cast<PngLoad*>(png_get_progressive_ptr(png));
    if (png_get_interlace_type(png, st->info) != PNG_INTERLACE_NONE) {
        png_set_interlace_handling(png);
        st->interlaced = 1;
    }
    const int declared = DeclareStill(st);
    if (declared != kLoadOk) StopProgressive(st, declared);
    const int begin = st->ctx->callbacks.beginImage(st->ctx, &st->header);
    if (BeginImageStops(begin)) StopProgressive(st, begin);
    st->phase = kPhaseRows;
    if (st->interlaced) SetUpInterlacedRows(st);
}

// A row (interlaced: of a pass, or none when the pass has nothing of it).
// Rows are delivered as they are whole, in order; the picture ends at its
// last one.
void ProgressiveRow(png_structp png, png_bytep row, png_uint_32 y, int pass) {
    auto* st = static_cast<PngLoad*>(png_get_progressive_ptr(png));
    ImageHeader* h = &st->header;
    if (st->status != kLoadOk || st->ended || y >= png_uint_32(h->height)) return;
    if (row) CountInflated(st, h->bytesPerPlane);
    if (st->interlaced) {
        uint8_t* at = st->inPlace ? InPlaceRow(st->ctx, int32_t(y))
                      : y % 2     ? h->rowBuffer
                                  : st->block + size_t(y / 2) * h->bytesPerPlane;
        if (row && PNG_ROW_IN_INTERLACE_PASS(y, pass)) png_progressive_combine_row(png, at, row);
        if (pass < 6) return;
        if (!st->inPlace && y % 2 == 0) std::memcpy(h->rowBuffer, at, h->bytesPerPlane);
    } else {
        if (!row) return;
        std::memcpy(h->rowBuffer, row, h->bytesPerPlane);
    }
    st->status = st->inPlace ? PutRowsInPlace(st->ctx, int32_t(y), 1)
                             : st->ctx->callbacks.putScanlines(st->ctx, -1, int(y), 1);
    if (y + 1 == png_uint_32(h->height)) FinishPicture(st);
}

void ProgressiveEnd(png_structp png, png_infop) {
    static_cast<PngLoad*>(png_get_progressive_ptr(png))->complete = 1;
}

// Reads the still picture, then the chunks after it (for the texts a load
// keeps) up to the end chunk.
int ReadStillProgressively(PngLoad* st) {
    if (setjmp(png_jmpbuf(st->png))) {
        if (st->stopCode == kLoadInfoStop || (st->stopCode != kLoadOk && st->phase != kPhaseRows))
            return st->stopCode;
        return ResultOfLibraryError(st);
    }
    png_set_progressive_read_fn(st->png, st, ProgressiveInfo, ProgressiveRow, ProgressiveEnd);
    png_set_user_limits(st->png, kSideLimit, kSideLimit);
    st->phase = kPhaseSetup;
    FeedProgressively(st);
    if (st->cancelled) return ResultOfLibraryError(st);
    if (st->phase != kPhaseRows) return kLoadIncomplete;
    // Image data that ends before the last row is a damaged file.
    const bool whole = st->ended != 0;
    FinishPicture(st);
    return st->status != kLoadOk ? st->status : whole ? kLoadOk : kLoadIncomplete;
}

// The body between the jump point and the end: the information chunks, read
// once to choose the way. Returns the load result of an information-only
// load (or of a failure), or the way: kReadProgressively or
// kReadAnimationFrame.
int ReadPngBody(PngLoad* st) {
    LoadContext* ctx = st->ctx;
    if (setjmp(png_jmpbuf(st->png))) return ResultOfLibraryError(st);

    png_set_read_fn(st->png, st, PngReadData);
    png_set_user_limits(st->png, kSideLimit, kSideLimit);
    png_read_info(st->png, st->info);
    st->phase = kPhaseSetup;

    png_uint_32 width, height;
    int bitDepth, colourType, interlace;
    png_get_IHDR(st->png, st->info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    st->isPalette = colourType == PNG_COLOR_TYPE_PALETTE;

    ImageHeader* h = &st->header;
    ctx->callbacks.clearImageHeader(h);
    h->width = int32_t(width);
    h->height = int32_t(height);
    h->compression = kCompressionZip;

    // Animation frames. libpng counts a default image that is not part of
    // the animation as a frame of its own; it is never shown as one. A load
    // into a box reads the frame asked for as a whole load does (and is
    // damaged where that one is) but reports a single image.
    png_uint_32 frameCount = 0;
    const bool hiddenDefault = png_get_first_frame_is_hidden(st->png, st->info) != 0;
    const bool fitted = ctx->options.targetWidth >= 1;
    if (!st->description && png_get_valid(st->png, st->info, PNG_INFO_acTL)) {
        frameCount = png_get_num_frames(st->png, st->info);
        if (hiddenDefault && frameCount > 0) --frameCount;
        if (frameCount > 0 && !fitted) ctx->imageCount = frameCount;
    }

    png_uint_32 xPpm, yPpm;
    int unit;
    if (png_get_pHYs(st->png, st->info, &xPpm, &yPpm, &unit) && unit == PNG_RESOLUTION_METER) {
        h->xResolution = int32_t(double(xPpm) * kPerMetreToDotsPerInch + 0.5);
        h->yResolution = int32_t(double(yPpm) * kPerMetreToDotsPerInch + 0.5);
    }
    TakeIccProfile(st, bitDepth);

    const char* description = st->description ? st->description : "Portable Network Graphics";
    std::snprintf(h->description, sizeof h->description, "%s%s", description,
                  !st->description && interlace != PNG_INTERLACE_NONE ? " (Interlaced)" : "");

    // The first frame of an animation that begins with its default image is
    // that image: a load into a box reads it as a still picture, without the
    // canvases (the frame stops at its last row; later frames are not read).
    const png_uint_32 index = ctx->options.imageIndex;
    const bool firstIsDefault = index == 0 && !hiddenDefault;
    if ((frameCount > 1 || (frameCount == 1 && hiddenDefault)) && index < frameCount && !(fitted && firstIsDefault))
        return PrepareApngFrame(st, index);
    if (!ctx->infoOnly) return kReadProgressively;
    // Information only: the picture as its rows would come, and no rows.
    if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(st->png);
    const int declared = DeclareStill(st);
    return declared != kLoadOk ? declared : ctx->callbacks.beginImage(ctx, h);
}

bool CreatePngReader(PngLoad* st) {
    st->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, st, PngLongJump, PngQuietWarning, st, PngAlloc,
                                       PngFree);
    if (!st->png) return false;
    // Every chunk's CRC already covers the image data: zlib's own checksum
    // of it would only tell the same again, at a twentieth of the decode.
    png_set_option(st->png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    st->info = png_create_info_struct(st->png);
    st->endInfo = png_create_info_struct(st->png);
    return st->info && st->endInfo;
}

// A frame that could not be composed (its data missing, cut short or out
// of sequence, its place outside the canvas) leaves the picture to the
// default image, read from the start again as a still picture: the load is
// then damaged (4) however whole that image is. Nothing was begun before.
int ReadDefaultImage(PngLoad* st) {
    FreeRowBlock(&st->canvas);
    FreeRowBlock(&st->saved);
    FreeRowBlock(&st->frame);
    ReleaseReaderMemory(st->ctx, st->blocksReserved);
    st->blocksReserved = 0;
    if (!SeekWithinFile(st->file, st->start)) return kLoadIncomplete;
    RestartChunks(st);
    st->takeTextsAfter = 1;
    st->status = kLoadOk;
    st->stopCode = kLoadOk;
    st->complete = 0;
    st->interlaced = 0;
    st->framePending = 0;
    st->hiddenFrame = 0;
    int result = kLoadNoMemory;
    if (CreatePngReader(st)) result = ReadStillProgressively(st);
    png_destroy_read_struct(&st->png, &st->info, &st->endInfo);
    return result == kLoadOk ? kLoadIncomplete : result;
}

// The information chunks are read once to choose the way; the picture (or
// the animation frame) is then read progressively, from the start again
// with a reader of its own.
int RunPngLoad(PngLoad* st) {
    const int way = CreatePngReader(st) ? ReadPngBody(st) : kLoadNoMemory;
    png_destroy_read_struct(&st->png, &st->info, &st->endInfo);
    if (way != kReadProgressively && way != kReadAnimationFrame) return way;
    if (!SeekWithinFile(st->file, st->start)) return kLoadIncomplete;
    // The texts before the image were taken above; those after a still
    // picture are taken as the chunks arrive.
    RestartChunks(st);
    st->skipTextsBefore = 1;
    st->takeTextsAfter = way == kReadProgressively;
    int result = kLoadNoMemory;
    if (CreatePngReader(st))
        result = way == kReadProgressively ? ReadStillProgressively(st) : ComposeFrameProgressively(st);
    png_destroy_read_struct(&st->png, &st->info, &st->endInfo);
    if (result == kFrameComposed) return DeliverCanvas(st);
    if (way == kReadAnimationFrame && (result == kLoadIncomplete || result == kLoadCorrupt))
        return ReadDefaultImage(st);
    return result;
}

}  // namespace

int ReadPng(PictureFile* file, LoadContext* ctx, const char* description) {
    // Signature pre-test; the library reads the signature again.
    const int64_t start = TellPictureFile(file);
    uint8_t sig[5];
    if (ReadFileBytes(file, sig, sizeof sig) != sizeof sig) return kLoadIncomplete;
    if (sig[0] != 0x89 || sig[1] != 'P' || sig[2] != 'N' || sig[3] != 'G' ||
        (sig[4] != 13 && sig[4] != 10 && sig[4] != 26))
        return kLoadNotRecognised;
    if (SeekPictureFile(file, start, SEEK_SET) != 0) return kLoadIncomplete;

    auto* st = static_cast<PngLoad*>(std::calloc(1, sizeof(PngLoad)));
    if (!st) return kLoadNoMemory;
    st->file = file;
    st->start = start;
    st->ctx = ctx;
    st->description = description;
    st->phase = kPhaseInfo;
    RestartChunks(st);
    st->textBytesLeft = kTextsLimit;
    st->textsLeft = kTextCountLimit;
    const int result = RunPngLoad(st);
    std::free(st->block);
    std::free(st->whole);
    ReleaseReaderMemory(ctx, st->wholeBytes);
    FreeRowBlock(&st->canvas);
    FreeRowBlock(&st->saved);
    FreeRowBlock(&st->frame);
    ReleaseReaderMemory(ctx, st->blocksReserved);
    std::free(st);
    return result;
}

int ReadPngEntry(FileSource* source, LoadContext* ctx) {
    return RunReaderOnSource(source, ctx, [](PictureFile* file, LoadContext* c) { return ReadPng(file, c, nullptr); });
}

uint8_t* DecodeRawProfileIptc(const char* text, size_t textLength, uint32_t* length) {
    *length = 0;
    size_t i = 1;  // the first character (a line feed) is skipped
    while (i < textLength && text[i] != '\n') ++i;
    while (i < textLength && (text[i] == ' ' || text[i] == '\n')) ++i;
    uint64_t count = 0;
    for (; i < textLength && text[i] >= '0' && text[i] <= '9'; ++i) {
        count = count * 10 + uint64_t(text[i] - '0');
        // Two digits a byte: a count beyond what the text can hold is false.
        if (count > textLength / 2) return nullptr;
    }
    if (count == 0) return nullptr;
    while (i < textLength && text[i] != ' ' && text[i] != '\n') ++i;
    auto* bytes = static_cast<uint8_t*>(std::malloc(size_t(count)));
    if (!bytes) return nullptr;
    size_t digits = 0;
    const size_t wanted = size_t(count) * 2;
    for (; i < textLength && digits < wanted; ++i) {
        const int d = HexDigit(text[i]);
        if (d < 0) continue;
        if (digits % 2 == 0) bytes[digits / 2] = uint8_t(d << 4);
        else bytes[digits / 2] |= uint8_t(d);
        ++digits;
    }
    if (digits < wanted) {
        std::free(bytes);
        return nullptr;
    }
    *length = uint32_t(count);
    return bytes;
}
