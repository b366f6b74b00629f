// The decoding work of a JPEG load is bounded by what the file holds: a
// valid stream codes each bit of each coefficient once (a sequential one
// each component once), so a file that repeats a scan (hundreds of times,
// each a pass over the whole picture, for a few dozen bytes) ends at the
// first repeat, as corrupt, with the picture its scans made so far. Its
// fixtures are pictures whose repeated scans change nothing: that picture is
// the genuine file's, or, where the first scan repeats (a flat picture in
// arithmetic coding), the one its first scan makes. The work is counted by
// the questions of the load's cancel callback, which the decoder asks
// between rows of blocks of every scan and at every row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagelib/readers/jpeg.h"
#include "tests/jpeg/jpegfixtures.h"

namespace {

using jpegtest::Counted;
using jpegtest::FixturePnm;
using jpegtest::Load;
using jpegtest::LoadCounting;
using jpegtest::LoadFixture;
using jpegtest::Options;
using jpegtest::SamePixels;

// A reduced load into a box of w x h.
LoadOptions ReducedInto(int32_t w, int32_t h, uint32_t flags = 0) {
    LoadOptions o = Options(kLoadReduced | flags);
    o.targetWidth = w;
    o.targetHeight = h;
    return o;
}

// Files that repeat a scan, whole and reduced: progressive files repeating
// their last scan (grey, colour) or their first (arithmetic coded), and
// sequential files of one scan a component whose luma scan comes 100 times
// more (Huffman and arithmetic coded). Each ends as corrupt (10, no
// picture; under kLoadAcceptDamaged the picture its scans made, damaged),
// and costs no more than the genuine file it repeats the scan of. The
// progressive ones' picture is their own (djpeg of the genuine file, or of
// its first scan), the sequential ones' the genuine file's.
TEST(JpegWork, ARepeatedScanEndsTheStreamAsCorruptBeforeItIsDecoded) {
    const struct {
        const char* hostile;
        const char* genuine;
        const char* picture;  // djpeg's picture of the whole load
    } cases[] = {
        {"repeated-scans-grey", "levels-grey", "repeated-scans-grey"},
        {"repeated-scans-colour", "levels-colour", "repeated-scans-colour"},
        {"repeated-scans-arith", "flat-arith", "repeated-scans-arith"},
        {"repeated-sequential-huffman", "sequential-huffman", "sequential-huffman"},
        {"repeated-sequential-arith", "sequential-arith", "sequential-arith"},
    };
    for (const auto& c : cases) {
        for (const bool reduced : {false, true}) {
            const std::string hostile = std::string(c.hostile) + ".jpg";
            SCOPED_TRACE(hostile + (reduced ? " reduced" : " full"));
            const LoadOptions o = reduced ? ReducedInto(70, 70) : Options();
            Load strict;
            LoadFixture(&strict, hostile, o);
            EXPECT_EQ(strict.result, kLoadCorrupt);
            EXPECT_EQ(strict.bitmap.pixels, nullptr);

            LoadOptions lenientOptions = o;
            lenientOptions.flags |= kLoadAcceptDamaged;
            Load lenient, genuine;
            const Counted h = LoadCounting(&lenient, hostile, lenientOptions);
            const Counted g = LoadCounting(&genuine, std::string(c.genuine) + ".jpg", lenientOptions);
            ASSERT_EQ(h.result, kLoadOk);
            EXPECT_EQ(lenient.info.damaged, kLoadCorrupt);
            EXPECT_EQ(g.result, kLoadOk);
            EXPECT_EQ(genuine.info.damaged, 0);
            EXPECT_LE(h.questions, g.questions);
            if (reduced) {
                EXPECT_EQ(lenient.bitmap.width, 70);
                EXPECT_EQ(lenient.bitmap.height, 70);
            } else {
                EXPECT_TRUE(SamePixels(lenient.bitmap, FixturePnm(std::string(c.picture) + ".pnm")));
            }
        }
    }
}

// EXIF thumbnails are small pictures: the thumbnails a load tries declare
// together no more pixels than a VGA picture, so the segments of a file
// cannot make a thumbnail load decode picture after picture. The
// files' "thumbnails" are a few hundred bytes declaring 1024 x 768 (the
// picture's size), the same repeating their DC scan (in ten segments), and
// such ones of 600 x 400 (four segments): each load is the picture's own
// reduced decode, at the cost of one pass over a 600 x 400 thumbnail at
// most.
TEST(JpegWork, ThumbnailsCostNoMoreThanThePicture) {
    LoadOptions o = ReducedInto(70, 70);
    o.embeddedThumbnailMode = 1;
    o.keepReaderReduction = 1;
    Load picture;
    const Counted genuine = LoadCounting(&picture, "exif-picture.jpg", o);
    ASSERT_EQ(genuine.result, kLoadOk);
    for (const char* name : {"exif-own-size.jpg", "exif-own-size-repeats.jpg", "exif-large-repeats.jpg"}) {
        SCOPED_TRACE(name);
        Load load;
        const Counted c = LoadCounting(&load, name, o);
        ASSERT_EQ(c.result, kLoadOk);
        EXPECT_EQ(c.readerFlags, 0u);  // the picture's; a thumbnail's would be 1
        EXPECT_TRUE(SamePixels(load.bitmap, FixturePnm("exif-picture.fast8.pnm")));
        EXPECT_LE(c.questions, genuine.questions + 400 / 8 + 2);
    }
    // A thumbnail of the longest progression there is, of 160 x 120, is one.
    Load every;
    ASSERT_EQ(LoadCounting(&every, "exif-every-bit-plane.jpg", o).result, kLoadOk);
    EXPECT_EQ(every.info.readerFlags, 1u);
    EXPECT_EQ(every.bitmap.width, 160);
    EXPECT_EQ(every.bitmap.height, 120);
}

// An EXIF thumbnail that repeats its scans is damaged: a thumbnail load
// decodes the picture itself instead.
TEST(JpegWork, AThumbnailThatRepeatsItsScansGivesWayToThePicture) {
    LoadOptions o = ReducedInto(200, 200);
    o.embeddedThumbnailMode = 1;
    Load load;
    LoadFixture(&load, "thumbnail-repeats-scans.jpg", o);
    ASSERT_EQ(load.result, kLoadOk);
    EXPECT_EQ(load.info.readerFlags, 8u);  // the progressive picture's; the thumbnail's would be 1
    EXPECT_EQ(load.info.damaged, 0);
    EXPECT_EQ(load.bitmap.width, 200);
}

// The load's cancel callback is asked while the scans are read, before any
// row: a cancel there ends the load at once.
int CancelAtCall(uintptr_t user) {
    auto* calls = reinterpret_cast<int*>(user);
    return ++calls[0] >= calls[1] ? 1 : 0;
}

TEST(JpegWork, TheCancelCallbackIsAskedDuringTheScans) {
    // More calls than the rows of the reduced pictures (128 and 512), fewer
    // than the rows of blocks of their DC scans (two each; decoded at an
    // eighth, their AC scans are passed over): only asking during the scans
    // reaches them.
    const struct {
        const char* name;
        int call;
    } cases[] = {{"repeated-scans-grey.jpg", 200}, {"progressive-4096.jpg", 1000}};
    for (const auto& c : cases) {
        const char* name = c.name;
        SCOPED_TRACE(name);
        int calls[2] = {0, c.call};
        LoadOptions o = ReducedInto(70, 70, kLoadAcceptDamaged);
        o.cancelCallback = CancelAtCall;
        o.cancelUser = reinterpret_cast<uintptr_t>(calls);
        Load load;
        LoadFixture(&load, name, o);
        EXPECT_EQ(load.result, kLoadCancelled);
        EXPECT_EQ(calls[0], calls[1]);
        EXPECT_EQ(load.bitmap.pixels, nullptr);
    }
}

// The header's segments are read before any scan (libjpeg saves or skips
// them, 61 MB of EXIF segments in about 140 ms): the cancel callback is
// asked while they are read, every MiB. A file with 40 APP1 segments of
// 64,000 bytes before its picture asks a question a MiB more than the
// picture alone, its segments kept or skipped, and a cancel raised at the
// first question ends a load through DecodeJpegAt before the picture is
// begun.
TEST(JpegWork, TheCancelCallbackIsAskedWhileTheHeaderIsRead) {
    const std::vector<uint8_t> picture = jpegtest::Fixture("baseline.jpg");
    ASSERT_GT(picture.size(), 2u);
    std::vector<uint8_t> file(picture.begin(), picture.begin() + 2);
    for (int i = 0; i < 40; ++i) {
        const size_t length = 64000;
        file.insert(file.end(), {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length & 0xFF), 'E', 'x', 'i', 'f', 0, 0});
        file.resize(file.size() + length - 8, uint8_t(i));
    }
    file.insert(file.end(), picture.begin() + 2, picture.end());
    const int mebibytes = int(file.size() / (1024 * 1024));
    ASSERT_EQ(mebibytes, 2);

    for (const uint32_t keep : {0u, uint32_t(kLoadKeepMetadata)}) {
        SCOPED_TRACE(keep ? "segments kept" : "segments skipped");
        int questions[2] = {0, 0};
        for (const int i : {0, 1}) {
            LoadOptions o = Options(keep);
            o.cancelCallback = jpegtest::CountQuestion;
            o.cancelUser = reinterpret_cast<uintptr_t>(&questions[i]);
            Load load;
            jpegtest::LoadBytes(&load, i == 0 ? picture : file, o);
            ASSERT_EQ(load.result, kLoadOk);
        }
        EXPECT_GE(questions[1], questions[0] + mebibytes);
    }

    jpegtest::MemoryFile mf(file);
    int calls[2] = {0, 1};
    LoadOptions o = Options();
    o.cancelCallback = CancelAtCall;
    o.cancelUser = reinterpret_cast<uintptr_t>(calls);
    jpegtest::ReaderContext rc(o);
    ImageInfo info{};
    rc.ctx->info = &info;
    EXPECT_EQ(DecodeJpegAt(mf.file, rc.ctx, "preview", 0, -1, -1, 8, 1), kLoadCancelled);
    FreePictureInfo(&info);
    EXPECT_EQ(calls[0], 1);
    EXPECT_EQ(jpegtest::g_beginCalls, 0);
}

}  // namespace
