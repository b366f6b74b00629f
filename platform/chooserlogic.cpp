// The choosers' window-free decisions: see chooserlogic.h.
#include "platform/chooserlogic.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <cwctype>

#include "imagelib/fileio.h"

bool operator==(const RgbValue& a, const RgbValue& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// ---------------------------------------------------------------------------
// Colours

namespace {

int Clamp(int value, int low, int high) { return std::min(std::max(value, low), high); }
int Rounded(double value) { return int(std::lround(value)); }

}  // namespace

HslValue RgbToHsl(RgbValue rgb) {
    const int r = Clamp(rgb.red, 0, kChannelMax), g = Clamp(rgb.green, 0, kChannelMax),
              b = Clamp(rgb.blue, 0, kChannelMax);
    const int high = std::max({r, g, b}), low = std::min({r, g, b});
    const int sum = high + low, span = high - low;
    HslValue hsl;
    hsl.luminance = Rounded(double(sum) * kHslMax / (2 * kChannelMax));
    if (span == 0) return hsl;
    // Saturation is the span against the widest span this luminance allows.
    const int widest = sum <= kChannelMax ? sum : 2 * kChannelMax - sum;
    hsl.saturation = Rounded(double(span) * kHslMax / widest);
    // The hue in sixths of the circle from red, then in steps.
    double sixths;
    if (high == r)
        sixths = double(g - b) / span;
    else if (high == g)
        sixths = double(b - r) / span + 2;
    else
        sixths = double(r - g) / span + 4;
    hsl.hue = ((Rounded(sixths * kHueSteps / 6) % kHueSteps) + kHueSteps) % kHueSteps;
    return hsl;
}

RgbValue HslToRgb(HslValue hsl) {
    const int hue = ((hsl.hue % kHueSteps) + kHueSteps) % kHueSteps;
    const double s = double(Clamp(hsl.saturation, 0, kHslMax)) / kHslMax;
    const double l = double(Clamp(hsl.luminance, 0, kHslMax)) / kHslMax;
    const double chroma = (1 - std::fabs(2 * l - 1)) * s;
    const double sixths = double(hue) * 6 / kHueSteps;
    const double second = chroma * (1 - std::fabs(std::fmod(sixths, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    switch (int(sixths)) {
    case 0: r = chroma, g = second; break;
    case 1: r = second, g = chroma; break;
    case 2: g = chroma, b = second; break;
    case 3: g = second, b = chroma; break;
    case 4: r = second, b = chroma; break;
    default: r = chroma, b = second; break;
    }
    const double base = l - chroma / 2;
    const auto channel = [base](double v) { return Clamp(Rounded((v + base) * kChannelMax), 0, kChannelMax); };
    return RgbValue{channel(r), channel(g), channel(b)};
}

const RgbValue kBasicColours[kBasicColourCount] = {
    {255, 192, 192}, {255, 224, 192}, {255, 255, 192}, {192, 255, 192},
    {192, 255, 255}, {192, 192, 255}, {224, 192, 255}, {255, 192, 255},
    {255, 0, 0},     {255, 128, 0},   {255, 255, 0},   {0, 255, 0},
    {0, 255, 255},   {0, 0, 255},     {128, 0, 255},   {255, 0, 255},
    {255, 128, 128}, {255, 192, 128}, {255, 255, 128}, {128, 255, 128},
    {128, 255, 255}, {128, 128, 255}, {192, 128, 255}, {255, 128, 255},
    {192, 0, 0},     {192, 96, 0},    {192, 192, 0},   {0, 192, 0},
    {0, 192, 192},   {0, 0, 192},     {96, 0, 192},    {192, 0, 192},
    {128, 0, 0},     {128, 64, 0},    {128, 128, 0},   {0, 128, 0},
    {0, 128, 128},   {0, 0, 128},     {64, 0, 128},    {128, 0, 128},
    {0, 0, 0},       {36, 36, 36},    {73, 73, 73},    {109, 109, 109},
    {146, 146, 146}, {182, 182, 182}, {219, 219, 219}, {255, 255, 255},
};

// Returns the row-major cell index, or -1 for an empty grid or a point outside it. The row is
// y*rows/height and the column is x*columns/width, computed in 64 bits so the products cannot
// overflow. Example: width 80 with 8 columns puts x = 79 in column 79*8/80 = 7.
int GridCellAt(int x, int y, int width, int height, int columns, int rows) {
    if (width <= 0 || height <= 0 || columns <= 0 || rows <= 0) return -1;
    if (x < 0 || y < 0 || x >= width || y >= height) return -1;
    return int(int64_t(y) * rows / height) * columns + int(int64_t(x) * columns / width);
}

// Maps pixel 0..extent-1 onto 0..max, rounding to the nearest value by adding half the divisor.
// Example: extent 101, max 240, pixel 50 gives (50*240 + 50) / 100 = 120.
int ValueAtPixel(int pixel, int extent, int max) {
    if (extent <= 1 || max <= 0) return 0;
    const int64_t last = extent - 1;
    return int((int64_t(Clamp(pixel, 0, int(last))) * max + last / 2) / last);
}

// Inverse of ValueAtPixel with the same rounding, so the round trip holds. Example: value 120, max
// 240, extent 101 gives (120*100 + 120) / 240 = 50.
int PixelOfValue(int value, int max, int extent) {
    if (extent <= 1 || max <= 0) return 0;
    return int((int64_t(Clamp(value, 0, max)) * (extent - 1) + max / 2) / max);
}

// ---------------------------------------------------------------------------
// Filters

namespace {

// Case folding follows std::towlower, so it depends on the current C locale.
wchar_t Folded(wchar_t c) { return wchar_t(std::towlower(wint_t(c))); }

// Only the space character is trimmed, not tabs; an all-space text becomes empty.
std::wstring Trimmed(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L' ');
    if (first == std::wstring::npos) return std::wstring();
    return text.substr(first, text.find_last_not_of(L' ') - first + 1);
}

// "*" and "?" against the whole name, case ignored: the last "*" met is
// widened one character at a time, so the work stays within name x pattern.
bool WildcardMatch(const std::wstring& name, const std::wstring& pattern) {
    size_t n = 0, p = 0;
    size_t starAt = std::wstring::npos, starName = 0;
    while (n < name.size()) {
        // A star records where it sits and where in the name it started matching, then matches
        // nothing at first.
        if (p < pattern.size() && pattern[p] == L'*') {
            starAt = p++;
            starName = n;
        } else if (p < pattern.size() && (pattern[p] == L'?' || Folded(pattern[p]) == Folded(name[n]))) {
            ++n;
            ++p;
        } else if (starAt != std::wstring::npos) {
            p = starAt + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*') ++p;
    return p == pattern.size();
}

}  // namespace

// The list holds pairs of null-terminated strings, a name and then its patterns, and ends with an
// empty string. Parsing stops at that end, after kMaxFileFilters filters, or when a name has an
// empty pattern string after it, which drops that name.
std::vector<FileFilter> ParseFilterList(const wchar_t* list) {
    std::vector<FileFilter> filters;
    if (!list) return filters;
    while (*list && filters.size() < kMaxFileFilters) {
        FileFilter filter;
        filter.name = list;
        list += filter.name.size() + 1;
        if (!*list) break;
        const std::wstring patterns = list;
        list += patterns.size() + 1;
        // The bound uses <= so the piece after the last ';' is still read. Pieces are trimmed and
        // empty ones skipped, so "*.txt; *.doc;" gives two patterns. A filter can end up with no
        // patterns.
        for (size_t start = 0; start <= patterns.size();) {
            size_t end = patterns.find(L';', start);
            if (end == std::wstring::npos) end = patterns.size();
            const std::wstring one = Trimmed(patterns.substr(start, end - start));
            if (!one.empty()) filter.patterns.push_back(one);
            start = end + 1;
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

// A pattern ending in ".*" also accepts a name with no dot at all by matching it against the
// pattern without that ending. Example: "readme" matches "*.*" through "*".
bool NameMatchesPattern(const std::wstring& name, const std::wstring& pattern) {
    if (WildcardMatch(name, pattern)) return true;
    const size_t size = pattern.size();
    return size >= 2 && pattern.compare(size - 2, 2, L".*") == 0 && name.find(L'.') == std::wstring::npos &&
           WildcardMatch(name, pattern.substr(0, size - 2));
}

// A filter with no patterns matches no name.
bool NameMatchesFilter(const std::wstring& name, const FileFilter& filter) {
    for (const std::wstring& pattern : filter.patterns)
        if (NameMatchesPattern(name, pattern)) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Folders and paths

namespace {

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
bool HasDrive(const std::wstring& path) { return path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == L':'; }

// The root a path begins with ("\" or "D:\"); empty for a relative path.
std::wstring RootOf(const std::wstring& path) {
    // "D:" not followed by a backslash has no root here, so it counts as relative.
    if (HasDrive(path) && path.size() >= 3 && path[2] == L'\\') return path.substr(0, 3);
    if (!path.empty() && path[0] == L'\\') return L"\\";
    return std::wstring();
}

// Splits on backslashes and drops empty pieces, so doubled or trailing separators add no steps:
// "a\\b\" gives "a" and "b".
std::vector<std::wstring> Steps(const std::wstring& text) {
    std::vector<std::wstring> steps;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L'\\', start);
        if (end == std::wstring::npos) end = text.size();
        if (end > start) steps.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return steps;
}

bool AcceptableStep(const std::wstring& step) {
    for (wchar_t c : step)
        if (c < 32 || std::wcschr(L"<>:\"|*?", c)) return false;
    return !IsReservedFileName(step.c_str(), step.size());
}

}  // namespace

// Turns slashes into backslashes and ends a non-empty folder with exactly one backslash; a run of
// trailing backslashes collapses to one, while doubled separators inside are kept. Empty input
// stays empty.
std::wstring NormalFolder(std::wstring folder) {
    std::replace(folder.begin(), folder.end(), L'/', L'\\');
    if (folder.empty()) return folder;
    while (folder.size() >= 2 && folder.back() == L'\\' && folder[folder.size() - 2] == L'\\') folder.pop_back();
    if (folder.back() != L'\\') folder.push_back(L'\\');
    return folder;
}

// True only for "\" or a drive root such as "D:\" as the whole string.
bool IsRootFolder(const std::wstring& folder) { return !folder.empty() && RootOf(folder) == folder; }

// Needs a trailing separator and searches back from the one before it. Example: "C:\a\b\" gives
// "C:\a\". A relative "a\" has no earlier separator and fails; on failure *above is left
// unchanged.
bool FolderAbove(const std::wstring& folder, std::wstring* above) {
    if (folder.size() < 2 || IsRootFolder(folder) || folder.back() != L'\\') return false;
    const size_t last = folder.rfind(L'\\', folder.size() - 2);
    if (last == std::wstring::npos) return false;
    *above = folder.substr(0, last + 1);
    return true;
}

// Lists the folder and every folder above it, top first: "C:\a\b\" gives "C:\", "C:\a\",
// "C:\a\b\". A folder without a trailing separator yields only itself.
std::vector<std::wstring> FolderChain(const std::wstring& folder) {
    std::vector<std::wstring> chain;
    if (folder.empty()) return chain;
    chain.push_back(folder);
    std::wstring above;
    while (FolderAbove(chain.back(), &above)) chain.push_back(above);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// Rooted text replaces the folder; relative text continues the folder's steps. Failure (empty
// text, "D:x", ".." above the root, or a rejected step) returns false and leaves *path untouched.
bool ResolveTypedName(const std::wstring& folder, const std::wstring& typed, std::wstring* path) {
    std::wstring text = typed;
    std::replace(text.begin(), text.end(), L'/', L'\\');
    text = Trimmed(text);
    if (text.empty()) return false;
    std::wstring root = RootOf(text);
    std::vector<std::wstring> steps;
    if (root.empty()) {
        if (HasDrive(text)) return false;  // "D:x" names a drive's current folder, which we do not keep
        const std::wstring base = NormalFolder(folder);
        root = RootOf(base);
        // A folder without a root is treated as starting at "\".
        if (root.empty()) root = L"\\";
        steps = Steps(base.substr(std::min(base.size(), root.size())));
    } else {
        text.erase(0, root.size());
    }
    // A text that ends in a separator, "." or ".." names a folder.
    bool namesFolder = false;
    for (const std::wstring& step : Steps(text)) {
        // Only the last step decides this, so "a\..\b" names a file.
        namesFolder = step == L"." || step == L"..";
        if (step == L".") continue;
        if (step == L"..") {
            if (steps.empty()) return false;
            steps.pop_back();
            continue;
        }
        if (!AcceptableStep(step)) return false;
        steps.push_back(step);
    }
    if (!text.empty() && text.back() == L'\\') namesFolder = true;
    std::wstring result = root;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (i) result += L'\\';
        result += steps[i];
    }
    // A bare root already ends in a separator, so nothing is added. Example: folder "C:\a\", typed
    // "..\b.txt" gives "C:\b.txt"; typed "x\" gives "C:\a\x\".
    if (!steps.empty() && namesFolder) result += L'\\';
    *path = result;
    return true;
}

bool PathFits(const std::wstring& path, size_t capacity) {
    // Strictly less than, which leaves room for a terminating null in a buffer of that capacity.
    return path.size() < capacity && path.size() < kChooserMaxPath;
}

// Offsets into the path: the file name starts after the last backslash, and the extension after
// the last dot within that name. Without such a dot, extension equals the path length; a trailing
// dot gives 0. Example: "C:\a\b.txt" gives file 5, extension 7.
PathOffsets PathNameOffsets(const std::wstring& path) {
    PathOffsets offsets;
    const size_t separator = path.rfind(L'\\');
    offsets.file = separator == std::wstring::npos ? 0 : separator + 1;
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos || dot < offsets.file)
        offsets.extension = path.size();
    else
        offsets.extension = dot + 1 == path.size() ? 0 : dot + 1;
    return offsets;
}

// Candidates, in order, are the folder part of file, initial and fallback. The first that
// normalizes to a rooted folder for which exists returns true is used; relative or empty
// candidates are skipped without calling exists. If none qualifies, the result is "\".
std::wstring StartFolder(const std::wstring& file, const std::wstring& initial, const std::wstring& fallback,
                         const FolderExists& exists) {
    std::vector<std::wstring> candidates;
    const size_t separator = file.rfind(L'\\');
    if (separator != std::wstring::npos) candidates.push_back(file.substr(0, separator + 1));
    candidates.push_back(initial);
    candidates.push_back(fallback);
    for (const std::wstring& candidate : candidates) {
        const std::wstring folder = NormalFolder(candidate);
        if (!RootOf(folder).empty() && exists(folder)) return folder;
    }
    return L"\\";
}

std::wstring NameOfFilePath(const std::wstring& path) {
    const size_t separator = path.rfind(L'\\');
    // A path ending in a separator yields an empty name.
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

// Drops hidden entries, "." and "..", and files the filter rejects; folders stay whatever the
// filter says. The sort puts folders first, then orders by case-folded name, with exact names
// breaking ties so that names differing only in case keep a fixed order.
std::vector<ChooserEntry> ChooserListing(std::vector<ChooserEntry> entries, const FileFilter& filter) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&filter](const ChooserEntry& e) {
                                     return e.hidden || e.name == L"." || e.name == L".." ||
                                            (!e.folder && !NameMatchesFilter(e.name, filter));
                                 }),
                  entries.end());
    const auto folded = [](const std::wstring& text) {
        std::wstring out = text;
        for (wchar_t& c : out) c = Folded(c);
        return out;
    };
    std::sort(entries.begin(), entries.end(), [&folded](const ChooserEntry& a, const ChooserEntry& b) {
        if (a.folder != b.folder) return a.folder;
        const std::wstring fa = folded(a.name), fb = folded(b.name);
        return fa != fb ? fa < fb : a.name < b.name;
    });
    return entries;
}

// Returns the first candidate that measures within width: the whole folder, then "..." followed by
// ever shorter tails, then the last folder name alone, then that name cut shorter with "...". If
// even "..." does not fit, it returns empty. Example: "C:\a\b\c\" tries "...\b\c\", "...\c\", "c",
// then "...".
std::wstring FolderBoxText(const std::wstring& folder, int width, const TextMeasure& measure) {
    const auto fits = [&](const std::wstring& text) { return measure(text.c_str(), text.size()) <= width; };
    if (fits(folder)) return folder;
    const std::wstring ellipsis = L"...";
    // The steps below the root, from the longest tail to the folder's name.
    const size_t root = RootOf(folder).size();
    const size_t end = !folder.empty() && folder.back() == L'\\' ? folder.size() - 1 : folder.size();
    size_t name = root;
    for (size_t at = folder.find(L'\\', root); at != std::wstring::npos && at < end; at = folder.find(L'\\', at + 1)) {
        const std::wstring tail = ellipsis + folder.substr(at);
        if (fits(tail)) return tail;
        name = at + 1;
    }
    const std::wstring own = folder.substr(name, end - std::min(end, name));
    if (fits(own)) return own;
    for (size_t keep = own.size(); keep-- > 0;) {
        const std::wstring start = own.substr(0, keep) + ellipsis;
        if (fits(start)) return start;
    }
    return std::wstring();
}

// Folders all share the key "\", and files share by lower-cased extension including the dot, with
// an empty key for names without a dot. Kinds in the listed set return false and leave *key
// untouched. Example: "Setup.EXE" folds to ".exe" and returns false.
bool SharedIconKey(const ChooserEntry& entry, std::wstring* key) {
    if (entry.folder) {
        *key = L"\\";
        return true;
    }
    const size_t dot = entry.name.rfind(L'.');
    std::wstring kind = dot == std::wstring::npos ? std::wstring() : entry.name.substr(dot);
    for (wchar_t& c : kind) c = Folded(c);
    for (const wchar_t* own : {L".exe", L".ico", L".cur", L".ani", L".lnk"})
        if (kind == own) return false;
    *key = kind;
    return true;
}
