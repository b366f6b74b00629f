// JPEG-compressed TIFF strips and tiles (compression 7) against djpeg,
// which make_fixtures.py runs on each strip's or tile's JPEG (joined to
// JPEGTables): reduced loads decode at libjpeg's DCT scale wherever every
// strip and tile scales to whole rows and columns, partial last strips and
// edge tiles included, with the decoding of reduced JPEG loads (-dct fast
// -nosmooth); the tables of JPEGTables serve every abbreviated strip, also
// after a strip that carried tables of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/tiff/tifftest.h"

namespace {

using tifftest::Bytes;
using tifftest::Load;

constexpr int kWidth = 203, kHeight = 141;  // the stored picture of every "scaled_" fixture

// A reduced load into a square box, kept at the reader's reduction.
LoadOptions ReducedInto(int box, uint32_t flags = 0) {
    LoadOptions o = Load::Options(kLoadReduced | flags);
    o.targetWidth = box;
    o.targetHeight = box;
    o.keepReaderReduction = 1;
    return o;
}

// The box sets the JPEG reader's scale 1/N (N = min(203 / box, 141 / box),
// at most 8), which libjpeg decodes at M/8; strips or tile sides of which
// M/8 is not whole fall back to the next coarser power of two.
TEST(TiffJpegReduced, StripsAndTilesDecodeAtTheDctScale) {
    struct Case {
        const char* file;
        int box;
        int eighths;  // the scale the picture comes at
    } cases[] = {
        // YCbCr subsampled 2x2 by libtiff, strips of 16 rows (the last of 13):
        // 1/8, 1/4, 3/8 and 1/2.
        {"scaled_ycc22_strip16", 16, 1},
        {"scaled_ycc22_strip16", 30, 2},
        {"scaled_ycc22_strip16", 45, 3},
        {"scaled_ycc22_strip16", 60, 4},
        // Tiles of 32 with partial right and bottom tiles.
        {"scaled_ycc22_tile32", 16, 1},
        {"scaled_ycc22_tile32", 45, 3},
        // RGB as stored, grey, and YCbCr subsampled 2x1 whose strips carry
        // their own tables.
        {"scaled_rgb_tile32", 30, 2},
        {"scaled_grey_strip16", 16, 1},
        {"scaled_ycc21_strip16", 16, 1},
        {"scaled_ycc21_strip16", 30, 2},
        // Strips of 12 rows: 1/8 and 3/8 would split rows, 1/4 and 1/2 do not.
        {"scaled_ycc22_strip12", 16, 2},
        {"scaled_ycc22_strip12", 45, 4},
        // Abbreviated strips after JPEGTables, one between them with tables
        // of its own.
        {"scaled_mixed_strip16", 16, 1},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.file) + ".scale" + std::to_string(c.eighths);
        SCOPED_TRACE(name + " in a box of " + std::to_string(c.box));
        Load load(testing_support::ReadReaderFixture(std::string(c.file) + ".tif"), L"picture.tif",
                  ReducedInto(c.box));
        ASSERT_EQ(kLoadOk, load.result);
        testing_support::ExpectSamePixels(testing_support::ExpectedPixels(name), load.Rgba(), false);
        // The information describes the stored picture.
        EXPECT_EQ(kWidth, load.info.width);
        EXPECT_EQ(kHeight, load.info.height);
    }
}

// The reduction changes neither the turn the Orientation tag asks for nor
// the size an information-only load reports.
TEST(TiffJpegReduced, TurnedAndInformationOnlyLoads) {
    const Bytes file = testing_support::ReadReaderFixture("scaled_orient6.tif");
    Load turned(file, L"picture.tif", ReducedInto(16));
    ASSERT_EQ(kLoadOk, turned.result);
    testing_support::ExpectSamePixels(testing_support::ExpectedPixels("scaled_orient6.scale1"), turned.Rgba(), false);

    FileSource source;
    InitMemorySource(&source, file.data(), file.size());
    ImageInfo info;
    ASSERT_EQ(kLoadOk, GetPictureInfoFromSource(&source, L"picture.tif", -1, 0, &info));
    EXPECT_EQ(kWidth, info.width);
    EXPECT_EQ(kHeight, info.height);
    FreePictureInfo(&info);

    // A reduced load into a box reduces the rest of the way and turns.
    LoadOptions o = ReducedInto(16);
    o.keepReaderReduction = 0;
    Load boxed(file, L"picture.tif", o);
    ASSERT_EQ(kLoadOk, boxed.result);
    EXPECT_EQ(11, boxed.bitmap.width);
    EXPECT_EQ(16, boxed.bitmap.height);
}

// A strip damaged in the middle of its scan ends a reduced load with 4; the
// rows of the strips before it are kept, as decoded.
TEST(TiffJpegReduced, ADamagedStripEndsThePictureWithTheRowsBeforeIt) {
    const Bytes file = testing_support::ReadReaderFixture("scaled_damaged.tif");
    EXPECT_EQ(kLoadIncomplete, Load(file, L"picture.tif", ReducedInto(16)).result);
    Load kept(file, L"picture.tif", ReducedInto(16, kLoadAcceptDamaged));
    ASSERT_EQ(kLoadOk, kept.result);
    EXPECT_EQ(kLoadIncomplete, kept.info.damaged);
    const testing_support::RgbaPicture want = testing_support::ExpectedPixels("scaled_ycc22_strip16.scale1");
    const testing_support::RgbaPicture got = kept.Rgba();
    ASSERT_EQ(want.width, got.width);
    ASSERT_EQ(want.height, got.height);
    // Four strips of 16 rows come before the damaged fifth: 8 rows at 1/8.
    const size_t before = size_t(4 * 16 / 8) * size_t(want.width) * 4;
    EXPECT_TRUE(std::equal(want.px.begin(), want.px.begin() + long(before), got.px.begin()));
}

// Full loads: each abbreviated strip is decoded with the tables of
// JPEGTables, also the one after a strip that brought tables of its own.
TEST(TiffJpegTables, AbbreviatedStripsAfterAStripWithTablesOfItsOwn) {
    Load load(testing_support::ReadReaderFixture("scaled_mixed_strip16.tif"), L"picture.tif");
    ASSERT_EQ(kLoadOk, load.result);
    testing_support::ExpectSamePixels(testing_support::ExpectedPixels("scaled_mixed_strip16.full"), load.Rgba(), false);
}

// A progressive strip that repeats its last scan ends at the first repeat:
// the load is corrupt, with the rows the strip's scans made (the first
// strip whole), however often the scan repeats and however many strips
// point at the stream. Twenty progressive strips of their own decode whole
// (checked against tiff2rgba with the others).
TEST(TiffJpegWork, StripsThatRepeatTheirScansEndTheLoad) {
    struct Case {
        const char* file;
        int result;
    } cases[] = {
        {"jpeg_repeated_strips.tif", kLoadCorrupt},  // 990 times more each
        {"jpeg_shared_strips.tif", kLoadCorrupt},    // 13 times more, twenty strips
        {"jpeg_shared_strip.tif", kLoadCorrupt},     // the same stream as one strip
    };
    const testing_support::RgbaPicture strip = testing_support::ExpectedPixels("jpeg_repeated_strip");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes file = testing_support::ReadReaderFixture(c.file);
        EXPECT_EQ(c.result, Load(file, L"picture.tif").result);
        Load lenient(file, L"picture.tif", Load::Options(kLoadAcceptDamaged));
        ASSERT_EQ(kLoadOk, lenient.result);
        EXPECT_EQ(c.result, lenient.info.damaged);
        // The first strip came whole.
        const testing_support::RgbaPicture got = lenient.Rgba();
        ASSERT_EQ(strip.width, got.width);
        ASSERT_GE(got.px.size(), strip.px.size());
        EXPECT_TRUE(std::equal(strip.px.begin(), strip.px.end(), got.px.begin()));
    }
}

// The rows of the strips that never came are cleared when the picture
// ends; a cancel then (the last question of an uncancelled load's cancel
// callback) ends the load with 15, not as a damaged file accepted.
int CancelAtQuestion(uintptr_t user) {
    auto* questions = reinterpret_cast<int*>(user);
    return ++questions[0] == questions[1] ? 1 : 0;
}

TEST(TiffJpegWork, ACancelWhileTheMissingRowsAreClearedEndsTheLoad) {
    const Bytes file = testing_support::ReadReaderFixture("jpeg_repeated_strips.tif");
    int questions[2] = {0, 0};
    LoadOptions o = Load::Options(kLoadAcceptDamaged);
    o.cancelCallback = CancelAtQuestion;
    o.cancelUser = reinterpret_cast<uintptr_t>(questions);
    ASSERT_EQ(kLoadOk, Load(file, L"picture.tif", o).result);
    questions[1] = questions[0];
    questions[0] = 0;
    Load cancelled(file, L"picture.tif", o);
    EXPECT_EQ(kLoadCancelled, cancelled.result);
    EXPECT_EQ(nullptr, cancelled.bitmap.pixels);
}

}  // namespace
