// The PNG reader's chunks in hand-made pictures: what a load keeps of large
// and many texts, malformed texts, texts a load does not keep, Cancel while
// the chunks are read, and chunks of no use or longer than the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "imagelib/readers/pngreader.h"
#include "pngico_support.h"
#include "tests/readers/fakeload.h"
#include "tests/support/peakrss.h"

namespace {

using namespace pngico;

constexpr uint32_t kKeepAll = kLoadKeepComment | kLoadKeepTexts | kLoadKeepMetadata;
constexpr size_t kMiB = size_t(1) << 20;

void AppendBe32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}

Bytes Chunk(const char* type, const Bytes& data, bool goodCrc = true) {
    Bytes c;
    AppendBe32(c, uint32_t(data.size()));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    const uLong crc = crc32(0, c.data() + 4, uInt(c.size() - 4));
    AppendBe32(c, uint32_t(crc) ^ (goodCrc ? 0u : 1u));
    return c;
}

Bytes Deflated(const std::string& text) {
    uLongf size = compressBound(uLong(text.size()));
    Bytes out(size);
    EXPECT_EQ(Z_OK, compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()), 9));
    out.resize(size);
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A text chunk of each kind: 't' tEXt, 'z' zTXt, 'i' iTXt, 'I' compressed iTXt.
Bytes TextChunk(char kind, const std::string& key, const std::string& value) {
    const Bytes k = Join({Text(key), {0}});
    switch (kind) {
    case 't': return Chunk("tEXt", Join({k, Text(value)}));
    case 'z': return Chunk("zTXt", Join({k, {0}, Deflated(value)}));
    case 'i': return Chunk("iTXt", Join({k, {0, 0}, Text("en"), {0}, {0}, Text(value)}));
    default: return Chunk("iTXt", Join({k, {1, 0}, {0}, {0}, Deflated(value)}));
    }
}

// A one-pixel grey picture (interlaced or not) with chunks before and after
// its image data.
Bytes OnePixelPng(const std::vector<Bytes>& before, const std::vector<Bytes>& after = {}, bool interlaced = false) {
    Bytes header;
    AppendBe32(header, 1);
    AppendBe32(header, 1);
    header.insert(header.end(), {8, 0, 0, 0, uint8_t(interlaced ? 1 : 0)});
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png = Join({png, Chunk("IHDR", header)});
    for (const Bytes& c : before) png = Join({png, c});
    png = Join({png, Chunk("IDAT", Deflated(std::string("\0\x80", 2)))});
    for (const Bytes& c : after) png = Join({png, c});
    return Join({png, Chunk("IEND", {})});
}

// A full load or an information query (comment in the info) with `flags`.
int LoadWay(bool query, const Bytes& png, uint32_t flags, Load* out) {
    if (!query) {
        LoadOptions o;
        InitLoadOptions(&o);
        o.flags = flags;
        return LoadBytes(png, L"t.png", o, out);
    }
    EnsureFormatRegistry();
    FileSource source;
    InitMemorySource(&source, png.data(), png.size());
    out->result = GetPictureInfoFromSource(&source, L"t.png", -1, flags, &out->info);
    return out->result;
}

const char* CommentOf(const Load& load) { return load.bitmap.comment ? load.bitmap.comment : load.info.comment; }

// Texts as "key: length" (the values are long).
std::vector<std::string> TextLengths(const Load& load) {
    std::vector<std::string> out;
    for (const std::string& t : load.Texts()) {
        const size_t colon = t.find(": ");
        out.push_back(t.substr(0, colon) + ": " + std::to_string(t.size() - colon - 2));
    }
    return out;
}

// A text of at most 1 MiB is kept whole; a longer one is dropped, and the
// texts beside it stay. All texts of a file come to at most 4 MiB: once they
// are spent, later texts are dropped unread.
TEST(PngTextLimits, EachTextAndAllTextsOfAFile) {
    const std::string limit(kMiB, 'c');
    const std::string over(kMiB + 1, 'c');
    for (const bool query : {false, true}) {
        for (const char kind : {'t', 'z', 'i', 'I'}) {
            SCOPED_TRACE(std::string(query ? "query, kind " : "load, kind ") + kind);
            Load kept;
            ASSERT_EQ(0, LoadWay(query, OnePixelPng({TextChunk(kind, "comment", limit)}), kKeepAll, &kept));
            ASSERT_NE(nullptr, CommentOf(kept));
            EXPECT_TRUE(CommentOf(kept) == limit);
            Load dropped;
            const Bytes png = OnePixelPng({TextChunk(kind, "comment", over), TextChunk(kind, "Title", "a title")});
            ASSERT_EQ(0, LoadWay(query, png, kKeepAll, &dropped));
            EXPECT_EQ(nullptr, CommentOf(dropped));
            EXPECT_EQ(std::vector<std::string>{"Title: 7"}, TextLengths(dropped));
        }
    }

    const std::string mib(kMiB, 't');
    std::vector<Bytes> five;
    for (int i = 1; i <= 5; ++i) five.push_back(TextChunk('z', "T" + std::to_string(i), mib));
    five.push_back(TextChunk('t', "Title", "after them"));
    for (const bool query : {false, true}) {
        SCOPED_TRACE(query ? "query" : "load");
        Load all;
        ASSERT_EQ(0, LoadWay(query, OnePixelPng(five), kKeepAll, &all));
        const std::string m = std::to_string(kMiB);
        EXPECT_EQ((std::vector<std::string>{"T1: " + m, "T2: " + m, "T3: " + m, "T4: " + m}), TextLengths(all));
    }

    // Texts after the image, read as the picture's rows are read row by row
    // (interlaced) or as they arrive.
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "plain");
        Load after;
        const Bytes png = OnePixelPng({}, {TextChunk('z', "Copyright", over), TextChunk('z', "Software", "a tool")},
                                      interlaced);
        ASSERT_EQ(0, LoadWay(false, png, kKeepAll, &after));
        EXPECT_EQ(std::vector<std::string>{"Software: 6"}, TextLengths(after));
    }
}

// A malformed text chunk is dropped alone: the picture loads and the next
// text is kept.
TEST(PngTextLimits, MalformedTextsAreDroppedAlone) {
    const Bytes good = TextChunk('t', "Title", "kept");
    const Bytes zipped = Deflated("a zipped text");
    const struct Case {
        const char* what;
        Bytes chunk;
    } cases[] = {
        {"checksum", Chunk("tEXt", Join({Text("Author"), {0}, Text("x")}), false)},
        {"compressed checksum", Chunk("zTXt", Join({Text("Author"), {0, 0}, zipped}), false)},
        {"empty keyword", Chunk("tEXt", Join({{0}, Text("x")}))},
        {"keyword of 80", Chunk("tEXt", Join({Text(std::string(80, 'k')), {0}, Text("x")}))},
        {"keyword without end", Chunk("tEXt", Text("Author"))},
        {"unknown method", Chunk("zTXt", Join({Text("Author"), {0, 1}, zipped}))},
        {"stream cut short", Chunk("zTXt", Join({Text("Author"), {0, 0}, Bytes(zipped.begin(), zipped.end() - 6)}))},
        {"not a stream", Chunk("zTXt", Join({Text("Author"), {0, 0}, Text("not zlib data")}))},
        {"international flag 2", Chunk("iTXt", Join({Text("Author"), {0, 2, 0}, {0}, {0}, Text("x")}))},
        {"international method 1", Chunk("iTXt", Join({Text("Author"), {0, 1, 1}, {0}, {0}, zipped}))},
        {"international without language end", Chunk("iTXt", Join({Text("Author"), {0, 0, 0}, Text("en"), Text("x")}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Load load;
        ASSERT_EQ(0, LoadWay(false, OnePixelPng({c.chunk, good}), kKeepAll, &load));
        EXPECT_EQ(std::vector<std::string>{"Title: kept"}, load.Texts());
        EXPECT_EQ(nullptr, CommentOf(load));
    }
}

#if defined(__linux__)
// Texts a load does not keep are never inflated: two texts of 7.9 MB each
// (about 8 KB in the file) cost no memory, whatever the load. A load that
// keeps texts inflates each only up to its limit. (Room is left for the
// child process, AddressSanitizer's shadow and its quarantine, which keeps
// every block a growing text left behind.)
TEST(PngTextLimits, TextsNotKeptAreNotInflated) {
    const std::string huge(7900000, 'a');
    const Bytes png = OnePixelPng({TextChunk('z', "Comment", huge), TextChunk('I', "Title", huge)});
    const struct Case {
        const char* what;
        bool query;
        uint32_t flags;
        int32_t box;
        uint64_t peak;
    } cases[] = {
        {"full load", false, 0, -1, 6 * kMiB},
        {"thumbnail", false, kLoadAcceptDamaged | kLoadReduced, 96, 6 * kMiB},
        {"information", true, 0, -1, 6 * kMiB},
        {"metadata only", true, kLoadKeepMetadata, -1, 6 * kMiB},
        {"texts without comments", false, kLoadKeepTexts, -1, 6 * kMiB},
        {"everything kept", false, kKeepAll, -1, 16 * kMiB},
    };
    EnsureFormatRegistry();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto peak = testing_support::PeakRssGrowth([&] {
            Load load;
            if (c.query) {
                LoadWay(true, png, c.flags, &load);
            } else {
                LoadOptions o;
                InitLoadOptions(&o);
                o.flags = c.flags;
                o.targetWidth = o.targetHeight = c.box;
                LoadBytes(png, L"t.png", o, &load);
            }
            if (load.result != 0) std::_Exit(1);
        });
        ASSERT_TRUE(peak.has_value());
        EXPECT_LT(*peak, c.peak);
    }
}
#endif

struct CancelCounter {
    int calls = 0;
    int answerAt = 1;  // the call that answers 1
};

int CountedCancel(uintptr_t user) {
    auto* c = reinterpret_cast<CancelCounter*>(user);
    return ++c->calls >= c->answerAt ? 1 : 0;
}

int CountedRowCancel(int32_t, int32_t, uintptr_t user) { return CountedCancel(user); }

// Cancel is asked while the chunks are read, not only once rows arrive: a
// file of many chunks, before its image, after it, or cut before it ever
// comes, and a long text stop at the call that answers (and are asked
// nothing after it).
TEST(PngCancel, AskedWhileTheChunksAreRead) {
    std::vector<Bytes> many;
    for (int i = 0; i < 300; ++i) many.push_back(TextChunk('t', "Note", "a note " + std::to_string(i)));
    const Bytes whole = OnePixelPng({}, many);
    Bytes cut = OnePixelPng(many);
    const uint8_t idat[] = {'I', 'D', 'A', 'T'};
    cut.resize(size_t(std::search(cut.begin(), cut.end(), idat, idat + 4) - cut.begin()) - 4);  // before the image
    const Bytes longText = OnePixelPng({TextChunk('z', "Comment", std::string(kMiB, 'c'))});
    Bytes longLanguage = OnePixelPng({Chunk("iTXt", Join({Text("Title"), {0, 0, 0}, Text(std::string(kMiB, 'e')),
                                                           {0, 0}, Text("a title")}))});
    longLanguage.resize(longLanguage.size() / 2);  // within the language tag
    const struct Case {
        const char* what;
        const Bytes& png;
        uint32_t flags;
        bool byRows;
        int answerAt;
    } cases[] = {
        {"cut, at the first call", cut, 0, false, 1},
        {"cut, asked as rows are", cut, 0, true, 1},
        {"cut, at the 50th call", cut, kKeepAll, false, 50},
        {"texts after the image", whole, 0, false, 100},
        {"within one long text", longText, kKeepAll, false, 6},
        // (No probing, which would read the file again.)
        {"within a long language tag, cut there", longLanguage, kKeepAll | kLoadExtensionOnly, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CancelCounter counter;
        counter.answerAt = c.answerAt;
        LoadOptions o;
        InitLoadOptions(&o);
        o.flags = c.flags;
        if (c.byRows) {
            o.rowCallback = CountedRowCancel;
            o.rowCallbackUser = reinterpret_cast<uintptr_t>(&counter);
        } else {
            o.cancelCallback = CountedCancel;
            o.cancelUser = reinterpret_cast<uintptr_t>(&counter);
        }
        Load load;
        EXPECT_EQ(kLoadCancelled, LoadBytes(c.png, L"t.png", o, &load));
        EXPECT_EQ(c.answerAt, counter.calls);
        EXPECT_EQ(nullptr, load.bitmap.pixels);
        EXPECT_EQ(nullptr, load.bitmap.comment);
    }
}

// Ancillary chunks before the image that the load has no use for are passed
// over unread (libpng would read an eXIf chunk a byte at a time): an eXIf
// chunk of 192 KB (IFDs that overlap) adds to the questions the load asks
// Cancel no more than its own chunk's question, once in each of the two
// readings of the chunks, where reading it would ask one every 64 KiB too;
// the picture is the same. The chunks the load uses are read past such a
// chunk: the resolution of a pHYs chunk after 256 KB of a private chunk.
TEST(PngChunks, ChunksOfNoUseBeforeTheImageAreNotRead) {
    const auto questions = [](const Bytes& png, Load* load) {
        CancelCounter counter;
        counter.answerAt = 1 << 30;
        LoadOptions o = RgbaOptions();
        o.cancelCallback = CountedCancel;
        o.cancelUser = reinterpret_cast<uintptr_t>(&counter);
        EXPECT_EQ(LoadBytes(png, L"t.png", o, load), 0);
        return counter.calls;
    };
    Load withExif, twin;
    const Bytes exif = ReadFixture("exif_overlap.png");
    ASSERT_GT(exif.size(), size_t(192000));
    const int asked = questions(exif, &withExif);
    const int twinAsked = questions(ReadFixture("exif_twin.png"), &twin);
    EXPECT_LE(asked - twinAsked, 2) << asked << " against " << twinAsked;
    ExpectSamePixels(twin.Pixels(), withExif.Pixels(), false);

    Bytes density;
    AppendBe32(density, 11811);  // 300 dots per inch
    AppendBe32(density, 3937);   // 100
    density.push_back(1);
    Load dense;
    questions(OnePixelPng({Chunk("prVt", Bytes(256 * 1024, 7)), Chunk("pHYs", density)}), &dense);
    EXPECT_EQ(dense.bitmap.xResolution, 300);
    EXPECT_EQ(dense.bitmap.yResolution, 100);
}

// What the reader holds beside the picture, as the load's budget counts it,
// watched from the cancel callback (asked at every chunk and every 64 KiB
// read).
struct HeldWatch {
    LoadContext* ctx = nullptr;
    uint64_t most = 0;
};

int WatchHeld(uintptr_t user) {
    auto* w = reinterpret_cast<HeldWatch*>(user);
    w->most = std::max(w->most, w->ctx->readerBytes);
    return 0;
}

// A chunk after the image that libpng holds whole goes to it in one piece,
// reserved in the load's budget: no more than the file holds of it, however
// long the chunk says it is (here 256 MB, within the default budget, of
// which the file holds 80 KB after the picture: the end chunk's length
// damaged, or a critical chunk of a kind libpng does not know). The picture
// before it is whole.
TEST(PngChunks, AChunkLongerThanTheFileReservesWhatTheFileHolds) {
    constexpr uint32_t kDeclared = 256 << 20;
    constexpr size_t kHeld = 80 * 1024;
    for (const char* type : {"IEND", "ABCD"}) {
        SCOPED_TRACE(type);
        Bytes png = OnePixelPng({});
        png.resize(png.size() - 12);  // its end chunk
        AppendBe32(png, kDeclared);
        png.insert(png.end(), type, type + 4);
        png.resize(png.size() + kHeld, 0x5A);
        testing_support::FakeLoad load;
        HeldWatch watch;
        watch.ctx = load.ctx();
        load.ctx()->options.cancelCallback = WatchHeld;
        load.ctx()->options.cancelUser = reinterpret_cast<uintptr_t>(&watch);
        EXPECT_EQ(load.Run([](PictureFile* f, LoadContext* c) { return ReadPng(f, c, nullptr); }, png), 0);
        EXPECT_EQ(load.RowsDelivered(), 1);
        EXPECT_GT(watch.most, kHeld / 2);  // the rest went in one piece
        EXPECT_LE(watch.most, png.size());
    }
}

}  // namespace
