// Valid progressions of every shape decode everywhere a JPEG is decoded:
// libjpeg's standard scripts, 100-scan splits into bands and bit planes,
// single-coefficient bands and the longest progressions there are (every
// coefficient and every bit plane in a scan of its own: 704 scans a
// component as jpegtran writes them, 896 for a flat picture with all 14 bit
// planes the format allows), Huffman and arithmetic coded, over a grey
// photograph, a scanned page and a flat picture, grey and colour. Each
// loads equal to djpeg, whole, at a quarter and at an eighth, turns
// losslessly as jpegtran turns it, plays in the slideshow player and, grey,
// loads as the JPEG strip of a TIFF file.
//
// Loads at an eighth (the thumbnail worker's, and the view's of pictures
// at least eight times its box) decode only what their output shows: each
// block's DC coefficient (libjpeg's 1 x 1 inverse DCT) and, for chroma
// halved both ways, the 25 coefficients of its 2 x 2 one. The AC scans of a
// progressive stream that hold nothing else are passed over undecoded: the
// pictures are those decoding every scan gives, for those progressions and
// for progressive photographs of other layouts, and sequential files beside
// them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "player/jpegstream.h"
#include "processing/lossless.h"
#include "tests/jpeg/jpegfixtures.h"
#include "tests/metadata/jpegsegments.h"
#include "tests/support/testfiles.h"

namespace {

using jpegtest::Fixture;
using jpegtest::FixturePath;
using jpegtest::FixturePnm;
using jpegtest::Load;
using jpegtest::LoadFixture;
using jpegtest::Options;
using jpegtest::SamePixels;

// The player's picture (grey, or blue-green-red) as djpeg's samples.
::testing::AssertionResult PlayerPictureIs(const std::string& name, const jpegtest::Pnm& want) {
    FILE* f = std::fopen(testing_support::ToFsPath(FixturePath(name)).string().c_str(), "rb");
    if (!f) return ::testing::AssertionFailure() << "cannot open " << name;
    Bitmap picture{};
    const int result = DecodeJpegStream(f, &picture);
    std::fclose(f);
    if (result != kJpegStreamDone) return ::testing::AssertionFailure() << "the player answers " << result;
    if (picture.pixelType == kPixelBGR)
        for (int32_t y = 0; y < picture.height; ++y)
            for (int32_t x = 0; x < picture.width; ++x) {
                uint8_t* p = picture.pixels + size_t(y) * size_t(picture.bytesPerRow) + 3 * size_t(x);
                std::swap(p[0], p[2]);
            }
    ::testing::AssertionResult same = SamePixels(picture, want);
    FreeBitmap(&picture);
    return same;
}

// What a row of the table is checked for beyond its load at an eighth.
enum Checks : unsigned {
    kEighthOnly = 0,
    // Whole and at a quarter (.pnm, .q.pnm), turned losslessly (.rot90.jpg),
    // in the player.
    kEverywhere = 1,
    // The same stream as the JPEG strip of a TIFF file (.tif), whole (with
    // kEverywhere) and at an eighth.
    kStrip = 2,
};

struct Progression {
    std::string name;      // the fixture without ".jpg"
    std::string eighth;    // djpeg at an eighth; empty: none (CMYK)
    unsigned checks;
};

std::vector<Progression> Progressions() {
    std::vector<Progression> rows;
    for (const char* picture : {"photo", "page", "flat"})
        for (const char* kind : {"grey", "colour"})
            for (const char* script : {"standard", "bitplanes", "bands", "every"})
                for (const char* coding : {"huffman", "arith"}) {
                    const std::string name = std::string("prog-") + picture + "-" + kind + "-" + script + "-" + coding;
                    const unsigned strip = std::string(kind) == "grey" ? unsigned(kStrip) : 0u;
                    rows.push_back({name, name + ".e.pnm", kEverywhere | strip});
                }
    // Progressive photographs of other layouts (jpegtran's), a picture
    // whose chroma AC is never sent, one whose first AC scan comes before
    // its DC one, CMYK, and the longest progression with full chroma.
    for (const char* layout : {"444", "422", "restart", "partial", "every-444", "ac-first", "cmyk"})
        for (const char* coding : {"huffman", "arith"}) {
            const std::string name = std::string("eighth-") + layout + "-" + coding;
            rows.push_back({name, std::string(layout) == "cmyk" ? "" : name + ".e.pnm", kEighthOnly});
        }
    for (const char* name : {"baseline", "restart", "h1v1", "grey", "progressive", "grey-progressive"})
        rows.push_back({name, std::string(name) + ".fast8.pnm", kEighthOnly});
    return rows;
}

TEST(JpegProgressions, EveryValidProgressionDecodesEverywhere) {
    const std::vector<Progression> rows = Progressions();
    EXPECT_EQ(rows.size(), 48u + 14u + 6u);
    for (const Progression& row : rows) {
        const std::string& name = row.name;
        SCOPED_TRACE(name);
        // At an eighth: the same picture with and without the pass-over,
        // and djpeg's where it writes one.
        std::vector<std::string> files{name + ".jpg"};
        if (row.checks & kStrip) files.push_back(name + ".tif");
        for (const std::string& file : files) {
            SCOPED_TRACE(file);
            Load passed;
            LoadFixture(&passed, file, jpegtest::AtAnEighth());
            ASSERT_EQ(passed.result, kLoadOk);
            EXPECT_EQ(passed.info.damaged, 0);
            Load decoded;
            {
                jpegtest::EveryScanDecoded all;
                LoadFixture(&decoded, file, jpegtest::AtAnEighth());
            }
            ASSERT_EQ(decoded.result, kLoadOk);
            EXPECT_TRUE(jpegtest::SameBitmaps(passed.bitmap, decoded.bitmap));
            if (!row.eighth.empty()) {
                EXPECT_TRUE(SamePixels(passed.bitmap, FixturePnm(row.eighth)));
            }
        }
        if (!(row.checks & kEverywhere)) continue;

        const jpegtest::Pnm whole = FixturePnm(name + ".pnm");
        Load full;
        LoadFixture(&full, name + ".jpg", Options());
        EXPECT_EQ(full.result, kLoadOk);
        EXPECT_TRUE(SamePixels(full.bitmap, whole));

        // A box of a quarter of the height wide and a quarter of the width
        // high: a quarter (the ratio is crossed), kept at that scale.
        Load quarter;
        LoadFixture(&quarter, name + ".jpg", jpegtest::ReducedBy(4, whole.width, whole.height));
        EXPECT_EQ(quarter.result, kLoadOk);
        EXPECT_TRUE(SamePixels(quarter.bitmap, FixturePnm(name + ".q.pnm")));

        testing_support::ScratchDir dir;
        const std::wstring turned = dir.File("turned.jpg");
        const int transformed = TransformJpegLosslessly(FixturePath(name + ".jpg").c_str(), turned.c_str(), 0, 0, 0,
                                                        0, kLosslessRotate90, 1, 0);
        EXPECT_EQ(transformed, 1);
        if (transformed == 1) {
            EXPECT_TRUE(jpegtest::ScanData(testing_support::ReadBytes(turned)) ==
                        jpegtest::ScanData(Fixture(name + ".rot90.jpg")))
                << "not turned as jpegtran turns it";
        }

        EXPECT_TRUE(PlayerPictureIs(name + ".jpg", whole));

        if (row.checks & kStrip) {
            Load strip;
            LoadFixture(&strip, name + ".tif", Options());
            EXPECT_EQ(strip.result, kLoadOk);
            EXPECT_TRUE(SamePixels(strip.bitmap, whole));
        }
    }
}

}  // namespace
