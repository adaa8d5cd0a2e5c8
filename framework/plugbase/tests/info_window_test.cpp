// The "Plug Info" window, its progress bar, Escape, and copies that share them.

#include "test_support.h"

#include <memory>
#include <string>

using namespace plugtest;

namespace {

const standin_resources* info_resources() {
  static resource_table t;
  static bool built = false;
  if (!built) {
    built = true;
    t.string(0, 102, "Info identity").string(0, 101, "Info format");
  }
  return t.finish();
}

// Black is the frame; the stripes are light on row 1, white on row 3 and dark on rows 5 and 6.
// Rows 2 and 4 between them keep the window's background.
constexpr COLORREF black = RGB(0, 0, 0);
constexpr COLORREF light = RGB(0, 226, 255);
constexpr COLORREF white = RGB(255, 255, 255);
constexpr COLORREF dark = RGB(0, 171, 194);

// Bar (95, 28, 665, 36) of a 760 x 42 client area.
constexpr LONG bar_left = 95, bar_top = 28, bar_right = 665, bar_bottom = 36;

class PlugbaseInfoWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_world();
    module = make_module(info_resources());
    host.module_for_errors = module;
    back = standin_default_back_color();
  }
  void TearDown() override {
    EXPECT_EQ(standin_live_gdi_objects(), 0);
    EXPECT_EQ(standin_live_dcs(), 0);
  }
  int destroyed() { return int(events_starting("destroy_window Plug Info").size()); }

  // Colour of stripe row `row` (0..7 from the bar's top) where painted.
  COLORREF stripe(int row) {
    switch (row) {
      case 1: return light;
      case 3: return white;
      case 5:
      case 6: return dark;
      default: return back;
    }
  }
  // Columns [from, to) of the three stripe rows are painted, rows 2 and 4 are not.
  // Rows 2 and 4 keep what was there: the frame in its end columns.
  void expect_painted(HWND w, LONG from, LONG to) {
    for (LONG x = from; x < to; ++x) {
      // The frame is one pixel wide, in columns 95 and 664. The stripes overwrite it, so within
      // rows 1 to 6 its black survives only on rows 2 and 4.
      const bool frame_column = x == bar_left || x == bar_right - 1;
      for (int row = 1; row <= 6; ++row) {
        const COLORREF want = (row == 2 || row == 4) && frame_column ? black : stripe(row);
        ASSERT_EQ(standin_pixel(w, x, bar_top + row), want) << "x " << x << " row " << row;
      }
    }
  }
  // The frame's end columns are black, so a range inside the bar has to start at bar_left + 1 and
  // stop at bar_right - 1, or the check fails on the frame itself.
  void expect_unpainted(HWND w, LONG from, LONG to) {
    for (LONG x = from; x < to; ++x) {
      for (int row = 1; row <= 6; ++row) {
        ASSERT_EQ(standin_pixel(w, x, bar_top + row), back) << "x " << x << " row " << row;
      }
    }
  }

  HMODULE module = nullptr;
  test_host host;
  COLORREF back = 0;
};

// On this screen the window runs from 128 to 896, an eighth of the width in from either side. Its
// top is 768 - 100 = 668 and its height 70, so it ends at 738.
TEST_F(PlugbaseInfoWindow, geometry_on_1024_by_768) {
  probe_plug p(module, &host);
  p.set_host_country(0);
  ASSERT_EQ(p.init(0), 0);
  HWND w = p.get_info_window();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(IsWindow(w));
  EXPECT_STREQ(standin_window_title(w), "Plug Info");
  RECT r{};
  ASSERT_TRUE(GetWindowRect(w, &r));
  EXPECT_EQ(r.left, 128);
  EXPECT_EQ(r.top, 668);
  EXPECT_EQ(r.right, 896);
  EXPECT_EQ(r.bottom, 738);
  RECT c = p.rect();
  EXPECT_EQ(c.right - c.left, 760);
  EXPECT_EQ(c.bottom - c.top, 42);
  EXPECT_STREQ(p.identity(), "Info identity");
  bool drawn = false;
  for (const std::string& e : events_starting("draw_text")) drawn = drawn || e.find("Info identity") != std::string::npos;
  EXPECT_TRUE(drawn);
  EXPECT_EQ(p.terminate(), 0);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(p.get_info_window(), nullptr);
}

TEST_F(PlugbaseInfoWindow, screen_size_unreadable_gives_100_by_100) {
  // Without the desktop's device context the same layout is applied to 100 x 100: left is 100 / 8
  // = 12 after truncation, top is 100 - 100 = 0, and the height is still 70.
  standin_inject_failures(STANDIN_FAIL_DESKTOP_DC);
  probe_plug p(module, &host);
  ASSERT_EQ(p.init(0), 0);
  RECT r{};
  ASSERT_TRUE(GetWindowRect(p.get_info_window(), &r));
  EXPECT_EQ(r.left, 12);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 87);
  EXPECT_EQ(r.bottom, 70);
  p.terminate();
}

TEST_F(PlugbaseInfoWindow, progress_bar_frames_then_paints) {
  probe_plug p(module, &host);
  ASSERT_EQ(p.init(0), 0);
  HWND w = p.get_info_window();
  // First call: the bar is made and framed; its percent is not drawn.
  EXPECT_EQ(p.show_progress(50), 0);
  EXPECT_NE(p.bar(), nullptr);
  for (LONG x = bar_left; x < bar_right; ++x) {
    ASSERT_EQ(standin_pixel(w, x, bar_top), black) << x;
    ASSERT_EQ(standin_pixel(w, x, bar_bottom - 1), black) << x;
  }
  for (LONG y = bar_top; y < bar_bottom; ++y) {
    ASSERT_EQ(standin_pixel(w, bar_left, y), black) << y;
    ASSERT_EQ(standin_pixel(w, bar_right - 1, y), black) << y;
  }
  EXPECT_EQ(standin_pixel(w, bar_left - 1, bar_top), back);
  EXPECT_EQ(standin_pixel(w, bar_right, bar_top), back);
  expect_unpainted(w, bar_left + 1, bar_right - 1);

  // 50: the first half, 570 * 50 / 100 = 285 columns.
  EXPECT_EQ(p.show_progress(50), 0);
  expect_painted(w, bar_left, bar_left + 285);
  expect_unpainted(w, bar_left + 285, bar_right - 1);
  EXPECT_EQ(standin_pixel(w, bar_left + 100, bar_top), black);  // the frame stays

  // 100: the second half.
  EXPECT_EQ(p.show_progress(100), 0);
  // Just the right half is new here, but the whole bar is checked, so the first half must have
  // survived the second call.
  expect_painted(w, bar_left, bar_right);
  EXPECT_EQ(standin_pixel(w, bar_right, bar_top + 1), back);

  // 0 clears and frames again; 40 then paints from the left edge.
  EXPECT_EQ(p.show_progress(0), 0);
  expect_unpainted(w, bar_left + 1, bar_right - 1);
  EXPECT_EQ(standin_pixel(w, bar_left, bar_top + 1), black);
  EXPECT_EQ(p.show_progress(40), 0);
  // 570 * 40 / 100 = 228 columns. If the earlier 100 still counted after the clearing, 40 would
  // paint nothing.
  expect_painted(w, bar_left, bar_left + 228);
  expect_unpainted(w, bar_left + 228, bar_right - 1);
  p.terminate();
  EXPECT_EQ(p.bar(), nullptr);
}

TEST_F(PlugbaseInfoWindow, lower_percent_paints_nothing_but_moves_back) {
  probe_plug p(module, &host);
  ASSERT_EQ(p.init(0), 0);
  HWND w = p.get_info_window();
  p.show_progress(0);
  p.show_progress(20);  // 114 columns
  expect_painted(w, bar_left, bar_left + 114);
  p.show_progress(10);  // nothing painted, drawn back to 57
  expect_painted(w, bar_left, bar_left + 114);
  expect_unpainted(w, bar_left + 114, bar_right - 1);
  // Painting resumes at column 57 and goes over columns 57 to 113 again in the same colours, so
  // the result is one unbroken run of 171.
  p.show_progress(30);  // 171
  expect_painted(w, bar_left, bar_left + 171);
  expect_unpainted(w, bar_left + 171, bar_right - 1);
  p.terminate();
}

TEST_F(PlugbaseInfoWindow, percent_is_clamped) {
  probe_plug p(module, &host);
  ASSERT_EQ(p.init(0), 0);
  HWND w = p.get_info_window();
  p.show_progress(0);
  // Unclamped, 250 would mean 570 * 250 / 100 = 1425 columns, far past the client width of 760,
  // and -50 would move the start of the next paint 285 columns to the left of the bar.
  EXPECT_EQ(p.show_progress(250), 0);
  expect_painted(w, bar_left, bar_right);
  expect_unpainted(w, bar_right, 760);  // nothing beyond the bar
  EXPECT_EQ(p.show_progress(-50), 0);   // as 0: cleared
  expect_unpainted(w, bar_left + 1, bar_right - 1);
  EXPECT_EQ(p.show_progress(10), 0);  // from the left edge, not from far left of it
  expect_unpainted(w, 0, bar_left);
  expect_painted(w, bar_left, bar_left + 57);
  p.terminate();
}

TEST_F(PlugbaseInfoWindow, escape_cancels_once) {
  probe_plug p(module, &host);
  ASSERT_EQ(p.init(0), 0);
  ASSERT_TRUE(PostMessageA(p.get_info_window(), WM_KEYDOWN, VK_ESCAPE, 0));
  EXPECT_EQ(p.show_progress(10), 14);
  EXPECT_EQ(log().cancels, 1);
  // The cancel is not remembered: the same percent now returns 0 and the host is not told again.
  EXPECT_EQ(p.show_progress(10), 0);
  EXPECT_EQ(log().cancels, 1);
  // Another key is no cancel.
  ASSERT_TRUE(PostMessageA(p.get_info_window(), WM_KEYDOWN, 'A', 0));
  EXPECT_EQ(p.show_progress(20), 0);
  EXPECT_EQ(log().cancels, 1);
  p.terminate();
}

TEST_F(PlugbaseInfoWindow, escape_without_host_object) {
  probe_plug p(module, nullptr);
  ASSERT_EQ(p.init(0), 0);
  PostMessageA(p.get_info_window(), WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(p.show_progress(10), 14);
  p.terminate();
}

TEST_F(PlugbaseInfoWindow, paint_message_draws_the_identity) {
  probe_plug p(module, &host);
  ASSERT_EQ(p.init(0), 0);
  // init has already drawn the identity, so the log is emptied first; the exact count of 1 then
  // belongs to the posted WM_PAINT.
  standin_clear_events();
  PostMessageA(p.get_info_window(), WM_PAINT, 0, 0);
  p.show_progress(5);
  EXPECT_EQ(events_starting("draw_text \"Info identity\"").size(), 1u);
  p.terminate();
}

// Releasing has to work in either state. Before init nothing is created or destroyed; after it,
// the second hide and the later terminate find the window already gone, so the destroy count stays
// at 1.
TEST_F(PlugbaseInfoWindow, hide_twice_and_terminate_without_init) {
  probe_plug p(module, &host);
  const int windows = standin_window_count();
  EXPECT_EQ(p.terminate(), 0);
  p.hide_info();
  EXPECT_EQ(standin_window_count(), windows);
  EXPECT_EQ(events_starting("destroy_window").size(), 0u);
  EXPECT_EQ(events_starting("create_window").size(), 0u);
  ASSERT_EQ(p.init(0), 0);
  p.hide_info();
  p.hide_info();
  EXPECT_EQ(destroyed(), 1);
  EXPECT_EQ(p.get_info_window(), nullptr);
  EXPECT_EQ(p.show_progress(30), 0);  // no window: no bar
  EXPECT_EQ(p.bar(), nullptr);
  EXPECT_EQ(p.terminate(), 0);
  EXPECT_EQ(destroyed(), 1);
}

// The identity is loaded although the window cannot be made, and progress calls after the failed
// init return 0 and create no bar.
TEST_F(PlugbaseInfoWindow, failed_window_gives_9_and_keeps_identity) {
  standin_inject_failures(STANDIN_FAIL_CREATE_WINDOW);
  probe_plug p(module, &host);
  p.set_host_country(0);
  EXPECT_EQ(p.init(0), 9);
  EXPECT_EQ(p.get_info_window(), nullptr);
  EXPECT_STREQ(p.identity(), "Info identity");
  EXPECT_EQ(p.show_progress(50), 0);
  EXPECT_EQ(p.bar(), nullptr);
  EXPECT_EQ(p.terminate(), 0);
}

TEST_F(PlugbaseInfoWindow, second_init_leaves_one_window) {
  probe_plug p(module, &host);
  ASSERT_EQ(p.init(0), 0);
  HWND first = p.get_info_window();
  p.show_progress(10);
  const void* first_bar = p.bar();
  ASSERT_NE(first_bar, nullptr);
  // A repeated init has to release the old window and its bar; otherwise the first handle would be
  // lost and the window count below would be 2.
  ASSERT_EQ(p.init(0), 0);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_NE(p.get_info_window(), first);
  EXPECT_EQ(p.bar(), nullptr);
  EXPECT_EQ(standin_window_count(), 1);
  // A failed init after a good one leaves none.
  standin_inject_failures(STANDIN_FAIL_CREATE_WINDOW);
  EXPECT_EQ(p.init(0), 9);
  EXPECT_EQ(standin_window_count(), 0);
  EXPECT_EQ(p.terminate(), 0);
}

TEST_F(PlugbaseInfoWindow, copies_share_window_and_bar_safely) {
  probe_plug a(module, &host);
  ASSERT_EQ(a.init(0), 0);
  a.show_progress(0);
  probe_plug b(a);
  EXPECT_EQ(b.get_info_window(), a.get_info_window());
  EXPECT_EQ(b.bar(), a.bar());
  HWND w = a.get_info_window();
  EXPECT_EQ(b.show_progress(50), 0);  // the copy draws into the shared bar
  expect_painted(w, bar_left, bar_left + 285);
  EXPECT_EQ(b.terminate(), 0);
  EXPECT_FALSE(IsWindow(w));
  // The source must not draw into or free what the copy released.
  EXPECT_EQ(a.show_progress(60), 0);
  EXPECT_EQ(a.bar(), nullptr);
  // This object held the same window as the copy, so its terminate must not destroy it again; a
  // second destroy would raise the count to 2.
  EXPECT_EQ(a.terminate(), 0);
  EXPECT_EQ(destroyed(), 1);
  probe_plug c(module, &host);
  c = a;  // assignment of a released object
  EXPECT_EQ(c.terminate(), 0);
  EXPECT_EQ(destroyed(), 1);
}

TEST_F(PlugbaseInfoWindow, copy_outlives_its_source) {
  auto a = std::make_unique<probe_plug>(module, &host);
  ASSERT_EQ(a->init(0), 0);
  a->show_progress(0);
  probe_plug b(*a);
  HWND w = b.get_info_window();
  a.reset();  // the destructor releases nothing
  // The window is released by a terminate call, not by the end of the object that opened it, so
  // dropping the source leaves the copy's window open.
  EXPECT_TRUE(IsWindow(w));
  PostMessageA(w, WM_PAINT, 0, 0);
  // Both messages are queued after the source is gone. That the next two calls return 0, and not
  // 14, shows that the Escape was dropped.
  PostMessageA(w, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(b.show_progress(50), 0);  // paint: no call into the deleted source
  EXPECT_EQ(b.show_progress(70), 0);  // Escape reached no object
  expect_painted(w, bar_left, bar_left + 399);
  EXPECT_EQ(b.terminate(), 0);
  EXPECT_FALSE(IsWindow(w));
}

TEST_F(PlugbaseInfoWindow, stand_in_reset_under_a_live_window) {
  probe_plug p(module, &host);
  ASSERT_EQ(p.init(0), 0);
  p.show_progress(0);
  HWND w = p.get_info_window();
  // The object still holds its old handle and bar, so the two calls below must cope with a handle
  // that no longer names a window.
  standin_reset();  // the window is gone behind the object's back
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(p.show_progress(40), 0);
  EXPECT_EQ(p.terminate(), 0);
  EXPECT_EQ(p.get_info_window(), nullptr);
}

}  // namespace
