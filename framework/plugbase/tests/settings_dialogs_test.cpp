// The scale-factor dialogs, their records and dialog_items.

#include "settings_dialogs.h"
#include "test_support.h"

#include <climits>
#include <cstring>
#include <functional>
#include <string>

using namespace plugtest;

namespace {

// Builds the dialog table on the first call only. SetUp calls this for every test, so without the
// flag the three dialogs would be added again each time. The table is static because modules are
// given a pointer to it.
const standin_resources* dialog_resources() {
  static resource_table t;
  static bool built = false;
  if (!built) {
    built = true;
    t.dialog(0, 128, "Scale",
             {{STANDIN_EDIT, 1000, ""}, {STANDIN_DEFBUTTON, 1, "OK"}, {STANDIN_BUTTON, 2, "Cancel"}});
    t.dialog(0, 127, "Convert",
             {{STANDIN_EDIT, 1006, ""}, {STANDIN_DEFBUTTON, 1002, "Convert"}, {STANDIN_BUTTON, 2, "Default values"}});
    t.dialog(0, 126, "Items",
             {{STANDIN_EDIT, 10, ""}, {STANDIN_CHECKBOX, 11, "Tick"}, {STANDIN_DEFBUTTON, 1, "OK"}});
  }
  return t.finish();
}

class PlugbaseSettingsDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_world();
    module = make_module(dialog_resources());
    host.module_for_errors = module;
  }
  standin_dialog_report last() {
    standin_dialog_report r{};
    standin_last_dialog(&r);
    return r;
  }
  std::string control(int id, int when_ended) {
    const char* t = standin_last_dialog_control(id, when_ended);
    return t ? t : "<none>";
  }
  HMODULE module = nullptr;
  test_host host;
};

TEST_F(PlugbaseSettingsDialogs, records_start_unconfirmed) {
  scale_record_v1 r1;
  // Filling the record with 0x5A first makes a field that init_dialog_record leaves unset show up
  // as garbage instead of passing as zero.
  std::memset(&r1, 0x5A, sizeof r1);
  HWND parent = reinterpret_cast<HWND>(0x10);
  EXPECT_EQ(init_dialog_record(&r1, parent, 128), &r1);
  EXPECT_EQ(r1.head.parent, parent);
  EXPECT_EQ(r1.head.dialog_id, 128);
  EXPECT_EQ(r1.head.proc, &scale_dialog_proc_v1);
  EXPECT_EQ(r1.head.result, 0);
  EXPECT_EQ(r1.option, 1);
  EXPECT_EQ(r1.scale, 1.0);
  // An explicit fourth argument replaces the procedure that the record's type would select.
  init_dialog_record(&r1, parent, 129, scale_dialog_proc_v2);
  EXPECT_EQ(r1.head.proc, &scale_dialog_proc_v2);

  scale_record_v2 r2;
  std::memset(&r2, 0x5A, sizeof r2);
  EXPECT_EQ(init_dialog_record(&r2, parent, 127), &r2);
  EXPECT_EQ(r2.head.proc, &scale_dialog_proc_v2);
  EXPECT_EQ(r2.head.result, 0);
  EXPECT_EQ(r2.scale, 1.0);
}

// OK confirms even when the text holds no finite number; the scale then stays at 1.0. Cancel and
// Escape leave result 0 and drop what was typed, so "set 1000 2.5; click 2" still gives 1.0. Text
// after a leading number is ignored: "-3.25xyz" gives -3.25.
TEST_F(PlugbaseSettingsDialogs, variant_1) {
  struct row {
    const char* script;
    double scale;
    qlong result;
  } rows[] = {
      {"set 1000 2.5; click 1", 2.5, 1},
      {"set 1000 2.5", 2.5, 1},  // Enter presses OK
      {"set 1000 abc; click 1", 1.0, 1},
      {"set 1000 ; click 1", 1.0, 1},
      {"set 1000 1e999; click 1", 1.0, 1},  // not finite: no number
      {"set 1000 nan; click 1", 1.0, 1},
      {"set 1000   -3.25xyz; click 1", -3.25, 1},
      {"set 1000 2.5; click 2", 1.0, 0},
      {"escape", 1.0, 0},
  };
  for (const row& r : rows) {
    // Resetting for each row makes the report read by last() belong to that row alone. The script
    // is set after the reset and before the dialog runs.
    reset_world();
    ASSERT_EQ(standin_script_dialog(128, r.script), 0) << r.script;
    probe_plug p(module, &host);
    p.set_host_country(0);
    scale_record_v1 rec;
    init_dialog_record(&rec, nullptr, 128);
    p.show_intl_dialog(&rec.head);
    EXPECT_EQ(rec.scale, r.scale) << r.script;
    EXPECT_EQ(rec.head.result, r.result) << r.script;
    EXPECT_EQ(rec.option, 1);
    standin_dialog_report rep = last();
    EXPECT_EQ(rep.dialog_id, 128);
    EXPECT_EQ(rep.ended_by_cap, 0) << r.script;
    // The end value is 0 for confirmed and cancelled rows alike; the outcome reaches the caller
    // through head.result.
    EXPECT_EQ(rep.end_value, 0);
    EXPECT_EQ(control(1000, 0), "1.00");
  }
}

// Here button 2 puts back "1.00" and keeps the dialog open, and Escape does not close it either,
// so converting is the only way out for the user. In the fourth row the 3 is discarded by Escape
// and the later 4 is converted.
TEST_F(PlugbaseSettingsDialogs, variant_2) {
  struct row {
    const char* script;
    double scale;
    qlong result;
    const char* shown_at_end;
    int by_cap;
  } rows[] = {
      {"set 1006 2.5; click 1002", 2.5, 1, "2.5", 0},
      {"set 1006 hello; click 1002", 1.0, 1, "hello", 0},
      {"set 1006 3; click 2", 1.0, 1, "1.00", 0},  // Default values, then Enter converts
      {"set 1006 3; escape; set 1006 4; click 1002", 4.0, 1, "4", 0},
      {"click 2; click 2; click 2; click 2; click 2; click 2; click 2; click 2; click 2; click 2; click 2; "
       "click 2; click 2; click 2; click 2; click 2; click 2; click 2; click 2; click 2; click 2; click 2; "
       "click 2; click 2; click 2; click 2; click 2; click 2; click 2; click 2; click 2; click 2; click 2; "
       "click 2; click 2",
       1.0, 0, "1.00", 1},  // never converted: the step cap ends it
  };
  for (const row& r : rows) {
    reset_world();
    ASSERT_EQ(standin_script_dialog(127, r.script), 0) << r.script;
    probe_plug p(module, &host);
    p.set_host_country(0);
    scale_record_v2 rec;
    init_dialog_record(&rec, nullptr, 127);
    p.show_intl_dialog(&rec.head);
    EXPECT_EQ(rec.scale, r.scale) << r.script;
    EXPECT_EQ(rec.head.result, r.result) << r.script;
    EXPECT_EQ(control(1006, 0), "1.00");
    // Converting leaves the typed text as it was: "2.5" is not rewritten as "2.50", and "hello"
    // stays although it gave no number.
    EXPECT_EQ(control(1006, 1), r.shown_at_end) << r.script;
    EXPECT_EQ(last().ended_by_cap, r.by_cap) << r.script;
  }
}

// The module has no dialog 140. The record keeps its initial values, and the failure appears as
// one run of the host's error dialog 103, which reset_world registered.
TEST_F(PlugbaseSettingsDialogs, dialog_that_cannot_be_shown_leaves_result_0) {
  probe_plug p(module, &host);
  scale_record_v1 rec;
  init_dialog_record(&rec, nullptr, 140);
  p.show_intl_dialog(&rec.head);
  EXPECT_EQ(rec.head.result, 0);
  EXPECT_EQ(rec.scale, 1.0);
  EXPECT_EQ(dialog_runs(103), 1);
}

std::string control_text(HWND dialog) {
  char text[64];
  GetDlgItemTextA(dialog, 10, text, sizeof text);
  return text;
}

// Runs `body` inside dialog 126 at WM_INITDIALOG.
std::function<void(HWND)> items_body;
// A dialog procedure is a plain function pointer and cannot carry captures, so the test's lambda
// is reached through items_body. The dialog ends as soon as the body returns, so no script is
// needed.
INT_PTR items_proc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    if (items_body) items_body(dialog);
    EndDialog(dialog, 0);
  }
  return 0;
}

// Integers are cut to their low 16 bits: 40000 - 65536 = -25536, and 65536 becomes 0. The long row
// of nines is one less than a multiple of 65536, so its low bits are all ones, giving -1.
TEST_F(PlugbaseSettingsDialogs, dialog_items_numbers) {
  struct row {
    const char* text;
    short expected;  // starting value 77 kept when no number
  } shorts[] = {
      {"40000", -25536}, {"32767", 32767}, {"-5", -5}, {"  +12", 12}, {"65536", 0},
      {"12abc", 12},     {"abc", 77},      {"", 77},   {"-", 77},     {"99999999999999999999999", -1},
  };
  std::vector<short> got;
  std::vector<std::string> texts;
  items_body = [&](HWND dialog) {
    dialog_items items;
    items.set_window(dialog);
    for (const row& r : shorts) {
      SetDlgItemTextA(dialog, 10, r.text);
      // Starting again from 77 for each row shows whether get_short left the variable alone.
      short v = 77;
      items.get_short(10, &v);
      got.push_back(v);
    }
    items.set_double(10, 1.0);
    texts.push_back(control_text(dialog));
    items.set_double(10, 2.5);
    texts.push_back(control_text(dialog));
    items.set_short(10, -32768);
    texts.push_back(control_text(dialog));
    double d = 4.0;
    SetDlgItemTextA(dialog, 10, " 7.125 ");
    items.get_double(10, &d);
    EXPECT_EQ(d, 7.125);
    // Text that does not start with a number leaves d at the 7.125 read before.
    SetDlgItemTextA(dialog, 10, "x7");
    items.get_double(10, &d);
    EXPECT_EQ(d, 7.125);
    const std::string huge = "2." + std::string(700, '0') + "5";
    SetDlgItemTextA(dialog, 10, huge.c_str());  // read through a 512-byte buffer
    items.get_double(10, &d);
    EXPECT_EQ(d, 2.0);
    // Even cut to 511 nines, the value is far above the largest double, about 1.8e308, so d keeps
    // 2.0.
    SetDlgItemTextA(dialog, 10, std::string(600, '9').c_str());  // infinite: no number
    items.get_double(10, &d);
    EXPECT_EQ(d, 2.0);
  };
  platform_dlogobj head{nullptr, 126, items_proc, 0};
  probe_plug p(module, &host);
  p.set_host_country(0);
  p.show_intl_dialog(&head);
  // The lambda captures this test's locals by reference, so it must not stay reachable after the
  // test returns.
  items_body = nullptr;
  // Checking the size first matters: had the dialog never run, got would be empty and the loop
  // below would check nothing.
  ASSERT_EQ(got.size(), std::size(shorts));
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], shorts[i].expected) << shorts[i].text;
  EXPECT_EQ(texts, (std::vector<std::string>{"1.00", "2.50", "-32768"}));
}

TEST_F(PlugbaseSettingsDialogs, dialog_items_check_boxes) {
  std::vector<bool> states;
  items_body = [&](HWND dialog) {
    dialog_items items;
    items.set_window(dialog);
    states.push_back(items.get_check(11));
    items.set_check(11, 1);
    states.push_back(items.get_check(11));
    items.toggle_check(11);
    states.push_back(items.get_check(11));
    items.toggle_check(11);
    states.push_back(items.get_check(11));
  };
  platform_dlogobj head{nullptr, 126, items_proc, 0};
  probe_plug p(module, &host);
  p.set_host_country(0);
  p.show_intl_dialog(&head);
  items_body = nullptr;
  EXPECT_EQ(states, (std::vector<bool>{false, true, false, true}));
  EXPECT_EQ(control(11, 1), "1");
}

// Leading blanks, one sign and then digits are read, up to the first other character. Larger
// values wrap modulo 2^32: 4294967297 gives 1, and 2147483648 gives INT_MIN. A sign must be
// followed directly by a digit, so "+ 5" fails.
TEST(PlugbaseParseIntText, like_percent_d_without_overflow) {
  struct row {
    const char* text;
    bool ok;
    qlong value;
  } rows[] = {
      {"0", true, 0},
      {"  42", true, 42},
      {"\t-17 rest", true, -17},
      {"+8", true, 8},
      {"2147483647", true, INT_MAX},
      {"2147483648", true, INT_MIN},
      {"-2147483648", true, INT_MIN},
      {"4294967296", true, 0},
      {"4294967297", true, 1},
      {"123456789012345678901234567890", true, 1312754386},  // modulo 2^32
      {"", false, 99},
      {"   ", false, 99},
      {"-", false, 99},
      {"+ 5", false, 99},
      {"x1", false, 99},
  };
  for (const row& r : rows) {
    // The 99 must survive each failing row: on failure the output is not written.
    qlong v = 99;
    EXPECT_EQ(parse_int_text(r.text, &v), r.ok) << r.text;
    EXPECT_EQ(v, r.value) << r.text;
  }
  EXPECT_FALSE(parse_int_text(nullptr, nullptr));
}

}  // namespace
