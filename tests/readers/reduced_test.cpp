// Reduced (thumbnail) loads through each reader that passes over the rows a
// load drops, from memory (where the readers do pass over them): the
// thumbnail must be the box of the rows the load takes, as numpy computes it
// from the pixels Pillow decodes (make_fixtures.py says the rule). Palette
// and low-depth grey pictures take some of each band's rows; 8-bit samples
// take every row.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/readers/fixtures.h"
#include "tests/support/missingoracle.h"
#include "tests/support/pictures.h"

namespace {

struct ReducedFixture {
    std::string name;
    std::string file;
    int boxWidth = 0;
    int boxHeight = 0;
};

std::vector<ReducedFixture> ReducedFixtures(std::string* skipReason) {
    std::vector<ReducedFixture> list;
    // The main manifest says whether the fixtures could be made at all.
    if (testing_support::ReaderFixtures(skipReason).empty()) return list;
    std::istringstream lines(std::string(
        [] {
            const std::vector<uint8_t> bytes = testing_support::ReadReaderFixture("reduced.txt");
            return std::string(bytes.begin(), bytes.end());
        }()));
    ReducedFixture f;
    while (lines >> f.name >> f.file >> f.boxWidth >> f.boxHeight) list.push_back(f);
    if (list.empty()) *skipReason = "no reduced-load fixtures";
    return list;
}

TEST(ReducedLoads, EachReaderGivesTheBoxOfTheRowsTaken) {
    std::string skip;
    const std::vector<ReducedFixture> fixtures = ReducedFixtures(&skip);
    if (fixtures.empty()) PV_ORACLE_MISSING(skip);
    testing_support::EnsureFormatRegistry();
    for (const ReducedFixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const std::vector<uint8_t> file = testing_support::ReadReaderFixture(f.file);
        ASSERT_FALSE(file.empty());
        const std::wstring name(f.file.begin(), f.file.end());
        LoadOptions o;
        InitLoadOptions(&o);
        o.flags |= kLoadReduced | kLoadPreferFourBytes;
        o.pixelOrder = 0;
        o.targetWidth = f.boxWidth;
        o.targetHeight = f.boxHeight;
        testing_support::LoadedPicture load;
        load.result = LoadPictureFromMemory(file.data(), file.size(), name.c_str(), &load.bitmap, &o, &load.info);
        ASSERT_EQ(kLoadOk, load.result);
        testing_support::ExpectSamePixels(testing_support::ExpectedPixels(f.name), testing_support::RgbaOf(load.bitmap),
                                          false);
    }
}

}  // namespace
