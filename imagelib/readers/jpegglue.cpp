// libjpeg glue shared by the decoders (jpegglue.h).
//
// Portable: no platform headers.
#include "jpegglue.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include <jerror.h>

#include "../load.h"

namespace {

// Large enough that libjpeg-turbo's Huffman decoder stays on its fast path
// (it leaves it whenever fewer than a block's worst case of bytes remain in
// the buffer); 4 KB made decoding 1 to 7 % slower than reading from memory.
constexpr size_t kSourceBufferSize = 64 * 1024;

JpegErrorManager* ManagerOf(j_common_ptr cinfo) { return reinterpret_cast<JpegErrorManager*>(cinfo->err); }

[[noreturn]] void JumpBack(JpegErrorManager* err, int code) {
    err->code = code;
    std::longjmp(err->jump, 1);
}

// libjpeg's refusals to take more memory than its limit allows (a whole-image
// buffer beyond it needs backing store, which this build does not have).
bool IsMemoryRefusal(int msg) { return msg == JERR_OUT_OF_MEMORY || msg == JERR_NO_BACKING_STORE; }

// error_exit: never returns to libjpeg.
void ExitWithCode(j_common_ptr cinfo) {
    JpegErrorManager* err = ManagerOf(cinfo);
    const int msg = err->pub.msg_code;
    int code = kLoadNotRecognised;
    switch (err->policy) {
    case JpegErrorPolicy::kFile:
        code = (msg == JERR_INPUT_EMPTY || msg == JERR_SOF_UNSUPPORTED) ? kLoadCorrupt
               : IsMemoryRefusal(msg)                                   ? kLoadNoMemory
                                                                        : kLoadNotRecognised;
        // Samples of another precision (12-bit JPEG): a JPEG picture the
        // 8-bit decoder does not read, refused by name.
        if (msg == JERR_BAD_PRECISION) code = kLoadRefused;
        break;
    case JpegErrorPolicy::kStream:
        code = kLoadNoMemory;
        break;
    case JpegErrorPolicy::kThumbnail:
        code = msg == JERR_SOF_UNSUPPORTED ? kLoadCorrupt : IsMemoryRefusal(msg) ? kLoadNoMemory : kLoadNotRecognised;
        break;
    case JpegErrorPolicy::kPlayer:
        code = msg == JERR_INPUT_EMPTY ? kLoadCorrupt : kLoadNotRecognised;
        break;
    }
    JumpBack(err, code);
}

// The guard on `cinfo`, or null when it has none of ours.
JpegScanGuard* GuardOf(j_decompress_ptr cinfo);

// emit_message: warnings (level -1) and traces. Only the premature end of a
// data segment (and, for the player, of the file) matters; everything else
// is dropped, and so is the end a guard made when the allowance ran out
// (the guard's caller reports that).
void FilterMessage(j_common_ptr cinfo, int level) {
    JpegErrorManager* err = ManagerOf(cinfo);
    if (level >= 0 || err->policy == JpegErrorPolicy::kThumbnail) return;
    if (cinfo->is_decompressor) {
        const JpegScanGuard* guard = GuardOf(reinterpret_cast<j_decompress_ptr>(cinfo));
        if (guard && guard->overrun) return;
    }
    if (err->policy == JpegErrorPolicy::kPlayer) {
        if (err->pub.msg_code == JWRN_JPEG_EOF) JumpBack(err, kLoadCorrupt);
        return;
    }
    if (err->pub.msg_code != JWRN_HIT_MARKER) return;
    if (err->deferTruncation) {
        err->truncated = 1;
        return;
    }
    JumpBack(err, kLoadIncomplete);
}

// The blocks of the stream's picture: every component's, as its scans pass
// over them.
uint64_t PictureBlocks(j_decompress_ptr cinfo) {
    uint64_t blocks = 0;
    for (int ci = 0; ci < cinfo->num_components; ++ci)
        blocks += uint64_t(cinfo->comp_info[ci].width_in_blocks) * cinfo->comp_info[ci].height_in_blocks;
    return blocks;
}

// The blocks one iMCU row of the scan under way holds: a row of MCUs of all
// its components, or, for a scan of one component, as many rows of its
// blocks as it is sampled vertically.
uint64_t RowBlocks(j_decompress_ptr cinfo) {
    const uint64_t mcus = uint64_t(cinfo->MCUs_per_row) * uint64_t(cinfo->blocks_in_MCU);
    return cinfo->comps_in_scan == 1 ? mcus * uint64_t(cinfo->cur_comp_info[0]->v_samp_factor) : mcus;
}

// The bytes the stream under way has taken from its source so far.
uint64_t StreamBytes(const JpegScanGuard* g, j_decompress_ptr cinfo) {
    const size_t left = cinfo->src->bytes_in_buffer;
    return g->streamBytes + (g->bufferBytes > left ? g->bufferBytes - left : 0);
}

// The work the guard's streams have earned.
uint64_t Allowance(const JpegScanGuard* g, j_decompress_ptr cinfo) {
    uint64_t bytes = g->bytes + StreamBytes(g, cinfo);
    if (g->byteCap > 0) bytes = std::min(bytes, g->byteCap);
    return kJpegWorkPerBlock * g->blocks + kJpegWorkPerByte * bytes;
}

// What a visit of the scan under way counts (kJpegWorkPerBlock).
uint64_t VisitWork(j_decompress_ptr cinfo) {
    if (!cinfo->progressive_mode) return 1;
    if (cinfo->Ss == 0) return cinfo->Ah == 0 ? 4 : 1;
    return cinfo->Ah > 0 ? 1 + uint64_t(cinfo->Se - cinfo->Ss + 1) / 8 : 1;
}

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

// The watched source's fill_input_buffer: counts what the last buffer gave,
// then refills it; once the guard ended the stream, an EOI marker.
boolean FillWatched(j_decompress_ptr cinfo) {
    JpegScanGuard* g = GuardOf(cinfo);
    g->streamBytes = StreamBytes(g, cinfo);
    if (g->ended) {
        cinfo->src->next_input_byte = kEndOfImage;
        cinfo->src->bytes_in_buffer = sizeof kEndOfImage;
    } else {
        (void)g->fill(cinfo);
    }
    g->bufferBytes = cinfo->src->bytes_in_buffer;
    return TRUE;
}

// Counts the work of the blocks the scans passed over since the last call.
// Once it passes the allowance, the scan under way is read to its end and
// the stream ends there, so the picture is the one the scans read whole
// make (a scan cut in its middle would leave its remaining blocks to an
// arithmetic decoder's guesses).
void CountVisits(JpegScanGuard* g, j_decompress_ptr cinfo) {
    if (!g->counted) {
        g->counted = true;
        g->blocks += PictureBlocks(cinfo);
    }
    // Between two calls the decoder reads either one iMCU row of the scan
    // under way or the markers up to the next scan, which starts at row 0.
    const JDIMENSION row = cinfo->input_iMCU_row;
    if (cinfo->input_scan_number == g->scan && row > g->row)
        g->work += uint64_t(row - g->row) * RowBlocks(cinfo) * VisitWork(cinfo);
    g->scan = cinfo->input_scan_number;
    g->row = row;
    if (!g->overrun && g->work > Allowance(g, cinfo)) g->overrun = true;
    if (g->overrun && !g->ended && row >= cinfo->total_iMCU_rows) {
        // The marker the decoder reads next (or has read ahead already:
        // the next scan's tables or header) is taken for the end of the
        // image; the rest of the data is never read.
        cinfo->unread_marker = JPEG_EOI;
        g->ended = true;
    }
}

void GuardScans(j_common_ptr common) {
    if (!common->is_decompressor) return;
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    auto* g = reinterpret_cast<JpegScanGuard*>(cinfo->progress);
    if (g->load && AskLoadCancel(g->load)) JumpBack(ManagerOf(common), kLoadCancelled);
    if (cinfo->input_scan_number > kJpegMaxScans) JumpBack(ManagerOf(common), kLoadCorrupt);
    // Before its first scan a stream has declared nothing yet.
    if (cinfo->input_scan_number >= 1) CountVisits(g, cinfo);
}

JpegScanGuard* GuardOf(j_decompress_ptr cinfo) {
    return cinfo->progress && cinfo->progress->progress_monitor == GuardScans
               ? reinterpret_cast<JpegScanGuard*>(cinfo->progress)
               : nullptr;
}

// The source manager: libjpeg's record first, then ours.
struct JpegFileSource {
    jpeg_source_mgr pub;
    PictureFile* file;
    JOCTET* buffer;
    boolean startOfFile;
};

void InitSource(j_decompress_ptr cinfo) {
    reinterpret_cast<JpegFileSource*>(cinfo->src)->startOfFile = TRUE;
}

// Always succeeds: past the end it supplies an EOI marker, so a cut file
// ends in libjpeg's own "premature end" handling.
boolean FillInput(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<JpegFileSource*>(cinfo->src);
    size_t got = ReadFileBytes(src->file, src->buffer, kSourceBufferSize);
    if (got == 0) {
        if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        got = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = got;
    src->startOfFile = FALSE;
    return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr* src = cinfo->src;
    if (count <= 0) return;
    while (count > static_cast<long>(src->bytes_in_buffer)) {
        count -= static_cast<long>(src->bytes_in_buffer);
        (void)src->fill_input_buffer(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

}  // namespace

void InitJpegErrorManager(JpegErrorManager* err, JpegErrorPolicy policy, j_decompress_ptr cinfo) {
    cinfo->err = jpeg_std_error(&err->pub);
    err->pub.error_exit = ExitWithCode;
    err->pub.emit_message = FilterMessage;
    err->pub.trace_level = 0;
    err->policy = policy;
    err->code = 0;
    err->deferTruncation = 0;
    err->truncated = 0;
}

void LimitJpegDecoder(j_decompress_ptr cinfo, JpegScanGuard* guard, LoadContext* load) {
    std::memset(guard, 0, sizeof *guard);
    guard->pub.progress_monitor = GuardScans;
    guard->load = load;
    cinfo->progress = &guard->pub;
    LimitJpegMemory(cinfo, 0);
}

void WatchJpegInput(j_decompress_ptr cinfo) {
    JpegScanGuard* g = GuardOf(cinfo);
    if (!g || !cinfo->src) return;
    // What the stream before this one took stays in the account.
    if (g->fill) g->bytes += g->streamBytes;
    g->counted = false;
    g->ended = false;
    g->scan = 0;
    g->row = 0;
    g->streamBytes = 0;
    // A memory source hands over all its bytes before the first fill.
    g->bufferBytes = cinfo->src->bytes_in_buffer;
    if (cinfo->src->fill_input_buffer != FillWatched) g->fill = cinfo->src->fill_input_buffer;
    cinfo->src->fill_input_buffer = FillWatched;
}

void LimitJpegMemory(j_decompress_ptr cinfo, uint64_t heldBeside) {
    const uint64_t budget = GetLoadMemoryBudget();
    // libjpeg reads 0 as "no limit": one byte leaves it nothing.
    const uint64_t share = heldBeside < budget ? budget - heldBeside : 1;
    cinfo->mem->max_memory_to_use = share > uint64_t(LONG_MAX) ? LONG_MAX : long(share);
}

uint64_t JpegCoefficientBytes(j_decompress_ptr cinfo, bool forTranscoding) {
    if (!forTranscoding && !jpeg_has_multiple_scans(cinfo)) return 0;
    // As libjpeg sizes it: each component's blocks, rounded up to whole MCUs.
    uint64_t bytes = 0;
    for (int ci = 0; ci < cinfo->num_components; ++ci) {
        const jpeg_component_info& c = cinfo->comp_info[ci];
        const uint64_t h = uint64_t(c.h_samp_factor < 1 ? 1 : c.h_samp_factor);
        const uint64_t v = uint64_t(c.v_samp_factor < 1 ? 1 : c.v_samp_factor);
        const uint64_t across = (uint64_t(c.width_in_blocks) + h - 1) / h * h;
        const uint64_t down = (uint64_t(c.height_in_blocks) + v - 1) / v * v;
        bytes += across * down * sizeof(JBLOCK);
    }
    return bytes;
}

void CreateJpegDecoder(j_decompress_ptr cinfo, JpegScanGuard* guard, PictureFile* file, LoadContext* load) {
    jpeg_create_decompress(cinfo);
    LimitJpegDecoder(cinfo, guard, load);
    UseJpegFileSource(cinfo, file);
}

void UseFastJpegDecoding(j_decompress_ptr cinfo) {
    cinfo->dct_method = JDCT_IFAST;
    cinfo->do_fancy_upsampling = FALSE;
}

unsigned JpegReductionFor(uint32_t width, uint32_t height, const LoadOptions& o) {
    if (!(o.flags & kLoadReduced) || o.targetWidth <= 0 || o.targetHeight <= 0) return 1;
    const double ratio = std::min(double(width) / o.targetHeight, double(height) / o.targetWidth);
    // libjpeg's smallest scale is 1/8: larger denominators change nothing.
    return ratio >= 8.0 ? 8u : ratio >= 1.0 ? static_cast<unsigned>(ratio) : 1u;
}

unsigned JpegScaleEighths(unsigned denominator) { return denominator > 0 ? (8 + denominator - 1) / denominator : 8; }

void UseJpegFileSource(j_decompress_ptr cinfo, PictureFile* file) {
    if (!cinfo->src) {
        auto* src = static_cast<JpegFileSource*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegFileSource)));
        src->buffer = static_cast<JOCTET*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kSourceBufferSize));
        cinfo->src = &src->pub;
    }
    auto* src = reinterpret_cast<JpegFileSource*>(cinfo->src);
    src->pub.init_source = InitSource;
    src->pub.fill_input_buffer = FillInput;
    src->pub.skip_input_data = SkipInput;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = TermSource;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    src->file = file;
    WatchJpegInput(cinfo);
}

const char* JpegColourSpaceName(int colourSpace) {
    switch (colourSpace) {
    case JCS_GRAYSCALE: return "JPEG Grayscale";
    case JCS_RGB: return "JPEG TrueColor";
    case JCS_CMYK: return "JPEG CMYK";
    default: return nullptr;
    }
}

void DescribeJpegVersion(char* text, size_t capacity, int colourSpace, j_decompress_ptr cinfo) {
    const char* name = JpegColourSpaceName(colourSpace);
    std::snprintf(text, capacity, "%s (v%d.%d)", name ? name : "JPEG", cinfo->JFIF_major_version,
                  cinfo->JFIF_minor_version);
}

int JpegColourSpaceComponents(int colourSpace) {
    switch (colourSpace) {
    case JCS_GRAYSCALE: return 1;
    case JCS_RGB: return 3;
    case JCS_CMYK: return 4;
    default: return 0;
    }
}

bool DeclareJpegLayout(ImageHeader* header, j_decompress_ptr cinfo) {
    const int components = JpegColourSpaceComponents(cinfo->out_color_space);
    if (components == 0 || cinfo->output_components != components) return false;
    header->compression = 3;
    header->width = static_cast<int32_t>(cinfo->output_width);
    header->height = static_cast<int32_t>(cinfo->output_height);
    header->planes = 1;
    header->bitsPerPlane = static_cast<int16_t>(8 * components);
    header->bytesPerPlane = cinfo->output_width * static_cast<uint32_t>(components);
    if (cinfo->out_color_space == JCS_CMYK) {
        header->flags |= kHeaderCmykInverted;
        header->colourSpace = 3;
    }
    // One byte a pixel is grey, never a palette index.
    if (components == 1) header->flags |= kHeaderGreyLevels;
    return true;
}
