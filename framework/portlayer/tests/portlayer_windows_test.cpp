// portlayer's windows, pump, menus, drawing and dialogs on the stand-in.
#include "portlayer.h"
#include "standin_control.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class PortlayerWindows : public ::testing::Test {
 protected:
  void SetUp() override { standin_reset(); }
  void TearDown() override {
    standin_set_module_resources(GetModuleHandleA(nullptr), nullptr);
    standin_reset();
  }
};

// Filled by both window procedures below; a test clears it before the step it wants to see alone.
std::vector<std::string> calls;

// Logs the message number and leaves the work to DefWindowProcA. The two procedures differ in
// their prefix, which shows whose class a window belongs to.
LRESULT first_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  calls.push_back("first " + std::to_string(m));
  return DefWindowProcA(w, m, wp, lp);
}
LRESULT second_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  calls.push_back("second " + std::to_string(m));
  return DefWindowProcA(w, m, wp, lp);
}

RECT info_rect{128, 668, 896, 738};

TEST_F(PortlayerWindows, ClassIsRegisteredOncePerInstance) {
  HMODULE a = standin_create_module("/tmp/pa.plg", nullptr);
  HMODULE b = standin_create_module("/tmp/pb.plg", nullptr);
  COLORREF grey = RGB(10, 20, 30), green = RGB(0, 200, 0);
  calls.clear();
  HWND w1 = os_new_window("Plug Info", &info_rect, a, first_proc, &grey);
  ASSERT_NE(w1, nullptr);
  HWND w2 = os_new_window("Second", &info_rect, a, second_proc, &green);
  ASSERT_NE(w2, nullptr);
  // Message 1 is WM_CREATE. w2 was given second_proc and green, but the class already existed for
  // this instance, so first_proc ran for it and grey stays.
  EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "first 1"}));
  EXPECT_EQ(standin_pixel(w2, 0, 0), grey);  // the first caller's background
  COLORREF back = 0;
  os_get_back_color(w2, &back);
  EXPECT_EQ(back, grey);

  // Another instance registers its own.
  HWND w3 = os_new_window("Other", &info_rect, b, second_proc, nullptr);
  ASSERT_NE(w3, nullptr);
  // The class is looked up per instance, so b gets its own with second_proc, and a null background
  // means the system window colour.
  EXPECT_EQ(calls.back(), "second 1");
  EXPECT_EQ(standin_pixel(w3, 0, 0), standin_default_back_color());
  os_get_back_color(w3, &back);
  EXPECT_EQ(back, standin_default_back_color());

  RECT client;
  ASSERT_TRUE(os_get_client_rect(w1, &client));
  // The window is 768 by 70, and the area inside its frame is 8 narrower and 28 lower.
  EXPECT_EQ(client.right, 760);
  EXPECT_EQ(client.bottom, 42);
  calls.clear();
  EXPECT_TRUE(os_destroy_window(w1));
  EXPECT_EQ(calls, (std::vector<std::string>{"first 2"}));
  EXPECT_FALSE(IsWindow(w1));
  EXPECT_EQ(os_new_window("x", nullptr, a, first_proc, nullptr), nullptr);
}

// The order matters. While registration or the brush fails, no class exists and the next call
// reaches those steps again. The failed window creation does leave the class behind, so the last
// call skips registration, and a failure of an earlier step injected after it would go unnoticed.
TEST_F(PortlayerWindows, NewWindowFailures) {
  HMODULE a = standin_create_module("/tmp/pf.plg", nullptr);
  COLORREF c = RGB(1, 1, 1);
  int before = standin_live_gdi_objects();
  standin_inject_failures(STANDIN_FAIL_REGISTER_CLASS);
  EXPECT_EQ(os_new_window("x", &info_rect, a, first_proc, &c), nullptr);
  EXPECT_EQ(standin_live_gdi_objects(), before);  // the unused brush is deleted
  standin_inject_failures(STANDIN_FAIL_CREATE_BRUSH);
  EXPECT_EQ(os_new_window("x", &info_rect, a, first_proc, &c), nullptr);
  standin_inject_failures(STANDIN_FAIL_CREATE_WINDOW);
  EXPECT_EQ(os_new_window("x", &info_rect, a, first_proc, &c), nullptr);
  standin_inject_failures(0);
  EXPECT_NE(os_new_window("x", &info_rect, a, first_proc, &c), nullptr);
}

TEST_F(PortlayerWindows, ShowAndUserData) {
  HMODULE a = standin_create_module("/tmp/pu.plg", nullptr);
  HWND w = os_new_window("u", &info_rect, a, first_proc, nullptr);
  int link = 0;
  os_set_info_window(w, reinterpret_cast<LONG_PTR>(&link));
  EXPECT_EQ(os_get_info_window(w), reinterpret_cast<LONG_PTR>(&link));
  EXPECT_EQ(os_get_window_userdata(w), reinterpret_cast<LONG_PTR>(&link));
  os_set_window_userdata(w, 0);
  EXPECT_EQ(os_get_info_window(w), 0);
  EXPECT_TRUE(os_show_window(w));  // it was visible already
}

TEST_F(PortlayerWindows, ComputeHookAndColours) {
  EXPECT_EQ(os_compute_hook(2, 5), 517);
  EXPECT_EQ(os_compute_hook(0, 1), 1);
  struct {
    qlong r, g, b;
    unsigned char bytes[4];
  } cases[] = {
      {0, 226, 255, {0, 226, 255, 0}},
      {257, -1, 512, {1, 255, 0, 0}},
      {0, 171, 194, {0, 171, 194, 0}},
  };
  for (auto& c : cases) {
    // A start value with all four bytes set shows that the top byte is cleared and not just left.
    COLORREF out = 0xDEADBEEF;
    EXPECT_EQ(os_set_rgb_color(&out, c.r, c.g, c.b), &out);
    unsigned char got[4] = {static_cast<unsigned char>(out & 0xFF), static_cast<unsigned char>((out >> 8) & 0xFF),
                            static_cast<unsigned char>((out >> 16) & 0xFF), static_cast<unsigned char>(out >> 24)};
    EXPECT_EQ(0, std::memcmp(got, c.bytes, 4)) << c.r << " " << c.g << " " << c.b;
  }
}

TEST_F(PortlayerWindows, MenuItems) {
  HMODULE a = standin_create_module("/tmp/pm.plg", nullptr);
  HWND w = os_new_window("host", &info_rect, a, first_proc, nullptr);
  EXPECT_EQ(os_add_menu_item(w, 0, "Import"), 0);  // no menu
  HMENU bar = standin_attach_menu(w, 3);
  // The bar has submenus 0 to 2, so 3 and -1 name none, and the counts below show that nothing was
  // appended.
  EXPECT_EQ(os_add_menu_item(w, 3, "Import"), 0);  // past the last submenu
  EXPECT_EQ(os_add_menu_item(w, -1, "Import"), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(GetMenuItemCount(GetSubMenu(bar, i)), 0);
  EXPECT_EQ(os_add_menu_item(w, 2, "DXF"), 1);
  EXPECT_EQ(os_add_menu_item(w, 2, "IGES"), 2);
  HMENU sub = GetSubMenu(bar, 2);
  EXPECT_STREQ(standin_menu_item_text(sub, 1), "IGES");
  // Submenu 2 starts its ids at 2 * 256, and items count from 1: 513, then 514.
  EXPECT_EQ(standin_menu_item_id(sub, 0), 513u);
  EXPECT_EQ(standin_menu_item_id(sub, 1), 514u);
  EXPECT_EQ(os_add_menu_item(nullptr, 0, "x"), 0);
}

TEST_F(PortlayerWindows, ScreenExtent) {
  qlong w = 0, h = 0;
  os_get_screen_extent(&w, &h);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);
  standin_set_screen(1280, 1024);
  os_get_screen_extent(&w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 1024);
  standin_inject_failures(STANDIN_FAIL_DESKTOP_DC);
  os_get_screen_extent(&w, &h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 100);
  EXPECT_EQ(standin_live_dcs(), 0);
}

TEST_F(PortlayerWindows, PollHandlesAtMostOneMessage) {
  HMODULE a = standin_create_module("/tmp/pp.plg", nullptr);
  HWND w = os_new_window("poll", &info_rect, a, first_proc, nullptr);
  calls.clear();
  os_poll_and_dispatch_event();  // empty queue: nothing, no wait
  EXPECT_TRUE(calls.empty());
  // Posted in this order and taken one per call: 256 is WM_KEYDOWN, and WM_PAINT waits for the
  // next call.
  PostMessageA(w, WM_KEYDOWN, VK_ESCAPE, 0);
  PostMessageA(w, WM_PAINT, 0, 0);
  os_poll_and_dispatch_event();
  EXPECT_EQ(calls, (std::vector<std::string>{"first 256"}));
  EXPECT_EQ(standin_pending_messages(), 1);
  os_poll_and_dispatch_event();
  EXPECT_EQ(calls.size(), 2u);
  PostMessageA(w, WM_QUIT, 0, 0);
  os_poll_and_dispatch_event();  // taken, not dispatched
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(standin_pending_messages(), 0);
}

TEST_F(PortlayerWindows, FillFrameAndTextReleaseWhatTheyMake) {
  HMODULE a = standin_create_module("/tmp/pd.plg", nullptr);
  HWND w = os_new_window("draw", &info_rect, a, first_proc, nullptr);
  // Counted once the window exists, so that what its creation made is part of the baseline.
  int objects = standin_live_gdi_objects();
  HDC dc = os_get_device_context(w);
  ASSERT_NE(dc, nullptr);
  RECT bar{95, 28, 665, 36};
  COLORREF black = 0, cyan = RGB(0, 226, 255);
  os_frame_rectangle(dc, &bar, &black);
  RECT stripe{96, 29, 100, 30};
  os_fill_rectangle(dc, &stripe, &cyan);
  // Right and bottom lie outside a rectangle, so the frame's last corner is (664, 35) and the
  // stripe covers x 96 to 99. (100, 29) lies inside the frame and past the stripe, and stays as it
  // was.
  EXPECT_EQ(standin_pixel(w, 95, 28), black);
  EXPECT_EQ(standin_pixel(w, 664, 35), black);
  EXPECT_EQ(standin_pixel(w, 96, 29), cyan);
  EXPECT_EQ(standin_pixel(w, 100, 29), standin_default_back_color());
  EXPECT_EQ(standin_live_gdi_objects(), objects);
  standin_inject_failures(STANDIN_FAIL_CREATE_BRUSH);
  RECT all{0, 0, 760, 42};
  os_fill_rectangle(dc, &all, &cyan);
  EXPECT_EQ(standin_pixel(w, 0, 0), standin_default_back_color());
  standin_inject_failures(0);
  EXPECT_EQ(os_release_device_context(w, dc), 1);

  standin_clear_events();
  RECT r{0, 0, 760, 42};
  os_draw_text(w, "DXF R12 reader", &r, 5, 12, &black);
  std::vector<std::string> ev;
  for (int i = 0; i < standin_event_count(); ++i) ev.push_back(standin_event(i));
  ASSERT_EQ(ev.size(), 5u);
  // Height 12 is logged before width 5, though the call passes the width first; 400 is FW_NORMAL.
  EXPECT_EQ(ev[0], "create_font \"Arial\" 12 5 400");
  EXPECT_EQ(ev[1], "set_text_color 0x000000");
  EXPECT_EQ(ev[2], "set_bk_mode transparent");
  // rfind at position 0 tests for a prefix. Format 5 is DT_CENTER (1) with DT_VCENTER (4).
  EXPECT_EQ(ev[3].rfind("draw_text \"DXF R12 reader\" (0,0,760,42) font \"Arial\" 12x5 colour 0x000000 format 5", 0),
            0u)
      << ev[3];
  EXPECT_EQ(ev[4], "set_bk_mode opaque");
  EXPECT_EQ(standin_live_gdi_objects(), objects);
  EXPECT_EQ(standin_live_dcs(), 0);
}

// ---- dialogs ----------------------------------------------------------------------------

const standin_dialog_item settings_items[] = {
    {STANDIN_EDIT, 1001, "1"}, {STANDIN_DEFBUTTON, IDOK, "OK"}, {STANDIN_BUTTON, IDCANCEL, "Cancel"}};
// Dialog 103 exists in the plug-in as well as in the program, so the text tells which one was
// opened.
const standin_dialog_item plugin_error_items[] = {{STANDIN_STATIC, 1000, "plug-in's own"}};
const standin_dialog plugin_dialogs[] = {
    {128, "Settings", settings_items, 3},
    {103, "Not the host's", plugin_error_items, 1},
};
const standin_resources plugin_table{nullptr, 0, plugin_dialogs, 2};

// The error dialog's procedure writes to these ids: 1000 the module's file name, 1001 the message,
// 1002 the status. Item 1 is IDOK, which closes it.
const standin_dialog_item error_items[] = {{STANDIN_STATIC, 1000, ""},
                                           {STANDIN_STATIC, 1001, ""},
                                           {STANDIN_STATIC, 1002, ""},
                                           {STANDIN_DEFBUTTON, 1, "OK"}};
const standin_dialog host_dialogs[] = {{103, "Error", error_items, 4}};
const standin_resources host_table{nullptr, 0, host_dialogs, 1};

struct settings_record {
  // Must come first: os_do_dialog passes the address of head on, and settings_proc casts that
  // address to the whole record.
  platform_dlogobj head;
  qlong scale;
};

INT_PTR settings_proc(HWND d, UINT m, WPARAM wp, LPARAM lp) {
  // WM_COMMAND does not carry the record, so it is kept from WM_INITDIALOG. One variable will do
  // while one dialog runs at a time.
  static settings_record* rec = nullptr;
  if (m == WM_INITDIALOG) {
    rec = reinterpret_cast<settings_record*>(lp);
    rec->head.result = 0;
    return TRUE;
  }
  if (m == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
    char text[32];
    GetDlgItemTextA(d, 1001, text, sizeof text);
    rec->scale = std::atoi(text);
    rec->head.result = LOWORD(wp) == IDOK;
    // 77 is neither 0 nor -1, to show that os_do_dialog still returns 0; the outcome travels in
    // the record.
    EndDialog(d, 77);
  }
  return FALSE;
}

TEST_F(PortlayerWindows, DoDialogRunsTheProcedureOnTheRecord) {
  HMODULE plug = standin_create_module("/tmp/plugdlg.plg", &plugin_table);
  struct {
    const char* script;
    qlong result, scale;
  } cases[] = {{"set 1001 25; enter", 1, 25}, {"set 1001 3; escape", 0, 3}, {"", 1, 1}};
  for (auto& c : cases) {
    ASSERT_EQ(standin_script_dialog(128, c.script), 0);
    // 0x10000 must be dropped from the id, and -5 must be overwritten by the procedure.
    settings_record rec{{nullptr, 0x10000 + 128, settings_proc, -5}, 0};
    EXPECT_EQ(os_do_dialog(plug, &rec.head), 0) << c.script;
    EXPECT_EQ(rec.head.result, c.result) << c.script;
    EXPECT_EQ(rec.scale, c.scale) << c.script;
    settings_record alert{{nullptr, 128, settings_proc, -5}, 0};
    EXPECT_EQ(os_do_alert(plug, &alert.head), 0);
    EXPECT_EQ(alert.head.result, c.result);
  }
  // No dialog 2128 exists, so the procedure never runs and result is still -5.
  settings_record missing{{nullptr, 2128, settings_proc, -5}, 0};
  EXPECT_EQ(os_do_dialog(plug, &missing.head), 11);
  EXPECT_EQ(missing.head.result, -5);
  EXPECT_EQ(os_do_alert(plug, &missing.head), 11);
  EXPECT_EQ(os_do_dialog(plug, nullptr), 11);
}

// The program has no resources at first, so the order counts: the failing call comes before
// host_table is attached.
TEST_F(PortlayerWindows, ErrorMessageUsesTheProgramsDialog) {
  HMODULE plug = standin_create_module("/opt/quilan/plugins/dxfreader12.plg", &plugin_table);
  // Without dialog 103 in the program, the plug-in's own is not used.
  EXPECT_EQ(os_err_message(plug, 11, "Resource not found", 103), 11);
  EXPECT_EQ(standin_dialog_count(), 0);

  standin_set_module_resources(GetModuleHandleA(nullptr), &host_table);
  EXPECT_EQ(os_err_message(plug, 11, "Resource not found", 103), 0);
  standin_dialog_report r;
  ASSERT_EQ(standin_last_dialog(&r), 1);
  EXPECT_EQ(r.dialog_id, 103);
  EXPECT_EQ(r.ended_by_cap, 0);
  EXPECT_EQ(r.end_value, 0);
  EXPECT_STREQ(standin_last_dialog_control(1000, 0), "dxfreader12.plg");
  EXPECT_STREQ(standin_last_dialog_control(1001, 0), "Resource not found");
  EXPECT_STREQ(standin_last_dialog_control(1002, 0), "11");

  // Only OK (1) closes it: Escape leaves it open until Enter.
  ASSERT_EQ(standin_script_dialog(103, "escape; click 1000"), 0);
  // The dialog id again loses 0x10000, and a null message becomes an empty text.
  EXPECT_EQ(os_err_message(plug, -2001, nullptr, 0x10000 + 103), 0);
  ASSERT_EQ(standin_last_dialog(&r), 1);
  // Escape, the click on the name, and then the Enter that closes it.
  EXPECT_EQ(r.steps, 3);
  EXPECT_EQ(r.ended_by_cap, 0);
  EXPECT_STREQ(standin_last_dialog_control(1001, 1), "");
  EXPECT_STREQ(standin_last_dialog_control(1002, 1), "-2001");

  EXPECT_EQ(os_err_message(plug, 11, "x", 104), 11);
  EXPECT_EQ(os_get_appli_instance(), GetModuleHandleA(nullptr));
  // Dialog 103 is still there, but without its path the program's handle can't be found, so both
  // calls fail.
  standin_inject_failures(STANDIN_FAIL_MODULE_FILE_NAME);
  EXPECT_EQ(os_get_appli_instance(), nullptr);
  EXPECT_EQ(os_err_message(plug, 11, "x", 103), 11);
}

}  // namespace
