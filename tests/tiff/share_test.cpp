// Strips and tiles whose bytes are another's: blocks that name the same
// stored bytes are a valid picture and load whole; what a load decodes of
// blocks that overlap otherwise is paid for by the bytes the file holds,
// whatever its block tables repeat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "imagelib/readers/tiff.h"
#include "tests/support/testfiles.h"
#include "tests/tiff/tifftest.h"

namespace {

using tifftest::Bytes;
using tifftest::Load;

// Valid files whose blocks name the same stored bytes (the same offset and
// byte count), beside the same picture with each block stored on its own:
// every strip (or tile) one stream that tiffcp wrote (Deflate, LZW,
// PackBits, JPEG with shared tables, Group 4 fax strips, Deflate tiles two
// to a row); a page whose blank lower half names one strip; a grey picture
// in separate RGB planes that name the same strips; Deflate tiles all
// naming one blank, or one patterned, tile; 250 Deflate strips naming one;
// 1,000 PackBits strips of a row naming one; a lower half whose strips name
// those of the upper half (a hundred blocks wanted again at once); 17
// strips named again in turn; uncompressed strips naming 10 stored ones in
// turn (a picture larger than its file); blocks at the right and bottom
// edges naming the bytes of whole ones (Deflate and colour JPEG tiles, a
// last strip a row short). Each loads whole as tiff2rgba reads it, from
// memory and from its file, and so does its twin; loaded turned, into the
// image view's box and as a thumbnail (which use some rows only, or
// average them), each is its twin.
TEST(TiffSharedBlocks, BlocksThatNameTheSameBytesLoadWhole) {
    const Bytes listing = testing_support::ReadReaderFixture("shared_whole.txt");
    std::istringstream lines(std::string(listing.begin(), listing.end()));
    std::string name, shared, apart;
    int tolerance = 0, cases = 0;
    const auto load = [](const std::string& file, LoadOptions o, bool fromFile, testing_support::LoadedPicture* out) {
        testing_support::EnsureFormatRegistry();
        if (fromFile) {
            const std::wstring path = testing_support::FixtureFile(testing_support::ReaderFixtureDir(), file);
            out->result = LoadPictureFromFile(path.c_str(), &out->bitmap, &o, &out->info);
            return;
        }
        const Bytes bytes = testing_support::ReadReaderFixture(file);
        out->result = LoadPictureFromMemory(bytes.data(), bytes.size(), L"picture.tif", &out->bitmap, &o, &out->info);
    };
    struct Way {
        const char* name;
        uint32_t flags;
        int32_t width, height;
        uint16_t orientation;
        bool fromFile;
    } const ways[] = {
        {"whole, from memory", 0, 0, 0, 0, false},
        {"whole, from the file", 0, 0, 0, 0, true},
        {"turned half a turn", 0, 0, 0, 0x11, false},
        {"into the view's box", kLoadReduced, 240, 320, 0, true},
        {"as a thumbnail", kLoadReduced, 70, 70, 0, false},
    };
    while (lines >> name >> shared >> apart >> tolerance) {
        SCOPED_TRACE(name);
        ++cases;
        const testing_support::RgbaPicture want = testing_support::ExpectedPixels(name);
        for (const Way& way : ways) {
            SCOPED_TRACE(way.name);
            LoadOptions o = Load::Options(way.flags);
            o.targetWidth = way.width;
            o.targetHeight = way.height;
            o.orientation = way.orientation;
            testing_support::LoadedPicture ours, twin;
            load(shared, o, way.fromFile, &ours);
            load(apart, o, way.fromFile, &twin);
            ASSERT_EQ(kLoadOk, twin.result);
            EXPECT_EQ(0, twin.info.damaged);
            EXPECT_EQ(kLoadOk, ours.result);
            if (ours.result != kLoadOk) continue;
            EXPECT_EQ(0, ours.info.damaged);
            if (way.flags == 0 && way.orientation == 0) {
                testing_support::ExpectSamePixels(want, testing_support::RgbaOf(twin.bitmap), false, tolerance);
                testing_support::ExpectSamePixels(want, testing_support::RgbaOf(ours.bitmap), false, tolerance);
            } else {
                testing_support::ExpectSamePixels(testing_support::RgbaOf(twin.bitmap),
                                                  testing_support::RgbaOf(ours.bitmap), false, 0);
            }
        }
    }
    EXPECT_EQ(18, cases);
}

// Where the memory a load has leaves no room to keep a block's rows for its
// twins, they are decoded again, as its twin stored apart decodes every
// block. At twice the least budget the same picture stored apart loads in,
// each valid file of the table above loads whole, with the same pixels; at
// that least budget itself it loads whole or answers that memory ran out
// (finding which blocks are twins takes a few bytes a block), never that it
// is damaged.
TEST(TiffSharedBlocks, TwinsLoadWholeInTwiceTheMemoryTheirPictureStoredApartTakes) {
    const Bytes listing = testing_support::ReadReaderFixture("shared_whole.txt");
    std::istringstream lines(std::string(listing.begin(), listing.end()));
    std::string name, shared, apart;
    int tolerance = 0, cases = 0;
    struct Restore {
        ~Restore() { SetLoadMemoryBudget(0); }
    } restore;
    while (lines >> name >> shared >> apart >> tolerance) {
        SCOPED_TRACE(name);
        ++cases;
        const Bytes sharedBytes = testing_support::ReadReaderFixture(shared);
        const Bytes apartBytes = testing_support::ReadReaderFixture(apart);
        const auto whole = [](const Load& l) { return l.result == kLoadOk && l.info.damaged == 0; };
        // The least budget, to a sixteenth, that the twin loads whole in.
        uint64_t fails = 0, least = uint64_t(1) << 30;
        while (least - fails > std::max<uint64_t>(least / 16, 1)) {
            const uint64_t budget = fails + (least - fails) / 2;
            SetLoadMemoryBudget(budget);
            (whole(Load(apartBytes, L"picture.tif", Load::Options(kLoadAcceptDamaged))) ? least : fails) = budget;
        }
        for (const uint64_t budget : {least, 2 * least}) {
            SCOPED_TRACE("budget " + std::to_string(budget));
            SetLoadMemoryBudget(budget);
            const Load twin(apartBytes, L"picture.tif", Load::Options(kLoadAcceptDamaged));
            const Load ours(sharedBytes, L"picture.tif", Load::Options(kLoadAcceptDamaged));
            ASSERT_TRUE(whole(twin));
            if (budget == least && ours.result == kLoadNoMemory) continue;
            EXPECT_EQ(kLoadOk, ours.result);
            EXPECT_EQ(0, ours.info.damaged);
            if (ours.result == kLoadOk) testing_support::ExpectSamePixels(twin.Rgba(), ours.Rgba(), false, 0);
        }
    }
    EXPECT_EQ(18, cases);
}

// A file whose every strip (or tile) points at one stream that tiffcp
// wrote for a block of its own, as above, but block k's byte count is the
// stream's plus k (the table's bytes follow it), so that no two blocks name
// the same stored bytes. Each block decodes the same rows, and a table
// entry costs the file 8 bytes where the block costs the stream's; so the
// blocks read the file's bytes again and again, and the load stops once
// they have read more than the file holds:
// damaged, with the blocks decoded up to there, which are as many as the
// file pays for. The stream's codec takes all its bytes, or all but the
// few at its end that no row needs (a checksum, an end code): at least
// file size / stream blocks come, at most file size / (stream - 4) and
// the one that passed it. A row of tiles comes whole when all of its tiles
// did.
TEST(TiffSharedBlocks, BlocksThatReadTheFilesBytesAgainEndWhereTheFileRunsOut) {
    const Bytes listing = testing_support::ReadReaderFixture("overlapping.txt");
    std::istringstream lines(std::string(listing.begin(), listing.end()));
    std::string file;
    uint64_t stream = 0, blocks = 0, across = 0;
    int cases = 0;
    while (lines >> file >> stream >> blocks >> across) {
        SCOPED_TRACE(file);
        ++cases;
        const Bytes bytes = testing_support::ReadReaderFixture(file);
        EXPECT_EQ(kLoadIncomplete, Load(bytes, L"picture.tif").result);
        Load load(bytes, L"picture.tif", Load::Options(kLoadAcceptDamaged));
        ASSERT_EQ(kLoadOk, load.result);
        EXPECT_EQ(kLoadIncomplete, load.info.damaged);
        const testing_support::RgbaPicture px = load.Rgba();
        const uint64_t bands = blocks / across, rows = uint64_t(px.height) / bands;
        const size_t rowBytes = size_t(px.width) * 4;
        ASSERT_EQ(uint64_t(px.height), bands * rows);
        // Whole bands like the first, which holds the stream's rows (not
        // the zeros of rows that never came).
        const auto same = [&](uint64_t y) {
            return std::equal(px.px.begin() + long(y * rowBytes), px.px.begin() + long((y + 1) * rowBytes),
                              px.px.begin() + long(y % rows * rowBytes));
        };
        ASSERT_TRUE(std::any_of(px.px.begin(), px.px.begin() + long(rowBytes), [](uint8_t v) { return v != 0; }));
        uint64_t whole = 0;
        while (whole < bands && same(whole * rows + rows - 1)) {
            for (uint64_t y = whole * rows; y < whole * rows + rows; ++y) ASSERT_TRUE(same(y)) << "row " << y;
            ++whole;
        }
        const uint64_t least = bytes.size() / stream, most = bytes.size() / (stream - 4) + 1;
        EXPECT_GE(whole, least / across);
        EXPECT_LE(whole, most / across);
        EXPECT_LT(whole, bands);
    }
    EXPECT_EQ(6, cases);
}

// What a codec reports it took of a stream followed by other bytes: the
// stream (all but the checksum, which no row needs), never what follows,
// decoded whole or a byte at a time: Deflate (inflated whole, and streamed
// when the block is shorter than the stream), PackBits.
TEST(TiffSharedBlocks, CodecsTellTheBytesTheyTook) {
    // zlib's level 9 of 64 bytes of 0x0F: header, 6 bytes, Adler-32.
    const Bytes deflated = {0x78, 0xDA, 0xE3, 0xE7, 0xA7, 0x0C, 0x00, 0x00, 0x7A, 0x20, 0x03, 0xC1};
    struct Case {
        const char* name;
        uint32_t compression;
        Bytes stream;
        size_t decoded;  // the block's bytes
        size_t fewest;   // the least the codec may report
    } cases[] = {
        {"deflate", kTiffDeflate, deflated, 64, 8},
        {"deflate, a shorter block", kTiffDeflate, deflated, 32, 3},
        {"packbits", kTiffPackBits, {0xE1, 0x0F, 0xE1, 0x0F}, 64, 4},
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t(0), size_t(1)}) {
            SCOPED_TRACE(std::string(c.name) + (piece ? ", a byte at a time" : ""));
            Bytes in = c.stream;
            in.insert(in.end(), 64, 0xFF);
            TiffCodecSetup setup{};
            setup.compression = c.compression;
            TiffMemory memory;
            memory.limit = uint64_t(1) << 30;
            const std::unique_ptr<TiffCodec> codec = MakeTiffCodec(setup, &memory);
            ASSERT_TRUE(codec);
            codec->Start(in.data(), in.size(), c.decoded);
            EXPECT_EQ(0u, codec->Consumed());
            Bytes out(c.decoded);
            for (size_t at = 0; at < c.decoded;) {
                size_t produced = 0;
                EXPECT_EQ(kLoadOk, codec->Decode(out.data() + at, piece ? piece : c.decoded - at, &produced));
                ASSERT_GT(produced, 0u);
                at += produced;
            }
            EXPECT_EQ(Bytes(c.decoded, 0x0F), out);
            EXPECT_LE(codec->Consumed(), c.stream.size());
            EXPECT_GE(codec->Consumed(), c.fewest);
        }
    }
}

}  // namespace
