/*
 * Builds and runs a three-page property sheet for the batch image tools (convert, rotate, resize,
 * adjust, filter, crop): a tool page, an output format page and an output folder page.
 * RunBatchSheet fills one BatchToolState on its stack, publishes it through g_current for the
 * sheet callback, and hands each page a pointer to that state or to one of its two OutputPageLink
 * members as the page's lParam. Each page keeps that pointer in GWLP_USERDATA and records its
 * window in state.windows, so readers of the format and folder choices fall back to stored
 * settings while a page is still uncreated. The tool page previews the current file, the sheet's
 * subclass steps through the files and stores settings on OK or Cancel, and Apply runs
 * RunApplyLoop with load, operate and save hooks that all share one ApplyRun.
 */
#include "tools/batchsheet_win.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "display/display_win.h"
#include "display/view_win.h"
#include "imagelib/formats.h"
#include "imagelib/geometry.h"
#include "imagelib/load.h"
#include "imagelib/textutil.h"
#include "platform/framework_win.h"
#include "platform/handheld.h"
#include "resources/tools.rh"
#include "shell/filelist.h"
#include "shell/foldertree_win.h"
#include "shell/language.h"
#include "shell/language_win.h"
#include "shell/pictureload.h"
#include "shell/settings_win.h"
#include "tools/properties.h"
#include "tools/tooldialogs_win.h"

namespace {

// Identifies SheetProc's subclass on the sheet: PrepareStepSheet installs it under this id and
// SheetProc removes it under the same id on WM_NCDESTROY, so both must stay equal.
constexpr UINT_PTR kSheetSubclassId = 0x7001;
// Posted to the sheet once it is up: make the output format page now if the
// property-sheet code left it for later (it is asked for as made with the
// sheet, so that its choices are read and stored from the start).
constexpr UINT kMakeFormatPage = WM_APP + 0x101;
// Parallel to kFormatNames: the radio button at index i stands for the format named at index i,
// and ChoicesFromPage and the format page's WM_INITDIALOG both depend on the two orders matching.
constexpr int kFormatButtons[] = {IDC_CN_JPEG, IDC_CN_GIF, IDC_CN_BMP, IDC_CN_PNG, IDC_CN_TGA};
// Names looked up with FindFormatByName to turn a radio button into a format index and back.
constexpr const char* kFormatNames[] = {"jpeg", "gif", "bmp", "png", "tga"};
// A checked button's index in this array becomes rotateChoice, which ApplyRotate and
// RotateJpegLosslessly receive, so the order here fixes the meaning of each choice value.
constexpr int kRotateButtons[] = {IDC_ROT_N90, IDC_ROT_90, IDC_ROT_180, IDC_ROT_HFLIP, IDC_ROT_VFLIP};
// Registry sections: the rotate page keeps "Lossless" under kRotateSection, and the resize page
// keeps "List" and "Ratio" under kResizeSection.
constexpr const wchar_t* kResizeSection = L"Resize";
constexpr const wchar_t* kRotateSection = L"Rotate";

// The sheet being shown; its subclass has no other way to find the state.
BatchToolState* g_current = nullptr;

// The executable's own module handle serves as the resource instance for every string, dialog
// template and menu bar used here.
HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

// Reads the pointer InitToolPage stored; it is null for messages that arrive before WM_INITDIALOG,
// so every caller checks it.
BatchToolState* StateOf(HWND page) { return reinterpret_cast<BatchToolState*>(GetWindowLongPtrW(page, GWLP_USERDATA)); }

// All three pages carry the same Apply and Apply-all buttons; the texts come from the tool page's
// localised buttons, and a text is written only for a button that is shown.
void ShowButtons(HWND page, const BatchButtonTexts& texts) {
    DlgItemShow(page, IDC_APPLY, texts.applyShown);
    DlgItemShow(page, IDC_APPLYALL, texts.applyAllShown);
    if (texts.applyShown) SetDlgItemTextW(page, IDC_APPLY, texts.apply);
    if (texts.applyAllShown) SetDlgItemTextW(page, IDC_APPLYALL, texts.applyAll);
}

// Enables or greys the previous and next step buttons for the current index; it does nothing until
// the menu bar exists.
void SetStepButtons(const BatchToolState& s) { SetStepMenuBar(s.menuBar, s.count, s.current); }

// --- The output format page -------------------------------------------------

int CheckedFormatButton(HWND page) {
    // Returns the id of the first checked format radio button, or 0 when none is checked.
    for (int id : kFormatButtons)
        if (IsDlgButtonChecked(page, id) == BST_CHECKED) return id;
    return 0;
}

// Only the option lists of the checked format stay enabled: with JPEG or TGA checked all four
// lists are greyed, and the quality bar is never touched here.
void UpdateFormatControls(HWND page) {
    const int checked = CheckedFormatButton(page);
    DlgItemEnable(page, IDC_CN_GIFMODE, checked == IDC_CN_GIF);
    DlgItemEnable(page, IDC_CN_BMPMODE, checked == IDC_CN_BMP);
    DlgItemEnable(page, IDC_CN_PNGMODE, checked == IDC_CN_PNG);
    DlgItemEnable(page, IDC_CN_PNGLEVEL, checked == IDC_CN_PNG);
}

// Item order sets the index stored as gifMode, bmpMode or pngMode: 0 black and white, 1 sixteen
// colours, 2 256 colours and, only for true-colour formats, 3. GIF therefore has three items and
// its clamp in WM_INITDIALOG stops at 2.
void FillModeList(HWND page, int id, bool trueColour) {
    DlgComboAddString(page, id, IDS_BW, "IDS_BW");
    DlgComboAddString(page, id, IDS_16COLS, "IDS_16COLS");
    DlgComboAddString(page, id, IDS_256COLS, "IDS_256COLS");
    if (trueColour) DlgComboAddString(page, id, IDS_16M, "IDS_16M");
}

// Starts from the stored choices, so any field the page does not show keeps its stored value, and
// the format stays the stored one when no radio button is checked.
OutputChoices ChoicesFromPage(HWND page) {
    OutputChoices c = ReadStoredOutputChoices();
    for (size_t i = 0; i < std::size(kFormatButtons); ++i)
        if (IsDlgButtonChecked(page, kFormatButtons[i]) == BST_CHECKED) c.format = FindFormatByName(kFormatNames[i]);
    // The trackbar range is 1 to 100, set in WM_INITDIALOG.
    c.jpegQuality = int32_t(SendDlgItemMessageW(page, IDC_CN_QUALITYBAR, TBM_GETPOS, 0, 0));
    c.gifMode = int32_t(SendDlgItemMessageW(page, IDC_CN_GIFMODE, CB_GETCURSEL, 0, 0));
    c.bmpMode = int32_t(SendDlgItemMessageW(page, IDC_CN_BMPMODE, CB_GETCURSEL, 0, 0));
    c.pngMode = int32_t(SendDlgItemMessageW(page, IDC_CN_PNGMODE, CB_GETCURSEL, 0, 0));
    // FillLevelList fills levels 1 to 9 from index 0, so the level is the index plus one:
    // selecting index 6 gives compression 7.
    c.pngCompression = int32_t(SendDlgItemMessageW(page, IDC_CN_PNGLEVEL, CB_GETCURSEL, 0, 0)) + 1;
    return c;
}

// The Apply buttons on the format and folder pages act as a click on the tool page's own button,
// so Apply always runs there with the tool's state; nothing happens while the tool page has not
// been created.
void ForwardToToolPage(HWND page, UINT id) {
    const auto* link = reinterpret_cast<const OutputPageLink*>(GetWindowLongPtrW(page, GWLP_USERDATA));
    if (link && link->windows->tool) SendMessageW(link->windows->tool, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

// For PSN_KILLACTIVE the message result FALSE lets the user leave the page; any other notification
// returns FALSE and is left to the default handling.
INT_PTR AnswerKillActive(HWND page, LPARAM second) {
    if (reinterpret_cast<const NMHDR*>(second)->code != UINT(PSN_KILLACTIVE)) return FALSE;
    SetWindowLongPtrW(page, DWLP_MSGRESULT, FALSE);
    return TRUE;
}

}  // namespace

// Dialog procedure of the output format page; its lParam is an OutputPageLink whose windows member
// receives this page's handle and whose texts member supplies the Apply buttons.
INT_PTR CALLBACK OutputFormatPage(HWND page, UINT message, WPARAM first, LPARAM second) {
    switch (message) {
    case WM_INITDIALOG: {
        // RunToolSheet copied ToolSheetPage::parameter into the PROPSHEETPAGEW's lParam, which
        // WM_INITDIALOG receives here.
        auto* link = reinterpret_cast<OutputPageLink*>(reinterpret_cast<PROPSHEETPAGEW*>(second)->lParam);
        SetWindowLongPtrW(page, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(link));
        // Once recorded, ReadOutputOptions, StoreOutputOptions and Apply read the live controls
        // instead of the stored choices.
        link->windows->format = page;
        // Selects the language section in which the keys set below are looked up.
        LngSelectSection("DlgConvert");
        for (auto item : {std::make_pair(IDC_CN_JPEG, "IDC_CN_JPEG"), std::make_pair(IDC_CN_GIF, "IDC_CN_GIF"),
                          std::make_pair(IDC_CN_BMP, "IDC_CN_BMP"), std::make_pair(IDC_CN_PNG, "IDC_CN_PNG"),
                          std::make_pair(IDC_CN_TGA, "IDC_CN_TGA"), std::make_pair(IDC_QUALITY, "IDC_QUALITY"),
                          std::make_pair(IDC_COMPRESSION, "IDC_COMPRESSION"),
                          std::make_pair(IDC_CN_JPEGTEXT1, "IDC_CN_JPEGTEXT1"),
                          std::make_pair(IDC_CN_JPEGTEXT2, "IDC_CN_JPEGTEXT2")})
            LngSetItemText(page, item.first, item.second);
        // Controls start from the stored choices, passed through MakeOutputOptions.
        const OutputOptions o = MakeOutputOptions(ReadStoredOutputChoices());
        SendDlgItemMessageW(page, IDC_CN_QUALITYBAR, TBM_SETRANGE, TRUE, MAKELPARAM(1, 100));
        // The number beside the bar mirrors its position; WM_HSCROLL keeps it in step afterwards.
        SendDlgItemMessageW(page, IDC_CN_QUALITYBAR, TBM_SETPOS, TRUE, o.jpegQuality);
        SetDlgItemInt(page, IDC_CN_QUALITYVALUE, UINT(o.jpegQuality), FALSE);
        FillModeList(page, IDC_CN_GIFMODE, false);
        FillModeList(page, IDC_CN_BMPMODE, true);
        FillModeList(page, IDC_CN_PNGMODE, true);
        // Levels 1, 7 and 9 are given named strings for the list, which covers levels 1 to 9.
        static const LevelName kNamedLevels[] = {
            {1, IDS_COMP1, "IDS_COMP1"}, {7, IDS_COMP7, "IDS_COMP7"}, {9, IDS_COMP9, "IDS_COMP9"}};
        FillLevelList(page, IDC_CN_PNGLEVEL, 1, 9, kNamedLevels, std::size(kNamedLevels));
        // Clamping keeps each index inside its list: GIF has three entries (0 to 2), BMP and PNG
        // four (0 to 3).
        SendDlgItemMessageW(page, IDC_CN_GIFMODE, CB_SETCURSEL, WPARAM(std::clamp(o.gifMode, 0, 2)), 0);
        SendDlgItemMessageW(page, IDC_CN_BMPMODE, CB_SETCURSEL, WPARAM(std::clamp(o.bmpMode, 0, 3)), 0);
        SendDlgItemMessageW(page, IDC_CN_PNGMODE, CB_SETCURSEL, WPARAM(std::clamp(o.pngMode, 0, 3)), 0);
        SendDlgItemMessageW(page, IDC_CN_PNGLEVEL, CB_SETCURSEL, WPARAM(o.pngCompression - 1), 0);
        // A stored format that is none of the page's checks JPEG.
        int button = IDC_CN_JPEG;
        // Every format is checked against the stored one; with no match the JPEG default above
        // stays.
        for (size_t i = 0; i < std::size(kFormatButtons); ++i)
            if (FindFormatByName(kFormatNames[i]) == o.format) button = kFormatButtons[i];
        // CheckRadioButton clears every button with an id from IDC_CN_JPEG to IDC_CN_TGA and
        // checks only the chosen one.
        CheckRadioButton(page, IDC_CN_JPEG, IDC_CN_TGA, button);
        // Run after the check so the enabled lists match the checked format from the start.
        UpdateFormatControls(page);
        // If the tool page has not filled the texts yet, InitToolPage shows the buttons on this
        // page again once it has.
        ShowButtons(page, *link->texts);
        return TRUE;
    }
    case WM_COMMAND: {
        const UINT id = LOWORD(first);
        // Apply buttons go to the tool page; a click on a format radio button refreshes which
        // option lists are enabled.
        if (id == IDC_APPLY || id == IDC_APPLYALL) ForwardToToolPage(page, id);
        else if (std::find(std::begin(kFormatButtons), std::end(kFormatButtons), int(id)) != std::end(kFormatButtons))
            UpdateFormatControls(page);
        return TRUE;
    }
    // Any horizontal scroll on this page is taken to come from the quality bar and copies its
    // position into the number beside it.
    case WM_HSCROLL:
        SetDlgItemInt(page, IDC_CN_QUALITYVALUE,
                      UINT(SendDlgItemMessageW(page, IDC_CN_QUALITYBAR, TBM_GETPOS, 0, 0)), FALSE);
        return TRUE;
    case WM_NOTIFY: return AnswerKillActive(page, second);
    default: return FALSE;
    }
}

namespace {

// --- The output folder page -------------------------------------------------

INT_PTR CALLBACK OutputFolderPage(HWND page, UINT message, WPARAM first, LPARAM second) {
    switch (message) {
    // Here the lParam is the state's folderLink, which always carries the selected files.
    case WM_INITDIALOG: {
        auto* link = reinterpret_cast<OutputPageLink*>(reinterpret_cast<PROPSHEETPAGEW*>(second)->lParam);
        LngSelectSection("DlgFolder");
        LngSetItemText(page, IDC_FD_TEXT, "IDC_FD_TEXT");
        LngSetItemText(page, IDC_FD_TPREFIX, "IDC_FD_TPREFIX");
        LngSetItemText(page, IDC_FD_TSUFFIX, "IDC_FD_TSUFFIX");
        // Recording the handle lets ReadOutputFolder and StoreOutputFolder read the live tree and
        // edits.
        SetWindowLongPtrW(page, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(link));
        link->windows->folder = page;
        // The folder tree, on the folder of the first selected file.
        TreeSetOwner(GetDlgItem(page, IDC_FD_FOLDER));
        // For the folder link files is never null, so the tree opens on the folder of the first
        // selected file.
        if (link->files) OutputPageSetFolder(page, link->files[0].path);
        const OutputFolder stored = ReadStoredOutputFolder();
        // One character under the buffer size leaves room for the terminating null, so
        // ReadOutputFolder's reads into kOutputAffixCapacity buffers get the whole text.
        SendDlgItemMessageW(page, IDC_FD_PREFIX, EM_LIMITTEXT, kOutputAffixCapacity - 1, 0);
        SendDlgItemMessageW(page, IDC_FD_SUFFIX, EM_LIMITTEXT, kOutputAffixCapacity - 1, 0);
        // The stored prefix and suffix are shown; the folder itself is taken from the tree, not
        // from storage.
        SetDlgItemTextW(page, IDC_FD_PREFIX, stored.prefix);
        SetDlgItemTextW(page, IDC_FD_SUFFIX, stored.suffix);
        ShowButtons(page, *link->texts);
        return TRUE;
    }
    case WM_COMMAND: {
        const UINT id = LOWORD(first);
        if (id == IDC_APPLY || id == IDC_APPLYALL) ForwardToToolPage(page, id);
        return TRUE;
    }
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(second);
        // Notifications from the folder tree go to TreeOnNotify, whose answer becomes the message
        // result; every other notification is handled as a possible page change.
        if (header->idFrom != IDC_FD_FOLDER) return AnswerKillActive(page, second);
        SetWindowLongPtrW(page, DWLP_MSGRESULT, TreeOnNotify(page, header));
        return TRUE;
    }
    default: return FALSE;
    }
}

// --- Tool pages -------------------------------------------------------------

// --- Crop -------------------------------------------------------------------

const int kCropEdits[] = {IDC_CR_X, IDC_CR_Y, IDC_CR_WIDTH, IDC_CR_HEIGHT};
// Parallel to kCropEdits, in the order x, y, width, height; index i of each array belongs to the
// same number.
const int kCropSpins[] = {IDC_CR_XSPIN, IDC_CR_YSPIN, IDC_CR_WIDTHSPIN, IDC_CR_HEIGHTSPIN};

// The edit shows a negative number as 0 while the up-down receives the value unchanged.
void SetCropNumbers(HWND page, const int32_t values[4]) {
    for (int i = 0; i < 4; ++i) {
        SetDlgItemInt(page, kCropEdits[i], UINT(std::max(values[i], 0)), FALSE);
        SendDlgItemMessageW(page, kCropSpins[i], UDM_SETPOS32, 0, values[i]);
    }
}

// View callback, registered in ShowCropPreview with the state as user value; only selection events
// count, and the selection, given in preview pixels, is scaled by cropScale into picture pixels
// before the numbers are written.
void CropSelectionDrawn(const ViewEvent* event) {
    if (event->code != kViewSelecting) return;
    auto* s = reinterpret_cast<BatchToolState*>(event->user);
    const int32_t values[4] = {CropToPicture(event->selectionLeft, s->cropScale),
                               CropToPicture(event->selectionTop, s->cropScale),
                               CropToPicture(event->selectionWidth, s->cropScale),
                               CropToPicture(event->selectionHeight, s->cropScale)};
    SetCropNumbers(s->windows.tool, values);
}

// Reloads the crop view for the current file, sets the spin ranges to the picture's full size and
// resets the numbers to the whole picture.
void ShowCropPreview(BatchToolState* s) {
    HWND page = s->windows.tool;
    // The view is detached before the old preview bitmap is freed, so it never holds pixels that
    // are being released.
    ViewSetPicture(s->cropView, nullptr, 0);
    FreeBitmap(&s->cropPreview);
    RECT client{};
    GetClientRect(s->cropView, &client);
    ImageInfo info{};
    // With a failed load the size stays 1 by 1, so the ranges become 0..1 and 1..1 and the scale
    // is worked out from a width of 1.
    int32_t fullWidth = 1;
    int32_t fullHeight = 1;
    // The thumbnail is fitted to the view's client size; a return of 0 means it loaded.
    if (LoadPictureThumbnail(s->files[s->current].path, &s->cropPreview, &info, client.right, client.bottom, 0, 1, 1,
                             0, MetadataExifOrientation()) == 0) {
        // The full size comes back upright, taking the EXIF orientation into account, so crop
        // numbers are in the orientation the picture is shown in.
        UprightFullSize(info, s->cropPreview, &fullWidth, &fullHeight);
        ViewSetPicture(s->cropView, &s->cropPreview, 0);
    }
    FreePictureInfo(&info);
    // cropScale links full-size and preview pixels; CropToPicture and CropToPreview use it in
    // opposite directions.
    s->cropScale = CropScale(fullWidth, s->cropPreview.width);
    ViewSetZoomMode(s->cropView, 2);
    ViewSetMouseMode(s->cropView, kMouseSelect);
    ViewSetEventCallback(s->cropView, CropSelectionDrawn, reinterpret_cast<uintptr_t>(s));
    // x and y run from 0 to the full size, width and height from 1 to it.
    const int32_t maxima[4] = {fullWidth, fullHeight, fullWidth, fullHeight};
    for (int i = 0; i < 4; ++i)
        SendDlgItemMessageW(page, kCropSpins[i], UDM_SETRANGE32, i < 2 ? 0 : 1, maxima[i]);
    const int32_t whole[4] = {0, 0, fullWidth, fullHeight};
    // Only the numbers are reset to the whole picture; no selection is drawn on the view until the
    // user drags one or moves an up-down.
    SetCropNumbers(page, whole);
}

// Puts the crop image view where the dialog's IDC_CR_VIEWAREA placeholder is: the placeholder's
// screen rectangle is mapped into page coordinates (two points make up the RECT) and the
// placeholder is hidden.
void InitCropPage(HWND page, BatchToolState* s) {
    LngSelectSection("DlgCrop");
    LngSetItemText(page, IDC_TWIDTH, "IDC_TWIDTH");
    LngSetItemText(page, IDC_THEIGHT, "IDC_THEIGHT");
    RECT area{};
    GetWindowRect(GetDlgItem(page, IDC_CR_VIEWAREA), &area);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&area), 2);
    ShowWindow(GetDlgItem(page, IDC_CR_VIEWAREA), SW_HIDE);
    // The viewer registered the image view's class at start-up; ViewCreate
    // registers it only where nobody has.
    s->cropView = ViewCreate(page, WS_VISIBLE | WS_BORDER, &area, 0x808080, nullptr);
}

// An up-down moved: its edit takes the number and the drawn selection follows
// all four numbers.
void CropSpinMoved(BatchToolState* s) {
    // Every up-down is read, not only the one that moved, so the drawn selection always matches
    // all four numbers.
    HWND page = s->windows.tool;
    int32_t values[4];
    for (int i = 0; i < 4; ++i) {
        values[i] = int32_t(SendDlgItemMessageW(page, kCropSpins[i], UDM_GETPOS32, 0, 0));
        SetDlgItemInt(page, kCropEdits[i], UINT(std::max(values[i], 0)), FALSE);
    }
    // The picture-pixel numbers are scaled back into preview pixels for the view's selection.
    const PictureRect selection{CropToPreview(values[0], s->cropScale), CropToPreview(values[1], s->cropScale),
                                CropToPreview(values[2], s->cropScale), CropToPreview(values[3], s->cropScale)};
    ViewSetSelection(s->cropView, &selection);
}

// --- The preview ------------------------------------------------------------

bool HasAfterPreview(BatchToolKind kind) { return kind == BatchToolKind::kAdjust || kind == BatchToolKind::kFilter; }

// Picks the owner-drawn item that holds the before preview: convert has its own, adjust and filter
// share one, and every other kind uses IDC_TOOL_PREVIEW.
int PreviewItem(BatchToolKind kind) {
    switch (kind) {
    case BatchToolKind::kConvert: return IDC_PV_PREVIEW;
    case BatchToolKind::kAdjust:
    case BatchToolKind::kFilter: return IDC_AD_BEFORE;
    default: return IDC_TOOL_PREVIEW;
    }
}

// Clears the handle after deleting it, so calling it again, or on a handle never set, does
// nothing.
void DeleteBitmapHandle(HBITMAP* handle) {
    if (*handle) DeleteObject(*handle);
    *handle = nullptr;
}

// Releases both screen bitmaps and the loaded preview picture; MakePreview calls it first, and
// RunBatchSheet calls it again when the sheet has closed.
void FreePreview(BatchToolState* s) {
    DeleteBitmapHandle(&s->previewBefore);
    DeleteBitmapHandle(&s->previewAfter);
    FreeBitmap(&s->previewPicture);
}

// Declared ahead because MakeAfterPreview reads the page's values before applying them.
void ReadToolValues(BatchToolState* s);

// The after preview again from the loaded picture with the tool's values.
void MakeAfterPreview(BatchToolState* s) {
    // Only adjust and filter have an after preview.
    if (!HasAfterPreview(s->kind)) return;
    DeleteBitmapHandle(&s->previewAfter);
    HWND item = GetDlgItem(s->windows.tool, IDC_AD_AFTER);
    Bitmap copy{};
    // The tool is applied to copy, never to previewPicture, so each later change starts again from
    // the same unaltered preview.
    if (s->previewPicture.width > 0 && BitmapCrop(&s->previewPicture, &copy, nullptr) == 0) {
        // Reads the controls first, so the preview reflects the checkboxes and trackbars as they
        // are at this moment.
        ReadToolValues(s);
        // ApplyFilter gives back no status, so it counts as success (0).
        const int rc = s->kind == BatchToolKind::kAdjust ? ApplyAdjust(&copy, s->adjust) : (ApplyFilter(&copy, s->filter), 0);
        if (rc == 0) s->previewAfter = MakeScreenBitmap(item, &copy, copy.width, copy.height, nullptr);
    }
    // The copy is freed on every path, and the item is invalidated so WM_DRAWITEM paints the new
    // bitmap, or a blank face when none was made.
    FreeBitmap(&copy);
    InvalidateRect(item, nullptr, TRUE);
}

// A file newly shown by the filter starts unsharpened (smoothing and noise
// reduction stay as chosen) and its after preview shows it as it is, until
// the user changes a value.
void ShowFilterUnchanged(BatchToolState* s) {
    HWND page = s->windows.tool;
    // Only the sharpen bar is reset; smoothing and noise reduction keep their positions and are
    // read again at the next change.
    SendDlgItemMessageW(page, IDC_SHARPENBAR, TBM_SETPOS, TRUE, 0);
    DeleteBitmapHandle(&s->previewAfter);
    HWND item = GetDlgItem(page, IDC_AD_AFTER);
    if (s->previewPicture.width > 0)
        s->previewAfter = MakeScreenBitmap(item, &s->previewPicture, s->previewPicture.width,
                                           s->previewPicture.height, nullptr);
    InvalidateRect(item, nullptr, TRUE);
}

// What the preview learnt of the current file; zero sizes when it did not load.
struct PreviewFacts {
    // Full upright width in picture pixels, not the thumbnail's.
    int32_t width;
    int32_t height;
    int32_t dpi;  // 72 when the file gives no resolution
};

// Both previews from the current file, scaled into the preview item.
PreviewFacts MakePreview(BatchToolState* s) {
    // Releases the previous file's bitmaps before anything is loaded for the new one.
    FreePreview(s);
    HWND item = GetDlgItem(s->windows.tool, PreviewItem(s->kind));
    RECT client{};
    GetClientRect(item, &client);
    ImageInfo info{};
    // Zero width and height mark a preview that did not load; 72 dpi is the value used when the
    // file gives no resolution.
    PreviewFacts facts{0, 0, 72};
    // An item with no client area skips loading altogether.
    if (client.right > 0 && client.bottom > 0 &&
        LoadPictureThumbnail(s->files[s->current].path, &s->previewPicture, &info, client.right, client.bottom, 0, 1,
                             1, 0, MetadataExifOrientation()) == 0) {
        s->previewBefore = MakeScreenBitmap(item, &s->previewPicture, s->previewPicture.width,
                                            s->previewPicture.height, nullptr);
        UprightFullSize(info, s->previewPicture, &facts.width, &facts.height);
        // A resolution counts only when both directions are given, and the horizontal one is used.
        if (info.xResolution && info.yResolution) facts.dpi = info.xResolution;
    }
    FreePictureInfo(&info);
    InvalidateRect(item, nullptr, TRUE);
    // Filter shows the file unchanged, adjust rebuilds its after preview with the current values,
    // and the other kinds no longer need the loaded picture once the before bitmap exists, so it
    // is freed.
    if (s->kind == BatchToolKind::kFilter) ShowFilterUnchanged(s);
    else if (HasAfterPreview(s->kind)) MakeAfterPreview(s);
    else FreeBitmap(&s->previewPicture);
    return facts;
}

// "Width : %d" or "Height : %d" with `value`.
std::wstring SizeLabel(UINT id, const char* key, int32_t value) {
    wchar_t format[64] = L"";
    // The format string comes from the language resources, limited to 64 characters, and the value
    // is put into it.
    LngGetFormat(Instance(), id, key, format, 64);
    return FormatWithNumber(format, int(value));
}

// The resize and rotate pages show the picture's full size; the resize page
// also starts its size and DPI edits from the picture.
// Writes a size edit and its up-down without the kept ratio answering.
void WriteSizeEdit(BatchToolState* s, int edit, int spin, int32_t value) {
    // Writing the edit sends EN_UPDATE; with updating set, KeepRatio returns at once, so writing
    // one size does not rewrite the other.
    s->updating = 1;
    SetDlgItemInt(s->windows.tool, edit, UINT(std::max(value, 0)), FALSE);
    SendDlgItemMessageW(s->windows.tool, spin, UDM_SETPOS32, 0, value);
    s->updating = 0;
}

// Only resize and rotate show the picture's full size; the others return before anything is
// stored.
void ShowPictureFacts(BatchToolState* s, const PreviewFacts& facts) {
    if (s->kind != BatchToolKind::kResize && s->kind != BatchToolKind::kRotate) return;
    HWND page = s->windows.tool;
    // The full size is kept for KeepRatio, which works from it rather than from the preview's
    // rounded size.
    s->pictureWidth = facts.width;
    s->pictureHeight = facts.height;
    // A failed load empties both labels and leaves the resize edits as they were.
    const bool loaded = facts.width > 0;
    SetDlgItemTextW(page, IDC_TOOL_WIDTH,
                    loaded ? SizeLabel(IDS_INFO_WIDTH, "IDS_INFO_WIDTH", facts.width).c_str() : L"");
    SetDlgItemTextW(page, IDC_TOOL_HEIGHT,
                    loaded ? SizeLabel(IDS_INFO_HEIGHT, "IDS_INFO_HEIGHT", facts.height).c_str() : L"");
    if (s->kind != BatchToolKind::kResize || !loaded) return;
    WriteSizeEdit(s, IDC_RZ_WIDTHEDIT, IDC_RZ_WIDTHSPIN, facts.width);
    WriteSizeEdit(s, IDC_RZ_HEIGHTEDIT, IDC_RZ_HEIGHTSPIN, facts.height);
    // The DPI edit takes the file's resolution, or 72 when it has none.
    WriteSizeEdit(s, IDC_RZ_DPIEDIT, IDC_RZ_DPISPIN, facts.dpi);
}

// The user-size controls are on only for "User defined size".
void EnableUserSize(HWND page) {
    // kResizeUser is the list index of the user-defined size entry.
    const bool user = SendDlgItemMessageW(page, IDC_RZ_LIST, CB_GETCURSEL, 0, 0) == kResizeUser;
    for (int id : {IDC_RZ_BOX, IDC_RZ_TWIDTH, IDC_RZ_WIDTHEDIT, IDC_RZ_WIDTHSPIN, IDC_RZ_THEIGHT, IDC_RZ_HEIGHTEDIT,
                   IDC_RZ_HEIGHTSPIN, IDC_RZ_RATIO, IDC_RZ_TDPI, IDC_RZ_DPIEDIT, IDC_RZ_DPISPIN})
        DlgItemEnable(page, id, user);
}

// A size typed with Keep ratio on: the other size follows the picture's
// shape (its full size, not the preview's rounded one).
void KeepRatio(BatchToolState* s, int typed) {
    HWND page = s->windows.tool;
    // Returns while updating is set (a write made by WriteSizeEdit) or when Keep ratio is off.
    if (s->updating || IsDlgButtonChecked(page, IDC_RZ_RATIO) != BST_CHECKED) return;
    BOOL read = FALSE;
    // An empty or non-numeric edit leaves read FALSE, and then the other size is left alone.
    const UINT value = GetDlgItemInt(page, typed, &read, FALSE);
    if (!read) return;
    // The other side follows from the typed value and the picture's full width and height, passed
    // in the order that matches the side typed.
    if (typed == IDC_RZ_WIDTHEDIT)
        WriteSizeEdit(s, IDC_RZ_HEIGHTEDIT, IDC_RZ_HEIGHTSPIN, KeptRatioSide(value, s->pictureWidth, s->pictureHeight));
    else
        WriteSizeEdit(s, IDC_RZ_WIDTHEDIT, IDC_RZ_WIDTHSPIN, KeptRatioSide(value, s->pictureHeight, s->pictureWidth));
}


// Shows the current file on the tool page: its path, its preview, the picture facts for resize and
// rotate, the stored-file facts for convert, and the step buttons.
void ShowCurrentFile(BatchToolState* s) {
    HWND page = s->windows.tool;
    const wchar_t* path = s->files[s->current].path;
    const int pathId = s->kind == BatchToolKind::kConvert                                   ? IDC_PV_PATH
                       : s->kind == BatchToolKind::kAdjust || s->kind == BatchToolKind::kFilter ? IDC_AD_PATH
                                                                                                : IDC_TOOL_PATH;
    // Crop shows no path or facts, only its own view, and refreshes the step buttons before
    // returning.
    if (s->kind == BatchToolKind::kCrop) {
        ShowCropPreview(s);
        SetStepButtons(*s);
        return;
    }
    DlgItemSetPathText(page, pathId, path);
    // Selecting the whole path text is meant to leave its end, the file name, in sight.
    SendDlgItemMessageW(page, pathId, EM_SETSEL, 0, -1);
    ShowPictureFacts(s, MakePreview(s));
    if (s->kind == BatchToolKind::kConvert) {
        // The facts the properties sheet shows, for the file as stored.
        ImageInfo info{};
        PictureFacts facts;
        // When the file cannot be queried or its format is unknown, facts stays
        // default-constructed and those defaults are written to the labels.
        if (QueryPictureInfo(path, -1, 0, &info) == 0 && info.formatIndex >= 0) facts = DescribePicture(info);
        FreePictureInfo(&info);
        SetDlgItemTextW(page, IDC_PV_TYPE, facts.type.c_str());
        SetDlgItemTextW(page, IDC_PV_DIMENSIONS, facts.dimensions.c_str());
        SetDlgItemTextW(page, IDC_PV_COLOURS, facts.colours.c_str());
        SetDlgItemTextW(page, IDC_PV_DPI, facts.dpi.c_str());
    }
    SetStepButtons(*s);
}

// StepIndex returns the same index when the step would leave the list, and then nothing is
// reloaded.
void Step(BatchToolState* s, int direction) {
    // direction is -1 for the previous file and +1 for the next, as SheetProc passes them.
    const uint32_t next = StepIndex(s->count, s->current, direction);
    if (next == s->current) return;
    s->current = next;
    ShowCurrentFile(s);
}

// Copies the tool page's controls into the state before Apply, a preview, or the storing of
// settings reads them.
void ReadToolValues(BatchToolState* s) {
    HWND page = s->windows.tool;
    if (s->kind == BatchToolKind::kRotate) {
        // With no rotate button checked the choice falls back to kRotateLeft; otherwise it is the
        // index of the first checked button.
        s->rotateChoice = kRotateLeft;
        for (int i = 0; i < int(std::size(kRotateButtons)); ++i)
            if (IsDlgButtonChecked(page, kRotateButtons[i]) == BST_CHECKED) {
                s->rotateChoice = i;
                break;
            }
        s->lossless = IsDlgButtonChecked(page, IDC_RZ_LOSSLESS) == BST_CHECKED;
    } else if (s->kind == BatchToolKind::kResize) {
        s->resize.entry = int32_t(SendDlgItemMessageW(page, IDC_RZ_LIST, CB_GETCURSEL, 0, 0));
        // With no success pointer, text that cannot be read comes back as 0.
        s->resize.width = int32_t(GetDlgItemInt(page, IDC_RZ_WIDTHEDIT, nullptr, FALSE));
        s->resize.height = int32_t(GetDlgItemInt(page, IDC_RZ_HEIGHTEDIT, nullptr, FALSE));
        s->resize.dpi = int32_t(GetDlgItemInt(page, IDC_RZ_DPIEDIT, nullptr, FALSE));
        s->resize.keepRatio = IsDlgButtonChecked(page, IDC_RZ_RATIO) == BST_CHECKED;
        // The screen size is read again on each call, for the fit-to-screen entry.
        s->resize.screenWidth = GetSystemMetrics(SM_CXSCREEN);
        s->resize.screenHeight = GetSystemMetrics(SM_CYSCREEN);
    } else if (s->kind == BatchToolKind::kAdjust) {
        s->adjust.autoLevels = IsDlgButtonChecked(page, IDC_AUTOLEVELS) == BST_CHECKED;
        s->adjust.autoContrast = IsDlgButtonChecked(page, IDC_AUTOCONTRAST) == BST_CHECKED;
    } else if (s->kind == BatchToolKind::kFilter) {
        s->filter.sharpen = int32_t(SendDlgItemMessageW(page, IDC_SHARPENBAR, TBM_GETPOS, 0, 0));
        s->filter.smooth = int32_t(SendDlgItemMessageW(page, IDC_SMOOTHBAR, TBM_GETPOS, 0, 0));
        s->filter.reduceNoise = IsDlgButtonChecked(page, IDC_REDUCENOISE) == BST_CHECKED;
    }
}

// Shows the chosen adjust setting on the trackbar, the up-down and the edit.
void ShowAdjustSetting(BatchToolState* s) {
    HWND page = s->windows.tool;
    int32_t lo = 0;
    int32_t hi = 0;
    // The trackbar and the up-down both take the chosen setting's range and its current position,
    // so the three controls agree.
    AdjustSettingRange(s->adjustSetting, &lo, &hi);
    const int32_t position = AdjustSettingPosition(s->adjust, s->adjustSetting);
    SendDlgItemMessageW(page, IDC_AD_VALUEBAR, TBM_SETRANGE, TRUE, MAKELPARAM(lo, hi));
    SendDlgItemMessageW(page, IDC_AD_VALUEBAR, TBM_SETTICFREQ, 10, 0);
    SendDlgItemMessageW(page, IDC_AD_VALUEBAR, TBM_SETPOS, TRUE, position);
    SendDlgItemMessageW(page, IDC_AD_VALUESPIN, UDM_SETRANGE32, WPARAM(lo), LPARAM(hi));
    SendDlgItemMessageW(page, IDC_AD_VALUESPIN, UDM_SETPOS32, 0, position);
    wchar_t text[32];
    // Gamma is shown from the stored value with two decimals rather than from the integer
    // position; the other settings show the position itself.
    if (s->adjustSetting == kAdjustGamma) std::swprintf(text, 32, L"%.2f", s->adjust.gamma);
    else std::swprintf(text, 32, L"%d", int(position));
    // updating makes the IDC_AD_VALUE EN_CHANGE handler ignore this write, so showing a value does
    // not parse it back.
    s->updating = 1;
    SetDlgItemTextW(page, IDC_AD_VALUE, text);
    s->updating = 0;
}

// Runs when the sheet closes with OK or Cancel: format and folder choices are stored only for
// pages that were created, and tool settings only when the tool page exists.
void StoreToolSettings(BatchToolState* s) {
    StoreOutputOptions(s->windows.format);
    StoreOutputFolder(s->windows.folder);
    if (!s->windows.tool) return;
    ReadToolValues(s);
    // Of the tool settings, only rotate's lossless check and resize's list entry and keep-ratio
    // check are stored; InitToolPage reads the same keys.
    if (s->kind == BatchToolKind::kRotate) RegWriteDword(kRotateSection, L"Lossless", s->lossless ? 1 : 0);
    if (s->kind == BatchToolKind::kResize) {
        RegWriteDword(kResizeSection, L"List", DWORD(s->resize.entry));
        RegWriteDword(kResizeSection, L"Ratio", s->resize.keepRatio ? 1 : 0);
    }
}

// One run per Apply call, handed to the load, operate and save hooks as their user pointer; Apply
// frees the header once the run ends.
struct ApplyRun {
    BatchToolState* state;
    HWND owner;
    OutputOptions options;
    OutputFolder folder;
    int doneId;
    const char* doneKey;
    ImageInfo header;  // resize: what the file being worked on declares
};

// Load hook: resize loads through options worked out from the file and the resize values, and
// anything else loads with default options plus the convert or tool flags; pixels come back in
// EXIF orientation.
int LoadForTool(void* user, const wchar_t* path, Bitmap* bitmap) {
    auto* run = static_cast<ApplyRun*>(user);
    LoadOptions options{};
    if (run->state->kind == BatchToolKind::kResize) {
        // The previous file's header is released before ResizeLoadOptions fills it for this file,
        // so OperateForTool always receives the header of the file it is working on.
        FreePictureInfo(&run->header);
        ResizeLoadOptions(path, run->state->resize, &options, &run->header);
    } else {
        InitLoadOptions(&options);
        options.flags |= run->state->kind == BatchToolKind::kConvert ? kConvertLoadFlags : kToolLoadFlags;
    }
    return LoadPictureOriented(path, bitmap, &options, nullptr, MetadataExifOrientation());
}

// Operate hook: applies the chosen tool to the loaded bitmap; convert reaches the default case and
// is saved unchanged.
int OperateForTool(void* user, const wchar_t*, Bitmap* bitmap) {
    const auto* run = static_cast<ApplyRun*>(user);
    const BatchToolState* s = run->state;
    switch (s->kind) {
    case BatchToolKind::kRotate: return ApplyRotate(bitmap, s->rotateChoice);
    case BatchToolKind::kResize: return ApplyResize(bitmap, s->resize, run->header);
    case BatchToolKind::kAdjust: return ApplyAdjust(bitmap, s->adjust);
    case BatchToolKind::kFilter: ApplyFilter(bitmap, s->filter); return 0;
    case BatchToolKind::kCrop: {
        HWND page = s->windows.tool;
        // The crop numbers are read from the page's edits each time, which always hold values of 0
        // or more.
        return ApplyCrop(bitmap, GetDlgItemInt(page, IDC_CR_X, nullptr, FALSE),
                         GetDlgItemInt(page, IDC_CR_Y, nullptr, FALSE),
                         GetDlgItemInt(page, IDC_CR_WIDTH, nullptr, FALSE),
                         GetDlgItemInt(page, IDC_CR_HEIGHT, nullptr, FALSE));
    }
    default: return 0;
    }
}

// Save hook: a done message is passed only when announce is set; otherwise -1 keeps the save
// silent.
SaveOutcome SaveForTool(void* user, const wchar_t* path, Bitmap* bitmap, bool announce) {
    const auto* run = static_cast<ApplyRun*>(user);
    return SaveInChosenFormatOutcome(run->owner, run->options, run->folder, announce ? run->doneId : -1,
                                     run->doneKey, path, bitmap, run->state->rewrites);
}

// The user value is the owner window that the lossless path passes in as run.owner.
bool ConfirmLosslessOverwrite(void* user, const wchar_t*) { return AskToOverwrite(static_cast<HWND>(user)); }

// Turns one JPEG file on its coefficients. No done message belongs to this
// path; a failure is told, and a file written over is told to the browser.
void TurnLosslessly(const BatchToolState* s, const ApplyRun& run, const wchar_t* source, ApplyCounts* counts) {
    // Receives the path that was written; it is used only when an existing file was replaced.
    wchar_t written[kOutputPathCapacity] = L"";
    // Each outcome counts in exactly one of saved, skipped or failed.
    switch (RotateJpegLosslessly(source, run.folder, s->rotateChoice, ConfirmLosslessOverwrite, run.owner, written)) {
    case kLosslessWritten: ++counts->saved; break;
    case kLosslessReplacedExisting:
        ++counts->saved;
        TellRewritten(s->rewrites, written);
        break;
    case kLosslessKept: ++counts->skipped; break;
    case kLosslessFailed:
        ++counts->failed;
        ShowSaveProblem(run.owner);
        break;
    }
}

// Reads the tool's values and the output choices, then runs the tool on the current file or on all
// files and records the counts in lastApply.
void Apply(BatchToolState* s, bool all) {
    HWND page = s->windows.tool;
    ReadToolValues(s);
    // The options and folder come from the live pages, or from storage for a page not yet created;
    // doneId stays -1 until the switch sets it.
    ApplyRun run{s, page, ReadOutputOptions(s->windows.format), ReadOutputFolder(s->windows.folder), -1, nullptr, {}};
    switch (s->kind) {
    case BatchToolKind::kConvert: run.doneId = IDS_CONVERT_OK, run.doneKey = "IDS_CONVERT_OK"; break;
    case BatchToolKind::kRotate: run.doneId = IDS_ROTATE_OK, run.doneKey = "IDS_ROTATE_OK"; break;
    case BatchToolKind::kResize: run.doneId = IDS_RESIZE_OK, run.doneKey = "IDS_RESIZE_OK"; break;
    case BatchToolKind::kAdjust:
    case BatchToolKind::kFilter: run.doneId = IDS_ADJUST_OK, run.doneKey = "IDS_ADJUST_OK"; break;
    // Crop clears all, so even an Apply-all message crops only the current file.
    case BatchToolKind::kCrop: run.doneId = IDS_CROP_OK, run.doneKey = "IDS_CROP_OK"; all = false; break;
    }
    // The wait cursor stays up for the whole run and the previous cursor is restored afterwards.
    HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    ApplyHooks hooks;
    hooks.user = &run;
    hooks.load = LoadForTool;
    hooks.operate = OperateForTool;
    hooks.save = SaveForTool;
    if (s->kind == BatchToolKind::kRotate && s->lossless) {
        // JPEG files turn on their coefficients, one by one; the others take
        // the decode path together, so that its done message comes once.
        const int jpeg = FindFormatByName("jpeg");
        std::vector<SelectedFile> others;
        ApplyCounts turned{};
        // RunBatchSheet refuses an empty list, so count - 1 cannot wrap round here.
        const uint32_t first = all ? 0 : s->current;
        const uint32_t last = all ? s->count - 1 : s->current;
        for (uint32_t i = first; i <= last; ++i) {
            ImageInfo info{};
            // A file counts as JPEG only when its query succeeds and the format found is JPEG;
            // everything else takes the decode path.
            const bool isJpeg = QueryPictureInfo(s->files[i].path, -1, 0, &info) == 0 && info.formatIndex == jpeg;
            FreePictureInfo(&info);
            if (isJpeg) TurnLosslessly(s, run, s->files[i].path, &turned);
            else others.push_back(s->files[i]);
        }
        // The non-JPEG files run as one list from index 0 with all set, so they are each handled
        // once and any done message comes once; the lossless counts are then added in.
        s->lastApply = others.empty() ? ApplyCounts{}
                                       : RunApplyLoop(others.data(), uint32_t(others.size()), 0, true, hooks);
        s->lastApply.saved += turned.saved;
        s->lastApply.skipped += turned.skipped;
        s->lastApply.failed += turned.failed;
    } else {
        s->lastApply = RunApplyLoop(s->files, s->count, s->current, all, hooks);
    }
    // Releases the header left by the last resize load.
    FreePictureInfo(&run.header);
    SetCursor(previous);
    // When ApplyClosesSheet says so, IDOK is posted to the sheet, the page's parent, which closes
    // it along the usual OK path and so also stores the settings.
    if (ApplyClosesSheet(s->count, all)) PostMessageW(GetParent(page), WM_COMMAND, IDOK, 0);
}

// Runs on the tool page's WM_INITDIALOG: stores the state on the page, prepares the controls for
// the tool kind, sets the Apply texts and shows the first file.
void InitToolPage(HWND page, BatchToolState* s) {
    s->windows.tool = page;
    SetWindowLongPtrW(page, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
    switch (s->kind) {
    case BatchToolKind::kConvert:
        LngSelectSection("DlgPreview");
        LngSetItemText(page, 1118, "IDC_PP_TTYPE");
        LngSetItemText(page, 1119, "IDC_PP_TDIM");
        LngSetItemText(page, 1121, "IDC_PP_TDEPTH");
        LngSetItemText(page, 1120, "IDC_PP_TDPI");
        LngSetItemText(page, 1122, "IDC_PP_TPIXELS");
        LngSetItemText(page, 1123, "IDC_PP_TIMAGE");
        break;
    case BatchToolKind::kRotate: {
        LngSelectSection("DlgRotate");
        const char* keys[] = {"IDC_ROT_N90", "IDC_ROT_90", "IDC_ROT_180", "IDC_ROT_HFLIP", "IDC_ROT_VFLIP"};
        for (size_t i = 0; i < std::size(kRotateButtons); ++i) LngSetItemText(page, kRotateButtons[i], keys[i]);
        LngSetItemText(page, IDC_RZ_LOSSLESS, "IDC_RZ_LOSSLESS");
        // Rotation always starts on the first button; only the lossless check comes from storage,
        // off by default.
        CheckRadioButton(page, IDC_ROT_N90, IDC_ROT_VFLIP, IDC_ROT_N90);
        CheckDlgButton(page, IDC_RZ_LOSSLESS, RegReadSettingDefault(kRotateSection, L"Lossless", 0) ? BST_CHECKED
                                                                                                   : BST_UNCHECKED);
        break;
    }
    case BatchToolKind::kResize: {
        LngSelectSection("DlgResize");
        LngSetItemText(page, IDC_RZ_TEXT, "IDC_RZ_TEXT");
        LngSetItemText(page, IDC_RZ_BOX, "IDC_RZ_BOX");
        LngSetItemText(page, IDC_RZ_TWIDTH, "IDC_RZ_WIDTH");
        LngSetItemText(page, IDC_RZ_THEIGHT, "IDC_RZ_HEIGHT");
        LngSetItemText(page, IDC_RZ_RATIO, "IDC_RZ_RATIO");
        // Width and height run from 1 to 5000 and DPI from 1 to 3000.
        SendDlgItemMessageW(page, IDC_RZ_WIDTHSPIN, UDM_SETRANGE32, 1, 5000);
        SendDlgItemMessageW(page, IDC_RZ_HEIGHTSPIN, UDM_SETRANGE32, 1, 5000);
        SendDlgItemMessageW(page, IDC_RZ_DPISPIN, UDM_SETRANGE32, 1, 3000);
        // List order gives resize.entry: nine localised entries, then the three fixed percentages,
        // and kResizeEntryCount bounds the indexes accepted from storage.
        const std::pair<UINT, const char*> sizes[] = {
            {IDS_USERSIZE, "IDS_USERSIZE"}, {IDS_FITSCREEN, "IDS_FITSCREEN"}, {IDS_160_120, "IDS_160_120"},
            {IDS_240_, "IDS_240_"},         {IDS_240_180, "IDS_240_180"},     {IDS_320_240, "IDS_320_240"},
            {IDS_640_480, "IDS_640_480"},   {IDS_800_600, "IDS_800_600"},     {IDS_1024_768, "IDS_1024_768"}};
        for (const auto& size : sizes) DlgComboAddString(page, IDC_RZ_LIST, size.first, size.second);
        for (const wchar_t* percent : {L"75%", L"50%", L"25%"})
            SendDlgItemMessageW(page, IDC_RZ_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(percent));
        DWORD entry = RegReadSettingDefault(kResizeSection, L"List", kResizeScreen);
        // A stored index past the list falls back to the fit-to-screen entry.
        if (entry >= DWORD(kResizeEntryCount)) entry = kResizeScreen;
        SendDlgItemMessageW(page, IDC_RZ_LIST, CB_SETCURSEL, entry, 0);
        CheckDlgButton(page, IDC_RZ_RATIO, RegReadSettingDefault(kResizeSection, L"Ratio", 1) ? BST_CHECKED
                                                                                             : BST_UNCHECKED);
        // DPI starts at 72 until ShowPictureFacts writes the file's own value.
        WriteSizeEdit(s, IDC_RZ_DPIEDIT, IDC_RZ_DPISPIN, 72);
        EnableUserSize(page);
        SetFocus(GetDlgItem(page, IDC_RZ_LIST));
        break;
    }
    case BatchToolKind::kAdjust:
        LngSelectSection("DlgAdjust");
        LngSetItemText(page, IDC_AUTOLEVELS, "IDC_AUTOLEVELS");
        LngSetItemText(page, IDC_AUTOCONTRAST, "IDC_AUTOCONTRAST");
        DlgComboAddString(page, IDC_AD_SETTING, IDS_BRIGHTNESS, "IDS_BRIGHTNESS");
        DlgComboAddString(page, IDC_AD_SETTING, IDS_CONTRAST, "IDS_CONTRAST");
        DlgComboAddString(page, IDC_AD_SETTING, IDS_GAMMA, "IDS_GAMMA");
        DlgComboAddString(page, IDC_AD_SETTING, IDS_RED, "IDS_RED");
        DlgComboAddString(page, IDC_AD_SETTING, IDS_GREEN, "IDS_GREEN");
        DlgComboAddString(page, IDC_AD_SETTING, IDS_BLUE, "IDS_BLUE");
        SendDlgItemMessageW(page, IDC_AD_SETTING, CB_SETCURSEL, 0, 0);
        // Adjust values and the chosen setting start fresh each time the sheet opens; none are
        // stored.
        s->adjust = AdjustValues{};
        s->adjustSetting = kAdjustBrightness;
        ShowAdjustSetting(s);
        break;
    case BatchToolKind::kFilter:
        LngSelectSection("DlgMisc");
        LngSetItemText(page, IDC_TSHARPEN, "IDC_TSHARPEN");
        LngSetItemText(page, IDC_TSMOOTH, "IDC_TSMOOTH");
        LngSetItemText(page, IDC_REDUCENOISE, "IDC_REDUCENOISE");
        // Sharpening runs from 0 to 90 and smoothing from 0 to 100, with a tick every 10.
        SendDlgItemMessageW(page, IDC_SHARPENBAR, TBM_SETRANGE, TRUE, MAKELPARAM(0, 90));
        SendDlgItemMessageW(page, IDC_SMOOTHBAR, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
        SendDlgItemMessageW(page, IDC_SHARPENBAR, TBM_SETTICFREQ, 10, 0);
        SendDlgItemMessageW(page, IDC_SMOOTHBAR, TBM_SETTICFREQ, 10, 0);
        break;
    case BatchToolKind::kCrop: InitCropPage(page, s); break;
    }
    LngSetItemText(page, IDC_APPLY, "IDC_APPLY");
    LngSetItemText(page, IDC_APPLYALL, "IDC_APPLYALL");
    s->texts.applyShown = 1;
    // The localised button texts are copied into the state so the format and folder pages can show
    // the same words.
    GetDlgItemTextW(page, IDC_APPLY, s->texts.apply, 64);
    // Apply-all is offered only with more than one file and never for crop, which Apply limits to
    // the current file anyway.
    if (s->count != 1 && s->kind != BatchToolKind::kCrop) {
        s->texts.applyAllShown = 1;
        GetDlgItemTextW(page, IDC_APPLYALL, s->texts.applyAll, 64);
    }
    ShowButtons(page, s->texts);
    // The format page was made before this one: show it the buttons too.
    if (s->windows.format) ShowButtons(s->windows.format, s->texts);
    // Runs last, once every control it fills exists.
    ShowCurrentFile(s);
}

// Dialog procedure of the tool page: Apply buttons, resize ratio keeping, adjust value syncing,
// crop and resize up-downs, and owner drawing of the previews.
INT_PTR CALLBACK ToolPage(HWND page, UINT message, WPARAM first, LPARAM second) {
    switch (message) {
    case WM_INITDIALOG:
        InitToolPage(page, reinterpret_cast<BatchToolState*>(reinterpret_cast<PROPSHEETPAGEW*>(second)->lParam));
        return TRUE;
    case WM_COMMAND: {
        BatchToolState* s = StateOf(page);
        // Messages that arrive before WM_INITDIALOG has stored the state are left to the default
        // handling.
        if (!s) return FALSE;
        switch (LOWORD(first)) {
        case IDC_APPLY: Apply(s, false); return TRUE;
        case IDC_APPLYALL: Apply(s, true); return TRUE;
        case IDC_RZ_LIST:
            if (s->kind == BatchToolKind::kResize) EnableUserSize(page);
            return TRUE;
        case IDC_RZ_WIDTHEDIT:
        case IDC_RZ_HEIGHTEDIT:
            // Only EN_UPDATE from a size edit triggers ratio keeping; writes made by WriteSizeEdit
            // are filtered out inside KeepRatio.
            if (s->kind == BatchToolKind::kResize && HIWORD(first) == EN_UPDATE) KeepRatio(s, LOWORD(first));
            return TRUE;
        case IDC_AD_SETTING:
            if (HIWORD(first) == CBN_SELCHANGE) {
                const LRESULT chosen = SendDlgItemMessageW(page, IDC_AD_SETTING, CB_GETCURSEL, 0, 0);
                // An index outside the settings, such as the -1 of an empty selection, falls back
                // to the first setting.
                s->adjustSetting = chosen >= 0 && chosen < kAdjustSettingCount ? int(chosen) : 0;
                ShowAdjustSetting(s);
            }
            return TRUE;
        case IDC_AD_VALUE:
            // Writes made by ShowAdjustSetting set updating and are skipped here.
            if (HIWORD(first) == EN_CHANGE && !s->updating) {
                // The typed value is used clamped; the edit keeps what was typed.
                wchar_t text[32];
                GetDlgItemTextW(page, IDC_AD_VALUE, text, 32);
                // Text that cannot be taken leaves the bar and up-down where they were, but the
                // after preview is rebuilt either way.
                if (SetAdjustFromText(&s->adjust, s->adjustSetting, text)) {
                    const int32_t position = AdjustSettingPosition(s->adjust, s->adjustSetting);
                    SendDlgItemMessageW(page, IDC_AD_VALUEBAR, TBM_SETPOS, TRUE, position);
                    SendDlgItemMessageW(page, IDC_AD_VALUESPIN, UDM_SETPOS32, 0, position);
                }
                MakeAfterPreview(s);
            }
            return TRUE;
        case IDC_AUTOLEVELS:
        case IDC_AUTOCONTRAST:
        case IDC_REDUCENOISE: MakeAfterPreview(s); return TRUE;
        default: return FALSE;
        }
    }
    // For adjust the value bar's position becomes the chosen setting's value; for filter the bars
    // are read inside MakeAfterPreview, and for other kinds that call returns at once.
    case WM_HSCROLL: {
        BatchToolState* s = StateOf(page);
        if (s && s->kind == BatchToolKind::kAdjust) {
            SetAdjustFromPosition(&s->adjust, s->adjustSetting,
                                  int32_t(SendDlgItemMessageW(page, IDC_AD_VALUEBAR, TBM_GETPOS, 0, 0)));
            ShowAdjustSetting(s);
        }
        if (s) MakeAfterPreview(s);
        return TRUE;
    }
    // Up-downs report through WM_VSCROLL; with SB_THUMBPOSITION the HIWORD holds a 16-bit
    // position, which the short cast reads with its sign.
    case WM_VSCROLL: {
        BatchToolState* s = StateOf(page);
        // Crop reads all four 32-bit positions itself instead of using the 16-bit one in the
        // message.
        if (s && s->kind == BatchToolKind::kCrop && LOWORD(first) == SB_THUMBPOSITION) CropSpinMoved(s);
        if (s && s->kind == BatchToolKind::kResize && LOWORD(first) == SB_THUMBPOSITION) {
            // The up-down's edit takes the number; a size edit's kept ratio answers.
            const int spin = GetDlgCtrlID(reinterpret_cast<HWND>(second));
            const int edit = spin == IDC_RZ_WIDTHSPIN    ? IDC_RZ_WIDTHEDIT
                             : spin == IDC_RZ_HEIGHTSPIN ? IDC_RZ_HEIGHTEDIT
                             : spin == IDC_RZ_DPISPIN    ? IDC_RZ_DPIEDIT
                                                         : 0;
            // A negative position is written as 0; writing a size edit sends EN_UPDATE, which lets
            // KeepRatio answer.
            if (edit) SetDlgItemInt(page, edit, UINT(std::max(0, int(short(HIWORD(first))))), FALSE);
        }
        if (s && s->kind == BatchToolKind::kAdjust && LOWORD(first) == SB_THUMBPOSITION) {
            SetAdjustFromPosition(&s->adjust, s->adjustSetting, int32_t(short(HIWORD(first))));
            ShowAdjustSetting(s);
            MakeAfterPreview(s);
        }
        return TRUE;
    }
    case WM_DRAWITEM: {
        const BatchToolState* s = StateOf(page);
        // Crop draws through its image view and has no owner-drawn previews.
        if (!s || s->kind == BatchToolKind::kCrop) return FALSE;
        const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(second);
        // IDC_AD_AFTER gets the after bitmap and every other owner-drawn item the before bitmap.
        DrawPreviewItem(draw, draw->CtlID == IDC_AD_AFTER ? s->previewAfter : s->previewBefore);
        SetWindowLongPtrW(page, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_NOTIFY: return AnswerKillActive(page, second);
    default: return FALSE;
    }
}

// Subclass of the sheet window; data is the state pointer given to PrepareStepSheet.
LRESULT CALLBACK SheetProc(HWND sheet, UINT message, WPARAM first, LPARAM second, UINT_PTR, DWORD_PTR data) {
    auto* s = reinterpret_cast<BatchToolState*>(data);
    if (message == WM_COMMAND) {
        switch (LOWORD(first)) {
        case IDC_STEP_PREVIOUS: Step(s, -1); break;
        case IDC_STEP_NEXT: Step(s, +1); break;
        case IDOK:
        // Settings are stored on both OK and Cancel, and the message still goes on to
        // DefSubclassProc so the sheet closes as usual.
        case IDCANCEL: StoreToolSettings(s); break;
        default: break;
        }
    } else if (message == kMakeFormatPage) {
        if (!s->windows.format) {
            HWND shown = PropSheet_GetCurrentPageHwnd(sheet);
            const LRESULT index = SendMessageW(sheet, PSM_HWNDTOINDEX, WPARAM(shown), 0);
            SendMessageW(sheet, PSM_SETCURSEL, 1, 0);
            SendMessageW(sheet, PSM_SETCURSEL, WPARAM(index < 0 ? 0 : index), 0);
        }
        return 0;
    } else if (message == WM_NCDESTROY) {
        // Removed with the same id it was installed under, before the window is gone.
        RemoveWindowSubclass(sheet, SheetProc, kSheetSubclassId);
    }
    return DefSubclassProc(sheet, message, first, second);
}

// Answers the handheld version query, and once the sheet is initialised installs the subclass and
// menu bar and posts the request to make the format page.
int CALLBACK SheetCallback(HWND sheet, UINT message, LPARAM) {
    if (message == kSheetVersionQuery) return kHandheldSheetVersion;
    if (message == PSCB_INITIALIZED && g_current) {
        // Whichever comes first, the bar or the tool page, the step states
        // are set once both exist.
        g_current->menuBar =
            PrepareStepSheet(sheet, SheetProc, kSheetSubclassId, reinterpret_cast<DWORD_PTR>(g_current));
        SetStepButtons(*g_current);
        // Posted rather than sent, so the format page is made after the sheet has finished
        // initialising.
        PostMessageW(sheet, kMakeFormatPage, 0, 0);
    }
    return 0;
}

// Always returns 1, also when there are no files.
int RunBatchSheet(HWND parent, const SelectedFile* files, uint32_t count, const RewriteListener* rewrites,
                  BatchToolKind kind, UINT dialog, UINT titleId, const char* titleKey) {
    if (!files || count == 0) return 1;
    BatchToolState state{};
    state.files = files;
    state.count = count;
    state.rewrites = rewrites;
    state.kind = kind;
    // The format link gets the files only when exactly one is selected; the folder link always
    // gets them.
    state.formatLink = {&state.windows, 1, count == 1 ? files : nullptr, &state.texts};
    state.folderLink = {&state.windows, 1, files, &state.texts};
    state.resize.screenWidth = GetSystemMetrics(SM_CXSCREEN);
    state.resize.screenHeight = GetSystemMetrics(SM_CYSCREEN);

    // Page order matters: the tool page is 0, the format page 1 (made together with the sheet, and
    // the index kMakeFormatPage selects) and the folder page 2.
    const ToolSheetPage pages[] = {
        {dialog, ToolPage, reinterpret_cast<LPARAM>(&state), titleId, titleKey, false},
        {IDD_OUTPUT_FORMAT, OutputFormatPage, reinterpret_cast<LPARAM>(&state.formatLink), IDS_FORMAT, "IDS_FORMAT",
         true},
        {IDD_OUTPUT_FOLDER, OutputFolderPage, reinterpret_cast<LPARAM>(&state.folderLink), IDS_FOLDER, "IDS_FOLDER",
         false},
    };
    // The previous g_current is kept and put back afterwards, so a sheet opened while another is
    // up does not leave the first without its state.
    BatchToolState* outer = g_current;
    g_current = &state;
    RunToolSheet(parent, pages, 3, SheetCallback);
    g_current = outer;
    // The state lives in this frame and every page and hook points into it; its bitmaps are
    // released once the sheet call returns.
    FreeBitmap(&state.cropPreview);
    FreePreview(&state);
    return 1;
}

}  // namespace

// Builds the property sheet pages from the descriptions and shows the sheet; between 1 and 6 pages
// are accepted, otherwise it returns -1.
INT_PTR RunToolSheet(HWND parent, const ToolSheetPage* pages, int count, PFNPROPSHEETCALLBACK callback) {
    constexpr int kMostPages = 6;
    if (count < 1 || count > kMostPages) return -1;
    wchar_t titles[kMostPages][64] = {};
    PROPSHEETPAGEW sheetPages[kMostPages] = {};
    for (int i = 0; i < count; ++i) {
        // A fixed title is copied as given; otherwise the title comes from the language resources,
        // each limited to 64 characters.
        if (pages[i].fixedTitle) CopyWideTextBounded(titles[i], 64, pages[i].fixedTitle);
        else LngGetString(Instance(), pages[i].titleId, pages[i].titleKey, titles[i], 64);
        sheetPages[i].dwSize = sizeof sheetPages[i];
        // A premature page is created together with the sheet instead of on first being shown.
        sheetPages[i].dwFlags = PSP_USETITLE | (pages[i].premature ? PSP_PREMATURE : 0);
        sheetPages[i].hInstance = Instance();
        sheetPages[i].pszTemplate = MAKEINTRESOURCEW(pages[i].dialog);
        sheetPages[i].pfnDlgProc = pages[i].procedure;
        // The title buffers and the page array live in this frame, through the whole
        // HandheldPropertySheet call.
        sheetPages[i].pszTitle = titles[i];
        sheetPages[i].lParam = pages[i].parameter;
    }
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    // There is no Apply Now button, and the callback receives the sheet's messages.
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_USECALLBACK | kSheetMaximize;
    header.hwndParent = parent;
    header.hInstance = Instance();
    header.pszCaption = L"";
    header.nPages = UINT(count);
    header.ppsp = sheetPages;
    header.pfnCallback = callback;
    return HandheldPropertySheet(&header);
}

// Sets the sheet up with an empty menu bar, installs the given subclass, and returns the step menu
// bar it creates, which SetStepMenuBar later updates.
HWND PrepareStepSheet(HWND sheet, SUBCLASSPROC procedure, UINT_PTR id, DWORD_PTR data) {
    HandheldDialogSetup(sheet, kSetupEmptyMenuBar);
    SetWindowSubclass(sheet, procedure, id, data);
    return MenuBarCreate(MenuBarSpec{sheet, Instance(), IDR_TOOL_MENUBAR, IDB_TOOL_STEPS, 2});
}

// A null bar, before the sheet callback has made it, is ignored.
void SetStepMenuBar(HWND bar, uint32_t count, uint32_t current) {
    if (!bar) return;
    // StepButtonStates decides for each direction whether there is a file to step to.
    const StepStates steps = StepButtonStates(count, current);
    SendMessageW(bar, TB_SETSTATE, IDC_STEP_PREVIOUS, MAKELONG(steps.previous ? TBSTATE_ENABLED : 0, 0));
    SendMessageW(bar, TB_SETSTATE, IDC_STEP_NEXT, MAKELONG(steps.next ? TBSTATE_ENABLED : 0, 0));
}

// Uses the live format page when it exists and the stored choices otherwise.
OutputOptions ReadOutputOptions(HWND formatPage) {
    return MakeOutputOptions(formatPage ? ChoicesFromPage(formatPage) : ReadStoredOutputChoices());
}

// Stores nothing when the format page was never created.
void StoreOutputOptions(HWND formatPage) {
    if (formatPage) StoreOutputChoices(ChoicesFromPage(formatPage));
}

// Fills the item with the button face colour and centres the bitmap on it; e.g. a 100-pixel-wide
// item and a 61-pixel bitmap give a left offset of (100 - 61 + 1) / 2 = 20.
void DrawPreviewItem(const DRAWITEMSTRUCT* draw, HBITMAP shown) {
    const RECT& r = draw->rcItem;
    FillRect(draw->hDC, &r, GetSysColorBrush(COLOR_BTNFACE));
    BITMAP size{};
    // With no bitmap, or one whose size cannot be read, only the background is painted.
    if (!shown || !GetObjectW(shown, sizeof size, &size)) return;
    HDC memory = CreateCompatibleDC(draw->hDC);
    if (!memory) return;
    const HGDIOBJ old = SelectObject(memory, shown);
    BitBlt(draw->hDC, r.left + (r.right - r.left - size.bmWidth + 1) / 2,
           r.top + (r.bottom - r.top - size.bmHeight + 1) / 2, size.bmWidth, size.bmHeight, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
}

// Uses the live folder page when it exists and the stored folder otherwise.
OutputFolder ReadOutputFolder(HWND folderPage) {
    if (!folderPage) return ReadStoredOutputFolder();
    OutputFolder folder{};
    // The tree's paths end in '\'; nothing selected leaves the source's own folder.
    TreeGetSelectedPath(GetDlgItem(folderPage, IDC_FD_FOLDER), folder.folder, int(kOutputPathCapacity));
    GetDlgItemTextW(folderPage, IDC_FD_PREFIX, folder.prefix, int(kOutputAffixCapacity));
    GetDlgItemTextW(folderPage, IDC_FD_SUFFIX, folder.suffix, int(kOutputAffixCapacity));
    return folder;
}

void OutputPageSetFolder(HWND folderPage, const wchar_t* path) {
    if (!folderPage || !path) return;
    // Keeps the part of the path before the file name and selects that folder in the tree.
    const std::wstring folder(path, FileNameOffset(path));
    TreeSelectPath(GetDlgItem(folderPage, IDC_FD_FOLDER), folder.c_str());
}

void StoreOutputFolder(HWND folderPage) {
    // Only the prefix and suffix are stored; the folder is chosen again each time from the files.
    if (folderPage) StoreOutputAffixes(ReadOutputFolder(folderPage));
}

// Returns the state of the sheet currently shown, or null when none is.
BatchToolState* CurrentBatchTool() { return g_current; }

// Each entry point runs the shared sheet with its tool kind, its page template and its title.
int RunBatchConvertTool(HWND parent, const SelectedFile* files, uint32_t count, const RewriteListener* rewrites) {
    return RunBatchSheet(parent, files, count, rewrites, BatchToolKind::kConvert, IDD_CONVERT_PAGE, IDS_INFOS,
                         "IDS_INFOS");
}

int RunBatchRotateTool(HWND parent, const SelectedFile* files, uint32_t count, const RewriteListener* rewrites) {
    return RunBatchSheet(parent, files, count, rewrites, BatchToolKind::kRotate, IDD_ROTATE_PAGE, IDS_ROTATE,
                         "IDS_ROTATE");
}

int RunBatchAdjustTool(HWND parent, const SelectedFile* files, uint32_t count, const RewriteListener* rewrites) {
    return RunBatchSheet(parent, files, count, rewrites, BatchToolKind::kAdjust, IDD_ADJUST_PAGE, IDS_ADJUST,
                         "IDS_ADJUST");
}

int RunBatchFilterTool(HWND parent, const SelectedFile* files, uint32_t count, const RewriteListener* rewrites) {
    // The filter sheet uses the same title as the adjust sheet.
    return RunBatchSheet(parent, files, count, rewrites, BatchToolKind::kFilter, IDD_FILTER_PAGE, IDS_ADJUST,
                         "IDS_ADJUST");
}

int RunBatchCropTool(HWND parent, const SelectedFile* files, uint32_t count, const RewriteListener* rewrites) {
    return RunBatchSheet(parent, files, count, rewrites, BatchToolKind::kCrop, IDD_CROP_PAGE, IDS_CROP, "IDS_CROP");
}

int RunBatchResizeTool(HWND parent, const SelectedFile* files, uint32_t count, const RewriteListener* rewrites) {
    return RunBatchSheet(parent, files, count, rewrites, BatchToolKind::kResize, IDD_RESIZE_PAGE, IDS_RESIZE,
                         "IDS_RESIZE");
}
