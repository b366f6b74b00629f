// The PNG reader's work on image data: compressed data after a picture's
// last row (interlaced or not, an animation frame, inside an icon) costs no
// more than its bytes, and Cancel is asked while rows are inflated, however
// few bytes the file holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pngico_support.h"
#include "tests/support/missingoracle.h"

namespace {

using namespace pngico;

constexpr size_t kKiB = 1024;

// Questions to Cancel during one load, and how many had been asked when the
// last row was delivered and before the first.
struct Asks {
    int count = 0;
    int atFirstRow = -1;
    int atLastRow = -1;

    static int Cancel(uintptr_t user) {
        ++reinterpret_cast<Asks*>(user)->count;
        return 0;
    }
    // Rows come with their total; the cancel probe asks with a total of 1.
    static int Row(int32_t row, int32_t total, uintptr_t user) {
        auto* a = reinterpret_cast<Asks*>(user);
        if (total > 1 && a->atFirstRow < 0) a->atFirstRow = a->count;
        if (total > 1 && row == total - 1) a->atLastRow = a->count;
        return 0;
    }
};

struct AskedLoad {
    Load load;
    Asks asks;
};

void LoadAsked(const std::string& file, LoadOptions o, AskedLoad* out) {
    o.cancelCallback = Asks::Cancel;
    o.cancelUser = reinterpret_cast<uintptr_t>(&out->asks);
    o.rowCallback = Asks::Row;
    o.rowCallbackUser = reinterpret_cast<uintptr_t>(&out->asks);
    LoadBytes(ReadFixture(file), NameFor(file), o, &out->load);
}

// Each file holds 256 MiB of zeros compressed (256 KiB, in chunks of 8 KiB)
// after the last row of its picture or of one of its frames; its twin is
// the same file without them. Both load alike, and when the load's picture
// ends at that last row, the tail is not even read before the picture is
// delivered: Cancel has been asked (at every chunk, every 64 KiB read and
// every row) no more often at the last row than for the twin. (Inflating the
// tail took libpng's end of the image 0.3 s, as much as the picture's bytes
// allow; the sequential reader inflated it before the last row came.)
TEST(PngData, DataAfterTheLastRowIsNotInflated) {
    std::string skip;
    if (FixtureChecks(&skip).empty()) PV_ORACLE_MISSING(skip);
    const struct Case {
        const char* file;
        int index;     // the frame asked for; -1 the still picture
        int box;       // a fitted load's box, 0 none
        bool endsAtTail;  // the load's picture ends where the tail begins
    } cases[] = {
        {"tail_i.png", -1, 0, true},       // rows decoded in the bitmap's own
        {"tail_i.png", -1, 40, true},      // scaled: a block of the even rows
        {"tail.png", -1, 0, true},
        {"tail_i.ico", -1, 0, true},
        {"tail_apng0.png", 0, 0, true},    // the default image is frame 0
        {"tail_apng0.png", -1, 40, true},  // a fitted load reads the default image
        {"tail_apng1.png", 1, 0, true},
        {"tail_apng4.png", 4, 0, true},    // the last frame
        {"tail_apng1.png", 4, 0, false},   // frames after the tail
    };
    for (const Case& c : cases) {
        const std::string file = c.file;
        const std::string twin = file.substr(0, file.size() - 4) + "_none" + file.substr(file.size() - 4);
        SCOPED_TRACE(file + " frame " + std::to_string(c.index) + " box " + std::to_string(c.box));
        LoadOptions o = RgbaOptions();
        if (c.index >= 0) o.imageIndex = uint32_t(c.index);
        if (c.box > 0) o.targetWidth = o.targetHeight = c.box;
        AskedLoad tail, genuine;
        LoadAsked(twin, o, &genuine);
        LoadAsked(file, o, &tail);
        ASSERT_EQ(kLoadOk, genuine.load.result);
        ASSERT_EQ(kLoadOk, tail.load.result);
        EXPECT_EQ(0, tail.load.info.damaged);
        ExpectSamePixels(genuine.load.Pixels(), tail.load.Pixels(), true);
        // A still picture's chunks are read to the end (for its texts): the
        // tail's are passed over, each asking Cancel.
        if (c.index < 0 || !c.endsAtTail) EXPECT_GE(tail.asks.count, genuine.asks.count + 32);
        if (c.endsAtTail) EXPECT_LE(tail.asks.atLastRow, genuine.asks.atLastRow + 2);
    }
}

// Cancel is asked at least once every 256 KiB of rows inflated before the
// first row is delivered, however few bytes they come from: an interlaced
// picture of 4500 x 4500 transparent pixels (80 KB for 81 MB of rows, 40 MB
// of them in the passes before the last) and an animation whose second
// frame of 4000 x 4000 is asked for (two frames composed first, 128 MB).
// A Cancel answered there ends the load at once.
TEST(PngData, CancelIsAskedWhileRowsAreInflated) {
    std::string skip;
    if (FixtureChecks(&skip).empty()) PV_ORACLE_MISSING(skip);
    const struct Case {
        const char* file;
        int index;
        size_t inflatedBeforeFirstRow;
    } cases[] = {
        {"huge_i.png", -1, size_t(4500) * 4 * 2250},
        {"apng_big.png", 1, size_t(4000) * 4 * 4000 * 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        LoadOptions o;
        InitLoadOptions(&o);
        if (c.index >= 0) o.imageIndex = uint32_t(c.index);
        AskedLoad whole;
        LoadAsked(c.file, o, &whole);
        ASSERT_EQ(kLoadOk, whole.load.result);
        EXPECT_GE(size_t(whole.asks.atFirstRow), c.inflatedBeforeFirstRow / (256 * kKiB));

        // Answered at the 20th question, long before any row.
        struct Answer {
            int calls = 0;
            static int At20(uintptr_t user) { return ++reinterpret_cast<Answer*>(user)->calls >= 20 ? 1 : 0; }
        } answer;
        o.cancelCallback = Answer::At20;
        o.cancelUser = reinterpret_cast<uintptr_t>(&answer);
        Load cancelled;
        EXPECT_EQ(kLoadCancelled, LoadBytes(ReadFixture(c.file), L"p.png", o, &cancelled));
        EXPECT_EQ(20, answer.calls);
        EXPECT_EQ(nullptr, cancelled.bitmap.pixels);
    }
}

}  // namespace
