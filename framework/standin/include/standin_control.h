// Controls of the headless stand-in that a real desktop does not have: the
// resources a module carries, scripted answers for modal dialogs, injected
// failures, and inspection of windows, canvases and the event log. Used by
// the plug-ins (to declare their resources), the test host and the tests.
#pragma once

#include "winstandin.h"

#include <cstddef>
#include <cstdint>

// ---- resources ------------------------------------------------------------------
// A module's resources are plain tables compiled into it. A library exports
// a pointer to them under the C name STANDIN_RESOURCES_SYMBOL; LoadLibraryExA finds it in
// that library only. The host program registers its own with
// standin_set_module_resources(GetModuleHandleA(NULL), ...).
struct standin_string {
  std::int32_t id;
  const char* text;  // UTF-8
};

enum standin_control_kind {
  STANDIN_STATIC = 0,
  STANDIN_EDIT = 1,
  STANDIN_BUTTON = 2,
  STANDIN_DEFBUTTON = 3,  // default push button: Enter presses it
  STANDIN_CHECKBOX = 4,
};

struct standin_dialog_item {
  int kind;  // standin_control_kind
  std::int32_t id;
  const char* text;  // caption or initial text
};

struct standin_dialog {
  std::int32_t id;
  const char* caption;
  const standin_dialog_item* items;
  std::size_t nitems;
};

struct standin_resources {
  const standin_string* strings;
  std::size_t nstrings;
  const standin_dialog* dialogs;
  std::size_t ndialogs;
};

#define STANDIN_RESOURCES_SYMBOL "standin_module_resources"
// In a plug-in: STANDIN_EXPORT_RESOURCES(my_table);
#define STANDIN_EXPORT_RESOURCES(table)                                                         \
  extern "C" {                                                                                  \
  __attribute__((visibility("default"))) const standin_resources* standin_module_resources = &(table); \
  }                                                                                             \
  static_assert(true, "")

STANDIN_API void standin_set_module_resources(HMODULE module, const standin_resources* resources);
// A module record that is not a loaded library (for tests and the host program).
STANDIN_API HMODULE standin_create_module(const char* path, const standin_resources* resources);

// ---- dialog scripts -------------------------------------------------------------
// A script is text, steps separated by ';':
//   set ID TEXT    set an edit's text (TEXT runs to the ';', trimmed)
//   check ID 0|1   set a check box
//   click ID       press a button (WM_COMMAND with ID)
//   escape         the Escape key (IDCANCEL, as the dialog manager sends it)
//   enter          the Enter key (the default button's id, else IDOK)
// After the script's steps a dialog that is still open gets `enter`; a dialog
// that stays open past STANDIN_DIALOG_STEP_CAP steps is ended with 0.
// dialog_id 0 matches every dialog without a script of its own; the id is the
// resource id actually run (after the country offset). Scripts stay until reset.
// Returns 0, or -1 when the script does not parse.
STANDIN_API int standin_script_dialog(std::int32_t dialog_id, const char* script);
STANDIN_API void standin_clear_dialog_scripts(void);
#define STANDIN_DIALOG_STEP_CAP 32

// What the last dialog to run showed: its resource id, and its controls' texts
// (check boxes as "0" or "1") right after WM_INITDIALOG and when it ended.
struct standin_dialog_report {
  std::int32_t dialog_id;
  int ended_by_cap;     // 1 when the step cap ended it
  INT_PTR end_value;    // value given to EndDialog
  int steps;            // steps played
};
STANDIN_API int standin_last_dialog(standin_dialog_report* out);  // 0 when none ran
// Text of control `id` in the last dialog, at init (when_ended 0) or at the end (1);
// returns NULL when there is no such control.
STANDIN_API const char* standin_last_dialog_control(std::int32_t id, int when_ended);
STANDIN_API int standin_dialog_count(void);  // dialogs run since reset
// Where that count is kept, for a caller that reads it often (stays valid for
// the life of the process).
STANDIN_API const int* standin_dialog_counter(void);

// ---- failures and the screen ------------------------------------------------------
enum standin_failure {
  STANDIN_FAIL_REGISTER_CLASS = 1,
  STANDIN_FAIL_CREATE_WINDOW = 2,
  STANDIN_FAIL_DESKTOP_DC = 4,     // GetDC(desktop) fails: no screen size
  STANDIN_FAIL_CREATE_BRUSH = 8,
  STANDIN_FAIL_CREATE_FONT = 16,
  STANDIN_FAIL_MODULE_FILE_NAME = 32,
};
STANDIN_API void standin_inject_failures(unsigned flags);  // replaces the set; 0 clears
STANDIN_API void standin_set_screen(LONG width, LONG height);  // default 1024 x 768
// Width of the left, top, right and bottom borders a top-level window gets
// (default 4, 24, 4, 4: a 768 x 70 window has a 760 x 42 client area).
STANDIN_API void standin_set_frame_insets(LONG left, LONG top, LONG right, LONG bottom);

// ---- inspection -------------------------------------------------------------------
// Windows that exist now, top-level ones and dialogs; in creation order.
STANDIN_API int standin_window_count(void);
STANDIN_API HWND standin_find_window(const char* title);  // the newest live one
STANDIN_API const char* standin_window_title(HWND window);
// The client-area canvas: pixel (x, y) of a window (COLORREF), 0xFFFFFFFF outside.
STANDIN_API COLORREF standin_pixel(HWND window, LONG x, LONG y);
STANDIN_API COLORREF standin_default_back_color(void);  // the COLOR_WINDOW colour
// Brushes and fonts created and not yet deleted (stock brushes do not count).
STANDIN_API int standin_live_gdi_objects(void);
// Device contexts got and not yet released.
STANDIN_API int standin_live_dcs(void);
STANDIN_API int standin_pending_messages(void);
// A menu bar for a window, for tests of menu items: `submenus` empty submenus.
STANDIN_API HMENU standin_attach_menu(HWND window, int submenus);
STANDIN_API const char* standin_menu_item_text(HMENU menu, int position);
STANDIN_API std::uintptr_t standin_menu_item_id(HMENU menu, int position);

// The event log: one line per notable call ("create_window Plug Info ...",
// "draw_text \"...\" ...", "dialog 628 init", "end_dialog 628 0",
// "dialog 628 end 0", "dialog 2128 missing", "dialog 200 step cap", ...).
// The oldest lines are dropped past 100000.
STANDIN_API int standin_event_count(void);
STANDIN_API const char* standin_event(int index);
STANDIN_API void standin_clear_events(void);

// Back to the starting state: windows, classes, queue, scripts, failures,
// events, screen, insets (loaded libraries and module resources stay).
STANDIN_API void standin_reset(void);
