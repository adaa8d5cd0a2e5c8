// State shared by the stand-in's source files. Every record (module, window,
// drawing context, brush, font, menu) lives until the process ends, so a
// handle given out never dangles and is never reused; a destroyed or deleted
// one is only marked.
#pragma once

#include "standin_control.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

struct standin_module {
  std::string path;   // absolute path ("" for a synthetic module without one)
  void* dl = nullptr;        // dlopen handle, NULL for synthetic modules
  void* link_map = nullptr;  // the library's link map, to tell its own symbols
  const standin_resources* resources = nullptr;
  bool program = false;
};

struct standin_class {
  WNDCLASSA wc{};
  std::string name;
};

struct standin_menu {
  struct item {
    std::string text;
    std::uintptr_t id = 0;
    standin_menu* sub = nullptr;
  };
  std::vector<item> items;
};

struct standin_window {
  bool alive = true;
  bool destroying = false;  // WM_DESTROY is being sent
  bool desktop = false;
  bool dialog = false;
  bool control = false;
  standin_class* cls = nullptr;  // NULL for dialogs, controls and the desktop
  std::string title;             // caption, or a control's text
  DWORD style = 0, ex_style = 0;
  HINSTANCE instance = nullptr;
  WNDPROC proc = nullptr;
  DLGPROC dlgproc = nullptr;
  standin_window* parent = nullptr;
  RECT window_rect{};
  LONG client_w = 0, client_h = 0;
  std::vector<COLORREF> canvas;  // client_w x client_h while alive
  LONG canvas_w = 0, canvas_h = 0;
  LONG_PTR userdata = 0;
  standin_menu* menu = nullptr;
  bool visible = false;
  // controls
  int ctrl_kind = STANDIN_STATIC;
  std::int32_t ctrl_id = 0;
  UINT check = BST_UNCHECKED;
  std::vector<standin_window*> children;
  // modal dialogs
  std::int32_t dialog_id = 0;
  bool ended = false;
  INT_PTR end_value = 0;
};

struct standin_dc {
  bool live = true;
  standin_window* window = nullptr;
  standin_gdiobj* font = nullptr;
  standin_gdiobj* brush = nullptr;
  COLORREF text_colour = 0;
  int bk_mode = OPAQUE;
};

struct standin_gdiobj {
  enum kind_t { BRUSH, FONT } kind = BRUSH;
  bool live = true;
  bool stock = false;
  COLORREF colour = 0;
  int height = 0, width = 0, weight = 0;
  DWORD italic = 0, underline = 0, strike = 0, charset = 0, pitch = 0;
  std::string face;
};

struct standin_find {
  std::vector<std::string> names;
  std::vector<DWORD> attributes;
  std::size_t next = 0;
};

namespace standin {

struct script_step {
  enum op_t { SET, CHECK, CLICK, ESCAPE, ENTER } op = ENTER;
  std::int32_t id = 0;
  std::string text;
  int value = 0;
};

struct state {
  // modules
  std::vector<std::unique_ptr<standin_module>> modules;
  std::unordered_set<const standin_module*> module_set;
  // windows
  std::vector<std::unique_ptr<standin_window>> windows;
  std::unordered_set<const standin_window*> window_set;
  std::vector<std::unique_ptr<standin_class>> class_store;
  std::map<std::pair<const standin_module*, std::string>, standin_class*> classes;
  standin_window* desktop = nullptr;
  std::deque<MSG> queue;
  // drawing
  std::vector<std::unique_ptr<standin_dc>> dcs;
  std::unordered_set<const standin_dc*> dc_set;
  int live_dcs = 0;
  std::vector<std::unique_ptr<standin_gdiobj>> objects;
  std::unordered_set<const standin_gdiobj*> object_set;
  int live_objects = 0;
  std::map<int, standin_gdiobj*> stock_brushes;
  standin_gdiobj* stock_font = nullptr;
  standin_gdiobj* stock_brush = nullptr;
  // menus
  std::vector<std::unique_ptr<standin_menu>> menus;
  std::unordered_set<const standin_menu*> menu_set;
  // finds
  std::unordered_set<standin_find*> finds;
  // dialogs
  std::map<std::int32_t, std::vector<script_step>> scripts;
  int dialogs_run = 0;
  bool have_report = false;
  standin_dialog_report report{};
  std::map<std::int32_t, std::string> report_init, report_end;
  // settings
  unsigned failures = 0;
  LONG screen_w = 1024, screen_h = 768;
  LONG inset_l = 4, inset_t = 24, inset_r = 4, inset_b = 4;
  // events
  std::deque<std::string> events;
};

state& st();
void log_event(const std::string& line);
bool failing(unsigned flag);
standin_module* program_module();
standin_module* valid_module(HMODULE m);  // NULL for NULL or unknown
standin_window* live_window(HWND w);      // NULL unless a live window
standin_window* desktop_window();
standin_window* new_child_window(standin_window* parent);  // parent may be NULL
void make_canvas(standin_window* w, COLORREF colour);
void destroy(standin_window* w);  // WM_DESTROY, then children; marks them dead
std::string fmt_rect(const RECT& r);
std::string fmt_colour(COLORREF c);

}  // namespace standin
