// portlayer: the operating-system layer under plugbase (windows, dialogs,
// drawing, strings, paths) and the services the host uses to find and load
// plug-ins. Plain exported functions; status 0 success, 8 plug-in library or
// its entry missing, 11 resource or dialog missing.
#pragma once

#include "host_records.h"
#include "winstandin.h"

#if defined(__GNUC__)
#define PORTLAYER_API extern "C" __attribute__((visibility("default")))
#else
#define PORTLAYER_API extern "C"
#endif

// Head of every dialog record.
struct platform_dlogobj {
  HWND parent;
  qlong dialog_id;  // low 16 bits: the resource id
  DLGPROC proc;
  qlong result;  // 1 confirmed, 0 not
};

// A file specification: one heap path string.
struct os_spec {
  char* path;
};

typedef void (*os_folder_callback)(os_spec* file, qlong user);

// ---- windows ----------------------------------------------------------------------
PORTLAYER_API HWND os_new_window(const char* title, RECT* place, HINSTANCE instance, WNDPROC proc,
                                 COLORREF* background);
PORTLAYER_API BOOL os_show_window(HWND window);
PORTLAYER_API BOOL os_destroy_window(HWND window);
PORTLAYER_API BOOL os_get_client_rect(HWND window, RECT* out);
PORTLAYER_API void os_get_screen_extent(qlong* width, qlong* height);
PORTLAYER_API LONG_PTR os_get_window_userdata(HWND window);
PORTLAYER_API LONG_PTR os_set_window_userdata(HWND window, LONG_PTR value);
PORTLAYER_API LONG_PTR os_get_info_window(HWND window);
PORTLAYER_API LONG_PTR os_set_info_window(HWND window, LONG_PTR value);
PORTLAYER_API void os_poll_and_dispatch_event(void);
PORTLAYER_API qlong os_add_menu_item(HWND window, qlong position, const char* text);
PORTLAYER_API qlong os_compute_hook(qlong menu, qlong item);
PORTLAYER_API HINSTANCE os_get_appli_instance(void);

// ---- drawing ----------------------------------------------------------------------
PORTLAYER_API HDC os_get_device_context(HWND window);
PORTLAYER_API int os_release_device_context(HWND window, HDC dc);
PORTLAYER_API COLORREF* os_set_rgb_color(COLORREF* out, qlong r, qlong g, qlong b);
PORTLAYER_API void os_get_back_color(HWND window, COLORREF* out);
PORTLAYER_API void os_frame_rectangle(HDC dc, RECT* rect, COLORREF* colour);
PORTLAYER_API void os_fill_rectangle(HDC dc, RECT* rect, COLORREF* colour);
PORTLAYER_API void os_draw_text(HWND window, const char* text, RECT* rect, qlong width, qlong height,
                                COLORREF* colour);

// ---- dialogs ----------------------------------------------------------------------
PORTLAYER_API qlong os_do_dialog(HINSTANCE instance, platform_dlogobj* d);
PORTLAYER_API qlong os_do_alert(HINSTANCE instance, platform_dlogobj* d);
PORTLAYER_API qlong os_err_message(HMODULE module, qlong status, const char* message, qlong dialog_id);

// ---- strings ----------------------------------------------------------------------
// Buffers named `text` hold 512 bytes.
PORTLAYER_API qlong os_get_ind_string(HINSTANCE instance, qlong id, qlong index, char* text);
PORTLAYER_API qlong os_get_string_255(HINSTANCE instance, qlong id, char* text);
PORTLAYER_API char* os_copy_c2cstr(char* destination, const char* source);
PORTLAYER_API char* os_name(char* destination, const char* source);
PORTLAYER_API void os_copy_p2cstr(char* destination, const unsigned char* source, qulong size);
PORTLAYER_API unsigned char* os_copy_c2pstr(unsigned char* destination, const char* source, qlong size);

// ---- paths ------------------------------------------------------------------------
// `out` buffers: 260 bytes for full paths, 512 for names. A path that does
// not fit is never cut: os_full_path_name returns 11 with out all NULs (also
// for a NULL spec or path), os_full_name_from_spec leaves out "", and
// os_get_plug_folder_spec returns 11 with out->path NULL (also when the
// module's path cannot be read or memory is short).
PORTLAYER_API qlong os_full_path_name(os_spec* spec, char* out);
PORTLAYER_API char* os_full_name_from_spec(qlong unused, os_spec* spec, char* out);
PORTLAYER_API void os_short_name_from_spec(os_spec* spec, char* out);
PORTLAYER_API void os_get_module_file_name(HMODULE module, char* out);
PORTLAYER_API qlong os_get_plug_folder_spec(HMODULE module, const char* sub_path, os_spec* out);
PORTLAYER_API qlong os_build_path(void);
PORTLAYER_API qlong os_get_appli_dir_id(void);
PORTLAYER_API qlong os_get_folder_dir_id(void);

// ---- plug-in discovery and loading (host only) ------------------------------------
PORTLAYER_API void os_folder_browser(os_spec* folder, os_folder_callback callback, qlong user);
// error_text holds OS_ERROR_TEXT_SIZE bytes: on failure, the system's last
// error number in decimal.
#define OS_ERROR_TEXT_SIZE 512
PORTLAYER_API qlong os_get_dll(os_spec* file, void** entry, HINSTANCE* module, char* error_text);
PORTLAYER_API void os_add_filter(char* list, qlong* count, qulong file_type, qulong extension,
                                 const char* description);

// ---- resource_focus ----------------------------------------------------------------
class __attribute__((visibility("default"))) resource_focus {
 public:
  explicit resource_focus(HINSTANCE instance);
  resource_focus(const resource_focus& other);
  resource_focus& operator=(const resource_focus& other);
  virtual ~resource_focus();
  virtual qlong has_resource(qulong type, qlong id);

 private:
  std::uint16_t field_a;
  std::uint16_t field_b;
};

// portlayer is no plug-in: its entry takes nothing and does nothing.
// Hidden from code that links plugbase, whose C name main_entry is the
// plug-in factory (QUILAN_PLUGBASE_MAIN_ENTRY comes with the plugbase target).
#ifndef QUILAN_PLUGBASE_MAIN_ENTRY
PORTLAYER_API void main_entry(void);
#endif
