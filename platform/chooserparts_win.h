// What the two choosers share: their texts, through the framework's text
// lookup, and their notices.
//
// Win32 only; for platform/*chooser_win.cpp.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "platform/framework_win.h"
#include "platform/handheld.h"

// A control and the string its text comes from.
struct ChooserText {
    int control;
    UINT stringId;
    const char* key;
};

inline std::wstring ChooserString(UINT stringId, const char* key) {
    wchar_t text[256] = L"";
    FrameworkGetText(GetModuleHandleW(nullptr), stringId, key, text, 256);
    return text;
}

template <size_t N>
void SetChooserTexts(HWND dialog, const ChooserText (&texts)[N]) {
    for (const ChooserText& text : texts)
        SetDlgItemTextW(dialog, text.control, ChooserString(text.stringId, text.key).c_str());
}

// The title goes to the top bar, which shows the title of the dialog its
// "ok" answers.
inline void SetChooserTitle(HWND dialog, const std::wstring& title) {
    SetWindowTextW(dialog, title.c_str());
    InvalidateRect(TopBarWindow(), nullptr, TRUE);
}

inline void TellChooserProblem(HWND dialog, UINT stringId, const char* key) {
    HandheldMessageBox(dialog, ChooserString(stringId, key).c_str(), L"", MB_OK | MB_ICONSTOP);
}
