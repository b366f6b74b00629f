// JPEG-compressed TIFF strips and tiles, all through one decompress object.
// Compression 7: each is a JPEG stream, abbreviated when the file keeps the
// quantisation and Huffman tables once in JPEGTables, which is read once as
// a stream of tables only; each strip is then decoded from its own bytes.
// Old-style compression 6: each strip is a scan, decoded as the stream that
// the directory's tables, a frame and a scan header of the strip's own size
// make around it.
//
// Portable: libjpeg through the shared error manager.
#include <csetjmp>
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "../checked.h"
#include "jpegglue.h"
#include "tiff.h"

namespace {

// The table id of each kind (quantisation, DC, AC) the tables define most,
// for the frame and scan that name them: component i takes table i, or the
// last one defined.
struct TableCounts {
    int kinds[3] = {0, 0, 0};
};

TableCounts CountTables(const uint8_t* tables, size_t size) {
    TableCounts c;
    size_t at = 2;  // after SOI
    while (at + 4 <= size && tables[at] == 0xFF) {
        const uint8_t marker = tables[at + 1];
        const size_t length = size_t(tables[at + 2]) << 8 | tables[at + 3];
        if (length < 2 || length > size - at - 2) break;
        const uint8_t* p = tables + at + 4;
        const size_t n = length - 2;
        // Each DQT or DHT segment holds one or more tables, each led by its
        // class and id.
        for (size_t i = 0; i < n && (marker == 0xDB || marker == 0xC4);) {
            const int kind = marker == 0xDB ? 0 : (p[i] >> 4) ? 2 : 1;
            c.kinds[kind] = std::max(c.kinds[kind], (p[i] & 0x0F) + 1);
            if (marker == 0xDB) {
                i += 1 + ((p[i] >> 4) ? 128 : 64);
            } else {
                size_t values = 0;
                for (size_t k = 1; k <= 16 && i + k < n; ++k) values += p[i + k];
                i += 17 + values;
            }
        }
        at += 2 + length;
    }
    return c;
}

// The tables of the abbreviated strips' shared stream (JPEGTables) as it
// defined them. Tables persist in the decompress object from one stream to
// the next, so a strip that defines tables of its own would otherwise leave
// them to the strips after it; each strip starts from these instead, as if
// the tables stream were put before it.
struct SharedTables {
    JQUANT_TBL quant[NUM_QUANT_TBLS];
    JHUFF_TBL dc[NUM_HUFF_TBLS], ac[NUM_HUFF_TBLS];
    bool haveQuant[NUM_QUANT_TBLS], haveDc[NUM_HUFF_TBLS], haveAc[NUM_HUFF_TBLS];
};

void SaveTables(j_decompress_ptr cinfo, SharedTables* t) {
    for (int i = 0; i < NUM_QUANT_TBLS; ++i)
        if ((t->haveQuant[i] = cinfo->quant_tbl_ptrs[i] != nullptr)) t->quant[i] = *cinfo->quant_tbl_ptrs[i];
    for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
        if ((t->haveDc[i] = cinfo->dc_huff_tbl_ptrs[i] != nullptr)) t->dc[i] = *cinfo->dc_huff_tbl_ptrs[i];
        if ((t->haveAc[i] = cinfo->ac_huff_tbl_ptrs[i] != nullptr)) t->ac[i] = *cinfo->ac_huff_tbl_ptrs[i];
    }
}

// libjpeg keeps a table once allocated, so every table saved still has its
// place.
void RestoreTables(j_decompress_ptr cinfo, const SharedTables& t) {
    for (int i = 0; i < NUM_QUANT_TBLS; ++i)
        if (t.haveQuant[i]) *cinfo->quant_tbl_ptrs[i] = t.quant[i];
    for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
        if (t.haveDc[i]) *cinfo->dc_huff_tbl_ptrs[i] = t.dc[i];
        if (t.haveAc[i]) *cinfo->ac_huff_tbl_ptrs[i] = t.ac[i];
    }
}

// The libjpeg side of the picture: one decompress object for every strip,
// and what its error exit needs, kept apart from the codec so that no
// object with a destructor lives in the frame of the function that sets the
// jump point.
struct StripJob {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    JpegScanGuard guard;
    SharedTables shared;
    bool created;                    // the object exists
    bool decoding;                   // a strip is started: its header read, rows to come
    bool ended;                      // the strip under way gave its last row
    bool sourced;                    // the strip's stream is libjpeg's source
    const uint8_t* tables;           // a stream of tables only, read once before the first strip; or null
    size_t tablesSize;
    bool tablesRead;
    const uint8_t* data;             // the strip's stream
    size_t size;
    uint32_t width, rows, components;  // of the decoded strip
    bool ycbcr;
    const TiffDirectory* convert;    // YCbCr turned to RGB here, by the directory's reference codes
    uint32_t eighths;                // the scale (TiffDirectory::jpegEighths)
    bool fast;
    long memoryLimit;                // what libjpeg may take for the strip
    LoadContext* load;               // asked whether to stop during a strip
};

// Starts the strip's stream: creates the object for the first strip and
// reads the shared tables into it, then reads the strip's header and checks
// that it is the strip the directory describes. Called under the jump point
// of ReadStripRows, which an error jumps back to.
int BeginStrip(StripJob* job) {
    j_decompress_ptr cinfo = &job->cinfo;
    if (!job->created) {
        InitJpegErrorManager(&job->err, JpegErrorPolicy::kStream, cinfo);
        jpeg_create_decompress(cinfo);
        job->created = true;
        // One guard for every strip, each strip a stream of its own.
        LimitJpegDecoder(cinfo, &job->guard, job->load);
    }
    job->err.truncated = 0;
    // What the strip may take is set anew for each: the earlier strips' memory
    // is free again. libjpeg reads 0 as no limit: one byte leaves it nothing.
    LimitJpegMemory(cinfo, 0);
    cinfo->mem->max_memory_to_use = std::max(1L, std::min(cinfo->mem->max_memory_to_use, job->memoryLimit));
    if (job->tables && !job->tablesRead) {
        job->tablesRead = true;
        UseJpegMemorySource(cinfo, job->tables, job->tablesSize);
        // Tables followed by a picture of their own are taken for the
        // tables alone.
        if (jpeg_read_header(cinfo, FALSE) != JPEG_HEADER_TABLES_ONLY) jpeg_abort_decompress(cinfo);
        SaveTables(cinfo, &job->shared);
    }
    if (job->tables) RestoreTables(cinfo, job->shared);
    UseJpegMemorySource(cinfo, job->data, job->size);
    job->sourced = true;
    jpeg_read_header(cinfo, TRUE);
    if (uint32_t(cinfo->num_components) != job->components) {
        jpeg_abort_decompress(cinfo);
        return kLoadIncomplete;
    }
    if (job->ycbcr && job->components == 3) {
        cinfo->jpeg_color_space = JCS_YCbCr;
        cinfo->out_color_space = job->convert ? JCS_YCbCr : JCS_RGB;
    } else if (cinfo->jpeg_color_space == JCS_YCCK) {
        cinfo->out_color_space = JCS_CMYK;
    } else if (job->components == 1) {
        // One sample as stored, copied out whole rows at a time (libjpeg's
        // sample-by-sample copy of unknown spaces takes a fifth of a grey
        // picture's decoding).
        cinfo->jpeg_color_space = JCS_GRAYSCALE;
        cinfo->out_color_space = JCS_GRAYSCALE;
    } else {
        // Samples come out as stored.
        cinfo->jpeg_color_space = JCS_UNKNOWN;
        cinfo->out_color_space = JCS_UNKNOWN;
    }
    if (job->fast) UseFastJpegDecoding(cinfo);
    if (job->eighths >= 1 && job->eighths < 8) {
        cinfo->scale_num = job->eighths;
        cinfo->scale_denom = 8;
    }
    jpeg_calc_output_dimensions(cinfo);
    if (cinfo->output_width != job->width || cinfo->output_height > job->rows || cinfo->output_height == 0) {
        jpeg_abort_decompress(cinfo);
        return kLoadIncomplete;
    }
    StartJpegDecoding(cinfo);
    job->decoding = true;
    return kLoadOk;
}

// Reads up to `count` more rows of the strip into rows[0..count), starting
// the strip on the first call and ending it (the object kept for the next)
// after its last row or any error; *done counts the rows written. Sets a
// jump point: keeps no object with a destructor and changes no local after
// it.
int ReadStripRows(StripJob* job, uint8_t* const* rows, uint32_t count, uint32_t* done) {
    j_decompress_ptr cinfo = &job->cinfo;
    if (setjmp(job->err.jump)) {
        if (job->created) jpeg_abort_decompress(cinfo);
        job->decoding = false;
        job->ended = true;
        return job->err.code == kLoadCancelled ? kLoadCancelled : kLoadIncomplete;
    }
    if (job->ended) return kLoadOk;
    if (!job->decoding) {
        const int begun = BeginStrip(job);
        if (begun != kLoadOk) {
            job->ended = true;
            return begun;
        }
    }
    while (*done < count && cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION n = jpeg_read_scanlines(cinfo, const_cast<JSAMPARRAY>(rows + *done), count - *done);
        if (n == 0) break;
        if (job->convert && job->components == 3)
            for (JDIMENSION i = 0; i < n; ++i) ConvertYCbCrPixels(rows[*done + i], job->width, *job->convert);
        *done += n;
    }
    if (cinfo->output_scanline < cinfo->output_height) return kLoadOk;
    // The strip's rows are all read: what follows them is not needed. A
    // strip that ended before a repeated scan is corrupt.
    const bool truncated = job->err.truncated != 0;
    jpeg_abort_decompress(cinfo);
    job->decoding = false;
    job->ended = true;
    if (job->guard.repeated) return kLoadCorrupt;
    return truncated ? kLoadIncomplete : kLoadOk;
}

class JpegCodec final : public TiffRowCodec {
public:
    JpegCodec(const TiffCodecSetup& s, TiffMemory* memory, StripJob* job)
        : d_(*s.directory), memory_(memory), job_(job), rowBytes_(s.rowBytes) {
        job_->width = s.width;
        job_->components = s.components;
        job_->ycbcr = d_.photometric == kTiffYCbCr && d_.planarConfig == 1;
        // Old-style strips whose YCbCr codes have a reference range of their
        // own (ReferenceBlackWhite) are turned to RGB by it.
        job_->convert = job_->ycbcr && d_.compression == kTiffOldJpeg && d_.referenceSet ? &d_ : nullptr;
        job_->eighths = d_.compression == kTiffJpeg ? d_.jpegEighths : 8;
        job_->fast = d_.compression == kTiffJpeg && d_.fastJpeg;
        job_->load = s.load;
    }

    ~JpegCodec() override {
        if (job_->created) jpeg_destroy_decompress(&job_->cinfo);
        std::free(job_);
    }

    void Start(const uint8_t* in, size_t inSize, size_t decodedSize) override {
        if (job_->decoding) jpeg_abort_decompress(&job_->cinfo);
        job_->decoding = false;
        job_->ended = false;
        job_->sourced = false;
        job_->rows = rowBytes_ ? uint32_t(std::min<size_t>(decodedSize / rowBytes_, UINT32_MAX)) : 0;
        inSize_ = inSize;
        before_ = skipped_ = 0;
        status_ = Prepare(in, inSize);
        job_->memoryLimit = long(std::min<uint64_t>(memory_->limit - memory_->held, LONG_MAX));
    }

    int Decode(uint8_t* out, size_t outSize, size_t* produced) override {
        *produced = 0;
        const size_t want = rowBytes_ ? outSize / rowBytes_ : 0;
        // Row pointers into `out`, a few at a time.
        constexpr uint32_t kRowsAtOnce = 16;
        for (size_t at = 0; at < want && status_ == kLoadOk;) {
            uint8_t* rows[kRowsAtOnce];
            const uint32_t n = uint32_t(std::min<size_t>(kRowsAtOnce, want - at));
            for (uint32_t i = 0; i < n; ++i) rows[i] = out + (at + i) * rowBytes_;
            uint32_t done = 0;
            DecodeRows(rows, n, &done);
            *produced += done * rowBytes_;
            at += done;
            if (done < n) break;
        }
        return status_;
    }

    int DecodeRows(uint8_t* const* rows, uint32_t count, uint32_t* done) override {
        *done = 0;
        if (status_ != kLoadOk) return status_;
        status_ = ReadStripRows(job_, rows, count, done);
        return status_;
    }

    // What libjpeg took of the stream (its source's position: up to a few
    // bytes its bit reader holds ahead, never past a marker; all of it once
    // the stream ran out), less what the stream holds before the strip's
    // bytes, and with the bytes of the strip left out of it.
    size_t Consumed() const override {
        if (!job_->sourced) return 0;
        const uint8_t* at = job_->cinfo.src->next_input_byte;
        const size_t read = at >= job_->data && at <= job_->data + job_->size ? size_t(at - job_->data) : job_->size;
        return read > before_ ? std::min(read - before_ + skipped_, inSize_) : 0;
    }

private:
    // The stream the strip is decoded as: the strip itself (abbreviated
    // after the shared tables), or, old-style, joined to the tables or
    // built around a scan.
    int Prepare(const uint8_t* in, size_t inSize) {
        const uint8_t* tables = d_.jpegTables;
        size_t tablesSize = d_.jpegTablesLength;
        const bool stream = inSize >= 2 && in[0] == 0xFF && in[1] == 0xD8;
        if (stream && (!tables || tablesSize < 4)) return Use(in, inSize);
        if (stream && d_.compression == kTiffJpeg) {
            job_->tables = tables;
            job_->tablesSize = tablesSize;
            return Use(in, inSize);
        }
        if (stream) {
            // The tables without their end marker, the strip without its start.
            if (tables[tablesSize - 2] == 0xFF && tables[tablesSize - 1] == 0xD9) tablesSize -= 2;
            skipped_ = 2;
            return Join(tables, tablesSize, nullptr, 0, in + 2, inSize - 2, false);
        }
        if (d_.compression != kTiffOldJpeg || !tables) return Use(in, inSize);
        // A strip may begin with a scan header of its own.
        const bool ownScan = inSize >= 2 && in[0] == 0xFF && in[1] == 0xDA;
        uint8_t headers[kOldJpegHeaderBytes];
        const size_t n = OldJpegHeaders(headers, !ownScan);
        if (n == 0) return kLoadIncomplete;
        return Join(tables, tablesSize, headers, n, in, inSize, true);
    }

    int Use(const uint8_t* data, size_t size) {
        job_->data = data;
        job_->size = size;
        return size ? kLoadOk : kLoadIncomplete;
    }

    int Join(const uint8_t* a, size_t aSize, const uint8_t* b, size_t bSize, const uint8_t* c, size_t cSize,
             bool endMarker) {
        size_t total;
        if (!CheckedAdd(aSize + bSize + (endMarker ? 2 : 0), cSize, &total) || !memory_->Reserve(&joined_, total))
            return kLoadNoMemory;
        uint8_t* p = joined_.data;
        std::memcpy(p, a, aSize);
        if (bSize) std::memcpy(p + aSize, b, bSize);
        std::memcpy(p + aSize + bSize, c, cSize);
        if (endMarker) p[total - 2] = 0xFF, p[total - 1] = 0xD9;
        before_ = aSize + bSize;
        return Use(p, total);
    }

    // A baseline frame of the strip's size and (with `scan`) a scan of all
    // its components: component i takes table i, or the last one defined;
    // for YCbCr the first is subsampled as the directory says. 0 when the
    // size does not fit a frame.
    static constexpr size_t kOldJpegHeaderBytes = 10 + 3 * 4 + 6 + 2 * 4 + 3;
    size_t OldJpegHeaders(uint8_t* out, bool scan) const {
        const uint32_t width = job_->width, rows = job_->rows, components = job_->components;
        if (width > 0xFFFF || rows > 0xFFFF || components < 1 || components > 4) return 0;
        const TableCounts counts = CountTables(d_.jpegTables, d_.jpegTablesLength);
        auto table = [&](int kind, uint32_t component) {
            return uint8_t(std::min<int>(int(component), std::max(counts.kinds[kind] - 1, 0)));
        };
        size_t n = 0;
        auto put = [&](uint32_t v) { out[n++] = uint8_t(v); };
        // The scan names the frame's components in its order.
        uint8_t ids[4] = {1, 2, 3, 4};
        if (d_.oldJpegFrame) {
            // The interchange stream's own headers (checked by ReadTiff to
            // be of this size), the frame cut to the strip's rows.
            const uint32_t f = d_.oldJpegFrameLength, s = d_.oldJpegScan ? d_.oldJpegScanLength : 4 + 2 * components;
            if (f + s + 8 > kOldJpegHeaderBytes || f != 6 + 3 * components) return 0;
            put(0xFF), put(0xC0), put((f + 2) >> 8), put(f + 2);
            std::memcpy(out + n, d_.oldJpegFrame, f);
            out[n + 1] = uint8_t(rows >> 8), out[n + 2] = uint8_t(rows);
            for (uint32_t i = 0; i < components; ++i) ids[i] = d_.oldJpegFrame[6 + 3 * i];
            n += f;
            if (scan && d_.oldJpegScan) {
                put(0xFF), put(0xDA), put((s + 2) >> 8), put(s + 2);
                std::memcpy(out + n, d_.oldJpegScan, s);
                return n + s;
            }
        } else {
            put(0xFF), put(0xC0), put(0), put(8 + 3 * components), put(8), put(rows >> 8), put(rows),
                put(width >> 8), put(width), put(components);
            for (uint32_t i = 0; i < components; ++i) {
                const bool sub = job_->ycbcr && i == 0;
                put(i + 1), put((sub ? d_.subsamplingH : 1) << 4 | (sub ? d_.subsamplingV : 1)), put(table(0, i));
            }
        }
        if (!scan) return n;
        put(0xFF), put(0xDA), put(0), put(6 + 2 * components), put(components);
        for (uint32_t i = 0; i < components; ++i) put(ids[i]), put(table(1, i) << 4 | table(2, i));
        put(0), put(63), put(0);
        return n;
    }

    const TiffDirectory& d_;
    TiffMemory* const memory_;
    StripJob* const job_;
    const size_t rowBytes_;
    TiffBuffer joined_;
    // The strip's stored size; in the stream decoded, the bytes before the
    // strip's (tables and headers joined to it) and those of its start left
    // out (its own start marker).
    size_t inSize_ = 0, before_ = 0, skipped_ = 0;
    int status_ = kLoadIncomplete;
};

}  // namespace

std::unique_ptr<TiffRowCodec> MakeJpegCodec(const TiffCodecSetup& setup, TiffMemory* memory) {
    auto* job = static_cast<StripJob*>(std::calloc(1, sizeof(StripJob)));
    if (!job) return nullptr;
    std::unique_ptr<TiffRowCodec> codec(new (std::nothrow) JpegCodec(setup, memory, job));
    if (!codec) std::free(job);
    return codec;
}
