// The TIFF codecs and directory rules on small hand-made data: the cases
// the oracle files do not reach (damaged codes, edge packets, hostile
// tables and chains) and the values the reader must give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

#include "imagelib/readers/tiff.h"
#include "imagelib/readers/readers.h"
#include "tests/readers/fakeload.h"
#include "tests/support/peakrss.h"
#include "tests/support/testfiles.h"
#include "tests/tiff/tifftest.h"

namespace {

using tifftest::BuildTiff;
using tifftest::Bytes;
using tifftest::DataStart;
using tifftest::Load;

// A strip through the codec the setup names, asked for `outSize` bytes in
// pieces of `piece` bytes (the last one shorter): the first result that is
// not 0 (or 0) and the bytes produced.
struct Decoded {
    int result = kLoadOk;
    Bytes bytes;
};

Decoded DecodeStrip(TiffCodecSetup setup, const Bytes& in, size_t outSize, size_t piece = 0) {
    TiffMemory memory;
    memory.limit = uint64_t(1) << 30;
    const std::unique_ptr<TiffCodec> codec = MakeTiffCodec(setup, &memory);
    Decoded d;
    if (!codec) {
        d.result = kLoadNoMemory;
        return d;
    }
    codec->Start(in.data(), in.size(), outSize);
    if (piece == 0) piece = outSize;
    for (size_t at = 0; at < outSize && d.result == kLoadOk;) {
        const size_t want = std::min(piece, outSize - at);
        std::vector<uint8_t> out(want);
        size_t produced = 0;
        d.result = codec->Decode(out.data(), want, &produced);
        EXPECT_LE(produced, want);
        d.bytes.insert(d.bytes.end(), out.begin(), out.begin() + long(produced));
        at += want;
        if (produced < want) break;
    }
    return d;
}

TiffCodecSetup CodecOf(uint32_t compression, uint32_t width = 0, size_t rowBytes = 0) {
    TiffCodecSetup s{};
    s.compression = compression;
    s.width = width;
    s.rowBytes = rowBytes;
    return s;
}

TEST(TiffPackBits, PacketsAndTheirEdges) {
    struct Case {
        Bytes in;
        size_t outSize;
        Bytes want;
        int result;
    };
    const Case cases[] = {
        {{0x02, 'a', 'b', 'c', 0xFE, 'x'}, 6, {'a', 'b', 'c', 'x', 'x', 'x'}, 0},
        {{0x81, 'z'}, 3, {'z', 'z', 'z'}, 0},                 // a run passing the block is cut there
        {{0x05, 'a', 'b', 'c', 'd', 'e', 'f'}, 2, {'a', 'b'}, 0},  // a literal likewise
        {{0x80, 0xFF, 'q'}, 2, {'q', 'q'}, 0},                // 128 is no operation
        {{0x03, 'a', 'b'}, 4, {'a', 'b'}, 4},                 // data ends inside a literal
        {{0xFE}, 3, {}, 4},                                   // and before a run's byte
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t(0), size_t(1)}) {
            const Decoded d = DecodeStrip(CodecOf(kTiffPackBits), c.in, c.outSize, piece);
            EXPECT_EQ(c.result, d.result);
            EXPECT_EQ(c.want, d.bytes);
        }
    }
}

// Long strips of packets of every length, decoded whole and in pieces of
// several sizes, match a plain packet-by-packet decoding; so does a strip
// cut inside a packet.
TEST(TiffPackBits, LongStripsMatchAPlainDecodingInEveryPiece) {
    Bytes strip;
    uint32_t seed = 11;
    auto next = [&seed](uint32_t n) { return ((seed = seed * 1103515245u + 12345u) >> 8) % n; };
    for (int p = 0; p < 500; ++p) {
        const uint32_t kind = next(5);
        if (kind == 0) {
            strip.push_back(0x80);
        } else if (kind <= 2) {
            const uint32_t n = p % 30 == 0 ? 128 : 1 + next(128);
            strip.push_back(uint8_t(n - 1));
            for (uint32_t i = 0; i < n; ++i) strip.push_back(uint8_t(next(256)));
        } else {
            const uint32_t n = p % 30 == 1 ? 128 : 2 + next(127);
            strip.push_back(uint8_t(257 - n));
            strip.push_back(uint8_t(next(256)));
        }
    }
    auto plain = [](const Bytes& in, size_t outSize, int* result) {
        Bytes out;
        *result = kLoadOk;
        for (size_t at = 0; out.size() < outSize;) {
            if (at >= in.size()) return *result = kLoadIncomplete, out;
            const int c = in[at++];
            if (c == 128) continue;
            const size_t n = c < 128 ? size_t(c) + 1 : size_t(257 - c);
            for (size_t i = 0; i < n && out.size() < outSize; ++i) {
                const size_t from = c < 128 ? at + i : at;
                if (from >= in.size()) return *result = kLoadIncomplete, out;
                out.push_back(in[from]);
            }
            at += c < 128 ? n : 1;
        }
        return out;
    };
    for (const size_t length : {strip.size(), strip.size() - 1, strip.size() / 2 + 1}) {
        const Bytes in(strip.begin(), strip.begin() + long(length));
        int whole = 0;
        const size_t size = plain(in, SIZE_MAX, &whole).size();
        for (const size_t outSize : {size_t(200), size - 100, size, size + 50}) {
            int result;
            const Bytes want = plain(in, outSize, &result);
            for (const size_t piece : {size_t(0), size_t(1), size_t(100), size_t(129), size_t(1000)}) {
                SCOPED_TRACE(std::to_string(length) + " bytes, " + std::to_string(outSize) + " out, pieces of " +
                             std::to_string(piece));
                const Decoded d = DecodeStrip(CodecOf(kTiffPackBits), in, outSize, piece);
                EXPECT_EQ(result, d.result);
                EXPECT_EQ(want, d.bytes);
            }
        }
    }
}

// Codes packed most significant bit first at 9 bits.
Bytes PackCodes(const std::vector<int>& codes, bool lsbFirst = false) {
    Bytes b;
    uint64_t acc = 0;
    int held = 0;
    for (int c : codes) {
        if (lsbFirst) {
            acc |= uint64_t(c) << held;
            held += 9;
            while (held >= 8) b.push_back(uint8_t(acc)), acc >>= 8, held -= 8;
        } else {
            acc = (acc << 9) | uint64_t(c);
            held += 9;
            while (held >= 8) b.push_back(uint8_t(acc >> (held - 8))), held -= 8;
        }
    }
    if (held) b.push_back(uint8_t(lsbFirst ? acc : acc << (8 - held)));
    return b;
}

TiffCodecSetup Lzw(bool old) {
    TiffCodecSetup s = CodecOf(kTiffLzw);
    s.oldLzw = old;
    return s;
}

// Deflate strips, whole or asked for in pieces, with and without the zlib
// header, give what zlib's own inflate gives: every byte of a sound
// stream, only the strip's bytes of a longer one, the bytes before the cut
// of a cut one and those before the damage of a damaged one.
TEST(TiffDeflate, StripsMatchZlibInEveryPiece) {
    Bytes raw(600000);
    uint32_t seed = 5;
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = i % 7000 < 300 ? uint8_t((seed = seed * 1103515245u + 12345u) >> 24) : uint8_t(i / 3000);
    uLongf packedSize = compressBound(uLong(raw.size()));
    Bytes wrapped(packedSize);
    ASSERT_EQ(Z_OK, compress2(wrapped.data(), &packedSize, raw.data(), uLong(raw.size()), 6));
    wrapped.resize(packedSize);
    // zlib's inflate of `in` (a zlib stream) into at most `outSize` bytes.
    const auto inflated = [](const Bytes& in, size_t outSize) {
        Bytes out(outSize);
        z_stream z{};
        inflateInit(&z);
        z.next_in = const_cast<Bytef*>(in.data());
        z.avail_in = uInt(in.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        while (z.avail_out > 0 && inflate(&z, Z_NO_FLUSH) == Z_OK) {
        }
        out.resize(out.size() - z.avail_out);
        inflateEnd(&z);
        return out;
    };
    Bytes damaged = wrapped;
    damaged[damaged.size() / 2] ^= 0x55;
    const Bytes cut(wrapped.begin(), wrapped.begin() + long(wrapped.size() / 3));
    struct Case {
        const char* name;
        const Bytes* in;
        size_t outSize;
        bool sound;  // the whole output is known; else the part before the fault
    } cases[] = {
        {"sound", &wrapped, raw.size(), true},
        {"longer than the strip", &wrapped, raw.size() / 2 + 7, true},
        {"shorter than the strip", &wrapped, raw.size() + 999, true},
        {"cut", &cut, raw.size(), true},
        {"damaged", &damaged, raw.size(), false},
    };
    for (const Case& c : cases) {
        const Bytes want = inflated(*c.in, c.outSize);
        for (const size_t piece : {size_t(0), size_t(1000), size_t(262144)}) {
            SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << piece);
            const Decoded d = DecodeStrip(CodecOf(kTiffDeflate), *c.in, c.outSize, piece);
            ASSERT_GE(d.bytes.size(), want.size());
            if (c.sound) {
                EXPECT_EQ(kLoadOk, d.result);
                EXPECT_EQ(want.size(), d.bytes.size());
            }
            EXPECT_TRUE(std::equal(want.begin(), want.end(), d.bytes.begin()));
        }
    }
}

TEST(TiffLzw, CodesOfBothFormsAndDamagedOnes) {
    // "a", "b", 258 = "ab", then 260: the entry being made (259 = "ba" was
    // made by 258; 260 = "ab" + its own first byte = "aba").
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "old form" : "current form");
        const Bytes in = PackCodes({256, 'a', 'b', 258, 260, 257}, old);
        // Whole, and in pieces that pass through the codec's history.
        for (size_t piece : {size_t(0), size_t(1), size_t(3)}) {
            const Decoded d = DecodeStrip(Lzw(old), in, 16, piece);
            EXPECT_EQ(0, d.result);
            EXPECT_EQ((Bytes{'a', 'b', 'a', 'b', 'a', 'b', 'a'}), d.bytes);
        }
    }
    const Bytes noClear = PackCodes({'a', 257});
    EXPECT_EQ(kLoadRefused, DecodeStrip(Lzw(false), noClear, 8).result);
    const Bytes endFirst = PackCodes({257});
    const Decoded empty = DecodeStrip(Lzw(false), endFirst, 8);
    EXPECT_EQ(0, empty.result);
    EXPECT_TRUE(empty.bytes.empty());
    // A code beyond the next free entry is not LZW.
    const Bytes ahead = PackCodes({256, 'a', 300, 257});
    EXPECT_EQ(kLoadRefused, DecodeStrip(Lzw(false), ahead, 8).result);
    // Strings are cut at the block's end.
    const Bytes longer = PackCodes({256, 'a', 'b', 258, 258, 258, 257});
    const Decoded cut = DecodeStrip(Lzw(false), longer, 5);
    EXPECT_EQ(0, cut.result);
    EXPECT_EQ(5u, cut.bytes.size());
    // A clear code restarts the table; the pieces on each side of it keep
    // their bytes.
    const Bytes cleared = PackCodes({256, 'x', 'y', 258, 256, 'p', 'q', 258, 257});
    for (size_t piece : {size_t(0), size_t(1), size_t(2), size_t(5)}) {
        const Decoded d = DecodeStrip(Lzw(false), cleared, 8, piece);
        EXPECT_EQ((Bytes{'x', 'y', 'x', 'y', 'p', 'q', 'p', 'q'}), d.bytes) << piece;
    }
}

TEST(TiffThunderScan, RunsDeltasAndRawPixels) {
    // Raw 5, run of 3, deltas +1 (2-bit code 1), skip, -1 (code 3); raw 15.
    const Bytes in = {0xC5, 0x03, 0x40 | (1 << 4) | (2 << 2) | 3, 0xCF};
    const Decoded one = DecodeStrip(CodecOf(kTiffThunderScan, 7, 4), in, 4);
    EXPECT_EQ(0, one.result);
    EXPECT_EQ((Bytes{0x55, 0x55, 0x65, 0xF0}), one.bytes);
    const Decoded two = DecodeStrip(CodecOf(kTiffThunderScan, 7, 4), in, 8);
    EXPECT_EQ(kLoadIncomplete, two.result);
    EXPECT_EQ(4u, two.bytes.size());
}

TEST(TiffSgiLog, LogLuminanceRowsAndRuns) {
    // Log luminance of 4 pixels: high bytes run of 4 x 0x3F (run byte 130),
    // low bytes literal 4: values 0x3F00 (Y = 2^(-1.0)), 0x0000, 0x8000 (sign),
    // 0x7FFF (very large).
    const Bytes in = {130, 0x3F, 2, 0x00, 0x00, 4, 0x00, 0x00, 0x00, 0x00};
    TiffCodecSetup s = CodecOf(kTiffSgiLog, 4, 4);
    s.logL = true;
    const Decoded d = DecodeStrip(s, in, 4);
    ASSERT_EQ(0, d.result);
    ASSERT_EQ(4u, d.bytes.size());
    EXPECT_EQ(181, d.bytes[0]);  // 256 x sqrt(2^(0.5/256 - 1)), truncated
}

TEST(TiffYCbCr, TheConversionOfTiffSixPointZero) {
    TiffDirectory d{};
    d.subsamplingH = d.subsamplingV = 1;
    d.lumaRed = 0.299f;
    d.lumaGreen = 0.587f;
    d.lumaBlue = 0.114f;
    const uint8_t in[] = {100, 128, 128, 76, 85, 255, 150, 44, 21, 29, 255, 107};
    uint8_t out[12];
    ConvertYCbCr(in, sizeof in, out, sizeof out, d, 4, 4, 1);
    const uint8_t want[12] = {100, 100, 100, 254, 0, 0, 0, 255, 1, 0, 0, 254};
    EXPECT_EQ(0, std::memcmp(want, out, sizeof want));
}

// A grey 8-bit picture of w x h, uncompressed, pixels after the directory.
std::vector<tifftest::TiffEntry> GreyEntries(uint32_t w, uint32_t h, uint32_t dataAt, uint32_t count) {
    return {{256, 3, 1, w}, {257, 3, 1, h}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
            {273, 4, 1, dataAt}, {277, 3, 1, 1}, {279, 4, 1, count}};
}

TEST(TiffDirectory, RefusalsNameTheirReason) {
    struct Case {
        std::vector<tifftest::TiffEntry> changes;
        const char* message;
    };
    const Case cases[] = {
        {{{259, 3, 1, 99}}, "TIFF : Bad data compression algorithm !"},
        {{{259, 3, 1, 6}}, "TIFF : Bad data compression algorithm !"},  // old JPEG without its offset
        {{{262, 3, 1, 4}}, "TIFF : Bad photometric interpretation !"},
        {{{259, 3, 1, 5}, {317, 3, 1, 3}}, "TIFF : Bad predictor !"},
        {{{258, 3, 1, 12}}, "TIFF : Bad bits per sample !"},
        {{{262, 3, 1, 3}, {277, 3, 1, 2}, {338, 3, 1, 2}}, "TIFF : Bad bits per sample !"},  // palette and alpha
        {{{259, 3, 1, 4}, {258, 3, 1, 8}}, "TIFF : Bad bits per sample !"},  // fax codes of 8-bit samples
        {{{262, 3, 1, 32844}}, "TIFF : Bad photometric interpretation !"},   // log luminance, not SGILog
        {{{277, 3, 1, 17}}, "TIFF : Bad bits per sample !"},                 // more than 16 samples
        {{{262, 3, 1, 6}, {277, 3, 1, 3}, {258, 3, 1, 16}}, "TIFF : Bad bits per sample !"},  // 16-bit YCbCr
        {{{259, 3, 1, 7}, {258, 3, 1, 16}}, "TIFF : Bad bits per sample !"},  // JPEG of 16-bit samples
        {{{339, 3, 1, 3}}, "TIFF : Bad sample format !"},                    // 8-bit floats
        {{{339, 3, 1, 5}}, "TIFF : Bad sample format !"},                    // no such format
        {{{339, 3, 1, 2}, {258, 3, 1, 4}}, "TIFF : Bad sample format !"},    // 4-bit signed
        {{{339, 3, 1, 2}, {262, 3, 1, 3}}, "TIFF : Bad sample format !"},    // signed palette indexes
        {{{339, 3, 1, 2}, {259, 3, 1, 4}, {258, 3, 1, 1}}, "TIFF : Bad sample format !"},  // signed fax
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto entries = GreyEntries(2, 2, 0, 4);
        for (const auto& change : c.changes) {
            bool replaced = false;
            for (auto& e : entries)
                if (e.tag == change.tag) e = change, replaced = true;
            if (!replaced) entries.push_back(change);
        }
        std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.tag < b.tag; });
        for (auto& e : entries)
            if (e.tag == 273) e.value = uint32_t(DataStart(entries.size()));
        Load load(BuildTiff(entries, Bytes(4, 0x80)), L"picture.tif");
        EXPECT_EQ(kLoadRefused, load.result);
        EXPECT_STREQ(c.message, load.info.subFormat);
    }
}

// The texts a load keeps: the photometric interpretation of grey pictures,
// then the directory's texts, short ones from the entry itself.
TEST(TiffDirectory, TextsOfTheDirectory) {
    for (uint32_t photometric : {0u, 1u}) {
        SCOPED_TRACE(photometric);
        const uint32_t at = uint32_t(DataStart(10));
        auto entries = GreyEntries(1, 1, at + 8, 1);
        entries[4].value = photometric;
        entries.push_back({271, 2, 4, 'A' | 'b' << 8 | 'c' << 16});
        entries.push_back({272, 2, 8, at});
        std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.tag < b.tag; });
        const Bytes data = {'M', 'o', 'd', 'e', 'l', ' ', '9', 0, 0x80};
        Load load(BuildTiff(entries, data), L"picture.tif", Load::Options(kLoadKeepTexts));
        ASSERT_EQ(kLoadOk, load.result);
        std::vector<std::string> texts;
        for (int32_t i = 0; i < load.info.textCount; ++i) texts.push_back(load.info.texts[i]);
        const std::vector<std::string> want = {
            photometric == 0 ? "Photometric Interpretation: White=0" : "Photometric Interpretation: Black=0",
            "Make: Abc", "Model: Model 9"};
        EXPECT_EQ(want, texts);
    }
}

// Text tags hold no terminator of their own in these files: each text is
// the tag's count of bytes at most, from the entry (up to four) or from the
// file's last bytes, and a count of 0, or one that runs past the file's
// end, gives no text. The pixels come before the texts.
TEST(TiffDirectory, TextsAreBoundedByTheirCount) {
    struct Case {
        const char* name;
        uint32_t count;
        Bytes text;      // appended after the pixels when longer than four
        bool inEntry;    // the bytes sit in the entry's field
        const char* comment;  // null: none
        const char* make;     // the same bytes as the camera's make
    };
    const Case cases[] = {
        {"unterminated at the end", 5, {'H', 'e', 'l', 'l', 'o'}, false, "Hello", "Make: Hello"},
        {"count past the end", 9, {'H', 'e', 'l', 'l', 'o'}, false, nullptr, nullptr},
        {"count of zero", 0, {}, true, nullptr, nullptr},
        {"one byte, no zero", 1, {'X'}, true, "X", "Make: X"},
        {"one zero byte", 1, {0}, true, nullptr, nullptr},
        {"four bytes in the entry", 4, {'W', 'x', 'y', 'z'}, true, "Wxyz", "Make: Wxyz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t tag : {270u, 271u}) {
            const uint32_t at = uint32_t(DataStart(9));
            auto entries = GreyEntries(1, 1, at, 1);
            uint32_t value = at + 1;
            if (c.inEntry) {
                value = 0;
                for (size_t i = 0; i < c.text.size(); ++i) value |= uint32_t(c.text[i]) << (8 * i);
            }
            entries.push_back({uint16_t(tag), 2, c.count, value});
            std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.tag < b.tag; });
            Bytes data = {0x80};
            if (!c.inEntry) data.insert(data.end(), c.text.begin(), c.text.end());
            Load load(BuildTiff(entries, data), L"picture.tif",
                      Load::Options(kLoadKeepComment | kLoadKeepTexts));
            ASSERT_EQ(kLoadOk, load.result);
            EXPECT_EQ(0x80, load.Row(0)[0]);
            if (tag == 270) {
                if (c.comment) {
                    ASSERT_NE(nullptr, load.bitmap.comment);
                    EXPECT_STREQ(c.comment, load.bitmap.comment);
                } else {
                    EXPECT_EQ(nullptr, load.bitmap.comment);
                }
            } else {
                std::vector<std::string> texts;
                for (int32_t i = 0; i < load.info.textCount; ++i) texts.push_back(load.info.texts[i]);
                std::vector<std::string> want = {"Photometric Interpretation: Black=0"};
                if (c.make) want.push_back(c.make);
                EXPECT_EQ(want, texts);
            }
        }
    }
}

TEST(TiffDirectory, ResolutionUnitsAndPageLoops) {
    const uint32_t at = uint32_t(DataStart(11));
    auto entries = GreyEntries(2, 1, at + 16, 2);
    entries.push_back({282, 5, 1, at});
    entries.push_back({283, 5, 1, at + 8});
    entries.push_back({296, 3, 1, 3});
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.tag < b.tag; });
    Bytes data = {72, 0, 0, 0, 1, 0, 0, 0, 100, 0, 0, 0, 1, 0, 0, 0, 7, 9};
    // The directory names itself as the next one: a loop of one page.
    Load load(BuildTiff(entries, data, 8), L"picture.tif");
    ASSERT_EQ(kLoadOk, load.result);
    EXPECT_EQ(182, load.info.xResolution);  // 72 per centimetre
    EXPECT_EQ(254, load.info.yResolution);
    EXPECT_EQ(1u, load.info.imageCount);
}

// A chain of directories that comes back to one it passed ends there, each
// page counted once, however long the way into the loop and the loop
// itself, and whichever way the chain runs through the file. Directories
// of one grey pixel (directory k holds 10 (k + 1)), stored in order,
// linked as `links` says (-1: no next page); every page counted loads as
// the directory the chain reaches there.
TEST(TiffDirectory, ChainsThatComeBackCountEachPageOnce) {
    struct Case {
        std::vector<int> links;
        uint32_t pages;
    } cases[] = {
        {{1, 2, -1}, 3},
        {{0}, 1},
        {{1, 1}, 2},
        {{1, 2, 1}, 3},
        {{1, 2, 0}, 3},
        {{1, 2, 3, 4, 5, 6, 7, 2}, 8},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 5}, 20},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 18}, 20},
        // Backwards through the file: to the end, back to the first, back
        // into the way it came; there and back without a repeat.
        {{4, -1, 1, 2, 3}, 5},
        {{4, 0, 1, 2, 3}, 5},
        {{4, 3, 1, 2, 3}, 5},
        {{3, 2, 4, 1, -1}, 5},
        {{2, 0, 2}, 2},
    };
    constexpr uint32_t kPage = 2 + 8 * 12 + 4 + 2;  // the directory, its pixel and a byte to keep it even
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.links));
        Bytes file = {'I', 'I', 42, 0, 8, 0, 0, 0};
        const auto put16 = [&](uint32_t v) { file.push_back(uint8_t(v)), file.push_back(uint8_t(v >> 8)); };
        const auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
        for (size_t k = 0; k < c.links.size(); ++k) {
            const uint32_t at = 8 + uint32_t(k) * kPage;
            put16(8);
            for (const tifftest::TiffEntry& e : GreyEntries(1, 1, at + kPage - 2, 1)) {
                put16(e.tag);
                put16(e.type);
                put32(e.count);
                put32(e.value);
            }
            put32(c.links[k] < 0 ? 0 : 8 + uint32_t(c.links[k]) * kPage);
            file.insert(file.end(), {uint8_t(10 * (k + 1)), 0});
        }
        // The directories in the chain's order, up to the first repeat.
        std::vector<int> chain;
        for (int k = 0; k >= 0 && std::find(chain.begin(), chain.end(), k) == chain.end(); k = c.links[size_t(k)])
            chain.push_back(k);
        ASSERT_EQ(c.pages, chain.size());
        for (uint32_t page = 0; page <= c.pages; ++page) {
            Load load(file, L"picture.tif", Load::Options(0, page));
            ASSERT_EQ(kLoadOk, load.result) << "page " << page;
            EXPECT_EQ(c.pages, load.info.imageCount);
            // A page past the last loads the first.
            EXPECT_EQ(page < c.pages ? 10 * (chain[page] + 1) : 10, load.Rgba().At(0, 0)[0]) << "page " << page;
        }
    }
}

// The first `count` even offsets from 8 on whose product with `multiplier`
// has its top three bits clear: under a hash that takes the product's high
// bits as the slot, they all fall in the first eighth of a table of any size.
std::vector<uint32_t> CrowdedOffsets(uint32_t multiplier, size_t count) {
    std::vector<uint32_t> offsets;
    for (uint32_t x = 8; offsets.size() < count; x += 2)
        if (x * multiplier < (1u << 29)) offsets.push_back(x);
    return offsets;
}

// The page walk's record of the directories it passed costs about two
// probes an offset, however the offsets lie: offsets that crowd into one
// eighth of the table under a fixed multiplicative hash (the golden
// ratio's) would cost the square of their count, and directories evenly
// spaced, as in a long file of empty pages, fall into long runs of slots
// under many a plain random multiplier. Each set draws its hash anew, so
// several are tried; each answers every offset once.
TEST(TiffDirectory, OffsetsPassedCostFewProbesHoweverTheyLie) {
    constexpr size_t kOffsets = 16384;
    constexpr int kSets = 16;
    const auto spaced = [](uint32_t apart) {
        std::vector<uint32_t> offsets;
        for (uint32_t k = 1; k <= kOffsets; ++k) offsets.push_back(k * apart);
        return offsets;
    };
    const struct {
        const char* name;
        std::vector<uint32_t> offsets;
    } cases[] = {
        {"crowded under a fixed hash", CrowdedOffsets(2654435761u, kOffsets)},
        {"6 bytes apart", spaced(6)},
        {"64 KB apart", spaced(65536)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int k = 0; k < kSets; ++k) {
            TiffOffsetSet set;
            for (const uint32_t offset : c.offsets) ASSERT_TRUE(set.Add(offset)) << offset;
            ASSERT_LE(set.Probes(), 3 * kOffsets) << "set " << k;
            for (const uint32_t offset : c.offsets) ASSERT_FALSE(set.Add(offset)) << offset;
        }
    }
}

#if defined(__linux__)
// The bytes this process has read from files so far (Linux's rchar), or
// nothing where it cannot tell.
std::optional<uint64_t> BytesReadSoFar() {
    FILE* f = std::fopen("/proc/self/io", "r");
    if (!f) return std::nullopt;
    char line[128];
    std::optional<uint64_t> read;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "rchar:", 6) == 0) read = std::strtoull(line + 6, nullptr, 10);
    std::fclose(f);
    return read;
}

// A walk reads at most about twice the file, however its directories lie:
// a one-pixel page then 4096 empty directories chained in a shuffled order
// (each step jumps elsewhere in the file), and the same in the file's order
// and backwards, each counted whole by a load and an information query from
// the file.
TEST(TiffDirectory, AWalkReadsTheFileAboutOnceHoweverItsDirectoriesLie) {
    ASSERT_TRUE(BytesReadSoFar()) << "no count of the bytes read in /proc/self/io";
    testing_support::EnsureFormatRegistry();
    constexpr uint32_t kEmpty = 4096;
    const uint32_t page = uint32_t(DataStart(8));
    const uint32_t first = page + 2;  // after the page's pixel and a byte
    std::vector<uint32_t> shuffled(kEmpty), forwards(kEmpty), backwards(kEmpty);
    for (uint32_t k = 0; k < kEmpty; ++k) shuffled[k] = forwards[k] = k, backwards[k] = kEmpty - 1 - k;
    uint32_t seed = 12345;
    for (uint32_t k = kEmpty - 1; k > 0; --k) {
        seed = seed * 1103515245u + 12345u;
        std::swap(shuffled[k], shuffled[(seed >> 8) % (k + 1)]);
    }
    testing_support::ScratchDir dir;
    for (const auto* order : {&shuffled, &forwards, &backwards}) {
        SCOPED_TRACE(order == &shuffled ? "shuffled" : order == &forwards ? "forwards" : "backwards");
        // Empty directory k at first + 6k: no entries, then its link.
        Bytes empties(size_t(kEmpty) * 6, 0);
        for (uint32_t i = 0; i < kEmpty; ++i) {
            const uint32_t at = (*order)[i] * 6 + 2;
            const uint32_t next = i + 1 < kEmpty ? first + (*order)[i + 1] * 6 : 0;
            for (int b = 0; b < 4; ++b) empties[at + b] = uint8_t(next >> (8 * b));
        }
        Bytes data = {77, 0};
        data.insert(data.end(), empties.begin(), empties.end());
        const Bytes file = BuildTiff(GreyEntries(1, 1, page, 1), data, first + (*order)[0] * 6);
        const std::wstring path = dir.File("pages.tif");
        testing_support::WriteBytes(path, file);
        const uint64_t before = *BytesReadSoFar();
        testing_support::LoadedPicture load;
        LoadOptions o = Load::Options();
        load.result = LoadPictureFromFile(path.c_str(), &load.bitmap, &o, &load.info);
        ImageInfo info{};
        const int queried = QueryPictureInfo(path.c_str(), -1, 0, &info);
        const uint64_t read = *BytesReadSoFar() - before;
        EXPECT_EQ(kLoadOk, load.result);
        EXPECT_EQ(kEmpty + 1, load.info.imageCount);
        EXPECT_EQ(kLoadOk, queried);
        EXPECT_EQ(kEmpty + 1, info.imageCount);
        FreePictureInfo(&info);
        EXPECT_LE(read, 2 * 3 * file.size()) << file.size() << " bytes";
    }
}
#endif  // __linux__

// The chain of directories is walked once, from the end of a file of 65536
// pages to its start: every page is counted (as libtiff's tiffdump counts
// them), and the load is asked whether to stop while it walks. The last
// page has no picture (no row is ever delivered to ask about), so only the
// walk can hear a cancel.
int CancelAtOnce(uintptr_t) { return 1; }

TEST(TiffDirectory, EveryPageIsCountedAndTheWalkAsksWhetherToStop) {
    const Bytes file = testing_support::ReadReaderFixture("pages_descending.tif");
    Load load(file, L"picture.tif");
    ASSERT_EQ(kLoadOk, load.result);
    EXPECT_EQ(65536u, load.info.imageCount);
    EXPECT_EQ(77, load.Rgba().At(0, 0)[0]);
    LoadOptions last = Load::Options(0, 65535);
    const int refused = Load(file, L"picture.tif", last).result;
    EXPECT_NE(kLoadOk, refused);
    EXPECT_NE(kLoadCancelled, refused);
    last.cancelCallback = CancelAtOnce;
    EXPECT_EQ(kLoadCancelled, Load(file, L"picture.tif", last).result);
}

// A cancel callback that counts its questions in the int at `user` and
// raises Cancel at the question whose number `raiseAt` holds (0: never).
struct CancelQuestions {
    int asked = 0;
    int raiseAt = 0;
    static int Ask(uintptr_t user) {
        auto* q = reinterpret_cast<CancelQuestions*>(user);
        return ++q->asked == q->raiseAt ? 1 : 0;
    }
};

// Cancel raised at any question of the walk over 65536 pages is answered:
// a load and an information-only run of the reader (the information query
// when its options carry a callback) both stop with the cancel, having
// asked no more; without a raise the run counts every page.
TEST(TiffDirectory, CancelAtAnyQuestionOfThePageWalkIsAnswered) {
    const Bytes file = testing_support::ReadReaderFixture("pages_descending.tif");
    for (const bool infoOnly : {false, true}) {
        SCOPED_TRACE(infoOnly ? "information only" : "load");
        const auto run = [&](CancelQuestions* q, uint32_t* pages) {
            testing_support::FakeLoad load;
            load.infoOnly = infoOnly;
            load.ctx()->options.imageIndex = 65535;
            load.ctx()->options.cancelCallback = CancelQuestions::Ask;
            load.ctx()->options.cancelUser = reinterpret_cast<uintptr_t>(q);
            const int result = load.RunEntry(ReadTiff, file);
            *pages = load.ctx()->imageCount;
            return result;
        };
        CancelQuestions all;
        uint32_t pages = 0;
        EXPECT_NE(kLoadCancelled, run(&all, &pages));
        EXPECT_EQ(65536u, pages);
        ASSERT_GE(all.asked, 60);  // every 1024 pages
        for (const int at : {1, 2, all.asked / 2, all.asked}) {
            CancelQuestions q;
            q.raiseAt = at;
            EXPECT_EQ(kLoadCancelled, run(&q, &pages)) << "raised at question " << at;
            EXPECT_EQ(at, q.asked) << "raised at question " << at;
        }
    }
}

// Directories that overlap: a first page of one grey pixel (50), then
// `overlapping` directories 4 bytes apart, each declaring `entries`
// entries (which are the directories after it), their links lying one
// after another past them, the last linking back to the first page or
// ending the chain. Every link lies in the file, so only the bytes the
// directories take, again and again, tell it from a file of that many pages.
Bytes OverlappingDirectories(uint32_t overlapping, uint32_t entries, bool loops) {
    const auto grey = GreyEntries(1, 1, 8 + 2 + 8 * 12 + 4, 1);
    const uint32_t base = uint32_t(DataStart(grey.size())) + 2;  // the pixel, a byte to keep it even
    Bytes file = BuildTiff(grey, {50, 0}, base);
    file.resize(base + 2 + 12 * entries + 4 * overlapping, 0);
    const auto put = [&](uint32_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) file[at + uint32_t(i)] = uint8_t(v >> (8 * i));
    };
    for (uint32_t k = 0; k < overlapping; ++k) {
        put(base + 4 * k, entries, 2);
        const uint32_t next = k + 1 < overlapping ? base + 4 * (k + 1) : loops ? 8 : 0;
        put(base + 4 * k + 2 + 12 * entries, next, 4);
    }
    return file;
}

// A page walk is paid by the bytes of the directories it passes, again
// where they overlap, and ends, as at a chain that runs out of the file,
// at the directory that would take it past the file's size: 2000
// directories of 1000 entries in 24 KB (whether their chain loops back or
// ends) count the first page and the first of them, whose bytes the file
// holds. The first page loads; a page past those counted was cut off.
TEST(TiffDirectory, OverlappingDirectoriesArePaidAgain) {
    for (const bool loops : {true, false}) {
        SCOPED_TRACE(loops ? "looping chain" : "ending chain");
        const Bytes file = OverlappingDirectories(2000, 1000, loops);
        Load load(file, L"picture.tif");
        ASSERT_EQ(kLoadOk, load.result);
        EXPECT_EQ(2u, load.info.imageCount);
        EXPECT_EQ(50, load.Rgba().At(0, 0)[0]);
        for (const uint32_t page : {2u, 1999u}) {
            testing_support::FakeLoad cut;
            cut.ctx()->options.imageIndex = page;
            EXPECT_EQ(kLoadIncomplete, cut.RunEntry(ReadTiff, file)) << page;
            EXPECT_EQ(2u, cut.ctx()->imageCount) << page;
        }
        testing_support::FakeLoad info;
        info.infoOnly = true;
        EXPECT_EQ(kLoadInfoStop, info.RunEntry(ReadTiff, file));
        EXPECT_EQ(2u, info.ctx()->imageCount);
    }
}

// A tag given twice counts as it first comes, whatever the type and count
// of the copy after it (libtiff's tiffinfo reads them so): a 2 x 2 grey
// picture whose pixels 10, 20, 30, 40 lie at the data's start and 50, 60,
// 70, 80 after them. So does each value of a field whose values lie at an
// offset, and a stripped picture's strips are not replaced by tiles.
TEST(TiffDirectory, ARepeatedTagCountsAsItFirstComes) {
    struct Case {
        const char* name;
        std::vector<tifftest::TiffEntry> entries;  // after the grey picture's, in this order
        int result;
        int width;
        uint8_t first;  // the first pixel
    };
    constexpr uint32_t kPixelsB = 4, kShorts = 8, kDepths = 14;  // offsets from the data's start
    const Case cases[] = {
        {"ImageWidth: LONG, then SHORT of three", {{256, 4, 1, 2}, {256, 3, 3, kShorts}}, kLoadOk, 2, 10},
        {"ImageWidth: SHORT of three alone", {{256, 3, 3, kShorts}}, kLoadOk, 2, 10},
        {"StripOffsets", {{273, 4, 1, 0}, {273, 4, 1, kPixelsB}}, kLoadOk, 2, 10},
        {"PhotometricInterpretation", {{262, 3, 1, 1}, {262, 3, 1, 0}}, kLoadOk, 2, 10},
        {"Compression", {{259, 3, 1, 1}, {259, 3, 1, 5}}, kLoadOk, 2, 10},
        {"BitsPerSample: differing depths, then one", {{258, 3, 3, kDepths}, {258, 3, 1, 8}}, kLoadRefused, 0, 0},
        {"TileOffsets in a stripped picture", {{273, 4, 1, 0}, {324, 4, 1, kPixelsB}}, kLoadOk, 2, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<tifftest::TiffEntry> entries;
        for (const auto& e : GreyEntries(2, 2, 0, 4)) {
            bool given = false;
            for (const auto& g : c.entries) given = given || g.tag == e.tag;
            if (!given) entries.push_back(e);
        }
        entries.insert(entries.end(), c.entries.begin(), c.entries.end());
        const uint32_t at = uint32_t(DataStart(entries.size()));
        for (auto& e : entries)
            if (e.tag == 273 || e.tag == 324 || e.count == 3) e.value += at;
        // Pixels, more pixels, SHORT 2, 7, 9 and SHORT 8, 16, 8.
        const Bytes data = {10, 20, 30, 40, 50, 60, 70, 80, 2, 0, 7, 0, 9, 0, 8, 0, 16, 0, 8, 0};
        Load load(BuildTiff(entries, data), L"picture.tif");
        EXPECT_EQ(c.result, load.result);
        if (c.result != kLoadOk || load.result != kLoadOk) continue;
        EXPECT_EQ(c.width, load.bitmap.width);
        EXPECT_EQ(c.first, load.Rgba().At(0, 0)[0]);
    }
}

// Values in a field's bytes, little-endian, as `type`: whole numbers,
// rationals over 10000 (or 1) and floats.
Bytes EncodeValues(uint16_t type, const std::vector<double>& values) {
    Bytes b;
    const auto put = [&b](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    for (double v : values) {
        switch (type) {
        case 1: put(uint64_t(v), 1); break;
        case 3: case 8: put(uint64_t(int64_t(v)), 2); break;
        case 4: case 9: put(uint64_t(int64_t(v)), 4); break;
        case 5: case 10: {
            const uint32_t den = v == double(int64_t(v)) ? 1 : 10000;
            put(uint64_t(int64_t(v * den)), 4);
            put(den, 4);
            break;
        }
        case 11: {
            const float f = float(v);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            put(bits, 4);
            break;
        }
        case 12: {
            uint64_t bits;
            std::memcpy(&bits, &v, 8);
            put(bits, 8);
            break;
        }
        default: put(uint64_t(v), 1); break;  // ASCII, UNDEFINED: bytes
        }
    }
    return b;
}

// A 1 x 1 YCbCr picture (Y, Cb, Cr as given, not subsampled) with the fields
// given: (tag, type, values), each kept in its entry when it fits, else
// after the pixel. `cut` bytes are taken off the file's end.
Bytes YCbCrPixel(const std::vector<uint8_t>& ycc,
                 const std::vector<std::pair<tifftest::TiffEntry, Bytes>>& fields, size_t cut = 0) {
    std::vector<tifftest::TiffEntry> e = {{256, 3, 1, 1}, {257, 3, 1, 1}, {258, 3, 1, 8}, {259, 3, 1, 1},
                                          {262, 3, 1, 6}, {273, 4, 1, 0}, {277, 3, 1, 3}, {279, 4, 1, 3},
                                          {284, 3, 1, 1}, {296, 3, 1, 2}, {530, 3, 2, 1 | 1 << 16}};
    const uint32_t at = uint32_t(DataStart(e.size() + fields.size()));
    e[5].value = at;
    Bytes data(ycc.begin(), ycc.end());
    for (const auto& f : fields) {
        tifftest::TiffEntry entry = f.first;
        if (f.second.size() <= 4) {
            for (size_t i = 0; i < f.second.size(); ++i) entry.value |= uint32_t(f.second[i]) << (8 * i);
        } else {
            entry.value = at + uint32_t(data.size());
            data.insert(data.end(), f.second.begin(), f.second.end());
        }
        e.push_back(entry);
    }
    std::sort(e.begin(), e.end(), [](auto& a, auto& b) { return a.tag < b.tag; });
    Bytes file = BuildTiff(e, data);
    file.resize(file.size() - cut);
    return file;
}

// ReferenceBlackWhite, YCbCrCoefficients and the resolutions are read from
// a field of any type of numbers, as libtiff reads them: the codes 16-235,
// 128 +- 112 turn Y 126 to grey 128 (126 when the field is not used);
// luma weights of 0.2126, 0.7152 and 0.0722 turn Y 100, Cb 128, Cr 200 into
// 213, 66, 100. A field of text or undefined bytes, of too few values or of
// a zero denominator is not used; one whose values lie past the end of the
// file leaves the picture's colours unknown: the file is not complete,
// which a load reports as not recognised before the picture is declared.
TEST(TiffDirectory, NumbersOfEveryType) {
    const std::vector<double> limited = {16, 235, 128, 240, 128, 240};
    const std::vector<double> weights = {0.2126, 0.7152, 0.0722};
    for (uint16_t type : {1, 3, 4, 5, 8, 9, 10, 11, 12}) {
        SCOPED_TRACE(type);
        Load load(YCbCrPixel({126, 128, 128}, {{{532, type, 6, 0}, EncodeValues(type, limited)},
                                               {{282, type, 1, 0}, EncodeValues(type, {200})},
                                               {{283, type, 1, 0}, EncodeValues(type, {100})}}),
                  L"picture.tif");
        ASSERT_EQ(kLoadOk, load.result);
        const auto px = load.Rgba();
        EXPECT_EQ(Bytes({128, 128, 128}), Bytes(px.At(0, 0), px.At(0, 0) + 3));
        EXPECT_EQ(200, load.info.xResolution);
        EXPECT_EQ(100, load.info.yResolution);
        if (type == 5 || type >= 10) {
            Load weighted(YCbCrPixel({100, 128, 200}, {{{529, type, 3, 0}, EncodeValues(type, weights)}}),
                          L"picture.tif");
            ASSERT_EQ(kLoadOk, weighted.result);
            const auto wpx = weighted.Rgba();
            EXPECT_EQ(Bytes({213, 66, 100}), Bytes(wpx.At(0, 0), wpx.At(0, 0) + 3));
        }
    }
    struct Unused {
        const char* name;
        tifftest::TiffEntry entry;
        Bytes values;
    };
    Bytes zeroDenominator = EncodeValues(5, limited);
    zeroDenominator[12] = 0;  // the third value's denominator
    const Unused unused[] = {
        {"text", {532, 2, 18, 0}, Bytes(18, '9')},
        {"undefined bytes", {532, 7, 6, 0}, EncodeValues(1, limited)},
        {"five values", {532, 3, 5, 0}, EncodeValues(3, {16, 235, 128, 240, 128})},
        {"a zero denominator", {532, 5, 6, 0}, zeroDenominator},
    };
    for (const Unused& u : unused) {
        SCOPED_TRACE(u.name);
        Load load(YCbCrPixel({126, 128, 128}, {{u.entry, u.values}}), L"picture.tif");
        ASSERT_EQ(kLoadOk, load.result);
        EXPECT_EQ(126, load.Rgba().At(0, 0)[0]);
    }
    for (uint16_t tag : {529, 532}) {
        SCOPED_TRACE(tag);
        const uint32_t count = tag == 532 ? 6 : 3;
        const Bytes values = EncodeValues(5, tag == 532 ? limited : weights);
        EXPECT_EQ(kLoadOk, Load(YCbCrPixel({126, 128, 128}, {{{tag, 5, count, 0}, values}}), L"picture.tif").result);
        EXPECT_EQ(kLoadNotRecognised,
                  Load(YCbCrPixel({126, 128, 128}, {{{tag, 5, count, 0}, values}}, 1), L"picture.tif").result);
    }
}

// Extra strips beyond the picture are dropped; a strip table outside the
// file ends with 11; strips outside the file give 4.
TEST(TiffStrips, TablesAreBoundedByThePicture) {
    const uint32_t at = uint32_t(DataStart(9));
    std::vector<tifftest::TiffEntry> e = {{256, 3, 1, 2}, {257, 3, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, 1},
                                          {262, 3, 1, 1}, {273, 4, 5, at}, {277, 3, 1, 1}, {278, 3, 1, 1},
                                          {279, 4, 5, at + 20}};
    Bytes data;
    for (uint32_t off : {at + 40, at + 42, at + 40, at + 40, at + 40}) for (int i = 0; i < 4; ++i) data.push_back(uint8_t(off >> (8 * i)));
    for (int k = 0; k < 5; ++k) data.insert(data.end(), {2, 0, 0, 0});
    data.insert(data.end(), {10, 20, 30, 40});
    Load load(BuildTiff(e, data), L"picture.tif", Load::Options(kLoadPreferThreeBytes));
    ASSERT_EQ(kLoadOk, load.result);
    EXPECT_EQ(30, load.Rgba().At(0, 1)[0]);

    e[5].value = 100000;
    Load tables(BuildTiff(e, data), L"picture.tif");
    EXPECT_EQ(kLoadStripTablesEnd, tables.result);

    e[5].count = 1;
    e[5].value = 5000;
    e[8].count = 1;
    e[8].value = 4;
    Load outside(BuildTiff(e, data), L"picture.tif");
    EXPECT_EQ(kLoadIncomplete, outside.result);
}

// Tables whose values fit the entry's 4-byte field are kept there (TIFF
// 6.0), whatever their count: two SHORT offsets, two BYTE byte counts.
TEST(TiffStrips, TablesThatFitTheirEntryAreReadFromIt) {
    const uint32_t at = uint32_t(DataStart(9));
    std::vector<tifftest::TiffEntry> e = {{256, 3, 1, 2}, {257, 3, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, 1},
                                          {262, 3, 1, 1}, {273, 3, 2, (at + 2) | (at << 16)}, {277, 3, 1, 1},
                                          {278, 3, 1, 1}, {279, 1, 2, 0x0202}};
    Load load(BuildTiff(e, {10, 20, 30, 40}), L"picture.tif", Load::Options(kLoadPreferThreeBytes));
    ASSERT_EQ(kLoadOk, load.result);
    const auto px = load.Rgba();
    EXPECT_EQ(30, px.At(0, 0)[0]);  // the first strip is the second pair of bytes
    EXPECT_EQ(10, px.At(0, 1)[0]);
}

// Compressed strips are read many at a time from a file; each still gets
// its own bytes wherever it lies: strips stored backwards, a strip that
// shares another's bytes, strips without byte counts (each runs to the
// file's end), bits in fill order 2. Six PackBits strips of one grey row,
// row r holding 10 r + 1 .. 10 r + 4, from a file and from memory.
TEST(TiffStrips, StripsReadTogetherKeepTheirOwnBytes) {
    struct Case {
        const char* name;
        std::vector<int> stored;  // the strip whose bytes come k-th in the file
        std::vector<int> source;  // the stored strip each strip's offset names
        bool counts;
        bool reversed;
    } cases[] = {
        {"in order", {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}, true, false},
        {"backwards", {5, 4, 3, 2, 1, 0}, {0, 1, 2, 3, 4, 5}, true, false},
        {"strip 4 shares strip 1's bytes", {0, 1, 2, 3, 5}, {0, 1, 2, 3, 1, 5}, true, false},
        {"without byte counts", {3, 0, 1, 2, 5, 4}, {0, 1, 2, 3, 4, 5}, false, false},
        {"fill order 2, a shared strip", {0, 1, 2, 3, 4, 5}, {0, 2, 2, 3, 4, 5}, true, true},
    };
    const auto reverse = [](uint8_t b) {
        uint8_t r = 0;
        for (int i = 0; i < 8; ++i) r = uint8_t(r | (((b >> i) & 1) << (7 - i)));
        return r;
    };
    testing_support::ScratchDir dir;
    for (const Case& c : cases) {
        std::vector<tifftest::TiffEntry> e = {{256, 3, 1, 4}, {257, 3, 1, 6}, {258, 3, 1, 8}, {259, 3, 1, 32773},
                                              {262, 3, 1, 1}};
        if (c.reversed) e.push_back({266, 3, 1, 2});
        const uint32_t at = uint32_t(DataStart(e.size() + (c.counts ? 4 : 3)));
        e.push_back({273, 4, 6, at});
        e.push_back({277, 3, 1, 1});
        e.push_back({278, 3, 1, 1});
        if (c.counts) e.push_back({279, 4, 6, at + 24});
        // The tables, then each stored strip: a literal packet of 4 bytes.
        const uint32_t strips = at + 48;
        Bytes data;
        const auto put32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) data.push_back(uint8_t(v >> (8 * i)));
        };
        for (int k = 0; k < 6; ++k) {
            const auto where = std::find(c.stored.begin(), c.stored.end(), c.source[size_t(k)]);
            put32(strips + 5 * uint32_t(where - c.stored.begin()));
        }
        for (int k = 0; k < 6; ++k) put32(5);
        for (int r : c.stored) {
            const Bytes packet = {3, uint8_t(10 * r + 1), uint8_t(10 * r + 2), uint8_t(10 * r + 3), uint8_t(10 * r + 4)};
            for (uint8_t b : packet) data.push_back(c.reversed ? reverse(b) : b);
        }
        const Bytes file = BuildTiff(e, data);
        const std::wstring path = dir.File("strips.tif");
        testing_support::WriteBytes(path, file);
        for (bool fromFile : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fromFile ? ", from a file" : ", from memory"));
            testing_support::LoadedPicture load;
            LoadOptions o = Load::Options();
            load.result = fromFile ? LoadPictureFromFile(path.c_str(), &load.bitmap, &o, nullptr)
                                   : LoadPictureFromMemory(file.data(), file.size(), L"strips.tif", &load.bitmap, &o,
                                                           nullptr);
            ASSERT_EQ(kLoadOk, load.result);
            ASSERT_EQ(kPixelGrey, load.bitmap.pixelType);
            for (int y = 0; y < 6; ++y) {
                const int r = c.source[size_t(y)];
                EXPECT_EQ(Bytes({uint8_t(10 * r + 1), uint8_t(10 * r + 2), uint8_t(10 * r + 3), uint8_t(10 * r + 4)}),
                          Bytes(load.Row(y), load.Row(y) + 4))
                    << "row " << y;
            }
        }
    }
}

// A damaged tile ends the picture after its row of tiles. The rows its row's
// first tile gave are delivered (all of them when it came whole): the tiles
// before the damaged one as decoded, the damaged tile's rows that came, and
// zero for the rest of those rows, never what the row buffer held from the
// row of tiles before; but none of them when less than a third of those rows
// came. PackBits tiles of grey (8 bits: tile k all 20 (k + 1); 4 bits:
// k + 1; 1 bit: white), three or four across and two down, of 16 x 16 or,
// for 1 bit, 12 x 16 (tiles that start inside a byte); tile `damaged` gives
// only `rows` rows.
TEST(TiffStrips, ADamagedTileEndsThePictureAfterItsRowOfTiles) {
    constexpr uint32_t kLength = 16, kDown = 2;
    struct Case {
        uint32_t bits, width, across;
        uint32_t damaged, rows;
        int result;        // with damaged files accepted
        bool rowDelivered; // the damaged tile's row of tiles is delivered
    } cases[] = {
        {8, 16, 3, 4, 5, kLoadOk, true},  {8, 16, 3, 3, 5, kLoadOk, true},
        {8, 16, 3, 1, 0, kLoadOk, true},  {8, 16, 3, 0, 0, kLoadIncomplete, false},
        {4, 16, 3, 4, 5, kLoadOk, true},  {1, 12, 3, 4, 5, kLoadOk, true},
        {1, 12, 3, 3, 5, kLoadOk, true},  {8, 16, 4, 6, 0, kLoadOk, true},
        {8, 16, 4, 5, 0, kLoadOk, false}, {8, 16, 4, 4, 5, kLoadOk, false},
        {8, 16, 4, 1, 0, kLoadIncomplete, false}, {8, 16, 4, 1, 12, kLoadOk, true},
        {4, 16, 4, 5, 12, kLoadOk, true},  {1, 12, 4, 1, 12, kLoadOk, true},
        {1, 12, 4, 5, 5, kLoadOk, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.across) + " across, tile " +
                     std::to_string(c.damaged) + " gives " + std::to_string(c.rows) + " rows");
        const uint32_t tiles = c.across * kDown, at = uint32_t(DataStart(11)), rowBytes = (c.width * c.bits + 7) / 8;
        const auto stored = [&](uint32_t k) {
            return uint8_t(c.bits == 8 ? 20 * (k + 1) : c.bits == 4 ? 0x11 * (k + 1) : 0xFF);
        };
        const auto shown = [&](uint32_t k) { return c.bits == 8 ? 20 * (k + 1) : c.bits == 4 ? 17 * (k + 1) : 255; };
        Bytes data, blocks;
        const auto put32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) data.push_back(uint8_t(v >> (8 * i)));
        };
        std::vector<uint32_t> counts;
        for (uint32_t k = 0; k < tiles; ++k) {
            put32(at + 8 * tiles + uint32_t(blocks.size()));
            const uint32_t rows = k == c.damaged ? c.rows : kLength;
            for (uint32_t r = 0; r < rows; ++r) blocks.insert(blocks.end(), {uint8_t(257 - rowBytes), stored(k)});
            counts.push_back(2 * rows);
        }
        for (uint32_t n : counts) put32(n);
        data.insert(data.end(), blocks.begin(), blocks.end());
        const std::vector<tifftest::TiffEntry> e = {
            {256, 3, 1, c.width * c.across}, {257, 3, 1, kLength * kDown}, {258, 3, 1, c.bits}, {259, 3, 1, 32773},
            {262, 3, 1, 1}, {277, 3, 1, 1}, {322, 3, 1, c.width}, {323, 3, 1, kLength},
            {324, 4, tiles, at}, {325, 4, tiles, at + 4 * tiles}, {339, 3, 1, 1}};
        const Bytes file = BuildTiff(e, data);
        EXPECT_EQ(kLoadIncomplete, Load(file, L"picture.tif").result);
        Load load(file, L"picture.tif", Load::Options(kLoadAcceptDamaged));
        ASSERT_EQ(c.result, load.result);
        if (c.result != kLoadOk) continue;
        const testing_support::RgbaPicture px = load.Rgba();
        // Under budgets from none to plenty the load either runs out of
        // memory or gives the same picture: the first tiles of a row, which
        // are held apart, are decoded twice when no memory is left to hold
        // them.
        const uint64_t budget = GetLoadMemoryBudget();
        int same = 0;
        for (uint64_t bytes = 1024; bytes <= 16 * 1024; bytes += 64) {
            SetLoadMemoryBudget(bytes);
            Load tight(file, L"picture.tif", Load::Options(kLoadAcceptDamaged));
            if (tight.result == kLoadNoMemory) continue;
            ASSERT_EQ(c.result, tight.result) << bytes << " bytes";
            EXPECT_EQ(px.px, tight.Rgba().px) << bytes << " bytes";
            ++same;
        }
        SetLoadMemoryBudget(budget);
        EXPECT_GT(same, 0);
        const uint32_t band = c.damaged / c.across, column = c.damaged % c.across;
        int wrong = 0;
        for (uint32_t y = 0; y < kLength * kDown; ++y) {
            for (uint32_t x = 0; x < c.width * c.across; ++x) {
                const uint32_t k = y / kLength * c.across + x / c.width, r = y % kLength;
                bool came = y / kLength < band;
                if (y / kLength == band && c.rowDelivered) {
                    const uint32_t delivered = column == 0 ? c.rows : kLength;
                    came = r < delivered && (x / c.width < column || (x / c.width == column && r < c.rows));
                }
                wrong += px.At(int(x), int(y))[0] != (came ? shown(k) : 0) ? 1 : 0;
            }
        }
        EXPECT_EQ(0, wrong);
    }
}

// The first tiles of a row that no memory is left to hold are decoded, then
// decoded again into the row buffer once the row is to be delivered: a
// genuine row of four PackBits tiles of 16 x 16 grey (tile k all 40 (k + 1))
// whose first two (literal rows) hold most of the file's bytes, which the
// second decoding does not pay for again, loads whole under every budget
// that lets it load at all.
TEST(TiffStrips, TilesPassedOverComeWholeWhenDecodedAgain) {
    constexpr uint32_t kSide = 16, kAcross = 4;
    const uint32_t at = uint32_t(DataStart(11));
    Bytes data, blocks;
    const auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) data.push_back(uint8_t(v >> (8 * i)));
    };
    std::vector<uint32_t> counts;
    for (uint32_t k = 0; k < kAcross; ++k) {
        put32(at + 8 * kAcross + uint32_t(blocks.size()));
        const size_t before = blocks.size();
        for (uint32_t r = 0; r < kSide; ++r) {
            if (k < 2) {
                blocks.push_back(kSide - 1);
                blocks.insert(blocks.end(), kSide, uint8_t(40 * (k + 1)));
            } else {
                blocks.insert(blocks.end(), {uint8_t(257 - kSide), uint8_t(40 * (k + 1))});
            }
        }
        counts.push_back(uint32_t(blocks.size() - before));
    }
    for (uint32_t n : counts) put32(n);
    data.insert(data.end(), blocks.begin(), blocks.end());
    const Bytes file = BuildTiff({{256, 3, 1, kSide * kAcross}, {257, 3, 1, kSide}, {258, 3, 1, 8}, {259, 3, 1, 32773},
                                  {262, 3, 1, 1}, {277, 3, 1, 1}, {322, 3, 1, kSide}, {323, 3, 1, kSide},
                                  {324, 4, kAcross, at}, {325, 4, kAcross, at + 4 * kAcross}, {339, 3, 1, 1}},
                                 data);
    ASSERT_GT(2 * (counts[0] + counts[1]), file.size());
    const uint64_t budget = GetLoadMemoryBudget();
    int loaded = 0;
    for (uint64_t bytes = 1024; bytes <= 16 * 1024; bytes += 64) {
        SetLoadMemoryBudget(bytes);
        Load load(file, L"picture.tif");
        if (load.result == kLoadNoMemory) continue;
        ASSERT_EQ(kLoadOk, load.result) << bytes << " bytes";
        const testing_support::RgbaPicture px = load.Rgba();
        int wrong = 0;
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide * kAcross; ++x) wrong += px.At(int(x), int(y))[0] != 40 * (x / kSide + 1);
        EXPECT_EQ(0, wrong) << bytes << " bytes";
        ++loaded;
    }
    SetLoadMemoryBudget(budget);
    EXPECT_GT(loaded, 0);
}

// The row buffer of a picture 10825 wide in tiles 49478 long holds about
// 512 MB. Files of a few hundred bytes whose only tile does not inflate,
// or whose first tile inflates (zeros) and whose second does not, in tiles
// 16 or 1 pixel wide: the thumbnail's load ends with 4 and hands over no row
// of the row of tiles (the rows it would clear are nearly all of them), and
// touches a small part of the row buffer (where the peak resident set can
// be measured, in a forked child): the first tile stays apart until the
// tiles that came make the row one to deliver.
int CountRow(int32_t, int32_t total, uintptr_t user) {
    if (total > 1) ++*reinterpret_cast<int*>(user);
    return 0;
}

TEST(TiffStrips, ARowOfTilesThatMostlyNeverCameIsNeitherHandedOverNorTouched) {
    const struct {
        const char* file;
        size_t bytes;
    } cases[] = {{"damaged_first_tile16.tif", 118}, {"damaged_first_tile1.tif", 118},
                 {"damaged_second_tile16.tif", 446}, {"damaged_second_tile1.tif", 204}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes bytes = testing_support::ReadReaderFixture(c.file);
        ASSERT_EQ(c.bytes, bytes.size());
        LoadOptions o = Load::Options(kLoadReduced | kLoadAcceptDamaged);
        o.targetWidth = 70;
        o.targetHeight = 70;
        int rows = 0;
        o.rowCallback = CountRow;
        o.rowCallbackUser = reinterpret_cast<uintptr_t>(&rows);
        EXPECT_EQ(kLoadIncomplete, Load(bytes, L"picture.tif", o).result);
        EXPECT_EQ(0, rows);
#if defined(__linux__)
        constexpr uint64_t kMiB = uint64_t(1) << 20;
        const auto growth = testing_support::PeakRssGrowth([&] {
            SetLoadMemoryBudget(512 * kMiB);
            // No row came: the file is not complete, or the child fails.
            if (Load(bytes, L"picture.tif", o).result != kLoadIncomplete) std::exit(1);
        });
        ASSERT_TRUE(growth.has_value()) << "the load did not end with 4";
        // Under AddressSanitizer the row buffer's allocation alone touches
        // its shadow, an eighth of it.
        EXPECT_LT(*growth, 128 * kMiB) << *growth / kMiB << " MiB";
#endif
    }
}

// A row of tiles is handed over once every tile of it is decoded; the load
// is asked whether to stop while they decode, before the first row comes.
struct Questions {
    int beforeRows = 0;
    bool rowCame = false;
};

int NoteRow(int32_t, int32_t total, uintptr_t user) {
    if (total > 1) reinterpret_cast<Questions*>(user)->rowCame = true;
    return 0;
}

int NoteQuestion(uintptr_t user) {
    auto* q = reinterpret_cast<Questions*>(user);
    if (!q->rowCame) ++q->beforeRows;
    return 0;
}

TEST(TiffStrips, TheLoadIsAskedWhileARowOfTilesDecodes) {
    for (const char* file : {"rgb_zip_tile16.tif", "rgb_jpeg_tile16.tif"}) {
        SCOPED_TRACE(file);
        Questions q;
        LoadOptions o = Load::Options();
        o.rowCallback = NoteRow;
        o.rowCallbackUser = reinterpret_cast<uintptr_t>(&q);
        o.cancelCallback = NoteQuestion;
        o.cancelUser = reinterpret_cast<uintptr_t>(&q);
        ASSERT_EQ(kLoadOk, Load(testing_support::ReadReaderFixture(file), L"picture.tif", o).result);
        EXPECT_TRUE(q.rowCame);
        EXPECT_GT(q.beforeRows, 0);
    }
}

// Colour stored multiplied by an associated alpha (ExtraSamples 1) comes
// out divided by it again, rounded to nearest: 10, 0, 40 at alpha 144 is
// 18, 0, 71, interleaved or in separate planes (16-bit samples are divided
// at 16 bits and keep their high byte: 17, 0, 71); no alpha leaves black,
// and unassociated alpha (2) leaves the colour as stored.
TEST(TiffStrips, AssociatedAlphaIsDividedOut) {
    struct Case {
        uint32_t bits, planar, extra;
        uint8_t want[4];
    };
    const Case cases[] = {
        {8, 1, 1, {18, 0, 71, 144}},  {8, 2, 1, {18, 0, 71, 144}},  {16, 1, 1, {17, 0, 71, 144}},
        {16, 2, 1, {17, 0, 71, 144}}, {8, 1, 2, {10, 0, 40, 144}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, planar " << c.planar << ", extra " << c.extra);
        // Two pixels: the one above, then a transparent one.
        const uint32_t stored[2][4] = {{10, 0, 40, 144}, {30, 30, 30, 0}};
        const uint32_t bytes = c.bits / 8;
        Bytes data;
        auto put = [&](uint32_t v) {
            const uint32_t wide = c.bits == 16 ? v * 257 : v;
            for (uint32_t i = 0; i < bytes; ++i) data.push_back(uint8_t(wide >> (8 * i)));
        };
        if (c.planar == 1) {
            for (const auto& px : stored)
                for (uint32_t v : px) put(v);
        } else {
            for (int k = 0; k < 4; ++k)
                for (const auto& px : stored) put(px[k]);
        }
        const uint32_t at = uint32_t(DataStart(11));
        const uint32_t planeBytes = 2 * bytes, dataAt = at + 8 + 32;
        std::vector<tifftest::TiffEntry> e = {
            {256, 3, 1, 2}, {257, 3, 1, 1}, {258, 3, 4, at}, {259, 3, 1, 1}, {262, 3, 1, 2},
            {273, 4, c.planar == 1 ? 1u : 4u, c.planar == 1 ? dataAt : at + 8}, {277, 3, 1, 4}, {278, 3, 1, 1},
            {279, 4, c.planar == 1 ? 1u : 4u, c.planar == 1 ? 4 * planeBytes : at + 24}, {284, 3, 1, c.planar},
            {338, 3, 1, c.extra}};
        Bytes tail;
        auto put16 = [&](uint32_t v) { tail.push_back(uint8_t(v)), tail.push_back(uint8_t(v >> 8)); };
        auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
        for (int k = 0; k < 4; ++k) put16(c.bits);
        for (uint32_t k = 0; k < 4; ++k) put32(dataAt + k * planeBytes);
        for (int k = 0; k < 4; ++k) put32(planeBytes);
        tail.insert(tail.end(), data.begin(), data.end());
        Load load(BuildTiff(e, tail), L"picture.tif");
        ASSERT_EQ(kLoadOk, load.result);
        const auto px = load.Rgba();
        EXPECT_EQ(0, std::memcmp(c.want, px.At(0, 0), 4));
        EXPECT_EQ(c.extra == 1 ? 0 : 30, px.At(1, 0)[0]);
    }
}

// Colour samples of 1, 2 and 4 bits widen to 8 as value x 255 / (2^bits -
// 1), at every position in their bytes; a fit by point samples keeps the
// same values for the rows it takes (0, 3 and 6 of 9 into 3).
TEST(TiffStrips, PackedColourSamplesOfEveryDepth) {
    for (uint32_t bits : {1u, 2u, 4u}) {
        for (uint32_t width : {1u, 5u}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, " << width << " wide");
            const uint32_t height = 9, rowBytes = (width * 3 * bits + 7) / 8, max = (1u << bits) - 1;
            Bytes pixels(size_t(rowBytes) * height);
            uint32_t seed = 7 * bits + width;
            for (uint8_t& b : pixels) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 23);
            const auto sample = [&](uint32_t x, uint32_t y, uint32_t k) {
                const uint32_t i = (x * 3 + k) * bits;
                return ((pixels[size_t(y) * rowBytes + i / 8] >> (8 - bits - i % 8)) & max) * 255 / max;
            };
            const uint32_t at = uint32_t(DataStart(9));
            std::vector<tifftest::TiffEntry> e = {
                {256, 3, 1, width}, {257, 3, 1, height}, {258, 3, 3, at},          {259, 3, 1, 1},
                {262, 3, 1, 2},     {273, 4, 1, at + 6}, {277, 3, 1, 3},           {278, 3, 1, height},
                {279, 4, 1, uint32_t(pixels.size())}};
            Bytes tail = {uint8_t(bits), 0, uint8_t(bits), 0, uint8_t(bits), 0};
            tail.insert(tail.end(), pixels.begin(), pixels.end());
            const Bytes file = BuildTiff(e, tail);
            Load full(file, L"picture.tif");
            ASSERT_EQ(kLoadOk, full.result);
            const auto px = full.Rgba();
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x)
                    for (uint32_t k = 0; k < 3; ++k) ASSERT_EQ(sample(x, y, k), px.At(int(x), int(y))[k]) << x << "," << y;
            if (width != 1) continue;
            LoadOptions o = Load::Options(0);
            o.targetWidth = 1;
            o.targetHeight = 3;
            Load fitted(file, L"picture.tif", o);
            ASSERT_EQ(kLoadOk, fitted.result);
            ASSERT_EQ(3, fitted.bitmap.height);
            const auto small = fitted.Rgba();
            for (uint32_t y = 0; y < 3; ++y)
                for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(sample(0, 3 * y, k), small.At(0, int(y))[k]) << y;
        }
    }
}

TEST(TiffStrips, StretchedSixteenBitSamples) {
    const uint32_t at = uint32_t(DataStart(9));
    std::vector<tifftest::TiffEntry> e = {{256, 3, 1, 3}, {257, 3, 1, 1}, {258, 3, 1, 16}, {259, 3, 1, 1},
                                          {262, 3, 1, 1}, {273, 4, 1, at}, {277, 3, 1, 1}, {279, 4, 1, 6},
                                          {33628, 3, 1, 0}};
    Load load(BuildTiff(e, {0x00, 0x01, 0x80, 0x08, 0xF0, 0x0F}), L"picture.tif");
    ASSERT_EQ(kLoadOk, load.result);
    const auto px = load.Rgba();
    EXPECT_EQ(0, px.At(0, 0)[0]);
    EXPECT_EQ(128, px.At(1, 0)[0]);
    EXPECT_EQ(255, px.At(2, 0)[0]);
    // All samples equal: no division by zero, a black picture.
    Load flat(BuildTiff(e, {0x80, 0x08, 0x80, 0x08, 0x80, 0x08}), L"picture.tif");
    ASSERT_EQ(kLoadOk, flat.result);
    EXPECT_EQ(0, flat.Rgba().At(2, 0)[0]);
}

TEST(TiffMetadata, IptcBecomesAPhotoshopResourceWithItsSize) {
    const uint32_t at = uint32_t(DataStart(9));
    auto e = GreyEntries(1, 1, at + 5, 1);
    e.push_back({33723, 7, 5, at});
    Bytes data = {0x1C, 0x02, 0x00, 0x00, 0x02, 0x77};
    Load load(BuildTiff(e, data), L"picture.tif", Load::Options(kLoadKeepMetadata));
    ASSERT_EQ(kLoadOk, load.result);
    const MetadataBlock* iptc = FindMetadataBlock(load.bitmap.metadata, kMetadataIptc);
    ASSERT_NE(nullptr, iptc);
    const uint8_t want[] = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0,
                            '8', 'B', 'I', 'M', 4, 4, 0, 0, 0, 0, 0, 5, 0x1C, 0x02, 0x00, 0x00, 0x02, 0};
    ASSERT_EQ(sizeof want, iptc->length);
    EXPECT_EQ(0, std::memcmp(want, iptc->data, sizeof want));
}

}  // namespace

namespace {

// A strip of old-form LZW (least significant bit first) is recognised by its
// first bytes and so is every later strip; the current form is not taken
// for it.
TEST(TiffLzw, OldFormStripsAreRecognised) {
    for (bool old : {true, false}) {
        SCOPED_TRACE(old ? "old form" : "current form");
        const Bytes strip1 = PackCodes({256, 'a', 'b', 'c', 'd', 257}, old);
        const Bytes strip2 = PackCodes({256, 'e', 'f', 'g', 'h', 257}, old);
        const uint32_t at = uint32_t(DataStart(9));
        const uint32_t data = at + 16;
        std::vector<tifftest::TiffEntry> e = {
            {256, 3, 1, 4}, {257, 3, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, 5}, {262, 3, 1, 1},
            {273, 4, 2, at}, {277, 3, 1, 1}, {278, 3, 1, 1}, {279, 4, 2, at + 8}};
        Bytes tail;
        auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) tail.push_back(uint8_t(v >> (8 * i))); };
        put32(data);
        put32(data + uint32_t(strip1.size()));
        put32(uint32_t(strip1.size()));
        put32(uint32_t(strip2.size()));
        tail.insert(tail.end(), strip1.begin(), strip1.end());
        tail.insert(tail.end(), strip2.begin(), strip2.end());
        Load load(BuildTiff(e, tail), L"picture.tif");
        ASSERT_EQ(kLoadOk, load.result);
        const auto px = load.Rgba();
        EXPECT_EQ('a', px.At(0, 0)[0]);
        EXPECT_EQ('d', px.At(3, 0)[0]);
        EXPECT_EQ('h', px.At(3, 1)[0]);
    }
}

}  // namespace

namespace {

// ThunderScan and SGILog strips through the whole reader.
TEST(TiffStrips, ThunderScanAndLogLuminancePictures) {
    const uint32_t at = uint32_t(DataStart(8));
    std::vector<tifftest::TiffEntry> thunder = {{256, 3, 1, 7}, {257, 3, 1, 1}, {258, 3, 1, 4}, {259, 3, 1, 32809},
                                                {262, 3, 1, 1}, {273, 4, 1, at}, {277, 3, 1, 1}, {279, 4, 1, 4}};
    Load t(BuildTiff(thunder, {0xC5, 0x03, 0x40 | (1 << 4) | (2 << 2) | 3, 0xCF}), L"picture.tif");
    ASSERT_EQ(kLoadOk, t.result);
    const auto tp = t.Rgba();
    EXPECT_EQ(85, tp.At(0, 0)[0]);
    EXPECT_EQ(102, tp.At(4, 0)[0]);
    EXPECT_EQ(255, tp.At(6, 0)[0]);

    std::vector<tifftest::TiffEntry> logl = {{256, 3, 1, 4}, {257, 3, 1, 1}, {258, 3, 1, 16}, {259, 3, 1, 34676},
                                             {262, 3, 1, 32844}, {273, 4, 1, at}, {277, 3, 1, 1}, {279, 4, 1, 10}};
    Load l(BuildTiff(logl, {130, 0x3F, 2, 0x00, 0x00, 4, 0x00, 0x00, 0x00, 0x00}), L"picture.tif");
    ASSERT_EQ(kLoadOk, l.result);
    EXPECT_EQ(181, l.Rgba().At(0, 0)[0]);
    EXPECT_EQ(181, l.Rgba().At(3, 0)[0]);
}

}  // namespace
