// Camera RAW files: LibRaw identifies the camera and the file's layout, and
// the picture that loads is a JPEG preview the camera stored in the file,
// decoded by the JPEG reader. LibRaw's own RAW decoding is never run. An
// information-only load reports the size LibRaw's output would have.
//
// The file is read once through the load's PictureFile (a path or memory),
// in pieces with a question of the load's cancel between them, and handed
// to LibRaw as a buffer behind a stream with a read budget, which asks the
// cancel too; the embedded-JPEG search and its header reads run over that
// buffer.
//
// Portable: LibRaw and the JPEG reader; no platform headers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include <libraw/libraw.h>

#include "../checked.h"
#include "jpeg.h"
#include "raw.h"
#include "readerio.h"
#include "readers.h"
#include "tiff.h"

namespace {

// A RAW file larger than this is not read into memory.
constexpr int64_t kMaxRawFileBytes = int64_t(1) << 30;
// Candidate JPEG starts whose headers are read in one search.
constexpr int kMaxCandidates = 256;
// The file is read into memory in pieces of this size, with a question of
// the load's cancel before each.
constexpr size_t kReadPieceBytes = size_t(4) << 20;

// LibRaw's identification reads through this stream over the file's bytes.
// Some of its parsers take counts from the file and loop on them (reading
// on at the end of the file, where every read still succeeds with zero
// bytes), so a few bytes can keep it busy for minutes. The stream charges
// every read, seek and line read a fixed cost plus the bytes it moves, and
// once the charges pass a budget tied to the file's size it throws LibRaw's
// own end-of-file exception, which ends the identification with an I/O
// error. Identifying a real file reads its directories and a few blocks:
// the camera files of the tests spend under a third of their size, far
// below the budget, while a looping file stops after about 260,000 reads
// plus a quarter of a read per byte of the file. Every kQuestionEvery of
// the charges it asks the load's cancel; a cancel throws LibRaw's own
// cancel exception, which ends the identification as cancelled.
class BudgetedRawStream : public LibRaw_buffer_datastream {
public:
    BudgetedRawStream(void* data, size_t size, LoadContext* ctx)
        : LibRaw_buffer_datastream(data, size),
          budget_(kFixedBudget + kBudgetPerFileByte * uint64_t(size)),
          ctx_(ctx) {}

    int read(void* ptr, size_t sz, size_t nmemb) override {
        const INT64 before = tell();
        const int got = LibRaw_buffer_datastream::read(ptr, sz, nmemb);
        Charge(uint64_t(tell() - before));
        return got;
    }
    int seek(INT64 offset, int whence) override {
        Charge(0);
        return LibRaw_buffer_datastream::seek(offset, whence);
    }
    int get_char() override {
        Charge(1);
        return LibRaw_buffer_datastream::get_char();
    }
    char* gets(char* s, int sz) override {
        Charge(sz > 0 ? uint64_t(sz) : 0);
        return LibRaw_buffer_datastream::gets(s, sz);
    }
    int scanf_one(const char* fmt, void* val) override {
        Charge(0);
        return LibRaw_buffer_datastream::scanf_one(fmt, val);
    }

private:
    static constexpr uint64_t kCallCost = 16;
    static constexpr uint64_t kFixedBudget = uint64_t(4) << 20;
    static constexpr uint64_t kBudgetPerFileByte = 4;

    static constexpr uint64_t kQuestionEvery = uint64_t(256) << 10;

    void Charge(uint64_t bytes) {
        spent_ += kCallCost + bytes;
        if (spent_ >= nextQuestion_) {
            nextQuestion_ = spent_ + kQuestionEvery;
            if (CheckLoadCancelled(ctx_)) cancelled_ = true;
        }
        // Both stay: a parser that catches the exception meets it again at
        // its next read.
        if (cancelled_) throw LIBRAW_EXCEPTION_CANCELLED_BY_CALLBACK;
        if (spent_ > budget_) throw LIBRAW_EXCEPTION_IO_EOF;
    }

    uint64_t budget_;
    uint64_t spent_ = 0;
    uint64_t nextQuestion_ = 0;
    bool cancelled_ = false;
    LoadContext* ctx_;
};

// LibRaw with the identification results it keeps protected.
class RawIdentifier : public LibRaw {
public:
    int64_t ThumbnailOffset() const { return libraw_internal_data.internal_data.toffset; }
    int FujiWidth() const { return libraw_internal_data.internal_output_params.fuji_width; }
    int Shrink() const { return libraw_internal_data.internal_output_params.shrink; }
};

struct RawSize {
    int32_t width;
    int32_t height;
};

// The size of LibRaw's output: Fuji's 45-degree sensors widen by the square
// root of two; flip codes with bit 4 swap the sides.
RawSize RawOutputSize(bool fuji, int fujiWidth, int flip, int shrink, int32_t width, int32_t height) {
    RawSize s{width, height};
    if (fuji && fujiWidth != 0) {
        const int f = (fujiWidth + shrink - 1) >> shrink;
        const double root2 = 1 / std::sqrt(0.5);
        s.width = int32_t(f * root2);
        s.height = int32_t((height - f) * root2);
    }
    if (flip & 4) std::swap(s.width, s.height);
    return s;
}

// LibRaw's flip as 0, 3 (180 degrees), 5 (90 counter-clockwise) or 6 (90
// clockwise); values given in degrees are turned into those codes.
int NormaliseFlip(int flip) {
    switch ((flip + 3600) % 360) {
    case 270: return 5;
    case 180: return 3;
    case 90: return 6;
    default: return flip;
    }
}

// True at a JPEG start: FF D8 and a marker.
inline bool JpegStartAt(const uint8_t* p, size_t left) {
    return left >= 4 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF && p[3] >= 0xC0 && p[3] != 0xFF;
}

// The headers of the embedded JPEG streams. A header read (libjpeg's, as
// ReadJpegStreamSize does it) walks from the start marker over the marker
// segments to the first scan header, and many candidates can lead into one
// long chain of segments: a file of comment segments that each hold a start
// marker would have every candidate walk the whole chain. Here the segments
// are walked in the file's bytes, each stretch once for all candidates:
// the walk notes, at the first marker past each kWalkStep bytes, what the
// rest of the walk from there finds, and a later walk that reaches such a
// marker takes that instead of walking on. libjpeg then reads only what
// decides the header: the table segments, which it checks (a rejected one
// ends the read as an error), and the frame and scan headers, which give
// the size. What the walk passes over otherwise (application and comment
// segments, restart markers, bytes between segments) leaves a header read
// as it is, so its result is the one ReadJpegStreamSize gives on the file.
constexpr uint64_t kNoMarker = ~uint64_t(0);
constexpr uint64_t kWalkStep = 4096;
// Markers walked between two questions of the load's cancel.
constexpr uint32_t kMarkersPerQuestion = 4096;
// Table bytes checked by one libjpeg read.
constexpr size_t kTableBatchBytes = size_t(1) << 20;
// The table bytes checked in one file, per byte of the file. The walks of
// a file's real JPEG streams never share a table segment (a stream inside
// another lies in a segment the outer walk skips), so together they check
// at most the file's size; only walks that merge, which no camera writes,
// check a table segment again (the stretch before the marker where they
// meet), and past this their tables count as refused.
constexpr uint64_t kTableBytesPerFileByte = 4;

struct JpegHeaderSize {
    int rgb = 0;
    int32_t width = 0, height = 0;
};

class EmbeddedJpegHeaders {
public:
    EmbeddedJpegHeaders(const uint8_t* data, size_t size, LoadContext* ctx) : data_(data), size_(size), ctx_(ctx) {}

    // The header of the stream at `offset`, as ReadJpegStreamSize reads it
    // from the file; all zero when it does not read. False once the load
    // was cancelled.
    bool Read(uint64_t offset, JpegHeaderSize* out) {
        *out = JpegHeaderSize{};
        if (cancelled_) return false;
        const auto known = read_.find(offset);
        if (known != read_.end()) {
            *out = known->second;
            return true;
        }
        // libjpeg's first marker must be the start marker itself.
        if (offset + 2 <= size_ && data_[offset] == 0xFF && data_[offset + 1] == 0xD8) {
            const Walk w = WalkFrom(offset + 2);
            if (cancelled_) return false;
            if (w.sos != kNoMarker && w.frames == 1 && w.tablesPass) *out = ReadFrameAndScan(w.sof, w.sos);
        }
        read_[offset] = *out;
        return true;
    }
    bool Cancelled() const { return cancelled_; }

private:
    // What a walk finds from a marker on: the first frame header (counted
    // up to two: a second one is an error), whether every table segment
    // passes, and the scan header it ends at (kNoMarker when it ends
    // otherwise: at the end of the data, an end or start marker, a marker
    // libjpeg does not take, or a segment that runs past the end).
    struct Walk {
        uint64_t sof = kNoMarker;
        uint64_t sos = kNoMarker;
        uint8_t frames = 0;
        bool tablesPass = true;
    };
    static Walk Then(const Walk& a, const Walk& b) {
        Walk w = b;
        w.frames = uint8_t(std::min(2, a.frames + b.frames));
        if (a.sof != kNoMarker) w.sof = a.sof;
        w.tablesPass = a.tablesPass && b.tablesPass;
        return w;
    }
    // A stretch of one walk from a marker (kNoMarker for the stretch before
    // the first such marker): a kWalkStep of the file or one segment more.
    struct Stretch {
        uint64_t marker;
        Walk found;
    };

    // The code byte of the next marker from `at` as libjpeg looks for it:
    // bytes before an FF are skipped, so are FF fill bytes, and FF 00. The
    // end of the data when none.
    uint64_t NextMarker(uint64_t at) const {
        while (at < size_) {
            const void* hit = std::memchr(data_ + at, 0xFF, size_ - at);
            if (!hit) return size_;
            uint64_t code = uint64_t(static_cast<const uint8_t*>(hit) - data_) + 1;
            while (code < size_ && data_[code] == 0xFF) ++code;
            if (code >= size_ || data_[code] != 0) return code;
            at = code + 1;
        }
        return size_;
    }

    // A walk from `at`: a first pass finds where it ends; only when that is
    // a scan header do its table segments matter, and a second pass along
    // the same markers hands them to libjpeg. Then each stretch from a
    // marker notes what the rest of the walk from there finds.
    Walk WalkFrom(uint64_t at) {
        stretches_.assign(1, Stretch{kNoMarker, Walk{}});
        Walk rest = Pass(at, false);
        if (rest.sos != kNoMarker && !cancelled_) Pass(at, true);
        if (cancelled_) return Walk{};
        for (size_t k = stretches_.size(); k-- > 1;) {
            rest = Then(stretches_[k].found, rest);
            walks_[stretches_[k].marker] = rest;
        }
        return Then(stretches_[0].found, rest);
    }

    // One pass of the walk: the first notes its stretches and their frame
    // headers, the second (`tables`) has libjpeg check their table
    // segments. It ends where the walk ends, or at a marker an earlier walk
    // noted, whose note it returns.
    Walk Pass(uint64_t at, bool tables) {
        Walk rest;
        size_t stretch = 0;
        uint64_t previous = at;
        for (;;) {
            if (++markers_ % kMarkersPerQuestion == 0 && CheckLoadCancelled(ctx_)) {
                cancelled_ = true;
                return Walk{};
            }
            const uint64_t code = NextMarker(at);
            if (code >= size_) break;
            if (code / kWalkStep != previous / kWalkStep) {
                const auto found = walks_.find(code);
                if (found != walks_.end()) {
                    rest = found->second;
                    break;
                }
                ++stretch;
                if (!tables) stretches_.push_back({code, Walk{}});
                if (pending_.size() >= kTableBatchBytes) CheckPendingTables();
            }
            previous = code;
            const uint8_t m = data_[code];
            if ((m >= 0xD0 && m <= 0xD7) || m == 0x01) {  // restart markers and TEM stand alone
                at = code + 1;
                continue;
            }
            if (m == 0xDA) {  // the scan header ends the walk
                rest.sos = code;
                break;
            }
            const bool frame = m == 0xC0 || m == 0xC1 || m == 0xC2 || m == 0xC9 || m == 0xCA;
            const bool table = m == 0xC4 || m == 0xCC || m == 0xDB || m == 0xDD;
            const bool skipped = (m >= 0xE0 && m <= 0xEF) || m == 0xFE || m == 0xDC;
            // Any other marker is an error or the end for libjpeg; so is a
            // segment that runs past the data.
            if (!frame && !table && !skipped) break;
            if (code + 2 >= size_) break;
            const uint64_t length = uint64_t(data_[code + 1]) << 8 | data_[code + 2];
            const uint64_t next = code + 1 + std::max<uint64_t>(length, 2);
            if (next > size_) break;
            Walk& w = stretches_[stretch].found;
            if (frame && !tables) {
                if (w.frames == 0) w.sof = code;
                w.frames = uint8_t(std::min(2, w.frames + 1));
            }
            if (table && tables) {
                if (pendingFrom_.empty() || pendingFrom_.back().first != stretch)
                    pendingFrom_.emplace_back(stretch, pending_.size());
                pending_.insert(pending_.end(), data_ + code - 1, data_ + next);
            }
            at = next;
        }
        CheckPendingTables();
        return rest;
    }

    // Whether libjpeg takes the table segments the walk met since the last
    // check: it reads them before a frame and a scan header of its own (one
    // grey 1 x 1 picture). When it refuses them, each stretch's own are
    // read again, so each stretch knows whether its tables pass.
    void CheckPendingTables() {
        if (pending_.empty()) return;
        if (CheckLoadCancelled(ctx_)) cancelled_ = true;
        tableBytes_ += pending_.size();
        if (tableBytes_ > kTableBytesPerFileByte * size_ + kTableBatchBytes) {
            for (const auto& from : pendingFrom_) stretches_[from.first].found.tablesPass = false;
        } else if (!TablesPass(pending_.data(), pending_.size())) {
            for (size_t k = 0; k < pendingFrom_.size(); ++k) {
                const size_t begin = pendingFrom_[k].second;
                const size_t end = k + 1 < pendingFrom_.size() ? pendingFrom_[k + 1].second : pending_.size();
                stretches_[pendingFrom_[k].first].found.tablesPass = TablesPass(pending_.data() + begin, end - begin);
            }
        }
        pending_.clear();
        pendingFrom_.clear();
    }
    static bool TablesPass(const uint8_t* tables, size_t bytes) {
        static const uint8_t kFrameAndScan[] = {0xFF, 0xC0, 0, 11, 8, 0, 1, 0, 1, 1, 1, 0x11, 0,
                                                0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0};
        std::vector<uint8_t> stream{0xFF, 0xD8};
        stream.insert(stream.end(), tables, tables + bytes);
        stream.insert(stream.end(), std::begin(kFrameAndScan), std::end(kFrameAndScan));
        return ReadStream(stream).width == 1;
    }

    // libjpeg's reading of the frame header at `sof` and the scan header at
    // `sos`, as it reads them in the file (past the end of the data it is
    // handed an end marker, as the file's reader hands it).
    JpegHeaderSize ReadFrameAndScan(uint64_t sof, uint64_t sos) const {
        std::vector<uint8_t> stream{0xFF, 0xD8};
        for (const uint64_t code : {sof, sos}) {
            const uint64_t length = code + 2 < size_ ? uint64_t(data_[code + 1]) << 8 | data_[code + 2] : 0;
            const uint64_t end = std::min<uint64_t>(size_, code + 1 + std::max<uint64_t>(length, 2));
            stream.insert(stream.end(), data_ + code - 1, data_ + end);
        }
        return ReadStream(stream);
    }
    static JpegHeaderSize ReadStream(const std::vector<uint8_t>& stream) {
        FileSource source;
        InitMemorySource(&source, stream.data(), stream.size());
        PictureFile* file = OpenPictureFile(&source, kOpenReadBinary);
        JpegHeaderSize s;
        if (!file) return s;
        s.rgb = ReadJpegStreamSize(file, &s.width, &s.height);
        ClosePictureFile(file);
        return s;
    }

    const uint8_t* data_;
    size_t size_;
    LoadContext* ctx_;
    bool cancelled_ = false;
    uint64_t tableBytes_ = 0;
    uint64_t markers_ = 0;  // walked by all the walks
    std::unordered_map<uint64_t, Walk> walks_;
    std::unordered_map<uint64_t, JpegHeaderSize> read_;
    // The walk under way: its stretches, and the table segments it met
    // that libjpeg has not checked yet, with where each stretch's begin.
    std::vector<Stretch> stretches_;
    std::vector<uint8_t> pending_;
    std::vector<std::pair<size_t, size_t>> pendingFrom_;
};

// The embedded JPEG to load: for a fitted load the first one found, else
// the largest RGB one (both sides larger than the one before). 0 when none
// (or when the load was cancelled: headers->Cancelled()).
uint64_t FindEmbeddedJpeg(const uint8_t* data, size_t size, EmbeddedJpegHeaders* headers, bool fitted, uint64_t skip) {
    uint64_t best = 0;
    int32_t bestWidth = 0, bestHeight = 0;
    int candidates = 0;
    for (size_t at = 0; at + 4 <= size && candidates < kMaxCandidates;) {
        const void* hit = std::memchr(data + at, 0xFF, size - at);
        if (!hit) break;
        const size_t i = size_t(static_cast<const uint8_t*>(hit) - data);
        at = i + 1;
        if (i == skip || !JpegStartAt(data + i, size - i)) continue;
        if (fitted) return i;
        ++candidates;
        JpegHeaderSize s;
        if (!headers->Read(i, &s)) return 0;
        if (s.rgb && s.width > bestWidth && s.height > bestHeight) {
            best = i;
            bestWidth = s.width;
            bestHeight = s.height;
        }
    }
    return best;
}

struct RawJob {
    PictureFile* file;
    LoadContext* ctx;
    RawIdentifier* raw;
    const uint8_t* data;
    size_t size;
    int flip;
    RawSize output;
    EmbeddedJpegHeaders* headers;
};

// Decodes the JPEG at `offset` as the load's picture. 2 when it is not a
// JPEG the reader can declare (another may be tried), else the reader's
// result (4 or 10 when its rows failed, with the rows read kept).
int DecodePreview(const RawJob& job, uint64_t offset) {
    if (offset == 0 || offset >= job.size || !JpegStartAt(job.data + offset, job.size - size_t(offset)))
        return kLoadNotRecognised;
    if (SeekPictureFile(job.file, int64_t(offset), SEEK_SET) != 0) return kLoadNotRecognised;
    // A camera turned upside down is turned back here; quarter turns are
    // left to the caller (readerFlags).
    const uint16_t orientation = job.flip == 3 ? 0x11 : 0;
    return DecodeJpegAt(job.file, job.ctx, job.raw->imgdata.idata.model, orientation, job.output.width,
                        job.output.height, 16, 1);
}

int LoadRawPreview(const RawJob& job) {
    const LoadOptions& o = job.ctx->options;
    const bool fitted = o.targetWidth >= 1;
    const int64_t thumbnail = job.raw->ThumbnailOffset();
    const uint64_t known = thumbnail > 0 ? uint64_t(thumbnail) : 0;
    int result = kLoadNotRecognised;
    if (!fitted) {
        // The largest preview, unless it is the known one (tried next).
        const uint64_t found = FindEmbeddedJpeg(job.data, job.size, job.headers, false, known);
        JpegHeaderSize f, k;
        if (found) job.headers->Read(found, &f);
        if (known) job.headers->Read(known, &k);
        if (job.headers->Cancelled()) return kLoadCancelled;
        if (found && (f.width > k.width && f.height > k.height)) {
            result = DecodePreview(job, found);
            if (result != kLoadNotRecognised) return result;
        }
    }
    if (known) {
        result = DecodePreview(job, known);
        if (result != kLoadNotRecognised) return result;
    }
    const uint64_t found = FindEmbeddedJpeg(job.data, job.size, job.headers, fitted, 0);
    if (job.headers->Cancelled()) return kLoadCancelled;
    return DecodePreview(job, found);
}

int LoadRawWithDecoder(PictureFile* file, LoadContext* ctx) {
    if (!LearnFileSize(file) || file->size <= 0 || file->size > kMaxRawFileBytes) return kLoadNotRecognised;
    TiffBuffer data;
    const size_t size = size_t(file->size);
    if (!data.Reserve(size)) return kLoadNoMemory;
    // In pieces, asking the load's cancel between them.
    for (size_t done = 0; done < size;) {
        if (CheckLoadCancelled(ctx)) return kLoadCancelled;
        const size_t piece = std::min(size - done, kReadPieceBytes);
        if (ReadFileBytes(file, data.data + done, piece) != piece) return kLoadIncomplete;
        done += piece;
    }

    // Declared before LibRaw's object, which reads through it until deleted.
    BudgetedRawStream stream(data.data, size, ctx);
    // Freed on every way out, also when the search runs out of memory.
    const std::unique_ptr<RawIdentifier> raw(new (std::nothrow) RawIdentifier);
    if (!raw) return kLoadNoMemory;
    LoadOptions& o = ctx->options;
    // A fitted preview may decode fast and reduced; a full one may not.
    if (!ctx->infoOnly && o.targetWidth >= 1) o.flags |= kLoadReduced | kLoadFastDecode;
    // Every load but an information-only one is a preview load.
    SetRawDecoderOptions(o, !ctx->infoOnly, &raw->imgdata.params);

    int result;
    const int opened = raw->open_datastream(&stream);
    if (opened == LIBRAW_CANCELLED_BY_CALLBACK) {
        result = kLoadCancelled;
    } else if (opened != LIBRAW_SUCCESS) {
        result = kLoadNotRecognised;
    } else {
        const libraw_image_sizes_t& s = raw->imgdata.sizes;
        int32_t width = s.width, height = s.height;
        libraw_decoder_info_t decoder{};
        if (raw->get_decoder_info(&decoder) == LIBRAW_SUCCESS && decoder.decoder_name &&
            std::strstr(decoder.decoder_name, "kodak_ycbcr"))
            width = (width + 1) & ~1, height = (height + 1) & ~1;
        const int flip = NormaliseFlip(s.flip);
        EmbeddedJpegHeaders headers(data.data, size, ctx);
        RawJob job{file, ctx, raw.get(), data.data, size, flip,
                   RawOutputSize(true, raw->FujiWidth(), flip, raw->Shrink(), width, height), &headers};
        if (!ctx->infoOnly) {
            result = LoadRawPreview(job);
            if (result == kLoadOk || result == kLoadCancelled) {
                if (flip == 5) ctx->readerFlags |= 0x2;
                if (flip == 6) ctx->readerFlags |= 0x4;
            }
        } else {
            ImageHeader h;
            ctx->callbacks.clearImageHeader(&h);
            h.width = h.fullWidth = job.output.width;
            h.height = h.fullHeight = job.output.height;
            h.fullBytesPerPlane = h.bytesPerPlane = uint32_t(3 * int64_t(std::max(job.output.width, 0)));
            h.fullBitsPerSample = 16;
            h.fullComponents = 3;
            h.planes = 1;
            h.bitsPerPlane = 24;
            CopyTextBounded(h.description, sizeof h.description, raw->imgdata.idata.model);
            result = ctx->callbacks.beginImage(ctx, &h);
        }
    }
    return result;
}

}  // namespace

void SetRawDecoderOptions(const LoadOptions& o, bool previewLoad, libraw_output_params_t* p) {
    p->gamm[0] = o.rawReals[0];
    p->gamm[1] = o.rawReals[4];
    p->bright = o.rawReals[1];
    p->user_mul[0] = o.rawReals[2];
    p->user_mul[2] = o.rawReals[3];
    p->threshold = o.rawReals[5];
    p->use_auto_wb = o.rawSwitches[0];
    p->use_camera_wb = o.rawSwitches[1];
    p->use_fuji_rotate = o.rawSwitches[2] ? 0 : 1;
    p->highlight = static_cast<int8_t>(o.rawValue & 0xFF);
    p->output_color = 1;
    p->output_bps = 8;
    // Half size shrinks what identification reports of a Fuji sensor (and
    // any decode); a full-size identification is asked for by rawFullSize.
    p->half_size = previewLoad || o.rawFullSize == 0 ? 1 : 0;
}

int ReadCameraRaw(FileSource* source, LoadContext* ctx) { return RunReaderOnSource(source, ctx, LoadRawWithDecoder); }
