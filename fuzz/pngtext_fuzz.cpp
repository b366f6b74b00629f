// The PNG reader's text chunks. The input describes chunks, which this target
// wraps into a one-pixel PNG with true checksums (mutated bytes would
// otherwise only ever break a checksum), placed before and after the image
// data; the PNG is then loaded or queried with the keep flags and a Cancel
// the input chooses.
//
// Input: three control bytes, then chunks.
//  - byte 0: bit 0 keeps comments, 1 keyed texts, 2 metadata; bit 3 queries
//    the picture instead of loading it; bit 4 interlaces it; bit 5 answers
//    Cancel through the row callback rather than the cancel callback.
//  - byte 1: the call of the callback that answers Cancel; 0 never.
//  - byte 2: how many of the chunks stand before the image data.
//  - each chunk: a kind byte (bits 0-1: tEXt, zTXt, iTXt or an ancillary
//    chunk of no meaning; bit 2: a wrong checksum; bit 3: what follows the
//    text's header is deflated here first), a two-byte big-endian length,
//    then that many bytes (fewer at the end of the input).
// Whatever is kept stays within the reader's limits, and an answered Cancel
// always ends the load with 15.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "load_fuzz.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kTextLimit = size_t(1) << 20;
constexpr size_t kTextsLimit = size_t(4) << 20;

void AppendBe32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}

void AppendChunk(Bytes& png, const char* type, const Bytes& data, bool goodCrc = true) {
    const size_t at = png.size();
    AppendBe32(png, uint32_t(data.size()));
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const uLong crc = crc32(0, png.data() + at + 4, uInt(png.size() - at - 4));
    AppendBe32(png, uint32_t(crc) ^ (goodCrc ? 0u : 0x10u));
}

// Where a text chunk's compressed part begins (after the keyword, its zero
// and the fields up to the text), or the data's size when there is none.
size_t CompressedPartAt(int kind, const Bytes& data) {
    size_t at = 0;
    const auto pastZero = [&]() {
        while (at < data.size() && data[at] != 0) ++at;
        at = at < data.size() ? at + 1 : data.size();
    };
    pastZero();  // the keyword
    if (kind == 1) return std::min(at + 1, data.size());
    at = std::min(at + 2, data.size());  // the flag and the method
    pastZero();  // the language
    pastZero();  // the translated keyword
    return at;
}

Bytes Deflate(const uint8_t* data, size_t size) {
    uLongf length = compressBound(uLong(size));
    Bytes out(length);
    if (compress2(out.data(), &length, data, uLong(size), 9) != Z_OK) return Bytes(data, data + size);
    out.resize(length);
    return out;
}

struct Cancel {
    int calls = 0;
    int answerAt = 0;
    bool answered = false;
};

int AskCancel(uintptr_t user) {
    auto* c = reinterpret_cast<Cancel*>(user);
    if (c->answerAt > 0 && ++c->calls >= c->answerAt) c->answered = true;
    return c->answered ? 1 : 0;
}

int AskRowCancel(int32_t, int32_t, uintptr_t user) { return AskCancel(user); }

// Reads every kept byte; checks each text against the limits and returns
// the bytes of all texts kept.
size_t CheckTexts(const char* comment, const ImageInfo& info) {
    volatile unsigned sink = 0;
    size_t total = 0;
    if (comment) {
        const size_t n = std::strlen(comment);
        fuzzing::Check(n <= kTextLimit);
        total += n;
    }
    for (int i = 0; i < info.textCount; ++i) {
        const char* t = info.texts[i];
        const char* value = std::strstr(t, ": ");
        fuzzing::Check(value && value - t < 80 && std::strlen(value + 2) <= kTextLimit);
        total += std::strlen(value + 2);
        for (const char* p = t; *p; ++p) sink = sink + unsigned(*p);
    }
    (void)sink;
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    fuzzing::EnsureRegistry();
    const uint8_t knobs = data[0];
    Cancel cancel;
    cancel.answerAt = data[1];
    const size_t before = data[2];

    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    AppendBe32(header, 1);
    AppendBe32(header, 1);
    header.insert(header.end(), {8, 0, 0, 0, uint8_t(knobs & 16 ? 1 : 0)});
    AppendChunk(png, "IHDR", header);
    const uint8_t pixel[] = {0, 0x80};
    const Bytes image = Deflate(pixel, sizeof pixel);
    size_t chunks = 0;
    bool imagePlaced = false;
    for (size_t at = 3; at + 3 <= size; ++chunks) {
        if (chunks == before) {
            AppendChunk(png, "IDAT", image);
            imagePlaced = true;
        }
        const uint8_t kind = data[at];
        const size_t length = std::min<size_t>(size_t(data[at + 1]) << 8 | data[at + 2], size - at - 3);
        Bytes body(data + at + 3, data + at + 3 + length);
        at += 3 + length;
        static const char* const kTypes[] = {"tEXt", "zTXt", "iTXt", "prVt"};
        const int type = kind & 3;
        if ((kind & 8) && (type == 1 || type == 2)) {
            const size_t from = CompressedPartAt(type, body);
            Bytes packed(body.begin(), body.begin() + std::ptrdiff_t(from));
            const Bytes deflated = Deflate(body.data() + from, body.size() - from);
            packed.insert(packed.end(), deflated.begin(), deflated.end());
            body = packed;
        }
        AppendChunk(png, kTypes[type], body, !(kind & 4));
    }
    if (!imagePlaced) AppendChunk(png, "IDAT", image);
    AppendChunk(png, "IEND", {});

    const uint32_t flags = (knobs & 1 ? kLoadKeepComment : 0) | (knobs & 2 ? kLoadKeepTexts : 0) |
                           (knobs & 4 ? kLoadKeepMetadata : 0);
    if (knobs & 8) {
        FileSource source;
        InitMemorySource(&source, png.data(), png.size());
        ImageInfo info;
        const int r = GetPictureInfoFromSource(&source, L"fuzz.png", -1, flags, &info);
        fuzzing::Check(fuzzing::KnownResult(r));
        fuzzing::Check(CheckTexts(info.comment, info) <= kTextsLimit);
        volatile unsigned sink = fuzzing::TouchMetadata(info.metadata);
        (void)sink;
        FreePictureInfo(&info);
        return 0;
    }
    LoadOptions options;
    InitLoadOptions(&options);
    options.flags = flags;
    if (knobs & 32) {
        options.rowCallback = AskRowCancel;
        options.rowCallbackUser = reinterpret_cast<uintptr_t>(&cancel);
    } else {
        options.cancelCallback = AskCancel;
        options.cancelUser = reinterpret_cast<uintptr_t>(&cancel);
    }
    Bitmap bitmap{};
    ImageInfo info;
    const int r = LoadPictureFromMemory(png.data(), png.size(), L"fuzz.png", &bitmap, &options, &info);
    fuzzing::Check(fuzzing::KnownResult(r));
    fuzzing::Check((r == kLoadOk) == (bitmap.pixels != nullptr));
    fuzzing::Check(!cancel.answered || r == kLoadCancelled);
    fuzzing::Check(CheckTexts(bitmap.comment, info) <= kTextsLimit);
    volatile unsigned sink = fuzzing::TouchPixels(bitmap) + fuzzing::TouchMetadata(bitmap);
    (void)sink;
    FreeBitmap(&bitmap);
    FreePictureInfo(&info);
    return 0;
}
