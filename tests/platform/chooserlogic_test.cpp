// The choosers' window-free decisions: the colour model and where taps fall,
// filter lists and the names they take, the paths the file chooser walks,
// resolves and returns, and what its folder box and list show of them.
#include "platform/chooserlogic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <tuple>
#include <string>
#include <vector>

namespace {

// Keeps each wide character's low byte; the texts here are ASCII, so the narrow copies compare as
// the wide ones do and print readably in failure messages.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Hue, saturation and luminance run from 0 to 240, hue 240 being hue 0 again, so the six full
// colours lie 40 hue steps apart; HSL must match exactly, while the way back may miss by 3 per
// channel, since 241 levels cannot reach each of 256 values (luminance 120 is about 127.5).
TEST(ColourModel, KnownColoursConvertBothWays) {
    struct Case {
        const char* what;
        RgbValue rgb;
        HslValue hsl;
    };
    const Case cases[] = {
        {"red", {255, 0, 0}, {0, 240, 120}},
        {"yellow", {255, 255, 0}, {40, 240, 120}},
        {"green", {0, 255, 0}, {80, 240, 120}},
        {"cyan", {0, 255, 255}, {120, 240, 120}},
        {"blue", {0, 0, 255}, {160, 240, 120}},
        {"magenta", {255, 0, 255}, {200, 240, 120}},
        {"black", {0, 0, 0}, {0, 0, 0}},
        {"white", {255, 255, 255}, {0, 0, 240}},
        {"middle grey", {128, 128, 128}, {0, 0, 120}},
        {"dark red: saturation against the dark half", {128, 0, 0}, {0, 240, 60}},
        {"pale red: saturation against the light half", {255, 128, 128}, {0, 240, 180}},
        {"a hue just short of red, from the top of the circle", {255, 0, 6}, {239, 240, 120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HslValue hsl = RgbToHsl(c.rgb);
        EXPECT_EQ(hsl.hue, c.hsl.hue);
        EXPECT_EQ(hsl.saturation, c.hsl.saturation);
        EXPECT_EQ(hsl.luminance, c.hsl.luminance);
        const RgbValue rgb = HslToRgb(c.hsl);
        EXPECT_LE(std::abs(rgb.red - c.rgb.red), 3);
        EXPECT_LE(std::abs(rgb.green - c.rgb.green), 3);
        EXPECT_LE(std::abs(rgb.blue - c.rgb.blue), 3);
    }
}

// Every colour comes back through its hue, saturation and luminance close
// to itself. A step of 240 is about one of 255 in saturation and luminance,
// and a hue step (1.5 degrees) up to three in a full colour: together they
// stay within four.
TEST(ColourModel, ColoursSurviveTheWayThroughHueSaturationAndLuminance) {
    // Every fifth level per channel, 0 to 255, gives 52 values each, 140,608 colours; worst keeps
    // the largest single-channel error seen on the round trip.
    int worst = 0;
    for (int r = 0; r <= 255; r += 5)
        for (int g = 0; g <= 255; g += 5)
            for (int b = 0; b <= 255; b += 5) {
                const RgbValue back = HslToRgb(RgbToHsl(RgbValue{r, g, b}));
                worst = std::max({worst, std::abs(back.red - r), std::abs(back.green - g), std::abs(back.blue - b)});
            }
    EXPECT_LE(worst, 4);
}

// Hue is taken modulo 240 in both directions (240 gives 0, -80 gives 160), saturation and
// luminance are held to 0..240, and RGB values to 0..255, so {300, -20, 0} reads as pure red.
TEST(ColourModel, ValuesOutsideTheirRangesAreHeldOrWrapped) {
    EXPECT_EQ(HslToRgb(HslValue{240, 240, 120}), HslToRgb(HslValue{0, 240, 120})) << "the hue goes round";
    EXPECT_EQ(HslToRgb(HslValue{-80, 240, 120}), HslToRgb(HslValue{160, 240, 120}));
    EXPECT_EQ(HslToRgb(HslValue{0, 999, 999}), (RgbValue{255, 255, 255}));
    EXPECT_EQ(HslToRgb(HslValue{0, -5, -5}), (RgbValue{0, 0, 0}));
    const HslValue held = RgbToHsl(RgbValue{300, -20, 0});
    EXPECT_EQ(held.hue, 0);
    EXPECT_EQ(held.saturation, 240);
    EXPECT_EQ(held.luminance, 120);
}

TEST(ColourModel, TheBasicColoursAreAllDifferent) {
    // A set keeps one copy of each triple, so any duplicate in kBasicColours leaves fewer entries
    // than kBasicColourCount.
    std::set<std::tuple<int, int, int>> seen;
    for (const RgbValue& c : kBasicColours) seen.insert({c.red, c.green, c.blue});
    EXPECT_EQ(seen.size(), size_t(kBasicColourCount));
}

// Taps on the grids, the colour area and the luminance bar: every cell and
// every value, first to last, can be reached, and nothing outside counts.
TEST(ChooserPanes, TapsFindTheirCellOrValue) {
    struct Cell {
        int x, y, cell;
    };
    // A 120 x 80 pane in 8 columns and 6 rows, numbered row by row: cells are 15 pixels wide and
    // about 13.3 high, so (15, 14) is column 1 of row 1, cell 9, and (119, 79) the last, 47; a
    // point off the pane gives -1.
    for (const Cell& c : {Cell{0, 0, 0}, Cell{119, 0, 7}, Cell{0, 79, 40}, Cell{119, 79, 47}, Cell{15, 14, 9},
                          Cell{-1, 0, -1}, Cell{120, 5, -1}, Cell{5, 80, -1}})
        EXPECT_EQ(GridCellAt(c.x, c.y, 120, 80, 8, 6), c.cell) << c.x << "," << c.y;
    // A pane of width 0 has no cells, so even (0, 0) gives -1.
    EXPECT_EQ(GridCellAt(0, 0, 0, 80, 8, 6), -1) << "an empty pane";

    // ValueAtPixel maps pixels 0..extent-1 onto 0..max, holding points outside to the ends, and
    // PixelOfValue goes back; extent 2 gives 0 and 240 for its two pixels.
    for (const int extent : {2, 87, 240, 500}) {
        SCOPED_TRACE(extent);
        EXPECT_EQ(ValueAtPixel(0, extent, 240), 0);
        EXPECT_EQ(ValueAtPixel(extent - 1, extent, 240), 240) << "the last pixel is the largest value";
        EXPECT_EQ(ValueAtPixel(-9, extent, 240), 0);
        EXPECT_EQ(ValueAtPixel(extent + 9, extent, 240), 240);
        EXPECT_EQ(PixelOfValue(240, 240, extent), extent - 1);
        // The extent is part of each loop's condition: with at most 241 pixels every pixel
        // survives the round trip, with more pixels than values every value does.
        for (int pixel = 0; pixel < extent && extent <= 241; ++pixel)
            EXPECT_EQ(PixelOfValue(ValueAtPixel(pixel, extent, 240), 240, extent), pixel);
        for (int value = 0; value <= 239 && extent > 240; ++value)
            EXPECT_EQ(ValueAtPixel(PixelOfValue(value, 239, extent), extent, 239), value);
    }
}

// A list is pairs of zero-terminated texts, a name then its patterns separated by semicolons,
// ended by an empty text; blanks round a pattern are trimmed and empty patterns dropped.
TEST(FilterLists, EntriesAreReadUpToTheEmptyText) {
    struct Case {
        const char* what;
        std::wstring list;  // with its zeros
        std::vector<FileFilter> filters;
    };
    using namespace std::string_literals;
    // The s suffix makes std::wstring literals that keep the embedded zeros; a plain literal would
    // end at the first one.
    const Case cases[] = {
        {"one entry", L"Audio files\0*.wav;*.mp3\0\0"s, {{L"Audio files", {L"*.wav", L"*.mp3"}}}},
        {"two entries",
         L"Album files (*.alb)\0*.alb\0All\0*.*\0\0"s,
         {{L"Album files (*.alb)", {L"*.alb"}}, {L"All", {L"*.*"}}}},
        {"blanks and empty patterns dropped", L"A\0 *.wav ; ;*.ogg;\0\0"s, {{L"A", {L"*.wav", L"*.ogg"}}}},
        {"a name without patterns ends the list", L"A\0*.a\0B\0\0"s, {{L"A", {L"*.a"}}}},
        {"empty", L"\0\0"s, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<FileFilter> got = ParseFilterList(c.list.c_str());
        ASSERT_EQ(got.size(), c.filters.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, c.filters[i].name);
            EXPECT_EQ(got[i].patterns, c.filters[i].patterns);
        }
    }
    // A null list gives no filters.
    EXPECT_TRUE(ParseFilterList(nullptr).empty());
    // 100 entries, each a name and a pattern, are cut to kMaxFileFilters.
    std::wstring many;
    for (int i = 0; i < 100; ++i) many += L"T" + std::to_wstring(i) + L'\0' + L"*.x" + L'\0';
    many += L'\0';
    EXPECT_EQ(ParseFilterList(many.c_str()).size(), kMaxFileFilters);
}

// Matching ignores case; * takes any run of characters, empty included, and ? exactly one, and the
// whole name must match, so tune.wav.bak fails *.wav; a pattern ending in .* also takes a name
// without a dot (README, abc).
TEST(FilterLists, NamesMatchPatternsAsTheDeviceDoes) {
    struct Case {
        const wchar_t* name;
        const wchar_t* pattern;
        bool matches;
    };
    const Case cases[] = {
        {L"tune.wav", L"*.wav", true},
        {L"TUNE.WAV", L"*.wav", true},
        {L"tune.wave", L"*.wav", false},
        {L"tune.wav.bak", L"*.wav", false},
        {L".wav", L"*.wav", true},
        {L"README", L"*.*", true},
        {L"a.b.c", L"*.*", true},
        {L"abc", L"abc.*", true},
        {L"abcd", L"abc.*", false},
        {L"abc", L"a?c", true},
        {L"ac", L"a?c", false},
        {L"xaaybbz", L"x*y*z", true},
        {L"xaaybb", L"x*y*z", false},
        {L"show.alb", L"*", true},
        {L"show.alb", L"show.alb", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NameMatchesPattern(c.name, c.pattern), c.matches) << Narrow(c.name) << " " << Narrow(c.pattern);
    // Many stars over a long name that never matches: done in steps
    // bounded by name x pattern.
    EXPECT_FALSE(NameMatchesPattern(std::wstring(20000, L'a'), L"*a*a*a*a*a*b"));

    // A filter takes a name when any of its patterns does; one without patterns takes nothing.
    const FileFilter audio = {L"Audio files", {L"*.wav", L"*.mp3", L"*.wma", L"*.ogg"}};
    EXPECT_TRUE(NameMatchesFilter(L"a.ogg", audio));
    EXPECT_FALSE(NameMatchesFilter(L"a.jpg", audio));
    EXPECT_FALSE(NameMatchesFilter(L"a.wav", FileFilter{L"None", {}}));
}

// NormalFolder turns slashes into backslashes, ends the path with one backslash (collapsing
// repeats) and completes D: to D:\; FolderAbove answers false for roots and the empty path and
// then leaves its output as it was.
TEST(ChooserFolders, FoldersAreKeptWalkedAndChained) {
    struct Case {
        const wchar_t* given;
        const wchar_t* normal;
        const wchar_t* above;  // nullptr: none
    };
    const Case cases[] = {
        {L"\\", L"\\", nullptr},
        {L"\\Temp", L"\\Temp\\", L"\\"},
        {L"\\Temp\\sounds\\\\", L"\\Temp\\sounds\\", L"\\Temp\\"},
        {L"/Temp/sounds", L"\\Temp\\sounds\\", L"\\Temp\\"},
        {L"D:", L"D:\\", nullptr},
        {L"D:\\Temp", L"D:\\Temp\\", L"D:\\"},
        {L"", L"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.given));
        const std::wstring normal = NormalFolder(c.given);
        EXPECT_EQ(normal, c.normal);
        std::wstring above = L"unchanged";
        EXPECT_EQ(FolderAbove(normal, &above), c.above != nullptr);
        EXPECT_EQ(above, c.above ? c.above : L"unchanged");
    }
    // FolderChain lists every folder from the root down to the given one; a drive root is its own
    // chain. IsRootFolder takes a drive root of either letter case.
    EXPECT_EQ(FolderChain(L"\\My Documents\\Pictures\\"),
              (std::vector<std::wstring>{L"\\", L"\\My Documents\\", L"\\My Documents\\Pictures\\"}));
    EXPECT_EQ(FolderChain(L"D:\\"), (std::vector<std::wstring>{L"D:\\"}));
    EXPECT_TRUE(IsRootFolder(L"\\") && IsRootFolder(L"c:\\"));
    EXPECT_FALSE(IsRootFolder(L"\\Temp\\") || IsRootFolder(L""));
}

TEST(ChooserFolders, TypedNamesResolveFromTheShownFolder) {
    struct Case {
        const char* what;
        const wchar_t* typed;
        const wchar_t* path;  // nullptr: refused
    };
    const std::wstring folder = L"\\Temp\\sounds\\";
    const Case cases[] = {
        {"a name", L"tune.wav", L"\\Temp\\sounds\\tune.wav"},
        {"blanks around it", L"  tune.wav ", L"\\Temp\\sounds\\tune.wav"},
        {"below", L"old\\tune.wav", L"\\Temp\\sounds\\old\\tune.wav"},
        {"slashes", L"old/tune.wav", L"\\Temp\\sounds\\old\\tune.wav"},
        {"from the root", L"\\My Documents\\a.wav", L"\\My Documents\\a.wav"},
        {"from a drive's root", L"D:\\a.wav", L"D:\\a.wav"},
        {"steps up and here", L"..\\.\\other\\a.wav", L"\\Temp\\other\\a.wav"},
        {"a folder", L"old\\", L"\\Temp\\sounds\\old\\"},
        {"the folder above", L"..", L"\\Temp\\"},
        {"the root", L"\\", L"\\"},
        {"above the root", L"..\\..\\..\\a.wav", nullptr},
        {"a drive without its root", L"D:a.wav", nullptr},
        {"a wildcard", L"*.wav", nullptr},
        {"a colon inside", L"a:b.wav", nullptr},
        {"a control character", L"a\tb.wav", nullptr},
        {"a device", L"nul.wav", nullptr},
        {"a name Windows strips", L"tune.wav.", nullptr},
        {"empty", L"   ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The output is compared only for accepted names; what a refusal leaves in it is not
        // checked.
        std::wstring path = L"unchanged";
        EXPECT_EQ(ResolveTypedName(folder, c.typed, &path), c.path != nullptr);
        if (c.path) {
            EXPECT_EQ(Narrow(path), Narrow(c.path));
        }
    }
}

// A path fits when its characters and the terminating zero fit the caller's buffer, and never past
// 259 characters whatever the buffer: 259 plus the zero fits 260 but not 259, and \a.wav needs 7.
TEST(ChooserPaths, APathFitsWithItsZeroAndNamesItsParts) {
    const std::wstring longest = L"\\" + std::wstring(258, L'a');  // 259 characters and the zero
    EXPECT_TRUE(PathFits(longest, 260));
    EXPECT_TRUE(PathFits(longest, 1000));
    EXPECT_FALSE(PathFits(longest + L"b", 1000)) << "the chooser's own limit";
    EXPECT_FALSE(PathFits(longest, 259)) << "the caller's buffer";
    EXPECT_TRUE(PathFits(L"\\a.wav", 7));
    EXPECT_FALSE(PathFits(L"\\a.wav", 6));

    struct Case {
        const wchar_t* path;
        size_t file, extension;
    };
    // Each case gives the index where the name begins, after the last separator, and where the
    // extension begins, after the last dot of the name: \Temp\tune.wav has its name at 6 and its
    // dot at 10, so 11; without a dot it is the length, with a trailing dot 0.
    const Case cases[] = {
        {L"\\Temp\\tune.wav", 6, 11},
        {L"\\Temp\\tune", 6, 10},            // no dot: the terminating zero
        {L"\\Temp\\tune.", 6, 0},            // a name ending in a dot
        {L"\\Temp.old\\tune", 10, 14},       // a dot in a folder is no extension
        {L"D:\\a.b.wav", 3, 7},
    };
    for (const Case& c : cases) {
        const PathOffsets offsets = PathNameOffsets(c.path);
        EXPECT_EQ(offsets.file, c.file) << Narrow(c.path);
        EXPECT_EQ(offsets.extension, c.extension) << Narrow(c.path);
    }
    // A bare name is its own name.
    EXPECT_EQ(NameOfFilePath(L"\\Temp\\tune.wav"), L"tune.wav");
    EXPECT_EQ(NameOfFilePath(L"tune.wav"), L"tune.wav");
}

TEST(ChooserPaths, TheChooserStartsInTheFirstFolderThatIsThere) {
    const std::set<std::wstring> present = {L"\\", L"\\Temp\\sounds\\", L"\\My Documents\\"};
    const FolderExists exists = [&present](const std::wstring& f) { return present.count(f) > 0; };
    struct Case {
        const char* what;
        const wchar_t* file;
        const wchar_t* initial;
        const wchar_t* start;
    };
    const Case cases[] = {
        {"the folder of a path in the file buffer", L"\\Temp\\sounds\\a.wav", L"\\My Documents\\",
         L"\\Temp\\sounds\\"},
        {"a bare name leaves the initial folder", L"a.wav", L"\\Temp\\sounds", L"\\Temp\\sounds\\"},
        {"a folder that is not there is passed over", L"\\Gone\\a.wav", L"\\Temp\\gone\\", L"\\My Documents\\"},
        {"a relative initial folder is passed over", L"", L"sounds\\", L"\\My Documents\\"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StartFolder(c.file, c.initial, L"\\My Documents", exists), c.start) << c.what;
    // When no folder exists, the root is the start.
    EXPECT_EQ(StartFolder(L"", L"", L"\\Gone", [](const std::wstring&) { return false; }), L"\\")
        << "nothing there: the root";
}

TEST(ChooserListings, FoldersFirstThenTheFilesTheFilterTakesByName) {
    // Going by the expected listing, the second field marks folders and the third hidden entries.
    const std::vector<ChooserEntry> entries = {
        {L"b.wav", false, false}, {L"Zeta", true, false},   {L".", true, false},      {L"..", true, false},
        {L"A.MP3", false, false}, {L"notes.txt", false, false}, {L"alpha", true, false}, {L"secret.wav", false, true},
        {L"Hidden", true, true},  {L"c.wav", false, false},
    };
    const FileFilter audio = {L"Audio", {L"*.wav", L"*.mp3"}};
    std::vector<std::wstring> names;
    for (const ChooserEntry& e : ChooserListing(entries, audio)) names.push_back(e.name);
    // Dot entries and hidden ones are dropped, folders come first, files only where the filter
    // takes them (notes.txt is not), and each group is ordered by name without regard to case:
    // alpha before Zeta, A.MP3 before b.wav.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"alpha", L"Zeta", L"A.MP3", L"b.wav", L"c.wav"}));
}

// The folder box shows where the user is at any depth: the whole path when
// it fits, else its last steps after "...", never less than the folder's own
// name while that fits. Each character is one pixel wide here.
TEST(ChooserFolderBox, TheFolderBoxShowsTheFoldersOwnNameAtAnyDepth) {
    const auto oneEach = [](const wchar_t*, size_t length) { return int(length); };
    const std::wstring beach = L"\\My Documents\\Pictures\\Holiday 2026 Summer\\Beach day two\\";
    std::wstring deep = L"\\";
    for (int level = 1; level <= 30; ++level) deep += L"f" + std::to_wstring(level) + L"\\";
    struct Case {
        const char* what;
        std::wstring folder;
        int width;
        std::wstring shown;
    };
    const Case cases[] = {
        {"the root", L"\\", 10, L"\\"},
        {"a path that just fits", L"\\My Documents\\Pictures\\", 23, L"\\My Documents\\Pictures\\"},
        {"one step short: the top step gives way", L"\\My Documents\\Pictures\\", 22, L"...\\Pictures\\"},
        {"the last two steps", beach, 40, L"...\\Holiday 2026 Summer\\Beach day two\\"},
        {"the last step", beach, 37, L"...\\Beach day two\\"},
        {"the last step, just", beach, 18, L"...\\Beach day two\\"},
        {"the name alone", beach, 17, L"Beach day two"},
        {"the name's beginning", beach, 12, L"Beach day..."},
        {"nothing fits", beach, 2, L""},
        {"thirty levels down", deep, 12, L"...\\f29\\f30\\"},
        {"below a drive's root", L"D:\\Temp\\Sounds\\", 12, L"...\\Sounds\\"},
        {"a drive's own folder, named alone", L"D:\\Sounds\\", 8, L"Sounds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Narrow(FolderBoxText(c.folder, c.width, oneEach)), Narrow(c.shown));
    }
    // Wide letters: the width is measured, not counted.
    const auto wideW = [](const wchar_t* text, size_t length) {
        return int(std::count(text, text + length, L'W') * 9 + length);
    };
    EXPECT_EQ(Narrow(FolderBoxText(L"\\Temp\\WWW\\ab\\", 12, wideW)), "...\\ab\\");
    EXPECT_EQ(Narrow(FolderBoxText(L"\\Temp\\ab\\WWW\\", 13, wideW)), "W...");
}

// Files of a kind share the icon the shell gives the first of them; a
// program or an icon file shows its own.
TEST(ChooserIcons, FilesShareTheirKindsIconUnlessTheyCarryTheirOwn) {
    // Files share an icon keyed by their last extension in lower case (.gz of archive.tar.gz,
    // empty for none); every folder, tools.exe included, shares the key \, while programs, icon,
    // cursor and shortcut files, whatever their case, carry their own.
    struct Case {
        ChooserEntry entry;
        bool shared;
        std::wstring key;
    };
    const Case cases[] = {
        {{L"tune.wav", false, false}, true, L".wav"},
        {{L"LOUD.WAV", false, false}, true, L".wav"},
        {{L"archive.tar.gz", false, false}, true, L".gz"},
        {{L"README", false, false}, true, L""},
        {{L"old", true, false}, true, L"\\"},
        {{L"tools.exe", true, false}, true, L"\\"},
        {{L"viewer.exe", false, false}, false, L""},
        {{L"Setup.EXE", false, false}, false, L""},
        {{L"red.ico", false, false}, false, L""},
        {{L"hand.cur", false, false}, false, L""},
        {{L"busy.ani", false, false}, false, L""},
        {{L"Viewer.lnk", false, false}, false, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.entry.name));
        // The key is compared only when the icon is shared; for files with their own icon its
        // content is not checked.
        std::wstring key = L"unset";
        EXPECT_EQ(SharedIconKey(c.entry, &key), c.shared);
        if (c.shared) {
            EXPECT_EQ(Narrow(key), Narrow(c.key));
        }
    }
}

}  // namespace
