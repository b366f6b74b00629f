// The colour chooser: basic and custom colours in grids, the colour area
// (hue across, saturation up) with its luminance bar, the values of the
// colour in six edits, and the colour itself. A tap or a drag on a pane
// picks from it; the edits take typed values; every part follows at once.
// The panes are owner-drawn statics whose taps a subclass passes on.
#include "platform/choosers_win.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/chooserlogic.h"
#include "platform/chooserparts_win.h"
#include "resources/choosers.rh"

namespace {

// A tap or a drag on a pane, sent to the chooser: first parameter the pane's
// id, second the point in the pane (signed 16-bit x and y).
constexpr UINT kPaneTouch = WM_APP + 0x43;
constexpr UINT_PTR kPaneSubclassId = 0x4350;

const ChooserText kTexts[] = {
    {IDC_CHOOSECOLOUR_TBASIC, IDS_CHOOSECOLOUR_BASIC, "IDS_CHOOSECOLOUR_BASIC"},
    {IDC_CHOOSECOLOUR_TCUSTOM, IDS_CHOOSECOLOUR_CUSTOM, "IDS_CHOOSECOLOUR_CUSTOM"},
    {IDC_CHOOSECOLOUR_THUE, IDS_CHOOSECOLOUR_HUE, "IDS_CHOOSECOLOUR_HUE"},
    {IDC_CHOOSECOLOUR_TSAT, IDS_CHOOSECOLOUR_SAT, "IDS_CHOOSECOLOUR_SAT"},
    {IDC_CHOOSECOLOUR_TLUM, IDS_CHOOSECOLOUR_LUM, "IDS_CHOOSECOLOUR_LUM"},
    {IDC_CHOOSECOLOUR_TRED, IDS_CHOOSECOLOUR_RED, "IDS_CHOOSECOLOUR_RED"},
    {IDC_CHOOSECOLOUR_TGREEN, IDS_CHOOSECOLOUR_GREEN, "IDS_CHOOSECOLOUR_GREEN"},
    {IDC_CHOOSECOLOUR_TBLUE, IDS_CHOOSECOLOUR_BLUE, "IDS_CHOOSECOLOUR_BLUE"},
    {IDC_CHOOSECOLOUR_ADD, IDS_CHOOSECOLOUR_ADD, "IDS_CHOOSECOLOUR_ADD"},
    {IDOK, IDS_CHOOSER_OK, "IDS_CHOOSER_OK"},
    {IDCANCEL, IDS_CHOOSER_CANCEL, "IDS_CHOOSER_CANCEL"},
};

const int kPanes[] = {IDC_CHOOSECOLOUR_BASIC, IDC_CHOOSECOLOUR_CUSTOM, IDC_CHOOSECOLOUR_SPECTRUM,
                      IDC_CHOOSECOLOUR_LUMINANCE};

// The six value edits, in the order of their ids, and the largest value of each.
enum class Value { kHue, kSaturation, kLuminance, kRed, kGreen, kBlue };
struct ValueEdit {
    int id;
    Value value;
    int max;
};
const ValueEdit kValueEdits[] = {
    {IDC_CHOOSECOLOUR_HUE, Value::kHue, kHueSteps - 1},         {IDC_CHOOSECOLOUR_SAT, Value::kSaturation, kHslMax},
    {IDC_CHOOSECOLOUR_LUM, Value::kLuminance, kHslMax},         {IDC_CHOOSECOLOUR_RED, Value::kRed, kChannelMax},
    {IDC_CHOOSECOLOUR_GREEN, Value::kGreen, kChannelMax},       {IDC_CHOOSECOLOUR_BLUE, Value::kBlue, kChannelMax},
};

COLORREF ToColorRef(RgbValue v) { return RGB(v.red, v.green, v.blue); }
RgbValue FromColorRef(COLORREF c) { return RgbValue{GetRValue(c), GetGValue(c), GetBValue(c)}; }

int Scaled(HWND window, int pixels) {
    HDC dc = GetDC(window);
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
    if (dc) ReleaseDC(window, dc);
    return MulDiv(pixels, dpi > 0 ? dpi : 96, 96);
}

// Presses on a pane, and drags that began on it, go to the chooser.
LRESULT CALLBACK PaneSubclass(HWND pane, UINT message, WPARAM first, LPARAM second, UINT_PTR, DWORD_PTR) {
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        SetCapture(pane);
        SendMessageW(GetParent(pane), kPaneTouch, WPARAM(GetDlgCtrlID(pane)), second);
        return 0;
    case WM_MOUSEMOVE:
        if (GetCapture() == pane) SendMessageW(GetParent(pane), kPaneTouch, WPARAM(GetDlgCtrlID(pane)), second);
        return 0;
    case WM_LBUTTONUP:
        if (GetCapture() == pane) ReleaseCapture();
        return 0;
    case WM_NCDESTROY:
        RemoveWindowSubclass(pane, PaneSubclass, kPaneSubclassId);
        break;
    }
    return DefSubclassProc(pane, message, first, second);
}

void FillWith(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

class ColourChooser : public DialogObject {
public:
    explicit ColourChooser(CHOOSECOLORW* request) : request_(request) {
        DialogInitBase(this, request->hwndOwner, GetModuleHandleW(nullptr), IDD_CHOOSECOLOUR, kMap);
    }
    ~ColourChooser() override {
        if (spectrum_) DeleteObject(spectrum_);
    }

private:
    INT_PTR OnInit() {
        SetChooserTitle(window, ChooserString(IDS_CHOOSECOLOUR_TITLE, "IDS_CHOOSECOLOUR_TITLE"));
        SetChooserTexts(window, kTexts);
        for (int pane : kPanes) SetWindowSubclass(GetDlgItem(window, pane), PaneSubclass, kPaneSubclassId, 0);
        for (const ValueEdit& edit : kValueEdits) SendDlgItemMessageW(window, edit.id, EM_LIMITTEXT, 3, 0);
        if (request_->lpCustColors) std::memcpy(custom_, request_->lpCustColors, sizeof custom_);
        SetRgb((request_->Flags & CC_RGBINIT) ? FromColorRef(request_->rgbResult) : RgbValue{});
        SetFocus(GetDlgItem(window, IDOK));  // no edit raises the input panel at once
        return FALSE;
    }

    // The colour changes: its values follow, a grey keeping the hue it had,
    // and are shown everywhere but in the edit being typed in (`typing`).
    void SetRgb(RgbValue rgb, int typing = 0) {
        rgb_ = rgb;
        const int hue = hsl_.hue;
        hsl_ = RgbToHsl(rgb);
        if (hsl_.saturation == 0) hsl_.hue = hue;
        Show(typing);
    }
    void SetHsl(HslValue hsl, int typing = 0) {
        hsl_ = hsl;
        rgb_ = HslToRgb(hsl);
        Show(typing);
    }

    // Shows the colour everywhere but in the edit `typing` (0: everywhere).
    void Show(int typing) {
        const int values[] = {hsl_.hue, hsl_.saturation, hsl_.luminance, rgb_.red, rgb_.green, rgb_.blue};
        showing_ = true;
        for (size_t i = 0; i < std::size(kValueEdits); ++i)
            if (kValueEdits[i].id != typing) SetDlgItemInt(window, kValueEdits[i].id, UINT(values[i]), FALSE);
        showing_ = false;
        for (int id : {IDC_CHOOSECOLOUR_BASIC, IDC_CHOOSECOLOUR_CUSTOM, IDC_CHOOSECOLOUR_SPECTRUM,
                       IDC_CHOOSECOLOUR_LUMINANCE, IDC_CHOOSECOLOUR_SAMPLE})
            InvalidateRect(GetDlgItem(window, id), nullptr, FALSE);
    }

    void OnValueEdited(int id) {
        if (showing_) return;
        const ValueEdit* edit = std::find_if(std::begin(kValueEdits), std::end(kValueEdits),
                                             [id](const ValueEdit& e) { return e.id == id; });
        BOOL read = FALSE;
        const UINT typed = GetDlgItemInt(window, id, &read, FALSE);
        if (edit == std::end(kValueEdits) || !read) return;
        const int value = int(std::min<UINT>(typed, UINT(edit->max)));
        if (UINT(value) != typed) {  // too large: the largest, caret after it
            showing_ = true;
            SetDlgItemInt(window, id, UINT(value), FALSE);
            SendDlgItemMessageW(window, id, EM_SETSEL, 3, 3);
            showing_ = false;
        }
        RgbValue rgb = rgb_;
        HslValue hsl = hsl_;
        switch (edit->value) {
        case Value::kHue: hsl.hue = value; break;
        case Value::kSaturation: hsl.saturation = value; break;
        case Value::kLuminance: hsl.luminance = value; break;
        case Value::kRed: rgb.red = value; break;
        case Value::kGreen: rgb.green = value; break;
        case Value::kBlue: rgb.blue = value; break;
        }
        if (edit->value == Value::kHue || edit->value == Value::kSaturation || edit->value == Value::kLuminance)
            SetHsl(hsl, id);
        else
            SetRgb(rgb, id);
    }

    INT_PTR OnPaneTouch(WPARAM id, LPARAM point) {
        RECT area = {};
        GetClientRect(GetDlgItem(window, int(id)), &area);
        const int x = GET_X_LPARAM(point), y = GET_Y_LPARAM(point);
        switch (id) {
        case IDC_CHOOSECOLOUR_BASIC: {
            const int cell = GridCellAt(x, y, area.right, area.bottom, kBasicColourColumns, kBasicColourRows);
            if (cell >= 0) SetRgb(kBasicColours[cell]);
            break;
        }
        case IDC_CHOOSECOLOUR_CUSTOM: {
            const int cell = GridCellAt(x, y, area.right, area.bottom, kCustomColourColumns, kCustomColourRows);
            if (cell >= 0) {
                slot_ = cell;
                SetRgb(FromColorRef(custom_[cell]));
            }
            break;
        }
        case IDC_CHOOSECOLOUR_SPECTRUM: {
            HslValue hsl = hsl_;
            hsl.hue = ValueAtPixel(x, area.right, kHueSteps - 1);
            hsl.saturation = kHslMax - ValueAtPixel(y, area.bottom, kHslMax);
            // At either end of the luminance every hue is black or white:
            // the middle shows the hue picked.
            if (hsl.luminance == 0 || hsl.luminance == kHslMax) hsl.luminance = kHslMax / 2;
            SetHsl(hsl);
            break;
        }
        case IDC_CHOOSECOLOUR_LUMINANCE: {
            HslValue hsl = hsl_;
            hsl.luminance = kHslMax - ValueAtPixel(y, area.bottom, kHslMax);
            SetHsl(hsl);
            break;
        }
        default: break;
        }
        return TRUE;
    }

    // The colour goes to the custom slot chosen last, and the next slot
    // waits for the next one.
    void OnAdd(int) {
        custom_[slot_] = ToColorRef(rgb_);
        slot_ = (slot_ + 1) % kCustomColourCount;
        InvalidateRect(GetDlgItem(window, IDC_CHOOSECOLOUR_CUSTOM), nullptr, FALSE);
    }

    void OnOk(int) {
        request_->rgbResult = ToColorRef(rgb_);
        if (request_->lpCustColors) std::memcpy(request_->lpCustColors, custom_, sizeof custom_);
        EndDialog(window, 1);
    }
    void OnCancel(int) { EndDialog(window, 0); }

    INT_PTR OnDrawItem(WPARAM, LPARAM second) {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(second);
        switch (item->CtlID) {
        case IDC_CHOOSECOLOUR_BASIC: DrawGrid(item, kBasicColours, kBasicColourColumns, kBasicColourRows); break;
        case IDC_CHOOSECOLOUR_CUSTOM: {
            RgbValue colours[kCustomColourCount];
            for (int i = 0; i < kCustomColourCount; ++i) colours[i] = FromColorRef(custom_[i]);
            DrawGrid(item, colours, kCustomColourColumns, kCustomColourRows, slot_);
            break;
        }
        case IDC_CHOOSECOLOUR_SPECTRUM: DrawSpectrum(item); break;
        case IDC_CHOOSECOLOUR_LUMINANCE: DrawLuminance(item); break;
        case IDC_CHOOSECOLOUR_SAMPLE:
            FillWith(item->hDC, item->rcItem, ToColorRef(rgb_));
            FrameRect(item->hDC, &item->rcItem, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            break;
        default: return FALSE;
        }
        return TRUE;
    }

    // Cells with a gap between them. Without a slot the cell of the colour
    // shown gets a thick frame; with one (the custom colours) the slot that
    // "Add" fills gets a dotted one.
    void DrawGrid(const DRAWITEMSTRUCT* item, const RgbValue* colours, int columns, int rows, int slot = -1) {
        HDC dc = item->hDC;
        const RECT& all = item->rcItem;
        FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
        const int width = all.right - all.left, height = all.bottom - all.top;
        const int gap = std::max(1, Scaled(window, 2));
        for (int i = 0; i < columns * rows; ++i) {
            const int column = i % columns, row = i / columns;
            RECT cell = {all.left + column * width / columns, all.top + row * height / rows,
                         all.left + (column + 1) * width / columns, all.top + (row + 1) * height / rows};
            if (i == slot) DrawFocusRect(dc, &cell);
            InflateRect(&cell, -gap, -gap);
            FillWith(dc, cell, ToColorRef(colours[i]));
            FrameRect(dc, &cell, GetSysColorBrush(COLOR_BTNSHADOW));
            if (slot < 0 && colours[i] == rgb_) {
                RECT mark = cell;
                for (int k = 0; k < gap; ++k) {
                    InflateRect(&mark, 1, 1);
                    FrameRect(dc, &mark, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
                }
            }
        }
    }

    // The hues across and the saturations down at middle luminance, made
    // once for the pane's size; a cross marks the colour's place.
    void DrawSpectrum(const DRAWITEMSTRUCT* item) {
        HDC dc = item->hDC;
        const int width = item->rcItem.right - item->rcItem.left, height = item->rcItem.bottom - item->rcItem.top;
        if (width <= 0 || height <= 0) return;
        if (!spectrum_ || spectrumSize_.cx != width || spectrumSize_.cy != height) MakeSpectrum(dc, width, height);
        if (spectrum_) {
            HDC memory = CreateCompatibleDC(dc);
            const HGDIOBJ old = SelectObject(memory, spectrum_);
            BitBlt(dc, item->rcItem.left, item->rcItem.top, width, height, memory, 0, 0, SRCCOPY);
            SelectObject(memory, old);
            DeleteDC(memory);
        }
        const int x = item->rcItem.left + PixelOfValue(hsl_.hue, kHueSteps - 1, width);
        const int y = item->rcItem.top + PixelOfValue(kHslMax - hsl_.saturation, kHslMax, height);
        const int arm = Scaled(window, 5), thick = std::max(1, Scaled(window, 2));
        for (const RECT& bar : {RECT{x - arm, y - thick / 2, x + arm + 1, y - thick / 2 + thick},
                                RECT{x - thick / 2, y - arm, x - thick / 2 + thick, y + arm + 1}})
            FillRect(dc, &bar, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        FrameRect(dc, &item->rcItem, GetSysColorBrush(COLOR_BTNSHADOW));
    }

    void MakeSpectrum(HDC dc, int width, int height) {
        if (spectrum_) DeleteObject(spectrum_);
        spectrum_ = nullptr;
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        spectrum_ = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!spectrum_ || !bits) return;
        spectrumSize_ = SIZE{width, height};
        auto* pixels = static_cast<uint32_t*>(bits);
        for (int y = 0; y < height; ++y) {
            const int saturation = kHslMax - ValueAtPixel(y, height, kHslMax);
            for (int x = 0; x < width; ++x) {
                const RgbValue c = HslToRgb(HslValue{ValueAtPixel(x, width, kHueSteps - 1), saturation, kHslMax / 2});
                pixels[size_t(y) * size_t(width) + size_t(x)] =
                    uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | uint32_t(c.blue);
            }
        }
        GdiFlush();
    }

    // The luminances of the colour's hue and saturation from white at the
    // top to black at the bottom, in the pane's left part; an arrow in its
    // right part points at the colour's.
    void DrawLuminance(const DRAWITEMSTRUCT* item) {
        HDC dc = item->hDC;
        const RECT& all = item->rcItem;
        FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
        const int height = all.bottom - all.top;
        const int barRight = all.left + (all.right - all.left) * 3 / 5;
        for (int y = 0; y < height; ++y) {
            const int luminance = kHslMax - ValueAtPixel(y, height, kHslMax);
            const RgbValue c = HslToRgb(HslValue{hsl_.hue, hsl_.saturation, luminance});
            FillWith(dc, RECT{all.left, all.top + y, barRight, all.top + y + 1}, ToColorRef(c));
        }
        const RECT bar = {all.left, all.top, barRight, all.bottom};
        FrameRect(dc, &bar, GetSysColorBrush(COLOR_BTNSHADOW));
        const int y = all.top + PixelOfValue(kHslMax - hsl_.luminance, kHslMax, height);
        const int half = std::max(2, int(all.right - barRight) / 2);
        const POINT arrow[] = {{barRight + 1, y}, {all.right - 1, y - half}, {all.right - 1, y + half}};
        const HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
        Polygon(dc, arrow, 3);
        SelectObject(dc, oldBrush);
    }

    CHOOSECOLORW* request_;
    RgbValue rgb_;
    HslValue hsl_;
    COLORREF custom_[kCustomColourCount] = {};
    int slot_ = 0;
    bool showing_ = false;  // the edits are being set, not typed in
    HBITMAP spectrum_ = nullptr;
    SIZE spectrumSize_ = {};
    static const DialogMapRow kMap[];
};

const DialogMapRow ColourChooser::kMap[] = {
    dialogmap::InitDialog(&ColourChooser::OnInit),
    dialogmap::Message<WM_DRAWITEM>(&ColourChooser::OnDrawItem),
    dialogmap::Message<kPaneTouch>(&ColourChooser::OnPaneTouch),
    dialogmap::Command(IDC_CHOOSECOLOUR_HUE, IDC_CHOOSECOLOUR_BLUE, &ColourChooser::OnValueEdited, EN_CHANGE),
    dialogmap::Command(IDC_CHOOSECOLOUR_ADD, &ColourChooser::OnAdd, BN_CLICKED),
    dialogmap::Command(IDOK, &ColourChooser::OnOk),
    dialogmap::Command(IDCANCEL, &ColourChooser::OnCancel),
    dialogmap::End(),
};

}  // namespace

BOOL HandheldChooseColour(CHOOSECOLORW* request) {
    if (!request || request->lStructSize != sizeof(CHOOSECOLORW)) return FALSE;
    ColourChooser chooser(request);
    return DialogRunModalResource(&chooser) == 1 ? TRUE : FALSE;
}
