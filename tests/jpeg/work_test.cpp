// The decoding work of a JPEG load is bounded by the data the file holds: a
// progressive file that repeats a scan of a few dozen bytes hundreds of
// times (each a pass over the whole picture) is read until its scans pass
// that bound, then ends as corrupt with the picture its scans made so far.
// Its fixtures are pictures without AC coefficients, whose repeated scans
// change nothing: that picture is the genuine file's, or, where the first
// scan repeats (a flat picture in arithmetic coding), the one its first
// scan makes.
#include <gtest/gtest.h>

#include <string>

#include "tests/jpeg/jpegfixtures.h"

namespace {

using jpegtest::FixturePnm;
using jpegtest::Load;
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
    for (const char* name : {"repeated-scans-grey.jpg", "progressive-4096.jpg"}) {
        SCOPED_TRACE(name);
        // More calls than the rows of the reduced pictures (128 and 512):
        // only asking during the scans reaches them.
        int calls[2] = {0, 1000};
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
