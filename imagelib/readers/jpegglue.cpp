// libjpeg glue shared by the decoders (jpegglue.h).
//
// Portable: no platform headers.
#include "jpegglue.h"

#include <algorithm>
#include <atomic>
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

// Whether reduced loads pass over the scans their output does not read
// (AllowJpegScanPassOver).
std::atomic<bool> gPassOver{true};

// The bytes of coded data passed over between two questions to the load's
// cancel callback.
constexpr size_t kPassOverStep = 64 * 1024;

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

// emit_message: warnings (level -1) and traces. Only the premature end of a
// data segment (and, for the player, of the file) matters; everything else
// is dropped.
void FilterMessage(j_common_ptr cinfo, int level) {
    JpegErrorManager* err = ManagerOf(cinfo);
    if (level < 0 && err->pub.msg_code == JWRN_JPEG_EOF) err->inputEnded = 1;
    if (level >= 0 || err->policy == JpegErrorPolicy::kThumbnail) return;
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

void GuardScans(j_common_ptr common);

// Defined with the sources.
void BeginScans(j_decompress_ptr cinfo);
void NoteArithmeticDataEnd(j_decompress_ptr cinfo);

// The guard on `cinfo`, or null when it has none of ours.
JpegScanGuard* GuardOf(j_decompress_ptr cinfo) {
    return cinfo->progress && cinfo->progress->progress_monitor == GuardScans
               ? reinterpret_cast<JpegScanGuard*>(cinfo->progress)
               : nullptr;
}

// A new stream: nothing coded yet.
void ForgetScans(JpegScanGuard* g) {
    g->scan = 0;
    g->repeated = false;
    std::memset(g->lowest, kJpegNoBitCoded, sizeof g->lowest);
    g->afterScanKnown = false;
    std::memset(g->firstPassedScan, 0, sizeof g->firstPassedScan);
    g->replayComponent = -1;
    g->replayScansLeft = 0;
    g->replayed = false;
    g->savedCoefBits = nullptr;
}

// Notes the scan whose header libjpeg has just read: false, with the guard's
// `repeated` set, when it codes again a bit of a coefficient that an earlier
// scan coded (nothing of it is noted then). A sequential scan codes every
// coefficient of its components whole, whatever its header says.
bool NoteScan(JpegScanGuard* g, j_decompress_ptr cinfo) {
    g->scan = cinfo->input_scan_number;
    const bool progressive = cinfo->progressive_mode != 0;
    const int first = progressive ? cinfo->Ss : 0;
    const int last = progressive ? std::min(cinfo->Se, DCTSIZE2 - 1) : DCTSIZE2 - 1;
    const bool refinement = progressive && cinfo->Ah != 0;
    const uint8_t al = progressive ? uint8_t(cinfo->Al) : 0;
    // A first scan codes a coefficient's bits from the top down to Al, a
    // refinement the bit Al alone: either may code only bits below those
    // coded before. Checked for the whole scan before anything is noted.
    for (int ci = 0; ci < cinfo->comps_in_scan; ++ci) {
        const uint8_t* lowest = g->lowest[cinfo->cur_comp_info[ci]->component_index];
        for (int k = first; k <= last; ++k) {
            if (refinement ? al >= lowest[k] : lowest[k] != kJpegNoBitCoded) {
                g->repeated = true;
                return false;
            }
        }
    }
    for (int ci = 0; ci < cinfo->comps_in_scan; ++ci)
        std::memset(g->lowest[cinfo->cur_comp_info[ci]->component_index] + first, al, size_t(last - first + 1));
    return true;
}

// The progress monitor.
void GuardScans(j_common_ptr common) {
    if (!common->is_decompressor) return;
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    auto* g = reinterpret_cast<JpegScanGuard*>(cinfo->progress);
    if (g->load && AskLoadCancel(g->load)) JumpBack(ManagerOf(common), kLoadCancelled);
    // A scan StartJpegDecoding did not note: libjpeg reads the scans on its
    // own, and nothing is kept of a stream that breaks off.
    if (cinfo->input_scan_number != g->scan) {
        if (!NoteScan(g, cinfo)) JumpBack(ManagerOf(common), kLoadCorrupt);
        BeginScans(cinfo);
    }
    NoteArithmeticDataEnd(cinfo);
}

// Natural (row-major) position of each coefficient in the order a scan
// codes them (zigzag).
constexpr uint8_t kZigzagToNatural[DCTSIZE2] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Whether the output reads coefficient k (in coding order) of a component
// whose blocks libjpeg's inverse DCT turns into `size` x `size` samples: at
// 1 x 1 the average alone (coefficient 0); at 2 x 2 the rows and columns 0,
// 1, 3, 5 and 7 of the block (the reduced transform, and its SIMD form, skip
// 2, 4 and 6); larger ones read everything.
bool OutputReadsCoefficient(int size, int k) {
    if (size == 1) return k == 0;
    if (size == 2) {
        const int n = kZigzagToNatural[k];
        auto used = [](int i) { return i == 0 || (i & 1) != 0; };
        return used(n / DCTSIZE) && used(n % DCTSIZE);
    }
    return true;
}

// Whether the output reads nothing the progressive scan whose header was
// just read codes: a scan of AC coefficients (one component) none of which
// its component's inverse DCT looks at. DC scans are always read.
bool ScanUnread(j_decompress_ptr cinfo) {
    if (!cinfo->progressive_mode || cinfo->Ss == 0 || cinfo->comps_in_scan != 1) return false;
    const int size = cinfo->cur_comp_info[0]->DCT_scaled_size;
    for (int k = cinfo->Ss; k <= std::min(cinfo->Se, DCTSIZE2 - 1); ++k)
        if (OutputReadsCoefficient(size, k)) return false;
    return true;
}

// The source manager: libjpeg's record first, then ours.
struct JpegFileSource {
    jpeg_source_mgr pub;
    PictureFile* file;
    JOCTET* buffer;
    boolean startOfFile;
    // The file's position after the bytes read into the buffer; -1 when the
    // file cannot tell it.
    int64_t position;
    // Bytes read since the load's cancel callback was last asked.
    size_t readSinceAsked;
    // The decoder has begun the scans of the stream (BeginScans): it reads
    // coded data whenever a scan has rows of blocks left.
    bool scansBegun;
    // The end of the input was last handed over with kArithmeticEndPad zero
    // bytes before the end marker.
    bool endPadded;
};

// The zero bytes the arithmetic decoder of a scan is handed past the end of
// the input (NoteArithmeticDataEnd): more than it reads ahead of the data
// whole scans end with (two or three bytes), few enough that a file cut
// inside a scan meets the end marker past them, unless it lacks no more
// than its last few decisions. A file lacking only its end marker whose
// last scan ends in a longer run of zero bytes (a picture of one level whose
// last scan refines a bit of every block) is taken for one cut inside it.
constexpr size_t kArithmeticEndPad = 16;
const JOCTET kPaddedEnd[kArithmeticEndPad + 2] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, JPEG_EOI};

// What our sources hand over past the end of the input, after a "premature
// end" warning: an EOI marker, so that a cut file ends in libjpeg's own
// handling; after kArithmeticEndPad zero bytes while the arithmetic decoder
// reads a scan's data (the scans have begun and the one under way has rows
// of blocks left; between scans, and before the first, libjpeg's marker
// reader reads, and meets the marker at once).
void SupplyEndOfInput(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<JpegFileSource*>(cinfo->src);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    const bool pad = src->scansBegun && cinfo->arith_code && cinfo->input_iMCU_row < cinfo->total_iMCU_rows;
    src->endPadded = pad;
    src->pub.next_input_byte = pad ? kPaddedEnd : kPaddedEnd + kArithmeticEndPad;
    src->pub.bytes_in_buffer = pad ? sizeof kPaddedEnd : 2;
}

// The bytes read between two questions to the load's cancel callback while
// the source fills its buffer (the header's segments, which libjpeg saves or
// skips without its progress monitor): 61 MB of APP1 segments take about
// 140 ms.
constexpr size_t kReadStep = 1024 * 1024;

void InitSource(j_decompress_ptr cinfo) {
    reinterpret_cast<JpegFileSource*>(cinfo->src)->startOfFile = TRUE;
}

// Always succeeds: past the end it supplies an EOI marker
// (SupplyEndOfInput), so a cut file ends in libjpeg's own "premature end"
// handling. Asks the load's cancel callback (through the guard) every
// kReadStep bytes.
boolean FillInput(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<JpegFileSource*>(cinfo->src);
    size_t got = ReadFileBytes(src->file, src->buffer, kSourceBufferSize);
    if (got == 0) {
        if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        SupplyEndOfInput(cinfo);
        return TRUE;
    }
    if (src->position >= 0) src->position += int64_t(got);
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = got;
    src->startOfFile = FALSE;
    src->readSinceAsked += got;
    if (src->readSinceAsked >= kReadStep) {
        src->readSinceAsked = 0;
        const JpegScanGuard* g = GuardOf(cinfo);
        if (g && g->load && AskLoadCancel(g->load))
            JumpBack(ManagerOf(reinterpret_cast<j_common_ptr>(cinfo)), kLoadCancelled);
    }
    return TRUE;
}

// The memory source's: the whole stream is in memory, so there is never
// more; asked for more, it supplies an EOI marker after a "premature end"
// warning (SupplyEndOfInput), as libjpeg's memory source does.
boolean FillFromMemory(j_decompress_ptr cinfo) {
    SupplyEndOfInput(cinfo);
    return TRUE;
}

// The record behind cinfo->src when it is one of our sources, else null.
JpegFileSource* OurSource(j_decompress_ptr cinfo) {
    jpeg_source_mgr* src = cinfo->src;
    return src && (src->fill_input_buffer == FillInput || src->fill_input_buffer == FillFromMemory)
               ? reinterpret_cast<JpegFileSource*>(src)
               : nullptr;
}

// The decoder begins reading the scans of the stream (their data follows
// the header of the first): from here on, the end of the input met while a
// scan has rows of blocks left is met in its data.
void BeginScans(j_decompress_ptr cinfo) {
    if (JpegFileSource* src = OurSource(cinfo)) src->scansBegun = true;
}

// libjpeg's arithmetic decoder takes a marker met in its data for the end
// of the data, decodes on as if zeros followed, and says nothing: coded
// data may end before the last decisions it codes (its encoder leaves out
// the zero bytes it would end with). So the data of a file cut inside a
// scan ends unnoticed. Our sources tell it: past the end of the input they
// hand the arithmetic decoder of a scan kArithmeticEndPad zero bytes before
// the end marker (SupplyEndOfInput), which it decodes as it decodes the
// zeros it takes at a marker. Data that runs to the end of a file lacking
// only its end marker needs no more than the few bytes the decoder reads
// ahead; a scan that still needs more once they are gone meets the marker
// (unread_marker) with the input ended, and its data ended early: reported
// as the Huffman decoder reports its data ending early (a premature end of
// data segment). Called between rows of blocks and before the stream's end
// is read.
void NoteArithmeticDataEnd(j_decompress_ptr cinfo) {
    const JpegFileSource* src = OurSource(cinfo);
    if (src && src->endPadded && cinfo->unread_marker == JPEG_EOI &&
        !ManagerOf(reinterpret_cast<j_common_ptr>(cinfo))->truncated)
        WARNMS(cinfo, JWRN_HIT_MARKER);
}

// The record of our sources behind cinfo->src, made once for the object in
// its permanent pool and shared by the file and the memory source (the
// memory source uses libjpeg's part alone).
JpegFileSource* OwnSource(j_decompress_ptr cinfo) {
    if (!cinfo->src) {
        auto* src = static_cast<JpegFileSource*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegFileSource)));
        std::memset(src, 0, sizeof *src);
        cinfo->src = &src->pub;
    }
    return reinterpret_cast<JpegFileSource*>(cinfo->src);
}

// Where the source stands: its next byte.
JpegSourceMark MarkSource(j_decompress_ptr cinfo) {
    const jpeg_source_mgr* src = cinfo->src;
    JpegSourceMark m{-1, src->next_input_byte, src->bytes_in_buffer};
    if (src->fill_input_buffer == FillInput) {
        const auto* own = reinterpret_cast<const JpegFileSource*>(src);
        if (own->position >= int64_t(src->bytes_in_buffer)) m.position = own->position - int64_t(src->bytes_in_buffer);
    }
    return m;
}

// Where the source stood before the marker libjpeg took from it and has not
// read yet (unread_marker: its last two bytes are that marker's), or where
// it stands when there is none.
JpegSourceMark MarkBeforeMarker(j_decompress_ptr cinfo) {
    JpegSourceMark m = MarkSource(cinfo);
    if (cinfo->unread_marker == 0) return m;
    m.position = m.position >= 2 ? m.position - 2 : -1;
    m.next -= 2;
    m.bytes += 2;
    return m;
}

// Takes the source back to `m`: the file source by a seek of its file, the
// memory source (which holds the whole stream) by its next byte. False when
// it cannot be, and for any other source: what one holds of bytes it has
// handed over is not known (a source that reads into a buffer of its own
// has put other bytes there since).
bool RewindSource(j_decompress_ptr cinfo, const JpegSourceMark& m) {
    jpeg_source_mgr* src = cinfo->src;
    if (src->fill_input_buffer == FillInput) {
        auto* own = reinterpret_cast<JpegFileSource*>(src);
        if (m.position < 0 || SeekPictureFile(own->file, m.position, SEEK_SET) != 0) return false;
        own->position = m.position;
        own->endPadded = false;
        src->next_input_byte = own->buffer;
        src->bytes_in_buffer = 0;
        return true;
    }
    if (src->fill_input_buffer != FillFromMemory || !m.next) return false;
    reinterpret_cast<JpegFileSource*>(src)->endPadded = false;
    src->next_input_byte = m.next;
    src->bytes_in_buffer = m.bytes;
    return true;
}

// Passes over the coded data of the scan whose header libjpeg has just read,
// without decoding it: the source moves on to the next marker that is not
// a restart marker, which is handed to libjpeg's marker reader as the
// entropy decoders hand it over (unread_marker). The load's cancel callback
// is asked every kPassOverStep bytes passed over, counted across scans and
// streams. The input ended when the marker is the EOI the source supplies
// at its end.
void PassOverScanData(j_decompress_ptr cinfo, JpegScanGuard* g) {
    jpeg_source_mgr* src = cinfo->src;
    JpegErrorManager* err = ManagerOf(reinterpret_cast<j_common_ptr>(cinfo));
    bool afterFF = false;
    for (;;) {
        if (src->bytes_in_buffer == 0) {
            if (!src->fill_input_buffer(cinfo)) ERREXIT(cinfo, JERR_CANT_SUSPEND);
            continue;
        }
        if (afterFF) {
            const int code = *src->next_input_byte;
            ++src->next_input_byte;
            --src->bytes_in_buffer;
            if (code == 0xFF) continue;  // fill bytes before a marker
            afterFF = false;
            if (code == 0 || (code >= JPEG_RST0 && code <= JPEG_RST0 + 7)) continue;  // a coded 0xFF, a restart
            cinfo->unread_marker = code;
            return;
        }
        const size_t n = std::min(src->bytes_in_buffer, kPassOverStep - g->passedOver);
        const void* ff = std::memchr(src->next_input_byte, 0xFF, n);
        const size_t used = ff ? size_t(static_cast<const JOCTET*>(ff) - src->next_input_byte) + 1 : n;
        afterFF = ff != nullptr;
        src->next_input_byte += used;
        src->bytes_in_buffer -= used;
        g->passedOver += used;
        if (g->passedOver == kPassOverStep) {
            g->passedOver = 0;
            if (g->load && AskLoadCancel(g->load)) JumpBack(err, kLoadCancelled);
        }
    }
}

// Ends the scan whose data was passed over through its rows of blocks, in
// which libjpeg's coefficient controller is left no block to decode (the
// scan has no MCU across), so that the scan ends as a decoded one does, its
// bits noted as coded (as libjpeg noted them when it read the header). Once
// an earlier scan of the component (its DC) has gone through all the rows,
// the scan starts at its last row and ends in one step; otherwise it takes
// a step a row.
void EndScanUndecoded(j_decompress_ptr cinfo, const JpegScanGuard* g) {
    cinfo->MCUs_per_row = 0;
    if (g->lowest[cinfo->cur_comp_info[0]->component_index][0] != kJpegNoBitCoded)
        cinfo->input_iMCU_row = cinfo->total_iMCU_rows - 1;
}

// The bytes of libjpeg's record of the bits each component's coefficients
// were coded to (coef_bits): libjpeg-turbo 2.1 keeps a second copy, as they
// stood before each component's last scan.
size_t CoefficientBitsBytes(j_decompress_ptr cinfo) {
#if defined(LIBJPEG_TURBO_VERSION_NUMBER) && LIBJPEG_TURBO_VERSION_NUMBER >= 2001000
    constexpr size_t kCopies = 2;
#else
    constexpr size_t kCopies = 1;
#endif
    return kCopies * size_t(cinfo->num_components) * DCTSIZE2 * sizeof(int);
}

// The data of the scan being passed over ran into the end of the input: it
// may be whole or cut short, and only decoding tells. A first scan, or one
// of a component none of whose scans was passed over before, decodes alone:
// the source goes back to its data (`dataStart`) and it is decoded now
// (false). A refinement needs the coefficients the scans before it made:
// the source goes back to where it stood before the component's first
// scan passed over, and the scans from there are read again (true: this one
// ends undecoded), decoding that component's scans passed over and passing
// over the rest (ReplayScan). Where the source cannot go back, the data is
// reported as ending early ("premature end of data segment"), in either
// coding.
bool MeetEndOfInput(j_decompress_ptr cinfo, JpegScanGuard* g, int component, const JpegSourceMark& dataStart) {
    JpegErrorManager* err = ManagerOf(reinterpret_cast<j_common_ptr>(cinfo));
    const bool alone = cinfo->Ah == 0 || g->firstPassedScan[component] == 0;
    if (alone && RewindSource(cinfo, dataStart)) {
        cinfo->unread_marker = 0;
        err->inputEnded = 0;
        return false;
    }
    if (!alone && !g->replayed && g->firstPassedScan[component] > 0 &&
        RewindSource(cinfo, g->firstPassed[component])) {
        cinfo->unread_marker = 0;
        err->inputEnded = 0;
        // What libjpeg noted of the scans read so far, which block smoothing
        // reads: the scans read again note it anew, so it is put back when
        // this one is read again.
        const size_t bytes = CoefficientBitsBytes(cinfo);
        g->savedCoefBits = static_cast<int*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, bytes));
        std::memcpy(g->savedCoefBits, cinfo->coef_bits, bytes);
        g->replayed = true;
        g->replayComponent = component;
        g->replayScansLeft = cinfo->input_scan_number - g->firstPassedScan[component] + 1;
        return true;
    }
    WARNMS(cinfo, JWRN_HIT_MARKER);
    return true;
}

// Passes over the scan whose header libjpeg has just read (a scan the output
// does not read): its coded data, then its rows of blocks. False when it is
// to be decoded after all (its data runs into the end of the input,
// MeetEndOfInput).
bool PassOverScan(j_decompress_ptr cinfo, JpegScanGuard* g) {
    JpegErrorManager* err = ManagerOf(reinterpret_cast<j_common_ptr>(cinfo));
    // Nothing is left of the input: decoding costs no look at any byte.
    if (err->inputEnded) return false;
    const int component = cinfo->cur_comp_info[0]->component_index;
    const JpegSourceMark dataStart = MarkSource(cinfo);
    PassOverScanData(cinfo, g);
    if (err->inputEnded && !MeetEndOfInput(cinfo, g, component, dataStart)) return false;
    // A scan passed over before any scan was read whole (an AC scan before
    // the DC ones) has no place to be read again from (-1).
    if (g->firstPassedScan[component] == 0) {
        g->firstPassed[component] = g->afterScan;
        g->firstPassedScan[component] = g->afterScanKnown ? cinfo->input_scan_number : -1;
    }
    EndScanUndecoded(cinfo, g);
    return true;
}

// A scan read again (MeetEndOfInput), its header just read: decoded when it
// is a scan of the replayed component that was passed over, else passed
// over (its coefficients are as it left them). Its bits were noted when it
// was first read. False when the stream holds more scans than were read
// (it cannot: the same bytes are read).
bool ReplayScan(j_decompress_ptr cinfo, JpegScanGuard* g) {
    g->scan = cinfo->input_scan_number;
    if (g->replayScansLeft-- <= 0) return false;
    const int component = g->replayComponent;
    if (g->replayScansLeft == 0) {
        // The scan that met the end of the input, decoded now.
        g->replayComponent = -1;
        std::memcpy(cinfo->coef_bits, g->savedCoefBits, CoefficientBitsBytes(cinfo));
    }
    if (ScanUnread(cinfo) && cinfo->cur_comp_info[0]->component_index == component) return true;
    PassOverScanData(cinfo, g);
    JpegErrorManager* err = ManagerOf(reinterpret_cast<j_common_ptr>(cinfo));
    if (err->inputEnded) WARNMS(cinfo, JWRN_HIT_MARKER);
    EndScanUndecoded(cinfo, g);
    return true;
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

// init_source and term_source of a source that has nothing to start or end.
void NoSourceWork(j_decompress_ptr) {}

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
    err->inputEnded = 0;
}

void LimitJpegDecoder(j_decompress_ptr cinfo, JpegScanGuard* guard, LoadContext* load) {
    std::memset(guard, 0, sizeof *guard);
    guard->pub.progress_monitor = GuardScans;
    guard->load = load;
    ForgetScans(guard);
    cinfo->progress = &guard->pub;
    LimitJpegMemory(cinfo, 0);
}

void StartJpegDecoding(j_decompress_ptr cinfo) {
    JpegScanGuard* g = GuardOf(cinfo);
    if (g) ForgetScans(g);
    // A new stream (TIFF's strips share one object): its header was read
    // up to its first scan's data, so its input has not ended, whatever an
    // earlier stream's did.
    ManagerOf(reinterpret_cast<j_common_ptr>(cinfo))->inputEnded = 0;
    BeginScans(cinfo);
    if (!g || !jpeg_has_multiple_scans(cinfo)) {
        jpeg_start_decompress(cinfo);
        return;
    }
    // libjpeg's buffered-image mode: the scans are read here, each noted
    // once its header is read and before any of its data, so that a repeated
    // one is never decoded; the output then comes from the coefficients the
    // scans before it made.
    cinfo->buffered_image = TRUE;
    jpeg_start_decompress(cinfo);
    // Decoded at 1/8, the output reads little more than each block's DC
    // coefficient: the scans it does not read are passed over undecoded
    // (only the ones whose header was accepted, so that a repeated scan
    // still ends the stream).
    const bool passOver = gPassOver.load() && cinfo->min_DCT_scaled_size == 1;
    int status = JPEG_REACHED_SOS;  // the first scan's header has been read
    while (status != JPEG_REACHED_EOI && status != JPEG_SUSPENDED) {
        if (status == JPEG_REACHED_SOS) {
            if (g->replayComponent >= 0) {
                if (!ReplayScan(cinfo, g)) {
                    g->repeated = true;
                    break;
                }
            } else {
                if (!NoteScan(g, cinfo)) break;
                if (passOver && ScanUnread(cinfo)) PassOverScan(cinfo, g);
            }
        } else if (status == JPEG_SCAN_COMPLETED && passOver) {
            // Before the segments that lead into the next scan.
            g->afterScan = MarkBeforeMarker(cinfo);
            g->afterScanKnown = true;
        }
        NoteArithmeticDataEnd(cinfo);
        if (g->load && AskLoadCancel(g->load))
            JumpBack(ManagerOf(reinterpret_cast<j_common_ptr>(cinfo)), kLoadCancelled);
        status = jpeg_consume_input(cinfo);
    }
    jpeg_start_output(cinfo, g->repeated ? cinfo->input_scan_number - 1 : cinfo->input_scan_number);
}

bool AllowJpegScanPassOver(bool allowed) { return gPassOver.exchange(allowed); }

void FinishJpegDecoding(j_decompress_ptr cinfo) {
    const JpegScanGuard* g = GuardOf(cinfo);
    if (g && g->repeated) return;
    // A stream of one scan is decoded with its rows: its data may have met
    // the end after the last question between rows.
    NoteArithmeticDataEnd(cinfo);
    if (cinfo->buffered_image) jpeg_finish_output(cinfo);
    jpeg_finish_decompress(cinfo);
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
    JpegFileSource* src = OwnSource(cinfo);
    if (!src->buffer)
        src->buffer = static_cast<JOCTET*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kSourceBufferSize));
    src->pub.init_source = InitSource;
    src->pub.fill_input_buffer = FillInput;
    src->pub.skip_input_data = SkipInput;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = NoSourceWork;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    src->file = file;
    src->position = TellPictureFile(file);
    src->readSinceAsked = 0;
    src->scansBegun = false;
    src->endPadded = false;
}

void UseJpegMemorySource(j_decompress_ptr cinfo, const uint8_t* data, size_t size) {
    if (!data || size == 0) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    JpegFileSource* own = OwnSource(cinfo);
    own->scansBegun = false;
    own->endPadded = false;
    jpeg_source_mgr* src = &own->pub;
    src->init_source = NoSourceWork;
    src->fill_input_buffer = FillFromMemory;
    src->skip_input_data = SkipInput;
    src->resync_to_restart = jpeg_resync_to_restart;
    src->term_source = NoSourceWork;
    src->next_input_byte = data;
    src->bytes_in_buffer = size;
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
