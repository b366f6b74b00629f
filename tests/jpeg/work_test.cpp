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

TEST(JpegWork, RepeatedScansEndAsCorruptWithThePictureRead) {
    for (const char* kind : {"grey", "colour", "arith"}) {
        for (const bool reduced : {false, true}) {
            const std::string name = std::string("repeated-scans-") + kind;
            SCOPED_TRACE(name + (reduced ? " reduced" : " full"));
            LoadOptions o = reduced ? ReducedInto(70, 70) : Options();
            Load strict;
            LoadFixture(&strict, name + ".jpg", o);
            EXPECT_EQ(strict.result, kLoadCorrupt);
            EXPECT_EQ(strict.bitmap.pixels, nullptr);

            o.flags |= kLoadAcceptDamaged;
            Load lenient;
            LoadFixture(&lenient, name + ".jpg", o);
            ASSERT_EQ(lenient.result, kLoadOk);
            EXPECT_EQ(lenient.info.damaged, kLoadCorrupt);
            if (reduced) {
                EXPECT_EQ(lenient.bitmap.width, 70);
                EXPECT_EQ(lenient.bitmap.height, 70);
            } else {
                EXPECT_TRUE(SamePixels(lenient.bitmap, FixturePnm(name + ".pnm")));
            }
        }
    }
}

// A file that repeats a scan costs no more than the genuine file it
// repeats the scan of: progressive files repeating their last scan (grey,
// colour) or their first (arithmetic coded), and sequential files of one
// scan a component whose luma scan comes 100 times more (Huffman and
// arithmetic coded). The sequential ones end with the genuine picture.
TEST(JpegWork, ARepeatedScanEndsTheStreamBeforeItIsDecoded) {
    const struct {
        const char* hostile;
        const char* genuine;
    } cases[] = {
        {"repeated-scans-grey.jpg", "levels-grey.jpg"},
        {"repeated-scans-colour.jpg", "levels-colour.jpg"},
        {"repeated-scans-arith.jpg", "flat-arith.jpg"},
        {"repeated-sequential-huffman.jpg", "sequential-huffman.jpg"},
        {"repeated-sequential-arith.jpg", "sequential-arith.jpg"},
    };
    for (const auto& c : cases) {
        for (const bool reduced : {false, true}) {
            SCOPED_TRACE(std::string(c.hostile) + (reduced ? " reduced" : " full"));
            const LoadOptions o = reduced ? ReducedInto(70, 70, kLoadAcceptDamaged) : Options(kLoadAcceptDamaged);
            Load hostile, genuine;
            const Counted h = LoadCounting(&hostile, c.hostile, o);
            const Counted g = LoadCounting(&genuine, c.genuine, o);
            EXPECT_EQ(h.result, kLoadOk);
            EXPECT_EQ(hostile.info.damaged, kLoadCorrupt);
            EXPECT_EQ(g.result, kLoadOk);
            EXPECT_EQ(genuine.info.damaged, 0);
            EXPECT_LE(h.questions, g.questions);
            const std::string genuineName = c.genuine;
            if (!reduced && genuineName.find("sequential") != std::string::npos) {
                const std::string oracle = genuineName.substr(0, genuineName.size() - 3) + "pnm";
                EXPECT_TRUE(SamePixels(hostile.bitmap, FixturePnm(oracle)));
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

}  // namespace
