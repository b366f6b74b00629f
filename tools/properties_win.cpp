/*
 * Shows a three-page property sheet for one image out of a list of paths, with file and picture
 * facts on the first page and EXIF and IPTC entries in list views on the other two.
 * RunPropertiesSheet reads the starting file into a PropertiesContext and publishes it through
 * g_properties while the sheet runs. Each page's dialog procedure fills itself from that context
 * when it is created. Previous and Next commands reach the sheet's subclass procedure, which moves
 * the current index, rereads the file and refills every page already created.
 */
#include "tools/properties_win.h"

#include <commctrl.h>

#include <string>

#include "imagelib/load.h"
#include "imagelib/textutil.h"
#include "platform/framework_win.h"
#include "platform/handheld.h"
#include "processing/exif_props.h"
#include "processing/iptc.h"
#include "resources/tools.rh"
#include "shell/filetexts_win.h"
#include "shell/language_win.h"
#include "tools/batch.h"
#include "tools/batchsheet_win.h"
#include "tools/output.h"
#include "tools/properties.h"

namespace {

constexpr COLORREF kOddRowShade = 0xC3C3C3;
// The comment and metadata are kept so that the comment field and the EXIF and IPTC lists have
// something to show.
constexpr uint32_t kInfoFlags = kLoadKeepComment | kLoadKeepMetadata;
constexpr int kPageCount = 3;
// Identifies this code's subclass on the sheet window, so that WM_NCDESTROY removes the same
// subclass that PrepareStepSheet installed.
constexpr UINT_PTR kSheetSubclassId = 0x7003;

// State shared by all pages for one run of the sheet. `current` indexes `paths`, and `info` is
// meaningful only while `infoRead` is true. Each entry of `pages` stays null until that page
// receives WM_INITDIALOG.
struct PropertiesContext {
    const wchar_t* const* paths;
    uint32_t count;
    uint32_t current;
    ImageInfo info;
    bool infoRead;
    HWND pages[kPageCount];
    HWND menuBar;  // Previous and Next
};

// Dialog procedures get only their page index at creation, so they reach the context through this
// pointer. RunPropertiesSheet sets it for the sheet's lifetime and then restores the previous
// value.
PropertiesContext* g_properties = nullptr;

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

// A null pointer gives an empty string. Conversion uses the ANSI code page into a buffer of 128
// characters plus a terminator.
std::wstring FromCodePage(const char* text) {
    if (!text) return std::wstring();
    wchar_t wide[129] = L"";
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 128);
    return wide;
}

}  // namespace

bool ReadFacts(const wchar_t* path, ImageInfo* info) { return QueryPictureInfo(path, -1, kInfoFlags, info) == 0; }

namespace {

// Appends a row at the end of the list. The insert creates the name column, and the value goes
// into subitem 1 of the row index the insert returned.
void AddRow(HWND list, const char* name, const char* text) {
    const std::wstring first = FromCodePage(name);
    const std::wstring second = FromCodePage(text);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = const_cast<wchar_t*>(text ? first.c_str() : L"");
    const int row = int(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    item.iItem = row;
    item.iSubItem = 1;
    item.pszText = const_cast<wchar_t*>(second.c_str());
    SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&item));
}

// Adapts the EXIF enumerator's callback to AddRow; the context is the list view's handle.
void ExifRow(void* context, uint32_t, uint16_t, const char* name, const char* text) {
    AddRow(static_cast<HWND>(context), name, text);
}

void IptcRow(void* context, int, const char* name, const char* text) {
    AddRow(static_cast<HWND>(context), name, text);
}

// Splits the path at FileNameOffset, so the folder field gets the prefix and the filename field
// gets the rest. EM_SETSEL from 0 to -1 selects all text in both fields.
void FillInfos(HWND page, const PropertiesContext& c) {
    const wchar_t* path = c.paths[c.current];
    const size_t nameStart = FileNameOffset(path);
    DlgItemSetPathText(page, IDC_PP_FOLDER, std::wstring(path, nameStart).c_str());
    SetDlgItemTextW(page, IDC_PP_FILENAME, path + nameStart);
    for (int id : {IDC_PP_FOLDER, IDC_PP_FILENAME}) SendDlgItemMessageW(page, id, EM_SETSEL, 0, -1);
    // The size and date as the browser's list shows them.
    std::wstring size;
    if (c.infoRead) {
        wchar_t number[32] = L"";
        wchar_t unit[32] = L"";
        FormatFileSize(c.info.fileSize, number, 32, unit, 32);
        size = std::wstring(number) + L" " + unit;
    }
    SetDlgItemTextW(page, IDC_PP_SIZE, size.c_str());
    WIN32_FILE_ATTRIBUTE_DATA data{};
    SetDlgItemTextW(page, IDC_PP_DATE, L"");
    // The date shown is the creation time, converted to local time. If the attributes cannot be
    // read, the field keeps the empty text set just above.
    if (GetFileAttributesExW(path, GetFileExInfoStandard, &data)) {
        FILETIME local{};
        SYSTEMTIME time{};
        FileTimeToLocalFileTime(&data.ftCreationTime, &local);
        FileTimeToSystemTime(&local, &time);
        wchar_t text[64] = L"";
        FormatFileDate(time, text, 64);
        SetDlgItemTextW(page, IDC_PP_DATE, text);
    }
    // Picture fields and their labels are hidden when the file was not read or has no recognised
    // format, so they never show a previous file's values.
    const bool image = c.infoRead && c.info.formatIndex >= 0;
    for (int id : {1098, 1118, 1119, 1120, 1121, 1122, 1097, IDC_PP_TYPE, IDC_PP_DIMENSIONS, IDC_PP_COLOURS,
                   IDC_PP_DPI, IDC_PP_COMMENT})
        DlgItemShow(page, id, image);
    if (!image) return;
    const PictureFacts facts = DescribePicture(c.info);
    SetDlgItemTextW(page, IDC_PP_TYPE, facts.type.c_str());
    SetDlgItemTextW(page, IDC_PP_DIMENSIONS, facts.dimensions.c_str());
    SetDlgItemTextW(page, IDC_PP_COLOURS, facts.colours.c_str());
    SetDlgItemTextW(page, IDC_PP_DPI, facts.dpi.c_str());
    SetDlgItemTextW(page, IDC_PP_COMMENT, facts.comment.c_str());
}

// Redraw is turned off while the list is cleared and refilled, then restored and the whole list
// invalidated. Index 1 lists EXIF properties and any other index lists IPTC datasets.
void FillList(HWND page, int index, const PropertiesContext& c) {
    HWND list = GetDlgItem(page, IDC_PP_LIST);
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    if (c.infoRead) {
        if (index == 1) ExifEnumProperties(c.info.metadata, ExifRow, list);
        else IptcEnumDatasets(c.info.metadata, IptcRow, list);
    }
    SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, 100);
    SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, 150);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

void SetSteps(const PropertiesContext& c) { SetStepMenuBar(c.menuBar, c.count, c.current); }

// Pages not yet created are skipped. They fill themselves from the same context when they are
// first shown.
void Refill(PropertiesContext* c) {
    for (int i = 0; i < kPageCount; ++i) {
        if (!c->pages[i]) continue;
        if (i == 0) FillInfos(c->pages[i], *c);
        else FillList(c->pages[i], i, *c);
    }
    SetSteps(*c);
}

// StepIndex decides the new position; an unchanged index means there is nothing to do. The old
// info is freed before it is reset, so its metadata does not leak. After a failed read,
// formatIndex is set to -1, which keeps the picture fields hidden.
void Step(PropertiesContext* c, int direction) {
    const uint32_t next = StepIndex(c->count, c->current, direction);
    if (next == c->current) return;
    c->current = next;
    FreePictureInfo(&c->info);
    c->info = ImageInfo{};
    c->infoRead = ReadFacts(c->paths[c->current], &c->info);
    if (!c->infoRead) c->info.formatIndex = -1;
    Refill(c);
}

INT_PTR CALLBACK PropertiesPage(HWND page, UINT message, WPARAM first, LPARAM second) {
    switch (message) {
    case WM_INITDIALOG: {
        // The page index comes from the PROPSHEETPAGE lParam. It is stored in the window as well
        // as being used to register the page in the context.
        const int index = int(reinterpret_cast<PROPSHEETPAGEW*>(second)->lParam);
        SetWindowLongPtrW(page, GWLP_USERDATA, index);
        PropertiesContext* c = g_properties;
        c->pages[index] = page;
        if (index == 0) {
            LngSelectSection("DlgProp1");
            const std::pair<int, const char*> keys[] = {
                {1118, "IDC_PP_TTYPE"},   {1119, "IDC_PP_TDIM"},    {1121, "IDC_PP_TDEPTH"},
                {1093, "IDC_PP_TFOLDER"}, {1095, "IDC_PP_TDATE"},   {1096, "IDC_PP_TSIZE"},
                {1094, "IDC_PP_TFILENAME"}, {1120, "IDC_PP_TDPI"},  {1122, "IDC_PP_TPIXELS"},
                {1097, "IDC_PP_TCOMMENT"}, {1099, "IDC_PP_FILE"},   {1098, "IDC_PP_IMAGE"}};
            for (const auto& key : keys) LngSetItemText(page, key.first, key.second);
            FillInfos(page, *c);
        } else {
            HWND list = GetDlgItem(page, IDC_PP_LIST);
            const std::pair<UINT, const char*> columns[] = {{IDS_TAG, "IDS_TAG"}, {IDS_VALUE, "IDS_VALUE"}};
            // Creates the tag and value columns with localized titles, at widths of 100 and 150
            // pixels. FillList resets the columns to these same widths.
            for (int i = 0; i < 2; ++i) {
                wchar_t title[64] = L"";
                LngGetString(Instance(), columns[i].first, columns[i].second, title, 64);
                LVCOLUMNW column{};
                column.mask = LVCF_TEXT | LVCF_WIDTH;
                column.cx = i == 0 ? 100 : 150;
                column.pszText = title;
                SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(i), reinterpret_cast<LPARAM>(&column));
            }
            FillList(page, index, *c);
        }
        SetSteps(*c);
        return TRUE;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(second);
        // Returning FALSE in DWLP_MSGRESULT lets the user leave the page.
        if (header->code == UINT(PSN_KILLACTIVE)) {
            SetWindowLongPtrW(page, DWLP_MSGRESULT, FALSE);
            return TRUE;
        }
        if (header->code == UINT(NM_CUSTOMDRAW) && header->idFrom == IDC_PP_LIST) {
            auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(const_cast<NMHDR*>(header));
            LONG_PTR result = CDRF_DODEFAULT;
            // At prepaint, the procedure asks for per-item notifications. Each item with an odd
            // index then gets a shaded background, so rows 1, 3, 5 and so on alternate with the
            // default rows.
            if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) {
                result = CDRF_NOTIFYITEMDRAW;
            } else if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && (draw->nmcd.dwItemSpec & 1)) {
                draw->clrTextBk = kOddRowShade;
            }
            SetWindowLongPtrW(page, DWLP_MSGRESULT, result);
            return TRUE;
        }
        return FALSE;
    }
    default: return FALSE;
    }
}

LRESULT CALLBACK PropertiesSheetProc(HWND sheet, UINT message, WPARAM first, LPARAM second, UINT_PTR,
                                     DWORD_PTR data) {
    auto* c = reinterpret_cast<PropertiesContext*>(data);
    // Both step commands are still passed on to DefSubclassProc after handling.
    if (message == WM_COMMAND && LOWORD(first) == IDC_STEP_PREVIOUS) Step(c, -1);
    if (message == WM_COMMAND && LOWORD(first) == IDC_STEP_NEXT) Step(c, +1);
    if (message == WM_NCDESTROY) RemoveWindowSubclass(sheet, PropertiesSheetProc, kSheetSubclassId);
    return DefSubclassProc(sheet, message, first, second);
}

// When the sheet is initialized, this installs the step menu bar and subclasses the sheet with the
// context as its data.
int CALLBACK PropertiesCallback(HWND sheet, UINT message, LPARAM) {
    if (message == kSheetVersionQuery) return kHandheldSheetVersion;
    if (message == PSCB_INITIALIZED && g_properties) {
        g_properties->menuBar = PrepareStepSheet(sheet, PropertiesSheetProc, kSheetSubclassId,
                                                 reinterpret_cast<DWORD_PTR>(g_properties));
        SetSteps(*g_properties);
    }
    return 0;
}

}  // namespace

int RunPropertiesSheet(HWND owner, const wchar_t* const* paths, uint32_t count, uint32_t start) {
    // An empty list, a null list or a start index past the end shows nothing. A starting file that
    // cannot be read also shows nothing; its info is freed before returning.
    if (!paths || count == 0 || start >= count) return 0;
    PropertiesContext c{};
    c.paths = paths;
    c.count = count;
    c.current = start;
    if (!ReadFacts(paths[start], &c.info)) {
        FreePictureInfo(&c.info);
        return 0;
    }
    c.infoRead = true;
    const ToolSheetPage pages[] = {
        {IDD_PROPERTIES_INFO, PropertiesPage, 0, 0, nullptr, false, L"Infos"},
        {IDD_PROPERTIES_LIST, PropertiesPage, 1, 0, nullptr, false, L"EXIF"},
        {IDD_PROPERTIES_LIST, PropertiesPage, 2, 0, nullptr, false, L"IPTC"},
    };
    // The previous context is saved and restored, so a sheet opened while another is running does
    // not leave g_properties pointing at this stack frame.
    PropertiesContext* outer = g_properties;
    g_properties = &c;
    RunToolSheet(owner, pages, kPageCount, PropertiesCallback);
    g_properties = outer;
    FreePictureInfo(&c.info);
    return 0;
}
