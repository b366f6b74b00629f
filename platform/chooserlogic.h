// What the handheld's colour and open-file choosers decide without a window:
// the colour model (hue, saturation and luminance in steps of 240 beside
// red, green and blue of 0 to 255), the basic colours and where a tap falls
// among them, the filter list of an open-file request and which names it
// takes, the folder paths the file chooser walks and returns, and what its
// folder box and list show of them.
//
// Folders are kept as device paths with their trailing separator ("\",
// "\My Documents\", "D:\Temp\"); "\" is the only separator a result holds.
//
// Portable: no platform headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/textwrap.h"

// ---------------------------------------------------------------------------
// Colours

constexpr int kHueSteps = 240;  // hue 0..239, once round the circle
constexpr int kHslMax = 240;    // saturation and luminance 0..240
constexpr int kChannelMax = 255;

struct RgbValue {
    int red = 0, green = 0, blue = 0;
};
bool operator==(const RgbValue& a, const RgbValue& b);

struct HslValue {
    int hue = 0, saturation = 0, luminance = 0;
};

// A grey (no saturation) has hue 0. Channels outside 0..255 are clamped.
HslValue RgbToHsl(RgbValue rgb);
// Saturation and luminance outside 0..240 are clamped; the hue wraps.
RgbValue HslToRgb(HslValue hsl);

constexpr int kBasicColourColumns = 8;
constexpr int kBasicColourRows = 6;
constexpr int kBasicColourCount = kBasicColourColumns * kBasicColourRows;
constexpr int kCustomColourColumns = 8;
constexpr int kCustomColourRows = 2;
constexpr int kCustomColourCount = kCustomColourColumns * kCustomColourRows;
// The basic colours, row by row: pale tints, full hues, lighter, darker and
// darkest hues, then greys from black to white.
extern const RgbValue kBasicColours[kBasicColourCount];

// The cell under (x, y) of a grid of `columns` x `rows` equal cells over
// width x height pixels, counted row by row; -1 outside the grid.
int GridCellAt(int x, int y, int width, int height, int columns, int rows);
// A pixel along `extent` pixels as a value from 0 (first pixel) to `max`
// (last pixel), held to that range; and a value back to its pixel.
int ValueAtPixel(int pixel, int extent, int max);
int PixelOfValue(int value, int max, int extent);

// ---------------------------------------------------------------------------
// Filters

// One entry of an open-file request's filter list: the text the type list
// shows and the patterns it stands for ("*.wav", "*.mp3").
struct FileFilter {
    std::wstring name;
    std::vector<std::wstring> patterns;
};

// At most this many entries are read from one list.
constexpr size_t kMaxFileFilters = 64;

// The entries of a filter list: pairs of zero-ended texts, a name then its
// patterns separated by ";", the list ended by an empty text. A name without
// patterns ends the list; blanks around patterns are dropped. Null gives an
// empty list.
std::vector<FileFilter> ParseFilterList(const wchar_t* list);
// Whether `name` matches `pattern`: "*" any run of characters, "?" one,
// case ignored (A-Z and what towlower folds). A pattern ending in ".*" also
// takes a name without a dot, so "*.*" takes every name.
bool NameMatchesPattern(const std::wstring& name, const std::wstring& pattern);
bool NameMatchesFilter(const std::wstring& name, const FileFilter& filter);

// ---------------------------------------------------------------------------
// Folders and paths

// Longest path a chooser returns, with its terminating zero.
constexpr size_t kChooserMaxPath = 260;

// The folder as the chooser keeps it: "/" turned to "\", one trailing
// separator ("D:" becomes "D:\"); empty stays empty.
std::wstring NormalFolder(std::wstring folder);
// "\" or a drive's root ("D:\").
bool IsRootFolder(const std::wstring& folder);
// The folder above a normal folder; false at a root (or for an empty text).
bool FolderAbove(const std::wstring& folder, std::wstring* above);
// The folders from the root down to `folder` itself.
std::vector<std::wstring> FolderChain(const std::wstring& folder);

// What the user typed in the name field, taken from `folder`: a name, a path
// below it, or a path from the root ("\Temp\x.wav", "D:\x.wav"); "/" is a
// separator and "." and ".." steps are walked. False for an empty name, a
// step above the root, a drive without its root ("D:x"), or a character no
// name may hold (control characters and < > : " | * ?). A trailing separator
// is kept, and one is added after "." or "..": the text names a folder.
bool ResolveTypedName(const std::wstring& folder, const std::wstring& typed, std::wstring* path);
// Whether the path and its terminating zero fit `capacity` characters and the
// chooser's limit.
bool PathFits(const std::wstring& path, size_t capacity);

// Where a path's name begins, and where its extension does: after the name's
// last dot; at the terminating zero when the name has no dot; 0 when the
// name ends in a dot.
struct PathOffsets {
    size_t file = 0;
    size_t extension = 0;
};
PathOffsets PathNameOffsets(const std::wstring& path);

// Answers whether a folder of that path exists.
using FolderExists = std::function<bool(const std::wstring& folder)>;
// The folder the file chooser opens in: the folder of a path already in the
// file buffer, else the initial folder, else `fallback`, else "\" (the
// first that exists).
std::wstring StartFolder(const std::wstring& file, const std::wstring& initial, const std::wstring& fallback,
                         const FolderExists& exists);
// The name a path given in the file buffer leaves in the name field.
std::wstring NameOfFilePath(const std::wstring& path);

// One entry of a folder listing.
struct ChooserEntry {
    std::wstring name;
    bool folder = false;
    bool hidden = false;
};
// What the file chooser lists: the folders, then the files the filter takes,
// each group by name with case ignored; hidden entries, "." and ".." left out.
std::vector<ChooserEntry> ChooserListing(std::vector<ChooserEntry> entries, const FileFilter& filter);

// What the folder box shows of `folder` in `width` pixels: the whole path
// when it fits, else "..." and as many of its last steps as fit, so that the
// folder's own name always shows ("...\Summer\Beach day two\"); when no
// step fits after "...", the name alone, or what fits of its beginning
// followed by "...".
std::wstring FolderBoxText(const std::wstring& folder, int width, const TextMeasure& measure);

// Entries of one kind share a small icon, asked of the shell once a
// listing: true with the kind's key ("\" for folders, a file's extension in
// lower case, empty without one). Files that carry an icon of their own
// (programs, icons, cursors, shortcuts) share none: false.
bool SharedIconKey(const ChooserEntry& entry, std::wstring* key);
