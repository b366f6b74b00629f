// PNG files of many compressed texts against genuine PNG pictures of the
// same file size, loaded from files as the program loads them: a thumbnail
// (the browser's reduced load into 96 x 96), a full load (the view's flags),
// a full load that keeps every text (the tools' flags) and two information
// queries (no flags, as the batch tools ask; comment and metadata, as the
// properties sheet asks). The texts are 7.9 MB each, compressed to 7.7 KB:
//   ztxt100   100 zTXt texts "Comment" (770 KB)
//   itxt100   100 compressed iTXt texts (770 KB)
//   query     420 zTXt texts (3.2 MB)
//   ztxt1000  1000 zTXt texts (7.7 MB)
// Each ratio is the text file's time over the genuine picture's, in
// alternating rounds (bench/interleaved.h). Goal: at most 2.0x, except the
// loads that keep texts, whose work the texts' limits bound (1 MiB a text,
// 4 MiB a file): they are reported with their time. Besides, for each text
// file: the longest time the load went without asking Cancel, the time from
// the Cancel to the load's return (goal: under 0.25 s together), and the
// peak memory each load added (in a child process).
//
//   taskset -c 5 bench_pngtext [rounds [name...]]     (default 15 rounds, all files)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <malloc.h>
#include <zlib.h>

#include "bench/interleaved.h"
#include "bench/photopng.h"
#include "imagelib/fileio.h"
#include "imagelib/formats.h"
#include "imagelib/load.h"
#include "imagelib/textutil.h"
#include "tests/support/peakrss.h"
#include "tests/support/testfiles.h"

namespace {

using Bytes = std::vector<uint8_t>;

void AppendBe32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}

void AppendChunk(Bytes& png, const char* type, const Bytes& data) {
    const size_t at = png.size();
    AppendBe32(png, uint32_t(data.size()));
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    AppendBe32(png, uint32_t(crc32(0, png.data() + at + 4, uInt(png.size() - at - 4))));
}

Bytes Deflated(const Bytes& data) {
    uLongf size = compressBound(uLong(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), uLong(data.size()), 9) != Z_OK) return {};
    out.resize(size);
    return out;
}

// A one-pixel grey PNG with `count` texts of 7.9 MB before its image data.
Bytes TextFile(int count, bool international) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    AppendBe32(header, 1);
    AppendBe32(header, 1);
    header.insert(header.end(), {8, 0, 0, 0, 0});
    AppendChunk(png, "IHDR", header);
    const Bytes text = Deflated(Bytes(7900000, 'a'));
    Bytes chunk = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
    if (international) chunk.insert(chunk.end(), {1, 0, 0, 0});  // compressed, no language or translation
    else chunk.push_back(0);
    chunk.insert(chunk.end(), text.begin(), text.end());
    for (int i = 0; i < count; ++i) AppendChunk(png, international ? "iTXt" : "zTXt", chunk);
    AppendChunk(png, "IDAT", Deflated(Bytes{0, 0x80}));
    AppendChunk(png, "IEND", {});
    return png;
}

// A photograph-like picture of `width` x `height`; empty when netpbm is
// missing.
Bytes Photo(int width, int height) {
    const std::string png = bench_support::MakePhotoPng("pv_pngtext_photo.png", width, height, false);
    if (png.empty()) return {};
    Bytes bytes = testing_support::ReadBytes(Utf8ToWide(png.c_str()));
    std::remove(png.c_str());
    return bytes;
}

// A genuine picture within a tenth of `bytes` in size (4:3, the side found
// from a first try); empty when none could be made.
Bytes GenuineOfSize(size_t bytes) {
    int width = 800;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int height = width * 3 / 4;
        Bytes photo = Photo(width, height);
        if (photo.empty()) return {};
        const double ratio = double(bytes) / double(photo.size());
        if (ratio > 0.9 && ratio < 1.1) return photo;
        width = int(width * std::sqrt(ratio));
    }
    return {};
}

std::wstring WriteTemp(const char* name, const Bytes& bytes) {
    const std::wstring path = Utf8ToWide((bench_support::TempDir() + "/" + name).c_str());
    testing_support::WriteBytes(path, bytes);
    return path;
}

// Times are processor time, as the ratios' are: on a shared machine a load
// that waits for its core waits as long for any answer.
struct Asks {
    double last = bench_support::ProcessorSeconds();
    double longest = 0;      // seconds between two asks (or from the start to the first)
    int answerAt = 0;        // the ask that answers Cancel; 0 never
    int calls = 0;
    double answered = 0;
};

int RecordAsk(uintptr_t user) {
    auto* a = reinterpret_cast<Asks*>(user);
    const double now = bench_support::ProcessorSeconds();
    a->longest = std::max(a->longest, now - a->last);
    a->last = now;
    if (++a->calls != a->answerAt) return 0;
    a->answered = now;
    return 1;
}

// The loads measured; `keeps` loads keep texts, so the texts' limits bound
// their work rather than the genuine picture.
struct Way {
    const char* name;
    bool query;
    uint32_t flags;
    int32_t box;
    bool keeps;
};
const Way kWays[] = {
    {"thumbnail", false, kLoadAcceptDamaged | kLoadPreferThreeBytes | kLoadExtensionOnly | kLoadReduced, 96, false},
    {"full load", false, kLoadAcceptDamaged | kLoadPreferThreeBytes | kLoadExtensionOnly, -1, false},
    {"full load keeping texts", false, kLoadKeepComment | kLoadKeepTexts | kLoadKeepMetadata, -1, true},
    {"information", true, 0, -1, false},
    {"information with comment", true, kLoadKeepComment | kLoadKeepMetadata, -1, true},
};

// The peak memory `work` adds in a child process. The heap's free pages go
// back to the system first: the child would otherwise reuse pages that the
// earlier loads left resident, and show no growth.
template <typename Work>
std::optional<uint64_t> PeakOf(Work&& work) {
    malloc_trim(0);
    return testing_support::PeakRssGrowth(work);
}

int Run(const Way& w, const std::wstring& path, Asks* asks = nullptr) {
    if (w.query) {
        ImageInfo info;
        const int r = QueryPictureInfo(path.c_str(), -1, w.flags, &info);
        FreePictureInfo(&info);
        return r;
    }
    LoadOptions o;
    InitLoadOptions(&o);
    o.flags = w.flags;
    o.pixelOrder = 1;
    o.targetWidth = o.targetHeight = w.box;
    o.keepReaderReduction = w.box > 0 ? 1 : 0;
    if (asks) {
        o.cancelCallback = RecordAsk;
        o.cancelUser = reinterpret_cast<uintptr_t>(asks);
    }
    Bitmap b{};
    const int r = LoadPictureFromFile(path.c_str(), &b, &o, nullptr);
    FreeBitmap(&b);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 0;
    std::vector<std::string> chosen;
    if (!bench_support::ParseRoundsAndNames(argc, argv, 15, {"ztxt100", "itxt100", "query", "ztxt1000"}, &rounds,
                                            &chosen))
        return 2;
    InitFormatRegistry();
    const struct {
        const char* name;
        int count;
        bool international;
    } kFiles[] = {{"ztxt100", 100, false}, {"itxt100", 100, true}, {"query", 420, false}, {"ztxt1000", 1000, false}};
    bool allMet = true;
    int measured = 0;
    for (const auto& f : kFiles) {
        if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), f.name) == chosen.end()) continue;
        const Bytes texts = TextFile(f.count, f.international);
        const Bytes genuine = GenuineOfSize(texts.size());
        if (genuine.empty()) {
            std::printf("pnmtopng is not available\n");
            return 1;
        }
        const std::wstring textPath = WriteTemp("pv_pngtext_texts.png", texts);
        const std::wstring genuinePath = WriteTemp("pv_pngtext_genuine.png", genuine);
        std::printf("%s: %zu bytes of texts against a picture of %zu bytes\n", f.name, texts.size(), genuine.size());
        for (const Way& w : kWays) {
            // The whole picture is expected; a thumbnail accepts damage.
            if (Run(w, textPath) != 0 || Run(w, genuinePath) != 0) {
                std::printf("  %s: a load failed\n", w.name);
                return 1;
            }
            const auto r = bench_support::TimeAgainstPeer(rounds, [&] { Run(w, textPath); },
                                                          [&] { Run(w, genuinePath); });
            if (w.keeps) {
                std::printf("  %-34s %.3fx the picture, %.2f ms / %.2f ms (bounded by the texts' limits)\n", w.name,
                            r.median, r.oursSeconds * 1e3, r.peerSeconds * 1e3);
            } else {
                bench_support::PrintRatio(w.name, "the picture", r, 2.0);
                allMet = allMet && r.median <= 2.0;
                ++measured;
            }
        }
        for (const Way& w : kWays) {
            const auto peak = PeakOf([&] { Run(w, textPath); });
            const auto peakGenuine = PeakOf([&] { Run(w, genuinePath); });
            if (peak && peakGenuine)
                std::printf("  %-34s peak memory %.1f MB (the picture: %.1f MB)\n", w.name, double(*peak) / 1e6,
                            double(*peakGenuine) / 1e6);
            if (w.query) continue;  // an information query has no callbacks
            // Cancel answered at the 10th ask: how long the load went
            // without asking (also in a whole load), and from the answer
            // to its return.
            Asks asks;
            asks.answerAt = 10;
            const int r = Run(w, textPath, &asks);
            const double toReturn = bench_support::ProcessorSeconds() - asks.answered;
            Asks whole;
            Run(w, textPath, &whole);
            const double longest = std::max(asks.longest, whole.longest);
            const bool answered = asks.calls >= asks.answerAt;
            const bool met = answered && r == 15 && longest + toReturn < 0.25;
            if (answered)
                std::printf("  %-34s Cancel: result %d, at most %.2f ms between asks, %.3f ms from the answer to "
                            "the return; goal < 250 ms%s\n",
                            w.name, r, longest * 1e3, toReturn * 1e3, met ? "" : "  MISSED");
            else
                std::printf("  %-34s Cancel: asked %d times in all (result %d), at most %.2f ms between asks; "
                            "goal < 250 ms  MISSED\n",
                            w.name, asks.calls, r, longest * 1e3);
            allMet = allMet && met;
            ++measured;
        }
        DeletePictureFile(textPath.c_str());
        DeletePictureFile(genuinePath.c_str());
    }
    return bench_support::PrintVerdict(measured, allMet);
}
