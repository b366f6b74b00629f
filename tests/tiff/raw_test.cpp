// Camera RAW files (DNG, NEF and CIFF files made by make_fixtures.py) load as the largest
// JPEG preview they carry, the one dcraw -e extracts, turned back when the
// camera was upside down; quarter turns are reported in readerFlags. An
// information-only load reports LibRaw's output size as raw-identify does.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "imagelib/readers/raw.h"
#include "imagelib/readers/readers.h"
#include "tests/readers/fakeload.h"
#include "tests/tiff/tifftest.h"

namespace {

using tifftest::Bytes;
using tifftest::Load;

struct RawFixture {
    std::string file;
    int orientation = 1;
    int32_t width = 0, height = 0;          // LibRaw's output at full size (raw-identify)
    int32_t halfWidth = 0, halfHeight = 0;  // the picture a half-size identification finds
};

std::vector<RawFixture> RawFixtures() {
    std::vector<RawFixture> list;
    std::ifstream in(testing_support::ToFsPath(
        testing_support::FixtureFile(testing_support::ReaderFixtureDir(), "raw.txt")));
    RawFixture f;
    while (in >> f.file >> f.orientation >> f.width >> f.height >> f.halfWidth >> f.halfHeight) list.push_back(f);
    return list;
}

TEST(CameraRaw, LoadsTheLargestPreviewTurnedAsRecorded) {
    const auto fixtures = RawFixtures();
    ASSERT_EQ(6u, fixtures.size()) << "no RAW fixtures";
    for (const RawFixture& f : fixtures) {
        SCOPED_TRACE(f.file);
        const Bytes file = testing_support::ReadReaderFixture(f.file);
        const std::wstring name = readertest::NameFor(f.file);
        Load load(file, name.c_str());
        ASSERT_EQ(kLoadOk, load.result);
        testing_support::ExpectSamePixels(testing_support::ExpectedPixels(f.file), load.Rgba(), false, 1);
        const uint32_t turn = f.orientation == 6 ? 0x4 : f.orientation == 8 ? 0x2 : 0;
        EXPECT_EQ(turn, load.info.readerFlags & 0x6);
        const char* model = f.file == "camera.crw" ? "PowerShot G2" : f.file == "camera.nef" ? "D70" : "EOS 350D DIGITAL";
        EXPECT_STREQ(model, load.info.description);

        // Information loads identify at half size (the full size is asked
        // for only through the load options, OptionsSetTheDecoder).
        FileSource source;
        InitMemorySource(&source, file.data(), file.size());
        ImageInfo info;
        ASSERT_EQ(kLoadOk, GetPictureInfoFromSource(&source, name.c_str(), -1, 0, &info));
        EXPECT_EQ(f.halfWidth, info.width);
        EXPECT_EQ(f.halfHeight, info.height);
        FreePictureInfo(&info);

        // A fitted load takes a preview too.
        LoadOptions fitted = Load::Options();
        fitted.targetWidth = 20;
        fitted.targetHeight = 20;
        Load small(file, name.c_str(), fitted);
        EXPECT_EQ(kLoadOk, small.result);
    }
}

TEST(CameraRaw, DamagedAndForeignFilesEndCleanly) {
    const Bytes file = testing_support::ReadReaderFixture("camera1.dng");
    ASSERT_FALSE(file.empty());
    Load foreign(Bytes(4096, 0x5A), L"picture.cr2");
    EXPECT_EQ(kLoadNotRecognised, foreign.result);
    for (size_t n : {size_t(8), size_t(100), file.size() / 3, file.size() / 2, file.size() - 700, file.size() - 10}) {
        SCOPED_TRACE(n);
        Load cut(readertest::Cut(file, n), L"picture.dng");
        const int r = cut.result;
        EXPECT_TRUE(r == kLoadOk || r == kLoadNotRecognised || r == kLoadIncomplete || r == kLoadCorrupt) << r;
        EXPECT_EQ(r == kLoadOk, cut.bitmap.pixels != nullptr);
    }
}

// A colour filter pattern of 36 entries (a 6x6 layout) in a directory whose
// repeat is not 6x6, as the standard tag or Kodak's: LibRaw fills its 6x6
// table from it, and the fill stays inside the table. LibRaw does not take
// the file; the TIFF reader then refuses its colour filter samples.
TEST(CameraRaw, SixBySixColourFilterPatternStaysInItsTable) {
    for (uint16_t patternTag : {uint16_t(33422), uint16_t(64777)}) {
        SCOPED_TRACE(patternTag);
        Bytes pattern;
        for (int i = 0; i < 9; ++i) pattern.insert(pattern.end(), {0, 1, 1, 2});
        const uint32_t at = uint32_t(tifftest::DataStart(6));
        const Bytes file = tifftest::BuildTiff({{256, 4, 1, 8},
                                                {257, 4, 1, 8},
                                                {258, 3, 1, 16},
                                                {259, 3, 1, 1},
                                                {262, 3, 1, 32803},
                                                {patternTag, 1, 36, at}},
                                               pattern);
        FileSource source;
        InitMemorySource(&source, file.data(), file.size());
        ImageInfo info;
        EXPECT_EQ(kLoadRefused, GetPictureInfoFromSource(&source, L"pattern.dng", -1, 0, &info));
        FreePictureInfo(&info);
        EXPECT_EQ(kLoadRefused, Load(file, L"pattern.dng").result);
    }
}


// The camera RAW parameters of the load options reach LibRaw's settings;
// half-size decoding unless the full size is asked for outside a preview.
TEST(CameraRaw, OptionsSetTheDecoder) {
    struct Case {
        const char* name;
        bool preview;
        uint8_t fullSize;
        uint8_t thirdSwitch;
        uint32_t value;
        float reals[6];
        int halfSize;
        int fujiRotate;
        int highlight;
    } cases[] = {
        {"defaults, identification", false, 0, 0, 0, {0.6f, 0.8f, 1.0f, 1.0f, 0.0f, 0.0f}, 1, 1, 0},
        {"full size, identification", false, 1, 0, 0, {0.6f, 0.8f, 1.0f, 1.0f, 0.0f, 0.0f}, 0, 1, 0},
        {"full size, preview", true, 1, 0, 0, {0.6f, 0.8f, 1.0f, 1.0f, 0.0f, 0.0f}, 1, 1, 0},
        {"every value changed", false, 1, 1, 0x1FE, {0.45f, 1.5f, 2.0f, 0.5f, 4.5f, 100.0f}, 0, 0, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadOptions o;
        InitLoadOptions(&o);
        o.rawFullSize = c.fullSize;
        o.rawSwitches[0] = 0;
        o.rawSwitches[2] = c.thirdSwitch;
        o.rawValue = c.value;
        for (int i = 0; i < 6; ++i) o.rawReals[i] = c.reals[i];
        libraw_output_params_t p{};
        p.half_size = 7;
        SetRawDecoderOptions(o, c.preview, &p);
        EXPECT_EQ(c.halfSize, int(p.half_size));
        EXPECT_EQ(c.fujiRotate, p.use_fuji_rotate);
        EXPECT_EQ(c.highlight, p.highlight);
        EXPECT_DOUBLE_EQ(c.reals[0], p.gamm[0]);
        EXPECT_DOUBLE_EQ(c.reals[4], p.gamm[1]);
        EXPECT_FLOAT_EQ(c.reals[1], p.bright);
        EXPECT_FLOAT_EQ(c.reals[2], p.user_mul[0]);
        EXPECT_FLOAT_EQ(c.reals[3], p.user_mul[2]);
        EXPECT_FLOAT_EQ(c.reals[5], p.threshold);
        EXPECT_EQ(0, p.use_auto_wb);
        EXPECT_EQ(1, p.use_camera_wb);
        EXPECT_EQ(8, p.output_bps);
    }
}

// 64 bytes whose "IIII" sends LibRaw's identification into a Phase One
// directory claiming billions of entries, each read past the end of the
// file: the identification stops when its reads pass what a file of this
// size can take, and the file is not recognised, whatever its name and
// whatever the load.
TEST(CameraRaw, IdentificationReadingPastTheEndStops) {
    const Bytes file = {0x49, 0x46, 0x08, 0x49, 0x49, 0x49, 0x49, 0x43, 0x77, 0x61, 0x52, 0x0c, 0x00, 0x00, 0x00, 0x10,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0xde, 0x49, 0x49, 0x00,
                        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xde, 0x49, 0x00, 0x00, 0x00, 0x01,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xde, 0x49, 0x49, 0x00, 0x00, 0x00, 0x00, 0x00, 0xde};
    for (const wchar_t* name : {L"loop.dng", L"loop.nef", L"loop.cr2"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        FileSource source;
        InitMemorySource(&source, file.data(), file.size());
        ImageInfo info;
        EXPECT_EQ(kLoadNotRecognised, GetPictureInfoFromSource(&source, name, -1, 0, &info));
        FreePictureInfo(&info);
        LoadOptions fitted = Load::Options();
        fitted.targetWidth = 20;
        fitted.targetHeight = 20;
        EXPECT_EQ(kLoadNotRecognised, Load(file, name).result);
        EXPECT_EQ(kLoadNotRecognised, Load(file, name, fitted).result);
    }
}

// --- Embedded JPEG starts whose header reads share segments ---------------

// A JPEG cut into its start marker, the marker segments before its scan
// (each with its marker) and the scan to the end.
struct JpegParts {
    std::vector<Bytes> segments;
    Bytes scan;
};

JpegParts SplitJpeg(const Bytes& j) {
    JpegParts p;
    size_t i = 2;
    while (i + 4 <= j.size() && j[i + 1] != 0xDA) {
        const size_t length = size_t(j[i + 2]) << 8 | j[i + 3];
        p.segments.emplace_back(j.begin() + long(i), j.begin() + long(i + 2 + length));
        i += 2 + length;
    }
    p.scan.assign(j.begin() + long(i), j.end());
    return p;
}

Bytes Joined(const std::vector<Bytes>& pieces) {
    Bytes out;
    for (const Bytes& p : pieces) readertest::Append(&out, p);
    return out;
}

// The JPEG without its start marker, its segments as `edit` leaves them.
template <class Edit>
Bytes SegmentsAndScan(const Bytes& jpeg, Edit edit) {
    JpegParts p = SplitJpeg(jpeg);
    edit(&p.segments);
    p.segments.push_back(p.scan);
    return Joined(p.segments);
}

size_t IndexOf(const std::vector<Bytes>& segments, uint8_t marker) {
    for (size_t i = 0; i < segments.size(); ++i)
        if (segments[i][1] == marker) return i;
    ADD_FAILURE() << "no marker " << int(marker);
    return 0;
}

// `count` segments of `marker` (comments, or Huffman tables of 256 codes),
// each holding a JPEG start marker followed by a comment that reaches the
// segment's end: a header read from any of them goes on along the chain.
// The Huffman table of segment `refused` counts more than 256 codes.
Bytes ChainOfStarts(uint8_t marker, int count, size_t commentBytes = 2000, int refused = -1) {
    Bytes out;
    for (int k = 0; k < count; ++k) {
        Bytes body;
        size_t at = 0;
        if (marker == 0xC4) {
            body = {0x10, 0, 0, 0, 0, 0, 0, 0, 255, 1, 0, 0, 0, 0, 0, 0, 0};
            at = body.size();
            body.resize(at + 256, 0);
            if (k == refused) body[1] = body[2] = 200;
        } else {
            body.assign(commentBytes, 0);
        }
        const size_t length = body.size() + 2, inner = length - 2 - at - 4;
        const uint8_t start[] = {0xFF, 0xD8, 0xFF, 0xFE, uint8_t(inner >> 8), uint8_t(inner)};
        std::copy(std::begin(start), std::end(start), body.begin() + long(at));
        readertest::Append(&out, {0xFF, marker, uint8_t(length >> 8), uint8_t(length)});
        readertest::Append(&out, body);
    }
    return out;
}

// A full load takes the largest embedded JPEG whose header libjpeg reads,
// whatever lies between its segments, and however many JPEG starts lead into
// the same segments: after the DNG (previews of 40 x 30 and 96 x 72) comes a
// JPEG of 160 x 120, whole or changed.
TEST(CameraRaw, FullLoadTakesTheLargestJpegWhoseHeaderReads) {
    const Bytes dng = testing_support::ReadReaderFixture("camera1.dng");
    const Bytes extra = testing_support::ReadReaderFixture("camera_extra.jpg");
    ASSERT_FALSE(dng.empty());
    ASSERT_FALSE(extra.empty());
    const auto same = [](std::vector<Bytes>*) {};
    const Bytes rest = SegmentsAndScan(extra, same);
    const Bytes comments = Bytes{0xFF, 0xFE, 0, 5, 'a', 'b', 'c'};
    struct Case {
        const char* name;
        Bytes tail;
        bool extraWins;
    } cases[] = {
        {"the JPEG as it is", extra, true},
        {"a Huffman table of more than 256 codes",
         Joined({{0xFF, 0xD8}, SegmentsAndScan(extra, [](std::vector<Bytes>* s) {
                     (*s)[IndexOf(*s, 0xC4)][5] = 200;
                     (*s)[IndexOf(*s, 0xC4)][6] = 200;
                 })}),
         false},
        {"two frame headers", Joined({{0xFF, 0xD8}, SegmentsAndScan(extra, [](std::vector<Bytes>* s) {
                                          s->push_back((*s)[IndexOf(*s, 0xC0)]);
                                      })}),
         false},
        {"a quantization table one byte short",
         Joined({{0xFF, 0xD8}, SegmentsAndScan(extra, [](std::vector<Bytes>* s) {
                     Bytes& q = (*s)[IndexOf(*s, 0xDB)];
                     q[3] = uint8_t(q[3] - 1);
                     q.pop_back();
                 })}),
         false},
        {"no scan header", Joined({{0xFF, 0xD8}, Joined(SplitJpeg(extra).segments), {0xFF, 0xD9}}), false},
        {"stray bytes, fill bytes, restart markers, comments and application segments between segments",
         Joined({{0xFF, 0xD8}, SegmentsAndScan(extra, [&](std::vector<Bytes>* s) {
                     s->insert(s->begin() + long(IndexOf(*s, 0xC0)),
                               Joined({{0x00, 0x12, 0xFF, 0x00, 0x34}, {0xFF, 0xFF, 0xFF, 0xD3}, comments,
                                       {0xFF, 0xEE, 0, 14, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1},
                                       {0xFF, 0xE5, 0, 1}, {0xFF, 0x01}}));
                 })}),
         true},
        {"24 comments holding JPEG starts that lead to its segments",
         Joined({ChainOfStarts(0xFE, 24), rest}), true},
        {"200 Huffman tables holding JPEG starts that lead to its segments",
         Joined({ChainOfStarts(0xC4, 200), rest}), true},
        {"the same, one of the tables refused: the starts after it read",
         Joined({ChainOfStarts(0xC4, 200, 0, 120), rest}), true},
        {"the same, the last table refused: only the start inside it reads",
         Joined({ChainOfStarts(0xC4, 200, 0, 199), rest}), true},
        {"24 comments holding JPEG starts that lead to no scan",
         Joined({ChainOfStarts(0xFE, 24), Joined(SplitJpeg(extra).segments), {0xFF, 0xD9}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load load(Joined({dng, c.tail}), L"picture.dng");
        ASSERT_EQ(kLoadOk, load.result);
        testing_support::ExpectSamePixels(testing_support::ExpectedPixels(c.extraWins ? "camera_extra.jpg" : "camera1.dng"),
                                          load.Rgba(), false, 1);
    }
}

// Reads through a stream that counts the bytes it hands out (glibc's
// fopencookie).
#if defined(__GLIBC__)
struct CountedStream {
    const Bytes* bytes;
    size_t at = 0;
    uint64_t read = 0;

    static ssize_t Read(void* c, char* buffer, size_t n) {
        auto* s = static_cast<CountedStream*>(c);
        const size_t got = std::min(n, s->bytes->size() - std::min(s->at, s->bytes->size()));
        std::copy_n(s->bytes->data() + s->at, got, buffer);
        s->at += got;
        s->read += got;
        return ssize_t(got);
    }
    static int Seek(void* c, off64_t* offset, int whence) {
        auto* s = static_cast<CountedStream*>(c);
        const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? off64_t(s->at) : off64_t(s->bytes->size());
        if (base + *offset < 0) return -1;
        s->at = size_t(base + *offset);
        *offset = off64_t(s->at);
        return 0;
    }
};

// The camera RAW reader over `file` through a counting stream; the bytes it
// read.
uint64_t BytesReadLoading(const Bytes& file, testing_support::FakeLoad* load) {
    CountedStream counted{&file};
    std::FILE* stream = fopencookie(&counted, "rb", {CountedStream::Read, nullptr, CountedStream::Seek, nullptr});
    if (!stream) return 0;
    FileSource source{};
    source.stream = stream;
    load->result = ReadCameraRaw(&source, load->ctx());
    std::fclose(stream);
    return counted.read;
}
#endif

int CancelFrom(uintptr_t user) {
    auto* questions = reinterpret_cast<int*>(user);
    return --*questions <= 0 ? 1 : 0;
}

// 254 JPEG starts leading into one chain of segments: a full load reads the
// file and the preview it decodes, not the chain once for each start.
TEST(CameraRaw, JpegStartsLeadingIntoOneChainReadItOnce) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "the reads are counted through a glibc stream";
#else
    const Bytes dng = testing_support::ReadReaderFixture("camera1.dng");
    const Bytes rest = SegmentsAndScan(testing_support::ReadReaderFixture("camera_extra.jpg"), [](std::vector<Bytes>*) {});
    for (const uint8_t marker : {uint8_t(0xFE), uint8_t(0xC4)}) {
        SCOPED_TRACE(int(marker));
        const Bytes file = Joined({dng, ChainOfStarts(marker, 254, 4000), rest});
        testing_support::FakeLoad load;
        const uint64_t read = BytesReadLoading(file, &load);
        EXPECT_EQ(kLoadOk, load.result);
        EXPECT_EQ(160, load.header.width);
        EXPECT_LE(read, 3 * file.size());
    }
#endif
}

// A cancel is asked while the file is read into memory and while LibRaw
// identifies it: raised at the n-th question, it ends the load at once as
// cancelled, not after the whole file or the whole identification.
TEST(CameraRaw, CancelIsAskedWhileReadingAndIdentifying) {
    // The identification that reads until its budget runs out (see
    // IdentificationReadingPastTheEndStops), from memory.
    const Bytes loop = {0x49, 0x46, 0x08, 0x49, 0x49, 0x49, 0x49, 0x43, 0x77, 0x61, 0x52, 0x0c, 0x00, 0x00, 0x00, 0x10,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0xde, 0x49, 0x49, 0x00,
                        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xde, 0x49, 0x00, 0x00, 0x00, 0x01,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xde, 0x49, 0x49, 0x00, 0x00, 0x00, 0x00, 0x00, 0xde};
    for (const int at : {2, 5, 10}) {
        SCOPED_TRACE(at);
        int questions = at;
        LoadOptions o = Load::Options();
        o.cancelCallback = CancelFrom;
        o.cancelUser = reinterpret_cast<uintptr_t>(&questions);
        EXPECT_EQ(kLoadCancelled, Load(loop, L"loop.dng", o).result);
    }
#if defined(__GLIBC__)
    // A file of 9 MiB: the read stops within a piece of the question.
    const Bytes big = Joined({testing_support::ReadReaderFixture("camera1.dng"), ChainOfStarts(0xFE, 144, 65533)});
    for (const int at : {1, 2}) {
        SCOPED_TRACE(at);
        int questions = at;
        testing_support::FakeLoad load;
        load.ctx()->options.cancelCallback = CancelFrom;
        load.ctx()->options.cancelUser = reinterpret_cast<uintptr_t>(&questions);
        const uint64_t read = BytesReadLoading(big, &load);
        EXPECT_EQ(kLoadCancelled, load.result);
        EXPECT_LT(read, big.size() / 2);
    }
#endif
}

}  // namespace
