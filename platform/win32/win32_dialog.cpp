// The About dialog: an in-memory dialog template laid out in pixels from the model's twips,
// with the program icon, the model's fonts and its separator lines.
#include <algorithm>
#include <cmath>

#include "platform/win32/win32_platform.hpp"

namespace velmora::platform::win32 {
namespace {

constexpr WORD kButtonClass = 0x0080;
constexpr WORD kStaticClass = 0x0082;
constexpr int kFirstControlId = 1000;
constexpr int kTemplatePoints = 9;  // the dialog's default font

// A DLGTEMPLATE with its items, built word by word.
class TemplateWriter {
  public:
    void word(WORD w) { words_.push_back(w); }
    void dword(DWORD d) {
        word(LOWORD(d));
        word(HIWORD(d));
    }
    void text(const std::wstring& s) {
        for (wchar_t c : s) {
            word(static_cast<WORD>(c));
        }
        word(0);
    }
    void alignToDword() {
        if (words_.size() % 2 != 0) {
            word(0);
        }
    }
    const WORD* data() const { return words_.data(); }

  private:
    std::vector<WORD> words_;
};

struct DialogContext {
    const DialogModel* model;
    const DisplayScale* display;
    HICON icon = nullptr;
    std::vector<HFONT> fonts;
};

int toPixels(float twips, float twipsPerPixel, int factor) {
    return static_cast<int>(std::lround(twips / twipsPerPixel)) * factor;
}

// An icon from a picture whose transparent pixels have alpha 0, scaled by whole pixels.
HICON iconFromImage(const ImageView& image, int factor) {
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) {
        return nullptr;
    }
    const int w = image.width * factor;
    const int h = image.height * factor;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (colour == nullptr) {
        return nullptr;
    }
    const int maskStride = ((w + 15) / 16) * 2;
    std::vector<BYTE> mask(static_cast<std::size_t>(maskStride) * h, 0);
    auto* out = static_cast<std::uint32_t*>(bits);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Pixel p = image.at(x / factor, y / factor);
            out[y * w + x] = p;
            if ((p >> 24) == 0) {
                mask[static_cast<std::size_t>(y * maskStride + x / 8)] |=
                    static_cast<BYTE>(0x80 >> (x % 8));
            }
        }
    }
    HBITMAP maskBitmap = CreateBitmap(w, h, 1, 1, mask.data());
    ICONINFO icon{TRUE, 0, 0, maskBitmap, colour};
    HICON result = CreateIconIndirect(&icon);
    DeleteObject(maskBitmap);
    DeleteObject(colour);
    return result;
}

}  // namespace

HFONT createDialogFont(const DialogFont& font, int dpi) {
    const int height =
        -static_cast<int>(std::lround(font.points * static_cast<float>(dpi) / 72.0f));
    // Both faces the dialog names are proportional serifs: asking for one by family too makes
    // a substitute, where the face is missing, a proportional serif as well.
    return CreateFontW(height, 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                       static_cast<DWORD>(font.charset), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       DEFAULT_QUALITY, VARIABLE_PITCH | FF_ROMAN, widen(font.face).c_str());
}

namespace {

// The weight the face was designed with, from its OS/2 table; 0 when it has none.
int designWeight(HFONT font) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    BYTE weight[2] = {0, 0};
    constexpr DWORD kOs2Table = 0x322F534F;  // "OS/2" as GetFontData takes a table tag
    const DWORD n = GetFontData(dc, kOs2Table, 4, weight, sizeof weight);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return n == sizeof weight ? (weight[0] << 8) | weight[1] : 0;
}

// A face without a bold design ("ＭＳ Ｐ明朝" or its substitute) is made bold the way GDI does
// it for such faces, by drawing the text twice a pixel apart with a pixel more per character:
// the system's own synthesis can leave small text looking regular.
constexpr wchar_t kOverstrikeProc[] = L"VelmoraOverstrikeProc";
constexpr wchar_t kOverstrikeStep[] = L"VelmoraOverstrikeStep";

std::wstring windowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
    const int got = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return text;
}

LRESULT CALLBACK overstrikeLabelProc(HWND label, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto original = reinterpret_cast<WNDPROC>(GetPropW(label, kOverstrikeProc));
    if (message == WM_PAINT) {
        const int step =
            static_cast<int>(reinterpret_cast<INT_PTR>(GetPropW(label, kOverstrikeStep)));
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(label, &ps);
        RECT box{};
        GetClientRect(label, &box);
        auto brush = reinterpret_cast<HBRUSH>(SendMessageW(GetParent(label), WM_CTLCOLORSTATIC,
                                                           reinterpret_cast<WPARAM>(hdc),
                                                           reinterpret_cast<LPARAM>(label)));
        FillRect(hdc, &box, brush != nullptr ? brush : GetSysColorBrush(COLOR_3DFACE));
        SetBkMode(hdc, TRANSPARENT);
        SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
        HGDIOBJ old =
            SelectObject(hdc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
        SetTextCharacterExtra(hdc, step);
        const std::wstring text = windowText(label);
        const int length = static_cast<int>(text.size());
        TextOutW(hdc, 0, 0, text.c_str(), length);
        TextOutW(hdc, step, 0, text.c_str(), length);
        SelectObject(hdc, old);
        EndPaint(label, &ps);
        return 0;
    }
    if (message == WM_NCDESTROY) {
        RemovePropW(label, kOverstrikeProc);
        RemovePropW(label, kOverstrikeStep);
        SetWindowLongPtrW(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    }
    return CallWindowProcW(original, label, message, wParam, lParam);
}

void drawOverstruck(HWND label, int step) {
    SetPropW(label, kOverstrikeStep, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(step)));
    SetPropW(label, kOverstrikeProc,
             reinterpret_cast<HANDLE>(GetWindowLongPtrW(label, GWLP_WNDPROC)));
    SetWindowLongPtrW(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&overstrikeLabelProc));
}

// A substitute face can be wider than the one the layout was made for: a label then grows to
// the right rather than cut its text off. `extra`: device pixels per character drawn beyond
// the font's own advance, and as much once more at the end.
void fitLabelWidth(HWND label, int extra) {
    const std::wstring text = windowText(label);
    const int length = static_cast<int>(text.size());
    if (length <= 0) {
        return;
    }
    RECT box{};
    GetWindowRect(label, &box);
    MapWindowPoints(nullptr, GetParent(label), reinterpret_cast<POINT*>(&box), 2);
    HDC hdc = GetDC(label);
    HGDIOBJ old = SelectObject(hdc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32W(hdc, text.c_str(), length, &extent);
    SelectObject(hdc, old);
    ReleaseDC(label, hdc);
    extent.cx += extra * (length + 1);
    if (extent.cx > box.right - box.left) {
        SetWindowPos(label, nullptr, 0, 0, extent.cx, box.bottom - box.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// The dialog's default font at the program's pixel size: the template's point size would
// follow the screen's dots per inch instead.
HFONT defaultFontAtScale(HWND dialog, int factor) {
    LOGFONTW lf{};
    auto current = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    if (current == nullptr || GetObjectW(current, sizeof lf, &lf) != sizeof lf) {
        return nullptr;
    }
    lf.lfHeight = -static_cast<LONG>((kTemplatePoints * 96 * factor + 36) / 72);
    lf.lfWidth = 0;
    return CreateFontIndirectW(&lf);
}

void layOut(HWND dialog, DialogContext& ctx) {
    const DialogModel& m = *ctx.model;
    const ScreenScale& tpp = ctx.display->twips;
    const int f = ctx.display->factor;
    const int fontDpi = 96 * f;

    RECT frame{0, 0, toPixels(m.clientWidth, tpp.twipsPerPixelX, f),
               toPixels(m.clientHeight, tpp.twipsPerPixelY, f)};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
    const int w = frame.right - frame.left;
    const int h = frame.bottom - frame.top;
    // Topmost like the main window, which would otherwise cover a dialog it cannot dismiss.
    SetWindowPos(dialog, HWND_TOPMOST, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h, SWP_NOACTIVATE);

    if (ctx.icon != nullptr) {
        SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(ctx.icon));
        SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(ctx.icon));
    }
    HFONT defaultFont = defaultFontAtScale(dialog, f);
    if (defaultFont != nullptr) {
        ctx.fonts.push_back(defaultFont);
    }
    for (std::size_t i = 0; i < m.controls.size(); ++i) {
        const DialogControl& c = m.controls[i];
        HWND control = GetDlgItem(dialog, kFirstControlId + static_cast<int>(i));
        if (c.isDefault) {
            control = GetDlgItem(dialog, IDOK);
        }
        if (control == nullptr) {
            continue;
        }
        MoveWindow(control, toPixels(c.left, tpp.twipsPerPixelX, f),
                   toPixels(c.top, tpp.twipsPerPixelY, f), toPixels(c.width, tpp.twipsPerPixelX, f),
                   toPixels(c.height, tpp.twipsPerPixelY, f), FALSE);
        if (c.kind == DialogControl::Kind::Image && ctx.icon != nullptr) {
            SendMessageW(control, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(ctx.icon));
        }
        int overstrike = 0;
        HFONT font = defaultFont;
        if (c.font) {
            font = createDialogFont(*c.font, fontDpi);
            if (c.font->bold && c.kind == DialogControl::Kind::Label) {
                const int weight = designWeight(font);
                if (weight > 0 && weight < FW_SEMIBOLD) {
                    DialogFont regular = *c.font;
                    regular.bold = false;
                    DeleteObject(font);
                    font = createDialogFont(regular, fontDpi);
                    overstrike = f;
                }
            }
            ctx.fonts.push_back(font);
        }
        if (font != nullptr) {
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        }
        if (overstrike > 0) {
            drawOverstruck(control, overstrike);
        }
        if (c.kind == DialogControl::Kind::Label) {
            fitLabelWidth(control, overstrike);
        }
    }
}

void paintLines(HWND dialog, const DialogContext& ctx) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(dialog, &ps);
    const ScreenScale& tpp = ctx.display->twips;
    const int f = ctx.display->factor;
    for (const DialogLine& line : ctx.model->lines) {
        const int x1 = toPixels(line.x1, tpp.twipsPerPixelX, f);
        const int y1 = toPixels(line.y1, tpp.twipsPerPixelY, f);
        const int x2 = toPixels(line.x2, tpp.twipsPerPixelX, f);
        const int y2 = toPixels(line.y2, tpp.twipsPerPixelY, f);
        const int thickness = line.widthPixels * f;
        const COLORREF colour = line.colour == DialogLine::Colour::White
                                    ? RGB(255, 255, 255)
                                    : GetSysColor(COLOR_WINDOWTEXT);
        HBRUSH brush = CreateSolidBrush(colour);
        if (y1 == y2 || x1 == x2) {
            // Straight lines as boxes, as a pen of that width draws them: a thick line lies
            // across its coordinate, one pixel above or left of it for a width of two, so a
            // one-pixel line on the row above covers its upper row.
            const int before = (line.widthPixels / 2) * f;
            const RECT r = y1 == y2 ? RECT{std::min(x1, x2), y1 - before, std::max(x1, x2) + f,
                                           y1 - before + thickness}
                                    : RECT{x1 - before, std::min(y1, y2), x1 - before + thickness,
                                           std::max(y1, y2) + f};
            FillRect(hdc, &r, brush);
        } else {
            HPEN pen = CreatePen(PS_SOLID, thickness, colour);
            HGDIOBJ old = SelectObject(hdc, pen);
            MoveToEx(hdc, x1, y1, nullptr);
            LineTo(hdc, x2, y2);
            SelectObject(hdc, old);
            DeleteObject(pen);
        }
        DeleteObject(brush);
    }
    EndPaint(dialog, &ps);
}

INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* ctx = reinterpret_cast<DialogContext*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            ctx = reinterpret_cast<DialogContext*>(lParam);
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            layOut(dialog, *ctx);
            return TRUE;  // focus to the first tab stop: the default button
        case WM_PAINT:
            if (ctx == nullptr) {
                return FALSE;
            }
            paintLines(dialog, *ctx);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDCANCEL) {
                // Escape: the dialog has no cancel button unless the model says so.
                if (ctx != nullptr && ctx->model->escapeCloses) {
                    EndDialog(dialog, IDCANCEL);
                }
                return TRUE;
            }
            if (HIWORD(wParam) == BN_CLICKED) {
                EndDialog(dialog, LOWORD(wParam));
                return TRUE;
            }
            return FALSE;
        case WM_CLOSE:
            // The title bar's close button; the default would turn it into IDCANCEL.
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void runModalDialog(HINSTANCE instance, HWND owner, const DialogModel& model,
                    const DisplayScale& display) {
    TemplateWriter t;
    // DLGTEMPLATE; positions are placed in pixels at WM_INITDIALOG.
    t.dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
    t.dword(WS_EX_DLGMODALFRAME);
    t.word(static_cast<WORD>(model.controls.size()));
    t.word(0);
    t.word(0);
    t.word(100);
    t.word(40);
    t.word(0);  // no menu
    t.word(0);  // the dialog class
    t.text(widen(model.caption));
    t.word(kTemplatePoints);
    t.text(L"MS Shell Dlg");
    for (std::size_t i = 0; i < model.controls.size(); ++i) {
        const DialogControl& c = model.controls[i];
        t.alignToDword();
        DWORD style = WS_CHILD | WS_VISIBLE;
        WORD cls = kStaticClass;
        WORD id = static_cast<WORD>(kFirstControlId + static_cast<int>(i));
        switch (c.kind) {
            case DialogControl::Kind::Image:
                style |= SS_ICON | SS_CENTERIMAGE;
                break;
            case DialogControl::Kind::Label:
                style |= SS_LEFT | SS_NOPREFIX;
                break;
            case DialogControl::Kind::Button:
                cls = kButtonClass;
                style |= WS_TABSTOP | (c.isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
                if (c.isDefault) {
                    id = IDOK;
                }
                break;
        }
        t.dword(style);
        t.dword(0);
        for (int k = 0; k < 4; ++k) {
            t.word(0);
        }
        t.word(id);
        t.word(0xFFFF);
        t.word(cls);
        t.text(c.kind == DialogControl::Kind::Image ? std::wstring() : widen(c.text));
        t.word(0);  // no creation data
    }

    DialogContext ctx{&model, &display, iconFromImage(model.icon, display.factor), {}};
    DialogBoxIndirectParamW(instance, reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), owner,
                            &dialogProc, reinterpret_cast<LPARAM>(&ctx));
    for (HFONT font : ctx.fonts) {
        DeleteObject(font);
    }
    if (ctx.icon != nullptr) {
        DestroyIcon(ctx.icon);
    }
}

}  // namespace velmora::platform::win32
