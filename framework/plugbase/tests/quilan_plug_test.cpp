// The base class: identity, copies, country strings and dialogs.

#include "test_support.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

using namespace plugtest;

namespace {

const std::string long_text(600, 'L');

// The table is filled on the first call only, and block b with index i becomes id 500 * b + i.
// Index 10 in blocks 4 and 5 is therefore 2010 and 2510, the ids searched for status 9 in
// countries 0 and 1.
const standin_resources* unit_resources() {
  static resource_table t;
  static bool built = false;
  if (!built) {
    built = true;
    t.string(0, 101, "Unit format")
        .string(1, 101, "Format FR")
        .string(3, 101, "Format DE")
        .string(0, 102, "Unit identity")
        .string(0, 1, "Keyword excepted")
        .string(0, 2, "Not enough memory")
        .string(1, 2, "Memoire FR")
        .string(4, 10, "status 9, block 4")
        .string(5, 10, "status 9, block 5")
        .string(0, 40, "")  // empty counts as missing
        .string(0, 41, long_text.c_str());
    for (int block : {0, 3}) {
      t.dialog(block, 128, "Settings", {{STANDIN_EDIT, 1000, ""}, {STANDIN_DEFBUTTON, 1, "OK"}});
    }
  }
  return t.finish();
}

// Strings beyond the twelve blocks, which a wrapped id would reach.
const standin_string wrapped_strings[] = {
    {101, "block 0 format"},
    {101 + 500 * 12, "wrapped block 12"},
    {101 - 500 + 65536, "wrapped negative"},
};
// Unchecked, country 12 would reach 101 + 6000 = 6101, and country -1 would reach -399, which is
// 65137 in 16 bits. Both ids exist here, so a missing range check shows up as a wrong text.
const standin_resources wrapped_resources = {wrapped_strings, 3, nullptr, 0};

// Long texts for the bounded copies.
const standin_string long_strings[] = {{101, long_text.c_str()}, {102, long_text.c_str()}};
const standin_resources long_resources = {long_strings, 2, nullptr, 0};

qlong seen_dialog_id = -1;
// Ends the dialog during its own start-up message, so a test never waits for input. The id goes to
// a global and the 1 into the object passed in, which lets a test tell which object the dialog ran
// on.
INT_PTR probe_dialog_proc(HWND dialog, UINT message, WPARAM, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    auto* d = reinterpret_cast<platform_dlogobj*>(lparam);
    seen_dialog_id = d->dialog_id;
    d->result = 1;
    EndDialog(dialog, 0);
  }
  return 0;
}

class PlugbaseBaseClass : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_world();
    module = make_module(unit_resources());
    host.module_for_errors = module;
    // The global outlives a test, so it is set back; -1 means that the probe dialog has not run.
    seen_dialog_id = -1;
  }
  // The error dialog 103 ran with "Resource not found" and status 11.
  void expect_resource_error(int runs) {
    EXPECT_EQ(dialog_runs(103), runs);
    if (runs == 0) return;
    standin_dialog_report report{};
    ASSERT_EQ(standin_last_dialog(&report), 1);
    EXPECT_EQ(report.dialog_id, 103);
    ASSERT_NE(standin_last_dialog_control(1001, 0), nullptr);
    EXPECT_STREQ(standin_last_dialog_control(1001, 0), "Resource not found");
    EXPECT_STREQ(standin_last_dialog_control(1002, 0), "11");
  }
  HMODULE module = nullptr;
  test_host host;
};

TEST_F(PlugbaseBaseClass, fresh_object_values) {
  probe_plug p(module, &host);
  EXPECT_EQ(qulong(p.get_kind()), four_cc("root"));
  EXPECT_EQ(p.get_competence(), 0u);
  qulong type = 7, ext = 7;
  p.get_filter_type(&type, &ext);
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(ext, 0u);
  EXPECT_EQ(quilan_plug::get_version(), 0x20000);
  // A fresh object stands at country 1, hence 0 + 500. After the change to country 3 below, 128
  // becomes 128 + 1500 = 1628.
  EXPECT_EQ(p.map_country(0), 500);
  EXPECT_EQ(p.get_instance(), module);
  EXPECT_EQ(p.get_interf_hook(), 0);
  EXPECT_EQ(p.get_info_window(), nullptr);
  EXPECT_EQ(p.action(0), 0);
  void* data = &type;
  qulong tag = 0;
  p.get_data(&data, &tag);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(tag, 0x20202020u);
  p.set_data(&ext, 42);
  p.set_interf_hook(-3);
  p.get_data(&data, &tag);
  EXPECT_EQ(data, &ext);
  EXPECT_EQ(tag, 42u);
  EXPECT_EQ(p.get_interf_hook(), -3);
  p.set_host_country(3);
  EXPECT_EQ(p.map_country(128), 1628);
}

TEST_F(PlugbaseBaseClass, copies_take_every_field) {
  probe_plug p(module, &host);
  p.set_interf_hook(5);
  int marker = 0;
  p.set_data(&marker, 9);
  p.set_host_country(4);
  p.show_plug_identity("copied identity");
  probe_plug c(p);
  EXPECT_EQ(c.get_interf_hook(), 5);
  EXPECT_EQ(c.current_country(), 4);
  EXPECT_STREQ(c.identity(), "copied identity");
  void* d = nullptr;
  qulong tag = 0;
  c.get_data(&d, &tag);
  EXPECT_EQ(d, &marker);
  EXPECT_EQ(tag, 9u);
  probe_plug a(nullptr, nullptr);
  a = p;
  EXPECT_EQ(a.get_instance(), module);
  EXPECT_STREQ(a.identity(), "copied identity");
  a = a;  // self-assignment keeps everything
  EXPECT_STREQ(a.identity(), "copied identity");
}

TEST_F(PlugbaseBaseClass, plugbase_main_entry) {
  EXPECT_EQ(main_entry(module, nullptr), nullptr);
  quilan_plug* p = main_entry(module, &host);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(qulong(p->get_kind()), four_cc("root"));
  // Like the host, never deleted (the destructor is not virtual); kept reachable.
  static auto* kept = new std::vector<quilan_plug*>;
  kept->push_back(p);
}

// Countries 2 and 11 have no string of their own at 1101 and 5601, so they take 101 from block 0,
// and this fallback must not show an error dialog.
TEST_F(PlugbaseBaseClass, name_by_country_with_fallback) {
  struct row {
    control_country country;
    const char* name;
  } rows[] = {{0, "Unit format"}, {1, "Format FR"}, {3, "Format DE"}, {11, "Unit format"}, {2, "Unit format"}};
  for (const row& r : rows) {
    probe_plug p(module, &host);
    p.set_host_country(r.country);
    char name[260];
    p.get_name(name);
    EXPECT_STREQ(name, r.name) << "country " << r.country;
  }
  expect_resource_error(0);
}

TEST_F(PlugbaseBaseClass, country_outside_the_blocks_is_not_wrapped) {
  HMODULE m = make_module(&wrapped_resources);
  // The two extremes would overflow in 500 * country, so the range has to be checked before the
  // multiplication.
  for (control_country c : {12, -1, 131, INT_MAX, INT_MIN}) {
    probe_plug p(m, &host);
    p.set_host_country(c);
    char name[260];
    p.get_name(name);
    EXPECT_STREQ(name, "block 0 format") << "country " << c;
  }
}

TEST_F(PlugbaseBaseClass, name_and_identity_copies_are_bounded) {
  HMODULE m = make_module(&long_resources);
  probe_plug p(m, &host);
  p.set_host_country(0);
  char name[600];
  std::memset(name, 'X', sizeof name);
  p.get_name(name);
  // A name takes 260 bytes, 259 characters and the NUL. The buffer is larger, so byte 260 shows
  // whether the copy stopped in time.
  EXPECT_EQ(std::strlen(name), 259u);
  EXPECT_EQ(name[260], 'X');
  p.show_plug_identity();  // the string table gives at most 511 characters
  EXPECT_EQ(std::strlen(p.identity()), 511u);
  const std::string longer(2000, 'i');
  // This text does not come from the string table, so the 511 here is the limit of the object's
  // own copy.
  p.show_plug_identity(longer.c_str());
  EXPECT_EQ(std::strlen(p.identity()), 511u);
}

// The id is 100 + index plus the country's block: index 50 in country 1 tries 650, then 150. Index
// -60 leads to 40, whose empty text counts as missing. The world is reset for each row, so two
// failed lookups must together give exactly one dialog.
TEST_F(PlugbaseBaseClass, missing_string_shows_the_hosts_error_dialog) {
  struct row {
    control_country country;
    qlong index;
  } rows[] = {{0, 50}, {1, 50}, {11, 50}, {0, -60}, {1, 40 - 100}};
  for (const row& r : rows) {
    reset_world();
    probe_plug p(module, &host);
    p.set_host_country(r.country);
    char text[512];
    // The old text has to be replaced by an empty one, or a caller would go on to show what was
    // left in its buffer.
    std::strcpy(text, "stale");
    p.get_intl_string(100, r.index, text);
    EXPECT_STREQ(text, "") << "country " << r.country << " index " << r.index;
    expect_resource_error(1);
  }
  // The module named is error_module's: its file name, without the folder.
  const char* shown = standin_last_dialog_control(1000, 0);
  ASSERT_NE(shown, nullptr);
  EXPECT_NE(std::string(shown).find("plugbase_test_module_"), std::string::npos);
  EXPECT_EQ(std::string(shown).find('/'), std::string::npos);
}

TEST_F(PlugbaseBaseClass, strings_are_cut_at_511) {
  probe_plug p(module, &host);
  char text[512];
  // A fresh object has country 1, so 541 is tried before 41. The buffer just holds 511 characters
  // and the NUL.
  p.get_intl_string(0, 41, text);
  EXPECT_EQ(std::strlen(text), 511u);
}

// The id is status + 2001 plus 500 per country, so status 9 gives 2010 for country 0 and 2510 for
// country 1. Results outside 16 bits must count as missing: 63535 + 2001 = 65536 would otherwise
// become id 0. INT_MAX would overflow in the addition itself.
TEST_F(PlugbaseBaseClass, error_texts_and_their_ids) {
  struct row {
    control_country country;
    qlong status;
    const char* text;  // "" when missing
  } rows[] = {
      {0, -2000, "Keyword excepted"},    // id 1
      {1, -2000, "Keyword excepted"},    // 501 missing, then 1
      {1, -1999, "Memoire FR"},          // 502
      {0, -1999, "Not enough memory"},   // 2
      {11, -1999, "Not enough memory"},  // 5502 missing, then 2
      {1, 9, "status 9, block 5"},       // 2510
      {0, 9, "status 9, block 4"},       // 2010
      {2, 9, "status 9, block 4"},       // 3010 missing, then 2010
      {0, 10, ""},                       // 2011 missing twice
      {0, -2002, ""},                    // below id 0
      {0, 63535, ""},                    // above a 16-bit id
      {1, INT_MAX, ""},
      {1, INT_MIN, ""},
  };
  for (const row& r : rows) {
    reset_world();
    probe_plug p(module, &host);
    p.set_host_country(r.country);
    char text[512];
    std::strcpy(text, "stale");
    p.get_error_text(r.status, text);
    EXPECT_STREQ(text, r.text) << "country " << r.country << " status " << r.status;
    expect_resource_error(r.text[0] ? 0 : 1);
  }
}

TEST_F(PlugbaseBaseClass, error_dialog_without_host_object) {
  probe_plug p(module, nullptr);
  char text[512];
  p.get_error_text(10, text);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(dialog_runs(103), 1);
}

// Only 128 and 1628 exist, so country 3 finds its own dialog while country 4 tries 2128 before
// 128. Country 12 lies beyond the blocks and goes to 128 without trying 6128, so no missing event
// is logged. The caller's dialog_id must read 128 afterwards, whichever id ran.
TEST_F(PlugbaseBaseClass, intl_dialog_by_country_with_fallback) {
  struct row {
    control_country country;
    qlong run;          // the id that ran
    int missing_first;  // the country version did not exist
  } rows[] = {{3, 1628, 0}, {0, 128, 0}, {4, 128, 1}, {11, 128, 1}, {12, 128, 0}};
  for (const row& r : rows) {
    reset_world();
    probe_plug p(module, &host);
    p.set_host_country(r.country);
    platform_dlogobj d{nullptr, 128, probe_dialog_proc, 0};
    p.show_intl_dialog(&d);
    EXPECT_EQ(seen_dialog_id, r.run) << "country " << r.country;
    EXPECT_EQ(d.dialog_id, 128);
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(int(events_starting("dialog " + std::to_string(128 + 500 * r.country) + " missing").size()),
              r.missing_first);
    EXPECT_EQ(dialog_runs(103), 0);
  }
}

TEST_F(PlugbaseBaseClass, intl_dialog_missing_everywhere) {
  probe_plug p(module, &host);
  platform_dlogobj d{nullptr, 130, probe_dialog_proc, 0};
  p.show_intl_dialog(&d);
  EXPECT_EQ(d.dialog_id, 130);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(seen_dialog_id, -1);
  expect_resource_error(1);
  EXPECT_EQ(events_starting("dialog 630 missing").size(), 1u);
  EXPECT_EQ(events_starting("dialog 130 missing").size(), 1u);
  // Country 0: the same id is tried twice before the error dialog.
  reset_world();
  p.set_host_country(0);
  p.show_intl_dialog(&d);
  EXPECT_EQ(events_starting("dialog 130 missing").size(), 2u);
  expect_resource_error(1);
}

// A country's own dialog runs on a copy, so the 1 stored by the dialog procedure does not reach
// the caller. When the search falls back to 128, the caller's object itself is used and its result
// becomes 1.
TEST_F(PlugbaseBaseClass, intl_alert_reports_only_from_the_fallback) {
  {
    probe_plug p(module, &host);
    p.set_host_country(3);
    platform_dlogobj d{nullptr, 128, probe_dialog_proc, 0};
    p.show_intl_alert(&d);
    EXPECT_EQ(seen_dialog_id, 1628);
    EXPECT_EQ(d.result, 0);  // ran on a copy of the head
    EXPECT_EQ(d.dialog_id, 128);
  }
  {
    probe_plug p(module, &host);
    p.set_host_country(4);
    platform_dlogobj d{nullptr, 128, probe_dialog_proc, 0};
    p.show_intl_alert(&d);
    EXPECT_EQ(seen_dialog_id, 128);
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.dialog_id, 128);
  }
}

TEST_F(PlugbaseBaseClass, copy_str_copies_with_the_nul) {
  char out[8];
  std::memset(out, 'X', sizeof out);
  quilan_plug::copy_str(out, "abc");
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(out[4], 'X');
}

// The room includes the NUL: with room 4, "abcdef" is cut to three letters and "abc" just fits.
// Room 1 holds only the NUL, room 0 writes nothing, and a null source counts as empty.
TEST_F(PlugbaseBaseClass, bounded_copy_str_never_writes_past_its_room) {
  struct {
    const char* source;
    std::size_t room;
    const char* want;  // NULL: nothing written
  } cases[] = {
      {"abc", 8, "abc"}, {"abcdef", 4, "abc"}, {"abc", 4, "abc"}, {"abc", 1, ""}, {"abc", 0, nullptr},
      {nullptr, 4, ""},
  };
  for (const auto& c : cases) {
    char out[16];
    std::memset(out, 'X', sizeof out);
    quilan_plug::copy_str(out, c.source, c.room);
    if (!c.want) {
      EXPECT_EQ(out[0], 'X') << c.room;
      continue;
    }
    EXPECT_STREQ(out, c.want) << c.source << " in " << c.room;
    for (std::size_t i = c.room; i < sizeof out; ++i) EXPECT_EQ(out[i], 'X') << "byte " << i;
  }
}

#if defined(__GNUC__) && defined(__x86_64__)
// The host calls through fixed virtual slots: check where the compiler put
// them (Itanium ABI: a pointer to a virtual member holds 1 + the slot's byte offset).
template <class F>
std::ptrdiff_t slot_of(F f) {
  static_assert(sizeof(F) == 2 * sizeof(std::ptrdiff_t), "Itanium member pointer");
  std::ptrdiff_t words[2];
  // The bytes are copied because a member pointer cannot be cast to an integer. Slot 3 lies at
  // byte offset 24, so the first word is 25 and (25 - 1) / 8 = 3. This holds for virtual members
  // only; for others the first word is a function address.
  std::memcpy(words, &f, sizeof words);
  return (words[0] - 1) / std::ptrdiff_t(sizeof(void*));
}

// Adding, removing or moving a virtual function ahead of one of these shifts its slot and breaks a
// host that calls by position. The casts choose between the two show_plug_identity overloads,
// which have slots of their own.
TEST(PlugbaseLayout, virtual_slots_in_order) {
  EXPECT_EQ(slot_of(&quilan_plug::get_instance), 0);
  EXPECT_EQ(slot_of(&quilan_plug::erreur), 1);
  EXPECT_EQ(slot_of(&quilan_plug::get_data), 4);
  EXPECT_EQ(slot_of(&quilan_plug::get_name), 6);
  EXPECT_EQ(slot_of(&quilan_plug::get_kind), 7);
  EXPECT_EQ(slot_of(&quilan_plug::init), 8);
  EXPECT_EQ(slot_of(&quilan_plug::terminate), 10);
  EXPECT_EQ(slot_of(&quilan_plug::get_filter_type), 12);
  EXPECT_EQ(slot_of(&quilan_plug::get_error_text), 13);
  EXPECT_EQ(slot_of(static_cast<void (quilan_plug::*)()>(&quilan_plug::show_plug_identity)), 18);
  EXPECT_EQ(slot_of(static_cast<void (quilan_plug::*)(const char*)>(&quilan_plug::show_plug_identity)), 19);
  EXPECT_EQ(slot_of(&quilan_plug::show_progress), 20);
  EXPECT_EQ(slot_of(&quilan_plug::show_intl_alert), 24);
  EXPECT_EQ(slot_of(&quilan_plug::map_country), 25);
}
#endif

}  // namespace
