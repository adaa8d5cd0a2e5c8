// plugbase: the base class of every plug-in object (identity, country
// strings and dialogs, the "Plug Info" window and its progress bar) and the
// growable element array.
//
// Copies of a plug-in object share the info window and the progress bar of
// their source. Only one of them may release these, and none may draw into a
// bar or window another copy already released. Hence the process-wide tables
// below: a bar or link is used or freed only while it is registered, a bar
// only together with the window it was made for, and a window only while
// IsWindow says it exists (window handles are never reused).

#include "quilan_plug.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <set>

namespace {

constexpr qlong status_ok = 0;
constexpr qlong status_no_window = 9;
constexpr qlong status_missing = 11;
constexpr qlong status_cancelled = 14;

constexpr int countries = 12;
constexpr int country_ids = 500;
constexpr std::int64_t max_resource_id = 0xFFFF;

// A resource id must fit the 16 bits of a resource id.
bool resource_id_ok(std::int64_t id) { return id >= 0 && id <= max_resource_id; }

bool country_ok(control_country c) { return c >= 0 && c < countries; }

// Bounded copy: at most `room - 1` characters and a NUL.
void copy_bounded(char* destination, const char* source, std::size_t room) {
  if (!destination || room == 0) return;
  std::size_t n = 0;
  if (source) {
    while (n + 1 < room && source[n] != '\0') ++n;
    std::memcpy(destination, source, n);
  }
  destination[n] = '\0';
}

}  // namespace

// ---- progress bar ------------------------------------------------------------------

class progress_bar {
 public:
  progress_bar(HWND* window, RECT* bar, COLORREF* frame)
      : window(window), bar(*bar), drawn(0), frame(*frame) {}

  void draw_frame();
  void update(qlong percent);

  HWND* window;  // the owner's info_window field
  RECT bar;      // client coordinates
  qlong drawn;   // pixels painted from the left edge
  COLORREF frame;
};

void progress_bar::draw_frame() {
  if (!window || !*window) return;
  HDC dc = os_get_device_context(*window);
  if (!dc) return;
  os_frame_rectangle(dc, &bar, &frame);
  os_release_device_context(*window, dc);
}

void progress_bar::update(qlong percent) {
  if (!window || !*window) return;
  HWND w = *window;
  HDC dc = os_get_device_context(w);
  if (!dc) return;
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  if (percent == 0) {
    COLORREF back = 0;
    os_get_back_color(w, &back);
    os_fill_rectangle(dc, &bar, &back);
    os_frame_rectangle(dc, &bar, &frame);
    drawn = 0;
  }
  const std::int64_t width = std::int64_t(bar.right) - bar.left;
  const qlong x = qlong(width * percent / 100);
  if (x > drawn) {
    COLORREF light, white, dark;
    os_set_rgb_color(&light, 0, 226, 255);
    os_set_rgb_color(&white, 255, 255, 255);
    os_set_rgb_color(&dark, 0, 171, 194);
    const LONG left = bar.left + drawn;
    const LONG right = bar.left + x;
    RECT r1{left, bar.top + 1, right, bar.top + 2};
    RECT r3{left, bar.top + 3, right, bar.top + 4};
    RECT r5{left, bar.top + 5, right, bar.top + 7};
    os_fill_rectangle(dc, &r1, &light);
    os_fill_rectangle(dc, &r3, &white);
    os_fill_rectangle(dc, &r5, &dark);
  }
  os_release_device_context(w, dc);
  drawn = x;
}

// ---- info window link ----------------------------------------------------------------

namespace {

struct info_window_link {
  HWND window;
  WNDPROC proc;
  quilan_plug* owner;
};

// Bars alive, each with the window it was made for; links alive.
std::map<progress_bar*, HWND>& live_bars() {
  static std::map<progress_bar*, HWND> bars;
  return bars;
}
std::set<info_window_link*>& live_links() {
  static std::set<info_window_link*> links;
  return links;
}

info_window_link* link_of(HWND window) {
  if (!window || !IsWindow(window)) return nullptr;
  auto* link = reinterpret_cast<info_window_link*>(os_get_info_window(window));
  if (!link || !live_links().count(link) || link->window != window) return nullptr;
  return link;
}

}  // namespace

// Reaches the protected state of quilan_plug for the window procedure and
// the bar bookkeeping.
struct quilan_plug_access {
  static qlong& cancel_flag(quilan_plug& p) { return p.cancel_requested; }
  static void paint(quilan_plug& p) { p.show_identity(); }
};

static LRESULT info_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(window, &ps);
      if (info_window_link* link = link_of(window)) {
        if (link->owner) quilan_plug_access::paint(*link->owner);
      }
      EndPaint(window, &ps);
      return 0;
    }
    case WM_KEYDOWN:
      if ((wparam & 0xFF) == VK_ESCAPE) {
        if (info_window_link* link = link_of(window)) {
          if (link->owner) quilan_plug_access::cancel_flag(*link->owner) = 1;
        }
      }
      return 0;
    case WM_CREATE:
    case WM_DESTROY:
    case WM_QUIT:
    case WM_COMMAND:
      return 0;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

// ---- quilan_plug -------------------------------------------------------------------

quilan_plug::quilan_plug(HINSTANCE instance, quilan_callback* host)
    : interf_hook(0),
      host(host),
      data(nullptr),
      data_tag(0x20202020),
      country(1),
      instance(instance),
      info_window(nullptr),
      info_rect{0, 0, 0, 0},
      progress_bar(nullptr),
      cancel_requested(0) {
  // Cleared so that a paint before show_plug_identity draws an empty text.
  std::memset(identity_text, 0, sizeof identity_text);
}

quilan_plug::quilan_plug(const quilan_plug& other)
    : interf_hook(other.interf_hook),
      host(other.host),
      data(other.data),
      data_tag(other.data_tag),
      country(other.country),
      instance(other.instance),
      info_window(other.info_window),
      info_rect(other.info_rect),
      progress_bar(other.progress_bar),
      cancel_requested(other.cancel_requested) {
  std::memcpy(identity_text, other.identity_text, sizeof identity_text);
}

quilan_plug& quilan_plug::operator=(const quilan_plug& other) {
  if (this == &other) return *this;
  interf_hook = other.interf_hook;
  host = other.host;
  data = other.data;
  data_tag = other.data_tag;
  country = other.country;
  instance = other.instance;
  info_window = other.info_window;
  info_rect = other.info_rect;
  progress_bar = other.progress_bar;
  std::memcpy(identity_text, other.identity_text, sizeof identity_text);
  cancel_requested = other.cancel_requested;
  return *this;
}

quilan_plug::~quilan_plug() {
  // Nothing is released, but a window that outlives this object must not
  // call back into it.
  if (info_window_link* link = link_of(info_window)) {
    if (link->owner == this) link->owner = nullptr;
  }
  if (progress_bar) {
    auto it = live_bars().find(progress_bar);
    if (it != live_bars().end() && progress_bar->window == &info_window) progress_bar->window = nullptr;
  }
}

HINSTANCE quilan_plug::get_instance() { return instance; }

void quilan_plug::erreur(qlong) {}

void quilan_plug::set_interf_hook(qlong hook) { interf_hook = hook; }

qlong quilan_plug::get_interf_hook() { return interf_hook; }

void quilan_plug::get_data(void** out_data, qulong* tag) {
  if (out_data) *out_data = data;
  if (tag) *tag = data_tag;
}

void quilan_plug::set_data(void* new_data, qlong tag) {
  data = new_data;
  data_tag = qulong(tag);
}

void quilan_plug::get_name(char* name) {
  if (!name) return;
  char text[512];
  get_intl_string(100, 1, text);
  copy_bounded(name, text, 260);
}

qlong quilan_plug::get_kind() { return qlong(four_cc("root")); }

qlong quilan_plug::init(std::uintptr_t) {
  qlong r = show_info();
  show_plug_identity();
  return r;
}

qlong quilan_plug::action(qulong) { return 0; }

// The bar, when it is registered and belongs to the window this object holds.
static bool bar_usable(progress_bar* bar, HWND window) {
  if (!bar) return false;
  auto it = live_bars().find(bar);
  return it != live_bars().end() && it->second == window && window && IsWindow(window);
}

// Frees the bar when it is registered for this window (alive or not): no
// other copy can use it then. A bar some copy already freed is only forgotten.
static void release_bar(progress_bar*& bar, HWND window) {
  if (bar) {
    auto it = live_bars().find(bar);
    if (it != live_bars().end() && it->second == window) {
      live_bars().erase(it);
      delete bar;
    }
  }
  bar = nullptr;
}

qlong quilan_plug::terminate() {
  release_bar(progress_bar, info_window);
  hide_info();
  return 0;
}

qulong quilan_plug::get_competence() { return 0; }

void quilan_plug::get_filter_type(qulong* type, qulong* extension) {
  if (type) *type = 0;
  if (extension) *extension = 0;
}

void quilan_plug::get_error_text(qlong status, char* text) {
  if (!text) return;
  text[0] = '\0';
  // A text the plug-in keeps for this status: its country block, then block 0.
  const int own = status_text_base_id(status);
  if (own >= 0) {
    if (country_ok(country) && os_get_ind_string(instance, map_country(own), 0, text) == 0) return;
    text[0] = '\0';
    if (os_get_ind_string(instance, own, 0, text) == 0) return;
    text[0] = '\0';
  }
  const std::int64_t index = std::int64_t(status) + 2001;
  if (!resource_id_ok(index)) {
    // No string id can hold it: a missing resource.
    os_err_message(host ? host->error_module() : nullptr, status_missing, "Resource not found", 103);
    return;
  }
  get_intl_string(0, qlong(index), text);
}

HWND quilan_plug::get_info_window() { return info_window; }

qlong quilan_plug::show_info() {
  // A window left from an earlier init goes first, with its bar.
  if (info_window) {
    release_bar(progress_bar, info_window);
    hide_info();
  }
  qlong w = 100, h = 100;
  os_get_screen_extent(&w, &h);
  info_rect.left = w / 8;
  info_rect.top = h - 100;
  info_rect.right = qlong(std::int64_t(w) * 7 / 8);
  info_rect.bottom = h - 30;
  info_window = os_new_window("Plug Info", &info_rect, instance, info_window_proc, nullptr);
  if (!info_window) return status_no_window;
  auto* link = new (std::nothrow) info_window_link{info_window, info_window_proc, this};
  if (!link) return status_ok;
  live_links().insert(link);
  os_set_info_window(info_window, reinterpret_cast<LONG_PTR>(link));
  os_show_window(info_window);
  os_get_client_rect(info_window, &info_rect);
  return status_ok;
}

void quilan_plug::hide_info() {
  if (info_window && IsWindow(info_window)) {
    info_window_link* link = link_of(info_window);
    os_destroy_window(info_window);
    if (link) {
      live_links().erase(link);
      delete link;
    }
  }
  info_window = nullptr;
}

void quilan_plug::show_identity() {
  if (!info_window || !IsWindow(info_window)) return;
  RECT r{0, 0, info_rect.right - info_rect.left, info_rect.bottom - info_rect.top};
  COLORREF black;
  os_set_rgb_color(&black, 0, 0, 0);
  os_draw_text(info_window, identity_text, &r, 5, 12, &black);
}

void quilan_plug::show_plug_identity() {
  char text[512];
  get_intl_string(100, 2, text);
  show_plug_identity(text);
}

void quilan_plug::show_plug_identity(const char* text) {
  if (text != identity_text) copy_bounded(identity_text, text, sizeof identity_text);
  show_identity();
}

qlong quilan_plug::show_progress(qlong percent) {
  os_poll_and_dispatch_event();
  if (cancel_requested == 1) {
    cancel_requested = 0;
    if (host) host->cancel();
    return status_cancelled;
  }
  if (progress_bar) {
    if (bar_usable(progress_bar, info_window)) {
      progress_bar->window = &info_window;  // a copy draws through its own field
      progress_bar->update(percent);
      return status_ok;
    }
    // Released by a copy, or made for a window that is gone.
    release_bar(progress_bar, info_window);
  }
  if (info_window && IsWindow(info_window)) {
    const std::int64_t w = std::int64_t(info_rect.right) - info_rect.left;
    const std::int64_t bw = 3 * w / 4;
    const std::int64_t cx = info_rect.left + w / 2;
    const std::int64_t cy = std::int64_t(info_rect.bottom) - 10;
    RECT bar{LONG(cx - bw / 2 - info_rect.left), LONG(cy - 4 - info_rect.top),
             LONG(cx + bw / 2 - info_rect.left), LONG(cy + 4 - info_rect.top)};
    COLORREF frame;
    os_set_rgb_color(&frame, 0, 0, 0);
    progress_bar = new (std::nothrow) class progress_bar(&info_window, &bar, &frame);
    if (progress_bar) {
      live_bars()[progress_bar] = info_window;
      progress_bar->draw_frame();
    }
  }
  return status_ok;
}

void quilan_plug::set_host_country(control_country c) { country = c; }

void quilan_plug::get_intl_string(qlong id, qlong index, char* text) {
  if (!text) return;
  text[0] = '\0';
  if (country_ok(country)) {
    const int mapped_id = map_country(id);
    const std::int64_t mapped = std::int64_t(mapped_id) + index;
    if (resource_id_ok(mapped) && os_get_ind_string(instance, mapped_id, index, text) == 0) return;
    text[0] = '\0';
  }
  const std::int64_t plain = std::int64_t(id) + index;
  if (resource_id_ok(plain) && os_get_ind_string(instance, id, index, text) == 0) return;
  text[0] = '\0';
  os_err_message(host ? host->error_module() : nullptr, status_missing, "Resource not found", 103);
}

// Runs dialog `base` of the country block on `run`, then of block 0 on
// `fallback`; the error dialog when neither exists.
static void run_intl(quilan_plug& plug, HINSTANCE instance, quilan_callback* host, control_country country,
                     platform_dlogobj* run, platform_dlogobj* fallback, qlong base, bool alert) {
  auto show = alert ? os_do_alert : os_do_dialog;
  const std::int64_t base_id = base & 0xFFFF;
  if (country_ok(country)) {
    const std::int64_t mapped = plug.map_country(int(base_id));
    if (resource_id_ok(mapped)) {
      run->dialog_id = qlong(mapped);
      qlong status = show(instance, run);
      run->dialog_id = base;
      if (status == 0) return;
    }
  }
  fallback->dialog_id = base;
  if (show(instance, fallback) == 0) return;
  os_err_message(host ? host->error_module() : nullptr, status_missing, "Resource not found", 103);
}

void quilan_plug::show_intl_dialog(platform_dlogobj* d) {
  if (!d) return;
  const qlong kept = d->dialog_id;
  run_intl(*this, instance, host, country, d, d, kept, false);
  d->dialog_id = kept;
}

void quilan_plug::show_intl_alert(platform_dlogobj* d) {
  if (!d) return;
  const qlong kept = d->dialog_id;
  platform_dlogobj head = *d;
  run_intl(*this, instance, host, country, &head, d, kept, true);
  d->dialog_id = kept;
}

int quilan_plug::map_country(int id) {
  // Wide arithmetic, cut to int the way two's complement does.
  const std::int64_t mapped = std::int64_t(id) + std::int64_t(country_ids) * country;
  return int(std::uint32_t(std::uint64_t(mapped)));
}

qlong quilan_plug::get_version() { return 0x20000; }

void quilan_plug::copy_str(char* destination, const char* source) {
  if (!destination || !source) return;
  os_copy_c2cstr(destination, source);
}

void quilan_plug::copy_str(char* destination, const char* source, std::size_t room) {
  copy_bounded(destination, source, room);
}

extern "C" PLUGBASE_API quilan_plug* main_entry(HINSTANCE module, quilan_callback* host) {
  if (!host) return nullptr;
  return new (std::nothrow) quilan_plug(module, host);
}

// ---- tableau_dyn ----------------------------------------------------------------------

namespace {
constexpr std::uint64_t max_bytes = 0xFFFFFFFFu;
}

tableau_dyn::tableau_dyn(void* buffer, qlong size, qlong element_size)
    : tab(nullptr), alloc(0), used(0), count(0), elem_size(element_size > 0 ? qulong(element_size) : 0) {
  if (buffer) {
    tab = static_cast<char*>(buffer);
    alloc = used = size > 0 ? qulong(size) : 0;
    count = elem_size ? used / elem_size : 0;
  } else {
    tab = static_cast<char*>(std::malloc(1024));
    alloc = tab ? 1024 : 0;
  }
}

tableau_dyn::tableau_dyn(const tableau_dyn& other)
    : tab(nullptr), alloc(0), used(0), count(0), elem_size(other.elem_size) {
  *this = other;
}

tableau_dyn::~tableau_dyn() { std::free(tab); }

tableau_dyn& tableau_dyn::operator=(const tableau_dyn& other) {
  if (this == &other) return *this;
  char* copy = nullptr;
  if (other.tab) {
    copy = static_cast<char*>(std::malloc(other.alloc ? other.alloc : 1));
    if (!copy) return *this;  // out of memory: this array stays as it was
    if (other.used) std::memcpy(copy, other.tab, other.used);
  }
  std::free(tab);
  tab = copy;
  alloc = other.alloc;
  used = other.used;
  count = other.count;
  elem_size = other.elem_size;
  return *this;
}

qlong tableau_dyn::resize(qulong n) {
  // Never a NULL buffer: an array emptied by delete_info must still grow.
  char* fresh = static_cast<char*>(std::malloc(n ? n : 1));
  if (!fresh) return 0;
  const qulong keep = alloc < n ? alloc : n;
  if (tab && keep) std::memcpy(fresh, tab, keep);
  std::free(tab);
  tab = fresh;
  alloc = n;
  if (used > alloc) used = alloc;
  return 1;
}

short tableau_dyn::add_info(const void* element, qulong length) {
  if (!tab) return 0;
  if (length && !element) return 0;
  const std::uint64_t needed = std::uint64_t(used) + length;
  if (needed > max_bytes) return 0;
  if (alloc < needed) {
    const std::uint64_t grown = needed + 1024;
    if (grown > max_bytes) return 0;
    if (!resize(qulong(grown))) return 0;
  }
  if (length) std::memcpy(tab + used, element, length);
  used += length;
  count += 1;
  return 1;
}

short tableau_dyn::add_info(const void* element) { return add_info(element, elem_size); }

void tableau_dyn::get_info(qulong i, void* out) {
  void* at = get_adresse_elem(i);
  if (at && out && elem_size) std::memcpy(out, at, elem_size);
}

void* tableau_dyn::get_adresse_elem(qulong i) {
  if (!tab || i >= count) return nullptr;
  const std::uint64_t start = std::uint64_t(i) * elem_size;
  if (start + elem_size > used) return nullptr;
  return tab + start;
}

void tableau_dyn::delete_info(qulong i) {
  if (count == 0 || i >= count || !tab) return;
  const std::uint64_t start = std::uint64_t(i) * elem_size;
  std::uint64_t end = start + elem_size;
  if (start < used) {
    if (end > used) end = used;
    std::memmove(tab + start, tab + end, std::size_t(used - end));
  }
  count -= 1;
  const std::uint64_t remaining = std::uint64_t(count) * elem_size;
  const qulong target = qulong(remaining < used ? remaining : used);
  alloc = used = target;  // the old, larger buffer stays when resize fails
  resize(target);
}

qulong tableau_dyn::get_count() { return count; }

qulong tableau_dyn::get_taille_prise() { return used; }

char* tableau_dyn::get_tab() { return tab; }

void tableau_dyn::clear_all_info() { count = used = 0; }
