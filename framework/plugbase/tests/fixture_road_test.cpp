// The whole road through a real plug-in on the skeleton: folder search,
// loading, identity, country strings, the settings dialog, requests,
// progress, the info window and error texts.

#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace plugtest;

namespace {

// The user word is 32 bits: it cannot carry a pointer here.
std::vector<std::string> found_files;
// Callback for os_folder_browser. It owns the record it is handed: the path is copied into
// found_files, then the path is freed before the record that points to it. A null record is
// accepted and adds nothing.
void collect(os_spec* file, qlong user) {
  EXPECT_EQ(user, 77);
  if (file) {
    if (file->path) found_files.push_back(file->path);
    std::free(file->path);
    std::free(file);
  }
}

std::string fixture_path() { return std::string(FIXTURE_PLUGIN_DIR) + "/fixture.plg"; }

// Each test loads the fixture plug-in through os_get_dll, calls its entry function with the module
// and a test host, and drives the object that comes back. The files written by write_file share
// one folder for the suite, while the host, the plug-in object and the import record are new for
// each test.
class PlugbaseFixtureRoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/plugbase_fixture_XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real folder name only after the
    // call.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder() = pattern;
  }
  static std::string& folder() {
    static std::string f;
    return f;
  }
  void SetUp() override {
    reset_world();
    std::string plugin = fixture_path();
    // os_spec takes a writable char pointer, so it points into a local string that must stay alive
    // through the load.
    os_spec plugin_file{&plugin[0]};
    void* entry_address = nullptr;
    char error_text[512] = "";
    ASSERT_EQ(os_get_dll(&plugin_file, &entry_address, &module, error_text), 0) << error_text;
    ASSERT_NE(entry_address, nullptr);
    entry = reinterpret_cast<main_entry_function>(entry_address);
    host.module_for_errors = module;
    plug = entry(module, &host);
    ASSERT_NE(plug, nullptr);
  }
  // The host never deletes plug-in objects (the destructor is not virtual).
  void TearDown() override { kept().push_back(plug); }
  // The list itself lives on the heap and is not destroyed, so the objects stay reachable until
  // the process ends.
  static std::vector<quilan_plug*>& kept() {
    static auto* k = new std::vector<quilan_plug*>;
    return *k;
  }

  std::string write_file(const std::string& name, const std::string& text) {
    std::string path = folder() + "/" + name;
    // The temporary stream closes at the end of this statement, so the text is complete on disk
    // before the path is returned.
    std::ofstream(path) << text;
    return path;
  }
  // init with the file's path kept alive in `path_store`.
  qlong init_with(const std::string& path) {
    // record.path points into path_store, so a second call changes the text behind the pointer.
    // Tests that import twice call terminate in between.
    path_store = path;
    record.path = &path_store[0];
    return plug->init(reinterpret_cast<std::uintptr_t>(&record));
  }

  HMODULE module = nullptr;
  main_entry_function entry = nullptr;
  test_host host;
  quilan_plug* plug = nullptr;
  std::string path_store;
  import_record record{};
};

TEST_F(PlugbaseFixtureRoad, found_in_its_folder_and_identified) {
  os_spec folder_spec{const_cast<char*>(FIXTURE_PLUGIN_DIR)};
  found_files.clear();
  os_folder_browser(&folder_spec, collect, 77);
  const std::vector<std::string> found = found_files;
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], fixture_path());

  // Without a host the entry function creates no object.
  EXPECT_EQ(entry(module, nullptr), nullptr);
  EXPECT_EQ(qulong(plug->get_kind()), four_cc("inpf"));
  EXPECT_EQ(plug->get_competence(), four_cc(".fix"));
  qulong type = 0, ext = 0;
  plug->get_filter_type(&type, &ext);
  EXPECT_EQ(type, four_cc("TEXT"));
  EXPECT_EQ(ext, four_cc(".fix"));
  char name[260];
  plug->get_name(name);
  EXPECT_STREQ(name, "Fixture FR (.fix)");  // country 1 by default
  plug->set_host_country(0);
  plug->get_name(name);
  EXPECT_STREQ(name, "Fixture (.fix)");
  // Country 9 has no name in the fixture, so the name of country 0 is given.
  plug->set_host_country(9);
  plug->get_name(name);
  EXPECT_STREQ(name, "Fixture (.fix)");
}

TEST_F(PlugbaseFixtureRoad, confirmed_import_sends_scaled_requests) {
  const std::string file = write_file("good.fix", "shad\nplgn 3\nprogress 50\nprogress 100\n");
  // The script has to be set before init, because init itself runs the dialog. 628 is 128 + 500
  // for the default country 1.
  ASSERT_EQ(standin_script_dialog(628, "set 1000 2.5; click 1"), 0);
  ASSERT_EQ(init_with(file), 0);
  HWND w = plug->get_info_window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(dialog_runs(628), 1);
  EXPECT_EQ(plug->action(0), 0);
  ASSERT_EQ(log().requests.size(), 2u);
  EXPECT_EQ(log().requests[0].code, "shad");
  EXPECT_EQ(log().requests[1].code, "plgn");
  ASSERT_EQ(log().requests[1].npoints, 3);
  // The fixture's third point has x = 2 before scaling, and 2 * 2.5 = 5.
  EXPECT_EQ(log().requests[1].points[2].x, 5.0);
  EXPECT_EQ(log().progress, (std::vector<qlong>{50, 100}));
  EXPECT_EQ(plug->terminate(), 0);
  // terminate destroys the info window, so the handle taken earlier no longer names one.
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(standin_window_count(), 0);
}

TEST_F(PlugbaseFixtureRoad, cancelled_dialog_gives_13_and_its_text) {
  const std::string file = write_file("cancel.fix", "plgn 3\n");
  ASSERT_EQ(standin_script_dialog(628, "click 2"), 0);
  EXPECT_EQ(init_with(file), 13);
  // After a cancelled init, action still returns 0, but the "plgn" line of the file sends nothing.
  EXPECT_EQ(plug->action(0), 0);  // nothing was read
  EXPECT_TRUE(log().requests.empty());
  char text[512];
  plug->get_error_text(13, text);
  // The string number is 2001 + 500 * country + status: 2001 + 500 + 13 = 2514 here, and 2014 for
  // country 0.
  EXPECT_STREQ(text, "Reglages non confirmes");  // 2514
  plug->set_host_country(0);
  plug->get_error_text(13, text);
  EXPECT_STREQ(text, "Settings not confirmed");  // 2014
  EXPECT_EQ(plug->terminate(), 0);
  EXPECT_EQ(standin_window_count(), 0);
}

TEST_F(PlugbaseFixtureRoad, dialog_of_country_4_falls_back_to_128) {
  const std::string file = write_file("country4.fix", "plgn 2\n");
  plug->set_host_country(4);
  ASSERT_EQ(standin_script_dialog(128, "set 1000 3; click 1"), 0);
  ASSERT_EQ(init_with(file), 0);
  // The dialog of country 4 would be 128 + 4 * 500 = 2128. Its absence is noted once, then 128
  // runs in its place.
  EXPECT_EQ(events_starting("dialog 2128 missing").size(), 1u);
  EXPECT_EQ(dialog_runs(128), 1);
  EXPECT_EQ(plug->action(0), 0);
  ASSERT_EQ(log().requests.size(), 1u);
  EXPECT_EQ(log().requests[0].points[1].x, 3.0);
  plug->terminate();
}

TEST_F(PlugbaseFixtureRoad, identity_of_country_11_falls_back_to_block_0) {
  const std::string file = write_file("identity.fix", "\n");
  plug->set_host_country(11);
  ASSERT_EQ(init_with(file), 0);
  EXPECT_EQ(events_starting("draw_text \"Fixture importer by the framework tests\"").size(), 1u);
  plug->terminate();
}

TEST_F(PlugbaseFixtureRoad, refused_request_ends_the_import) {
  const std::string file = write_file("refused.fix", "shad\nplgn 3\nplgn 4\n");
  // Answers are used in the order of the requests: "shad" gets 0 and "plgn 3" gets 5. That 5
  // becomes the result of action, and "plgn 4" is not sent, which leaves two requests in the log.
  log().request_answers = {0, 5};
  ASSERT_EQ(init_with(file), 0);
  EXPECT_EQ(plug->action(0), 5);
  EXPECT_EQ(log().requests.size(), 2u);
  plug->terminate();
}

TEST_F(PlugbaseFixtureRoad, info_window_bar_and_escape) {
  const std::string file = write_file("bar.fix", "show_progress 50\nshow_progress 50\n");
  ASSERT_EQ(init_with(file), 0);
  HWND w = plug->get_info_window();
  EXPECT_EQ(plug->action(0), 0);
  // Two steps of 50 fill the bar to its end: x = 379 still has a bar colour, while 380 has the
  // window's background. The other two points check the black edge and the lighter row of the
  // fill.
  EXPECT_EQ(standin_pixel(w, 95, 28), RGB(0, 0, 0));
  EXPECT_EQ(standin_pixel(w, 200, 29), RGB(0, 226, 255));
  EXPECT_EQ(standin_pixel(w, 379, 33), RGB(0, 171, 194));
  EXPECT_EQ(standin_pixel(w, 380, 29), standin_default_back_color());
  plug->terminate();

  // The same object takes a second import after terminate. Escape makes action return 14 and
  // cancels once at the host, and the "plgn" line behind it is not reached.
  const std::string esc = write_file("escape.fix", "show_progress 10\nescape\nshow_progress 20\nplgn 3\n");
  ASSERT_EQ(init_with(esc), 0);
  EXPECT_EQ(plug->action(0), 14);
  EXPECT_EQ(log().cancels, 1);
  EXPECT_TRUE(log().requests.empty());
  plug->terminate();
}

TEST_F(PlugbaseFixtureRoad, status_texts_of_the_plug_in_by_country_then_block_0) {
  struct text_case {
    qlong country, status;
    const char* text;
  };
  const text_case cases[] = {
      {1, 2, "Le fichier fixture n'a pas pu etre ouvert"},
      {0, 2, "The fixture file could not be opened"},
      {3, 2, "The fixture file could not be opened"},  // no German text: block 0
      {1, -3, "The kit refused the drawing"},
      {1, 13, "Reglages non confirmes"},  // no text of its own: string 2514
  };
  char text[512];
  // No init is needed for these texts; the country set just before each call decides the language.
  for (const text_case& c : cases) {
    plug->set_host_country(c.country);
    plug->get_error_text(c.status, text);
    EXPECT_STREQ(text, c.text) << "country " << c.country << " status " << c.status;
  }
}

TEST_F(PlugbaseFixtureRoad, a_refusal_by_the_host_says_so_until_the_next_init) {
  // The answer 2 is also a status of the plug-in's own, with its own text.
  const std::string file = write_file("refused.fix", "plgn 3\n");
  log().request_answers = {2};
  ASSERT_EQ(init_with(file), 0);
  EXPECT_EQ(plug->action(0), 2);
  // The refusal outlasts terminate, since the error text is asked for afterwards. The next init
  // clears it, even one that fails, as the -1998 below shows.
  plug->terminate();
  char text[512];
  plug->set_host_country(0);
  plug->get_error_text(2, text);
  EXPECT_STREQ(text, "The host stopped the fixture");
  plug->get_error_text(-1999, text);  // another status keeps its own text
  EXPECT_STREQ(text, "Not enough memory");

  // The next import forgets it: status 2 is the file's again.
  EXPECT_EQ(init_with(folder() + "/absent.fix"), -1998);
  plug->terminate();
  plug->get_error_text(2, text);
  EXPECT_STREQ(text, "The fixture file could not be opened");
}

TEST_F(PlugbaseFixtureRoad, missing_file_and_missing_texts) {
  EXPECT_EQ(init_with(folder() + "/absent.fix"), -1998);
  char text[512];
  plug->get_error_text(-1998, text);
  EXPECT_STREQ(text, "Fichier non trouv\xC3\xA9");
  plug->terminate();
  // For country 1 the number is 2001 + 500 + 40 = 2541, and the fallback is 2041. With neither
  // present the text becomes empty and dialog 103 reports the missing resource with the plug-in's
  // file name.
  plug->get_error_text(40, text);  // no string 2541 nor 2041
  EXPECT_STREQ(text, "");
  standin_dialog_report rep{};
  ASSERT_EQ(standin_last_dialog(&rep), 1);
  EXPECT_EQ(rep.dialog_id, 103);
  EXPECT_STREQ(standin_last_dialog_control(1000, 0), "fixture.plg");
  EXPECT_STREQ(standin_last_dialog_control(1001, 0), "Resource not found");
  EXPECT_STREQ(standin_last_dialog_control(1002, 0), "11");
}

TEST_F(PlugbaseFixtureRoad, window_failure_gives_9_without_dialog) {
  const std::string file = write_file("nowindow.fix", "plgn 3\n");
  // The info window is created before the settings dialog runs, so this failure ends init with 9
  // and no dialog is shown. terminate is still accepted after it.
  standin_inject_failures(STANDIN_FAIL_CREATE_WINDOW);
  EXPECT_EQ(init_with(file), 9);
  EXPECT_EQ(standin_dialog_count(), 0);
  EXPECT_EQ(plug->terminate(), 0);
}

TEST_F(PlugbaseFixtureRoad, copy_keeps_the_path) {
  const std::string file = write_file("copy.fix", "plgn 1\n");
  ASSERT_EQ(init_with(file), 0);
  struct path_probe : plug_skeleton {
    using plug_skeleton::plug_skeleton;
  };
  auto* skeleton = static_cast<plug_skeleton*>(plug);
  EXPECT_EQ(skeleton->get_path(), record.path);
  // Copies the plug_skeleton part alone. The copy holds the same path pointer and window handle as
  // the original, so whichever terminates first destroys the window, and the log must show a
  // single destruction.
  plug_skeleton copy(*skeleton);
  EXPECT_EQ(copy.get_path(), record.path);
  EXPECT_EQ(copy.get_info_window(), plug->get_info_window());
  EXPECT_EQ(copy.terminate(), 0);  // one copy releases the shared window
  EXPECT_EQ(plug->terminate(), 0);  // the other finds nothing to release
  EXPECT_EQ(events_starting("destroy_window Plug Info").size(), 1u);
}

}  // namespace
