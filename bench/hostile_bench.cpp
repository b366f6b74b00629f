// Hostile files against genuine pictures of the same size and kind:
// a progressive JPEG whose last scan is repeated 990 times (8000 x 8000 and
// 16000 x 16000, grey), one in arithmetic coding whose first scan is, and
// TIFF files whose 20 or 100 JPEG strips all point at one such stream of
// 4000 x 4000; TIFF files of a few bytes whose tiles of a picture 10825 wide
// never come (the first, or the second after a first that does), against
// genuine tiled files of one small tile (and, for the second, the genuine
// picture of its first tile, which decodes what its tile that came does),
// and one of 65,536 pages chained
// backwards against its first page alone and a genuine file of 136 pages;
// each loaded three ways: as the browser's thumbnail worker
// loads a picture (fitted into 70 x 70, damaged files accepted, EXIF
// thumbnails taken), as the image view loads one to show (fitted into the
// 240 x 320 screen, no embedded preview) and whole. The files are made once
// by make_hostile.py into a temporary folder (see there); the genuine peers
// are a photograph mosaic (progressive; for TIFF, progressive and baseline
// strips of 4000 x 80000) and the flat picture whose scan the hostile JPEG
// repeats.
// More JPEG forms, of 8000 x 8000 colour: a sequential file in arithmetic
// coding of one scan a component whose luma scan is repeated 330 times, and
// a photograph with 1, 10 or 40 APP1 segments whose EXIF thumbnails are a
// few hundred bytes declaring the picture's size, or 40 holding the largest
// thumbnail its thumbnail load takes in the longest progression there is,
// damaged at its end; against the photograph mosaic (arithmetic coded, or
// baseline) and the flat file whose scan is repeated.
// PNG forms: 2 GiB of zeros compressed (2 MB) after the last row of a 1 x 1
// interlaced picture, of the first frame of a two-frame animation, and of the
// interlaced picture inside an icon, against a photograph mosaic of about
// their file size (interlaced; two frames; the same inside an icon).
// TIFF files of Deflate strips that all point at one stream (a row of
// 399,999 zeros, about 390 bytes: 780 strips in 6.7 KB, 399,999 in 3.2 MB).
// Both are valid pictures, loaded whole: the stream is decoded once and its
// rows replayed, so their cost is their output's. The small one is set
// against the same picture with each strip its own copy of the stream; the
// large one (whose copy would take 156 MB) against the most compressible
// genuine file of its size, which it cannot match: its 399,999 rows are
// each handed over. For scale only: photographs of their size, and the
// small one against the most compressible genuine file of its size.
// Camera RAW files (a DNG followed by 64 MiB of JPEG marker segments, 256
// of which start a JPEG whose header runs along them) are set against the
// same size without the starts, and that clean file is cancelled on its own.
// The longest valid JPEG progressions (896 scans a component) of a flat
// picture of 8000 x 8000, grey in Huffman and arithmetic coding, colour
// with chroma halved both ways and at full resolution, against the
// photograph mosaic (progressive, of the same layout) and the flat
// picture's genuine file: their thumbnail and view loads decode at an
// eighth, which reads their DC scans alone (and, of chroma halved both
// ways, the scans of the 25 coefficients its 2 x 2 inverse DCT reads);
// their full load decodes every scan, the format's own cost (shown, no
// goal), and so does a thumbnail load with the AC scans decoded as well
// (timed once, "every scan decoded").
// TIFF page walks over directories that overlap (60,000 directories 4 bytes
// apart, each declaring 20,000 entries, after a one-pixel page; the chain
// looping back to that page or ending), against the sound file of 65,536
// pages, which is of about their size, and the one page alone for scale;
// these and pages65536 also get an information query timed against their
// peers'. The query takes no Cancel callback: its whole time is the
// longest a Cancel can wait for it.
// EXIF directories that overlap (64 of 5,000 entries 4 bytes apart in each
// of 1000 JPEG APP1 segments; 64 of 65,535 entries in a PNG eXIf chunk),
// against genuine files of the same kind and size, with the information
// query timed as well.
// Valid TIFF files whose strips, tiles or planes name the same stored bytes
// (a scanned page whose blank half names one strip, grey in three planes
// naming the same strips, tiles all naming one blank or patterned tile, 250
// strips and 1,000 PackBits strips naming one; a lower half naming the
// strips of the upper half, 17 strips named in turn, uncompressed strips
// naming 10 in turn, tiles cut by the edges naming one whole tile, tall flat
// strips each named twice, two strips of 16000 x 16000 naming one stream)
// against their genuine twins, each block stored on its own; the later forms
// in peak memory too (goal: about twice at most). A small TIFF of 30 strips
// against the same picture as a BMP, for what finding twins costs a file
// that has none.
// Genuine progressive pictures ("genuine": the mosaics, grey and colour, and
// its JPEG strips in a TIFF file) loaded as thumbnails and for the view,
// against the same loads decoding every scan (goal: no slower).
//
// For each form it prints:
//  - the time of the hostile load over the genuine one's, the median of
//    interleaved rounds with its quartiles, in processor time (goal: at most
//    2, as "about 2" is read here); peers shown for scale have no goal;
//  - the time from a cancel raised by another thread, at 5, 25, 50, 75 and
//    95 % of the hostile load's own time, to the load's return (goal: under
//    0.25 s), and the longest time between two questions of the load's
//    cancel callback;
//  - the peak memory of each load (measured in a forked child) against the
//    load budget.
// Loads that a budget or a size refuses are timed and shown with their
// result. Run it pinned to one core (taskset -c N): the raising thread then
// shares the core with the load, as the worker shares it with the window.
//
//   bench_hostile [rounds [jpeg8000|jpeg16000|arith8000|tiff20|tiff100|arithseq8000|exif1|exif10|exif40|exiflongest|
//                          pngtail|apngtail|icotail|raw256|rawtables256|rawclean|tile16|tile1|tile-second16|pages65536|
//                          deflate-shared-small|deflate-shared-large|longest8000|longestarith8000|
//                          longestcolour8000|longestcolour444-8000|pages-overlap-loop|pages-overlap-end|
//                          exifoverlap|exifdirectories|pngexif|pngicc|
//                          shared-page|shared-planes|shared-tiles-blank|shared-tiles-motif|shared-strips-250|
//                          shared-packbits-1000|shared-halves|shared-cycle17|shared-uncompressed|
//                          shared-edge-tiles|shared-edge-jpeg-tiles|shared-tall-flat|shared-two-huge|strips30|
//                          genuine...]]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/interleaved.h"
#include "imagelib/formats.h"
#include "imagelib/load.h"
#include "imagelib/readers/jpegglue.h"
#include "shell/pictureload.h"
#include "tests/support/peakrss.h"

#ifndef PV_BENCH_SOURCE_DIR
#error "PV_BENCH_SOURCE_DIR names the bench folder (for make_hostile.py)"
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kRatioGoal = 2.0;
constexpr double kCancelGoalSeconds = 0.25;
constexpr int32_t kThumbBox = 70;  // the browser's thumbnail box
constexpr int32_t kViewWidth = 240, kViewHeight = 320;  // the image view's box: the screen

// The three loads each file gets.
enum class Load { kThumbnail, kView, kFull };
constexpr Load kLoads[] = {Load::kThumbnail, Load::kView, Load::kFull};

const char* NameOf(Load load) {
    switch (load) {
    case Load::kThumbnail: return "thumbnail";
    case Load::kView: return "view";
    default: return "full load";
    }
}

struct Form {
    const char* name;
    const char* hostile;
    std::vector<const char*> peers;
    std::vector<const char*> scale;  // peers shown for scale, without a goal
    // The full load does the work the format asks for: its time is shown
    // against the peers, with no goal.
    bool fullIsTheFormatsCost = false;
    // The information query is timed too (against the same peers).
    bool timeInfoQuery = false;
    // Each load's peak memory is held against the first peer's (goal: about
    // twice at most), not only against the budget.
    bool memoryAgainstPeer = false;
};

const Form kForms[] = {
    {"jpeg8000", "hostile-8000.jpg", {"photo-8000.jpg", "flat-8000.jpg"}},
    {"jpeg16000", "hostile-16000.jpg", {"photo-16000.jpg", "flat-16000.jpg"}},
    {"arith8000", "hostile-arith-8000.jpg", {"photo-8000.jpg", "flat-arith-8000.jpg"}},
    {"tiff20", "hostile-strips-20.tif", {"photo-strips-20.tif", "baseline-strips-20.tif"}},
    {"tiff100", "hostile-strips-100.tif", {"photo-strips-20.tif", "baseline-strips-20.tif"}},
    // JPEG: a sequential file repeating a scan; EXIF thumbnails.
    {"arithseq8000", "hostile-arith-seq-8000.jpg", {"photo-arith-8000.jpg", "flat-arith-seq-8000.jpg"}},
    {"exif1", "exif-1-8000.jpg", {"photo-colour-8000.jpg"}},
    {"exif10", "exif-10-8000.jpg", {"photo-colour-8000.jpg"}},
    {"exif40", "exif-40-8000.jpg", {"photo-colour-8000.jpg"}},
    {"exiflongest", "exif-longest-8000.jpg", {"photo-colour-8000.jpg"}},
    // PNG: compressed data after the last row.
    {"pngtail", "hostile-png-tail.png", {"photo-i.png"}},
    {"apngtail", "hostile-apng-tail.png", {"photo-apng.png"}},
    {"icotail", "hostile-ico-tail.ico", {"photo-i.ico"}},
    // Camera RAW: 64 MiB of comment or Huffman table segments after a small
    // DNG, 256 of them holding a JPEG start, against the same size without
    // them; that clean file of 67 MB on its own for its cancel.
    {"raw256", "raw-comments-256.dng", {"raw-comments-0.dng"}},
    {"rawtables256", "raw-tables-256.dng", {"raw-comments-0.dng"}},
    {"rawclean", "raw-comments-0.dng", {}},
    // TIFF tiles and pages.
    {"tile16", "hostile-tile16.tif", {"genuine-tile-flat.tif", "genuine-tile-photo.tif"}},
    {"tile1", "hostile-tile1.tif", {"genuine-tile-flat.tif", "genuine-tile-photo.tif"}},
    {"tile-second16", "hostile-tile-second16.tif",
     {"genuine-tile-flat.tif", "genuine-tile-photo.tif", "genuine-tile-zeros16.tif"}},
    {"pages65536", "hostile-pages-65536.tif", {"one-page.tif", "genuine-pages.tif"}, {}, false, true},
    // TIFF Deflate strips sharing one stream.
    {"deflate-shared-small", "hostile-deflate-shared-small.tif", {"genuine-deflate-780.tif"},
     {"photo-deflate-small.tif", "genuine-deflate-small.tif"}},
    {"deflate-shared-large", "hostile-deflate-shared-large.tif", {"genuine-deflate-large.tif"},
     {"photo-deflate-large.tif"}},
    // JPEG: the longest valid progressions.
    {"longest8000", "longest-8000.jpg", {"photo-8000.jpg", "flat-8000.jpg"}, {}, true},
    {"longestarith8000", "longest-arith-8000.jpg", {"photo-8000.jpg", "flat-arith-8000.jpg"}, {}, true},
    {"longestcolour8000", "longest-colour-8000.jpg", {"photo-colour-prog-8000.jpg", "flat-colour-prog-8000.jpg"}, {},
     true},
    {"longestcolour444-8000", "longest-colour444-8000.jpg",
     {"photo-colour444-prog-8000.jpg", "flat-colour444-prog-8000.jpg"}, {}, true},
    // TIFF page walks over directories that overlap.
    {"pages-overlap-loop", "pages-overlap-loop.tif", {"hostile-pages-65536.tif"}, {"one-page.tif"}, false, true},
    {"pages-overlap-end", "pages-overlap-end.tif", {"hostile-pages-65536.tif"}, {"one-page.tif"}, false, true},
    // --- TIFF page walk over a flood of directories: a 64 x 64 page and
    // 65,535 empty directories over 3.1 MB whose offsets all fall in one
    // eighth of a table hashed by a fixed multiplier, chained in a random
    // order (the walk turns back at once, then records every one), against
    // the same count in the same order over the same span, their offsets
    // picked at random; the information query timed too. ---
    {"pages-flood", "pages-flood.tif", {"pages-random.tif"}, {}, false, true},
    // --- end of the page flood. ---
    // ---- EXIF directories that overlap: 1000 JPEG APP1 segments of 64
    // directories of 5,000 entries 4 bytes apart, against the same picture
    // with 1000 segments of one valid directory of that size, and with 1000
    // exiftool blocks of that size (a user comment); the genuine one alone
    // for its cancel; a PNG eXIf chunk of 64 directories of 65,535 entries,
    // against a photograph PNG of its size and the picture with a valid
    // directory of that size.
    {"exifoverlap", "exif-overlap-1000.jpg", {"exif-directory-1000.jpg", "exif-comment-1000.jpg"}, {}, false, true},
    {"exifdirectories", "exif-directory-1000.jpg", {}, {}, false, true},
    {"pngexif", "exif-overlap.png", {"photo-exif-size.png", "exif-directory.png"}, {}, false, true},
    // A PNG whose ICC profile is the largest libpng takes (7.9 MB), against a
    // photograph PNG of its size.
    {"pngicc", "icc-large.png", {"photo-icc-size.png"}, {}, false, true},
    // ---- end of the EXIF forms
    // --- TIFF blocks that name the same stored bytes: valid files against
    // their twins, every block stored on its own. ---
    {"shared-page", "shared-page.tif", {"apart-page.tif"}},
    {"shared-planes", "shared-planes.tif", {"apart-planes.tif"}},
    {"shared-tiles-blank", "shared-tiles-blank.tif", {"apart-tiles-blank.tif"}},
    {"shared-tiles-motif", "shared-tiles-motif.tif", {"apart-tiles-motif.tif"}},
    {"shared-strips-250", "shared-strips-250.tif", {"apart-strips-250.tif"}},
    {"shared-packbits-1000", "shared-packbits-1000.tif", {"apart-packbits-1000.tif"}},
    // Blocks named again while a hundred others are (the lower half of a
    // picture repeating its upper half), in turn (17 strips), uncompressed
    // (a picture larger than its file), at the picture's edges (tiles cut by
    // the last row and column), tall flat strips each named twice, and two
    // strips of 16000 x 16000 naming one stream; held to their genuine
    // twins in peak memory as well.
    {"shared-halves", "shared-halves.tif", {"apart-halves.tif"}, {}, false, false, true},
    {"shared-cycle17", "shared-cycle17.tif", {"apart-cycle17.tif"}, {}, false, false, true},
    {"shared-uncompressed", "shared-uncompressed.tif", {"apart-uncompressed.tif"}, {}, false, false, true},
    {"shared-edge-tiles", "shared-edge-tiles.tif", {"apart-edge-tiles.tif"}, {}, false, false, true},
    {"shared-edge-jpeg-tiles", "shared-edge-jpeg-tiles.tif", {"apart-edge-jpeg-tiles.tif"}, {}, false, false, true},
    {"shared-tall-flat", "shared-tall-flat.tif", {"apart-tall-flat.tif"}, {}, false, false, true},
    {"shared-two-huge", "shared-two-huge.tif", {"apart-two-huge.tif"}, {}, false, false, true},
    // A small everyday TIFF of 30 strips (no block named twice) against the
    // same picture as a BMP: what finding twins costs a file that has none.
    {"strips30", "strips30.tif", {"strips30.bmp"}},
    // --- end of the shared-block forms. ---
};

// Genuine progressive pictures whose reduced loads pass over scans.
const char* const kGenuineProgressive[] = {"photo-8000.jpg", "photo-colour-prog-8000.jpg",
                                           "photo-colour444-prog-8000.jpg", "photo-strips-20.tif"};

std::string g_dir;

std::wstring PathOf(const char* name) {
    const std::string p = g_dir + "/" + name;
    return std::wstring(p.begin(), p.end());
}

LoadOptions OptionsFor(Load load) {
    LoadOptions o;
    if (load == Load::kThumbnail) {
        ThumbnailLoadOptions(&o, kThumbBox, kThumbBox, 0, 1, 0, 1);
    } else if (load == Load::kView) {
        ThumbnailLoadOptions(&o, kViewWidth, kViewHeight, 0, 1, 0, 0);
    } else {
        InitLoadOptions(&o);
        o.flags |= kLoadAcceptDamaged | kLoadPreferThreeBytes;
    }
    return o;
}

struct Outcome {
    int result = -1;
    uint16_t damaged = 0;
};

Outcome LoadOnce(const char* name, const LoadOptions& o) {
    Bitmap b{};
    ImageInfo info{};
    Outcome out;
    out.result = LoadPictureFromFile(PathOf(name).c_str(), &b, &o, &info);
    out.damaged = info.damaged;
    FreeBitmap(&b);
    FreePictureInfo(&info);
    return out;
}

std::string Describe(const Outcome& o) {
    if (o.result != kLoadOk) return "refused (" + std::to_string(o.result) + ")";
    return o.damaged ? "damaged (" + std::to_string(o.damaged) + ")" : "whole";
}

// The cancel callback: the flag another thread raises; it also notes the
// longest time between two of its questions.
struct Questions {
    std::atomic<bool> raised{false};
    Clock::time_point last{};
    double longest = 0;

    static int Ask(uintptr_t user) {
        auto* q = reinterpret_cast<Questions*>(user);
        const Clock::time_point now = Clock::now();
        if (q->last != Clock::time_point{})
            q->longest = std::max(q->longest, std::chrono::duration<double>(now - q->last).count());
        q->last = now;
        return q->raised.load() ? 1 : 0;
    }
};

// Seconds from a cancel raised `delay` seconds after the load began to its
// return; NaN when the load was over first. The load's result goes to
// *result.
double CancelAfter(const char* name, LoadOptions o, double delay, int* result) {
    Questions q;
    o.cancelCallback = Questions::Ask;
    o.cancelUser = reinterpret_cast<uintptr_t>(&q);
    Clock::time_point raisedAt{};
    const Clock::time_point start = Clock::now();
    std::thread raiser([&] {
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(delay)));
        raisedAt = Clock::now();
        q.raised = true;
    });
    Bitmap b{};
    *result = LoadPictureFromFile(PathOf(name).c_str(), &b, &o, nullptr);
    const Clock::time_point returned = Clock::now();
    FreeBitmap(&b);
    raiser.join();
    if (*result != kLoadCancelled) return NAN;
    return std::chrono::duration<double>(returned - raisedAt).count();
}

struct Tally {
    int measured = 0;
    bool allMet = true;
    void Goal(bool met) {
        ++measured;
        allMet = allMet && met;
    }
};

// A load that ends as a damaged file's does (4, 10: no row came to accept)
// is timed all the same: how soon the reader knows is what is measured.
bool ReadToItsEnd(const Outcome& o) {
    return o.result == kLoadOk || o.result == kLoadIncomplete || o.result == kLoadCorrupt;
}

// A load the budget or a size refuses has no time to compare: its
// refusal's time is shown instead.
void Ratios(const Form& f, Load load, int rounds, Tally* tally) {
    const LoadOptions o = OptionsFor(load);
    const char* what = NameOf(load);
    Outcome hostile;
    const double once = bench_support::SecondsOf([&] { hostile = LoadOnce(f.hostile, o); });
    if (!ReadToItsEnd(hostile)) {
        std::printf("  %-10s %s in %.2f ms: nothing to compare\n", what, Describe(hostile).c_str(), once * 1e3);
        return;
    }
    for (const char* peer : f.peers) {
        const Outcome genuine = LoadOnce(peer, o);
        const bench_support::RatioSpread r = bench_support::TimeAgainstPeer(
            rounds, [&] { LoadOnce(f.hostile, o); }, [&] { LoadOnce(peer, o); });
        const std::string line = std::string(what) + ", " + Describe(hostile) + " /";
        const std::string against = std::string(peer) + ", " + Describe(genuine);
        if (load == Load::kFull && f.fullIsTheFormatsCost) {
            std::printf("  %-34s %.3fx %s (quartiles %.3f-%.3f), %.2f ms / %.2f ms; the format's own cost, no goal\n",
                        line.c_str(), r.median, against.c_str(), r.low, r.high, r.oursSeconds * 1e3,
                        r.peerSeconds * 1e3);
            continue;
        }
        bench_support::PrintRatio(line.c_str(), against.c_str(), r, kRatioGoal);
        tally->Goal(r.median <= kRatioGoal);
    }
    for (const char* peer : f.scale) {
        const Outcome other = LoadOnce(peer, o);
        const bench_support::RatioSpread r = bench_support::TimeAgainstPeer(
            rounds, [&] { LoadOnce(f.hostile, o); }, [&] { LoadOnce(peer, o); });
        std::printf("  %-34s %.3fx %s, %s (quartiles %.3f-%.3f), %.2f ms / %.2f ms; for scale, no goal\n",
                    (std::string(what) + ", " + Describe(hostile) + " /").c_str(), r.median, peer,
                    Describe(other).c_str(), r.low, r.high, r.oursSeconds * 1e3, r.peerSeconds * 1e3);
    }
    if (load == Load::kThumbnail && f.fullIsTheFormatsCost) {
        const bool was = AllowJpegScanPassOver(false);
        const double every = bench_support::SecondsOf([&] { LoadOnce(f.hostile, o); });
        AllowJpegScanPassOver(was);
        std::printf("  %-34s %.2f ms once (as before the pass-over)\n", "thumbnail, every scan decoded", every * 1e3);
    }
}

// Thumbnail and view loads of genuine progressive pictures, passing over
// the scans their output does not read, against the same loads decoding
// every scan.
void GenuineSpeedups(int rounds, Tally* tally) {
    std::printf("genuine progressive pictures, passed over / every scan decoded\n");
    for (const char* name : kGenuineProgressive) {
        for (const Load load : {Load::kThumbnail, Load::kView}) {
            const LoadOptions o = OptionsFor(load);
            const bench_support::RatioSpread r = bench_support::TimeAgainstPeer(
                rounds, [&] { LoadOnce(name, o); },
                [&] {
                    const bool was = AllowJpegScanPassOver(false);
                    LoadOnce(name, o);
                    AllowJpegScanPassOver(was);
                });
            const std::string line = std::string(NameOf(load)) + ", " + name;
            bench_support::PrintRatio(line.c_str(), "every scan", r, 1.0);
            tally->Goal(r.median <= 1.0);
        }
    }
}

void CancelTimes(const Form& f, Load load, Tally* tally) {
    const LoadOptions o = OptionsFor(load);
    // The whole load's time, and the longest stretch without a question.
    Questions q;
    LoadOptions asked = o;
    asked.cancelCallback = Questions::Ask;
    asked.cancelUser = reinterpret_cast<uintptr_t>(&q);
    const Clock::time_point start = Clock::now();
    // The stretch before the first question counts too.
    q.last = start;
    const Outcome whole = LoadOnce(f.hostile, asked);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("  cancel (%s, %.0f ms whole, longest without a question %.2f ms):", NameOf(load), seconds * 1e3,
                q.longest * 1e3);
    if (!ReadToItsEnd(whole)) {
        std::printf(" the load is %s: nothing to cancel\n", Describe(whole).c_str());
        return;
    }
    double worst = 0;
    int timed = 0;
    for (const double at : {0.05, 0.25, 0.5, 0.75, 0.95}) {
        int result = -1;
        const double latency = CancelAfter(f.hostile, o, at * seconds, &result);
        if (std::isnan(latency)) {
            std::printf(" %.0f%%: over first (%d)", at * 100, result);
            continue;
        }
        std::printf(" %.0f%%: %.2f ms", at * 100, latency * 1e3);
        worst = std::max(worst, latency);
        ++timed;
    }
    if (timed == 0 && seconds < kCancelGoalSeconds) {
        // Over before any raise: whatever moment a cancel comes, the load
        // has returned within its whole time.
        std::printf("; within the whole load's %.2f ms, goal < %.0f ms\n", seconds * 1e3, kCancelGoalSeconds * 1e3);
        tally->Goal(true);
        return;
    }
    if (timed == 0) {
        std::printf("; not measured  MISSED\n");
        tally->Goal(false);
        return;
    }
    const bool met = worst < kCancelGoalSeconds;
    std::printf("; worst %.2f ms, goal < %.0f ms%s\n", worst * 1e3, kCancelGoalSeconds * 1e3, met ? "" : "  MISSED");
    tally->Goal(met);
}

// --- TIFF page walks: information queries --------------------------------


int QueryOnce(const char* name) {
    ImageInfo info{};
    const int result = QueryPictureInfo(PathOf(name).c_str(), -1, 0, &info);
    FreePictureInfo(&info);
    return result;
}

// The hostile file's information query against each peer's (goal: about
// 2), the peers for scale without a goal, and the query's whole time
// against the Cancel goal: with no callback to ask, a Cancel waits for it.
void QueryRatios(const Form& f, int rounds, Tally* tally) {
    int result = -1;
    const double once = bench_support::SecondsOf([&] { result = QueryOnce(f.hostile); });
    const std::string line = "query, result " + std::to_string(result) + " /";
    for (const char* peer : f.peers) {
        const bench_support::RatioSpread r = bench_support::TimeAgainstPeer(
            rounds, [&] { QueryOnce(f.hostile); }, [&] { QueryOnce(peer); });
        const std::string against = std::string(peer) + ", result " + std::to_string(QueryOnce(peer));
        bench_support::PrintRatio(line.c_str(), against.c_str(), r, kRatioGoal);
        tally->Goal(r.median <= kRatioGoal);
    }
    for (const char* peer : f.scale) {
        const bench_support::RatioSpread r = bench_support::TimeAgainstPeer(
            rounds, [&] { QueryOnce(f.hostile); }, [&] { QueryOnce(peer); });
        std::printf("  %-34s %.3fx %s (quartiles %.3f-%.3f), %.2f ms / %.2f ms; for scale, no goal\n", line.c_str(),
                    r.median, peer, r.low, r.high, r.oursSeconds * 1e3, r.peerSeconds * 1e3);
    }
    const bool met = once < kCancelGoalSeconds;
    std::printf("  cancel (query, no callback): the whole query %.2f ms, goal < %.0f ms%s\n", once * 1e3,
                kCancelGoalSeconds * 1e3, met ? "" : "  MISSED");
    tally->Goal(met);
}

// --- end of the TIFF page walks --------------------------------------------

// A peak memory about twice the peer's: at most twice it, and a few MB
// more, which is what a peak measured as the growth of a process varies by.
constexpr double kMemoryRatioGoal = 2.0;
constexpr uint64_t kMemoryNoise = uint64_t(4) << 20;

void PeakMemory(const Form& f, Tally* tally) {
    const uint64_t budget = GetLoadMemoryBudget();
    std::printf("  peak memory (budget %llu MB):", (unsigned long long)(budget >> 20));
    std::vector<const char*> files = {f.hostile};
    files.insert(files.end(), f.peers.begin(), f.peers.end());
    bool met = true, twice = true;
    for (const Load load : kLoads) {
        uint64_t hostile = 0;
        for (const char* name : files) {
            const LoadOptions o = OptionsFor(load);
            const auto peak = testing_support::PeakRssGrowth([&] { LoadOnce(name, o); });
            if (!peak) {
                std::printf(" %s %s: not measured;", name, NameOf(load));
                met = twice = false;
                continue;
            }
            std::printf(" %s %s %.1f MB;", name, NameOf(load), double(*peak) / (1 << 20));
            if (name == f.hostile) {
                met = met && *peak <= budget;
                hostile = *peak;
            } else if (f.memoryAgainstPeer && name == f.peers.front()) {
                twice = twice && double(hostile) <= kMemoryRatioGoal * double(*peak) + double(kMemoryNoise);
            }
        }
    }
    std::printf(" hostile within the budget%s", met ? "" : ": NO  MISSED");
    if (f.memoryAgainstPeer)
        std::printf("; within %.0fx the first peer's + %llu MB%s", kMemoryRatioGoal,
                    (unsigned long long)(kMemoryNoise >> 20), twice ? "" : ": NO  MISSED");
    std::printf("\n");
    tally->Goal(met);
    if (f.memoryAgainstPeer) tally->Goal(twice);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> known;
    for (const Form& f : kForms) known.push_back(f.name);
    known.push_back("genuine");
    int rounds = 0;
    std::vector<std::string> names;
    if (!bench_support::ParseRoundsAndNames(argc, argv, 5, known, &rounds, &names)) return 2;

    const char* tmp = std::getenv("TMPDIR");
    g_dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/pv_hostilebench";
    const std::string command =
        "/usr/bin/python3 '" PV_BENCH_SOURCE_DIR "/make_hostile.py' '" + g_dir + "' >/dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "bench_hostile: make_hostile.py failed (cjpeg, jpegtran, tiffcp, exiftool, Pillow and "
                             "python3-skimage needed)\n");
        return bench_support::PrintVerdict(0, false);
    }
    InitFormatRegistry();
    std::printf("Hostile / genuine load time (goal <= %.2f), cancel to return (goal < %.0f ms), peak memory; "
                "%d rounds:\n",
                kRatioGoal, kCancelGoalSeconds * 1e3, rounds);
    Tally tally;
    for (const Form& f : kForms) {
        if (!names.empty() && std::find(names.begin(), names.end(), f.name) == names.end()) continue;
        std::printf("%s (%s)\n", f.name, f.hostile);
        for (const Load load : kLoads) Ratios(f, load, rounds, &tally);
        if (f.timeInfoQuery) QueryRatios(f, rounds, &tally);
        for (const Load load : kLoads) CancelTimes(f, load, &tally);
        PeakMemory(f, &tally);
    }
    if (names.empty() || std::find(names.begin(), names.end(), "genuine") != names.end())
        GenuineSpeedups(rounds, &tally);
    return bench_support::PrintVerdict(tally.measured, tally.allMet);
}
