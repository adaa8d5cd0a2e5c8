// The stand-in registry and the ARC+ library path read through it.
#include "gsr_materials.h"
#include "winstandin_registry.h"

#include "testkit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using testkit::write_fixture;

namespace {

class GsrRegistry : public ::testing::Test {
 protected:
  // May be called several times in one test, with the same fixture name; the next key opened has
  // to see the new text.
  void use(const std::string& text) {
    path_ = write_fixture("registry.txt", text);
    setenv("QUILAN_REGISTRY_FILE", path_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QUILAN_REGISTRY_FILE");
    // This also catches keys that the code under test opened itself, for instance in
    // gsr_read_registry_value when it gives up early.
    EXPECT_EQ(standin_registry_open_keys(), 0);
  }
  std::string path_;
};

// Mixes line ends, indentation, long and short root names and both slashes on purpose. "first"
// names the same value as "First": it replaces the data but keeps the place and the spelling of
// the earlier one. The "Bad" line yields no value.
const char* const sample =
    "; ARC+ settings\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Vendor]\r\n"
    "\"First\"=sz:one\r\n"
    "  \"Count\"=dword:0000002a\n"
    "\"Blob\"=hex:01,02,ff\n"
    "\"Home\"=expand_sz:%HOME%/x\n"
    "\"first\"=sz:replaced\n"
    "\"Bad\"=nonsense\n"
    "@=sz:default\n"
    "[hklm/software/vendor/deeper]\n"
    "\"Deep\"=sz:d\n"
    "[HKEY_CURRENT_USER\\Other]\n"
    "\"NoNul\"=hex(1):41,42,43\n";

TEST_F(GsrRegistry, EnumeratesValuesInOrderWithTypes) {
  use(sample);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\vendor", 0, KEY_READ, &key), ERROR_SUCCESS);
  struct expected_value {
    const char* name;
    DWORD type;
    std::vector<unsigned char> data;
  };
  // Seven value lines give five values. Text carries its NUL, so "replaced" is 9 bytes; the dword
  // 0x2a is stored low byte first; %HOME% stays unexpanded.
  const std::vector<expected_value> expected = {
      {"First", REG_SZ, {'r', 'e', 'p', 'l', 'a', 'c', 'e', 'd', 0}},
      {"Count", REG_DWORD, {0x2a, 0, 0, 0}},
      {"Blob", REG_BINARY, {1, 2, 0xff}},
      {"Home", REG_EXPAND_SZ, {'%', 'H', 'O', 'M', 'E', '%', '/', 'x', 0}},
      {"", REG_SZ, {'d', 'e', 'f', 'a', 'u', 'l', 't', 0}},
  };
  for (DWORD i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    char name[64];
    // Both sizes go in as room and come out as length, so they are set afresh for every value. The
    // type starts at 99 to show up a call that does not write it.
    DWORD name_size = sizeof name, type = 99, size = 64;
    unsigned char data[64];
    ASSERT_EQ(RegEnumValueA(key, i, name, &name_size, nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_STREQ(name, expected[i].name);
    // The length given back leaves out the NUL, although the room given must include it.
    EXPECT_EQ(name_size, std::strlen(expected[i].name));
    EXPECT_EQ(type, expected[i].type);
    EXPECT_EQ(std::vector<unsigned char>(data, data + size), expected[i].data);
  }
  char name[64];
  DWORD name_size = sizeof name;
  // One index past the last value is the normal end of an enumeration, not a fault.
  EXPECT_EQ(RegEnumValueA(key, DWORD(expected.size()), name, &name_size, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A closed handle is no longer valid, so closing it twice is reported.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(GsrRegistry, SizesAndErrors) {
  use(sample);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Vendor", 0, KEY_READ, &key), ERROR_SUCCESS);
  // "First" needs six characters with its NUL and finds room for three.
  char small_name[3];
  DWORD name_size = sizeof small_name;
  EXPECT_EQ(RegEnumValueA(key, 0, small_name, &name_size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  char name[16];
  unsigned char data[4];
  DWORD size = sizeof data, type = 0;
  name_size = sizeof name;
  EXPECT_EQ(RegEnumValueA(key, 0, name, &name_size, nullptr, &type, data, &size), ERROR_MORE_DATA);
  // When the data does not fit, the size comes back as the 9 bytes needed, so the caller can try
  // again with enough room.
  EXPECT_EQ(size, 9u);
  // Without a data buffer the call only asks for the size, and that succeeds even with a size of 0
  // going in.
  size = 0;
  name_size = sizeof name;
  EXPECT_EQ(RegEnumValueA(key, 0, name, &name_size, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 9u);
  // Queries ignore letter case.
  unsigned char value[16];
  size = sizeof value;
  EXPECT_EQ(RegQueryValueExA(key, "COUNT", nullptr, &type, value, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_DWORD));
  EXPECT_EQ(value[0], 0x2a);
  size = sizeof value;
  EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, &type, value, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExA(key, "First", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  // Data without a size is refused, since the room behind the pointer is unknown; leaving out
  // both, as above, just asks for the type.
  EXPECT_EQ(RegQueryValueExA(key, "First", nullptr, &type, value, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  HKEY other = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Nobody", 0, KEY_READ, &other), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(other, nullptr);
  // The same path under another root is a different key.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Software\\Vendor", 0, KEY_READ, &other), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExA(reinterpret_cast<HKEY>(std::uintptr_t(0x1234)), "x", 0, KEY_READ, &other),
            ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegEnumValueA(reinterpret_cast<HKEY>(std::uintptr_t(0x1234)), 0, name, &name_size, nullptr, nullptr,
                          nullptr, nullptr),
            ERROR_INVALID_HANDLE);
}

// "Software" has no section of its own in the sample. It exists only as the parent of others, so
// it opens but holds no values, and sub-keys can be opened from it by a relative path.
TEST_F(GsrRegistry, ParentsAndSubKeysOfOpenKeys) {
  use(sample);
  HKEY software = nullptr, deeper = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &software), ERROR_SUCCESS);
  char name[16];
  DWORD name_size = sizeof name;
  EXPECT_EQ(RegEnumValueA(software, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  ASSERT_EQ(RegOpenKeyExA(software, "VENDOR/Deeper", 0, KEY_READ, &deeper), ERROR_SUCCESS);
  unsigned char data[8];
  DWORD size = sizeof data;
  EXPECT_EQ(RegQueryValueExA(deeper, "deep", nullptr, nullptr, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(RegCloseKey(deeper), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(software), ERROR_SUCCESS);
}

// A missing file is no error of its own: keys are simply not found, and the path is still
// reported.
TEST_F(GsrRegistry, MissingFileIsAnEmptyRegistry) {
  setenv("QUILAN_REGISTRY_FILE", "/nonexistent/quilan/registry.txt", 1);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "ARCPLUS", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_STREQ(standin_registry_file(), "/nonexistent/quilan/registry.txt");
}

TEST(GsrRegistryLocation, PerUserDefaults) {
  const char* saved_home = std::getenv("HOME");
  // Copied, because the setenv below may invalidate the pointer that getenv returned.
  std::string home = saved_home ? saved_home : "";
  unsetenv("QUILAN_REGISTRY_FILE");
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_STREQ(standin_registry_file(), "/cfg/quilan/registry.txt");
  setenv("XDG_CONFIG_HOME", "relative", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_STREQ(standin_registry_file(), "/home/u/.config/quilan/registry.txt");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_STREQ(standin_registry_file(), "/home/u/.config/quilan/registry.txt");
  setenv("QUILAN_REGISTRY_FILE", "/tmp/r.txt", 1);
  EXPECT_STREQ(standin_registry_file(), "/tmp/r.txt");
  unsetenv("QUILAN_REGISTRY_FILE");
  if (saved_home) setenv("HOME", home.c_str(), 1);
}

TEST_F(GsrRegistry, ReadRegistryValue) {
  // Longer than the 256 bytes of the buffer, both as a name and as data, to show that the search
  // passes over such values instead of stopping at them.
  std::string long_value(300, 'L');
  use("[HKEY_LOCAL_MACHINE\\ARCPLUS]\n"
      "\"" + std::string(300, 'N') + "\"=sz:a name longer than the enumeration's buffer\n"
      "\"Other\"=sz:" + long_value + "\n"
      "\"arcalib_path\"=sz:/opt/arc/lib/\n"
      "[HKEY_CLASSES_ROOT\\ARCPLUS]\n"
      "\"ARCALIB_PATH\"=hex(1):2f,61,62\n"
      "[HKEY_CLASSES_ROOT\\TOOLONG]\n"
      "\"ARCALIB_PATH\"=sz:" + long_value + "\n"
      "[HKEY_CLASSES_ROOT\\EXACT]\n"
      "\"ARCALIB_PATH\"=hex(1):" + [] {
        // 256 bytes without a NUL fill the buffer exactly and leave no room for the terminator, so
        // this value is too long as well.
        std::string s;
        for (int i = 0; i < 256; ++i) s += i ? ",41" : "41";
        return s;
      }() + "\n");
  char buffer[256];
  // Filled with 'x' so that a missing terminator shows up in the string comparison.
  std::memset(buffer, 'x', sizeof buffer);
  // A value name that differs only in letter case is found past a long name and long data.
  EXPECT_EQ(gsr_read_registry_value(buffer, "ARCALIB_PATH", "ARCPLUS", HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  EXPECT_STREQ(buffer, "/opt/arc/lib/");
  // Data without its NUL.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(gsr_read_registry_value(buffer, "ARCALIB_PATH", "ARCPLUS", HKEY_CLASSES_ROOT), ERROR_SUCCESS);
  EXPECT_STREQ(buffer, "/ab");
  // Too long for the folder's field: not taken, not cut.
  EXPECT_EQ(gsr_read_registry_value(buffer, "ARCALIB_PATH", "TOOLONG", HKEY_CLASSES_ROOT), ERROR_MORE_DATA);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(gsr_read_registry_value(buffer, "ARCALIB_PATH", "EXACT", HKEY_CLASSES_ROOT), ERROR_MORE_DATA);
  EXPECT_STREQ(buffer, "");
  // The key exists but the value does not, so the status is that of the enumeration's end. On the
  // next line the key itself is missing, and the status is that of the failed open.
  EXPECT_EQ(gsr_read_registry_value(buffer, "NOTHERE", "ARCPLUS", HKEY_LOCAL_MACHINE), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(gsr_read_registry_value(buffer, "ARCALIB_PATH", "NOKEY", HKEY_LOCAL_MACHINE), ERROR_FILE_NOT_FOUND);
}

// The value is looked for in DECODESIGN under classes, then ARCPLUS under the machine, then
// ARCPLUS under classes. A key that exists without the value does not end the search, as the third
// case shows, and the current user's root is not consulted.
TEST_F(GsrRegistry, LibraryPathLookupOrder) {
  struct order_case {
    const char* what;
    std::string file;
    const char* path;
  };
  const std::vector<order_case> cases = {
      {"DECODESIGN under classes first",
       "[HKCR\\DECODESIGN]\n\"ARCALIB_PATH\"=sz:/a/\n[HKLM\\ARCPLUS]\n\"ARCALIB_PATH\"=sz:/b/\n", "/a/"},
      {"then ARCPLUS under the machine",
       "[HKCR\\ARCPLUS]\n\"ARCALIB_PATH\"=sz:/c/\n[HKLM\\ARCPLUS]\n\"ARCALIB_PATH\"=sz:/b/\n", "/b/"},
      {"then ARCPLUS under classes", "[HKCR\\DECODESIGN]\n\"X\"=sz:1\n[HKCR\\ARCPLUS]\n\"ARCALIB_PATH\"=sz:/c/\n",
       "/c/"},
      {"nowhere", "[HKCU\\ARCPLUS]\n\"ARCALIB_PATH\"=sz:/d/\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The registry has to be in place before the list is made, since its default constructor does
    // the lookup.
    use(c.file);
    gsr_material_list list;
    EXPECT_STREQ(list.library_path, c.path);
  }
}

}  // namespace
