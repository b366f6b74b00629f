// Lossless JPEG transforms: scan data byte-identical to jpegtran's with the
// same options (4:2:0, 4:4:4, grey), the EXIF Orientation reset, the
// thumbnail and pixel dimensions turned along, and failures that leave
// every file as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "iptcfixtures.h"
#include "jpegsegments.h"
#include "processing/exifedit.h"
#include "processing/jpegsize.h"
#include "imagelib/load.h"
#include "processing/lossless.h"
#include "tests/support/faults.h"
#include "tests/support/oracles.h"
#include "tests/support/peakrss.h"

namespace {

using iptctest::Fixture;
using iptctest::MetadataList;
using jpegtest::Bytes;
using jpegtest::ScanData;
using testing_support::ReadBytes;
using testing_support::ScratchDir;
using testing_support::WriteBytes;

// Pixel dimensions as GetJpegSizeFromMemory reports them; both start at zero, so a field the call
// leaves unwritten reads as 0 in the comparisons below.
struct Size {
    uint32_t width = 0;
    uint32_t height = 0;
};

// The call's own result is not checked: callers compare the returned width and height directly
// with expected sizes, so a file that cannot be measured shows up there as a mismatch.
Size JpegSize(const Bytes& f) {
    Size s;
    GetJpegSizeFromMemory(f.data(), f.size(), &s.width, &s.height);
    return s;
}

// Copies a fixture into the scratch directory under its own name and returns the new path, so
// in-place transforms rewrite the copy and never the shared fixture.
std::wstring Copy(const ScratchDir& dir, const std::string& name) {
    const std::wstring path = dir.File(name);
    WriteBytes(path, ReadBytes(Fixture(name)));
    return path;
}

// Counts every entry of the scratch directory, files and folders alike, so a test can show that a
// transform left no temporary or partial file beside its output; the comma expression only marks
// the entry as used.
size_t FilesIn(const ScratchDir& dir) {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) (void)entry, ++n;
    return n;
}

// One transform to compare with jpegtran: code selects the transform, trim is passed on as the
// trim argument, and crop's four numbers go to the call in order; the case names treat the third
// as the width, and an all-zero crop crops nothing.
struct Case {
    const char* name;
    const char* source;
    int code;
    int trim;
    uint32_t crop[4];
    const char* reference;  // jpegtran's answer, made with the fixtures
};

TEST(Lossless, ScanDataMatchesJpegtran) {
    // Besides the turns and crops, the cases pin the fallbacks to a plain copy: a crop of width 0,
    // a code above 6 (9 here) and kLosslessByExif on a file without EXIF all give the same scan
    // data as jpegtran's copy.
    const Case cases[] = {
        {"4:2:0 rotate 90 trimmed", "p420.jpg", kLosslessRotate90, 1, {}, "ref-p420-rot90-trim.jpg"},
        {"4:2:0 rotate 270 trimmed", "p420.jpg", kLosslessRotate270, 1, {}, "ref-p420-rot270-trim.jpg"},
        {"4:2:0 crop", "p420.jpg", kLosslessNone, 0, {16, 16, 32, 32}, "ref-p420-crop.jpg"},
        {"4:2:0 crop of width 0 crops nothing", "p420.jpg", kLosslessNone, 0, {16, 16, 0, 32}, "ref-p420-copy.jpg"},
        {"4:2:0 copy", "p420.jpg", kLosslessNone, 0, {}, "ref-p420-copy.jpg"},
        {"code above 6 copies", "p420.jpg", 9, 0, {}, "ref-p420-copy.jpg"},
        {"by EXIF without EXIF copies", "p420.jpg", kLosslessByExif, 0, {}, "ref-p420-copy.jpg"},
        {"4:4:4 rotate 180 trimmed", "p444.jpg", kLosslessRotate180, 1, {}, "ref-p444-rot180-trim.jpg"},
        {"4:4:4 flip left to right", "p444.jpg", kLosslessFlipHorizontal, 1, {}, "ref-p444-fliph-trim.jpg"},
        {"4:4:4 flip top to bottom", "p444.jpg", kLosslessFlipVertical, 1, {}, "ref-p444-flipv-trim.jpg"},
        {"grey rotate 90 trimmed", "grey.jpg", kLosslessRotate90, 1, {}, "ref-grey-rot90-trim.jpg"},
        {"by EXIF orientation 6", "exif-mm.jpg", kLosslessByExif, 0, {}, "ref-exif-rot90.jpg"},
    };
    // One scratch directory and one output path serve every case; each call writes out.jpg anew
    // before it is read back.
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring out = dir.File("out.jpg");
        ASSERT_EQ(TransformJpegLosslessly(Fixture(c.source).c_str(), out.c_str(), c.crop[0], c.crop[1], c.crop[2],
                                          c.crop[3], c.code, c.trim, 0),
                  1);
        const Bytes ours = ReadBytes(out);
        const Bytes theirs = ReadBytes(Fixture(c.reference));
        // Only the sizes and the entropy-coded scan data are compared; headers and other segments
        // are not.
        const Size a = JpegSize(ours), b = JpegSize(theirs);
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
        // Guards against a reference with little or no scan data, which would let two nearly empty
        // extracts compare equal and the check pass without testing anything.
        EXPECT_GT(ScanData(theirs).size(), 100u);
        EXPECT_TRUE(ScanData(ours) == ScanData(theirs)) << "scan data differs from jpegtran's";
    }
}

TEST(Lossless, PartialBlocksWithoutTrimAreRefused) {
    ScratchDir dir;
    const std::wstring out = dir.File("out.jpg");
    // The output is filled beforehand with three bytes, so a refused transform can be shown
    // neither to truncate nor to replace an existing destination.
    WriteBytes(out, Bytes{1, 2, 3});
    // 100 x 75 in 16 x 16 blocks: a quarter turn cannot move the edge blocks.
    EXPECT_EQ(TransformJpegLosslessly(Fixture("p420.jpg").c_str(), out.c_str(), 0, 0, 0, 0, kLosslessRotate90, 0, 0),
              0);
    EXPECT_EQ(ReadBytes(out), (Bytes{1, 2, 3}));
    // The directory still holds out.jpg alone: the refusal created no temporary file either.
    EXPECT_EQ(FilesIn(dir), 1u);
#ifndef _WIN32
    // jpegtran with -perfect must refuse the same quarter turn, tying the refusal to the picture's
    // size and not to this code's own rule.
    int status = 0;
    testing_support::RunCommand("jpegtran -perfect -rotate 90 " +
                                    testing_support::ShellQuote(testing_support::Narrow(Fixture("p420.jpg"))) +
                                    " >/dev/null 2>&1",
                                &status);
    EXPECT_NE(status, 0) << "jpegtran -perfect agrees";
#endif
}

// The EXIF block of a file as a one-node list.
struct ExifOf {
    // A list with one EXIF node, built from the payload of the file's APP1 segment (marker 0xE1).
    MetadataList list;
    explicit ExifOf(const Bytes& file) { list.Add(kMetadataExif, jpegtest::Payload(file, 0xE1)); }
    // Gives 0 when ExifGetOrientation fails or finds no tag, a value no expectation here (1 or 6)
    // accepts.
    uint32_t Orientation() {
        uint32_t v = 0;
        return ExifGetOrientation(list.head, &v) ? v : 0;
    }
    // The offset ScanExifThumbnail reports counts from the start of the EXIF payload; an empty
    // result stands for a failed scan or an offset of 0.
    Bytes Thumbnail() {
        ExifThumbnailScan scan;
        if (!ScanExifThumbnail(list.head->data, list.head->length, &scan) || !scan.offset) return {};
        return Bytes(list.head->data + scan.offset, list.head->data + scan.offset + scan.length);
    }
};

// Both fixtures, one per EXIF byte order, carry orientation 6: turned in place by it, the picture
// becomes 64 x 96, the tag reads 1, and the 32 x 24 thumbnail becomes 24 x 32 with jpegtran's scan
// data.
TEST(Lossless, ExifTravelsWithThePicture) {
    for (const char* name : {"exif-ii.jpg", "exif-mm.jpg"}) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        const std::wstring path = Copy(dir, name);
        ASSERT_EQ(TransformJpegFileInPlace(path.c_str(), kLosslessByExif, 0, 0), 1);
        const Bytes out = ReadBytes(path);
        EXPECT_EQ(JpegSize(out).width, 64u);
        EXPECT_EQ(JpegSize(out).height, 96u);
        ExifOf exif(out);
        EXPECT_EQ(exif.Orientation(), 1u);
        const Bytes thumb = exif.Thumbnail();
        EXPECT_EQ(JpegSize(thumb).width, 24u);
        EXPECT_EQ(JpegSize(thumb).height, 32u);
        EXPECT_TRUE(ScanData(thumb) == ScanData(ReadBytes(Fixture("ref-thumb-rot90.jpg"))))
            << "thumbnail not turned as jpegtran turns it";
        // The in-place rewrite left only the file itself in the directory.
        EXPECT_EQ(FilesIn(dir), 1u);
#ifndef _WIN32
        const std::string q = testing_support::ShellQuote(testing_support::Narrow(path));
        // exiftool reads the tags back independently: -n gives numbers, -s3 values alone, one per
        // line; the EXIF pixel dimensions must follow the turn and an unrelated tag (Make) must
        // survive.
        EXPECT_EQ(testing_support::RunCommand("exiftool -n -s3 -Orientation -ExifImageWidth -ExifImageHeight "
                                              "-Make " + q),
                  "1\n64\n96\nTestmaker\n");
        // The thumbnail exiftool extracts must be byte for byte the one ScanExifThumbnail located,
        // so both readers agree where it lies.
        const std::wstring extracted = dir.File("thumb.jpg");
        testing_support::RunCommand("exiftool -b -ThumbnailImage " + q + " > " +
                                    testing_support::ShellQuote(testing_support::Narrow(extracted)));
        EXPECT_EQ(ReadBytes(extracted), thumb);
#endif
    }
}

// The last argument selects the reset: with 0 the tag keeps 6 although the picture turned, with 1
// it becomes 1.
TEST(Lossless, OrientationResetOnlyWhenAsked) {
    ScratchDir dir;
    const std::wstring kept = dir.File("kept.jpg");
    const std::wstring reset = dir.File("reset.jpg");
    const std::wstring source = Fixture("exif-ii.jpg");
    ASSERT_EQ(TransformJpegLosslessly(source.c_str(), kept.c_str(), 0, 0, 0, 0, kLosslessRotate180, 0, 0), 1);
    ASSERT_EQ(TransformJpegLosslessly(source.c_str(), reset.c_str(), 0, 0, 0, 0, kLosslessRotate180, 0, 1), 1);
    EXPECT_EQ(ExifOf(ReadBytes(kept)).Orientation(), 6u);
    EXPECT_EQ(ExifOf(ReadBytes(reset)).Orientation(), 1u);
    // A half turn keeps the width and height.
    EXPECT_EQ(JpegSize(ReadBytes(kept)).width, 96u);
    // The thumbnail is turned whether or not the tag is reset; a half turn leaves it 32 x 24.
    const Bytes thumb = ExifOf(ReadBytes(kept)).Thumbnail();
    EXPECT_EQ(JpegSize(thumb).width, 32u);
    EXPECT_EQ(JpegSize(thumb).height, 24u);
}

TEST(Lossless, FailuresLeaveFilesAsTheyWere) {
    ScratchDir dir;
    const std::wstring out = dir.File("out.jpg");
    const std::wstring notJpeg = dir.File("not.jpg");
    // Bytes that do not begin a JPEG at all.
    WriteBytes(notJpeg, Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10});
    const std::wstring cut = Copy(dir, "truncated.jpg");
    const Bytes cutBytes = ReadBytes(cut);
    struct Failure {
        const char* name;
        std::wstring source;
    };
    const Failure failures[] = {
        {"missing source", dir.File("missing.jpg")},
        {"not a JPEG", notJpeg},
        {"cut short", cut},
        {"a folder", dir.path().wstring()},
        // A scan repeated 990 times over the picture: its scans are read
        // up to the first repeat.
        {"a scan repeated", Fixture("repeated-scans.jpg")},
    };
    // No failing source may leave out.jpg behind, not even an empty or partial one.
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(TransformJpegLosslessly(f.source.c_str(), out.c_str(), 0, 0, 0, 0, kLosslessRotate180, 1, 0), 0);
        EXPECT_FALSE(std::filesystem::exists(testing_support::ToFsPath(out)));
    }
    // An in-place transform of the truncated copy fails and leaves its bytes exactly as read
    // before.
    EXPECT_EQ(TransformJpegFileInPlace(cut.c_str(), kLosslessRotate180, 1, 0), 0);
    EXPECT_EQ(ReadBytes(cut), cutBytes);
    // The two entries are not.jpg and the truncated copy.
    EXPECT_EQ(FilesIn(dir), 2u);  // no partial file left behind
}

TEST(Lossless, InPlaceLeavesAnUnrelatedSiblingAlone) {
    ScratchDir dir;
    const std::wstring path = Copy(dir, "p444.jpg");
    const std::wstring sibling = dir.File("p444.jp_");  // the name a naive in-place variant would use
    WriteBytes(sibling, Bytes{'m', 'i', 'n', 'e'});
    ASSERT_EQ(TransformJpegFileInPlace(path.c_str(), kLosslessRotate180, 1, 0), 1);
    EXPECT_EQ(ReadBytes(sibling), (Bytes{'m', 'i', 'n', 'e'}));
    EXPECT_TRUE(ScanData(ReadBytes(path)) == ScanData(ReadBytes(Fixture("ref-p444-rot180-trim.jpg"))));
    // Only the transformed picture and the sibling remain.
    EXPECT_EQ(FilesIn(dir), 2u);
}

// The whole picture's coefficients, and the copy a quarter turn writes them
// into, are held to the load budget: past it the transform fails before it
// takes the memory, and the file stays as it was. Run under a small budget;
// the peak is measured in a forked child (Linux).
TEST(Lossless, CoefficientsStayWithinTheBudget) {
    // The budget is 48 MiB, 50,331,648 bytes.
    constexpr uint64_t kMiB = uint64_t(1) << 20;
    constexpr uint64_t kBudget = 48 * kMiB;
    ScratchDir dir;
    const std::wstring path = Copy(dir, "progressive-big.jpg");
    const Bytes original = ReadBytes(path);
    // The budget is process-wide state; 618 sets it back to 0, under which, as the last call
    // shows, the same transform succeeds.
    SetLoadMemoryBudget(kBudget);
    // Refused before any writing: the bytes compare equal and no temporary file remains.
    EXPECT_EQ(TransformJpegFileInPlace(path.c_str(), kLosslessRotate90, 0, 0), 0);
    EXPECT_TRUE(ReadBytes(path) == original);
    EXPECT_EQ(FilesIn(dir), 1u);
#if defined(__linux__)
    // The transform's result is ignored here, only its memory counts; an empty optional means the
    // peak could not be measured and fails the assertion.
    const auto peak = testing_support::PeakRssGrowth(
        [&] { TransformJpegFileInPlace(path.c_str(), kLosslessRotate90, 0, 0); });
    ASSERT_TRUE(peak.has_value());
    // Room for AddressSanitizer's shadow and quarantine.
    EXPECT_LT(*peak, kBudget + 24 * kMiB) << *peak / kMiB << " MiB";
#endif
    SetLoadMemoryBudget(0);
    // Unlimited, the quarter turn succeeds and the width becomes 5120, the picture's former
    // height.
    EXPECT_EQ(TransformJpegFileInPlace(path.c_str(), kLosslessRotate90, 0, 0), 1);
    EXPECT_EQ(JpegSize(ReadBytes(path)).width, 5120u);
}

TEST(Lossless, FailingWriteLeavesTheOriginal) {
#ifdef _WIN32
    GTEST_SKIP() << "no file size limit to inject faults with";
#else
    ScratchDir dir;
    const std::wstring path = Copy(dir, "exif-mm.jpg");
    const Bytes original = ReadBytes(path);
    int result;
    {
        // The limit caps the size of files written during the block at 1500 bytes, so writing the
        // transformed file fails; it is lifted when the block ends, before the original is read
        // back.
        testing_support::FileSizeLimit limit(1500);
        ASSERT_TRUE(limit.active());
        result = TransformJpegFileInPlace(path.c_str(), kLosslessByExif, 0, 0);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadBytes(path), original);
    EXPECT_EQ(FilesIn(dir), 1u);
#endif
}

#ifndef _WIN32
// Turned without trim, a quarter turn and its inverse must give back every pixel: ImageMagick's
// compare counts differing pixels (AE metric) and prints the count on stderr, hence the 2>&1.
TEST(Lossless, QuarterTurnsBackGiveTheSamePixels) {
    ScratchDir dir;
    const std::wstring path = Copy(dir, "exif-ii.jpg");
    ASSERT_EQ(TransformJpegFileInPlace(path.c_str(), kLosslessRotate90, 0, 0), 1);
    ASSERT_EQ(TransformJpegFileInPlace(path.c_str(), kLosslessRotate270, 0, 0), 1);
    int status = -1;
    const std::string ae = testing_support::RunCommand(
        "compare -metric AE " + testing_support::ShellQuote(testing_support::Narrow(Fixture("exif-ii.jpg"))) + " " +
            testing_support::ShellQuote(testing_support::Narrow(path)) + " null: 2>&1",
        &status);
    EXPECT_EQ(ae, "0");
    EXPECT_EQ(status, 0);
}
#endif

}  // namespace
