// The start screen: a full-screen launcher over the hidden main window, with
// six tiles drawn on a picture kept in the program as a ZIP archive; a tap
// shows the main window, starts the tile's action and closes the launcher.
// Also the choose-folder dialog that two of its tiles open.
#include "app/startscreen_win.h"

#include <windowsx.h>

#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "display/slideshow_win.h"
#include "platform/choosers_win.h"
#include "platform/framework_win.h"
#include "platform/handheld.h"
#include "resources/commands.rh"
#include "resources/main.rh"
#include "resources/startscreen.rh"
#include "shell/language_win.h"
#include "app/startscreen.h"
#include "app/viewer_win.h"
#include "zip/zip.h"

namespace {

// Window class name, registered once by StartScreenCreate and used for each launcher window.
constexpr const wchar_t* kSplashClass = L"SplashClass";
// Capacity in wide characters, terminator included, of a tile label as read from the language
// strings.
constexpr int kLabelCapacity = 64;

// Per-window data: allocated in OnCreate, kept in GWLP_USERDATA and freed in OnDestroy, which also
// deletes the picture it owns; main is the window passed to StartScreenCreate.
struct StartScreenState {
    HBITMAP picture = nullptr;
    HWND main = nullptr;
};

// Shared by every launcher window and exposed by StartScreenTiles; OnCreate resets and rescales
// them, and a tap sets a tile's selected flag.
StartTile g_tiles[kStartTileCount];

// Null before OnCreate stores the state and after OnDestroy clears it, so each caller checks.
StartScreenState* State(HWND window) {
    return reinterpret_cast<StartScreenState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// The archive's first item, whole; empty when anything is wrong with it.
std::vector<uint8_t> UnzipFirstItem(const void* archive, uint32_t length) {
    std::vector<uint8_t> data;
    ZipHandle* zip = OpenZipMemory(archive, length, nullptr);
    if (!zip) return data;
    ZipItem item = {};
    if (GetZipItem(zip, 0, &item) == kZipOk && item.uncompressedSize > 0 &&
        item.uncompressedSize < 16u * 1024 * 1024) {
        data.resize(item.uncompressedSize);
        // The first call fills the buffer; the next finds the item's end and
        // checks its size and CRC-32 (any byte more is an item larger than
        // its header said).
        uint8_t beyond = 0;
        uint32_t result = UnzipItemToMemory(zip, 0, data.data(), uint32_t(data.size()));
        if (result == kZipMoreData) result = UnzipItemToMemory(zip, 0, &beyond, 1);
        // Any failure discards what was already unpacked, so the caller sees only empty or whole.
        if (result != kZipOk) data.clear();
    }
    // Reached on every path once the archive opened, so the reader is always closed.
    CloseZipReader(zip);
    return data;
}

// Resource, then the unpacked first item, then CheckSplashBitmap, then an 8-bit DIB section;
// nullptr on any failure, in which case OnPaint fills white instead.
HBITMAP LoadSplashPicture(HWND window) {
    const HRSRC found = FindResourceW(g_Instance, MAKEINTRESOURCEW(IDR_STARTSCREEN_SPLASH), L"SPLASH");
    const HGLOBAL loaded = found ? LoadResource(g_Instance, found) : nullptr;
    const void* archive = loaded ? LockResource(loaded) : nullptr;
    if (!archive) return nullptr;
    const std::vector<uint8_t> file = UnzipFirstItem(archive, SizeofResource(g_Instance, found));
    SplashBitmap checked = {};
    if (!CheckSplashBitmap(file.data(), file.size(), &checked)) return nullptr;

    // A header followed directly by 256 palette entries, the layout BITMAPINFO expects for a full
    // 8-bit colour table.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info = {};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = kSplashWidth;
    // A positive height makes the section bottom-up, so the first row copied from checked.pixels
    // becomes the bottom row.
    info.header.biHeight = kSplashHeight;
    info.header.biPlanes = 1;
    info.header.biBitCount = 8;
    info.header.biCompression = BI_RGB;
    info.header.biSizeImage = DWORD(kSplashPixelBytes);
    info.header.biClrUsed = 256;
    std::memcpy(info.colours, checked.palette, kSplashPaletteBytes);
    void* bits = nullptr;
    const HDC dc = GetDC(window);
    const HBITMAP picture = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits,
                                             nullptr, 0);
    ReleaseDC(window, dc);
    // bits points at the section's own memory only when creation succeeded.
    if (picture && bits) std::memcpy(bits, checked.pixels, kSplashPixelBytes);
    return picture;
}

LRESULT OnCreate(HWND window, UINT, WPARAM, LPARAM second) {
    auto* state = new (std::nothrow) StartScreenState;
    // Returning -1 makes CreateWindowExW fail, so StartScreenCreate returns nullptr.
    if (!state) return -1;
    // lpCreateParams is the mainWindow that StartScreenCreate passes as CreateWindowExW's last
    // argument.
    state->main = static_cast<HWND>(reinterpret_cast<CREATESTRUCTW*>(second)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    state->picture = LoadSplashPicture(window);
    // Tiles go back to defaults and are scaled to the display's DPI on every creation, clearing
    // any selection left from before.
    StartTilesAtDefault(g_tiles);
    ScaleStartTiles(g_tiles, g_DpiX, g_DpiY);
    return 0;
}

LRESULT OnDestroy(HWND window, UINT, WPARAM, LPARAM) {
    StartScreenState* state = State(window);
    // Cleared before freeing so that any later message finds null instead of freed memory.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (state && state->picture) DeleteObject(state->picture);
    delete state;
    return 0;
}

LRESULT OnPaint(HWND window, UINT, WPARAM, LPARAM) {
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    const StartScreenState* state = State(window);
    if (state && state->picture) {
        const HDC memory = CreateCompatibleDC(dc);
        const HGDIOBJ old = SelectObject(memory, state->picture);
        SetStretchBltMode(dc, COLORONCOLOR);
        // The picture is stretched from its fixed size to the whole client area, whatever the
        // screen's shape.
        StretchBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, kSplashWidth, kSplashHeight, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
    } else {
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    LOGFONTW font = {};
    // A negative height asks for character height in pixels: 8 points at 96 dpi gives 96 * 8 / 72
    // = 10, so -10.
    font.lfHeight = -(g_DpiY * 8 / 72);
    font.lfWeight = FW_BOLD;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfPitchAndFamily = VARIABLE_PITCH;
    wcscpy(font.lfFaceName, L"Tahoma");
    const HFONT labels = CreateFontIndirectW(&font);
    const HGDIOBJ oldFont = SelectObject(dc, labels);
    SetBkMode(dc, TRANSPARENT);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    for (const StartTile& tile : g_tiles) {
        // The tile under a tap is drawn red until the launcher closes.
        SetTextColor(dc, tile.selected ? RGB(255, 0, 0) : RGB(0, 0, 0));
        wchar_t text[kLabelCapacity] = L"", shown[kLabelCapacity + 8] = L"";
        LngGetString(g_Instance, tile.stringId, tile.stringKey, text, kLabelCapacity);
        ExpandLineBreaks(text, shown, kLabelCapacity + 8);
        // Each label sits below its tile in a box two text lines high, room for one line break.
        RECT box = {tile.left, tile.bottom, tile.right, tile.bottom + 2 * metrics.tmHeight};
        DrawTextW(dc, shown, -1, &box, DT_CENTER | DT_NOPREFIX);
    }
    SelectObject(dc, oldFont);
    DeleteObject(labels);
    EndPaint(window, &paint);
    return 0;
}

LRESULT OnTapDown(HWND window, UINT, WPARAM, LPARAM second) {
    // A negative result means the tap missed every tile; nothing is marked then.
    const int tile = StartTileAt(g_tiles, GET_X_LPARAM(second), GET_Y_LPARAM(second));
    if (tile < 0) return 0;
    g_tiles[tile].selected = 1;
    InvalidateRect(window, nullptr, TRUE);
    return 0;
}

void OpenAlbumFile(HWND main) {
    wchar_t path[MAX_PATH] = L"";
    wchar_t filter[kLabelCapacity + 16] = L"";
    LngGetString(g_Instance, IDS_ALBUMFILES, "IDS_ALBUMFILES", filter, kLabelCapacity);
    // "<name>\0*.alb\0\0"
    const size_t nameLength = wcslen(filter);
    // Seven characters, the literal's own terminator included, end the list with a double NUL; at
    // most 63 + 1 + 7 = 71 of the 80 characters are used.
    std::wmemcpy(filter + nameLength + 1, L"*.alb\0", 7);
    OPENFILENAMEW open = {};
    open.lStructSize = sizeof open;
    open.hwndOwner = main;
    open.lpstrFilter = filter;
    open.nFilterIndex = 1;
    open.lpstrFile = path;
    open.nMaxFile = MAX_PATH;
    open.lpstrInitialDir = g_AppSettings.currentFolder;
    open.lpstrTitle = L"";
    // Path and file must exist, read-only box hidden; the program's current
    // folder stays where it was, so that the browser can still delete or
    // rename the album's folder.
    open.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    // The album starts only when a file was actually chosen.
    if (HandheldGetOpenFileName(&open))
        SlideshowStartAlbum(BrowserSlideshowHooks(), L"", path, g_AppSettings.slideBackColor);
}

// Acts on the lowest-numbered selected tile whatever the release point; without one the launcher
// stays. Tile 0 and any unlisted tile only show the main window and close.
LRESULT OnTapUp(HWND window, UINT, WPARAM, LPARAM) {
    int tile = -1;
    for (int i = 0; i < kStartTileCount && tile < 0; ++i) {
        if (g_tiles[i].selected) tile = i;
    }
    if (tile < 0) return 0;
    const StartScreenState* state = State(window);
    const HWND main = state ? state->main : nullptr;
    ShowWindow(main, SW_SHOW);
    // Brings back the top bar and input button that StartScreenCreate hid.
    HandheldFullScreen(main, kShowTopBar | kShowInputButton);
    HandheldFullScreen(window, kShowTopBar | kShowInputButton);
    switch (tile) {
    case 1: OpenAlbumFile(main); break;
    case 2:
    case 3: {
        wchar_t folder[MAX_PATH];
        wcsncpy(folder, g_AppSettings.currentFolder, MAX_PATH - 1);
        folder[MAX_PATH - 1] = 0;
        // Starts from the current folder; on success the folder is selected in the main tree
        // before the create command is sent.
        if (ChooseFolderDialog(main, folder, MAX_PATH)) {
            TreeSelectPath(g_AppSettings.treeWindow, folder);
            SendMessageW(main, WM_COMMAND, tile == 2 ? IDM_MAIN_CREATE_ALBUM : IDM_MAIN_CREATE_SLIDESHOW, 0);
        }
        break;
    }
    case 4: SendMessageW(main, WM_COMMAND, IDM_MAIN_BROWSE_CARD, 0); break;
    case 5: SendMessageW(main, WM_COMMAND, IDM_MAIN_OPTIONS, 0); break;
    default: break;
    }
    // Every acted-on tap closes the launcher, whether or not its action went ahead.
    DestroyWindow(window);
    return 0;
}

// Messages not listed here take kDefaultWindow's handling.
const MessageRow kStartScreenMessages[] = {
    {WM_CREATE, OnCreate},     {WM_DESTROY, OnDestroy}, {WM_LBUTTONDOWN, OnTapDown},
    {WM_LBUTTONUP, OnTapUp},   {WM_PAINT, OnPaint},
};
const MessageTable kStartScreenTable = MakeMessageTable(kStartScreenMessages, kDefaultWindow);

LRESULT CALLBACK StartScreenProc(HWND window, UINT message, WPARAM first, LPARAM second) {
    return MsgTableDispatch(kStartScreenTable, window, message, first, second);
}

// --- Choose folder ------------------------------------------------------------

class ChooseFolderBox : public DialogObject {
public:
    // Keeps the caller's buffer and capacity; OnOpen writes into it only on success.
    ChooseFolderBox(HWND parentWindow, wchar_t* buffer, int capacity) : path(buffer), pathCapacity(capacity) {
        DialogInitBase(this, parentWindow, g_Instance, IDD_CHOOSEFOLDER, kMap);
    }

private:
    INT_PTR OnInit() {
        LngSelectSection("DlgFolder2");
        LngSetItemText(window, IDC_CHOOSEFOLDER_TEXT, "IDC_TEXT");
        const HWND tree = GetDlgItem(window, IDC_CHOOSEFOLDER_TREE);
        TreeSetOwner(tree);
        // An empty path leaves the tree without a preselected folder.
        if (path[0]) TreeSelectPath(tree, path);
        SetFocus(tree);
        // "Open" and "Cancel" are the menu bar's; it goes with the dialog.
        if (const HWND bar = MenuBarCreate(MenuBarSpec{window, g_Instance, IDR_CHOOSEFOLDER_MENUBAR, 0, 0}))
            LngTranslateMenu(bar, MenuBarGetMenu(bar));
        return FALSE;
    }
    void OnNotify(int, NMHDR* header, LRESULT* result) {
        // Only the tree's notifications are forwarded; others leave result untouched.
        if (header->idFrom == IDC_CHOOSEFOLDER_TREE) *result = TreeOnNotify(window, header);
    }
    void OnOpen(int) {
        const HWND tree = GetDlgItem(window, IDC_CHOOSEFOLDER_TREE);
        // Nothing selected chooses nothing.
        if (!SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)) {
            EndDialog(window, 0);
            return;
        }
        // A zeroed scratch buffer, so the caller's path stays unchanged when the tree yields an
        // empty path.
        std::vector<wchar_t> chosen(size_t(pathCapacity), L'\0');
        TreeGetSelectedPath(tree, chosen.data(), pathCapacity);
        if (!chosen[0]) {
            EndDialog(window, 0);
            return;
        }
        wcsncpy(path, chosen.data(), size_t(pathCapacity));
        // 1 tells ChooseFolderDialog that path now holds the chosen folder.
        EndDialog(window, 1);
    }
    void OnEnd(int) { EndDialog(window, 0); }

    wchar_t* path;
    int pathCapacity;
    static const DialogMapRow kMap[];
};

const DialogMapRow ChooseFolderBox::kMap[] = {
    dialogmap::InitDialog(&ChooseFolderBox::OnInit),
    dialogmap::NotifyAny(&ChooseFolderBox::OnNotify),
    dialogmap::Command(IDC_CHOOSEFOLDER_OPEN, &ChooseFolderBox::OnOpen),
    dialogmap::Command(IDOK, IDCANCEL, &ChooseFolderBox::OnEnd),
    dialogmap::End(),
};

}  // namespace

// Returns 1 only when a folder was written into path; a null buffer or a capacity under 2 returns
// 0 without showing anything.
int ChooseFolderDialog(HWND parent, wchar_t* path, int capacity) {
    if (!path || capacity < 2) return 0;
    ChooseFolderBox dialog(parent, path, capacity);
    return DialogRunModalResource(&dialog) == 1 ? 1 : 0;
}

HWND StartScreenCreate(HWND mainWindow) {
    // Registered once per process; a failed registration leaves it 0, so the next call tries
    // again.
    static ATOM registered = 0;
    if (!registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = StartScreenProc;
        wc.hInstance = g_Instance;
        wc.lpszClassName = kSplashClass;
        registered = RegisterClassW(&wc);
        if (!registered) return nullptr;
    }
    const HWND window = CreateWindowExW(0, kSplashClass, L"", WS_POPUP | WS_VISIBLE, 0, 0,
                                        GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr,
                                        nullptr, g_Instance, mainWindow);
    if (!window) return nullptr;
    // Hides the top bar and input button for the launcher; OnTapUp shows them again.
    HandheldFullScreen(window, kHideTopBar | kHideInputButton);
    UpdateWindow(window);
    return window;
}

// The shared tile array, with the positions and selection of the latest launcher.
const StartTile* StartScreenTiles() { return g_tiles; }
