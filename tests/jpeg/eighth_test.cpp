// Loads at an eighth (the thumbnail worker's, and the view's of pictures
// at least eight times its box) decode only what their output shows: each
// block's DC coefficient (libjpeg's 1 x 1 inverse DCT) and, for chroma
// halved both ways, the 25 coefficients of its 2 x 2 one. The AC scans of a
// progressive stream that hold nothing else are passed over undecoded. The
// pictures are those decoding every scan gives (the same loads with the
// pass-over turned off, and djpeg at an eighth), a file cut short still
// ends early, and the longest progression there is costs its DC scans.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imagelib/readers/jpeg.h"
#include "imagelib/readers/jpegglue.h"
#include "tests/jpeg/jpegfixtures.h"

namespace {

using jpegtest::Fixture;
using jpegtest::FixturePnm;
using jpegtest::Load;
using jpegtest::LoadFixture;
using jpegtest::Options;
using jpegtest::SamePixels;

// A reduced load decoded at an eighth and kept at that size: any box an
// eighth of the picture or smaller.
LoadOptions AtAnEighth(uint32_t flags = 0) {
    LoadOptions o = Options(kLoadReduced | flags);
    o.targetWidth = 1;
    o.targetHeight = 1;
    o.keepReaderReduction = 1;
    return o;
}

// The pass-over turned off for as long as it lives.
struct EveryScanDecoded {
    EveryScanDecoded() { AllowJpegScanPassOver(false); }
    ~EveryScanDecoded() { AllowJpegScanPassOver(true); }
};

::testing::AssertionResult SameBitmaps(const Bitmap& a, const Bitmap& b) {
    if (a.width != b.width || a.height != b.height || a.bytesPerRow != b.bytesPerRow || a.pixelType != b.pixelType)
        return ::testing::AssertionFailure() << "layout " << a.width << "x" << a.height << " against " << b.width
                                             << "x" << b.height;
    if (!a.pixels || !b.pixels) return ::testing::AssertionFailure() << "no pixels";
    for (int32_t y = 0; y < a.height; ++y) {
        const size_t row = size_t(y) * size_t(a.bytesPerRow);
        if (std::memcmp(a.pixels + row, b.pixels + row, size_t(a.bytesPerRow)) != 0)
            return ::testing::AssertionFailure() << "row " << y << " differs";
    }
    return ::testing::AssertionSuccess();
}

// Genuine progressive files of every layout, and sequential ones beside
// them: the same picture with and without the pass-over, and djpeg's where
// it writes one.
TEST(JpegEighth, PassingOverScansChangesNoPixel) {
    struct Case {
        std::string file;
        std::string oracle;  // djpeg at an eighth; empty: none
    };
    std::vector<Case> cases;
    for (const char* picture : {"photo", "page", "flat"})
        for (const char* kind : {"grey", "colour"})
            for (const char* script : {"standard", "bitplanes", "bands", "every"})
                for (const char* coding : {"huffman", "arith"}) {
                    const std::string name = std::string("prog-") + picture + "-" + kind + "-" + script + "-" + coding;
                    cases.push_back({name + ".jpg", name + ".e.pnm"});
                    // A grey stream as the JPEG strip of a TIFF file.
                    if (std::string(kind) == "grey") cases.push_back({name + ".tif", name + ".e.pnm"});
                }
    for (const char* layout : {"444", "422", "restart", "partial", "every-444", "ac-first", "cmyk"})
        for (const char* coding : {"huffman", "arith"}) {
            const std::string name = std::string("eighth-") + layout + "-" + coding;
            cases.push_back({name + ".jpg", std::string(layout) == "cmyk" ? "" : name + ".e.pnm"});
        }
    for (const char* name : {"baseline", "restart", "h1v1", "grey", "progressive", "grey-progressive"})
        cases.push_back({std::string(name) + ".jpg", std::string(name) + ".fast8.pnm"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Load passed;
        LoadFixture(&passed, c.file, AtAnEighth());
        ASSERT_EQ(passed.result, kLoadOk);
        EXPECT_EQ(passed.info.damaged, 0);
        Load decoded;
        {
            EveryScanDecoded all;
            LoadFixture(&decoded, c.file, AtAnEighth());
        }
        ASSERT_EQ(decoded.result, kLoadOk);
        EXPECT_TRUE(SameBitmaps(passed.bitmap, decoded.bitmap));
        if (!c.oracle.empty()) EXPECT_TRUE(SamePixels(passed.bitmap, FixturePnm(c.oracle)));
    }
    EXPECT_EQ(cases.size(), 48u + 24u + 14u + 6u);
}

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

// Files cut inside their coded data report at an eighth what they report
// when every scan is decoded: Huffman coded ones end early (4, damaged
// under kLoadAcceptDamaged), while libjpeg's arithmetic decoder takes the
// end of its data as zeros (the stream ends there unnoticed). The picture
// is the one decoding every scan gives once the DC scans are whole: cut in
// the DC refinement, or in the last AC scan (then the whole file's). Cut in
// the first AC scan, before the DC is refined, it is the DC scans' own: the
// blocks below the cut are not smoothed as a decode that stopped there
// smooths them. A file that lacks only its end marker after a scan passed
// over is taken for one cut inside that scan (undecoded, its data cannot
// tell), where decoding finds its data whole.
TEST(JpegEighth, ACutFileEndsEarlyAsWhenEveryScanIsDecoded) {
    enum Picture { kOwn, kSame, kWhole };
    const struct {
        const char* file;
        int result;  // without and with kLoadAcceptDamaged: result, damaged
        Picture picture;
        const char* whole;
    } cases[] = {
        {"cut-ac-first-huffman", kLoadIncomplete, kOwn, nullptr},
        {"cut-dc-huffman", kLoadIncomplete, kSame, nullptr},
        {"cut-ac-last-huffman", kLoadIncomplete, kWhole, "prog-photo-grey-standard-huffman.e.pnm"},
        {"cut-ac-first-arith", kLoadOk, kSame, nullptr},
        {"cut-dc-arith", kLoadOk, kSame, nullptr},
        {"cut-ac-last-arith", kLoadOk, kWhole, "prog-photo-grey-standard-arith.e.pnm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string name = c.file;
        Load strict;
        LoadFixture(&strict, name + ".jpg", AtAnEighth());
        EXPECT_EQ(strict.result, c.result);
        EXPECT_EQ(strict.bitmap.pixels == nullptr, c.result != kLoadOk);

        Load lenient, decoded;
        LoadFixture(&lenient, name + ".jpg", AtAnEighth(kLoadAcceptDamaged));
        {
            EveryScanDecoded all;
            LoadFixture(&decoded, name + ".jpg", AtAnEighth(kLoadAcceptDamaged));
        }
        ASSERT_EQ(lenient.result, kLoadOk);
        ASSERT_EQ(decoded.result, kLoadOk);
        EXPECT_EQ(lenient.info.damaged, c.result);
        EXPECT_EQ(decoded.info.damaged, c.result);
        if (c.picture != kOwn) {
            EXPECT_TRUE(SameBitmaps(lenient.bitmap, decoded.bitmap));
            EXPECT_TRUE(SamePixels(lenient.bitmap, FixturePnm(name + ".e.pnm")));
        }
        if (c.picture == kWhole) EXPECT_TRUE(SamePixels(lenient.bitmap, FixturePnm(c.whole)));
    }

    std::vector<uint8_t> noEnd = Fixture("prog-photo-grey-standard-huffman.jpg");
    noEnd.resize(noEnd.size() - 2);
    Load passed, decoded;
    jpegtest::LoadBytes(&passed, noEnd, AtAnEighth(kLoadAcceptDamaged));
    {
        EveryScanDecoded all;
        jpegtest::LoadBytes(&decoded, noEnd, AtAnEighth(kLoadAcceptDamaged));
    }
    ASSERT_EQ(passed.result, kLoadOk);
    EXPECT_EQ(passed.info.damaged, kLoadIncomplete);
    EXPECT_EQ(decoded.info.damaged, 0);
    EXPECT_TRUE(SamePixels(passed.bitmap, FixturePnm("prog-photo-grey-standard-huffman.e.pnm")));
}

}  // namespace
