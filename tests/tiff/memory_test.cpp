// A load of a TIFF stays within the memory budget, whatever the picture
// its small file declares: strips and tiles of 108 MB, stored in files of a
// few hundred kilobytes, are decoded for a thumbnail under a budget of 32 MB
// with a peak below the budget plus 64 MB (the allowance the budget gives
// everything it does not count), and a damaged tile costs nothing of the
// rows it did not give. Measured in a forked child
// (tests/support/peakrss.h), so Linux only.
#include <gtest/gtest.h>

#if defined(__linux__)

#include <string>

#include "tests/support/peakrss.h"
#include "tests/tiff/tifftest.h"

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;

TEST(TiffMemory, LargePicturesOfSmallFilesStayWithinTheBudget) {
    for (const char* file : {"huge_zip_onestrip.tif", "huge_lzw_onestrip.tif", "huge_zip_tile1024.tif"}) {
        SCOPED_TRACE(file);
        const tifftest::Bytes bytes = testing_support::ReadReaderFixture(file);
        ASSERT_FALSE(bytes.empty());
        ASSERT_LT(bytes.size(), 1u << 20);
        const uint64_t budget = 32 * kMiB;
        const auto growth = testing_support::PeakRssGrowth([&] {
            SetLoadMemoryBudget(budget);
            LoadOptions o = tifftest::Load::Options(kLoadReduced);
            o.targetWidth = 160;
            o.targetHeight = 120;
            tifftest::Load load(bytes, L"picture.tif", o);
            // A thumbnail of the square picture, black, or the child fails.
            if (load.result != kLoadOk || load.bitmap.width != 120 || load.Rgba().At(60, 60)[0] != 0) std::exit(1);
        });
        ASSERT_TRUE(growth.has_value()) << "the load failed";
        EXPECT_LT(*growth, budget + 64 * kMiB) << *growth / kMiB << " MiB";
    }
}

// A row of tiles gathers in a row buffer as tall as a tile and as wide as
// the picture. When the first tile of the row is damaged nothing of the row
// is delivered, and nothing of it is cleared either: the thumbnail's load
// touches a small part of the row buffer (about 512 MB here, for a file of
// 118 bytes).
TEST(TiffMemory, ADamagedFirstTileClearsNoRowOfItsTiles) {
    for (const char* file : {"damaged_first_tile16.tif", "damaged_first_tile1.tif"}) {
        SCOPED_TRACE(file);
        const tifftest::Bytes bytes = testing_support::ReadReaderFixture(file);
        ASSERT_EQ(118u, bytes.size());
        const auto growth = testing_support::PeakRssGrowth([&] {
            SetLoadMemoryBudget(512 * kMiB);
            LoadOptions o = tifftest::Load::Options(kLoadReduced | kLoadAcceptDamaged);
            o.targetWidth = 70;
            o.targetHeight = 70;
            // No row came: the file is not complete, or the child fails.
            if (tifftest::Load(bytes, L"picture.tif", o).result != kLoadIncomplete) std::exit(1);
        });
        ASSERT_TRUE(growth.has_value()) << "the load did not end with 4";
        // Under AddressSanitizer the row buffer's allocation alone touches
        // its shadow, an eighth of it.
        EXPECT_LT(*growth, 128 * kMiB) << *growth / kMiB << " MiB";
    }
}

}  // namespace

#endif  // __linux__
