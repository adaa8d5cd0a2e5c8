// Headless stand-in for the few Windows facilities the framework and the
// importers call on: module handles and their resources, windows and the
// message queue, modal dialogs, drawing, library loading and file search.
// Only the declarations we need are here, written for this project.
// The test-only controls (scripts, injection, inspection) are in
// standin_control.h.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define STANDIN_API extern "C" __attribute__((visibility("default")))
#else
#define STANDIN_API extern "C"
#endif

// ---- basic types -----------------------------------------------------------
typedef std::int32_t LONG;
typedef std::uint32_t DWORD;
typedef std::uint32_t UINT;
typedef std::uint32_t COLORREF;
typedef int BOOL;
typedef std::uintptr_t WPARAM;
typedef std::intptr_t LPARAM;
typedef std::intptr_t LRESULT;
typedef std::intptr_t INT_PTR;
typedef std::intptr_t LONG_PTR;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

struct standin_module;  // a loaded library or the host program
struct standin_window;  // a window or a dialog, or a dialog's control
struct standin_dc;      // a window's drawing context
struct standin_gdiobj;  // brush or font
struct standin_menu;
struct standin_find;
struct standin_hkey;

typedef standin_module* HINSTANCE;
typedef standin_module* HMODULE;
typedef standin_window* HWND;
typedef standin_dc* HDC;
typedef standin_gdiobj* HGDIOBJ;
typedef standin_gdiobj* HBRUSH;
typedef standin_gdiobj* HFONT;
typedef standin_menu* HMENU;
typedef standin_find* HANDLE_FIND;

struct RECT { LONG left, top, right, bottom; };
struct POINT { LONG x, y; };
struct MSG { HWND hwnd; UINT message; WPARAM wParam; LPARAM lParam; DWORD time; POINT pt; };
struct PAINTSTRUCT { HDC hdc; BOOL fErase; RECT rcPaint; };
struct LOGBRUSH { UINT lbStyle; COLORREF lbColor; std::uintptr_t lbHatch; };

#ifndef LOWORD
#define LOWORD(v) ((std::uint16_t)((std::uintptr_t)(v) & 0xFFFF))
#define HIWORD(v) ((std::uint16_t)(((std::uintptr_t)(v) >> 16) & 0xFFFF))
#endif
#ifndef MAKEWPARAM
#define MAKEWPARAM(lo, hi) ((WPARAM)(((std::uint32_t)(std::uint16_t)(lo)) | (((std::uint32_t)(std::uint16_t)(hi)) << 16)))
#endif

// What WM_CREATE's lparam points to.
struct CREATESTRUCTA {
  void* lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy, cx, y, x;
  LONG style;
  const char* lpszName;
  const char* lpszClass;
  DWORD dwExStyle;
};

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  void* hIcon;
  void* hCursor;
  HBRUSH hbrBackground;
  const char* lpszMenuName;
  const char* lpszClassName;
};

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  char cFileName[260];
};

#define MAX_PATH 260
#define INVALID_FIND_HANDLE ((HANDLE_FIND)0)

// ---- constants ---------------------------------------------------------------
#define RGB(r, g, b) ((COLORREF)(((std::uint32_t)(std::uint8_t)(r)) | (((std::uint32_t)(std::uint8_t)(g)) << 8) | (((std::uint32_t)(std::uint8_t)(b)) << 16)))
#define GetRValue(c) ((std::uint8_t)((c) & 0xFF))
#define GetGValue(c) ((std::uint8_t)(((c) >> 8) & 0xFF))
#define GetBValue(c) ((std::uint8_t)(((c) >> 16) & 0xFF))

#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_PAINT 0x000F
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_KEYDOWN 0x0100
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_USER 0x0400

#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B

#define IDOK 1
#define IDCANCEL 2

#define CS_OWNDC 0x0020
#define WS_VISIBLE 0x10000000u
#define SW_SHOWNORMAL 1
#define COLOR_WINDOW 5
#define BS_SOLID 0
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define GWL_USERDATA (-21)
#define GCL_HBRBACKGROUND (-10)
#define HORZRES 8
#define VERTRES 10
#define TRANSPARENT 1
#define OPAQUE 2
#define DT_CENTER 0x0001
#define DT_VCENTER 0x0004
#define DT_SINGLELINE 0x0020
#define FW_NORMAL 400
#define DEFAULT_CHARSET 1
#define OUT_TT_PRECIS 4
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define FF_ROMAN 0x10
#define MF_STRING 0x0000
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BN_CLICKED 0
#define EN_CHANGE 0x0300
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define FILE_ATTRIBUTE_DIRECTORY 0x10
#define FILE_ATTRIBUTE_NORMAL 0x80

// Error numbers reported through GetLastError.
#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_INVALID_HANDLE 6
#define ERROR_NO_MORE_FILES 18
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_BAD_FORMAT 11
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_MOD_NOT_FOUND 126
#define ERROR_PROC_NOT_FOUND 127
#define ERROR_NO_MORE_ITEMS 259
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814
#define ERROR_CANNOT_FIND_WND_CLASS 1407
#define ERROR_CLASS_ALREADY_EXISTS 1410

// The platform's path separator (the original system used a backslash).
#define OS_PATH_SEPARATOR '/'

// ---- modules, libraries, resources -----------------------------------------
STANDIN_API HMODULE LoadLibraryExA(const char* path, void* reserved, DWORD flags);
// Libraries stay loaded while the process lives (handles and the resource
// tables they point to never dangle); TRUE for a known module.
STANDIN_API BOOL FreeLibrary(HMODULE module);
// Finds an exported symbol of this module only (not of its dependencies).
STANDIN_API void* GetProcAddress(HMODULE module, const char* name);
STANDIN_API DWORD GetModuleFileNameA(HMODULE module, char* out, DWORD size);
// NULL: the host program's module; otherwise the loaded module with that path.
STANDIN_API HMODULE GetModuleHandleA(const char* path);
STANDIN_API DWORD GetLastError(void);
STANDIN_API void SetLastError(DWORD code);
// Copies string `id` of the module's string table, cut to size - 1 bytes and
// a NUL; returns the number of bytes copied (0: missing or empty).
STANDIN_API int LoadStringA(HINSTANCE module, UINT id, char* out, int size);

// ---- file search -------------------------------------------------------------
// pattern: folder + separator + a name pattern with * and ?; names are listed
// in byte order.
STANDIN_API HANDLE_FIND FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data);
STANDIN_API BOOL FindNextFileA(HANDLE_FIND find, WIN32_FIND_DATAA* data);
STANDIN_API BOOL FindClose(HANDLE_FIND find);

// ---- windows and messages ------------------------------------------------------
STANDIN_API unsigned short RegisterClassA(const WNDCLASSA* wc);
// Class registration looked up per instance; returns FALSE when absent.
STANDIN_API BOOL GetClassInfoA(HINSTANCE instance, const char* class_name, WNDCLASSA* out);
STANDIN_API HWND CreateWindowExA(DWORD ex_style, const char* class_name, const char* title, DWORD style,
                                 int x, int y, int width, int height, HWND parent, HMENU menu,
                                 HINSTANCE instance, void* param);
STANDIN_API BOOL ShowWindow(HWND window, int how);
STANDIN_API BOOL DestroyWindow(HWND window);
STANDIN_API BOOL IsWindow(HWND window);
STANDIN_API BOOL GetClientRect(HWND window, RECT* out);
STANDIN_API BOOL GetWindowRect(HWND window, RECT* out);
STANDIN_API int GetWindowTextA(HWND window, char* out, int size);
STANDIN_API BOOL SetWindowTextA(HWND window, const char* text);
STANDIN_API HWND GetDesktopWindow(void);
STANDIN_API LONG_PTR GetWindowLongPtrA(HWND window, int index);
STANDIN_API LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
STANDIN_API std::uintptr_t GetClassLongPtrA(HWND window, int index);
STANDIN_API LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
STANDIN_API BOOL PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
STANDIN_API LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
STANDIN_API BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
// Never blocks: an empty queue returns -1 (as an error would).
STANDIN_API BOOL GetMessageA(MSG* msg, HWND window, UINT first, UINT last);
STANDIN_API BOOL TranslateMessage(const MSG* msg);
STANDIN_API LRESULT DispatchMessageA(const MSG* msg);
STANDIN_API HDC BeginPaint(HWND window, PAINTSTRUCT* ps);
STANDIN_API BOOL EndPaint(HWND window, const PAINTSTRUCT* ps);
STANDIN_API DWORD GetSysColor(int index);
STANDIN_API HBRUSH GetSysColorBrush(int index);

// ---- menus ---------------------------------------------------------------------
STANDIN_API HMENU GetMenu(HWND window);
STANDIN_API HMENU GetSubMenu(HMENU menu, int position);
STANDIN_API int GetMenuItemCount(HMENU menu);
STANDIN_API BOOL AppendMenuA(HMENU menu, UINT flags, std::uintptr_t id, const char* text);

// ---- drawing ---------------------------------------------------------------------
STANDIN_API HDC GetDC(HWND window);
STANDIN_API int ReleaseDC(HWND window, HDC dc);
STANDIN_API int GetDeviceCaps(HDC dc, int index);
STANDIN_API HBRUSH CreateSolidBrush(COLORREF colour);
STANDIN_API HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight,
                              DWORD italic, DWORD underline, DWORD strike, DWORD charset,
                              DWORD out_precision, DWORD clip_precision, DWORD quality,
                              DWORD pitch_and_family, const char* face);
STANDIN_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
STANDIN_API BOOL DeleteObject(HGDIOBJ object);
STANDIN_API int GetObjectA(HGDIOBJ object, int size, void* out);
STANDIN_API int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
STANDIN_API int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
STANDIN_API COLORREF SetTextColor(HDC dc, COLORREF colour);
STANDIN_API int SetBkMode(HDC dc, int mode);
STANDIN_API int DrawTextA(HDC dc, const char* text, int count, RECT* rect, UINT format);

// ---- dialogs ---------------------------------------------------------------------
// Runs the dialog template `id` of the module as a modal dialog: WM_INITDIALOG
// with `param`, then the steps scripted for it (standin_control.h). Returns
// the value given to EndDialog, or -1 when the template is missing.
STANDIN_API INT_PTR DialogBoxParamA(HINSTANCE instance, const char* template_id, HWND owner, DLGPROC proc,
                                    LPARAM param);
STANDIN_API BOOL EndDialog(HWND dialog, INT_PTR result);
STANDIN_API HWND GetDlgItem(HWND dialog, int id);
STANDIN_API UINT GetDlgItemTextA(HWND dialog, int id, char* out, int size);
STANDIN_API BOOL SetDlgItemTextA(HWND dialog, int id, const char* text);
STANDIN_API LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam);
STANDIN_API BOOL CheckDlgButton(HWND dialog, int id, UINT state);
STANDIN_API UINT IsDlgButtonChecked(HWND dialog, int id);

// A resource id given where a name is expected, as MAKEINTRESOURCE does.
#define MAKEINTRESOURCEA(i) ((const char*)(std::uintptr_t)(unsigned short)(i))
