// portlayer's strings, copies, paths, plug-in discovery and loading, and the
// filter list.
#include "portlayer.h"
#include "standin_control.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// ---- strings ----------------------------------------------------------------------

const std::string long_text(600, 'x');
// These entries sit on the edges of the lookup: 7 is empty, 8 is longer than 511 characters, and
// 65537 has 1 as its low 16 bits. long_text must stay above, since entry 8 keeps a pointer into
// it.
const standin_string strings[] = {
    {1, "Keyword excepted"}, {2, "Not enough memory"}, {503, "Mémoire Insuffisante"}, {7, ""},
    {8, long_text.c_str()}, {65537, "beyond 16 bits"},
};
const standin_resources string_table{strings, 6, nullptr, 0};

// The id looked up is id + index, so 500 and 3 find string 503. Status 0 is success and 11 is
// missing, and a missing string leaves the text empty.
TEST(PortlayerStrings, IndexedStrings) {
  HMODULE m = standin_create_module("/tmp/str.plg", &string_table);
  struct {
    qlong id, index, status;
    std::string text;
  } cases[] = {
      {0, 1, 0, "Keyword excepted"},
      {500, 3, 0, "Mémoire Insuffisante"},
      {1, 1, 0, "Not enough memory"},
      {0, 7, 11, ""},   // empty counts as missing
      {0, 9, 11, ""},   // absent
      {0, 8, 0, std::string(511, 'x')},
      {-5, 3, 11, ""},
      {65536, 1, 11, ""},  // no resource id holds it: missing, neither wrapped to 1 nor found
      {65535, 2, 11, ""},
  };
  for (auto& c : cases) {
    char text[512];
    std::memset(text, 'z', sizeof text);
    EXPECT_EQ(os_get_ind_string(m, c.id, c.index, text), c.status) << c.id << "+" << c.index;
    EXPECT_EQ(std::string(text), c.text) << c.id << "+" << c.index;
  }
  char text[512];
  EXPECT_EQ(os_get_string_255(m, 2, text), 0);
  EXPECT_STREQ(text, "Not enough memory");
  EXPECT_EQ(os_get_string_255(m, 3, text), 11);
  EXPECT_EQ(os_get_ind_string(m, 0, 1, nullptr), 11);
}

TEST(PortlayerStrings, CCopies) {
  char out[16] = "zzzzzzzzzzzzzzz";
  EXPECT_EQ(os_copy_c2cstr(out, "abc"), out);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(os_name(out, ""), out);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(os_copy_c2cstr(out, nullptr), out);
  EXPECT_STREQ(out, "");
}

// A Pascal string starts with its length byte. size counts the NUL in the output, so the copy is
// the smaller of size - 1 and the length: 5 gives four characters, 100 gives all ten.
TEST(PortlayerStrings, PascalToC) {
  const unsigned char ten[] = {10, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
  const unsigned char none[] = {0};
  struct {
    const unsigned char* source;
    qulong size;
    const char* want;
  } cases[] = {{ten, 5, "abcd"}, {ten, 11, "abcdefghij"}, {ten, 100, "abcdefghij"}, {ten, 1, ""}, {none, 5, ""}};
  for (auto& c : cases) {
    char out[32];
    std::memset(out, 'z', sizeof out);
    os_copy_p2cstr(out, c.source, c.size);
    EXPECT_STREQ(out, c.want) << c.size;
    EXPECT_EQ(out[std::strlen(c.want) + 1], 'z') << c.size;  // nothing written past the NUL
  }
  char out[4] = "zzz";
  os_copy_p2cstr(out, ten, 0);  // no room: nothing written
  EXPECT_STREQ(out, "zzz");
}

// size covers the count byte here, so size 3 leaves room for two characters. The count is one byte
// and stops at 255, even for 300 characters and size 1000.
TEST(PortlayerStrings, CToPascal) {
  const std::string three_hundred(300, 'q');
  struct {
    const char* source;
    qlong size;
    int count;
  } cases[] = {{"abc", 3, 2}, {"abc", 10, 3}, {"abc", 1, 0}, {"", 10, 0}, {three_hundred.c_str(), 1000, 255}};
  for (auto& c : cases) {
    unsigned char out[400];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(os_copy_c2pstr(out, c.source, c.size), out);
    EXPECT_EQ(out[0], c.count) << c.source << " " << c.size;
    EXPECT_EQ(0, std::memcmp(out + 1, c.source, std::size_t(c.count)));
    EXPECT_EQ(out[1 + c.count], 0xEE) << "no NUL or byte past the count";
  }
  unsigned char out[4] = {9, 9, 9, 9};
  os_copy_c2pstr(out, "abc", 0);
  os_copy_c2pstr(out, "abc", -3);
  EXPECT_EQ(out[0], 9);  // size 0 or less: nothing written
}

// ---- paths --------------------------------------------------------------------------

TEST(PortlayerPaths, FullPathFitsOrFails) {
  // 259 characters and the NUL fill the 260-byte buffer exactly; one more must fail.
  std::string fits = "/" + std::string(258, 'a');      // 259 characters
  std::string too_long = "/" + std::string(259, 'a');  // 260
  char out[260];
  // The spec points into the string's own storage, so the string must outlive it and keep its
  // length.
  os_spec s{&fits[0]};
  std::memset(out, 'z', sizeof out);
  EXPECT_EQ(os_full_path_name(&s, out), 0);
  EXPECT_EQ(std::string(out), fits);
  s.path = &too_long[0];
  std::memset(out, 'z', sizeof out);
  EXPECT_EQ(os_full_path_name(&s, out), 11);
  for (char c : out) ASSERT_EQ(c, '\0');
  EXPECT_EQ(os_full_path_name(nullptr, out), 11);
  os_spec empty{nullptr};
  EXPECT_EQ(os_full_path_name(&empty, out), 11);

  std::memset(out, 'z', sizeof out);
  // This variant has no status: it returns the buffer either way and reports a failure as an empty
  // string.
  EXPECT_EQ(os_full_name_from_spec(0, &s, out), out);
  EXPECT_STREQ(out, "");
  s.path = &fits[0];
  EXPECT_STREQ(os_full_name_from_spec(0, &s, out), fits.c_str());
}

// The short name is what follows the last slash. A path without a slash, or a null spec, leaves
// the buffer as it was, so a caller can't count on it being written.
TEST(PortlayerPaths, ShortName) {
  std::string with = "/data/models/house.dxf", without = "house.dxf", trailing = "/data/";
  std::string long_name = "/d/" + std::string(600, 'n');
  char out[512];
  os_spec s{&with[0]};
  std::memset(out, 'z', sizeof out);
  os_short_name_from_spec(&s, out);
  EXPECT_STREQ(out, "house.dxf");
  EXPECT_EQ(out[511], '\0');  // the rest is filled with NULs
  s.path = &without[0];
  std::strcpy(out, "kept");
  os_short_name_from_spec(&s, out);
  EXPECT_STREQ(out, "kept");
  s.path = &trailing[0];
  os_short_name_from_spec(&s, out);
  EXPECT_STREQ(out, "");
  s.path = &long_name[0];
  os_short_name_from_spec(&s, out);
  EXPECT_EQ(std::string(out), std::string(511, 'n'));
  std::strcpy(out, "kept");
  os_short_name_from_spec(nullptr, out);
  EXPECT_STREQ(out, "kept");
}

TEST(PortlayerPaths, ModuleFileNameAndFolderSpec) {
  standin_reset();
  HMODULE m = standin_create_module("/opt/quilan/plugins/dxfreader12.plg", nullptr);
  char name[512];
  os_get_module_file_name(m, name);
  EXPECT_STREQ(name, "dxfreader12.plg");

  // A non-null start value shows that the call replaces the pointer without reading or freeing it.
  os_spec spec{reinterpret_cast<char*>(1)};
  EXPECT_EQ(os_get_plug_folder_spec(m, "data/kit.ini", &spec), 0);
  ASSERT_NE(spec.path, nullptr);
  // The result is the module's folder with its slash, then the name given. It is allocated, and
  // the caller frees it with std::free.
  EXPECT_STREQ(spec.path, "/opt/quilan/plugins/data/kit.ini");
  std::free(spec.path);

  std::string sub(300, 's');
  EXPECT_EQ(os_get_plug_folder_spec(m, sub.c_str(), &spec), 11);
  EXPECT_EQ(spec.path, nullptr);
  // Exactly 259 characters still fit.
  std::string fits(259 - std::strlen("/opt/quilan/plugins/"), 'f');
  EXPECT_EQ(os_get_plug_folder_spec(m, fits.c_str(), &spec), 0);
  ASSERT_NE(spec.path, nullptr);
  EXPECT_EQ(std::strlen(spec.path), 259u);
  std::free(spec.path);

  HMODULE bare = standin_create_module("plain.plg", nullptr);
  os_get_module_file_name(bare, name);
  EXPECT_STREQ(name, "plain.plg");
  EXPECT_EQ(os_get_plug_folder_spec(bare, "x", &spec), 0);
  ASSERT_NE(spec.path, nullptr);
  // The module's path has no folder part: the call still succeeds, but with an empty allocated
  // string that must be freed, and the name given is dropped.
  EXPECT_STREQ(spec.path, "");
  std::free(spec.path);

  // Stays in force for the calls below until standin_reset ends it. Losing the module's path gives
  // an empty name, and a null spec path with status 11.
  standin_inject_failures(STANDIN_FAIL_MODULE_FILE_NAME);
  std::strcpy(name, "old");
  os_get_module_file_name(m, name);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(os_get_plug_folder_spec(m, "x", &spec), 11);
  EXPECT_EQ(spec.path, nullptr);
  EXPECT_EQ(os_get_plug_folder_spec(m, "x", nullptr), 11);
  standin_reset();
}

// ---- discovery ------------------------------------------------------------------------------

struct found_list {
  std::vector<std::string> paths;
  // Calls that came with a null file, which the browser makes for a name that would not fit.
  int nulls = 0;
};

// The callback's user value is 32 bits wide, no room for a pointer: the list
// being filled is a global.
found_list* current = nullptr;
// The callback owns the spec and its path, two separate allocations, so it copies the path and
// then frees both. current must be set before browsing, as the callback has no other way to the
// list.
void collect_current(os_spec* file, qlong) {
  if (!file) {
    ++current->nulls;
    return;
  }
  current->paths.push_back(file->path);
  std::free(file->path);
  std::free(file);
}

std::string temp_dir() {
  char tmpl[] = "/tmp/portlayer_browse_XXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? d : "";
}

// A folder whose path has exactly `length` characters, under `base`.
std::string folder_of_length(const std::string& base, std::size_t length) {
  std::string path = base;
  while (path.size() < length) {
    // The 1 is for the slash. From a 28-character base to 253: room 224 gives a 200-character
    // component and a path of 229, then room 23 completes it. Cutting at 200 keeps a component
    // under the usual 255-character limit for file names.
    std::size_t room = length - path.size() - 1;
    std::size_t part = std::min<std::size_t>(room, 200);
    if (part == 0) {  // one character left: lengthen the last component instead
      // A slash alone would add no component. Reaching 230 from 28 leaves one character after the
      // first step, so the 200 d's get an x.
      path += "x";
      break;
    }
    path += "/" + std::string(part, 'd');
    // mkdir makes one level at a time, so a parent must exist before the next component. The full
    // path is left for the call after the loop.
    if (path.size() < length) mkdir(path.c_str(), 0700);
  }
  mkdir(path.c_str(), 0700);
  return path;
}

// Plug-ins are told by the .plg ending. Byte order puts Z (0x5A) before d (0x64), so Zed comes
// first, unlike in a comparison that ignores case.
TEST(PortlayerBrowser, ListsPlugInsInByteOrder) {
  std::string dir = temp_dir();
  ASSERT_FALSE(dir.empty());
  for (const char* n : {"rib.plg", "dxf.plg", "Zed.plg", "notes.txt", "portlayer.qlb"})
    std::ofstream(dir + "/" + n) << "x";
  found_list f;
  current = &f;
  os_spec folder{&dir[0]};
  os_folder_browser(&folder, collect_current, 0);
  EXPECT_EQ(f.paths, (std::vector<std::string>{dir + "/Zed.plg", dir + "/dxf.plg", dir + "/rib.plg"}));
  EXPECT_EQ(f.nulls, 0);

  std::string empty_dir = temp_dir();
  os_spec none{&empty_dir[0]};
  found_list g;
  current = &g;
  os_folder_browser(&none, collect_current, 0);
  EXPECT_TRUE(g.paths.empty());
  // A null folder, callback or path ends the call quietly, without a callback for it.
  os_folder_browser(nullptr, collect_current, 0);
  os_folder_browser(&folder, nullptr, 0);
  os_spec null_path{nullptr};
  os_folder_browser(&null_path, collect_current, 0);
  EXPECT_TRUE(g.paths.empty());
  EXPECT_EQ(g.nulls, 0);
}

TEST(PortlayerBrowser, FolderAndNameLimits) {
  std::string base = temp_dir();
  ASSERT_FALSE(base.empty());
  std::string at_253 = folder_of_length(base, 253);
  std::string at_254 = folder_of_length(base + "/b", 254);
  ASSERT_EQ(at_253.size(), 253u);
  ASSERT_EQ(at_254.size(), 254u);
  for (const std::string& d : {at_253, at_254}) {
    std::ofstream(d + "/a.plg") << "x";        // joined: 259 characters (253 case)
    std::ofstream(d + "/bb.plg") << "x";       // 260
    std::ofstream(d + "/ccccccc.plg") << "x";  // longer
  }
  found_list f;
  current = &f;
  os_spec folder{&at_253[0]};
  os_folder_browser(&folder, collect_current, 0);
  // 253 + a slash + 5 characters is 259, the longest that fits. bb.plg makes 260 and is reported
  // as null instead of being left out.
  EXPECT_EQ(f.paths, (std::vector<std::string>{at_253 + "/a.plg"}));
  EXPECT_EQ(f.nulls, 2);  // names that would not fit come as NULL

  found_list g;
  current = &g;
  os_spec too_long{&at_254[0]};
  os_folder_browser(&too_long, collect_current, 0);
  EXPECT_TRUE(g.paths.empty());
  EXPECT_EQ(g.nulls, 0);
}

TEST(PortlayerBrowser, UserValueReachesTheCallback) {
  std::string dir = temp_dir();
  std::ofstream(dir + "/one.plg") << "x";
  static qlong seen_user = 0;
  os_spec folder{&dir[0]};
  os_folder_browser(
      &folder,
      [](os_spec* file, qlong user) {
        seen_user = user;
        if (file) {
          std::free(file->path);
          std::free(file);
        }
      },
      0x1234567);
  EXPECT_EQ(seen_user, 0x1234567);
}

// ---- loading ---------------------------------------------------------------------------------

const std::string lib_dir = PORTLAYER_TEST_LIB_DIR;

TEST(PortlayerLoad, LibraryWithItsOwnEntry) {
  std::string path = lib_dir + "/portlayer_test_with_entry.plg";
  os_spec spec{&path[0]};
  void* entry = nullptr;
  HINSTANCE module = nullptr;
  char error_text[OS_ERROR_TEXT_SIZE] = "untouched";
  ASSERT_EQ(os_get_dll(&spec, &entry, &module, error_text), 0);
  ASSERT_NE(module, nullptr);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(error_text, "untouched");
  // Its own resources came with it.
  auto fn = reinterpret_cast<void* (*)(void*, void*)>(entry);
  EXPECT_NE(fn(nullptr, nullptr), nullptr);
  char text[512];
  EXPECT_EQ(os_get_ind_string(module, 100, 1, text), 0);
  EXPECT_STREQ(text, "with entry");
  char name[512];
  os_get_module_file_name(module, name);
  EXPECT_STREQ(name, "portlayer_test_with_entry.plg");

  // The same file by a relative path is the same module.
  char cwd[PATH_MAX];
  // The working folder belongs to the whole process, so it is saved here and restored before the
  // results are compared. The load in between uses EXPECT, since a failing ASSERT would return
  // without restoring it.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(lib_dir.c_str()), 0);
  std::string relative = "./portlayer_test_with_entry.plg";
  os_spec rel{&relative[0]};
  HINSTANCE again = nullptr;
  void* entry2 = nullptr;
  EXPECT_EQ(os_get_dll(&rel, &entry2, &again, error_text), 0);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(again, module);
  EXPECT_EQ(entry2, entry);
}

TEST(PortlayerLoad, LibraryWithoutItsOwnEntry) {
  std::string path = lib_dir + "/portlayer_test_without_entry.plg";
  os_spec spec{&path[0]};
  void* entry = reinterpret_cast<void*>(1);
  HINSTANCE module = nullptr;
  char error_text[OS_ERROR_TEXT_SIZE] = "";
  // A library without its own main_entry gives 8, yet the module stays usable. The error text is
  // the platform's error number in decimal, 127 for a procedure not found.
  EXPECT_EQ(os_get_dll(&spec, &entry, &module, error_text), 8);
  EXPECT_NE(module, nullptr);  // stays loaded and is returned
  EXPECT_EQ(entry, nullptr);   // the dependency's main_entry is not its own
  EXPECT_STREQ(error_text, "127");
  EXPECT_NE(GetProcAddress(module, "without_entry_marker"), nullptr);
  // Nor are the dependency's resources.
  char text[512];
  EXPECT_EQ(os_get_ind_string(module, 100, 1, text), 11);
}

// Plug-ins are loaded local to themselves: the second of two plug-ins that
// export the same names still reaches its own definitions, also from its own
// code, and lookups on each handle give that plug-in's symbol.
TEST(PortlayerLoad, PluginsSharingSymbolNamesKeepTheirOwn) {
  std::string path_a = lib_dir + "/portlayer_test_twin_a.plg";
  std::string path_b = lib_dir + "/portlayer_test_twin_b.plg";
  os_spec spec_a{&path_a[0]}, spec_b{&path_b[0]};
  void* entry_a = nullptr;
  void* entry_b = nullptr;
  HINSTANCE module_a = nullptr, module_b = nullptr;
  char error_text[OS_ERROR_TEXT_SIZE] = "";
  ASSERT_EQ(os_get_dll(&spec_a, &entry_a, &module_a, error_text), 0);
  ASSERT_EQ(os_get_dll(&spec_b, &entry_b, &module_b, error_text), 0);
  ASSERT_NE(module_a, module_b);
  ASSERT_NE(entry_a, entry_b);
  // The entry returns its own twin_value() as a pointer, so this tells which definition the
  // plug-in's code reached.
  auto call = [](void* entry) { return reinterpret_cast<long>(reinterpret_cast<void* (*)(void*, void*)>(entry)(nullptr, nullptr)); };
  EXPECT_EQ(call(entry_a), 1);
  EXPECT_EQ(call(entry_b), 2);
  // Asks the handle instead of the code; -1 stands for a name not found, which neither plug-in
  // returns.
  auto value = [](HINSTANCE m) {
    void* p = GetProcAddress(m, "twin_value");
    return p ? reinterpret_cast<int (*)(void)>(p)() : -1;
  };
  EXPECT_EQ(value(module_a), 1);
  EXPECT_EQ(value(module_b), 2);
  // Neither name reached the process-wide scope.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "twin_value"), nullptr);
}

TEST(PortlayerLoad, MissingLibrary) {
  std::string path = lib_dir + "/no_such.plg";
  os_spec spec{&path[0]};
  void* entry = reinterpret_cast<void*>(1);
  HINSTANCE module = reinterpret_cast<HINSTANCE>(1);
  char error_text[OS_ERROR_TEXT_SIZE] = "";
  EXPECT_EQ(os_get_dll(&spec, &entry, &module, error_text), 8);
  EXPECT_EQ(module, nullptr);
  EXPECT_EQ(entry, nullptr);
  // 126 is the platform's number for a module not found. A file that exists but is no library gets
  // the same one.
  EXPECT_STREQ(error_text, "126");
  // A file that is no library.
  std::string not_lib = lib_dir + "/not_a_library.plg";
  std::ofstream(not_lib) << "plain text";
  spec.path = &not_lib[0];
  EXPECT_EQ(os_get_dll(&spec, &entry, &module, error_text), 8);
  EXPECT_EQ(module, nullptr);
  EXPECT_STREQ(error_text, "126");
  EXPECT_EQ(os_get_dll(nullptr, &entry, &module, error_text), 8);
  EXPECT_STREQ(error_text, "87");
}

// ---- filter list -------------------------------------------------------------------------------

TEST(PortlayerFilter, AppendsEntries) {
  char list[2048];
  // 0x55 shows where writing stopped. The NUL at the start makes the list an empty one.
  std::memset(list, 0x55, sizeof list);
  list[0] = '\0';
  qlong count = 0;
  os_add_filter(list, &count, 0, four_cc(".dxf"), "Autodesk DXF 12");
  const char want1[] = "Autodesk DXF 12\0*.dxf\0";  // and the final NUL of the literal
  ASSERT_EQ(count, 1);
  EXPECT_EQ(0, std::memcmp(list, want1, sizeof want1));
  // 15 characters + 8 = 23: the text and its NUL, five for the pattern and its NUL, and the list's
  // final NUL.
  EXPECT_EQ(list[sizeof want1], 0x55);  // the entry is length + 8 bytes
  os_add_filter(list, &count, 0, four_cc(".rib"), "RenderMan");
  // The second entry starts on the first one's final NUL, so the list stays one run of strings.
  const char want2[] = "Autodesk DXF 12\0*.dxf\0RenderMan\0*.rib\0";
  ASSERT_EQ(count, 2);
  EXPECT_EQ(0, std::memcmp(list, want2, sizeof want2));

  // An extension with a NUL byte ends its pattern early and keeps the list whole.
  os_add_filter(list, &count, 0, 0x2E616900u, "AI");
  // 0x2E616900 is read from its high byte down: '.', 'a', 'i', NUL, so the pattern is *.ai.
  const char want3[] = "Autodesk DXF 12\0*.dxf\0RenderMan\0*.rib\0AI\0*.ai\0";
  ASSERT_EQ(count, 3);
  EXPECT_EQ(0, std::memcmp(list, want3, sizeof want3));
}

TEST(PortlayerFilter, LimitNearTheEndOfTheBuffer) {
  // With a 4-character description an entry may start below 2036 and then
  // ends at byte 2046 at the latest.
  const char* desc = "Desc";
  // 2035 is the last start accepted: 12 bytes from there end at 2046. 2036 is the first refused,
  // and 2047 is the last byte of the buffer.
  for (std::size_t final_nul : {std::size_t(2035), std::size_t(2036), std::size_t(2047)}) {
    char list[2048];
    std::memset(list, 'a', sizeof list);
    list[final_nul - 1] = '\0';  // one long string, then the list's final NUL
    list[final_nul] = '\0';
    std::vector<char> before(list, list + 2048);
    qlong count = 0;
    os_add_filter(list, &count, 0, four_cc(".dxf"), desc);
    if (final_nul < 2036) {
      EXPECT_EQ(count, 1) << final_nul;
      EXPECT_EQ(0, std::memcmp(list + final_nul, "Desc\0*.dxf\0", 12)) << final_nul;
      EXPECT_EQ(0, std::memcmp(list, before.data(), final_nul));
    } else {
      EXPECT_EQ(count, 0) << final_nul;
      EXPECT_EQ(std::vector<char>(list, list + 2048), before) << final_nul;
    }
  }
}

// No pair of NULs within 2048 bytes means there is no end to append to, so list and count stay as
// they were. A null list is refused too.
TEST(PortlayerFilter, UnendedListIsLeftAlone) {
  char list[2048];
  std::memset(list, 'a', sizeof list);
  qlong count = 0;
  os_add_filter(list, &count, 0, four_cc(".dxf"), "x");
  EXPECT_EQ(count, 0);
  for (char c : list) ASSERT_EQ(c, 'a');
  os_add_filter(nullptr, &count, 0, 0, "x");
  EXPECT_EQ(count, 0);
}

TEST(PortlayerFocus, HasEveryResource) {
  // Even a focus built on null, and a copy of it, answers 1 for these arguments.
  resource_focus f(nullptr);
  EXPECT_EQ(f.has_resource(0x12345678, 128), 1);
  resource_focus copy(f);
  EXPECT_EQ(copy.has_resource(0, -1), 1);
}

}  // namespace
