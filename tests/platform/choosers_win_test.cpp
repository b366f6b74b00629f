// The handheld's colour and open-file choosers under Wine, with their own
// resources: where they lie on the screen, what they show, what each part
// picks and what they return, refuse and leave alone.
#include "platform/choosers_win.h"

#include <windowsx.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../support/dialogfit.h"
#include "../support/modaldriver.h"
#include "../support/removetree_win.h"
#include "../support/testfiles.h"
#include "platform/framework_win.h"
#include "platform/handheld.h"
#include "resources/choosers.rh"

namespace {

using modaltest::Click;
using modaltest::ComboItems;
using modaltest::ItemText;
using modaltest::ModalDriver;

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

RECT WindowRect(HWND window) {
    RECT r = {};
    GetWindowRect(window, &r);
    return r;
}

// A chooser as the handheld shows it: below the top bar and above the menu
// bar, with no title bar of its own (the top bar shows its title), and every
// control inside it.
void ExpectHandheldChooser(HWND dialog, const char* what) {
    testing_support::ExpectOnScreen(dialog, what);
    const RECT r = WindowRect(dialog);
    const RECT area = HandheldWorkArea();
    EXPECT_GE(r.top, area.top) << what;
    EXPECT_LE(r.bottom, area.bottom - MenuBarHeight()) << what;
    EXPECT_EQ(GetWindowLongPtrW(dialog, GWL_STYLE) & WS_CAPTION, 0) << what << ": no title bar";
    RECT client = {};
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, r.right - r.left) << what << ": no frame";
    EXPECT_EQ(client.bottom, r.bottom - r.top) << what << ": no frame";
}

// A tap at (x, y) of a pane of the colour chooser.
void TapPane(HWND dialog, int id, int x, int y) {
    const HWND pane = GetDlgItem(dialog, id);
    SendMessageW(pane, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(pane, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}
// The centre of cell `cell` of a pane's grid.
void TapCell(HWND dialog, int id, int cell, int columns, int rows) {
    RECT r = {};
    GetClientRect(GetDlgItem(dialog, id), &r);
    const int column = cell % columns, row = cell / columns;
    TapPane(dialog, id, (2 * column + 1) * r.right / (2 * columns), (2 * row + 1) * r.bottom / (2 * rows));
}
RECT PaneRect(HWND dialog, int id) {
    RECT r = {};
    GetClientRect(GetDlgItem(dialog, id), &r);
    return r;
}

UINT Number(HWND dialog, int id) { return GetDlgItemInt(dialog, id, nullptr, FALSE); }

// Runs the colour chooser over `request` with `script` on it; the script
// ends it.
BOOL RunColourChooser(CHOOSECOLORW* request, const std::function<void(HWND)>& script) {
    ModalDriver driver;
    driver.OnDialog(script);
    const BOOL chosen = HandheldChooseColour(request);
    EXPECT_EQ(driver.dialogsSeen(), 1);
    return chosen;
}

CHOOSECOLORW ColourRequest(COLORREF start, COLORREF* custom, DWORD flags = CC_RGBINIT | CC_FULLOPEN) {
    CHOOSECOLORW request = {};
    request.lStructSize = sizeof request;
    request.rgbResult = start;
    request.lpCustColors = custom;
    request.Flags = flags;
    return request;
}

TEST(ColourChooser, OpensWholeOnTheScreenFromTheColourGiven) {
    COLORREF custom[16] = {};
    custom[3] = RGB(10, 20, 30);
    const COLORREF kept[16] = {0, 0, 0, RGB(10, 20, 30)};
    CHOOSECOLORW request = ColourRequest(RGB(0, 0, 255), custom);
    const BOOL chosen = RunColourChooser(&request, [](HWND dialog) {
        ExpectHandheldChooser(dialog, "the colour chooser");
        EXPECT_EQ(modaltest::Text(dialog), L"Color") << "its title, for the top bar";
        for (int id : {IDC_CHOOSECOLOUR_BASIC, IDC_CHOOSECOLOUR_CUSTOM, IDC_CHOOSECOLOUR_SPECTRUM,
                       IDC_CHOOSECOLOUR_LUMINANCE, IDC_CHOOSECOLOUR_RED, IDC_CHOOSECOLOUR_ADD, IDOK, IDCANCEL})
            EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, id))) << id << " shown without a further tap";
        EXPECT_EQ(ItemText(dialog, IDC_CHOOSECOLOUR_ADD), L"Add to Custom Colors");
        const std::vector<UINT> values = {
            Number(dialog, IDC_CHOOSECOLOUR_HUE), Number(dialog, IDC_CHOOSECOLOUR_SAT),
            Number(dialog, IDC_CHOOSECOLOUR_LUM), Number(dialog, IDC_CHOOSECOLOUR_RED),
            Number(dialog, IDC_CHOOSECOLOUR_GREEN), Number(dialog, IDC_CHOOSECOLOUR_BLUE)};
        EXPECT_EQ(values, (std::vector<UINT>{160, 240, 120, 0, 0, 255}));
        // Changes, then Cancel: nothing of them comes back.
        TapCell(dialog, IDC_CHOOSECOLOUR_BASIC, 8, 8, 6);
        Click(dialog, IDC_CHOOSECOLOUR_ADD);
        Click(dialog, IDCANCEL);
    });
    EXPECT_FALSE(chosen);
    EXPECT_EQ(request.rgbResult, RGB(0, 0, 255));
    EXPECT_TRUE(std::equal(custom, custom + 16, kept)) << "the custom colours as they were";
}

// Each part picks the colour it shows; OK returns it.
TEST(ColourChooser, EachPartPicksItsColour) {
    struct Case {
        const char* what;
        COLORREF start;
        DWORD flags;
        std::function<void(HWND)> pick;
        COLORREF chosen;
    };
    const auto typeValue = [](int id, const wchar_t* text) {
        return [id, text](HWND dialog) { SetDlgItemTextW(dialog, id, text); };
    };
    const Case cases[] = {
        {"a basic colour: the second row's first", RGB(0, 0, 255), CC_RGBINIT,
         [](HWND d) { TapCell(d, IDC_CHOOSECOLOUR_BASIC, 8, 8, 6); }, RGB(255, 0, 0)},
        {"a custom colour", RGB(0, 0, 255), CC_RGBINIT,
         [](HWND d) { TapCell(d, IDC_CHOOSECOLOUR_CUSTOM, 9, 8, 2); }, RGB(40, 50, 60)},
        {"without a starting colour: black, and the colour area's corner in full", RGB(9, 9, 9), 0,
         [](HWND d) { TapPane(d, IDC_CHOOSECOLOUR_SPECTRUM, 0, 0); }, RGB(255, 0, 0)},
        {"the colour area's right edge is the hue before red", RGB(255, 0, 0), CC_RGBINIT,
         [](HWND d) { TapPane(d, IDC_CHOOSECOLOUR_SPECTRUM, PaneRect(d, IDC_CHOOSECOLOUR_SPECTRUM).right - 1, 0); },
         RGB(255, 0, 6)},
        {"the colour area's bottom is grey", RGB(255, 0, 0), CC_RGBINIT,
         [](HWND d) { TapPane(d, IDC_CHOOSECOLOUR_SPECTRUM, 5, PaneRect(d, IDC_CHOOSECOLOUR_SPECTRUM).bottom - 1); },
         RGB(128, 128, 128)},
        {"a drag on the luminance bar to its top: white", RGB(255, 0, 0), CC_RGBINIT,
         [](HWND d) {
             const HWND bar = GetDlgItem(d, IDC_CHOOSECOLOUR_LUMINANCE);
             SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 20));
             SendMessageW(bar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(2, -30));
             SendMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(2, -30));
         },
         RGB(255, 255, 255)},
        {"the luminance bar's bottom: black", RGB(255, 0, 0), CC_RGBINIT,
         [](HWND d) { TapPane(d, IDC_CHOOSECOLOUR_LUMINANCE, 2, PaneRect(d, IDC_CHOOSECOLOUR_LUMINANCE).bottom - 1); },
         RGB(0, 0, 0)},
        {"red typed", RGB(0, 0, 255), CC_RGBINIT, typeValue(IDC_CHOOSECOLOUR_RED, L"200"), RGB(200, 0, 255)},
        {"too much blue typed: the most", RGB(0, 0, 0), CC_RGBINIT, typeValue(IDC_CHOOSECOLOUR_BLUE, L"999"),
         RGB(0, 0, 255)},
        {"a hue typed", RGB(255, 0, 0), CC_RGBINIT, typeValue(IDC_CHOOSECOLOUR_HUE, L"80"), RGB(0, 255, 0)},
        {"a luminance typed", RGB(255, 0, 0), CC_RGBINIT, typeValue(IDC_CHOOSECOLOUR_LUM, L"60"), RGB(128, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        COLORREF custom[16] = {};
        custom[9] = RGB(40, 50, 60);
        CHOOSECOLORW request = ColourRequest(c.start, custom, c.flags);
        COLORREF sample = 0;
        const BOOL chosen = RunColourChooser(&request, [&](HWND dialog) {
            c.pick(dialog);
            // The values shown follow the colour.
            sample = RGB(Number(dialog, IDC_CHOOSECOLOUR_RED), Number(dialog, IDC_CHOOSECOLOUR_GREEN),
                         Number(dialog, IDC_CHOOSECOLOUR_BLUE));
            Click(dialog, IDOK);
        });
        EXPECT_TRUE(chosen);
        EXPECT_EQ(request.rgbResult, c.chosen);
        EXPECT_EQ(sample, c.chosen);
    }
}

// "Add to Custom Colors" fills the custom colours from the first, or from
// the one tapped last; OK (here the top bar's) writes them back.
TEST(ColourChooser, AddedCustomColoursComeBackOnOk) {
    COLORREF custom[16] = {};
    custom[5] = RGB(1, 2, 3);
    CHOOSECOLORW request = ColourRequest(RGB(255, 0, 0), custom);
    EXPECT_TRUE(RunColourChooser(&request, [](HWND dialog) {
        Click(dialog, IDC_CHOOSECOLOUR_ADD);                   // red into the first
        TapCell(dialog, IDC_CHOOSECOLOUR_BASIC, 11, 8, 6);      // green
        Click(dialog, IDC_CHOOSECOLOUR_ADD);                   // into the second
        TapCell(dialog, IDC_CHOOSECOLOUR_CUSTOM, 5, 8, 2);      // the sixth, whose colour is taken
        TapCell(dialog, IDC_CHOOSECOLOUR_BASIC, 13, 8, 6);      // blue
        Click(dialog, IDC_CHOOSECOLOUR_ADD);                   // into the sixth
        // The top bar's "ok" is the chooser's OK.
        SendMessageW(FindWindowExW(TopBarWindow(), nullptr, L"BUTTON", L"ok"), BM_CLICK, 0, 0);
    }));
    const COLORREF expected[16] = {RGB(255, 0, 0), RGB(0, 255, 0), 0, 0, 0, RGB(0, 0, 255)};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(custom[i], expected[i]) << i;
    EXPECT_EQ(request.rgbResult, RGB(0, 0, 255));
}

TEST(ColourChooser, ARecordOfTheWrongSizeIsRefused) {
    CHOOSECOLORW request = ColourRequest(RGB(1, 2, 3), nullptr);
    request.lStructSize = sizeof request - 8;
    ModalDriver driver;
    EXPECT_FALSE(HandheldChooseColour(&request));
    EXPECT_FALSE(HandheldChooseColour(nullptr));
    EXPECT_EQ(driver.dialogsSeen(), 0);
    EXPECT_EQ(request.rgbResult, RGB(1, 2, 3));
}

// --- The open-file chooser -------------------------------------------------------

const std::wstring kRoot = L"\\Temp\\choosers\\";
const std::wstring kSounds = kRoot + L"sounds\\";

class FileChooser : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::RemoveFolderTree(kRoot);
        ASSERT_TRUE(CreateDirectoryW(kRoot.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(kSounds.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW((kSounds + L"old").c_str(), nullptr));
        for (const wchar_t* name : {L"tune.wav", L"song.MP3", L"notes.txt", L"secret.wav", L"old\\older.wav"})
            testing_support::WriteText(kSounds + name, "RIFF");
        ASSERT_TRUE(SetFileAttributesW((kSounds + L"secret.wav").c_str(), FILE_ATTRIBUTE_HIDDEN));
    }
    void TearDown() override { testing_support::RemoveFolderTree(kRoot); }

    // A request as the program's callers make it, over `file_`.
    OPENFILENAMEW Request(DWORD flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY) {
        OPENFILENAMEW request = {};
        request.lStructSize = sizeof request;
        request.lpstrFilter = kFilter;
        request.nFilterIndex = 1;
        request.lpstrFile = file_;
        request.nMaxFile = MAX_PATH;
        request.lpstrInitialDir = kSounds.c_str();
        request.lpstrTitle = L"";
        request.Flags = flags;
        return request;
    }

    static constexpr const wchar_t* kFilter = L"Audio files\0*.wav;*.mp3\0Texts\0*.txt\0";
    wchar_t file_[MAX_PATH] = L"";
};

std::vector<std::wstring> ListNames(HWND dialog) {
    const HWND list = GetDlgItem(dialog, IDC_OPENFILE_LIST);
    std::vector<std::wstring> names;
    for (int i = 0; i < int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); ++i) {
        wchar_t text[MAX_PATH] = L"";
        LVITEMW item = {};
        item.pszText = text;
        item.cchTextMax = MAX_PATH;
        SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
        names.push_back(text);
    }
    return names;
}
int RowOf(HWND dialog, const wchar_t* name) {
    const std::vector<std::wstring> names = ListNames(dialog);
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return int(i);
    return -1;
}
// A row chosen as a tap chooses it: selected, and the list tells of the tap.
void TapRow(HWND dialog, const wchar_t* name) {
    const int row = RowOf(dialog, name);
    ASSERT_GE(row, 0) << std::string(name, name + wcslen(name));
    const HWND list = GetDlgItem(dialog, IDC_OPENFILE_LIST);
    LVITEMW state = {};
    state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&state));
    NMITEMACTIVATE tap = {};
    tap.hdr = {list, UINT_PTR(IDC_OPENFILE_LIST), UINT(NM_CLICK)};
    tap.iItem = row;
    SendMessageW(dialog, WM_NOTIFY, IDC_OPENFILE_LIST, reinterpret_cast<LPARAM>(&tap));
    Pump();
}
// A double tap on a row as the list meets it: the stylus down and up on the
// row's name twice, the second press a double click, each handled with what
// it posts before the next comes, as between a user's taps. The list has the
// focus first, as a stylus on it gives it (a press without it only takes it).
void DoubleTapRow(HWND dialog, const wchar_t* name) {
    const int row = RowOf(dialog, name);
    ASSERT_GE(row, 0) << std::string(name, name + wcslen(name));
    const HWND list = GetDlgItem(dialog, IDC_OPENFILE_LIST);
    RECT r = {LVIR_LABEL, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(&r));
    const LPARAM at = MAKELPARAM(r.left + 8, (r.top + r.bottom) / 2);
    SetFocus(list);
    Pump();
    for (const UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}) {
        PostMessageW(list, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, at);
        Pump();
    }
}
// The device's list view meets the second press of a double click as a
// press too: it chooses the row under it, then tells of the double click
// (Wine's list only tells). While a DeviceLists lives, the list views made
// on this thread do as the device's, beneath what their dialog adds.
class DeviceLists {
public:
    DeviceLists() : hook_(SetWindowsHookExW(WH_CBT, Made, nullptr, GetCurrentThreadId())) {}
    ~DeviceLists() { UnhookWindowsHookEx(hook_); }
    DeviceLists(const DeviceLists&) = delete;
    DeviceLists& operator=(const DeviceLists&) = delete;

private:
    static constexpr UINT_PTR kSubclassId = 0x44657649;
    static LRESULT CALLBACK Made(int code, WPARAM first, LPARAM second) {
        if (code == HCBT_CREATEWND) {
            const LPCWSTR type = reinterpret_cast<const CBT_CREATEWNDW*>(second)->lpcs->lpszClass;
            if (!IS_INTRESOURCE(type) && _wcsicmp(type, WC_LISTVIEWW) == 0)
                SetWindowSubclass(reinterpret_cast<HWND>(first), SecondPress, kSubclassId, 0);
        }
        return CallNextHookEx(nullptr, code, first, second);
    }
    static LRESULT CALLBACK SecondPress(HWND list, UINT message, WPARAM first, LPARAM second, UINT_PTR, DWORD_PTR) {
        if (message == WM_LBUTTONDBLCLK) {
            LVHITTESTINFO at = {};
            at.pt = {GET_X_LPARAM(second), GET_Y_LPARAM(second)};
            const LRESULT row = SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&at));
            LVITEMW state = {};
            state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
            if (row >= 0) SendMessageW(list, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&state));
        }
        if (message == WM_NCDESTROY) RemoveWindowSubclass(list, SecondPress, kSubclassId);
        return DefSubclassProc(list, message, first, second);
    }
    HHOOK hook_;
};
std::wstring ShownFolder(HWND dialog) { return ItemText(dialog, IDC_OPENFILE_FOLDER); }
// Whether a text of the folder box stands for `folder`: the path whole, or,
// when it is wider than the box, its end after "...".
bool StandsFor(const std::wstring& shown, const std::wstring& folder) {
    if (shown == folder) return true;
    const std::wstring ellipsis = L"...";
    if (shown.size() <= ellipsis.size() + 1 || shown.compare(0, ellipsis.size(), ellipsis) != 0) return false;
    const size_t end = shown.size() - ellipsis.size();
    return shown[ellipsis.size()] == L'\\' && folder.size() > end &&
           folder.compare(folder.size() - end, end, shown, ellipsis.size(), end) == 0;
}
::testing::AssertionResult ShowsFolder(HWND dialog, const std::wstring& folder) {
    const std::wstring shown = ShownFolder(dialog);
    if (StandsFor(shown, folder)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the folder box shows " << std::string(shown.begin(), shown.end());
}

TEST_F(FileChooser, ListsFoldersThenMatchingFilesOfTheTypeChosen) {
    OPENFILENAMEW request = Request();
    ModalDriver driver;
    driver.OnDialog([](HWND dialog) {
        ExpectHandheldChooser(dialog, "the file chooser");
        EXPECT_EQ(modaltest::Text(dialog), L"Open") << "an empty title: the built-in one";
        EXPECT_EQ(ShownFolder(dialog), kSounds);
        EXPECT_EQ(ComboItems(dialog, IDC_OPENFILE_TYPE), (std::vector<std::wstring>{L"Audio files", L"Texts"}));
        EXPECT_EQ(ListNames(dialog), (std::vector<std::wstring>{L"old", L"song.MP3", L"tune.wav"}))
            << "no hidden file";
        modaltest::SelectComboItem(dialog, IDC_OPENFILE_TYPE, 1);
        EXPECT_EQ(ListNames(dialog), (std::vector<std::wstring>{L"old", L"notes.txt"}));
        TapRow(dialog, L"notes.txt");
        EXPECT_EQ(ItemText(dialog, IDC_OPENFILE_NAME), L"notes.txt");
        Click(dialog, IDOK);
    });
    ASSERT_TRUE(HandheldGetOpenFileName(&request));
    const std::wstring path = kSounds + L"notes.txt";
    EXPECT_EQ(std::wstring(file_), path);
    EXPECT_EQ(request.nFileOffset, path.size() - 9);
    EXPECT_EQ(request.nFileExtension, path.size() - 3);
    EXPECT_EQ(request.nFilterIndex, 2u);
}

// Folders open with a tap, "Up", the folder list or a name typed; a path in
// the file buffer chooses where it starts and the name it proposes; Cancel
// leaves the buffer as it was.
TEST_F(FileChooser, WalksFoldersAndCancelLeavesTheBuffer) {
    const std::wstring given = kSounds + L"old\\new.wav";
    wcscpy(file_, given.c_str());
    OPENFILENAMEW request = Request();
    request.lpstrInitialDir = L"\\";
    ModalDriver driver;
    driver.OnDialog([](HWND dialog) {
        EXPECT_TRUE(ShowsFolder(dialog, kSounds + L"old\\"));
        EXPECT_EQ(ItemText(dialog, IDC_OPENFILE_NAME), L"new.wav");
        EXPECT_EQ(ListNames(dialog), (std::vector<std::wstring>{L"older.wav"}));
        Click(dialog, IDC_OPENFILE_UP);
        EXPECT_EQ(ShownFolder(dialog), kSounds);
        TapRow(dialog, L"old");
        EXPECT_TRUE(ShowsFolder(dialog, kSounds + L"old\\"));
        // The folder list: the folders above, from the root.
        const std::vector<std::wstring> choices = ComboItems(dialog, IDC_OPENFILE_FOLDER);
        ASSERT_GE(choices.size(), 5u);
        const std::wstring chain[] = {L"\\", L"\\Temp\\", kRoot, kSounds, kSounds + L"old\\"};
        for (size_t i = 0; i < 5; ++i)
            EXPECT_TRUE(StandsFor(choices[i], chain[i])) << i << ": " << std::string(choices[i].begin(), choices[i].end());
        modaltest::SelectComboItem(dialog, IDC_OPENFILE_FOLDER, 2);
        Pump();
        EXPECT_EQ(ShownFolder(dialog), kRoot);
        EXPECT_EQ(ListNames(dialog), (std::vector<std::wstring>{L"sounds"}));
        SetDlgItemTextW(dialog, IDC_OPENFILE_NAME, L"sounds\\old");
        Click(dialog, IDOK);
        EXPECT_TRUE(ShowsFolder(dialog, kSounds + L"old\\")) << "a folder typed opens";
        EXPECT_EQ(ItemText(dialog, IDC_OPENFILE_NAME), L"");
        EXPECT_TRUE(IsWindowVisible(dialog)) << "still open";
        Click(dialog, IDCANCEL);
    });
    EXPECT_FALSE(HandheldGetOpenFileName(&request));
    EXPECT_EQ(std::wstring(file_), given);
    EXPECT_EQ(request.nFileOffset, 0u) << "nothing filled";
}

// What cannot be taken is told, and the chooser stays open for another
// choice; a new name is taken when the file need not exist.
TEST_F(FileChooser, RefusesWhatCannotBeTakenAndTellsWhy) {
    struct Case {
        const char* what;
        const wchar_t* typed;
        DWORD capacity;
        DWORD flags;
        const wchar_t* told;  // nullptr: taken
    };
    const DWORD must = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    const std::wstring tune = kSounds + L"tune.wav";
    const Case cases[] = {
        {"a file that is not there", L"gone.wav", MAX_PATH, must,
         L"The file was not found. Check the name and the folder."},
        {"a folder that is not there", L"gone\\a.wav", MAX_PATH, OFN_PATHMUSTEXIST,
         L"The folder was not found. Check the path."},
        {"a wildcard", L"*.wav", MAX_PATH, must, L"This name is not valid."},
        {"a path one longer than the buffer", L"tune.wav", DWORD(tune.size()), must, L"The path is too long."},
        {"a path that just fits", L"tune.wav", DWORD(tune.size() + 1), must, nullptr},
        {"a new name when the file need not exist", L"new.wav", MAX_PATH, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wcscpy(file_, L"kept");
        OPENFILENAMEW request = Request(c.flags);
        request.nMaxFile = c.capacity;
        std::wstring told;
        ModalDriver driver;
        driver.OnDialog([&](HWND dialog) {
            SetDlgItemTextW(dialog, IDC_OPENFILE_NAME, c.typed);
            Click(dialog, IDOK);
            if (!c.told) return;
            EXPECT_TRUE(IsWindowVisible(dialog)) << "still open";
            Click(dialog, IDCANCEL);
        });
        if (c.told)
            driver.OnDialog([&](HWND box) {
                testing_support::ExpectOnScreen(box, c.what);
                told = ItemText(box, 0xFFFF);
                Click(box, IDOK);
            });
        const BOOL chosen = HandheldGetOpenFileName(&request);
        EXPECT_EQ(chosen, c.told == nullptr);
        if (c.told) {
            EXPECT_EQ(told, c.told);
            EXPECT_EQ(std::wstring(file_), L"kept");
        } else {
            EXPECT_EQ(std::wstring(file_), kSounds + c.typed);
        }
    }
}

// A double tap on a file takes it as OK does; one on a folder opens that
// folder alone, though a file of it then lies under the stylus: that file is
// neither taken nor chosen, and the name field keeps its name. The list
// meets the taps as the device's does.
TEST_F(FileChooser, ADoubleTapTakesAFileAndOpensAFolder) {
    OPENFILENAMEW request = Request();
    const DeviceLists lists;
    ModalDriver driver;
    driver.OnDialog([](HWND dialog) {
        ASSERT_EQ(RowOf(dialog, L"old"), 0);
        SetDlgItemTextW(dialog, IDC_OPENFILE_NAME, L"typed.wav");
        DoubleTapRow(dialog, L"old");
        EXPECT_EQ(ListNames(dialog), (std::vector<std::wstring>{L"older.wav"})) << "the folder opened";
        EXPECT_TRUE(IsWindowVisible(dialog)) << "its first file, now under the stylus, not taken";
        EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_OPENFILE_LIST, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), -1)
            << "nor chosen";
        EXPECT_EQ(ItemText(dialog, IDC_OPENFILE_NAME), L"typed.wav");
        Click(dialog, IDC_OPENFILE_UP);
        DoubleTapRow(dialog, L"tune.wav");
    });
    ASSERT_TRUE(HandheldGetOpenFileName(&request));
    const std::wstring path = kSounds + L"tune.wav";
    EXPECT_EQ(std::wstring(file_), path);
    EXPECT_EQ(request.nFileOffset, path.size() - 8);
    EXPECT_EQ(request.nFilterIndex, 1u);
}

// The folder box names the folder shown whatever its depth, within the box:
// a path too wide for it shows its end; so does each folder of its list.
TEST_F(FileChooser, TheFolderBoxNamesADeepFolderWithinItsWidth) {
    const std::wstring deep = kSounds + L"Holiday 2026 Summer\\Beach day two\\";
    ASSERT_TRUE(CreateDirectoryW((kSounds + L"Holiday 2026 Summer").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
    testing_support::WriteText(deep + L"waves.wav", "RIFF");
    OPENFILENAMEW request = Request();
    request.lpstrInitialDir = deep.c_str();
    ModalDriver driver;
    driver.OnDialog([](HWND dialog) {
        EXPECT_EQ(ListNames(dialog), (std::vector<std::wstring>{L"waves.wav"}));
        const std::wstring shown = ShownFolder(dialog);
        const std::wstring name = L"\\Beach day two\\";
        ASSERT_GT(shown.size(), name.size());
        EXPECT_EQ(shown.substr(shown.size() - name.size()), name);
        EXPECT_EQ(shown.substr(0, 3), L"...") << "the path's beginning gives way";
        const HWND box = GetDlgItem(dialog, IDC_OPENFILE_FOLDER);
        COMBOBOXINFO info = {sizeof info};
        ASSERT_TRUE(GetComboBoxInfo(box, &info));
        const HDC dc = GetDC(box);
        const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(box, WM_GETFONT, 0, 0)));
        const std::vector<std::wstring> choices = ComboItems(dialog, IDC_OPENFILE_FOLDER);
        ASSERT_FALSE(choices.empty());
        EXPECT_EQ(choices.front(), L"\\");
        for (const std::wstring& choice : choices) {
            SIZE extent = {};
            GetTextExtentPoint32W(dc, choice.c_str(), int(choice.size()), &extent);
            EXPECT_LE(extent.cx, info.rcItem.right - info.rcItem.left) << std::string(choice.begin(), choice.end());
        }
        SelectObject(dc, old);
        ReleaseDC(box, dc);
        // The choices still lead to their folders: the one above.
        const auto at = std::find(choices.begin(), choices.end(), shown);
        ASSERT_NE(at, choices.end());
        ASSERT_NE(at, choices.begin());
        modaltest::SelectComboItem(dialog, IDC_OPENFILE_FOLDER, int(at - choices.begin()) - 1);
        Pump();
        EXPECT_EQ(ListNames(dialog), (std::vector<std::wstring>{L"Beach day two"}));
        Click(dialog, IDCANCEL);
    });
    EXPECT_FALSE(HandheldGetOpenFileName(&request));
}

// Gives the program at `path` an icon of its own: 16 x 16 pixels of one
// colour, as icon 1 in group 1.
bool GiveProgramAnIcon(const std::wstring& path, COLORREF colour) {
    constexpr int kSide = 16;
    std::vector<BYTE> picture(sizeof(BITMAPINFOHEADER) + kSide * kSide * 4 + kSide * 4, 0);  // colour, then mask
    BITMAPINFOHEADER header = {sizeof header, kSide, 2 * kSide, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    memcpy(picture.data(), &header, sizeof header);
    for (int i = 0; i < kSide * kSide; ++i) {
        BYTE* pixel = picture.data() + sizeof header + i * 4;
        pixel[0] = GetBValue(colour), pixel[1] = GetGValue(colour), pixel[2] = GetRValue(colour), pixel[3] = 255;
    }
    // The group: reserved, type 1 (icons), one entry of width, height,
    // colours, reserved, planes, bits, size and the icon's id.
    std::vector<BYTE> group = {0, 0, 1, 0, 1, 0, kSide, kSide, 0, 0, 1, 0, 32, 0};
    const DWORD size = DWORD(picture.size());
    for (int shift = 0; shift < 32; shift += 8) group.push_back(BYTE(size >> shift));
    group.push_back(1);
    group.push_back(0);
    const HANDLE update = BeginUpdateResourceW(path.c_str(), FALSE);
    if (!update) return false;
    const bool written =
        UpdateResourceW(update, RT_ICON, MAKEINTRESOURCEW(1), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                        picture.data(), size) &&
        UpdateResourceW(update, RT_GROUP_ICON, MAKEINTRESOURCEW(1), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                        group.data(), DWORD(group.size()));
    return EndUpdateResourceW(update, !written) && written;
}

// The shell's class of programs, whose icon is the program's own, named for
// ".exe" while it lives, as the device's shell names it (the test prefix
// does not); a name that was there stays.
class ProgramClass {
public:
    ProgramClass() {
        HKEY key = nullptr;
        DWORD made = 0;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, &made) != ERROR_SUCCESS)
            return;
        made_ = made == REG_CREATED_NEW_KEY;
        if (made_) RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(L"exefile"), 8 * sizeof(wchar_t));
        RegCloseKey(key);
    }
    ~ProgramClass() {
        if (made_) RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKey);
    }

private:
    static constexpr const wchar_t* kKey = L"Software\\Classes\\.exe";
    bool made_ = false;
};

// Each row shows the icon the shell gives its file: files of a kind share
// one, and a program that carries its own icon shows it, not the first
// program's.
TEST_F(FileChooser, ProgramsShowTheirOwnIcons) {
    const ProgramClass programClass;
    const std::wstring programs = kRoot + L"programs\\";
    ASSERT_TRUE(CreateDirectoryW(programs.c_str(), nullptr));
    wchar_t self[MAX_PATH] = L"";
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    ASSERT_TRUE(CopyFileW(self, (programs + L"plain.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(self, (programs + L"red.exe").c_str(), FALSE));
    ASSERT_TRUE(GiveProgramAnIcon(programs + L"red.exe", RGB(255, 0, 0)));
    for (const wchar_t* name : {L"one.wav", L"two.WAV"}) testing_support::WriteText(programs + name, "RIFF");
    ASSERT_NE(SmallIconIndex((programs + L"plain.exe").c_str()), SmallIconIndex((programs + L"red.exe").c_str()))
        << "the shell tells the two programs apart";
    OPENFILENAMEW request = Request();
    request.lpstrFilter = L"All files\0*.*\0";
    request.lpstrInitialDir = programs.c_str();
    ModalDriver driver;
    driver.OnDialog([&programs](HWND dialog) {
        const std::vector<std::wstring> names = ListNames(dialog);
        ASSERT_EQ(names, (std::vector<std::wstring>{L"one.wav", L"plain.exe", L"red.exe", L"two.WAV"}));
        for (size_t i = 0; i < names.size(); ++i) {
            LVITEMW item = {};
            item.mask = LVIF_IMAGE;
            item.iItem = int(i);
            SendDlgItemMessageW(dialog, IDC_OPENFILE_LIST, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
            EXPECT_EQ(item.iImage, SmallIconIndex((programs + names[i]).c_str()))
                << std::string(names[i].begin(), names[i].end());
        }
        Click(dialog, IDCANCEL);
    });
    EXPECT_FALSE(HandheldGetOpenFileName(&request));
}

TEST_F(FileChooser, ARequestWithoutABufferIsRefused) {
    ModalDriver driver;
    OPENFILENAMEW request = Request();
    request.nMaxFile = 0;
    EXPECT_FALSE(HandheldGetOpenFileName(&request));
    request = Request();
    request.lpstrFile = nullptr;
    EXPECT_FALSE(HandheldGetOpenFileName(&request));
    request = Request();
    request.lStructSize = 12;
    EXPECT_FALSE(HandheldGetOpenFileName(&request));
    EXPECT_EQ(driver.dialogsSeen(), 0);
}

// Every text a chooser shows comes through the framework's text lookup, so
// a language file can replace it: with a lookup that answers each key with
// itself, every label, button, title and notice shows its key.
int KeyAsText(HINSTANCE, UINT, const char* key, wchar_t* buffer, int capacity) {
    int n = 0;
    for (; key[n] && n < capacity - 1; ++n) buffer[n] = wchar_t(key[n]);
    buffer[n] = 0;
    return n;
}

void ExpectKeysOnly(HWND dialog, const wchar_t* title) {
    EXPECT_EQ(modaltest::Text(dialog), title);
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        wchar_t kind[32] = L"";
        GetClassNameW(c, kind, 32);
        const LONG_PTR style = GetWindowLongPtrW(c, GWL_STYLE);
        const bool label = _wcsicmp(kind, L"Static") == 0 && (style & SS_TYPEMASK) != SS_OWNERDRAW;
        if (!label && _wcsicmp(kind, L"Button") != 0) continue;
        EXPECT_EQ(modaltest::Text(c).rfind(L"IDS_", 0), 0u) << "control " << GetDlgCtrlID(c);
    }
}

TEST_F(FileChooser, EveryTextComesThroughTheLanguageLookup) {
    SetFrameworkTextLookup(KeyAsText);
    COLORREF custom[16] = {};
    CHOOSECOLORW colour = ColourRequest(0, custom);
    RunColourChooser(&colour, [](HWND dialog) {
        ExpectKeysOnly(dialog, L"IDS_CHOOSECOLOUR_TITLE");
        Click(dialog, IDCANCEL);
    });
    OPENFILENAMEW request = Request();
    std::wstring told;
    {
        ModalDriver driver;
        driver.OnDialog([](HWND dialog) {
            ExpectKeysOnly(dialog, L"IDS_OPENFILE_TITLE");
            SetDlgItemTextW(dialog, IDC_OPENFILE_NAME, L"gone.wav");
            Click(dialog, IDOK);
            Click(dialog, IDCANCEL);
        });
        driver.OnDialog([&told](HWND box) {
            told = ItemText(box, 0xFFFF);
            Click(box, IDOK);
        });
        EXPECT_FALSE(HandheldGetOpenFileName(&request));
    }
    SetFrameworkTextLookup(nullptr);
    EXPECT_EQ(told, L"IDS_OPENFILE_NOFILE");
}

}  // namespace
