// Window classes, windows, the message queue, menus and drawing of the
// stand-in, headless: each window's client area is a canvas of COLORREF
// pixels, and text output goes to the event log.
#include "standin_internal.h"

#include <algorithm>
#include <cstring>

namespace standin {

namespace {
constexpr LONG canvas_cap = 2048;  // widest and highest canvas kept

standin_window* new_window() {
  auto w = std::make_unique<standin_window>();
  standin_window* raw = w.get();
  st().windows.push_back(std::move(w));
  st().window_set.insert(raw);
  return raw;
}
}  // namespace

standin_window* desktop_window() {
  state& s = st();
  if (!s.desktop) {
    standin_window* d = new_window();
    d->desktop = true;
    d->visible = true;
    d->title = "desktop";
    d->window_rect = RECT{0, 0, s.screen_w, s.screen_h};
    d->client_w = s.screen_w;
    d->client_h = s.screen_h;
    s.desktop = d;
  }
  return s.desktop;
}

standin_window* live_window(HWND w) {
  if (!w || !st().window_set.count(w)) return nullptr;
  return w->alive ? w : nullptr;
}

// Gives a window the canvas of its client size, painted in `colour`.
void make_canvas(standin_window* w, COLORREF colour) {
  w->canvas_w = std::min(std::max<LONG>(w->client_w, 0), canvas_cap);
  w->canvas_h = std::min(std::max<LONG>(w->client_h, 0), canvas_cap);
  w->canvas.assign(std::size_t(w->canvas_w) * std::size_t(w->canvas_h), colour);
}

standin_window* new_child_window(standin_window* parent) {
  standin_window* w = new_window();
  w->parent = parent;
  if (parent) parent->children.push_back(w);
  return w;
}

standin_window* new_plain_window() { return new_window(); }

// Destroys a window and its children: WM_DESTROY to the window first, then
// to its children, as the system does.
void destroy(standin_window* w) {
  if (!w->alive || w->destroying) return;  // a DestroyWindow from its own WM_DESTROY
  w->destroying = true;
  if (w->dialog && w->dlgproc)
    w->dlgproc(w, WM_DESTROY, 0, 0);
  else if (w->proc)
    w->proc(w, WM_DESTROY, 0, 0);
  for (std::size_t i = 0; i < w->children.size(); ++i) destroy(w->children[i]);  // the list may grow
  w->alive = false;
  w->canvas.clear();
  w->canvas.shrink_to_fit();
  auto& q = st().queue;
  q.erase(std::remove_if(q.begin(), q.end(), [w](const MSG& m) { return m.hwnd == w; }), q.end());
}

}  // namespace standin

using namespace standin;

namespace {

standin_gdiobj* new_object(standin_gdiobj::kind_t kind, bool stock) {
  auto o = std::make_unique<standin_gdiobj>();
  o->kind = kind;
  o->stock = stock;
  standin_gdiobj* raw = o.get();
  st().objects.push_back(std::move(o));
  st().object_set.insert(raw);
  if (!stock) ++st().live_objects;
  return raw;
}

standin_gdiobj* valid_object(HGDIOBJ o) {
  if (!o || !st().object_set.count(o) || !o->live) return nullptr;
  return o;
}

standin_dc* live_dc(HDC dc) {
  if (!dc || !st().dc_set.count(dc) || !dc->live) return nullptr;
  return dc;
}

standin_gdiobj* default_font() {
  if (!st().stock_font) {
    standin_gdiobj* f = new_object(standin_gdiobj::FONT, true);
    f->face = "System";
    f->height = 16;
    f->weight = FW_NORMAL;
    st().stock_font = f;
  }
  return st().stock_font;
}

standin_gdiobj* default_brush() {
  if (!st().stock_brush) {
    standin_gdiobj* b = new_object(standin_gdiobj::BRUSH, true);
    b->colour = RGB(255, 255, 255);
    st().stock_brush = b;
  }
  return st().stock_brush;
}

// The colour of a brush: a brush object, or a system colour index + 1 given
// as a brush, as class registrations may do.
bool brush_colour(HBRUSH brush, COLORREF* out) {
  if (standin_gdiobj* b = valid_object(brush)) {
    if (b->kind != standin_gdiobj::BRUSH) return false;
    *out = b->colour;
    return true;
  }
  std::uintptr_t v = reinterpret_cast<std::uintptr_t>(brush);
  if (v >= 1 && v <= 31) {
    *out = GetSysColor(int(v - 1));
    return true;
  }
  return false;
}

void paint(standin_window* w, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, COLORREF c) {
  if (!w || w->canvas.empty()) return;
  x0 = std::max<std::int64_t>(x0, 0);
  y0 = std::max<std::int64_t>(y0, 0);
  x1 = std::min<std::int64_t>(x1, w->canvas_w);
  y1 = std::min<std::int64_t>(y1, w->canvas_h);
  for (std::int64_t y = y0; y < y1; ++y)
    for (std::int64_t x = x0; x < x1; ++x) w->canvas[std::size_t(y) * std::size_t(w->canvas_w) + std::size_t(x)] = c;
}

LRESULT control_message(standin_window* w, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SETTEXT:
      w->title = lparam ? reinterpret_cast<const char*>(lparam) : "";
      return TRUE;
    case WM_GETTEXT: {
      char* out = reinterpret_cast<char*>(lparam);
      if (!out || wparam == 0) return 0;
      std::size_t n = std::min<std::size_t>(w->title.size(), std::size_t(wparam) - 1);
      std::memcpy(out, w->title.data(), n);
      out[n] = '\0';
      return LRESULT(n);
    }
    case WM_GETTEXTLENGTH:
      return LRESULT(w->title.size());
    case BM_GETCHECK:
      return w->check;
    case BM_SETCHECK:
      w->check = UINT(wparam);
      return 0;
    case BM_GETSTATE:
      return w->check & BST_CHECKED;
    default:
      return 0;
  }
}

}  // namespace

// ---- classes and windows -----------------------------------------------------------------

STANDIN_API unsigned short RegisterClassA(const WNDCLASSA* wc) {
  static unsigned short next_atom = 0xC000;
  if (!wc || !wc->lpszClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (failing(STANDIN_FAIL_REGISTER_CLASS)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  auto key = std::make_pair(static_cast<const standin_module*>(wc->hInstance), std::string(wc->lpszClassName));
  if (st().classes.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto c = std::make_unique<standin_class>();
  c->wc = *wc;
  c->name = wc->lpszClassName;
  c->wc.lpszClassName = c->name.c_str();
  c->wc.lpszMenuName = nullptr;
  st().classes[key] = c.get();
  st().class_store.push_back(std::move(c));
  log_event("register_class " + key.second);
  if (++next_atom == 0) next_atom = 0xC000;
  return next_atom;
}

STANDIN_API BOOL GetClassInfoA(HINSTANCE instance, const char* class_name, WNDCLASSA* out) {
  if (!class_name) return FALSE;
  auto it = st().classes.find(std::make_pair(static_cast<const standin_module*>(instance), std::string(class_name)));
  if (it == st().classes.end()) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return FALSE;
  }
  if (out) *out = it->second->wc;
  return TRUE;
}

STANDIN_API HWND CreateWindowExA(DWORD ex_style, const char* class_name, const char* title, DWORD style, int x,
                                 int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                 void* param) {
  if (failing(STANDIN_FAIL_CREATE_WINDOW)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (!class_name) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  auto it = st().classes.find(std::make_pair(static_cast<const standin_module*>(instance), std::string(class_name)));
  if (it == st().classes.end()) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  standin_window* owner = nullptr;
  if (parent) {
    owner = live_window(parent);
    if (!owner) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
  }
  standin_class* cls = it->second;
  standin_window* w = new_child_window(owner);
  w->cls = cls;
  w->title = title ? title : "";
  w->style = style;
  w->ex_style = ex_style;
  w->instance = instance;
  w->proc = cls->wc.lpfnWndProc;
  w->visible = (style & WS_VISIBLE) != 0;
  w->window_rect = RECT{x, y, LONG(std::int64_t(x) + width), LONG(std::int64_t(y) + height)};
  state& s = st();
  LONG cw = std::max(width, 0), ch = std::max(height, 0);
  if (!owner) {
    cw = std::max<LONG>(cw - s.inset_l - s.inset_r, 0);
    ch = std::max<LONG>(ch - s.inset_t - s.inset_b, 0);
  }
  w->client_w = cw;
  w->client_h = ch;
  COLORREF back = standin_default_back_color();
  brush_colour(cls->wc.hbrBackground, &back);
  make_canvas(w, back);
  w->menu = menu;
  log_event("create_window " + w->title + " " + fmt_rect(w->window_rect) + " client " + std::to_string(cw) + "x" +
            std::to_string(ch));
  CREATESTRUCTA cs{param, instance, menu, parent, height, width, y, x, LONG(style), title, class_name, ex_style};
  if (w->proc && w->proc(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    destroy(w);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return w;
}

STANDIN_API BOOL ShowWindow(HWND window, int how) {
  standin_window* w = live_window(window);
  if (!w) return FALSE;
  BOOL was = w->visible ? TRUE : FALSE;
  w->visible = how != 0;
  log_event("show_window " + w->title + " " + std::to_string(how));
  return was;
}

STANDIN_API BOOL DestroyWindow(HWND window) {
  standin_window* w = live_window(window);
  if (!w || w->desktop) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  log_event("destroy_window " + w->title);
  destroy(w);
  return TRUE;
}

STANDIN_API BOOL IsWindow(HWND window) { return live_window(window) ? TRUE : FALSE; }

STANDIN_API BOOL GetClientRect(HWND window, RECT* out) {
  standin_window* w = live_window(window);
  if (!w || !out) return FALSE;
  *out = RECT{0, 0, w->client_w, w->client_h};
  return TRUE;
}

STANDIN_API BOOL GetWindowRect(HWND window, RECT* out) {
  standin_window* w = live_window(window);
  if (!w || !out) return FALSE;
  *out = w->window_rect;
  return TRUE;
}

STANDIN_API int GetWindowTextA(HWND window, char* out, int size) {
  standin_window* w = live_window(window);
  if (!out || size <= 0) return 0;
  out[0] = '\0';
  if (!w) return 0;
  return int(control_message(w, WM_GETTEXT, WPARAM(size), reinterpret_cast<LPARAM>(out)));
}

STANDIN_API BOOL SetWindowTextA(HWND window, const char* text) {
  standin_window* w = live_window(window);
  if (!w) return FALSE;
  w->title = text ? text : "";
  return TRUE;
}

STANDIN_API HWND GetDesktopWindow(void) { return desktop_window(); }

STANDIN_API LONG_PTR GetWindowLongPtrA(HWND window, int index) {
  standin_window* w = live_window(window);
  if (!w || index != GWL_USERDATA) {
    SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return 0;
  }
  return w->userdata;
}

STANDIN_API LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  standin_window* w = live_window(window);
  if (!w || index != GWL_USERDATA) {
    SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return 0;
  }
  LONG_PTR old = w->userdata;
  w->userdata = value;
  return old;
}

STANDIN_API std::uintptr_t GetClassLongPtrA(HWND window, int index) {
  standin_window* w = live_window(window);
  if (!w || !w->cls || index != GCL_HBRBACKGROUND) return 0;
  return reinterpret_cast<std::uintptr_t>(w->cls->wc.hbrBackground);
}

STANDIN_API LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE && live_window(window)) DestroyWindow(window);
  return 0;
}

// ---- messages ------------------------------------------------------------------------------

STANDIN_API BOOL PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (window && !live_window(window)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  MSG m{};
  m.hwnd = window;
  m.message = message;
  m.wParam = wparam;
  m.lParam = lparam;
  st().queue.push_back(m);
  return TRUE;
}

STANDIN_API LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  standin_window* w = live_window(window);
  if (!w) return 0;
  if (w->control) return control_message(w, message, wparam, lparam);
  if (w->dialog) return w->dlgproc ? w->dlgproc(w, message, wparam, lparam) : 0;
  if (w->proc) return w->proc(w, message, wparam, lparam);
  return DefWindowProcA(w, message, wparam, lparam);
}

namespace {
bool matches(const MSG& m, HWND window, UINT first, UINT last) {
  if (window && m.hwnd != window) return false;
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}
}  // namespace

STANDIN_API BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
  auto& q = st().queue;
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (!matches(*it, window, first, last)) continue;
    if (msg) *msg = *it;
    if (remove & PM_REMOVE) q.erase(it);
    return TRUE;
  }
  return FALSE;
}

STANDIN_API BOOL GetMessageA(MSG* msg, HWND window, UINT first, UINT last) {
  MSG m{};
  if (!PeekMessageA(&m, window, first, last, PM_REMOVE)) {
    if (msg) *msg = MSG{};
    return -1;
  }
  if (msg) *msg = m;
  return m.message == WM_QUIT ? FALSE : TRUE;
}

STANDIN_API BOOL TranslateMessage(const MSG*) { return FALSE; }

STANDIN_API LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  standin_window* w = live_window(msg->hwnd);
  if (!w) return 0;
  return SendMessageA(w, msg->message, msg->wParam, msg->lParam);
}

STANDIN_API HDC BeginPaint(HWND window, PAINTSTRUCT* ps) {
  HDC dc = GetDC(window);
  if (ps) {
    ps->hdc = dc;
    ps->fErase = FALSE;
    ps->rcPaint = RECT{};
    GetClientRect(window, &ps->rcPaint);
  }
  if (dc) log_event("begin_paint " + window->title);
  return dc;
}

STANDIN_API BOOL EndPaint(HWND window, const PAINTSTRUCT* ps) {
  if (!ps || !ps->hdc) return FALSE;
  return ReleaseDC(window, ps->hdc) ? TRUE : FALSE;
}

STANDIN_API DWORD GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW: return standin_default_back_color();
    case 8: return RGB(0, 0, 0);        // window text
    case 15: return RGB(240, 240, 240);  // button face
    default: return RGB(192, 192, 192);
  }
}

STANDIN_API HBRUSH GetSysColorBrush(int index) {
  auto& stock = st().stock_brushes;
  auto it = stock.find(index);
  if (it != stock.end()) return it->second;
  standin_gdiobj* b = new_object(standin_gdiobj::BRUSH, true);
  b->colour = GetSysColor(index);
  stock[index] = b;
  return b;
}

// ---- menus ----------------------------------------------------------------------------------

namespace {
standin_menu* valid_menu(HMENU m) { return m && st().menu_set.count(m) ? m : nullptr; }
standin_menu* new_menu() {
  auto m = std::make_unique<standin_menu>();
  standin_menu* raw = m.get();
  st().menus.push_back(std::move(m));
  st().menu_set.insert(raw);
  return raw;
}
}  // namespace

STANDIN_API HMENU GetMenu(HWND window) {
  standin_window* w = live_window(window);
  return w ? w->menu : nullptr;
}

STANDIN_API HMENU GetSubMenu(HMENU menu, int position) {
  standin_menu* m = valid_menu(menu);
  if (!m || position < 0 || std::size_t(position) >= m->items.size()) return nullptr;
  return m->items[std::size_t(position)].sub;
}

STANDIN_API int GetMenuItemCount(HMENU menu) {
  standin_menu* m = valid_menu(menu);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  return int(m->items.size());
}

STANDIN_API BOOL AppendMenuA(HMENU menu, UINT, std::uintptr_t id, const char* text) {
  standin_menu* m = valid_menu(menu);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  standin_menu::item it;
  it.text = text ? text : "";
  it.id = id;
  m->items.push_back(it);
  log_event("append_menu " + it.text + " " + std::to_string(id));
  return TRUE;
}

STANDIN_API HMENU standin_attach_menu(HWND window, int submenus) {
  standin_window* w = live_window(window);
  if (!w) return nullptr;
  standin_menu* bar = new_menu();
  for (int i = 0; i < submenus; ++i) {
    standin_menu::item it;
    it.text = "menu " + std::to_string(i);
    it.sub = new_menu();
    bar->items.push_back(it);
  }
  w->menu = bar;
  return bar;
}

STANDIN_API const char* standin_menu_item_text(HMENU menu, int position) {
  standin_menu* m = valid_menu(menu);
  if (!m || position < 0 || std::size_t(position) >= m->items.size()) return nullptr;
  return m->items[std::size_t(position)].text.c_str();
}

STANDIN_API std::uintptr_t standin_menu_item_id(HMENU menu, int position) {
  standin_menu* m = valid_menu(menu);
  if (!m || position < 0 || std::size_t(position) >= m->items.size()) return 0;
  return m->items[std::size_t(position)].id;
}

// ---- drawing ---------------------------------------------------------------------------------

STANDIN_API HDC GetDC(HWND window) {
  standin_window* w = window ? live_window(window) : desktop_window();
  if (!w) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (w->desktop && failing(STANDIN_FAIL_DESKTOP_DC)) return nullptr;
  auto dc = std::make_unique<standin_dc>();
  dc->window = w;
  dc->font = default_font();
  dc->brush = default_brush();
  standin_dc* raw = dc.get();
  st().dcs.push_back(std::move(dc));
  st().dc_set.insert(raw);
  ++st().live_dcs;
  return raw;
}

STANDIN_API int ReleaseDC(HWND window, HDC dc) {
  standin_dc* d = live_dc(dc);
  if (!d) return 0;
  standin_window* w = window ? window : desktop_window();
  if (d->window != w) return 0;
  d->live = false;
  --st().live_dcs;
  return 1;
}

STANDIN_API int GetDeviceCaps(HDC dc, int index) {
  if (!live_dc(dc)) return 0;
  if (index == HORZRES) return st().screen_w;
  if (index == VERTRES) return st().screen_h;
  return 0;
}

STANDIN_API HBRUSH CreateSolidBrush(COLORREF colour) {
  if (failing(STANDIN_FAIL_CREATE_BRUSH)) return nullptr;
  standin_gdiobj* b = new_object(standin_gdiobj::BRUSH, false);
  b->colour = colour & 0xFFFFFFu;
  return b;
}

STANDIN_API HFONT CreateFontA(int height, int width, int, int, int weight, DWORD italic, DWORD underline,
                              DWORD strike, DWORD charset, DWORD, DWORD, DWORD, DWORD pitch_and_family,
                              const char* face) {
  if (failing(STANDIN_FAIL_CREATE_FONT)) return nullptr;
  standin_gdiobj* f = new_object(standin_gdiobj::FONT, false);
  f->height = height;
  f->width = width;
  f->weight = weight;
  f->italic = italic;
  f->underline = underline;
  f->strike = strike;
  f->charset = charset;
  f->pitch = pitch_and_family;
  f->face = face ? face : "";
  log_event("create_font \"" + f->face + "\" " + std::to_string(height) + " " + std::to_string(width) + " " +
            std::to_string(weight));
  return f;
}

STANDIN_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  standin_dc* d = live_dc(dc);
  standin_gdiobj* o = valid_object(object);
  if (!d || !o) return nullptr;
  standin_gdiobj** slot = o->kind == standin_gdiobj::FONT ? &d->font : &d->brush;
  standin_gdiobj* old = *slot;
  *slot = o;
  return old;
}

STANDIN_API BOOL DeleteObject(HGDIOBJ object) {
  standin_gdiobj* o = valid_object(object);
  if (!o) return FALSE;
  if (o->stock) return TRUE;
  o->live = false;
  --st().live_objects;
  return TRUE;
}

STANDIN_API int GetObjectA(HGDIOBJ object, int size, void* out) {
  standin_gdiobj* o = valid_object(object);
  if (!o || o->kind != standin_gdiobj::BRUSH) return 0;
  if (!out) return int(sizeof(LOGBRUSH));
  if (size < int(sizeof(LOGBRUSH))) return 0;
  LOGBRUSH lb{BS_SOLID, o->colour, 0};
  std::memcpy(out, &lb, sizeof lb);
  return int(sizeof lb);
}

STANDIN_API int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  standin_dc* d = live_dc(dc);
  COLORREF c = 0;
  if (!d || !rect || !brush_colour(brush, &c)) return 0;
  if (!d->window->alive) return 0;
  paint(d->window, rect->left, rect->top, rect->right, rect->bottom, c);
  return 1;
}

STANDIN_API int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  standin_dc* d = live_dc(dc);
  COLORREF c = 0;
  if (!d || !rect || !brush_colour(brush, &c)) return 0;
  if (!d->window->alive) return 0;
  const RECT& r = *rect;
  if (r.right <= r.left || r.bottom <= r.top) return 1;
  standin_window* w = d->window;
  const std::int64_t l = r.left, t = r.top, rt = r.right, b = r.bottom;
  paint(w, l, t, rt, t + 1, c);
  paint(w, l, b - 1, rt, b, c);
  paint(w, l, t, l + 1, b, c);
  paint(w, rt - 1, t, rt, b, c);
  return 1;
}

STANDIN_API COLORREF SetTextColor(HDC dc, COLORREF colour) {
  standin_dc* d = live_dc(dc);
  if (!d) return 0xFFFFFFFFu;
  COLORREF old = d->text_colour;
  d->text_colour = colour;
  log_event("set_text_color " + fmt_colour(colour));
  return old;
}

STANDIN_API int SetBkMode(HDC dc, int mode) {
  standin_dc* d = live_dc(dc);
  if (!d) return 0;
  int old = d->bk_mode;
  d->bk_mode = mode;
  log_event(std::string("set_bk_mode ") + (mode == TRANSPARENT ? "transparent" : mode == OPAQUE ? "opaque" : "?"));
  return old;
}

STANDIN_API int DrawTextA(HDC dc, const char* text, int count, RECT* rect, UINT format) {
  standin_dc* d = live_dc(dc);
  if (!d || !text || !rect) return 0;
  std::string s = count < 0 ? std::string(text) : std::string(text, std::strlen(text) < std::size_t(count)
                                                                        ? std::strlen(text)
                                                                        : std::size_t(count));
  const standin_gdiobj* f = d->font;
  log_event("draw_text \"" + s + "\" " + fmt_rect(*rect) + " font \"" + f->face + "\" " + std::to_string(f->height) +
            "x" + std::to_string(f->width) + " colour " + fmt_colour(d->text_colour) + " format " +
            std::to_string(format) + " window " + d->window->title);
  return f->height > 0 ? f->height : 16;
}

// ---- inspection and settings ----------------------------------------------------------------------

STANDIN_API COLORREF standin_default_back_color(void) { return RGB(255, 255, 255); }

STANDIN_API int standin_live_gdi_objects(void) { return st().live_objects; }
STANDIN_API int standin_live_dcs(void) { return st().live_dcs; }
STANDIN_API int standin_pending_messages(void) { return int(st().queue.size()); }

STANDIN_API int standin_window_count(void) {
  int n = 0;
  for (auto& w : st().windows)
    if (w->alive && !w->desktop && !w->control) ++n;
  return n;
}

STANDIN_API HWND standin_find_window(const char* title) {
  if (!title) return nullptr;
  auto& ws = st().windows;
  for (auto it = ws.rbegin(); it != ws.rend(); ++it)
    if ((*it)->alive && !(*it)->desktop && !(*it)->control && (*it)->title == title) return it->get();
  return nullptr;
}

STANDIN_API const char* standin_window_title(HWND window) {
  if (!window || !st().window_set.count(window)) return nullptr;
  return window->title.c_str();
}

STANDIN_API COLORREF standin_pixel(HWND window, LONG x, LONG y) {
  standin_window* w = live_window(window);
  if (!w || x < 0 || y < 0 || x >= w->canvas_w || y >= w->canvas_h) return 0xFFFFFFFFu;
  return w->canvas[std::size_t(y) * std::size_t(w->canvas_w) + std::size_t(x)];
}

STANDIN_API void standin_set_screen(LONG width, LONG height) {
  state& s = st();
  s.screen_w = std::max<LONG>(width, 0);
  s.screen_h = std::max<LONG>(height, 0);
  standin_window* d = desktop_window();
  d->window_rect = RECT{0, 0, s.screen_w, s.screen_h};
  d->client_w = s.screen_w;
  d->client_h = s.screen_h;
}

STANDIN_API void standin_set_frame_insets(LONG left, LONG top, LONG right, LONG bottom) {
  state& s = st();
  s.inset_l = left;
  s.inset_t = top;
  s.inset_r = right;
  s.inset_b = bottom;
}
