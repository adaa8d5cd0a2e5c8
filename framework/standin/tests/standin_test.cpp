// The stand-in through its public functions: modules and strings, file
// search, windows and the queue, drawing, menus and scripted dialogs.
#include "standin_control.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class Standin : public ::testing::Test {
 protected:
  void SetUp() override { standin_reset(); }
  void TearDown() override { standin_reset(); }
};

// ---- modules and strings ----------------------------------------------------------

TEST_F(Standin, ProgramModuleIsTheExecutable) {
  HMODULE program = GetModuleHandleA(nullptr);
  ASSERT_NE(program, nullptr);
  char path[4096];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  ASSERT_GT(n, 0u);
  char real[PATH_MAX];
  ASSERT_NE(realpath("/proc/self/exe", real), nullptr);
  EXPECT_STREQ(path, real);
  EXPECT_EQ(GetModuleHandleA(path), program);

  char small[8];
  EXPECT_EQ(GetModuleFileNameA(program, small, sizeof small), DWORD(sizeof small));
  EXPECT_EQ(std::strlen(small), sizeof small - 1);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));

  standin_inject_failures(STANDIN_FAIL_MODULE_FILE_NAME);
  EXPECT_EQ(GetModuleFileNameA(nullptr, path, sizeof path), 0u);
  EXPECT_STREQ(path, "");
}

TEST_F(Standin, LoadingMissingLibraryFails) {
  SetLastError(0);
  EXPECT_EQ(LoadLibraryExA("/no/such/library.plg", nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  SetLastError(0);
  EXPECT_EQ(LoadLibraryExA(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

TEST_F(Standin, LastErrorIsPerThread) {
  SetLastError(1234);
  DWORD seen = 0;
  std::thread t([&] { seen = GetLastError(); });
  t.join();
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(GetLastError(), 1234u);
}

const standin_string strings[] = {
    {101, "Autodesk DXF 12"}, {102, ""}, {7, "0123456789"}, {8, "Mémoire"},
};
const standin_resources string_table{strings, 4, nullptr, 0};
int seen_marker = 0;

TEST_F(Standin, LoadStringCutsAndReportsMissing) {
  HMODULE m = standin_create_module("/tmp/strings.plg", &string_table);
  struct {
    UINT id;
    int size;
    int want_n;
    const char* want;
  } cases[] = {
      {101, 512, 15, "Autodesk DXF 12"},
      {7, 5, 4, "0123"},
      {7, 1, 0, ""},
      {102, 512, 0, ""},  // empty counts as missing
      {103, 512, 0, ""},  // absent
      {8, 4, 3, "M\xc3\xa9"},  // cut by bytes
  };
  for (auto& c : cases) {
    char out[600];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(LoadStringA(m, c.id, out, c.size), c.want_n) << c.id;
    EXPECT_STREQ(out, c.want) << c.id;
  }
  char out[4] = "abc";
  EXPECT_EQ(LoadStringA(m, 101, out, 0), 0);
  EXPECT_STREQ(out, "abc");  // size 0: nothing written
}

TEST_F(Standin, ProcAddressOfSyntheticModuleIsMissing) {
  HMODULE m = standin_create_module("/tmp/none.plg", nullptr);
  EXPECT_EQ(GetProcAddress(m, "main_entry"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(&seen_marker), "x"), nullptr);
}

// ---- file search --------------------------------------------------------------------

std::string make_temp_dir() {
  char tmpl[] = "/tmp/standin_find_XXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? d : "";
}

TEST_F(Standin, FindFilesSortedByBytes) {
  std::string dir = make_temp_dir();
  ASSERT_FALSE(dir.empty());
  for (const char* n : {"b.plg", "a.plg", "B.plg", "c.txt", "\xc3\xa9.plg"}) std::ofstream(dir + "/" + n) << "x";
  mkdir((dir + "/d.plg").c_str(), 0700);
  WIN32_FIND_DATAA data;
  HANDLE_FIND f = FindFirstFileA((dir + "/*.plg").c_str(), &data);
  ASSERT_NE(f, INVALID_FIND_HANDLE);
  std::vector<std::string> names{data.cFileName};
  std::vector<DWORD> attrs{data.dwFileAttributes};
  while (FindNextFileA(f, &data)) {
    names.push_back(data.cFileName);
    attrs.push_back(data.dwFileAttributes);
  }
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(f));
  EXPECT_FALSE(FindClose(f));
  EXPECT_EQ(names, (std::vector<std::string>{"B.plg", "a.plg", "b.plg", "d.plg", "\xc3\xa9.plg"}));
  EXPECT_EQ(attrs[3], DWORD(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(attrs[0], DWORD(FILE_ATTRIBUTE_NORMAL));

  EXPECT_EQ(FindFirstFileA((dir + "/*.none").c_str(), &data), INVALID_FIND_HANDLE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FindFirstFileA("/no/such/folder/*.plg", &data), INVALID_FIND_HANDLE);
}

// ---- windows and messages --------------------------------------------------------------

struct seen_message {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};
std::vector<seen_message> seen;
void* create_param = nullptr;

LRESULT recording_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  seen.push_back({w, m, wp, lp});
  if (m == WM_CREATE) create_param = reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams;
  return DefWindowProcA(w, m, wp, lp);
}

LRESULT other_proc(HWND, UINT, WPARAM, LPARAM) { return 42; }

HWND make_window(HINSTANCE inst, const char* title, HBRUSH brush, int x = 128, int y = 668, int w = 768,
                 int h = 70) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = recording_proc;
  wc.hInstance = inst;
  wc.hbrBackground = brush;
  wc.lpszClassName = "testclass";
  WNDCLASSA have;
  if (!GetClassInfoA(inst, "testclass", &have) && !RegisterClassA(&wc)) return nullptr;
  return CreateWindowExA(0, "testclass", title, WS_VISIBLE, x, y, w, h, nullptr, nullptr, inst, nullptr);
}

TEST_F(Standin, ClassesAreRegisteredPerInstance) {
  HMODULE a = standin_create_module("/tmp/a.plg", nullptr);
  HMODULE b = standin_create_module("/tmp/b.plg", nullptr);
  WNDCLASSA wc{};
  wc.lpfnWndProc = recording_proc;
  wc.hInstance = a;
  wc.lpszClassName = "plugclass";
  EXPECT_NE(RegisterClassA(&wc), 0);
  EXPECT_EQ(RegisterClassA(&wc), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));
  wc.hInstance = b;
  wc.lpfnWndProc = other_proc;
  EXPECT_NE(RegisterClassA(&wc), 0);
  WNDCLASSA got;
  ASSERT_TRUE(GetClassInfoA(a, "plugclass", &got));
  EXPECT_EQ(got.lpfnWndProc, &recording_proc);
  ASSERT_TRUE(GetClassInfoA(b, "plugclass", &got));
  EXPECT_EQ(got.lpfnWndProc, &other_proc);
  EXPECT_FALSE(GetClassInfoA(a, "other", &got));
  EXPECT_EQ(CreateWindowExA(0, "other", "x", 0, 0, 0, 1, 1, nullptr, nullptr, a, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CANNOT_FIND_WND_CLASS));

  standin_reset();
  EXPECT_FALSE(GetClassInfoA(a, "plugclass", &got));
  standin_inject_failures(STANDIN_FAIL_REGISTER_CLASS);
  EXPECT_EQ(RegisterClassA(&wc), 0);
}

TEST_F(Standin, WindowLifecycleAndClientArea) {
  HMODULE inst = standin_create_module("/tmp/w.plg", nullptr);
  seen.clear();
  int marker = 0;
  WNDCLASSA wc{};
  wc.lpfnWndProc = recording_proc;
  wc.hInstance = inst;
  wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
  wc.lpszClassName = "testclass";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND w = CreateWindowExA(0, "testclass", "Plug Info", WS_VISIBLE, 128, 668, 768, 70, nullptr, nullptr, inst,
                           &marker);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].message, UINT(WM_CREATE));
  EXPECT_EQ(create_param, &marker);

  RECT r;
  ASSERT_TRUE(GetClientRect(w, &r));
  EXPECT_EQ(r.right, 760);
  EXPECT_EQ(r.bottom, 42);
  ASSERT_TRUE(GetWindowRect(w, &r));
  EXPECT_EQ(r.left, 128);
  EXPECT_EQ(r.bottom, 738);
  EXPECT_EQ(standin_pixel(w, 0, 0), standin_default_back_color());
  EXPECT_EQ(standin_pixel(w, 759, 41), standin_default_back_color());
  EXPECT_EQ(standin_pixel(w, 760, 0), 0xFFFFFFFFu);
  EXPECT_EQ(standin_find_window("Plug Info"), w);
  EXPECT_EQ(standin_window_count(), 1);

  int big = 0;
  EXPECT_EQ(SetWindowLongPtrA(w, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&big)), 0);
  EXPECT_EQ(GetWindowLongPtrA(w, GWL_USERDATA), reinterpret_cast<LONG_PTR>(&big));
  EXPECT_EQ(GetClassLongPtrA(w, GCL_HBRBACKGROUND), reinterpret_cast<std::uintptr_t>(wc.hbrBackground));

  ASSERT_TRUE(DestroyWindow(w));
  EXPECT_EQ(seen.back().message, UINT(WM_DESTROY));
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(DestroyWindow(w));
  EXPECT_FALSE(GetClientRect(w, &r));
  EXPECT_EQ(GetWindowLongPtrA(w, GWL_USERDATA), 0);
  EXPECT_EQ(GetDC(w), nullptr);
  EXPECT_FALSE(PostMessageA(w, WM_USER, 0, 0));
  EXPECT_EQ(standin_window_count(), 0);
  EXPECT_EQ(standin_find_window("Plug Info"), nullptr);
  EXPECT_STREQ(standin_window_title(w), "Plug Info");  // the record stays

  // A new window never reuses a destroyed one's handle.
  HWND w2 = make_window(inst, "again", nullptr);
  EXPECT_NE(w2, w);
  standin_inject_failures(STANDIN_FAIL_CREATE_WINDOW);
  EXPECT_EQ(make_window(inst, "fails", nullptr), nullptr);
}

int destroy_calls = 0;
LRESULT self_destroying_proc(HWND w, UINT m, WPARAM, LPARAM) {
  if (m == WM_DESTROY) {
    ++destroy_calls;
    EXPECT_TRUE(IsWindow(w));  // still usable while WM_DESTROY runs
    DestroyWindow(w);
  }
  return 0;
}

TEST_F(Standin, DestroyFromItsOwnWmDestroy) {
  HMODULE inst = standin_create_module("/tmp/sd.plg", nullptr);
  WNDCLASSA wc{};
  wc.lpfnWndProc = self_destroying_proc;
  wc.hInstance = inst;
  wc.lpszClassName = "selfdestroy";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND w = CreateWindowExA(0, "selfdestroy", "s", 0, 0, 0, 50, 50, nullptr, nullptr, inst, nullptr);
  ASSERT_NE(w, nullptr);
  destroy_calls = 0;
  EXPECT_TRUE(DestroyWindow(w));
  EXPECT_EQ(destroy_calls, 1);
  EXPECT_FALSE(IsWindow(w));
}

TEST_F(Standin, FrameInsetsAndScreen) {
  HMODULE inst = standin_create_module("/tmp/i.plg", nullptr);
  standin_set_frame_insets(1, 2, 3, 4);
  HWND w = make_window(inst, "x", nullptr, 0, 0, 100, 50);
  RECT r;
  ASSERT_TRUE(GetClientRect(w, &r));
  EXPECT_EQ(r.right, 96);
  EXPECT_EQ(r.bottom, 44);
  HWND tiny = make_window(inst, "tiny", nullptr, 0, 0, 2, 2);
  ASSERT_TRUE(GetClientRect(tiny, &r));
  EXPECT_EQ(r.right, 0);
  EXPECT_EQ(standin_pixel(tiny, 0, 0), 0xFFFFFFFFu);

  HWND desktop = GetDesktopWindow();
  HDC dc = GetDC(desktop);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1024);
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 768);
  EXPECT_EQ(ReleaseDC(desktop, dc), 1);
  standin_set_screen(640, 480);
  dc = GetDC(desktop);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 640);
  ReleaseDC(desktop, dc);
  EXPECT_FALSE(DestroyWindow(desktop));
  standin_inject_failures(STANDIN_FAIL_DESKTOP_DC);
  EXPECT_EQ(GetDC(desktop), nullptr);
  standin_reset();
  EXPECT_TRUE(IsWindow(desktop));
  dc = GetDC(desktop);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1024);
  ReleaseDC(desktop, dc);
}

TEST_F(Standin, QueueNeverBlocks) {
  HMODULE inst = standin_create_module("/tmp/q.plg", nullptr);
  HWND w = make_window(inst, "q", nullptr);
  seen.clear();
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), -1);

  ASSERT_TRUE(PostMessageA(w, WM_KEYDOWN, VK_ESCAPE, 0));
  ASSERT_TRUE(PostMessageA(nullptr, WM_QUIT, 0, 0));
  EXPECT_EQ(standin_pending_messages(), 2);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, UINT(WM_KEYDOWN));
  EXPECT_EQ(standin_pending_messages(), 2);
  ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
  DispatchMessageA(&m);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].window, w);
  EXPECT_EQ(seen[0].wparam, WPARAM(VK_ESCAPE));
  EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), FALSE);  // WM_QUIT
  EXPECT_EQ(standin_pending_messages(), 0);

  // Messages of a destroyed window leave the queue with it.
  PostMessageA(w, WM_USER, 1, 2);
  DestroyWindow(w);
  EXPECT_EQ(standin_pending_messages(), 0);
}

TEST_F(Standin, PaintGoesThroughBeginAndEnd) {
  HMODULE inst = standin_create_module("/tmp/p.plg", nullptr);
  HWND w = make_window(inst, "p", nullptr);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(ps.hdc, dc);
  EXPECT_EQ(ps.rcPaint.right, 760);
  EXPECT_EQ(standin_live_dcs(), 1);
  EXPECT_TRUE(EndPaint(w, &ps));
  EXPECT_EQ(standin_live_dcs(), 0);
  EXPECT_FALSE(EndPaint(w, &ps));
}

// ---- drawing ---------------------------------------------------------------------------------

TEST_F(Standin, FillAndFrameAreClipped) {
  HMODULE inst = standin_create_module("/tmp/d.plg", nullptr);
  HBRUSH back = CreateSolidBrush(RGB(1, 2, 3));
  HWND w = make_window(inst, "d", back, 0, 0, 18, 38);  // 10 x 10 client
  EXPECT_EQ(standin_pixel(w, 5, 5), RGB(1, 2, 3));
  HDC dc = GetDC(w);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT fill{-5, -5, 3, 3};
  EXPECT_EQ(FillRect(dc, &fill, red), 1);
  EXPECT_EQ(standin_pixel(w, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(standin_pixel(w, 2, 2), RGB(255, 0, 0));
  EXPECT_EQ(standin_pixel(w, 3, 3), RGB(1, 2, 3));
  RECT frame{4, 4, 12, 8};
  EXPECT_EQ(FrameRect(dc, &frame, blue), 1);
  EXPECT_EQ(standin_pixel(w, 4, 4), RGB(0, 0, 255));
  EXPECT_EQ(standin_pixel(w, 9, 7), RGB(0, 0, 255));
  EXPECT_EQ(standin_pixel(w, 4, 7), RGB(0, 0, 255));
  EXPECT_EQ(standin_pixel(w, 6, 5), RGB(1, 2, 3));  // inside stays
  EXPECT_EQ(standin_pixel(w, 6, 8), RGB(1, 2, 3));  // below the bottom edge
  RECT empty{5, 5, 5, 9};
  EXPECT_EQ(FrameRect(dc, &empty, red), 1);
  EXPECT_EQ(standin_pixel(w, 5, 6), RGB(1, 2, 3));

  EXPECT_EQ(standin_live_gdi_objects(), 3);
  EXPECT_TRUE(DeleteObject(red));
  EXPECT_FALSE(DeleteObject(red));
  EXPECT_EQ(FillRect(dc, &fill, red), 0);  // a deleted brush paints nothing
  EXPECT_EQ(standin_live_gdi_objects(), 2);
  EXPECT_EQ(ReleaseDC(w, dc), 1);
  EXPECT_EQ(ReleaseDC(w, dc), 0);
  EXPECT_EQ(FillRect(dc, &fill, blue), 0);
  EXPECT_EQ(standin_live_dcs(), 0);
}

TEST_F(Standin, BrushesFontsAndSelection) {
  HBRUSH stock = GetSysColorBrush(COLOR_WINDOW);
  EXPECT_EQ(stock, GetSysColorBrush(COLOR_WINDOW));
  EXPECT_EQ(standin_live_gdi_objects(), 0);
  EXPECT_TRUE(DeleteObject(stock));  // stock objects stay
  LOGBRUSH lb{};
  ASSERT_EQ(GetObjectA(stock, sizeof lb, &lb), int(sizeof lb));
  EXPECT_EQ(lb.lbColor, standin_default_back_color());
  EXPECT_EQ(lb.lbColor, RGB(255, 255, 255));
  EXPECT_EQ(GetObjectA(stock, 2, &lb), 0);

  HMODULE inst = standin_create_module("/tmp/f.plg", nullptr);
  HWND w = make_window(inst, "f", nullptr);
  HDC dc = GetDC(w);
  HFONT font = CreateFontA(12, 5, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_PRECIS, 0, 0, FF_ROMAN,
                           "Arial");
  ASSERT_NE(font, nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(SelectObject(dc, old), font);
  EXPECT_EQ(GetObjectA(font, sizeof lb, &lb), 0);
  EXPECT_EQ(SetTextColor(dc, RGB(0, 0, 0)), RGB(0, 0, 0));
  EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
  EXPECT_EQ(SetBkMode(dc, OPAQUE), TRANSPARENT);
  SelectObject(dc, font);
  standin_clear_events();
  RECT r{0, 0, 760, 42};
  EXPECT_GT(DrawTextA(dc, "Hello there", 5, &r, DT_CENTER), 0);
  ASSERT_EQ(standin_event_count(), 1);
  std::string e = standin_event(0);
  EXPECT_NE(e.find("draw_text \"Hello\""), std::string::npos) << e;
  EXPECT_NE(e.find("(0,0,760,42)"), std::string::npos) << e;
  EXPECT_NE(e.find("\"Arial\" 12x5"), std::string::npos) << e;
  EXPECT_EQ(standin_event(1), nullptr);
  ReleaseDC(w, dc);
  DeleteObject(font);
  EXPECT_EQ(standin_live_gdi_objects(), 0);

  standin_inject_failures(STANDIN_FAIL_CREATE_BRUSH | STANDIN_FAIL_CREATE_FONT);
  EXPECT_EQ(CreateSolidBrush(0), nullptr);
  EXPECT_EQ(CreateFontA(1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Arial"), nullptr);
}

// ---- menus ------------------------------------------------------------------------------------

TEST_F(Standin, Menus) {
  HMODULE inst = standin_create_module("/tmp/m.plg", nullptr);
  HWND w = make_window(inst, "m", nullptr);
  EXPECT_EQ(GetMenu(w), nullptr);
  HMENU bar = standin_attach_menu(w, 2);
  ASSERT_EQ(GetMenu(w), bar);
  EXPECT_EQ(GetMenuItemCount(bar), 2);
  HMENU sub = GetSubMenu(bar, 1);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(GetSubMenu(bar, 2), nullptr);
  EXPECT_EQ(GetSubMenu(bar, -1), nullptr);
  EXPECT_EQ(GetSubMenu(sub, 0), nullptr);
  EXPECT_TRUE(AppendMenuA(sub, MF_STRING, 257, "Import DXF"));
  EXPECT_EQ(GetMenuItemCount(sub), 1);
  EXPECT_STREQ(standin_menu_item_text(sub, 0), "Import DXF");
  EXPECT_EQ(standin_menu_item_id(sub, 0), 257u);
  EXPECT_EQ(standin_menu_item_text(sub, 1), nullptr);
  EXPECT_EQ(GetMenuItemCount(reinterpret_cast<HMENU>(&seen)), -1);
}

// ---- dialogs ---------------------------------------------------------------------------------

const standin_dialog_item items_128[] = {
    {STANDIN_EDIT, 1001, "1.0"},
    {STANDIN_CHECKBOX, 1002, ""},
    {STANDIN_DEFBUTTON, 1, "OK"},
    {STANDIN_BUTTON, 2, "Cancel"},
    {STANDIN_STATIC, 1003, "Scale"},
};
const standin_dialog_item items_200[] = {
    {STANDIN_STATIC, 1000, ""},
    {STANDIN_BUTTON, 7, "Go"},
};
const standin_dialog dialogs[] = {
    {128, "Settings", items_128, 5},
    {628, "Réglages", items_128, 5},
    {200, "Never closes", items_200, 2},
};
const standin_resources dialog_table{nullptr, 0, dialogs, 3};

struct dialog_trace {
  std::vector<std::string> log;
  std::string text_at_ok;
  UINT checked_at_ok = 99;
  int nested_result = 0;
};

INT_PTR settings_proc(HWND d, UINT m, WPARAM wp, LPARAM lp) {
  static dialog_trace* t = nullptr;
  if (m == WM_INITDIALOG) {
    t = reinterpret_cast<dialog_trace*>(lp);
    t->log.push_back("init " + std::to_string(wp));
    SetDlgItemTextA(d, 1001, "2.5");
    CheckDlgButton(d, 1002, BST_CHECKED);
    return TRUE;
  }
  if (!t) return FALSE;
  if (m == WM_COMMAND) {
    t->log.push_back("command " + std::to_string(LOWORD(wp)) + "/" + std::to_string(HIWORD(wp)));
    switch (LOWORD(wp)) {
      case IDOK: {
        char text[64];
        GetDlgItemTextA(d, 1001, text, sizeof text);
        t->text_at_ok = text;
        t->checked_at_ok = IsDlgButtonChecked(d, 1002);
        EndDialog(d, 1);
        return TRUE;
      }
      case IDCANCEL:
        EndDialog(d, 0);
        return TRUE;
    }
  }
  if (m == WM_DESTROY) {
    char text[16];
    GetDlgItemTextA(d, 1001, text, sizeof text);
    t->log.push_back(std::string("destroy ") + text);
  }
  return FALSE;
}

INT_PTR never_closes(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

class StandinDialogs : public Standin {
 protected:
  void SetUp() override {
    Standin::SetUp();
    inst = standin_create_module("/tmp/dialogs.plg", &dialog_table);
  }
  INT_PTR run(int id, dialog_trace* t) {
    return DialogBoxParamA(inst, MAKEINTRESOURCEA(id), nullptr, settings_proc, reinterpret_cast<LPARAM>(t));
  }
  HMODULE inst = nullptr;
};

TEST_F(StandinDialogs, DefaultAnswerIsEnterOnTheDefaultButton) {
  dialog_trace t;
  EXPECT_EQ(run(128, &t), 1);
  EXPECT_EQ(t.log, (std::vector<std::string>{"init 0", "command 1/0", "destroy 2.5"}));
  EXPECT_EQ(t.text_at_ok, "2.5");
  EXPECT_EQ(t.checked_at_ok, UINT(BST_CHECKED));
  standin_dialog_report r;
  ASSERT_EQ(standin_last_dialog(&r), 1);
  EXPECT_EQ(r.dialog_id, 128);
  EXPECT_EQ(r.end_value, 1);
  EXPECT_EQ(r.ended_by_cap, 0);
  EXPECT_EQ(r.steps, 1);
  EXPECT_STREQ(standin_last_dialog_control(1001, 0), "2.5");
  EXPECT_STREQ(standin_last_dialog_control(1002, 0), "1");
  EXPECT_STREQ(standin_last_dialog_control(1003, 1), "Scale");
  EXPECT_EQ(standin_last_dialog_control(9999, 0), nullptr);
  EXPECT_EQ(standin_window_count(), 0);  // the dialog window is gone
  EXPECT_EQ(standin_dialog_count(), 1);
}

TEST_F(StandinDialogs, ScriptedSteps) {
  struct {
    const char* script;
    INT_PTR want;
    const char* text;
    UINT checked;
    int steps;
  } cases[] = {
      {"set 1001  7.25 ; check 1002 0; click 1", 1, "7.25", BST_UNCHECKED, 3},
      {"set 1001 3;escape", 0, "", 99, 2},
      {"click 1002; enter", 1, "2.5", BST_UNCHECKED, 2},  // a click toggles a check box
      {"set 1001 ; enter", 1, "", BST_CHECKED, 2},
      {"  ", 1, "2.5", BST_CHECKED, 1},
      {"click 2; click 1", 0, "", 99, 1},  // steps stop once the dialog ended
  };
  for (auto& c : cases) {
    ASSERT_EQ(standin_script_dialog(128, c.script), 0) << c.script;
    dialog_trace t;
    EXPECT_EQ(run(128, &t), c.want) << c.script;
    EXPECT_EQ(t.text_at_ok, c.text) << c.script;
    EXPECT_EQ(t.checked_at_ok, c.checked) << c.script;
    standin_dialog_report r;
    ASSERT_EQ(standin_last_dialog(&r), 1);
    EXPECT_EQ(r.steps, c.steps) << c.script;
  }
  EXPECT_STREQ(standin_last_dialog_control(1001, 0), "2.5");
}

TEST_F(StandinDialogs, ScriptsMatchExactIdThenAny) {
  ASSERT_EQ(standin_script_dialog(0, "escape"), 0);
  ASSERT_EQ(standin_script_dialog(628, "set 1001 9; enter"), 0);
  dialog_trace t;
  EXPECT_EQ(run(128, &t), 0);
  dialog_trace t2;
  EXPECT_EQ(run(628, &t2), 1);
  EXPECT_EQ(t2.text_at_ok, "9");
  standin_clear_dialog_scripts();
  dialog_trace t3;
  EXPECT_EQ(run(128, &t3), 1);
}

TEST_F(StandinDialogs, BadScriptsAreRefused) {
  for (const char* s : {"jump 1", "click", "click x", "check 1002 2", "set", "escape now", "click 99999999999"})
    EXPECT_EQ(standin_script_dialog(128, s), -1) << s;
  EXPECT_EQ(standin_script_dialog(128, nullptr), -1);
}

TEST_F(StandinDialogs, StepCapEndsADialogThatNeverCloses) {
  ASSERT_EQ(standin_script_dialog(200, "click 7; click 7"), 0);
  EXPECT_EQ(DialogBoxParamA(inst, MAKEINTRESOURCEA(200), nullptr, never_closes, 0), 0);
  standin_dialog_report r;
  ASSERT_EQ(standin_last_dialog(&r), 1);
  EXPECT_EQ(r.ended_by_cap, 1);
  EXPECT_EQ(r.steps, STANDIN_DIALOG_STEP_CAP);
  EXPECT_EQ(standin_window_count(), 0);
  // No procedure at all: the same.
  EXPECT_EQ(DialogBoxParamA(inst, MAKEINTRESOURCEA(200), nullptr, nullptr, 0), 0);
}

TEST_F(StandinDialogs, MissingTemplate) {
  SetLastError(0);
  dialog_trace t;
  EXPECT_EQ(run(129, &t), -1);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_TRUE(t.log.empty());
  EXPECT_EQ(DialogBoxParamA(standin_create_module("/tmp/empty.plg", nullptr), MAKEINTRESOURCEA(128), nullptr,
                            settings_proc, 0),
            -1);
  EXPECT_EQ(standin_dialog_count(), 0);
  EXPECT_EQ(standin_last_dialog(nullptr), 0);
  // The low 16 bits of the id name the template.
  EXPECT_EQ(DialogBoxParamA(inst, MAKEINTRESOURCEA(0x10000 + 128), nullptr, settings_proc,
                            reinterpret_cast<LPARAM>(&t)),
            1);
}

// An error dialog opened from inside another dialog's procedure.
HMODULE nested_inst = nullptr;
INT_PTR outer_proc(HWND d, UINT m, WPARAM wp, LPARAM lp) {
  static dialog_trace* t = nullptr;
  if (m == WM_INITDIALOG) t = reinterpret_cast<dialog_trace*>(lp);
  if (m == WM_COMMAND && LOWORD(wp) == IDOK) {
    dialog_trace inner;
    t->nested_result = int(DialogBoxParamA(nested_inst, MAKEINTRESOURCEA(628), d, settings_proc,
                                           reinterpret_cast<LPARAM>(&inner)));
    t->text_at_ok = inner.text_at_ok;
    char text[64];
    GetDlgItemTextA(d, 1001, text, sizeof text);
    t->log.push_back(std::string("outer still has ") + text);
    EndDialog(d, 5);
  }
  return FALSE;
}

TEST_F(StandinDialogs, NestedDialogs) {
  nested_inst = inst;
  ASSERT_EQ(standin_script_dialog(628, "set 1001 inner; enter"), 0);
  ASSERT_EQ(standin_script_dialog(128, "set 1001 outer; enter"), 0);
  dialog_trace t;
  EXPECT_EQ(DialogBoxParamA(inst, MAKEINTRESOURCEA(128), nullptr, outer_proc, reinterpret_cast<LPARAM>(&t)), 5);
  EXPECT_EQ(t.nested_result, 1);
  EXPECT_EQ(t.text_at_ok, "inner");
  EXPECT_EQ(t.log, (std::vector<std::string>{"outer still has outer"}));
  EXPECT_EQ(standin_dialog_count(), 2);
  ASSERT_NE(standin_dialog_counter(), nullptr);
  EXPECT_EQ(*standin_dialog_counter(), 2);  // the counter the count reads
  standin_dialog_report r;
  ASSERT_EQ(standin_last_dialog(&r), 1);
  EXPECT_EQ(r.dialog_id, 128);
  EXPECT_STREQ(standin_last_dialog_control(1001, 1), "outer");
  // The events name both dialogs in order.
  std::vector<std::string> dialog_events;
  for (int i = 0; i < standin_event_count(); ++i)
    if (std::strncmp(standin_event(i), "dialog ", 7) == 0) dialog_events.push_back(standin_event(i));
  EXPECT_EQ(dialog_events,
            (std::vector<std::string>{"dialog 128 init", "dialog 628 init", "dialog 628 end 1", "dialog 128 end 5"}));
}

INT_PTR control_proc(HWND d, UINT m, WPARAM, LPARAM lp) {
  if (m != WM_INITDIALOG) return FALSE;
  std::string* out = reinterpret_cast<std::string*>(lp);
  char buf[8];
  *out += std::to_string(GetDlgItemTextA(d, 1001, buf, 3)) + buf;  // cut to 2
  *out += "|" + std::to_string(SendDlgItemMessageA(d, 1002, BM_GETCHECK, 0, 0));
  SendDlgItemMessageA(d, 1002, BM_SETCHECK, BST_CHECKED, 0);
  *out += "|" + std::to_string(SendDlgItemMessageA(d, 1002, BM_GETSTATE, 0, 0) & BST_CHECKED);
  SendDlgItemMessageA(d, 1001, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("abc"));
  *out += "|" + std::to_string(SendDlgItemMessageA(d, 1001, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf)));
  *out += buf;
  *out += GetDlgItem(d, 4242) ? "|item" : "|none";
  *out += SetDlgItemTextA(d, 4242, "x") ? "|set" : "|noset";
  *out += std::to_string(GetDlgItemTextA(d, 4242, buf, sizeof buf)) + buf;
  EndDialog(d, 3);
  return TRUE;
}

TEST_F(StandinDialogs, ControlMessages) {
  std::string out;
  EXPECT_EQ(DialogBoxParamA(inst, MAKEINTRESOURCEA(128), nullptr, control_proc, reinterpret_cast<LPARAM>(&out)), 3);
  EXPECT_EQ(out, "21.|0|1|3abc|none|noset0");
  standin_dialog_report r;
  ASSERT_EQ(standin_last_dialog(&r), 1);
  EXPECT_EQ(r.steps, 0);  // ended during init
  EXPECT_STREQ(standin_last_dialog_control(1002, 1), "1");
  EXPECT_FALSE(EndDialog(nullptr, 0));
}

}  // namespace
