// What the libjpeg decoders share (the JPEG reader, the EXIF thumbnail
// decoder, TIFF's JPEG strips, lossless transforms and the slideshow
// player): the error manager whose exit is a long jump, the source manager
// that reads through a PictureFile (a stream or memory), the guard that
// bounds a stream's scans and decoding work by the data it holds and asks
// the load's cancel while the decoder works, the limit of libjpeg's memory
// to the load budget, and the picture layout each output colour space
// declares.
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
};

// libjpeg's standard manager with our exit and message hooks and trace
// level 0, installed on `cinfo` (before CreateJpegDecoder).
void InitJpegErrorManager(JpegErrorManager* err, JpegErrorPolicy policy, j_decompress_ptr cinfo);

// Scans a stream may hold before it counts as corrupt; a hostile file of a
// few kilobytes could otherwise make the decoder pass over a large picture
// without end.
constexpr int kJpegMaxScans = 1000;

// The decoding work a guard allows the streams it watches, counted in block
// visits: a scan passing over one 8 x 8 block of one component is one
// visit, which the decoder pays whether the scan carries data for the block
// or not (about 3.5 ns for a progressive scan's first AC coefficients). A
// visit that costs more counts more: one of a progressive file's first DC
// scan 4 (it decodes a difference in every block: 14 to 15 ns), one of a
// refinement of AC coefficients 1 + (band width) / 8 (it checks every
// coefficient of its band in each block: 27 ns for the whole band). A
// stream of a few hundred bytes that repeats a scan over a large picture
// would otherwise keep its decoder busy for seconds per kilobyte.
//
// The streams may make kJpegWorkPerBlock visits for each block of their
// pictures, about as many as the most scans a script of jpegtran may have,
// and kJpegWorkPerByte for each byte their sources supplied. Measured:
// libjpeg's own progressive scripts take 20 (colour) to 23 (grey) visits a
// block; jpegtran's scripts of up to 100 scans that split the coefficients
// into bands and bit planes take up to 103 a block, and at most 6 a byte
// beyond 100 a block, on photographs and on smooth gradients alike (32
// leaves five times that); a scan repeated over the picture takes thousands
// a byte.
constexpr uint64_t kJpegWorkPerBlock = 100;
constexpr uint64_t kJpegWorkPerByte = 32;

// libjpeg's progress monitor, which the decoder calls between rows of
// blocks (after each iMCU row of each scan, and at each output row): it
// enforces the scan limit and the work allowance, and asks the load whether
// to stop. One guard may watch several streams in turn (TIFF's strips):
// their work, their blocks and their bytes then make one account.
struct JpegScanGuard {
    jpeg_progress_mgr pub;
    LoadContext* load;      // whose cancel callback is asked during the work (AskLoadCancel); null: none
    // Set by the caller after LimitJpegDecoder where streams may share the
    // bytes of one file (strips pointing at one stream): the file's size,
    // which the bytes counted never pass; 0: no cap.
    uint64_t byteCap;
    // The account.
    uint64_t work;          // block visits the scans made (as kJpegWorkPerBlock counts them)
    uint64_t blocks;        // blocks of the streams' pictures
    uint64_t bytes;         // bytes the earlier streams' sources supplied
    // The allowance ran out: the stream under way ends once its scan under
    // way is read (`ended`), and what its scans read is decoded.
    bool overrun;
    bool ended;
    // The stream under way (WatchJpegInput).
    bool counted;           // its blocks are in the account
    int scan;               // where the last call found it: scan number and iMCU row
    JDIMENSION row;
    uint64_t streamBytes;   // bytes of the source's buffers it used up
    size_t bufferBytes;     // bytes of the source's buffer when it was filled
    boolean (*fill)(j_decompress_ptr);  // the source's own fill_input_buffer
};

// To be called right after jpeg_create_decompress: the guard (scan limit,
// work allowance, the load's cancel when `load` is given), and the load's
// memory budget (GetLoadMemoryBudget) as the most working memory libjpeg
// may take; more is an error ("out of memory", result 1 under the kFile and
// kThumbnail policies), not an allocation. `guard` must live as long as the
// decompress object. A cancel jumps back to the caller's jump point with
// kLoadCancelled.
void LimitJpegDecoder(j_decompress_ptr cinfo, JpegScanGuard* guard, LoadContext* load = nullptr);
// A new stream for the guard installed on `cinfo`: the source just
// installed is watched, so that the bytes it supplies count towards the
// allowance (an EOI marker once the guard ended the stream).
// UseJpegFileSource does it itself; after jpeg_mem_src or jpeg_stdio_src
// call it before reading the header. Nothing without a guard.
void WatchJpegInput(j_decompress_ptr cinfo);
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
// in blocks of 4096 bytes. Its record and buffer come from the object's
// permanent pool; a second call on the same object reuses them. At the end
// of the file it supplies an EOI marker after a "premature end" warning, and
// an empty file raises the "empty input" error.
void UseJpegFileSource(j_decompress_ptr cinfo, PictureFile* file);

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
