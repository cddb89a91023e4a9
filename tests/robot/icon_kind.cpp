#include "tests/robot/icon_kind.h"

#include <stdlib.h>
#include <vector>

namespace {

const int kIconStaticId = 0x440;

struct SystemIcon { IconKind kind; LPCSTR id; };
const SystemIcon kSystemIcons[] = {
    {IconKind::Error, IDI_HAND},
    {IconKind::Information, IDI_ASTERISK},
    {IconKind::Question, IDI_QUESTION},
    {IconKind::Warning, IDI_EXCLAMATION},
};

// 32-bit top-down pixels of a w x h area.
struct Pixels {
    int w = 0, h = 0;
    std::vector<DWORD> p;
    DWORD At(int x, int y) const { return p[y * w + x] & 0xFFFFFF; }
};

// A memory DC with a top-down 32-bit DIB selected; the caller draws into dc, then Read() copies.
struct DibCanvas {
    HDC dc = NULL;
    HBITMAP bitmap = NULL;
    HGDIOBJ previous = NULL;
    void* bits = NULL;
    int w, h;
    DibCanvas(int width, int height) : w(width), h(height) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc = CreateCompatibleDC(NULL);
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, NULL, 0);
        if (dc && bitmap) previous = SelectObject(dc, bitmap);
    }
    ~DibCanvas() {
        if (previous) SelectObject(dc, previous);
        if (bitmap) DeleteObject(bitmap);
        if (dc) DeleteDC(dc);
    }
    bool Ok() const { return dc && bitmap && bits; }
    Pixels Read() {
        GdiFlush();
        Pixels out;
        out.w = w;
        out.h = h;
        const DWORD* src = static_cast<const DWORD*>(bits);
        out.p.assign(src, src + w * h);
        return out;
    }
    DibCanvas(const DibCanvas&) = delete;
    DibCanvas& operator=(const DibCanvas&) = delete;
};

bool Near(DWORD a, DWORD b) {
    for (int shift = 0; shift < 24; shift += 8) {
        int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (abs(d) > 24) return false;
    }
    return true;
}

int Mismatches(const Pixels& a, const Pixels& b) {
    int n = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x)
            if (!Near(a.At(x, y), b.At(x, y))) ++n;
    return n;
}

// The screen area of rect, grown by one pixel on each side so that the dialog's own background
// around the Static is in the picture too.
bool CaptureScreen(const RECT& rect, Pixels* out) {
    int w = rect.right - rect.left + 2, h = rect.bottom - rect.top + 2;
    DibCanvas canvas(w, h);
    if (!canvas.Ok()) return false;
    HDC screen = GetDC(NULL);
    if (!screen) return false;
    BOOL copied = BitBlt(canvas.dc, 0, 0, w, h, screen, rect.left - 1, rect.top - 1, SRCCOPY);
    ReleaseDC(NULL, screen);
    if (!copied) return false;
    *out = canvas.Read();
    return true;
}

Pixels Inner(const Pixels& framed) {
    Pixels inner;
    inner.w = framed.w - 2;
    inner.h = framed.h - 2;
    for (int y = 1; y <= inner.h; ++y)
        for (int x = 1; x <= inner.w; ++x) inner.p.push_back(framed.At(x, y));
    return inner;
}

bool Drawn(LPCSTR id, DWORD background, int w, int h, Pixels* out) {
    HICON icon = LoadIconA(NULL, id);
    DibCanvas canvas(w, h);
    if (!icon || !canvas.Ok()) return false;
    DWORD* bits = static_cast<DWORD*>(canvas.bits);
    for (int i = 0; i < w * h; ++i) bits[i] = background;
    if (!DrawIconEx(canvas.dc, 0, 0, icon, w, h, 0, NULL, DI_NORMAL)) return false;
    *out = canvas.Read();
    return true;
}

}  // namespace

const char* IconKindName(IconKind kind) {
    switch (kind) {
    case IconKind::None: return "none";
    case IconKind::Error: return "error";
    case IconKind::Information: return "information";
    case IconKind::Question: return "question";
    case IconKind::Warning: return "warning";
    case IconKind::Unknown: break;
    }
    return "unknown";
}

IconKind IconKindOfHandle(HICON icon) {
    if (!icon) return IconKind::None;
    for (const SystemIcon& s : kSystemIcons)
        if (LoadIconA(NULL, s.id) == icon) return s.kind;
    return IconKind::Unknown;
}

bool HasIconStatic(HWND box) {
    HWND iconStatic = GetDlgItem(box, kIconStaticId);
    if (!iconStatic || !IsWindowVisible(iconStatic)) return false;
    // Another process's handle cannot be compared, but whether it has one at all can.
    DWORD_PTR icon = 0;
    if (!SendMessageTimeoutA(iconStatic, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 5000, &icon)) return true;
    return icon != 0;
}

IconKind IconKindOnScreen(HWND box) {
    HWND iconStatic = GetDlgItem(box, kIconStaticId);
    if (!iconStatic || !IsWindowVisible(iconStatic)) return IconKind::None;
    RECT rect;
    if (!GetWindowRect(iconStatic, &rect) || rect.right <= rect.left || rect.bottom <= rect.top)
        return IconKind::None;
    Pixels framed;
    if (!CaptureScreen(rect, &framed)) return IconKind::Unknown;
    Pixels shown = Inner(framed);
    const int total = shown.w * shown.h;

    // The Static paints its own background first; try the colour around it and its own corner.
    const DWORD backgrounds[] = {framed.At(0, 0), shown.At(0, 0)};
    IconKind best = IconKind::Unknown;
    int bestMismatch = total + 1;
    int secondMismatch = total + 1;
    bool onlyBackground = false;
    for (DWORD background : backgrounds) {
        int plain = 0;
        for (int i = 0; i < total; ++i)
            if (!Near(shown.p[i], background)) ++plain;
        if (plain == 0) onlyBackground = true;
        for (const SystemIcon& s : kSystemIcons) {
            Pixels drawn;
            if (!Drawn(s.id, background, shown.w, shown.h, &drawn)) continue;
            int m = Mismatches(shown, drawn);
            if (m < bestMismatch) {
                if (best != s.kind) secondMismatch = bestMismatch;
                bestMismatch = m;
                best = s.kind;
            } else if (s.kind != best && m < secondMismatch) {
                secondMismatch = m;
            }
        }
    }
    // An exact picture, or one within a few rendering differences, that no other icon comes as
    // near (the information and question icons differ in about 70 of 1024 pixels).
    if (bestMismatch <= total / 50 && secondMismatch >= bestMismatch + total / 64) return best;
    if (onlyBackground) return IconKind::None;
    return IconKind::Unknown;
}
