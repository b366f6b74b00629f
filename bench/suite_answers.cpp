// Every answer a list of picture files gets from the image library, one
// tab-separated line per file and kind of load, so that two builds (before
// and after a change to the readers) can be compared line by line over other
// projects' suites of test pictures (scripts/compare-suites.sh).
//
//   suite_answers [--list FILE] [FILE...]   answer every file
//   suite_answers --known [--list FILE] [FILE...]
//                                           print the names whose extension
//                                           a registered format claims
//
// A line is: file, mode, result, damaged, width, height, pixel type, bytes
// per row, image count, hash, and for information queries the description.
// The hash (64-bit FNV-1a, hex) covers each row's pixels (not its padding)
// and the palette a picture of indexes uses; for information queries it
// covers width, height, format, image count, description, reader's note,
// text count and metadata blocks. Fields a mode does not have are "-".
// Each line is flushed as it is written, so that a file that crashes or
// hangs the library still leaves the answers before it.
//
// Modes (every load once strict and once with damage accepted, "+d"):
//   info      information query keeping the comment and metadata
//   full      the whole picture
//   r2 r4 r8  reduced loads kept at the reader's reduction, with a box that
//             has the JPEG readers decode at 1/2, 1/4 and 1/8 (other
//             readers fit the picture into it)
//   thumb70   a 70 x 70 box as the browser's thumbnail worker asks for it
//             (averaged fit, the EXIF thumbnail allowed)
//   page1     the second page, frame or layer, when the file has several
//             (with "info-page1", its information query)
//
// Uses only the library's public calls (load.h, bitmap.h, formats.h), so
// that the same source builds against older trees.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "imagelib/bitmap.h"
#include "imagelib/formats.h"
#include "imagelib/load.h"
#include "imagelib/metadata.h"

namespace {

constexpr uint32_t kInfoFlags = kLoadKeepComment | kLoadKeepMetadata;

struct Hash {
    uint64_t value = 14695981039346656037ull;
    void Add(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) value = (value ^ p[i]) * 1099511628211ull;
    }
    void AddNumber(int64_t n) { Add(&n, sizeof n); }
    void AddText(const char* text, size_t capacity) {
        const size_t length = text ? strnlen(text, capacity) : 0;
        AddNumber(int64_t(length));
        Add(text, length);
    }
};

// Names are UTF-8 on the command line and in lists.
std::wstring WideName(const std::string& name) {
    std::wstring wide;
    for (size_t i = 0; i < name.size();) {
        const auto lead = static_cast<uint8_t>(name[i]);
        const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        size_t next = i + 1;
        for (int k = 0; k < extra && next < name.size(); ++k, ++next)
            code = (code << 6) | (static_cast<uint8_t>(name[next]) & 0x3F);
        i = next;
        if (sizeof(wchar_t) == 2 && code >= 0x10000) {
            code -= 0x10000;
            wide.push_back(wchar_t(0xD800 + (code >> 10)));
            wide.push_back(wchar_t(0xDC00 + (code & 0x3FF)));
        } else {
            wide.push_back(wchar_t(code));
        }
    }
    return wide;
}

std::string PixelHash(const Bitmap& b) {
    if (!b.pixels || b.width < 1 || b.height < 1) return "-";
    Hash h;
    const bool bits = b.pixelType == kPixelBilevel;
    const size_t rowBytes = bits ? (size_t(b.width) + 7) / 8 : size_t(b.width) * b.bytesPerPixel;
    if (rowBytes == 0 || b.bytesPerRow < 0 || rowBytes > size_t(b.bytesPerRow)) return "bad-layout";
    // The bits past the width in a bilevel row's last byte are padding.
    const auto tailMask = static_cast<uint8_t>(bits && (b.width % 8) ? 0xFF << (8 - b.width % 8) : 0xFF);
    for (int32_t y = 0; y < b.height; ++y) {
        const uint8_t* row = b.pixels + size_t(y) * size_t(b.bytesPerRow);
        h.Add(row, rowBytes - 1);
        const uint8_t last = row[rowBytes - 1] & tailMask;
        h.Add(&last, 1);
    }
    if (b.palette && b.pixelType == kPixelPalette) {
        const size_t entries = b.paletteCount >= 1 && b.paletteCount <= 256 ? size_t(b.paletteCount) : 256;
        for (size_t plane = 0; plane < 4; ++plane) h.Add(b.palette + plane * 256, entries);
        h.AddNumber(b.transparentIndex);
    }
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h.value));
    return text;
}

std::string InfoHash(const ImageInfo& info) {
    Hash h;
    h.AddNumber(info.width);
    h.AddNumber(info.height);
    h.AddNumber(info.formatIndex);
    h.AddNumber(info.imageCount);
    h.AddText(info.description, sizeof info.description);
    h.AddText(info.subFormat, sizeof info.subFormat);
    h.AddNumber(info.textCount);
    int64_t blocks = 0;
    for (const MetadataBlock* m = info.metadata; m && blocks < 1000000; m = m->next) ++blocks;
    h.AddNumber(blocks);
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h.value));
    return text;
}

// The description as one field: no tabs or line ends.
std::string Field(const char* text, size_t capacity) {
    std::string out(text, strnlen(text, capacity));
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return out.empty() ? "-" : out;
}

void PrintLine(const std::string& file, const char* mode, const std::string& rest) {
    std::printf("%s\t%s\t%s\n", file.c_str(), mode, rest.c_str());
    std::fflush(stdout);
}

// The information query; fills `out` with the picture's size and page count.
void AnswerInfo(const std::string& file, const std::wstring& name, uint32_t page, ImageInfo* out) {
    ImageInfo info{};
    const int result = page == 0 ? QueryPictureInfo(name.c_str(), -1, kInfoFlags, &info)
                                 : QueryPagePictureInfo(name.c_str(), -1, kInfoFlags, page, &info);
    char text[160];
    std::snprintf(text, sizeof text, "%d\t%d\t%d\t%d\t-\t-\t%u\t", result, info.damaged, info.width, info.height,
                  info.imageCount);
    PrintLine(file, page == 0 ? "info" : "info-page1",
              text + InfoHash(info) + "\t" + Field(info.description, sizeof info.description));
    if (out) {
        out->width = info.width;
        out->height = info.height;
        out->imageCount = info.imageCount;
    }
    FreePictureInfo(&info);
}

void AnswerLoad(const std::string& file, const std::wstring& name, const std::string& mode, const LoadOptions& o) {
    Bitmap bitmap{};
    ImageInfo info{};
    const int result = LoadPictureFromFile(name.c_str(), &bitmap, &o, &info);
    char text[160];
    std::snprintf(text, sizeof text, "%d\t%d\t%d\t%d\t%u\t%d\t%u\t", result, info.damaged, bitmap.width,
                  bitmap.height, bitmap.pixelType, bitmap.bytesPerRow, info.imageCount);
    PrintLine(file, mode.c_str(), text + PixelHash(bitmap));
    FreeBitmap(&bitmap);
    FreePictureInfo(&info);
}

// Both ways of a load: strict, then with damage accepted.
void AnswerBoth(const std::string& file, const std::wstring& name, const std::string& mode, LoadOptions o) {
    AnswerLoad(file, name, mode, o);
    o.flags |= kLoadAcceptDamaged;
    AnswerLoad(file, name, mode + "+d", o);
}

void AnswerFile(const std::string& file) {
    const std::wstring name = WideName(file);
    ImageInfo facts{};
    AnswerInfo(file, name, 0, &facts);

    LoadOptions full;
    InitLoadOptions(&full);
    AnswerBoth(file, name, "full", full);

    // The JPEG readers reduce by the picture's width over the box's height
    // or its height over the box's width, whichever is smaller: a square box
    // of the shorter side over n has them decode at 1/n, whatever the shape.
    const int32_t shorter = std::max(1, std::min(facts.width, facts.height));
    for (int32_t n : {2, 4, 8}) {
        LoadOptions o = full;
        o.flags |= kLoadReduced;
        o.keepReaderReduction = 1;
        o.targetWidth = std::max(1, shorter / n);
        o.targetHeight = o.targetWidth;
        AnswerBoth(file, name, "r" + std::to_string(n), o);
    }

    LoadOptions thumb = full;
    thumb.pixelOrder = 1;
    thumb.flags = kLoadReduced | kLoadPreferThreeBytes;
    thumb.rowAlignment = 4;
    thumb.targetWidth = 70;
    thumb.targetHeight = 70;
    thumb.embeddedThumbnailMode = 1;
    AnswerBoth(file, name, "thumb70", thumb);

    if (facts.imageCount > 1) {
        AnswerInfo(file, name, 1, nullptr);
        LoadOptions page = full;
        page.imageIndex = 1;
        AnswerBoth(file, name, "page1", page);
    }
}

int Usage() {
    std::fprintf(stderr, "usage: suite_answers [--known] [--list FILE] [FILE...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool knownOnly = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--known") {
            knownOnly = true;
        } else if (arg == "--list" && i + 1 < argc) {
            std::ifstream list(argv[++i]);
            if (!list) {
                std::fprintf(stderr, "suite_answers: cannot read %s\n", argv[i]);
                return 2;
            }
            for (std::string line; std::getline(list, line);)
                if (!line.empty()) files.push_back(line);
        } else if (arg.rfind("--", 0) == 0) {
            return Usage();
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) return Usage();
    InitFormatRegistry();
    for (const std::string& file : files) {
        if (!knownOnly)
            AnswerFile(file);
        else if (IsKnownExtension(WideName(file).c_str()))
            std::printf("%s\n", file.c_str());
    }
    return 0;
}
