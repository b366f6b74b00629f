// What the libjpeg decoders share (the JPEG reader, the EXIF thumbnail
// decoder, TIFF's JPEG strips, lossless transforms and the slideshow
// player): the error manager whose exit is a long jump, the source manager
// that reads through a PictureFile (a stream or memory), the guard that ends
// a stream at a scan that codes again what it coded (so its scans cannot
// make the decoder pass over the picture without end) and asks the load's
// cancel while the decoder works, the limit of libjpeg's memory to the load
// budget, and the picture layout each output colour space declares.
//
// Portable: no platform headers. A function that sets a jump point keeps no
// object with a destructor in its frame (a long jump would skip it) and does
// not change a local variable between setting the point and a jump back to it.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "../fileio.h"
#include "../loadcontext.h"

// How an error manager turns libjpeg's errors and warnings into load results.
enum class JpegErrorPolicy {
    // A file of its own: an empty input or an unsupported process is corrupt
    // (10), any other error not recognised (2); a data segment that ends
    // early jumps back with 4.
    kFile,
    // A stream inside another file: every error gives 1 (the callers turn it
    // into their own codes); a data segment that ends early jumps with 4.
    kStream,
    // An EXIF thumbnail: an unsupported process is 10, any other error 2;
    // warnings are dropped, so a damaged thumbnail decodes on with libjpeg's
    // own recovery.
    kThumbnail,
    // A picture of the slideshow player: an empty input is 10, any other
    // error 2; a file that ends early jumps back with 10, so the player skips
    // the picture instead of showing its missing part grey.
    kPlayer,
};

struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    JpegErrorPolicy policy;
    int code;                 // the load result the last jump carries
    // A file whose scans are all read before the first row (progressive or
    // multi-scan) notes a premature end instead of jumping, so the picture
    // that was read can still be delivered.
    uint8_t deferTruncation;
    uint8_t truncated;
    // The source ran out of data (and supplied an end marker).
    uint8_t inputEnded;
};

// libjpeg's standard manager with our exit and message hooks and trace
// level 0, installed on `cinfo` (before CreateJpegDecoder).
void InitJpegErrorManager(JpegErrorManager* err, JpegErrorPolicy policy, j_decompress_ptr cinfo);

// A valid stream codes each bit of each coefficient once: a progressive
// scan either codes a coefficient's first bits (Ah = 0, down to bit Al) or
// refines it by the one bit below those coded (Al = Ah - 1), and a
// sequential scan codes whole components, each in one scan. A scan that
// codes again what an earlier one coded (libjpeg warns of most such
// progressive scans and decodes them, and says nothing of a first scan
// repeated at full precision or of a sequential scan repeated) would make
// the decoder pass over the whole picture once more for a few bytes,
// without end: the stream ends before it, as corrupt, with the picture the
// scans before it made. So a stream has at most 64 x 14 scans a component
// (every coefficient and every bit plane the format allows in a scan of its
// own), and that longest progression decodes.
//
// The guard is libjpeg's progress monitor, which the decoder calls between
// rows of blocks (after each iMCU row of each scan, and at each output row):
// it notes each scan, stops a stream at a repeated one, and asks the load's
// cancel callback. One guard may watch several streams in turn (TIFF's
// strips), each started by StartJpegDecoding.
// Where a JPEG source stood, so that it can be taken back there (the
// pass-over of StartJpegDecoding): the file position of its next byte for
// the source of UseJpegFileSource (-1: not known), the next byte itself for
// another (UseJpegMemorySource's, which holds the whole stream).
struct JpegSourceMark {
    int64_t position;
    const JOCTET* next;
    size_t bytes;
};

struct JpegScanGuard {
    jpeg_progress_mgr pub;
    LoadContext* load;      // whose cancel callback is asked during the work (AskLoadCancel); null: none
    int scan;               // the last scan noted (libjpeg's input_scan_number), 0 before the first
    // The stream ended before a scan that codes again what an earlier one
    // coded.
    bool repeated;
    // Bytes of scans passed over since the load's cancel was last asked
    // (StartJpegDecoding).
    size_t passedOver;
    // Per component and coefficient: the lowest bit its scans coded, or
    // kJpegNoBitCoded.
    uint8_t lowest[MAX_COMPONENTS][DCTSIZE2];
    // The pass-over's: where the source stood after the last scan read
    // (before the segments leading into the next), and per component where
    // it stood before the first of its scans that was passed over, with that
    // scan's number (0: none passed over).
    JpegSourceMark afterScan;
    bool afterScanKnown;
    JpegSourceMark firstPassed[MAX_COMPONENTS];
    int firstPassedScan[MAX_COMPONENTS];
    // A replay of the scans from one component's first passed-over scan:
    // that component (-1: none), the scans left to read, and whether one was
    // made (a stream is replayed once).
    int replayComponent;
    int replayScansLeft;
    bool replayed;
    int* savedCoefBits;  // libjpeg's record of the coded bits at the end (image pool)
};
constexpr uint8_t kJpegNoBitCoded = 0xFF;

// To be called right after jpeg_create_decompress: the guard (repeated
// scans, the load's cancel when `load` is given), and the load's memory
// budget (GetLoadMemoryBudget) as the most working memory libjpeg may take;
// more is an error ("out of memory", result 1 under the kFile and
// kThumbnail policies), not an allocation. `guard` must live as long as the
// decompress object. A cancel jumps back to the caller's jump point with
// kLoadCancelled; so does a repeated scan, with kLoadCorrupt, in decoding
// that reads the scans on its own (jpeg_read_coefficients,
// jpeg_start_decompress): lossless transforms and the slideshow player keep
// nothing of a damaged stream.
void LimitJpegDecoder(j_decompress_ptr cinfo, JpegScanGuard* guard, LoadContext* load = nullptr);
// Starts the output of the stream whose header was read, in place of
// jpeg_start_decompress: a stream of several scans (progressive, or of one
// scan a component) is read first, scan after scan, up to its end or up to
// a scan that codes again what an earlier one coded (the guard's
// `repeated`: the picture is then the one the scans before it made). The
// rows then follow with jpeg_read_scanlines, and FinishJpegDecoding. Called
// under the caller's jump point; needs the guard of LimitJpegDecoder.
//
// A progressive stream decoded at 1/8 (jpeg_calc_output_dimensions gave a
// smallest scaled block of one sample) is read without decoding the scans
// the output cannot show: libjpeg's 1 x 1 inverse DCT reads a block's DC
// coefficient alone, and its 2 x 2 one (chroma subsampled both ways) 25
// coefficients, so an AC scan of nothing else is passed over, its coded
// data skipped up to the next marker. Such a load costs its DC scans (at
// most 14 a component) and a look at every byte, whatever the AC scans
// hold, and gives the picture and the answer decoding every scan gives:
// libjpeg still reads each scan's header, so that the bits the scans code
// are noted as they are when decoded (block smoothing, which at 1/8 may
// change a block's DC when none of its first AC coefficients is known,
// decides alike). Only decoding tells whether a scan whose data runs into
// the end of the input (a file cut there, or lacking its end marker) is
// whole: the source is taken back and the scan decoded after all; a
// refinement of coefficients whose earlier scans were passed over, with
// those scans of its component, read again from the first of them (the
// other scans passed over, their tables read again). The source must be
// UseJpegFileSource's over a file that can seek, or UseJpegMemorySource's;
// another (libjpeg's own among them), or a file that cannot seek, makes the
// end of the input in a scan passed over a premature end of its data.
void StartJpegDecoding(j_decompress_ptr cinfo);
// Whether StartJpegDecoding passes over scans (the default); false makes
// it decode every scan, for tests that compare the two. Process-wide;
// returns the setting it replaces.
bool AllowJpegScanPassOver(bool allowed);
// After the last row: reads the stream to its end, as jpeg_finish_decompress
// does, unless it ended before a repeated scan (nothing more is read then).
void FinishJpegDecoding(j_decompress_ptr cinfo);
// Lowers libjpeg's share of the budget by what the caller holds beside the
// decoder (before jpeg_start_decompress); nothing is left for libjpeg when
// that is the whole budget.
void LimitJpegMemory(j_decompress_ptr cinfo, uint64_t heldBeside);

// The whole-image coefficient buffer libjpeg keeps for the stream whose
// header has been read: always for jpeg_read_coefficients (`forTranscoding`),
// otherwise only when the stream has several scans (progressive files), as
// single-scan streams are decoded a band of rows at a time. 0 when none.
// Dominates the decoder's memory; what else it takes grows with the width.
uint64_t JpegCoefficientBytes(j_decompress_ptr cinfo, bool forTranscoding);

// Installs the source manager that reads `file` from its current position
// in blocks of 64 KiB. Its record and buffer come from the object's
// permanent pool; a second call on the same object reuses them. At the end
// of the file it supplies an EOI marker after a "premature end" warning (to
// the arithmetic decoder of a scan after a few zero bytes: a scan that needs
// more is one cut short, reported as a premature end of its data), and an
// empty file raises the "empty input" error. Every MiB it reads it asks
// the cancel callback of the guard's load, if any (libjpeg reads the
// header's segments without its progress monitor): a cancel jumps back
// with kLoadCancelled.
void UseJpegFileSource(j_decompress_ptr cinfo, PictureFile* file);

// Installs the source manager that reads the `size` bytes at `data` (which
// must outlive the decoding), in place of libjpeg's jpeg_mem_src: the same
// reading (past the end an EOI marker after a "premature end" warning, as
// the file source's; no bytes raise the "empty input" error), and a source
// StartJpegDecoding can take back. Shares its record with UseJpegFileSource's: either may follow
// the other on one object.
void UseJpegMemorySource(j_decompress_ptr cinfo, const uint8_t* data, size_t size);

// Creates the decompress object behind `cinfo` (its error manager already
// installed), limits it with `guard` (asking `load` whether to stop) and
// reads `file` through the source manager above. The caller sets its jump
// point first: an error here jumps back to it.
void CreateJpegDecoder(j_decompress_ptr cinfo, JpegScanGuard* guard, PictureFile* file, LoadContext* load = nullptr);

// Faster, coarser decoding: the fast integer DCT and plain upsampling.
void UseFastJpegDecoding(j_decompress_ptr cinfo);

// The denominator N of the scale 1/N (1 to 8) that a reduced load decodes a
// picture of width x height at, from the load's box; 1 for any other load.
// The ratio is crossed on purpose (the width against the box height), so a
// picture reduced for either orientation of the box stays large enough.
unsigned JpegReductionFor(uint32_t width, uint32_t height, const LoadOptions& o);
// The scale libjpeg decodes at when asked for 1/N, in eighths: the smallest
// M with M/8 >= 1/N (1/3 is decoded at 3/8, 1/5 to 1/7 at 2/8).
unsigned JpegScaleEighths(unsigned denominator);

// The layout of libjpeg's output for the load: width, height, one plane of
// 8, 24 or 32 bits, bytes per plane, compression 3; CMYK adds header flag
// 0x4000 (the inverted samples Adobe writes) and colour-space code 3. False
// for an output colour space the load cannot take.
bool DeclareJpegLayout(ImageHeader* header, j_decompress_ptr cinfo);
// "JPEG Grayscale", "JPEG TrueColor" or "JPEG CMYK" for libjpeg's colour
// space code; null for any other.
const char* JpegColourSpaceName(int colourSpace);
// Samples per pixel of those colour spaces, else 0.
int JpegColourSpaceComponents(int colourSpace);
// The description "<colour space name> (v<major>.<minor>)" with the stream's
// JFIF version; "JPEG" stands in for a colour space without a name.
void DescribeJpegVersion(char* text, size_t capacity, int colourSpace, j_decompress_ptr cinfo);
