// Reduced loads answer as decoding every scan answers. At an eighth the AC
// scans the output does not read are passed over undecoded (their bytes
// looked at, not decoded): whole files, files lacking their end marker and
// files cut inside any scan give, at every scale, the answer and the
// picture of decoding every scan (djpeg at that scale, and the reader with
// the pass-over turned off), and the longest progression there is costs
// its DC scans.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <jerror.h>

#include "imagelib/readers/jpeg.h"
#include "imagelib/readers/jpegglue.h"
#include "player/jpegstream.h"
#include "processing/lossless.h"
#include "tests/jpeg/jpegfixtures.h"

namespace {

using jpegtest::AtAnEighth;
using jpegtest::EveryScanDecoded;
using jpegtest::Fixture;
using jpegtest::FixturePnm;
using jpegtest::Load;
using jpegtest::LoadFixture;
using jpegtest::SameBitmaps;
using jpegtest::SamePixels;

using jpegtest::Counted;

// The questions a load at an eighth asks its cancel callback (which never
// cancels): through the reader (of a JPEG file, or of the JPEG strip of a
// TIFF file), and through DecodeJpegAt (camera RAW previews) from the start
// of the bytes.
Counted LoadAtAnEighth(const std::string& name) {
    Load load;
    return jpegtest::LoadCounting(&load, name, AtAnEighth());
}

Counted DecodeAtAnEighth(const std::string& name) {
    Counted c;
    const std::vector<uint8_t> bytes = Fixture(name);
    jpegtest::MemoryFile mf(bytes);
    LoadOptions o = AtAnEighth();
    o.cancelCallback = jpegtest::CountQuestion;
    o.cancelUser = reinterpret_cast<uintptr_t>(&c.questions);
    jpegtest::ReaderContext rc(o);
    ImageInfo info{};
    rc.ctx->info = &info;
    c.result = DecodeJpegAt(mf.file, rc.ctx, "preview", 0, -1, -1, 8, 1);
    FreePictureInfo(&info);
    return c;
}

// The scans of a JPEG stream: its SOS segments, each followed by coded data
// up to the next marker that is not a restart marker.
int ScanCount(const std::vector<uint8_t>& f) {
    int scans = 0;
    size_t at = 2;
    while (at + 4 <= f.size() && f[at] == 0xFF && f[at + 1] != 0xD9) {
        const bool scan = f[at + 1] == 0xDA;
        at += 2 + (size_t(f[at + 2]) << 8 | f[at + 3]);
        if (!scan) continue;
        ++scans;
        while (at + 1 < f.size() && !(f[at] == 0xFF && f[at + 1] != 0 && (f[at + 1] & 0xF8) != 0xD0)) ++at;
    }
    return scans;
}

// The longest progressions there are (896 scans a component: every
// coefficient and every bit plane in a scan of its own), grey and colour
// with full chroma, Huffman and arithmetic coded, ask no more questions at
// an eighth than the same streams with their DC scans alone, but for two
// for each scan passed over (its one step and its header) and one for every
// 64 KiB of data passed over: their AC scans cost a look at their bytes, not
// a pass over the picture each.
TEST(JpegEighth, TheLongestProgressionCostsItsDcScans) {
    for (const char* name : {"prog-flat-grey-every-huffman", "prog-flat-grey-every-arith", "eighth-every-444-huffman",
                             "eighth-every-444-arith"}) {
        SCOPED_TRACE(name);
        const std::string every = std::string(name) + ".jpg";
        const std::string dc = std::string(name) + ".dc.jpg";
        const int acScans = ScanCount(Fixture(every)) - ScanCount(Fixture(dc));
        EXPECT_EQ(acScans, std::string(name).find("grey") != std::string::npos ? 882 : 3 * 882);
        const int passedOver = 2 * acScans + int(Fixture(every).size() / (64 * 1024)) + 1;
        const Counted file = LoadAtAnEighth(every);
        const Counted dcFile = LoadAtAnEighth(dc);
        ASSERT_EQ(file.result, kLoadOk);
        ASSERT_EQ(dcFile.result, kLoadOk);
        EXPECT_LE(file.questions, dcFile.questions + passedOver);

        const Counted stream = DecodeAtAnEighth(every);
        const Counted dcStream = DecodeAtAnEighth(dc);
        ASSERT_EQ(stream.result, kLoadOk);
        ASSERT_EQ(dcStream.result, kLoadOk);
        EXPECT_LE(stream.questions, dcStream.questions + passedOver);

        if (std::string(name).find("grey") != std::string::npos) {
            const Counted strip = LoadAtAnEighth(std::string(name) + ".tif");
            const Counted dcStrip = LoadAtAnEighth(std::string(name) + ".dc.tif");
            ASSERT_EQ(strip.result, kLoadOk);
            ASSERT_EQ(dcStrip.result, kLoadOk);
            EXPECT_LE(strip.questions, dcStrip.questions + passedOver);
        }
    }
}

// What the slideshow player answers for a fixture (the picture dropped).
int PlayerAnswer(const std::string& name) {
    FILE* f = std::fopen(testing_support::ToFsPath(jpegtest::FixturePath(name)).string().c_str(), "rb");
    if (!f) return -1;
    Bitmap picture{};
    const int result = DecodeJpegStream(f, &picture);
    std::fclose(f);
    FreeBitmap(&picture);
    return result;
}

// Whether each cut file of the table below is damaged, as djpeg tells it
// (make_fixtures.py).
std::map<std::string, int> CutVerdicts() {
    std::map<std::string, int> verdicts;
    std::istringstream lines(jpegtest::FixtureText("cuts.txt"));
    std::string name;
    int damaged = 0;
    while (lines >> name >> damaged) verdicts[name] = damaged;
    return verdicts;
}

// The standard progressions of a grey and a colour photograph, Huffman and
// arithmetic coded: whole, lacking their end marker (a scan whose data runs
// to the end of the file may be whole), and cut halfway through the data
// of their first scan (the DC), first AC scan (the DC still to be refined),
// a middle AC scan, the DC refinement and the last scan. At an eighth the
// luma's AC scans are passed over, so three of the cuts and the missing end
// fall in a scan passed over. Loaded at 1/1 to 1/8 and as a thumbnail: a
// file cut short ends early in either coding (4; under kLoadAcceptDamaged
// its picture, damaged), though libjpeg's arithmetic decoder takes the end
// of its data as zeros and says nothing, and the file lacking its end
// marker alone is whole; every picture is djpeg's at that scale.
TEST(JpegEighth, AReducedLoadAnswersAsDecodingEveryScanAtEveryScale) {
    const std::map<std::string, int> verdicts = CutVerdicts();
    const struct {
        const char* form;  // before "-KIND-CODING"
        bool cut;
    } forms[] = {{"whole", false},      {"noend", false}, {"cut-first", true}, {"cut-ac-first", true},
                 {"cut-middle", true}, {"cut-dc", true},  {"cut-last", true}};
    int cases = 0;
    for (const char* kind : {"grey", "colour"}) {
        for (const char* coding : {"huffman", "arith"}) {
            for (const auto& f : forms) {
                const std::string tail = std::string(kind) + "-" + coding;
                const std::string name = std::string(f.form) == "whole" ? "prog-photo-" + std::string(kind) +
                                                                              "-standard-" + coding
                                                                        : std::string(f.form) + "-" + tail;
                const auto verdict = verdicts.find(name);
                ASSERT_TRUE(std::string(f.form) == "whole" || verdict != verdicts.end()) << name;
                const int expected = verdict != verdicts.end() && verdict->second ? kLoadIncomplete : kLoadOk;
                EXPECT_EQ(expected != kLoadOk, f.cut) << name;
                const jpegtest::Pnm full = FixturePnm(name + ".s8.pnm");
                ASSERT_GT(full.width, 0) << name;
                // The thumbnail worker's load: damaged pictures kept, into a
                // box of 70 x 70.
                LoadOptions thumbnail = jpegtest::Options(kLoadReduced | kLoadAcceptDamaged);
                thumbnail.targetWidth = 70;
                thumbnail.targetHeight = 70;
                thumbnail.embeddedThumbnailMode = 1;
                Load small;
                LoadFixture(&small, name + ".jpg", thumbnail);
                EXPECT_EQ(small.result, kLoadOk) << name;
                EXPECT_EQ(small.info.damaged, expected) << name << " as a thumbnail";
                // A lossless turn keeps nothing of a damaged file; the
                // slideshow player skips any file that ends before its end
                // marker.
                testing_support::ScratchDir dir;
                EXPECT_EQ(TransformJpegLosslessly(jpegtest::FixturePath(name + ".jpg").c_str(),
                                                  dir.File("turned.jpg").c_str(), 0, 0, 0, 0, kLosslessRotate90, 1, 0),
                          expected == kLoadOk ? 1 : 0)
                    << name << " turned";
                EXPECT_EQ(PlayerAnswer(name + ".jpg"), f.form == std::string("whole") ? kJpegStreamDone
                                                                                       : kJpegStreamCorrupt)
                    << name << " in the player";
                for (int n = 1; n <= 8; ++n) {
                    SCOPED_TRACE(name + " at 1/" + std::to_string(n));
                    ++cases;
                    const jpegtest::Pnm oracle =
                        FixturePnm(name + ".s" + std::to_string(JpegScaleEighths(unsigned(n))) + ".pnm");
                    Load strict, lenient;
                    LoadFixture(&strict, name + ".jpg", jpegtest::ReducedBy(n, full.width, full.height));
                    LoadFixture(&lenient, name + ".jpg",
                                jpegtest::ReducedBy(n, full.width, full.height, kLoadAcceptDamaged));
                    EXPECT_EQ(strict.result, expected);
                    EXPECT_EQ(strict.bitmap.pixels == nullptr, expected != kLoadOk);
                    ASSERT_EQ(lenient.result, kLoadOk);
                    EXPECT_EQ(lenient.info.damaged, expected);
                    EXPECT_TRUE(SamePixels(lenient.bitmap, oracle));
                    if (n < 8) continue;
                    // The reader decoding every scan answers alike.
                    Load strictAll, lenientAll;
                    {
                        EveryScanDecoded all;
                        LoadFixture(&strictAll, name + ".jpg", AtAnEighth());
                        LoadFixture(&lenientAll, name + ".jpg", AtAnEighth(kLoadAcceptDamaged));
                    }
                    EXPECT_EQ(strictAll.result, strict.result);
                    EXPECT_EQ(lenientAll.info.damaged, lenient.info.damaged);
                    EXPECT_TRUE(SameBitmaps(lenient.bitmap, lenientAll.bitmap));
                }
            }
        }
    }
    EXPECT_EQ(cases, 2 * 2 * 7 * 8);
}

// A source of the test's own, as libjpeg's stdio source reads a file: the
// stream handed over in pieces through a buffer of its own, and past its
// end an EOI marker after a "premature end" warning.
struct PieceSource {
    jpeg_source_mgr pub;
    const uint8_t* data;
    size_t size;
    size_t at;
    JOCTET buffer[4096];
};

boolean FillPiece(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<PieceSource*>(cinfo->src);
    const size_t n = std::min(sizeof src->buffer, src->size - src->at);
    if (n == 0) {
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        src->pub.bytes_in_buffer = 2;
    } else {
        std::memcpy(src->buffer, src->data + src->at, n);
        src->at += n;
        src->pub.bytes_in_buffer = n;
    }
    src->pub.next_input_byte = src->buffer;
    return TRUE;
}

void SkipPiece(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr* src = cinfo->src;
    while (count > long(src->bytes_in_buffer)) {
        count -= long(src->bytes_in_buffer);
        FillPiece(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= size_t(count);
}

void NoPieceWork(j_decompress_ptr) {}

// The stream decoded at an eighth through StartJpegDecoding, from the
// reader's memory source or from a PieceSource: its grey rows, and whether
// its data ended early. False when libjpeg stopped with an error.
struct EighthDecoding {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    JpegScanGuard guard;
    PieceSource pieces;
};

bool DecodeGreyAtAnEighth(EighthDecoding* d, const std::vector<uint8_t>& bytes, bool ownSource, uint8_t* rows,
                          size_t capacity, bool* truncated) {
    j_decompress_ptr cinfo = &d->cinfo;
    InitJpegErrorManager(&d->err, JpegErrorPolicy::kFile, cinfo);
    if (setjmp(d->err.jump)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_create_decompress(cinfo);
    LimitJpegDecoder(cinfo, &d->guard);
    if (ownSource) {
        UseJpegMemorySource(cinfo, bytes.data(), bytes.size());
    } else {
        d->pieces.pub.init_source = NoPieceWork;
        d->pieces.pub.fill_input_buffer = FillPiece;
        d->pieces.pub.skip_input_data = SkipPiece;
        d->pieces.pub.resync_to_restart = jpeg_resync_to_restart;
        d->pieces.pub.term_source = NoPieceWork;
        d->pieces.data = bytes.data();
        d->pieces.size = bytes.size();
        cinfo->src = &d->pieces.pub;
    }
    jpeg_read_header(cinfo, TRUE);
    UseFastJpegDecoding(cinfo);
    cinfo->scale_num = 1;
    cinfo->scale_denom = 8;
    d->err.deferTruncation = 1;
    StartJpegDecoding(cinfo);
    if (size_t(cinfo->output_width) * cinfo->output_height > capacity) ERREXIT(cinfo, JERR_BUFFER_SIZE);
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = rows + size_t(cinfo->output_scanline) * cinfo->output_width;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    FinishJpegDecoding(cinfo);
    *truncated = d->err.truncated != 0;
    jpeg_destroy_decompress(cinfo);
    return true;
}

// The pass-over takes a source back only when it knows how (the reader's
// file and memory sources): another may hold other bytes by then, as one
// that reads into a buffer of its own does. The grey photograph's
// progressions lacking their end marker run to the end of the input in
// their last scan, a refinement passed over at an eighth: from the memory
// source the scans are read again and the file is whole; from a source of
// another kind the data that ran to the end is taken as ending early
// (jpegglue.h). The picture is djpeg's either way.
TEST(JpegEighth, OnlyAKnownSourceIsTakenBack) {
    for (const char* name : {"noend-grey-huffman", "noend-grey-arith"}) {
        const std::vector<uint8_t> bytes = Fixture(std::string(name) + ".jpg");
        const jpegtest::Pnm oracle = FixturePnm(std::string(name) + ".s1.pnm");
        ASSERT_EQ(oracle.channels, 1) << name;
        for (const bool ownSource : {true, false}) {
            SCOPED_TRACE(std::string(name) + (ownSource ? " from memory" : " from pieces"));
            std::vector<uint8_t> rows(size_t(oracle.width) * size_t(oracle.height));
            auto* d = static_cast<EighthDecoding*>(std::calloc(1, sizeof(EighthDecoding)));
            bool truncated = false;
            const bool decoded = DecodeGreyAtAnEighth(d, bytes, ownSource, rows.data(), rows.size(), &truncated);
            std::free(d);
            ASSERT_TRUE(decoded);
            EXPECT_EQ(truncated, !ownSource);
            EXPECT_TRUE(rows == oracle.pixels);
        }
    }
}

// One decoder reads the strips of a TIFF file one stream after another: the
// end of the first strip's data does not hide at an eighth that the second
// is cut inside its last scan. The first lacks its end marker and the
// second is cut, one arithmetic coded and the other Huffman coded, each way
// round; and a sequential arithmetic coded stream whole, then cut inside
// its scan. Each load answers as the full load does.
TEST(JpegEighth, EachStripOfATiffFileAnswersForItself) {
    for (const char* name : {"strips-noend-cut.tif", "strips-noend-cut-arith.tif", "strips-sequential-cut-arith.tif"}) {
        SCOPED_TRACE(name);
        Load full;
        LoadFixture(&full, name, jpegtest::Options(kLoadAcceptDamaged));
        ASSERT_EQ(full.result, kLoadOk);
        EXPECT_EQ(full.info.damaged, kLoadIncomplete);
        for (int n = 1; n <= 8; ++n) {
            SCOPED_TRACE("at 1/" + std::to_string(n));
            Load strict, lenient;
            LoadFixture(&strict, name, jpegtest::ReducedBy(n, 384, 512));
            LoadFixture(&lenient, name, jpegtest::ReducedBy(n, 384, 512, kLoadAcceptDamaged));
            EXPECT_EQ(strict.result, kLoadIncomplete);
            ASSERT_EQ(lenient.result, kLoadOk);
            EXPECT_EQ(lenient.info.damaged, kLoadIncomplete);
        }
        Load passed, decoded;
        LoadFixture(&passed, name, AtAnEighth(kLoadAcceptDamaged));
        {
            EveryScanDecoded all;
            LoadFixture(&decoded, name, AtAnEighth(kLoadAcceptDamaged));
        }
        EXPECT_TRUE(SameBitmaps(passed.bitmap, decoded.bitmap));
    }
}

}  // namespace
