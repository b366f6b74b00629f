// Valid progressions of every shape decode everywhere a JPEG is decoded:
// libjpeg's standard scripts, 100-scan splits into bands and bit planes,
// single-coefficient bands and the longest progressions there are (every
// coefficient and every bit plane in a scan of its own: 704 scans a
// component as jpegtran writes them, 896 for a flat picture with all 14 bit
// planes the format allows), Huffman and arithmetic coded, over a grey
// photograph, a scanned page and a flat picture, grey and colour. Each
// loads equal to djpeg, whole and at a quarter, turns losslessly as
// jpegtran turns it, plays in the slideshow player and, grey, loads as the
// JPEG strip of a TIFF file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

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

TEST(JpegProgressions, EveryValidProgressionDecodesEverywhere) {
    int cases = 0;
    for (const char* picture : {"photo", "page", "flat"}) {
        for (const char* kind : {"grey", "colour"}) {
            for (const char* script : {"standard", "bitplanes", "bands", "every"}) {
                for (const char* coding : {"huffman", "arith"}) {
                    const std::string name =
                        std::string("prog-") + picture + "-" + kind + "-" + script + "-" + coding;
                    SCOPED_TRACE(name);
                    ++cases;
                    const jpegtest::Pnm whole = FixturePnm(name + ".pnm");
                    Load full;
                    LoadFixture(&full, name + ".jpg", Options());
                    EXPECT_EQ(full.result, kLoadOk);
                    EXPECT_TRUE(SamePixels(full.bitmap, whole));

                    // A box of a quarter of the height wide and a quarter of
                    // the width high: a quarter (the ratio is crossed), kept
                    // at that scale.
                    LoadOptions o = Options(kLoadReduced);
                    o.targetWidth = whole.height / 4;
                    o.targetHeight = whole.width / 4;
                    o.keepReaderReduction = 1;
                    Load quarter;
                    LoadFixture(&quarter, name + ".jpg", o);
                    EXPECT_EQ(quarter.result, kLoadOk);
                    EXPECT_TRUE(SamePixels(quarter.bitmap, FixturePnm(name + ".q.pnm")));

                    testing_support::ScratchDir dir;
                    const std::wstring turned = dir.File("turned.jpg");
                    const int transformed = TransformJpegLosslessly(FixturePath(name + ".jpg").c_str(),
                                                                    turned.c_str(), 0, 0, 0, 0, kLosslessRotate90, 1, 0);
                    EXPECT_EQ(transformed, 1);
                    if (transformed == 1) {
                        EXPECT_TRUE(jpegtest::ScanData(testing_support::ReadBytes(turned)) ==
                                    jpegtest::ScanData(Fixture(name + ".rot90.jpg")))
                            << "not turned as jpegtran turns it";
                    }

                    EXPECT_TRUE(PlayerPictureIs(name + ".jpg", whole));

                    if (std::string(kind) == "grey") {
                        Load strip;
                        LoadFixture(&strip, name + ".tif", Options());
                        EXPECT_EQ(strip.result, kLoadOk);
                        EXPECT_TRUE(SamePixels(strip.bitmap, whole));
                    }
                }
            }
        }
    }
    EXPECT_EQ(cases, 48);
}

}  // namespace
