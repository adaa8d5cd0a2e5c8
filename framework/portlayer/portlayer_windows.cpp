// portlayer: windows, the message pump, menus, drawing and modal dialogs,
// over the platform's window functions.
#include "portlayer.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

const char plug_class[] = "plugclass";

// The record the error dialog's procedure reads.
struct error_dialog_record {
  char name[512];
  const char* message;
  qlong status;
};

// The record arrives with WM_INITDIALOG and its fields are copied into the controls there, so
// later messages don't need it.
INT_PTR error_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    const error_dialog_record* r = reinterpret_cast<const error_dialog_record*>(lparam);
    if (!r) return 0;
    char number[16];
    std::snprintf(number, sizeof number, "%d", int(r->status));
    SetDlgItemTextA(dialog, 1000, r->name);
    SetDlgItemTextA(dialog, 1001, r->message ? r->message : "");
    SetDlgItemTextA(dialog, 1002, number);
  } else if (message == WM_COMMAND && LOWORD(wparam) == IDOK) {
    EndDialog(dialog, 0);
  }
  return 0;
}

// Runs d's dialog to its end and returns 0 whatever value it ended with, short of -1. The
// procedure gets d itself as the WM_INITDIALOG parameter and hands results back by writing to it.
qlong run_dialog(HINSTANCE instance, platform_dlogobj* d) {
  if (!d) return 11;
  // An integer resource id has 16 bits, so higher ones are dropped: 0x10080 opens dialog 128.
  INT_PTR r = DialogBoxParamA(instance, MAKEINTRESOURCEA(d->dialog_id & 0xFFFF), d->parent, d->proc,
                              reinterpret_cast<LPARAM>(d));
  return r == -1 ? 11 : 0;
}

}  // namespace

// ---- windows ------------------------------------------------------------------------

PORTLAYER_API HWND os_new_window(const char* title, RECT* place, HINSTANCE instance, WNDPROC proc,
                                 COLORREF* background) {
  if (!place) return nullptr;
  WNDCLASSA existing;
  // Once the class exists for this instance, proc and background are ignored: a second window gets
  // the first caller's.
  if (!GetClassInfoA(instance, plug_class, &existing)) {
    // A created brush passes to the class when registration succeeds. The system's brush is shared
    // and must not be deleted, hence the test of background on the failure path.
    HBRUSH brush = background ? CreateSolidBrush(*background) : GetSysColorBrush(COLOR_WINDOW);
    if (!brush) return nullptr;
    WNDCLASSA wc{};
    // CS_OWNDC gives each window a device context that keeps its settings after release, so
    // os_draw_text has to put the font and background mode back.
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = proc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = instance;
    wc.hIcon = nullptr;
    wc.hCursor = nullptr;
    wc.hbrBackground = brush;
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = plug_class;
    if (!RegisterClassA(&wc)) {
      if (background) DeleteObject(brush);
      return nullptr;
    }
  }
  // 64 bits keep the difference from overflowing: left INT_MIN and right INT_MAX give 4294967295,
  // then cut to INT_MAX. An inverted rectangle gets size 0.
  std::int64_t w = std::int64_t(place->right) - place->left, h = std::int64_t(place->bottom) - place->top;
  if (w < 0) w = 0;
  if (h < 0) h = 0;
  if (w > INT_MAX) w = INT_MAX;
  if (h > INT_MAX) h = INT_MAX;
  return CreateWindowExA(0, plug_class, title ? title : "", WS_VISIBLE, place->left, place->top, int(w), int(h),
                         nullptr, nullptr, instance, nullptr);
}

PORTLAYER_API BOOL os_show_window(HWND window) { return ShowWindow(window, SW_SHOWNORMAL); }
PORTLAYER_API BOOL os_destroy_window(HWND window) { return DestroyWindow(window); }
PORTLAYER_API BOOL os_get_client_rect(HWND window, RECT* out) { return GetClientRect(window, out); }

PORTLAYER_API void os_get_screen_extent(qlong* width, qlong* height) {
  // Set first, so that 100 by 100 stands when the desktop or its context can't be had.
  if (width) *width = 100;
  if (height) *height = 100;
  HWND desktop = GetDesktopWindow();
  if (!desktop) return;
  HDC dc = GetDC(desktop);
  if (!dc) return;
  if (width) *width = GetDeviceCaps(dc, HORZRES);
  if (height) *height = GetDeviceCaps(dc, VERTRES);
  ReleaseDC(desktop, dc);
}

// os_get_info_window and os_set_info_window use this same slot, so a value stored by one pair
// replaces the other's.
PORTLAYER_API LONG_PTR os_get_window_userdata(HWND window) { return GetWindowLongPtrA(window, GWL_USERDATA); }
PORTLAYER_API LONG_PTR os_set_window_userdata(HWND window, LONG_PTR value) {
  return SetWindowLongPtrA(window, GWL_USERDATA, value);
}
PORTLAYER_API LONG_PTR os_get_info_window(HWND window) { return GetWindowLongPtrA(window, GWL_USERDATA); }
PORTLAYER_API LONG_PTR os_set_info_window(HWND window, LONG_PTR value) {
  return SetWindowLongPtrA(window, GWL_USERDATA, value);
}

PORTLAYER_API void os_poll_and_dispatch_event(void) {
  MSG msg;
  // GetMessageA would wait on an empty queue, so look first and leave the message in place for it.
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) return;
  if (GetMessageA(&msg, nullptr, 0, 0) > 0) {  // 0: WM_QUIT, -1: nothing after all
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Gives each menu a block of 256 ids: menu 2, item 5 is 2 * 256 + 5 = 517. Ids of different menus
// stay apart while items are below 256.
PORTLAYER_API qlong os_compute_hook(qlong menu, qlong item) {
  return qlong(std::uint32_t(std::int64_t(menu) * 256 + item));
}

PORTLAYER_API qlong os_add_menu_item(HWND window, qlong position, const char* text) {
  HMENU bar = GetMenu(window);
  if (!bar) return 0;
  HMENU sub = GetSubMenu(bar, position);
  if (!sub) return 0;
  int n = GetMenuItemCount(sub);
  if (n < 0) return 0;
  if (!AppendMenuA(sub, MF_STRING, std::uintptr_t(std::uint32_t(os_compute_hook(position, n + 1))),
                   text ? text : ""))
    return 0;
  return n + 1;
}

PORTLAYER_API HINSTANCE os_get_appli_instance(void) {
  char path[4096];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  if (n == 0 || n >= sizeof path) return nullptr;  // unreadable or cut
  return GetModuleHandleA(path);
}

// ---- drawing ------------------------------------------------------------------------

PORTLAYER_API HDC os_get_device_context(HWND window) { return GetDC(window); }
PORTLAYER_API int os_release_device_context(HWND window, HDC dc) { return ReleaseDC(window, dc); }

// Each part keeps its low 8 bits, so 257 becomes 1 and -1 becomes 255. Red is the lowest byte and
// the top one stays 0.
PORTLAYER_API COLORREF* os_set_rgb_color(COLORREF* out, qlong r, qlong g, qlong b) {
  if (!out) return out;
  *out = COLORREF(std::uint32_t(r) & 0xFF) | (COLORREF(std::uint32_t(g) & 0xFF) << 8) |
         (COLORREF(std::uint32_t(b) & 0xFF) << 16);
  return out;
}

PORTLAYER_API void os_get_back_color(HWND window, COLORREF* out) {
  if (!out) return;
  // The brush belongs to the class, so this is the background chosen by the first os_new_window
  // call of the instance.
  HGDIOBJ brush = reinterpret_cast<HGDIOBJ>(GetClassLongPtrA(window, GCL_HBRBACKGROUND));
  LOGBRUSH lb{};
  if (brush && GetObjectA(brush, sizeof lb, &lb) >= int(sizeof lb))
    *out = lb.lbColor;
  else
    *out = GetSysColor(COLOR_WINDOW);  // no readable brush: the system window colour
}

PORTLAYER_API void os_frame_rectangle(HDC dc, RECT* rect, COLORREF* colour) {
  if (!rect || !colour) return;
  HBRUSH brush = CreateSolidBrush(*colour);
  if (!brush) return;
  FrameRect(dc, rect, brush);
  DeleteObject(brush);
}

PORTLAYER_API void os_fill_rectangle(HDC dc, RECT* rect, COLORREF* colour) {
  if (!rect || !colour) return;
  HBRUSH brush = CreateSolidBrush(*colour);
  if (!brush) return;
  FillRect(dc, rect, brush);
  DeleteObject(brush);
}

PORTLAYER_API void os_draw_text(HWND window, const char* text, RECT* rect, qlong width, qlong height,
                                COLORREF* colour) {
  if (!text || !rect) return;
  HDC dc = GetDC(window);
  if (!dc) return;
  // CreateFontA takes the height before the width, the reverse of this function's parameters.
  // Without a font the text is drawn in the one already selected.
  HFONT font = CreateFontA(height, width, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_ROMAN, "Arial");
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  SetTextColor(dc, colour ? *colour : RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  DrawTextA(dc, text, -1, rect, DT_CENTER | DT_VCENTER);
  if (font) {
    // A font must not be deleted while it is selected, so the old one goes back first.
    if (old) SelectObject(dc, old);
    DeleteObject(font);
  }
  SetBkMode(dc, OPAQUE);
  ReleaseDC(window, dc);
}

// ---- dialogs ------------------------------------------------------------------------

PORTLAYER_API qlong os_do_dialog(HINSTANCE instance, platform_dlogobj* d) { return run_dialog(instance, d); }
PORTLAYER_API qlong os_do_alert(HINSTANCE instance, platform_dlogobj* d) { return run_dialog(instance, d); }

PORTLAYER_API qlong os_err_message(HMODULE module, qlong status, const char* message, qlong dialog_id) {
  error_dialog_record r;
  std::memset(&r, 0, sizeof r);
  os_get_module_file_name(module, r.name);
  r.message = message;
  r.status = status;
  // The dialog comes from the program's resources; module supplies just the file name shown.
  HINSTANCE program = os_get_appli_instance();
  if (!program) return 11;
  // The dialog is modal, so r on the stack outlives the procedure that reads it.
  INT_PTR result = DialogBoxParamA(program, MAKEINTRESOURCEA(dialog_id & 0xFFFF), nullptr, error_dialog_proc,
                                   reinterpret_cast<LPARAM>(&r));
  return result == -1 ? 11 : 0;
}
