// The open-file chooser: the folder it shows (a list of the folders above
// it, the device's personal folder and its storage cards, and "Up"), the
// folders and matching files in it, a name field and the type list. A tap
// on a folder opens it; a tap on a file puts its name in the field, and a
// double tap takes it; OK (or the top bar's "ok") takes the name or the path
// typed there.
#include "platform/choosers_win.h"

#include <commctrl.h>

#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "platform/chooserlogic.h"
#include "platform/chooserparts_win.h"
#include "platform/internal.h"
#include "resources/choosers.rh"

namespace {

// Posted to the chooser, so that the list or the folder list that asked for
// it has finished with its own message first: first parameter the row of the
// list (kOpenRow, kTakeRow) or of the folder list (kShowFolderChoice).
constexpr UINT kOpenRow = WM_APP + 0x46;
constexpr UINT kShowFolderChoice = WM_APP + 0x47;
constexpr UINT kTakeRow = WM_APP + 0x48;
// Id of the chooser's subclass of its list.
constexpr UINT_PTR kListSubclass = 0x50764643;

const ChooserText kTexts[] = {
    {IDC_OPENFILE_TFOLDER, IDS_OPENFILE_FOLDER, "IDS_OPENFILE_FOLDER"},
    {IDC_OPENFILE_UP, IDS_OPENFILE_UP, "IDS_OPENFILE_UP"},
    {IDC_OPENFILE_TNAME, IDS_OPENFILE_NAME, "IDS_OPENFILE_NAME"},
    {IDC_OPENFILE_TTYPE, IDS_OPENFILE_TYPE, "IDS_OPENFILE_TYPE"},
    {IDOK, IDS_CHOOSER_OK, "IDS_CHOOSER_OK"},
    {IDCANCEL, IDS_CHOOSER_CANCEL, "IDS_CHOOSER_CANCEL"},
};

DWORD Attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }
bool IsFolder(const std::wstring& path) {
    const DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}
bool IsFile(const std::wstring& path) {
    const DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<ChooserEntry> ListFolder(const std::wstring& folder) {
    std::vector<ChooserEntry> entries;
    WIN32_FIND_DATAW found;
    const HANDLE listing = FindFirstFileW((folder + L"*").c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) return entries;
    do {
        ChooserEntry entry;
        entry.name = found.cFileName;
        entry.folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entry.hidden = (found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
        entries.push_back(std::move(entry));
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
    return entries;
}

class FileChooser : public DialogObject {
public:
    explicit FileChooser(OPENFILENAMEW* request) : request_(request) {
        DialogInitBase(this, request->hwndOwner, GetModuleHandleW(nullptr), IDD_OPENFILE, kMap);
    }

private:
    INT_PTR OnInit() {
        const bool titled = request_->lpstrTitle && request_->lpstrTitle[0];
        SetChooserTitle(window, titled ? std::wstring(request_->lpstrTitle)
                                       : ChooserString(IDS_OPENFILE_TITLE, "IDS_OPENFILE_TITLE"));
        SetChooserTexts(window, kTexts);

        filters_ = ParseFilterList(request_->lpstrFilter);
        if (filters_.empty()) filters_.push_back(FileFilter{L"*.*", {L"*"}});
        const HWND types = GetDlgItem(window, IDC_OPENFILE_TYPE);
        for (const FileFilter& filter : filters_)
            SendMessageW(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(filter.name.c_str()));
        const DWORD index = request_->nFilterIndex;
        type_ = index >= 1 && index <= filters_.size() ? int(index - 1) : 0;
        SendMessageW(types, CB_SETCURSEL, WPARAM(type_), 0);

        const HWND list = GetDlgItem(window, IDC_OPENFILE_LIST);
        SetWindowSubclass(list, ListSubclass, kListSubclass, reinterpret_cast<DWORD_PTR>(this));
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
        SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(SystemSmallIcons()));
        RECT inside = {};
        GetClientRect(list, &inside);
        LVCOLUMNW column = {};
        column.mask = LVCF_WIDTH;
        column.cx = inside.right - GetSystemMetrics(SM_CXVSCROLL);
        SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));

        const std::wstring given(request_->lpstrFile, wcsnlen(request_->lpstrFile, request_->nMaxFile));
        SetDlgItemTextW(window, IDC_OPENFILE_NAME, NameOfFilePath(given).c_str());
        wchar_t personal[MAX_PATH] = L"";
        GetPersonalFolder(personal, MAX_PATH);
        const std::wstring start = StartFolder(given, request_->lpstrInitialDir ? request_->lpstrInitialDir : L"",
                                               personal, [](const std::wstring& folder) { return IsFolder(folder); });
        ShowFolder(start);
        SetFocus(list);
        return FALSE;
    }

    // Lists `folder`; a folder that is not there is told, and the one shown
    // stays (the folder list names it again).
    void ShowFolder(const std::wstring& folder) {
        if (!IsFolder(folder)) {
            TellChooserProblem(window, IDS_OPENFILE_NOFOLDER, "IDS_OPENFILE_NOFOLDER");
            if (!folder_.empty()) FillFolderChoices();
            return;
        }
        folder_ = folder;
        FillFolderChoices();
        FillList();
        DlgItemEnable(window, IDC_OPENFILE_UP, !IsRootFolder(folder_));
    }

    // The folders above the shown one, the personal folder and the cards,
    // each shown by as much of its end as the box holds.
    void FillFolderChoices() {
        folderChoices_ = FolderChain(folder_);
        const int shown = int(folderChoices_.size()) - 1;
        wchar_t personal[MAX_PATH] = L"";
        if (GetPersonalFolder(personal, MAX_PATH)) AddFolderChoice(NormalFolder(personal));
        CardInfo card;
        const HANDLE cards = FindFirstCard(&card);
        if (cards != INVALID_HANDLE_VALUE) {
            do AddFolderChoice(L"\\" + std::wstring(card.name) + L"\\");
            while (FindNextCard(cards, &card));
            FindCardClose(cards);
        }
        const HWND choices = GetDlgItem(window, IDC_OPENFILE_FOLDER);
        COMBOBOXINFO box = {sizeof box};
        GetComboBoxInfo(choices, &box);
        const int room = box.rcItem.right - box.rcItem.left - 4;
        const HDC dc = GetDC(choices);
        const HGDIOBJ font = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(choices, WM_GETFONT, 0, 0)));
        const TextMeasure measure = [dc](const wchar_t* text, size_t length) {
            SIZE extent = {};
            GetTextExtentPoint32W(dc, text, int(length), &extent);
            return int(extent.cx);
        };
        SendMessageW(choices, CB_RESETCONTENT, 0, 0);
        for (const std::wstring& folder : folderChoices_)
            SendMessageW(choices, CB_ADDSTRING, 0,
                         reinterpret_cast<LPARAM>(FolderBoxText(folder, room, measure).c_str()));
        SelectObject(dc, font);
        ReleaseDC(choices, dc);
        SendMessageW(choices, CB_SETCURSEL, WPARAM(shown), 0);
    }
    void AddFolderChoice(const std::wstring& folder) {
        for (const std::wstring& present : folderChoices_)
            if (_wcsicmp(present.c_str(), folder.c_str()) == 0) return;
        if (IsFolder(folder)) folderChoices_.push_back(folder);
    }

    void FillList() {
        shown_ = ChooserListing(ListFolder(folder_), filters_[size_t(type_)]);
        ++listing_;
        const HWND list = GetDlgItem(window, IDC_OPENFILE_LIST);
        SendMessageW(list, WM_SETREDRAW, FALSE, 0);
        SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
        std::map<std::wstring, int> icons;  // by kind: one shell query each
        for (size_t i = 0; i < shown_.size(); ++i) {
            const ChooserEntry& entry = shown_[i];
            std::wstring kind;
            const bool shared = SharedIconKey(entry, &kind);
            auto icon = shared ? icons.find(kind) : icons.end();
            const int image = icon != icons.end() ? icon->second : SmallIconIndex((folder_ + entry.name).c_str());
            if (shared) icons.emplace(kind, image);
            LVITEMW item = {};
            item.mask = LVIF_TEXT | LVIF_IMAGE;
            item.iItem = int(i);
            item.pszText = const_cast<wchar_t*>(entry.name.c_str());
            item.iImage = image;
            SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
        SendMessageW(list, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(list, nullptr, TRUE);
    }

    int SelectedRow() const {
        const int row = int(SendDlgItemMessageW(window, IDC_OPENFILE_LIST, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
        return row >= 0 && size_t(row) < shown_.size() ? row : -1;
    }

    // The second press of a double tap whose first tap opened a folder falls
    // on that folder's listing: the list never meets it, so it neither
    // chooses the row now under the stylus nor takes it.
    static LRESULT CALLBACK ListSubclass(HWND list, UINT message, WPARAM first, LPARAM second, UINT_PTR,
                                         DWORD_PTR data) {
        const auto* chooser = reinterpret_cast<const FileChooser*>(data);
        if (message == WM_LBUTTONDBLCLK && chooser->tappedListing_ != chooser->listing_) return 0;
        if (message == WM_NCDESTROY) RemoveWindowSubclass(list, ListSubclass, kListSubclass);
        return DefSubclassProc(list, message, first, second);
    }

    // A tap on a folder opens it. The tap is kept: the second tap of a
    // double tap counts only in the listing of the first (ListSubclass) and
    // on its row.
    void OnListTap(NMHDR* header, LRESULT*) {
        const int row = reinterpret_cast<const NMITEMACTIVATE*>(header)->iItem;
        tappedRow_ = row;
        tappedListing_ = listing_;
        if (row >= 0 && size_t(row) < shown_.size() && shown_[size_t(row)].folder)
            PostMessageW(window, kOpenRow, WPARAM(row), 0);
    }
    // A double tap on a file takes it, as OK does.
    void OnListDoubleTap(NMHDR* header, LRESULT*) {
        const int row = reinterpret_cast<const NMITEMACTIVATE*>(header)->iItem;
        if (row >= 0 && row == tappedRow_ && size_t(row) < shown_.size() && !shown_[size_t(row)].folder)
            PostMessageW(window, kTakeRow, WPARAM(row), 0);
    }
    INT_PTR OnTakeRow(WPARAM row, LPARAM) {
        if (row < shown_.size() && !shown_[row].folder) Take(shown_[row].name);
        return TRUE;
    }
    // A file chosen in the list puts its name in the name field.
    void OnListChange(NMHDR* header, LRESULT*) {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
        if (!(change->uChanged & LVIF_STATE) || !(change->uNewState & LVIS_SELECTED) ||
            (change->uOldState & LVIS_SELECTED))
            return;
        if (change->iItem >= 0 && size_t(change->iItem) < shown_.size() && !shown_[size_t(change->iItem)].folder)
            SetDlgItemTextW(window, IDC_OPENFILE_NAME, shown_[size_t(change->iItem)].name.c_str());
    }
    INT_PTR OnOpenRow(WPARAM row, LPARAM) {
        if (row < shown_.size() && shown_[row].folder) ShowFolder(folder_ + shown_[row].name + L"\\");
        return TRUE;
    }

    void OnFolderChoice(int) {
        const LRESULT choice = SendDlgItemMessageW(window, IDC_OPENFILE_FOLDER, CB_GETCURSEL, 0, 0);
        if (choice >= 0) PostMessageW(window, kShowFolderChoice, WPARAM(choice), 0);
    }
    INT_PTR OnShowFolderChoice(WPARAM choice, LPARAM) {
        if (choice < folderChoices_.size()) ShowFolder(folderChoices_[choice]);
        return TRUE;
    }
    void OnTypeChoice(int) {
        const LRESULT choice = SendDlgItemMessageW(window, IDC_OPENFILE_TYPE, CB_GETCURSEL, 0, 0);
        if (choice < 0 || size_t(choice) >= filters_.size()) return;
        type_ = int(choice);
        FillList();
    }
    void OnUp(int) {
        std::wstring above;
        if (FolderAbove(folder_, &above)) ShowFolder(above);
    }

    // OK: a folder chosen in the list with the keys opens; else the name or
    // path in the field is taken.
    void OnOk(int) {
        const int row = SelectedRow();
        if (row >= 0 && shown_[size_t(row)].folder && GetFocus() == GetDlgItem(window, IDC_OPENFILE_LIST)) {
            ShowFolder(folder_ + shown_[size_t(row)].name + L"\\");
            return;
        }
        Take(WindowText(GetDlgItem(window, IDC_OPENFILE_NAME)));
    }
    // A name or path, from the shown folder: a folder opens; a file that may
    // be taken is returned; anything else is told.
    void Take(const std::wstring& typed) {
        if (typed.find_first_not_of(L' ') == std::wstring::npos) return;
        std::wstring path;
        if (!ResolveTypedName(folder_, typed, &path)) {
            TellChooserProblem(window, IDS_OPENFILE_BADNAME, "IDS_OPENFILE_BADNAME");
            return;
        }
        if (path.back() == L'\\' || IsFolder(path)) {
            ShowFolder(NormalFolder(path));
            if (folder_ == NormalFolder(path)) SetDlgItemTextW(window, IDC_OPENFILE_NAME, L"");
            return;
        }
        if (!PathFits(path, request_->nMaxFile)) {
            TellChooserProblem(window, IDS_OPENFILE_TOOLONG, "IDS_OPENFILE_TOOLONG");
            return;
        }
        const DWORD flags = request_->Flags;
        if ((flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !IsFolder(path.substr(0, path.rfind(L'\\') + 1))) {
            TellChooserProblem(window, IDS_OPENFILE_NOFOLDER, "IDS_OPENFILE_NOFOLDER");
            return;
        }
        if ((flags & OFN_FILEMUSTEXIST) && !IsFile(path)) {
            TellChooserProblem(window, IDS_OPENFILE_NOFILE, "IDS_OPENFILE_NOFILE");
            return;
        }
        wmemcpy(request_->lpstrFile, path.c_str(), path.size() + 1);
        const PathOffsets offsets = PathNameOffsets(path);
        request_->nFileOffset = WORD(offsets.file);
        request_->nFileExtension = WORD(offsets.extension);
        request_->nFilterIndex = DWORD(type_ + 1);
        EndDialog(window, 1);
    }
    void OnCancel(int) { EndDialog(window, 0); }

    OPENFILENAMEW* request_;
    std::vector<FileFilter> filters_;
    int type_ = 0;
    std::wstring folder_;
    std::vector<std::wstring> folderChoices_;
    std::vector<ChooserEntry> shown_;  // the list's rows
    unsigned listing_ = 0;             // counts the listings shown
    unsigned tappedListing_ = 0;       // the listing and row of the last tap
    int tappedRow_ = -1;
    static const DialogMapRow kMap[];
};

const DialogMapRow FileChooser::kMap[] = {
    dialogmap::InitDialog(&FileChooser::OnInit),
    dialogmap::Notify(IDC_OPENFILE_LIST, UINT(NM_CLICK), &FileChooser::OnListTap),
    dialogmap::Notify(IDC_OPENFILE_LIST, UINT(NM_DBLCLK), &FileChooser::OnListDoubleTap),
    dialogmap::Notify(IDC_OPENFILE_LIST, UINT(LVN_ITEMCHANGED), &FileChooser::OnListChange),
    dialogmap::Message<kOpenRow>(&FileChooser::OnOpenRow),
    dialogmap::Message<kTakeRow>(&FileChooser::OnTakeRow),
    dialogmap::Message<kShowFolderChoice>(&FileChooser::OnShowFolderChoice),
    dialogmap::Command(IDC_OPENFILE_FOLDER, &FileChooser::OnFolderChoice, CBN_SELCHANGE),
    dialogmap::Command(IDC_OPENFILE_TYPE, &FileChooser::OnTypeChoice, CBN_SELCHANGE),
    dialogmap::Command(IDC_OPENFILE_UP, &FileChooser::OnUp, BN_CLICKED),
    dialogmap::Command(IDOK, &FileChooser::OnOk),
    dialogmap::Command(IDCANCEL, &FileChooser::OnCancel),
    dialogmap::End(),
};

}  // namespace

BOOL HandheldGetOpenFileName(OPENFILENAMEW* request) {
    if (!request || request->lStructSize < OPENFILENAME_SIZE_VERSION_400W || !request->lpstrFile ||
        request->nMaxFile == 0)
        return FALSE;
    FileChooser chooser(request);
    return DialogRunModalResource(&chooser) == 1 ? TRUE : FALSE;
}
