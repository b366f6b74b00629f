// The album and slideshow wizard.
#include "tools/albumwizard_win.h"

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "display/album_win.h"
#include "display/display_win.h"
#include "imagelib/imagelib.h"
#include "platform/handheld.h"
#include "resources/albumwizard.rh"
#include "platform/framework_win.h"
#include "shell/foldertree_win.h"
#include "shell/sounddialog_win.h"
#include "shell/language_win.h"
#include "shell/settings_win.h"
#include "tools/slideshowmaker_win.h"

namespace {

// Settings section that holds every stored wizard option; the delay, background colour and slide
// delay read elsewhere come from the "General" section instead.
constexpr wchar_t kSection[] = L"Slide";
// Timer id on page 1. Each tick loads one thumbnail until every list item has had a turn.
constexpr UINT_PTR kThumbnailTimer = 1000;
// Thumbnail cell size in pixels. It is used as the list's icon spacing, as the minimum cell size
// when placing items, as the thumbnail load target and as the bound in AlbumWizardThumbnailSize.
constexpr int kCellWidth = 52;
constexpr int kCellHeight = 49;
// Side of the square check-box image. It is also the side of the square a click must land in to
// toggle the check.
constexpr int kCheckSize = 11;
constexpr COLORREF kSelectedFill = RGB(206, 214, 227);
constexpr COLORREF kFrame = RGB(192, 192, 192);

// Set when creation starts being stopped; one wizard runs at a time, on the
// main thread.
volatile LONG g_stopFlag = 0;

// Dialog resources in page order. Index i here is page i in pages[], kPageInits and kPageProcs.
const int kPageIds[kAlbumWizardPages] = {IDD_ALBUM_PAGE0, IDD_ALBUM_PAGE1, IDD_ALBUM_PAGE2, IDD_ALBUM_PAGE3,
                                         IDD_ALBUM_PAGE4, IDD_ALBUM_PAGE5, IDD_ALBUM_PAGE6};

// Returns null until OnPageInit or OnWizardInit has stored the state, so every handler that may
// see earlier messages checks for null.
AlbumWizardState* StateOf(HWND window) {
    return reinterpret_cast<AlbumWizardState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

// ---------------------------------------------------------------------------
// Settings: one row per number field of AlbumOptions.

struct NumberSetting {
    const wchar_t* key;
    // Pointer to member, so one loop in ReadOptions and WriteOptions serves every number field.
    int32_t AlbumOptions::*field;
    DWORD defaultValue;
};
// Each row pairs a settings key with its field and the default used when the key is absent, for
// example Delay 5, JPEGQuality 80, Loop 1.
const NumberSetting kNumberSettings[] = {
    {L"Delay", &AlbumOptions::delay, 5},
    {L"Size", &AlbumOptions::sizeIndex, 0},
    {L"Fit", &AlbumOptions::fit, 0},
    {L"Rotate", &AlbumOptions::rotate, 0},
    {L"Brightness", &AlbumOptions::autoLevels, 0},
    {L"JPEGQuality", &AlbumOptions::jpegQuality, 80},
    {L"UseTransitions", &AlbumOptions::transitions, 0},
    {L"UseSound", &AlbumOptions::sound, 0},
    {L"Loop", &AlbumOptions::loop, 1},
};

// Called from OnWizardInit before the pages are created, so the InitPage functions copy the stored
// values into their controls.
void ReadOptions(AlbumOptions* o) {
    for (const NumberSetting& s : kNumberSettings) o->*s.field = int32_t(RegReadSettingDefault(kSection, s.key, s.defaultValue));
    RegReadText(kSection, L"SoundFile", L"", o->soundFile, kAlbumPathChars);
    RegReadText(kSection, L"OutputDir", L"", o->outputFolder, kAlbumPathChars);
    RegReadText(kSection, L"OutputFile", L"album", o->outputFile, kAlbumPathChars);
}

// Writes the number fields as DWORDs and the three texts. It is called only on OK, after
// CollectOptions.
void WriteOptions(const AlbumOptions& o) {
    for (const NumberSetting& s : kNumberSettings) RegWriteDword(kSection, s.key, DWORD(o.*s.field));
    RegWriteText(kSection, L"SoundFile", o.soundFile);
    RegWriteText(kSection, L"OutputDir", o.outputFolder);
    RegWriteText(kSection, L"OutputFile", o.outputFile);
}

// Reads the controls of pages 2 to 5 into the options.
void CollectOptions(AlbumWizardState* w) {
    // Combo indices are stored as they are, so each combo's string order in InitPage2 defines what
    // a stored index means. Check boxes become 0 or 1.
    AlbumOptions& o = w->options;
    HWND p2 = w->pages[2], p3 = w->pages[3], p4 = w->pages[4], p5 = w->pages[5];
    o.sizeIndex = int32_t(SendDlgItemMessageW(p2, IDC_AL_SIZE, CB_GETCURSEL, 0, 0));
    o.fit = IsDlgButtonChecked(p2, IDC_AL_FIT) == BST_CHECKED;
    o.rotate = int32_t(SendDlgItemMessageW(p2, IDC_AL_ROTATE, CB_GETCURSEL, 0, 0));
    o.autoLevels = int32_t(SendDlgItemMessageW(p2, IDC_AL_BRIGHTNESS, CB_GETCURSEL, 0, 0));
    o.delay = int32_t(GetDlgItemInt(p3, IDC_AL_DELAY, nullptr, FALSE));
    o.sound = IsDlgButtonChecked(p3, IDC_AL_USESOUND) == BST_CHECKED;
    GetDlgItemTextW(p3, IDC_AL_SOUNDFILE, o.soundFile, kAlbumPathChars);
    o.transitions = IsDlgButtonChecked(p3, IDC_AL_TRANSITIONS) == BST_CHECKED;
    o.loop = IsDlgButtonChecked(p3, IDC_AL_LOOP) == BST_CHECKED;
    // The tree's paths end with a separator; without a selection the
    // output goes to the root, as the page shows it.
    TreeGetSelectedPath(GetDlgItem(p4, IDC_AL_FOLDER), o.outputFolder, kAlbumPathChars);
    // The root separator, so that joining folder and file name still gives a full path.
    if (!o.outputFolder[0]) std::wcscpy(o.outputFolder, L"\\");
    GetDlgItemTextW(p4, IDC_AL_FILENAME, o.outputFile, kAlbumPathChars);
    o.jpegQuality = int32_t(SendDlgItemMessageW(p5, IDC_AL_QUALITY, TBM_GETPOS, 0, 0));
}

// ---------------------------------------------------------------------------
// The menu bar and the pages

void EnableBarButton(AlbumWizardState* w, UINT command, bool enable) {
    // Only runs when the menu bar exists; OnWizardInit creates it after the pages.
    if (w->menuBar) SendMessageW(w->menuBar, TB_ENABLEBUTTON, command, MAKELONG(enable ? TRUE : FALSE, 0));
}

// Previous is enabled only from page 2 on, so once page 1 is reached the page-0 choice of pictures
// cannot be revisited. Next is enabled through page 5, since page 6 is the last.
void SetPageButtons(AlbumWizardState* w, int page) {
    EnableBarButton(w, CMD_AL_PREVIOUS, page >= 2);
    EnableBarButton(w, CMD_AL_NEXT, page <= 5);
}

void FillPictureList(AlbumWizardState* w);

// Pages are siblings of one size; exactly the requested page is shown and the rest are hidden.
void ShowPage(AlbumWizardState* w, int page) {
    for (int i = 0; i < kAlbumWizardPages; ++i) ShowWindow(w->pages[i], i == page ? SW_SHOW : SW_HIDE);
    w->currentPage = page;
    SetPageButtons(w, page);
    // The list is filled the first time page 1 is shown. A fill that produced no items is
    // attempted again on the next visit.
    if (page == 1 && SendDlgItemMessageW(w->pages[1], IDC_AL_LIST, LVM_GETITEMCOUNT, 0, 0) == 0) FillPictureList(w);
}

// ---------------------------------------------------------------------------
// Page 1: the picture list

HWND ListOf(AlbumWizardState* w) { return GetDlgItem(w->pages[1], IDC_AL_LIST); }

// The row's lParam is the AlbumPictureItem that AddItem allocated. Null is returned when the list
// rejects the index.
AlbumPictureItem* ItemAt(HWND list, int index) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
    return reinterpret_cast<AlbumPictureItem*>(item.lParam);
}

// Appends one row that owns a zeroed AlbumPictureItem. The zeroing keeps folder and name
// terminated after the bounded copies and leaves ownsBitmap 0, so a thumbnail passed in is never
// deleted by the list.
void AddItem(HWND list, const wchar_t* path, HBITMAP thumbnail, int32_t w, int32_t h) {
    auto* item = static_cast<AlbumPictureItem*>(std::calloc(1, sizeof(AlbumPictureItem)));
    if (!item) return;
    item->checked = 1;
    // -1 marks that no icon has been looked up yet, which LoadNextThumbnail and DrawItem test.
    item->iconIndex = -1;
    item->thumbnail = thumbnail;
    item->thumbnailWidth = w;
    item->thumbnailHeight = h;
    const wchar_t* name = AlbumFileNamePart(path);
    // The folder part is everything before the name's start, clamped to one less than the field
    // size so its last character stays zero.
    const size_t folderLength = std::min<size_t>(size_t(name - path), kAlbumPathChars - 1);
    std::wcsncpy(item->folder, path, folderLength);
    std::wcsncpy(item->name, name, kAlbumPathChars - 1);
    LVITEMW row{};
    row.mask = LVIF_PARAM | LVIF_IMAGE | LVIF_TEXT;
    // Inserting at the current count appends, keeping page-0 order.
    row.iItem = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    row.iImage = 0;
    row.lParam = reinterpret_cast<LPARAM>(item);
    const bool report = (GetWindowLongW(list, GWL_STYLE) & LVS_TYPEMASK) == LVS_REPORT;
    // In icon view the label is left empty because DrawItem draws the name itself; in report view
    // the list shows the name.
    row.pszText = const_cast<wchar_t*>(report ? item->name : L"");
    // A row that failed to insert never gets LVN_DELETEITEM, so its item is freed here.
    if (SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row)) < 0) std::free(item);
}

// Adds the folder's pictures, then (depth first) its subfolders'.
void ScanFolder(HWND list, const std::wstring& folder) {
    // The folder always ends with a separator, so appending "*.*" lists its contents.
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"*.*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    std::vector<std::wstring> subfolders;
    do {
        const std::wstring name = found.cFileName;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (name != L"." && name != L"..") subfolders.push_back(name);
        } else if (AlbumWizardIsPictureName(name.c_str()) && folder.size() + name.size() < kAlbumPathChars) {
            AddItem(list, (folder + name).c_str(), nullptr, 0, 0);
        }
    } while (FindNextFileW(search, &found));
    // The handle is closed before recursing, so only one search is open at a time.
    FindClose(search);
    // Paths that would not fit the item's fields are not followed.
    for (const std::wstring& sub : subfolders)
        if (folder.size() + sub.size() + 1 < kAlbumPathChars) ScanFolder(list, folder + sub + L"\\");
}

// Lays items out in rows from (3,4) with 3-pixel gaps. A row wraps when the next cell would pass
// the right edge. Example with 52-pixel cells and a 240-pixel client: x takes 3, 58, 113 and 168;
// the next x is 223, and 223+52 > 240, so four items fit per row.
void PlaceItems(HWND list) {
    const int count = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    if (count == 0) return;
    RECT cell{};
    cell.left = LVIR_SELECTBOUNDS;
    // Item 0's select bounds give the cell size, raised to at least the constants.
    SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&cell));
    const int cellW = std::max<int>(cell.right - cell.left, kCellWidth);
    const int cellH = std::max<int>(cell.bottom - cell.top, kCellHeight);
    RECT client;
    GetClientRect(list, &client);
    int x = 3, y = 4;
    for (int i = 0; i < count; ++i) {
        SendMessageW(list, LVM_SETITEMPOSITION, WPARAM(i), MAKELPARAM(x, y));
        x += cellW + 3;
        if (x + kCellWidth > client.right) {
            x = 3;
            y += cellH + 3;
        }
    }
}

void FillPictureList(AlbumWizardState* w) {
    HWND list = ListOf(w);
    HWND page0 = w->pages[0];
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = const_cast<wchar_t*>(L"");
    // One column so the list also has something to show in report view.
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    // The image list is created once and kept across refills. Every row refers to image 0, while
    // the real pictures come from custom drawing.
    if (!w->thumbnails) w->thumbnails = ImageList_Create(36, 49, ILC_COLOR16, 1, 1);
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(w->thumbnails));
    SendMessageW(list, LVM_SETICONSPACING, 0, MAKELPARAM(kCellWidth, kCellHeight));
    // Deleting the rows sends LVN_DELETEITEM for each, which frees the old items before the
    // refill.
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);

    // Album entries and entries without a path are not added. An entry's thumbnail is shared, not
    // owned.
    auto addEntry = [&](const AlbumWizardEntry& e) {
        if (!e.isAlbum && e.path) AddItem(list, e.path, e.thumbnail, e.thumbnailWidth, e.thumbnailHeight);
    };
    // The page-0 radio buttons pick the source: SEL3 scans from the root folder, SEL2 takes all
    // entries, and otherwise the caller's selected indices are used.
    if (IsDlgButtonChecked(page0, IDC_AL_SEL3) == BST_CHECKED) {
        ScanFolder(list, L"\\");
    } else if (IsDlgButtonChecked(page0, IDC_AL_SEL2) == BST_CHECKED) {
        for (int32_t i = 0; i < w->entryCount; ++i) addEntry(w->entries[i]);
    } else {
        for (int32_t i = 0; i < w->selectedCount; ++i)
            if (w->selected[i] >= 0 && w->selected[i] < w->entryCount) addEntry(w->entries[w->selected[i]]);
    }
    PlaceItems(list);
    if (!w->checks) {
        // Two images: 0 is drawn for checked items and 1 for unchecked ones.
        w->checks = ImageList_Create(kCheckSize, kCheckSize, ILC_COLOR16, 2, 0);
        HBITMAP images = LoadBitmapW(Instance(), MAKEINTRESOURCEW(IDB_ALBUM_CHECKS));
        if (images) {
            ImageList_Add(w->checks, images, nullptr);
            DeleteObject(images);
        }
    }
    w->thumbnailCursor = 0;
    // Thumbnails load afterwards, one per 10 ms tick, so the page appears before any picture is
    // decoded.
    SetTimer(w->pages[1], kThumbnailTimer, 10, nullptr);
}

void RedrawItem(HWND list, int index) { SendMessageW(list, LVM_REDRAWITEMS, WPARAM(index), LPARAM(index)); }

// One item per tick: its thumbnail, or the file's icon when it cannot be
// loaded.
void LoadNextThumbnail(AlbumWizardState* w) {
    HWND list = ListOf(w);
    const int count = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    // Past the last item the timer stops. Items added later would need the cursor reset and the
    // timer restarted, as FillPictureList does.
    if (w->thumbnailCursor >= count) {
        KillTimer(w->pages[1], kThumbnailTimer);
        return;
    }
    // The cursor advances even for skipped items, so each row is visited once.
    const int index = w->thumbnailCursor++;
    AlbumPictureItem* item = ItemAt(list, index);
    // Items that already have an entry's thumbnail or an icon keep them.
    if (!item || item->thumbnail || item->iconIndex >= 0) return;
    const std::wstring path = std::wstring(item->folder) + item->name;
    LoadOptions options;
    InitLoadOptions(&options);
    options.pixelOrder = 1;
    options.flags |= 0x1C04;
    // The loader is asked for the cell size; AlbumWizardThumbnailSize scales the result again when
    // drawing.
    options.targetWidth = kCellWidth;
    options.targetHeight = kCellHeight;
    Bitmap picture{};
    if (AlbumLoadPicture(path.c_str(), &picture, &options) == 0) {
        item->thumbnail = MakeScreenBitmap(list, &picture, picture.width, picture.height, nullptr);
        item->thumbnailWidth = picture.width;
        item->thumbnailHeight = picture.height;
        // Only bitmaps made here are marked owned, so LVN_DELETEITEM deletes these and not the
        // caller's.
        item->ownsBitmap = item->thumbnail != nullptr;
    }
    FreeBitmap(&picture);
    if (!item->thumbnail) {
        // Fallback: the file's small system icon, drawn by DrawItem when no thumbnail exists.
        item->iconList = SystemSmallIcons();
        item->iconIndex = SmallIconIndex(path.c_str());
    }
    RedrawItem(list, index);
}

// Draws one cell: a filled and framed picture area, the thumbnail or icon centred in it, the check
// image at the cell's top-left, and the name in a band at the bottom.
void DrawItem(AlbumWizardState* w, NMLVCUSTOMDRAW* draw) {
    HWND list = draw->nmcd.hdr.hwndFrom;
    const int index = int(draw->nmcd.dwItemSpec);
    AlbumPictureItem* item = ItemAt(list, index);
    if (!item) return;
    HDC dc = draw->nmcd.hdc;
    RECT cell{};
    cell.left = LVIR_SELECTBOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&cell));
    RECT area = cell;
    // The picture area leaves a band of textHeight plus 5 pixels at the bottom for the label.
    area.bottom -= 4 + w->textHeight + 1;
    const UINT state = UINT(SendMessageW(list, LVM_GETITEMSTATE, WPARAM(index), LVIS_SELECTED | LVIS_FOCUSED));
    // Selected or focused items get a created brush, which is deleted after use; the system colour
    // brush is not deleted.
    HBRUSH fill = state ? CreateSolidBrush(kSelectedFill) : GetSysColorBrush(COLOR_WINDOW);
    FillRect(dc, &area, fill);
    if (state) DeleteObject(fill);
    HPEN pen = CreatePen(PS_SOLID, 1, kFrame);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // The frame runs one pixel outside the filled area on the left and top, closing back at its
    // start point.
    const POINT frame[5] = {{area.left - 1, area.top - 1}, {area.left - 1, area.bottom}, {area.right, area.bottom},
                            {area.right, area.top - 1}, {area.left - 1, area.top - 1}};
    Polyline(dc, frame, 5);
    SelectObject(dc, oldPen);
    DeleteObject(pen);

    const int areaW = area.right - area.left, areaH = area.bottom - area.top;
    if (item->thumbnail) {
        const SIZE shown = AlbumWizardThumbnailSize(item->thumbnailWidth, item->thumbnailHeight);
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, item->thumbnail);
        // The scaled thumbnail is centred in the area. A 52x39 image in a 52x49 area sits 5 pixels
        // down.
        const int x = area.left + (areaW - shown.cx) / 2, y = area.top + (areaH - shown.cy) / 2;
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchBlt(dc, x, y, shown.cx, shown.cy, memory, 0, 0, item->thumbnailWidth, item->thumbnailHeight, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
    } else if (item->iconList && item->iconIndex >= 0) {
        int iw = 16, ih = 16;
        ImageList_GetIconSize(item->iconList, &iw, &ih);
        // The icon's centre is moved 4 pixels above the area's centre by subtracting 8 from the
        // height.
        ImageList_Draw(item->iconList, item->iconIndex, dc, area.left + (areaW - iw) / 2,
                       area.top + (areaH - 8 - ih) / 2, ILD_TRANSPARENT);
    }
    if (w->checks) ImageList_Draw(w->checks, item->checked ? 0 : 1, dc, cell.left, cell.top, ILD_NORMAL);

    wchar_t label[kAlbumPathChars];
    RECT text = {cell.left + 1, cell.bottom - 4 - w->textHeight, cell.right, cell.bottom - 4};
    // The name is shortened to fit the cell width before drawing.
    FitTextToWidth(dc, item->name, label, kAlbumPathChars, text.right - text.left);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, label, -1, &text, DT_CENTER | DT_NOCLIP | DT_NOPREFIX | DT_SINGLELINE);
}

// Custom draw applies to icon view only; report view keeps the list's own drawing.
LRESULT OnListCustomDraw(AlbumWizardState* w, NMLVCUSTOMDRAW* draw) {
    const bool report = (GetWindowLongW(draw->nmcd.hdr.hwndFrom, GWL_STYLE) & LVS_TYPEMASK) == LVS_REPORT;
    if (report) return CDRF_DODEFAULT;
    // Asking for item notifications is what makes the list send CDDS_ITEMPREPAINT per item.
    if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
        RECT r{};
        r.left = LVIR_BOUNDS;
        SendMessageW(draw->nmcd.hdr.hwndFrom, LVM_GETITEMRECT, draw->nmcd.dwItemSpec, reinterpret_cast<LPARAM>(&r));
        RECT visible;
        // Items outside a non-empty update rectangle get default handling. With an empty update
        // rectangle every item is drawn.
        if (!IntersectRect(&visible, &r, &draw->nmcd.rc) && !IsRectEmpty(&draw->nmcd.rc)) return CDRF_DODEFAULT;
        DrawItem(w, draw);
        // Skipping the default stops the list from painting over the custom cell.
        return CDRF_SKIPDEFAULT;
    }
    return CDRF_DODEFAULT;
}

// The selected items' indices in ascending order.
std::vector<int> SelectedIndices(HWND list) {
    std::vector<int> indices;
    // Starting at -1 makes LVM_GETNEXTITEM begin at the first item.
    int i = -1;
    while ((i = int(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(i), LVNI_SELECTED))) >= 0) indices.push_back(i);
    return indices;
}

// Only the item pointers are swapped, so each picture's data, check state and thumbnail travel
// with it. The selection is moved to the destination, and focus is cleared on both rows.
void ExchangeItems(HWND list, int from, int to) {
    LVITEMW a{}, b{};
    a.mask = b.mask = LVIF_PARAM;
    a.iItem = from;
    b.iItem = to;
    SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&a));
    SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&b));
    std::swap(a.lParam, b.lParam);
    SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&a));
    SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&b));
    LVITEMW state{};
    state.stateMask = LVIS_FOCUSED | LVIS_SELECTED | LVIS_CUT | LVIS_DROPHILITED;
    state.state = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, WPARAM(to), reinterpret_cast<LPARAM>(&state));
    state.state = 0;
    SendMessageW(list, LVM_SETITEMSTATE, WPARAM(from), reinterpret_cast<LPARAM>(&state));
    RedrawItem(list, from);
    RedrawItem(list, to);
}

// Ascending order moves a selected block up as a unit. For example, selected 2 and 3: 2 swaps with
// 1, then 3 swaps with 2, leaving 1 and 2 selected.
LRESULT OnMoveUp(HWND page, UINT, UINT, HWND) {
    HWND list = GetDlgItem(page, IDC_AL_LIST);
    for (int i : SelectedIndices(list))
        if (i > 0) ExchangeItems(list, i, i - 1);
    return 0;
}

LRESULT OnMoveDown(HWND page, UINT, UINT, HWND) {
    HWND list = GetDlgItem(page, IDC_AL_LIST);
    const int count = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    std::vector<int> indices = SelectedIndices(list);
    // Descending order does the same downwards. For example, selected 2 and 3: 3 swaps with 4
    // first, then 2 swaps with 3.
    std::reverse(indices.begin(), indices.end());
    for (int i : indices)
        if (i + 1 < count) ExchangeItems(list, i, i + 1);
    return 0;
}

void CheckEvery(HWND page, int32_t checked) {
    HWND list = GetDlgItem(page, IDC_AL_LIST);
    const int count = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        if (AlbumPictureItem* item = ItemAt(list, i)) item->checked = checked;
    // The whole list is repainted because every check image may have changed.
    InvalidateRect(list, nullptr, TRUE);
}

LRESULT OnCheckAll(HWND page, UINT, UINT, HWND) {
    CheckEvery(page, 1);
    return 0;
}

LRESULT OnUncheckAll(HWND page, UINT, UINT, HWND) {
    CheckEvery(page, 0);
    return 0;
}

const CommandRow kPage1Commands[] = {
    {IDC_AL_CHECKALL, OnCheckAll},
    {IDC_AL_UNCHECKALL, OnUncheckAll},
    {IDC_AL_UP, OnMoveUp},
    {IDC_AL_DOWN, OnMoveDown},
};
// Routes page 1's buttons by control id to the handlers above.
const CommandTable kPage1CommandTable = MakeCommandTable(kPage1Commands, kDefaultNone);

LRESULT OnPage1Command(HWND page, UINT message, WPARAM first, LPARAM second) {
    return CmdTableDispatch(kPage1CommandTable, page, message, first, second);
}

// Dialog procedures return a notification's result through DWLP_MSGRESULT, so this handler stores
// it there and returns TRUE.
LRESULT OnPage1Notify(HWND page, UINT, WPARAM, LPARAM second) {
    AlbumWizardState* w = StateOf(page);
    auto* header = reinterpret_cast<NMHDR*>(second);
    if (!w || header->idFrom != IDC_AL_LIST) return 0;
    HWND list = header->hwndFrom;
    LRESULT result = 0;
    switch (header->code) {
    case NM_CUSTOMDRAW:
        result = OnListCustomDraw(w, reinterpret_cast<NMLVCUSTOMDRAW*>(second));
        break;
    case NM_CLICK: {
        const auto* click = reinterpret_cast<NMITEMACTIVATE*>(second);
        // Clicks outside any item are ignored.
        if (click->iItem < 0) break;
        RECT icon{};
        icon.left = LVIR_ICON;
        SendMessageW(list, LVM_GETITEMRECT, WPARAM(click->iItem), reinterpret_cast<LPARAM>(&icon));
        RECT cell{};
        cell.left = LVIR_SELECTBOUNDS;
        SendMessageW(list, LVM_GETITEMRECT, WPARAM(click->iItem), reinterpret_cast<LPARAM>(&cell));
        const POINT p = click->ptAction;
        // The check box is drawn at the cell's corner; the icon's corner
        // is where a stylus meets it too.
        const bool inBox = (p.x >= cell.left && p.x < cell.left + kCheckSize && p.y >= cell.top &&
                            p.y < cell.top + kCheckSize) ||
                           (p.x >= icon.left && p.x < icon.left + kCheckSize && p.y >= icon.top &&
                            p.y < icon.top + kCheckSize);
        // A click in either square toggles the check; other clicks only change the selection.
        if (inBox) {
            if (AlbumPictureItem* item = ItemAt(list, click->iItem)) item->checked = !item->checked;
            RedrawItem(list, click->iItem);
        }
        break;
    }
    case LVN_ITEMCHANGED: {
        // Up and Down are enabled only while something is selected.
        const bool any = SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0) > 0;
        EnableWindow(GetDlgItem(page, IDC_AL_UP), any);
        EnableWindow(GetDlgItem(page, IDC_AL_DOWN), any);
        break;
    }
    // This is where each list item is freed, together with a thumbnail made by LoadNextThumbnail.
    case LVN_DELETEITEM: {
        auto* item = reinterpret_cast<AlbumPictureItem*>(reinterpret_cast<NMLISTVIEW*>(second)->lParam);
        if (item && item->ownsBitmap && item->thumbnail) DeleteObject(item->thumbnail);
        std::free(item);
        break;
    }
    default:
        break;
    }
    SetWindowLongPtrW(page, DWLP_MSGRESULT, result);
    return TRUE;
}

LRESULT OnPage1Timer(HWND page, UINT, WPARAM id, LPARAM) {
    // Ticks before the state is stored, or from other timers, are ignored.
    if (AlbumWizardState* w = StateOf(page); w && id == kThumbnailTimer) LoadNextThumbnail(w);
    return 0;
}

LRESULT OnPage1Destroy(HWND page, UINT, WPARAM, LPARAM) {
    // The timer is stopped first so no tick reaches a list that is being torn down.
    KillTimer(page, kThumbnailTimer);
    AlbumWizardState* w = StateOf(page);
    if (!w) return 0;
    // The items go first: their deletion notifications need the state.
    SendDlgItemMessageW(page, IDC_AL_LIST, LVM_DELETEALLITEMS, 0, 0);
    if (w->thumbnails) ImageList_Destroy(w->thumbnails);
    if (w->checks) ImageList_Destroy(w->checks);
    // Cleared so FillPictureList would create fresh image lists.
    w->thumbnails = w->checks = nullptr;
    return 0;
}

// ---------------------------------------------------------------------------
// Page initialisation: each copies the options into its controls.

void SetText(HWND page, int id, const char* key) { LngSetItemText(page, id, key); }

// Pages 0 to 6 each select their text section before setting their labels. These functions only
// read the options; CollectOptions reads the controls back.
bool InitPage0(HWND page, AlbumWizardState* w) {
    LngSelectSection("DlgAlbum0");
    SetText(page, IDC_AL_SEL1, "IDC_AL_SEL1");
    SetText(page, IDC_AL_SEL2, "IDC_AL_SEL2");
    SetText(page, IDC_AL_SEL3, "IDC_AL_SEL3");
    SetText(page, IDC_AL_TEXT1, "IDC_AL_TEXT1");
    // With a selection, "selected pictures" is the default choice. Without one that choice is
    // disabled and all entries are preselected.
    if (w->selected && w->selectedCount > 0) {
        CheckDlgButton(page, IDC_AL_SEL1, BST_CHECKED);
    } else {
        EnableWindow(GetDlgItem(page, IDC_AL_SEL1), FALSE);
        CheckDlgButton(page, IDC_AL_SEL2, BST_CHECKED);
    }
    return true;
}

bool InitPage1(HWND page, AlbumWizardState* w) {
    LngSelectSection("DlgAlbum1");
    SetText(page, IDC_AL_UNCHECKALL, "IDC_SELECTNONE");
    SetText(page, IDC_AL_CHECKALL, "IDC_SELECTALL");
    // Used by DrawItem to size the label band; 12 pixels if the font height is not positive.
    w->textHeight = GetWindowFontHeight(GetDlgItem(page, IDC_AL_LIST));
    if (w->textHeight <= 0) w->textHeight = 12;
    return true;
}

bool InitPage2(HWND page, AlbumWizardState* w) {
    LngSelectSection("DlgAlbum2");
    SetText(page, IDC_AL_TSIZE, "IDC_AL_TEXT1");
    SetText(page, IDC_AL_TROTATE, "IDC_AL_TEXT3");
    SetText(page, IDC_AL_TBRIGHTNESS, "IDC_AL_TEXT4");
    SetText(page, IDC_AL_FIT, "IDC_FITALL");
    const struct {
        UINT id;
        const char* key;
    } sizes[] = {{IDS_ORIGINAL_SIZE, "IDS_ORIGINAL_SIZE"}, {IDS_240_180, "IDS_240_180"}, {IDS_320_240, "IDS_320_240"},
                 {IDS_640_480, "IDS_640_480"},             {IDS_800_600, "IDS_800_600"}, {IDS_1024_768, "IDS_1024_768"}};
    // The order of added strings is the stored sizeIndex: 0 is the original size and 5 is
    // 1024x768.
    for (const auto& s : sizes) DlgComboAddString(page, IDC_AL_SIZE, s.id, s.key);
    SendDlgItemMessageW(page, IDC_AL_SIZE, CB_SETCURSEL, WPARAM(w->options.sizeIndex), 0);
    CheckDlgButton(page, IDC_AL_FIT, w->options.fit ? BST_CHECKED : BST_UNCHECKED);
    // Rotate index 0 means none, 1 left and 2 right. The brightness index is 0 for none and 1 for
    // automatic.
    DlgComboAddString(page, IDC_AL_ROTATE, IDS_NO_ROTATE, "IDS_NO_ROTATE");
    DlgComboAddString(page, IDC_AL_ROTATE, IDS_ROTATE_LEFT, "IDS_ROTATE_LEFT");
    DlgComboAddString(page, IDC_AL_ROTATE, IDS_ROTATE_RIGHT, "IDS_ROTATE_RIGHT");
    SendDlgItemMessageW(page, IDC_AL_ROTATE, CB_SETCURSEL, WPARAM(w->options.rotate), 0);
    DlgComboAddString(page, IDC_AL_BRIGHTNESS, IDS_NO_BRIGHTNESS, "IDS_NO_BRIGHTNESS");
    DlgComboAddString(page, IDC_AL_BRIGHTNESS, IDS_AUTO_BRIGHTNESS, "IDS_AUTO_BRIGHTNESS");
    SendDlgItemMessageW(page, IDC_AL_BRIGHTNESS, CB_SETCURSEL, WPARAM(w->options.autoLevels), 0);
    return true;
}

bool InitPage3(HWND page, AlbumWizardState* w) {
    LngSelectSection("DlgAlbum3");
    SetText(page, IDC_AL_TDELAY, "IDC_TDELAY");
    SetText(page, IDC_AL_TSECONDS, "IDC_TSECONDS");
    SetText(page, IDC_AL_USESOUND, "IDC_USESOUNDFILE");
    SetText(page, IDC_AL_TRANSITIONS, "IDC_USETRANSITION");
    SetText(page, IDC_AL_LOOP, "IDC_LOOP");
    // The spin range is 1 to 60 seconds. Its start position comes from the General slide delay,
    // after which the edit box is set to the stored album delay.
    SendDlgItemMessageW(page, IDC_AL_SPIN, UDM_SETRANGE32, 1, 60);
    SendDlgItemMessageW(page, IDC_AL_SPIN, UDM_SETPOS32, 0,
                        LPARAM(RegReadSettingDefault(L"General", L"SlideDelay", 2)));
    SetDlgItemInt(page, IDC_AL_DELAY, UINT(w->options.delay), FALSE);
    CheckDlgButton(page, IDC_AL_USESOUND, w->options.sound ? BST_CHECKED : BST_UNCHECKED);
    DlgItemSetPathText(page, IDC_AL_SOUNDFILE, w->options.soundFile);
    CheckDlgButton(page, IDC_AL_TRANSITIONS, w->options.transitions ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, IDC_AL_LOOP, w->options.loop ? BST_CHECKED : BST_UNCHECKED);
    return true;
}

// The folder tree starts on the stored output folder (a folder that is gone
// leaves the root selected, where the output then goes); the file name gets
// the focus.
bool InitPage4(HWND page, AlbumWizardState* w) {
    LngSelectSection("DlgAlbum4");
    SetText(page, IDC_AL_TFOLDER, "IDC_SELECT_TEXT");
    SetText(page, IDC_AL_TFILENAME, "IDC_AL_TEXT");
    const HWND tree = GetDlgItem(page, IDC_AL_FOLDER);
    TreeSetOwner(tree);
    std::wstring folder = w->options.outputFolder;
    // For example, "\\Pics\\a.alb" keeps "\\Pics\\". A stored folder already ends with a separator
    // and stays whole.
    folder.resize(folder.find_last_of(L'\\') + 1);  // npos + 1 == 0: no folder
    if (!folder.empty()) TreeSelectPath(tree, folder.c_str());
    // Without a caret item, the root is selected so the page shows what CollectOptions will use.
    if (!SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0))
        SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    SetDlgItemTextW(page, IDC_AL_FILENAME, w->options.outputFile);
    SetFocus(GetDlgItem(page, IDC_AL_FILENAME));
    // False because the focus was set to the file name here.
    return false;
}

bool InitPage5(HWND page, AlbumWizardState* w) {
    LngSelectSection("DlgAlbum5");
    SetText(page, IDC_AL_TQUALITY, "IDC_JPEG_TEXT");
    SetText(page, IDC_AL_TLOW, "IDC_JPEGTEXT1");
    SetText(page, IDC_AL_THIGH, "IDC_JPEGTEXT2");
    // JPEG quality range 1 to 100. The number beside the slider shows the same value.
    SendDlgItemMessageW(page, IDC_AL_QUALITY, TBM_SETRANGE, TRUE, MAKELPARAM(1, 100));
    SendDlgItemMessageW(page, IDC_AL_QUALITY, TBM_SETPOS, TRUE, LPARAM(w->options.jpegQuality));
    SetDlgItemInt(page, IDC_AL_QUALITYTEXT, UINT(w->options.jpegQuality), TRUE);
    return true;
}

// Create and the progress controls are mutually exclusive: while creating, Stop, the status and
// the progress bar show and Create is hidden.
void ShowCreating(HWND page, bool creating) {
    ShowWindow(GetDlgItem(page, IDC_AL_CREATE), creating ? SW_HIDE : SW_SHOW);
    ShowWindow(GetDlgItem(page, IDC_AL_STOP), creating ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(page, IDC_AL_STATUS), creating ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(page, IDC_AL_PROGRESS), creating ? SW_SHOW : SW_HIDE);
}

bool InitPage6(HWND page, AlbumWizardState*) {
    LngSelectSection("DlgAlbum6");
    SetText(page, IDC_AL_STOP, "IDC_STOP");
    SetText(page, IDC_AL_CREATE, "IDC_CREATE");
    ShowCreating(page, false);
    return true;
}

// Each returns whether the dialog manager gives the focus to the page's first
// control (false: the page set it itself).
using PageInit = bool (*)(HWND, AlbumWizardState*);
const PageInit kPageInits[kAlbumWizardPages] = {InitPage0, InitPage1, InitPage2, InitPage3,
                                                InitPage4, InitPage5, InitPage6};

// WM_INITDIALOG of page N: the state becomes the page's user data.
template <int N>
LRESULT OnPageInit(HWND page, UINT, WPARAM, LPARAM second) {
    // The state pointer arrives as the CreateDialogParamW parameter from OnWizardInit.
    auto* w = reinterpret_cast<AlbumWizardState*>(second);
    SetWindowLongPtrW(page, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
    // Forwards the page init's focus answer as the WM_INITDIALOG result.
    return kPageInits[N](page, w) ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// Page 3 and 5 reactions

LRESULT OnChooseSound(HWND page, UINT, UINT, HWND) {
    wchar_t current[kAlbumPathChars] = {};
    GetDlgItemTextW(page, IDC_AL_SOUNDFILE, current, kAlbumPathChars);
    wchar_t file[kAlbumPathChars];
    // A chosen file also turns sound on.
    if (ChooseSoundFile(page, current, file, kAlbumPathChars)) {
        DlgItemSetPathText(page, IDC_AL_SOUNDFILE, file);
        CheckDlgButton(page, IDC_AL_USESOUND, BST_CHECKED);
    }
    return 0;
}

// The folder tree's notifications go to the tree's own handler, whose answer
// is the page's.
LRESULT OnPage4Notify(HWND page, UINT, WPARAM, LPARAM second) {
    auto* header = reinterpret_cast<NMHDR*>(second);
    // Other controls' notifications get FALSE, the dialog default.
    if (header->idFrom != IDC_AL_FOLDER) return FALSE;
    SetWindowLongPtrW(page, DWLP_MSGRESULT, TreeOnNotify(page, header));
    return TRUE;
}

const CommandRow kPage3Commands[] = {{IDC_AL_BROWSE, OnChooseSound}};
const CommandTable kPage3CommandTable = MakeCommandTable(kPage3Commands, kDefaultNone);

LRESULT OnPage3Command(HWND page, UINT message, WPARAM first, LPARAM second) {
    return CmdTableDispatch(kPage3CommandTable, page, message, first, second);
}

LRESULT OnPage3Scroll(HWND page, UINT, WPARAM first, LPARAM) {
    // The spin control reports its position in the high word. The short cast keeps its sign, but
    // the range is 1 to 60.
    if (LOWORD(first) == SB_THUMBPOSITION) SetDlgItemInt(page, IDC_AL_DELAY, UINT(short(HIWORD(first))), FALSE);
    return 0;
}

LRESULT OnPage5Scroll(HWND page, UINT, WPARAM, LPARAM) {
    // Each trackbar scroll refreshes the number beside it with the current position.
    SetDlgItemInt(page, IDC_AL_QUALITYTEXT, UINT(SendDlgItemMessageW(page, IDC_AL_QUALITY, TBM_GETPOS, 0, 0)), TRUE);
    return 0;
}

// ---------------------------------------------------------------------------
// Page 6: Create and Stop

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// OK is disabled while writing. Afterwards the buttons are set as for page 6: Previous on, Next
// off.
void SetCreatingButtons(AlbumWizardState* w, bool creating) {
    EnableBarButton(w, IDOK, !creating);
    if (creating) {
        EnableBarButton(w, CMD_AL_PREVIOUS, false);
        EnableBarButton(w, CMD_AL_NEXT, false);
    } else {
        SetPageButtons(w, 6);
    }
}

LRESULT OnCreate(HWND page, UINT, UINT, HWND) {
    AlbumWizardState* w = StateOf(page);
    // AlbumWizardProgress dispatches messages during a write, so Create can arrive again; the
    // writing flag turns that away.
    if (!w || w->writing) return 0;
    CollectOptions(w);
    // The checked items in list order.
    HWND list = ListOf(w);
    std::vector<std::wstring> paths;
    const int count = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        if (AlbumPictureItem* item = ItemAt(list, i); item && item->checked)
            paths.push_back(std::wstring(item->folder) + item->name);
    std::vector<const wchar_t*> pointers;
    // The pointers stay valid because paths lives until the function returns.
    for (const auto& p : paths) pointers.push_back(p.c_str());

    // The name gets the mode's extension in place of its own.
    std::wstring name = w->options.outputFile;
    const size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos) name.resize(dot);
    name += w->mode == kWizardAlbum ? L".alb" : L".exe";
    std::wcsncpy(w->options.outputFile, name.c_str(), kAlbumPathChars - 1);
    // Explicit termination, since wcsncpy leaves none when the name fills the buffer.
    w->options.outputFile[kAlbumPathChars - 1] = 0;
    // The adjusted name is shown on page 4, so a later CollectOptions reads it back.
    SetDlgItemTextW(w->pages[4], IDC_AL_FILENAME, w->options.outputFile);
    // The folder ends with a separator, so plain joining gives the full path.
    const std::wstring output = std::wstring(w->options.outputFolder) + w->options.outputFile;

    const bool existed = FileExists(output);
    if (existed) {
        // The question names what is made: an album or a slideshow.
        wchar_t question[512];
        if (w->mode == kWizardAlbum)
            LngGetString(Instance(), IDS_ALBUM_EXISTS, "IDS_ALBUM_EXISTS", question, 512);
        else
            LngGetString(Instance(), IDS_SLIDESHOW_EXISTS, "IDS_SLIDESHOW_EXISTS", question, 512);
        // Declining returns with nothing written, although the adjusted name already stays.
        if (HandheldMessageBox(page, question, L"", MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return 0;
    }
    // The flag is cleared before writing so an earlier Stop does not cancel this run.
    InterlockedExchange(&g_stopFlag, 0);
    ShowCreating(page, true);
    SetCreatingButtons(w, true);
    // From here until the writer returns, closing, paging and another Create are refused.
    w->writing = 1;
    const AlbumWizardHooks* hooks = w->hooks;
    if (hooks && hooks->beforeWrite) hooks->beforeWrite(hooks->user);
    const COLORREF background = RegReadSettingDefault(L"General", L"SlideBackColor", 0x808080);
    int result = 0;
    if (w->mode == kWizardAlbum)
        result = AlbumWrite(list, pointers.data(), int32_t(pointers.size()), &w->options, AlbumWizardProgress,
                            reinterpret_cast<uintptr_t>(page));
    else
        result = WriteExeSlideshow(list, pointers.data(), int32_t(pointers.size()), &w->options, background,
                                   AlbumWizardProgress, reinterpret_cast<uintptr_t>(page));
    w->writing = 0;
    // Stop takes priority: a stopped run counts as not made whatever the writer returned.
    const bool stopped = g_stopFlag != 0;
    const bool made = !stopped && result == 0;
    if (hooks && hooks->afterWrite)
        hooks->afterWrite(hooks->user, w->options.outputFolder, w->options.outputFile, made ? 1 : 0);
    // OnStop already restored the buttons and controls.
    if (stopped) return 0;
    if (result != 0) {
        // The writer said what went wrong; the wizard stays open with the
        // user's choices, to try again.
        SetCreatingButtons(w, false);
        ShowCreating(page, false);
        return 0;
    }
    // Success goes through the wizard's OK command, which saves the settings and ends the dialog;
    // writing is already 0, so the close is accepted.
    SendMessageW(GetParent(page), WM_COMMAND, IDOK, 0);
    return 0;
}

LRESULT OnStop(HWND page, UINT, UINT, HWND) {
    // AlbumWizardProgress reads the flag on its next call and returns 0 to the writer. This
    // handler runs from that function's message loop while a write is in progress.
    InterlockedExchange(&g_stopFlag, 1);
    if (AlbumWizardState* w = StateOf(page)) SetCreatingButtons(w, false);
    ShowCreating(page, false);
    return 0;
}

const CommandRow kPage6Commands[] = {{IDC_AL_CREATE, OnCreate}, {IDC_AL_STOP, OnStop}};
const CommandTable kPage6CommandTable = MakeCommandTable(kPage6Commands, kDefaultNone);

LRESULT OnPage6Command(HWND page, UINT message, WPARAM first, LPARAM second) {
    return CmdTableDispatch(kPage6CommandTable, page, message, first, second);
}

// ---------------------------------------------------------------------------
// Page procedures: the message tables of each page.

const MessageRow kPage0Rows[] = {{WM_INITDIALOG, OnPageInit<0>}};
const MessageRow kPage1Rows[] = {{WM_INITDIALOG, OnPageInit<1>},
                                 {WM_COMMAND, OnPage1Command},
                                 {WM_NOTIFY, OnPage1Notify},
                                 {WM_TIMER, OnPage1Timer},
                                 {WM_DESTROY, OnPage1Destroy}};
const MessageRow kPage2Rows[] = {{WM_INITDIALOG, OnPageInit<2>}};
const MessageRow kPage3Rows[] = {
    {WM_INITDIALOG, OnPageInit<3>}, {WM_COMMAND, OnPage3Command}, {WM_VSCROLL, OnPage3Scroll}};
const MessageRow kPage4Rows[] = {{WM_INITDIALOG, OnPageInit<4>}, {WM_NOTIFY, OnPage4Notify}};
const MessageRow kPage5Rows[] = {{WM_INITDIALOG, OnPageInit<5>}, {WM_HSCROLL, OnPage5Scroll}};
const MessageRow kPage6Rows[] = {{WM_INITDIALOG, OnPageInit<6>}, {WM_COMMAND, OnPage6Command}};

const MessageTable kPageTables[kAlbumWizardPages] = {
    MakeMessageTable(kPage0Rows, kDefaultNone), MakeMessageTable(kPage1Rows, kDefaultNone),
    MakeMessageTable(kPage2Rows, kDefaultNone), MakeMessageTable(kPage3Rows, kDefaultNone),
    MakeMessageTable(kPage4Rows, kDefaultNone), MakeMessageTable(kPage5Rows, kDefaultNone),
    MakeMessageTable(kPage6Rows, kDefaultNone),
};

template <int N>
INT_PTR CALLBACK PageProc(HWND page, UINT message, WPARAM first, LPARAM second) {
    return INT_PTR(MsgTableDispatch(kPageTables[N], page, message, first, second));
}

const DLGPROC kPageProcs[kAlbumWizardPages] = {PageProc<0>, PageProc<1>, PageProc<2>, PageProc<3>,
                                               PageProc<4>, PageProc<5>, PageProc<6>};

// ---------------------------------------------------------------------------
// The container

LRESULT OnWizardInit(HWND window, UINT, WPARAM, LPARAM second) {
    auto* w = reinterpret_cast<AlbumWizardState*>(second);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
    // The pointer is stored first so the commands below can find the state.
    HandheldDialogSetup(window, kSetupStandardDialog);
    LngSelectSection("DlgAlbum");
    // Options are loaded before the pages exist, because each page's WM_INITDIALOG copies them
    // into its controls.
    if (w->settingsFlag) ReadOptions(&w->options);
    RECT client;
    GetClientRect(window, &client);
    for (int i = 0; i < kAlbumWizardPages; ++i) {
        // Every page is created at once as a child, gets the state as its creation parameter, and
        // is sized to the whole client area.
        w->pages[i] = CreateDialogParamW(Instance(), MAKEINTRESOURCEW(kPageIds[i]), window, kPageProcs[i],
                                         reinterpret_cast<LPARAM>(w));
        MoveWindow(w->pages[i], 0, 0, client.right, client.bottom, FALSE);
    }
    w->menuBar = MenuBarCreate(MenuBarSpec{window, Instance(), IDR_ALBUM_MENUBAR, IDB_ALBUM_MENUBAR, 2});
    if (w->menuBar) LngTranslateMenu(w->menuBar, nullptr);
    // The menu bar exists by now, so ShowPage can set the Previous and Next buttons.
    ShowPage(w, 0);
    return TRUE;
}

LRESULT OnWizardClose(HWND window, UINT id, UINT, HWND) {
    AlbumWizardState* w = StateOf(window);
    // Never while a writer runs: the pages and the list it reads would go.
    if (!w || w->writing) return 0;
    // Only OK stores the options; Cancel and the system close discard changes.
    if (id == IDOK && w->settingsFlag) {
        CollectOptions(w);
        WriteOptions(w->options);
    }
    EndDialog(window, 0);
    return 0;
}

LRESULT OnPrevious(HWND window, UINT, UINT, HWND) {
    AlbumWizardState* w = StateOf(window);
    // Page 1 is the lowest page reachable backwards, matching SetPageButtons.
    if (w && !w->writing && w->currentPage >= 2) ShowPage(w, w->currentPage - 1);
    return 0;
}

LRESULT OnNext(HWND window, UINT, UINT, HWND) {
    AlbumWizardState* w = StateOf(window);
    if (w && !w->writing && w->currentPage < kAlbumWizardPages - 1) ShowPage(w, w->currentPage + 1);
    return 0;
}

const CommandRow kWizardCommands[] = {
    {IDOK, OnWizardClose}, {IDCANCEL, OnWizardClose}, {CMD_AL_PREVIOUS, OnPrevious}, {CMD_AL_NEXT, OnNext}};
const CommandTable kWizardCommandTable = MakeCommandTable(kWizardCommands, kDefaultNone);

LRESULT OnWizardCommand(HWND window, UINT message, WPARAM first, LPARAM second) {
    return CmdTableDispatch(kWizardCommandTable, window, message, first, second);
}

LRESULT OnWizardSysClose(HWND window, UINT, WPARAM, LPARAM) {
    // The system close behaves like Cancel, including the refusal while writing.
    OnWizardClose(window, IDCANCEL, 0, nullptr);
    return TRUE;
}

const MessageRow kWizardRows[] = {
    {WM_INITDIALOG, OnWizardInit}, {WM_COMMAND, OnWizardCommand}, {WM_CLOSE, OnWizardSysClose}};
const MessageTable kWizardTable = MakeMessageTable(kWizardRows, kDefaultNone);

INT_PTR CALLBACK WizardProc(HWND window, UINT message, WPARAM first, LPARAM second) {
    return INT_PTR(MsgTableDispatch(kWizardTable, window, message, first, second));
}

}  // namespace

// Compares the text from the last dot case-insensitively against the list. For example, "a.JPG"
// matches, while "x.jpg.zip" and "README" do not.
bool AlbumWizardIsPictureName(const wchar_t* name) {
    static const wchar_t* const kExtensions[] = {L".bmp", L".tif", L".tiff", L".jpg", L".jpeg", L".jif", L".png",
                                                 L".tga", L".gif", L".2bp", L".pcx", L".psd", L".pbm", L".pgm",
                                                 L".ppm", L".pnm", L".crw", L".cr2", L".nef", L".raf", L".mrw",
                                                 L".orf", L".pef", L".sr2", L".srf", L".x3f", L".dcr", L".dng"};
    const wchar_t* dot = std::wcsrchr(name, L'.');
    if (!dot) return false;
    for (const wchar_t* e : kExtensions)
        if (_wcsicmp(dot, e) == 0) return true;
    return false;
}

// Fits a picture into the 52x49 cell, keeping its aspect ratio and never enlarging it. Sizes below
// 1 give 0x0.
SIZE AlbumWizardThumbnailSize(int32_t w, int32_t h) {
    if (w < 1 || h < 1) return SIZE{0, 0};
    // Pictures up to 52x49 keep their own size.
    if (w <= kCellWidth && h < kCellHeight + 1) return SIZE{w, h};
    // The picture is scaled to the cell width first, with 64-bit products so large sizes cannot
    // overflow. For example, 100x75 becomes 52x39.
    LONG height = LONG(int64_t(h) * kCellWidth / w);
    LONG width = kCellWidth;
    // Too tall after that, the height is fixed instead. For example, 40x100 becomes 19x49.
    if (height > kCellHeight) {
        height = kCellHeight;
        width = LONG(int64_t(w) * kCellHeight / h);
    }
    return SIZE{width, height};
}

// Writer callback. It shows the status text, sets the progress range when position is 0, then
// dispatches pending messages so the page repaints and Stop can be clicked. It returns 0 once Stop
// was pressed and 1 otherwise.
int32_t AlbumWizardProgress(uintptr_t user, const wchar_t* text, int32_t position, int32_t count) {
    HWND page = reinterpret_cast<HWND>(user);
    if (text) SetDlgItemTextW(page, IDC_AL_STATUS, text);
    if (position == 0) SendDlgItemMessageW(page, IDC_AL_PROGRESS, PBM_SETRANGE32, 0, count);
    SendDlgItemMessageW(page, IDC_AL_PROGRESS, PBM_SETPOS, WPARAM(position), 0);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) {
        // Peeking only checks that a message exists, and GetMessageW then removes it. A WM_QUIT is
        // posted again so the outer loop still sees it.
        if (!GetMessageW(&message, nullptr, 0, 0)) {
            PostQuitMessage(int(message.wParam));
            break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return g_stopFlag ? 0 : 1;
}

INT_PTR RunAlbumWizard(HWND owner, const AlbumWizardEntry* entries, int32_t entryCount, const int32_t* selected,
                       int32_t selectedCount, int32_t mode, const AlbumWizardHooks* hooks) {
    // The state lives on this stack frame, and the modal dialog ends before it goes out of scope.
    AlbumWizardState state{};
    state.hooks = hooks;
    // Set so the wizard reads its options from settings and saves them on OK.
    state.settingsFlag = 1;
    state.mode = mode;
    state.entries = entries;
    state.entryCount = entryCount;
    // A non-positive count leaves no selection, so page 0 preselects all entries.
    state.selected = selectedCount > 0 ? selected : nullptr;
    state.selectedCount = selectedCount;
    DialogBoxParamW(Instance(), MAKEINTRESOURCEW(IDD_ALBUM_WIZARD), owner, WizardProc,
                    reinterpret_cast<LPARAM>(&state));
    // The result is always 0; the outcome reaches the caller through the afterWrite hook.
    return 0;
}
