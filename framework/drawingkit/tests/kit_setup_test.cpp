// Start-up of the kit (the initialisation file), its error numbers and texts,
// and the sound file functions and hooks the programs forward to.
#include "kit_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace kit_test;

namespace {

// Checks which initialisation files start the kit, which error number each refusal or failed load
// leaves, and how the standard file functions and hooks treat streams and memory. The start-up and
// load tests share the kit's global state: its file functions, whether it is started and its last
// error. They therefore set the state they need first and shut the kit down at the end. The hook
// tests work directly on streams and memory and need no started kit. Many tests run a table of
// cases through one loop and name the failing case in the message.
TEST(KitStart, StartsWithTheBuildsInitialisationFile) {
  EXPECT_TRUE(start());
  kit_shutdown();
}

TEST(KitStart, RefusesAMissingUnreadableOrForeignInitialisationFile) {
  // Puts the file functions in place first; without them kit_init fails with KIT_ERR_NOT_STARTED
  // whatever the file holds.
  ASSERT_TRUE(start());
  testkit::fixture_file foreign("adinit_foreign.dat", "[OpenDWG]\nsomething else\n");
  testkit::fixture_file empty("adinit_empty.dat", "");
  // The signature must be the whole line: one more character after it is refused, while the CR LF
  // end of the next case is accepted.
  testkit::fixture_file almost("adinit_almost.dat", std::string(KIT_INIT_FILE_SIGNATURE) + "X\n");
  testkit::fixture_file ours("adinit_ours.dat", std::string(KIT_INIT_FILE_SIGNATURE) + "\r\n");
  std::string dir = testkit::fixture_path("adinit_dir");
  mkdir(dir.c_str(), 0700);
  struct {
    std::string path;
    bool starts;
  } cases[] = {
      {testkit::fixture_path("no_such_adinit.dat"), false},
      {foreign.path, false},
      {empty.path, false},
      {almost.path, false},
      {dir, false},
      {ours.path, true},
  };
  for (const auto& c : cases) {
    // Preset to a value that is neither expected result, so the check also shows that kit_init
    // writes KIT_OK on success.
    short error = -1;
    EXPECT_EQ(kit_init(c.path.c_str(), &error) != 0, c.starts) << c.path;
    EXPECT_EQ(error, c.starts ? KIT_OK : KIT_ERR_INIT_FILE) << c.path;
  }
  short error = 0;
  EXPECT_FALSE(kit_init(nullptr, &error));
  EXPECT_EQ(error, KIT_ERR_INIT_FILE);
  if (geteuid() != 0) {  // root reads anything
    testkit::fixture_file locked("adinit_locked.dat", std::string(KIT_INIT_FILE_SIGNATURE) + "\n");
    chmod(locked.path.c_str(), 0);
    EXPECT_FALSE(kit_init(locked.path.c_str(), &error));
    EXPECT_EQ(error, KIT_ERR_INIT_FILE);
  }
  rmdir(dir.c_str());
  kit_shutdown();
}

TEST(KitStart, AnInitialisationFileInADeepFolderStarts) {
  // Paths far longer than 256 bytes.
  std::string dir = testkit::fixture_path("deep");
  mkdir(dir.c_str(), 0700);
  std::vector<std::string> made = {dir};
  // mkdir makes one level at a time, so each folder is created before the path grows again. A pass
  // adds 39 characters, so the loop stops with a path of 700 to 738.
  while (dir.size() < 700) {
    dir += "/a_rather_long_folder_name_for_plug_ins";
    mkdir(dir.c_str(), 0700);
    made.push_back(dir);
  }
  std::string path = dir + "/adinit.dat";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs(KIT_INIT_FILE_SIGNATURE "\n", f);
  std::fclose(f);
  ASSERT_TRUE(start());
  short error = -1;
  EXPECT_TRUE(kit_init(path.c_str(), &error));
  EXPECT_EQ(error, KIT_OK);
  kit_shutdown();
  std::remove(path.c_str());
  // Deepest folder first, because rmdir removes only empty ones.
  for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());
}

TEST(KitStart, NothingLoadsBeforeTheKitStartedOrWithoutFileFunctions) {
  // An earlier test in the same process may have left the kit started.
  kit_shutdown();
  testkit::fixture_file dxf("early.dxf", "0\nEOF\n");
  EXPECT_EQ(kit_load_drawing(dxf.path.c_str(), 1, 1), nullptr);
  EXPECT_EQ(kit_last_error(), KIT_ERR_NOT_STARTED);

  // With the file functions gone, even the build's own initialisation file cannot start the kit.
  kit_set_file_functions(nullptr, nullptr, nullptr, nullptr, nullptr);
  short error = 0;
  EXPECT_FALSE(kit_init(plugin_init_file().c_str(), &error));
  EXPECT_EQ(error, KIT_ERR_NOT_STARTED);

  // Started, but DXF reading not set up.
  ASSERT_TRUE(start());
  kit_shutdown();
  // Sets the functions by hand instead of through start(), so that kit_init succeeds and the load
  // is refused only for want of the DXF set-up.
  kit_set_file_functions(kit_std_file_open, kit_std_file_getc, kit_std_file_read, kit_std_file_seek,
                         kit_std_file_close);
  ASSERT_TRUE(kit_init(plugin_init_file().c_str(), &error));
  EXPECT_EQ(kit_load_drawing(dxf.path.c_str(), 1, 1), nullptr);
  EXPECT_EQ(kit_last_error(), KIT_ERR_NOT_STARTED);
  kit_shutdown();
}

TEST(KitErrors, EveryNumberIsPositiveWithATextOfItsOwn) {
  std::set<std::string> texts;
  for (short e = 1; e <= KIT_ERR_LAST; ++e) {
    ASSERT_NE(kit_error_text(e), nullptr);
    EXPECT_GT(std::strlen(kit_error_text(e)), 10u);
    texts.insert(kit_error_text(e));
  }
  // A set keeps equal texts once, so two numbers sharing a text would make it smaller than
  // KIT_ERR_LAST.
  EXPECT_EQ(texts.size(), static_cast<size_t>(KIT_ERR_LAST));
  // Numbers outside the range still get a text, so a caller can print any number without a null
  // check.
  EXPECT_NE(kit_error_text(-1), nullptr);
  EXPECT_NE(kit_error_text(999), nullptr);
}

TEST(KitErrors, AFailedLoadAlwaysLeavesAnErrorNumber) {
  ASSERT_TRUE(start());
  // The release string at the start is followed by zeros only, so the expected error rests on
  // those six characters.
  testkit::fixture_file dwg2004("new.dwg", std::string("AC1018") + std::string(200, '\0'));
  testkit::fixture_file dwg12("old.dwg", std::string("AC1009") + std::string(200, '\0'));
  testkit::fixture_file junk("junk.dxf", "\x01\x02\x03 not a drawing at all\n");
  testkit::fixture_file empty("empty.dxf", "");
  struct {
    std::string path;
    short error;
  } cases[] = {
      {testkit::fixture_path("does_not_exist.dxf"), KIT_ERR_NOT_OPENED},
      {dwg2004.path, KIT_ERR_RELEASE},
      {dwg12.path, KIT_ERR_RELEASE},
      {junk.path, KIT_ERR_NOT_DRAWING},
      {empty.path, KIT_ERR_NOT_DRAWING},
  };
  for (const auto& c : cases) {
    loaded l(c.path);
    EXPECT_EQ(l.d, nullptr) << c.path;
    EXPECT_EQ(l.error, c.error) << c.path;
    // loaded has already fetched the number once; this second call shows that fetching it does not
    // clear it.
    EXPECT_GT(kit_last_error(), 0);
  }
  kit_shutdown();
}

// ---------------------------------------------------------------------------
// The sound file functions and hooks.

struct open_file {
  // Declared before f because members are initialised in this order and f opens the path of this
  // file. The destructor body closes the stream before the file member is destroyed.
  testkit::fixture_file file;
  FILE* f;
  open_file(const char* name, const std::string& bytes) : file(name, bytes), f(kit_std_hook_open(file.path.c_str())) {}
  ~open_file() {
    if (f) kit_std_file_close(f);
  }
};

TEST(KitHooks, ReadLineKeepsEveryByte) {
  struct {
    std::string bytes;
    int n;
    std::vector<std::string> lines;
  } cases[] = {
      {"abc", 10, {"abc"}},                     // the last line without its end keeps its last byte
      {"ab\r\ncd\n", 10, {"ab\r", "cd\n"}},      // CR LF is one line end
      {"ab\n\rcd", 10, {"ab\n", "cd"}},          // so is LF CR
      {"ab\rXY\n\nZ", 10, {"ab\r", "XY\n", "\n", "Z"}},
      {"abcdefg\n", 4, {"abc", "def", "g\n"}},  // a long line comes in pieces, nothing lost
      {"", 10, {}},
  };
  for (const auto& c : cases) {
    open_file o("lines.txt", c.bytes);
    ASSERT_NE(o.f, nullptr);
    char buffer[16];
    std::vector<std::string> got;
    while (kit_std_hook_read_line(buffer, c.n, o.f)) got.push_back(buffer);
    EXPECT_EQ(got, c.lines) << c.bytes;
  }
  open_file o("lines0.txt", "abc\n");
  char buffer[4];
  // A size of 0 leaves no room even for the closing NUL, so nothing is read.
  EXPECT_EQ(kit_std_hook_read_line(buffer, 0, o.f), nullptr);
}

TEST(KitHooks, StreamsAreBinaryWithBuffersOfTheirOwn) {
  std::string a, b;
  // The two patterns repeat after 251 and 13 bytes, so bytes lost, shifted or taken from the other
  // stream show up in the comparison.
  for (int i = 0; i < 20000; ++i) a.push_back(static_cast<char>(i % 251)), b.push_back(static_cast<char>(i % 13));
  // CR LF, 0x1A and NUL are bytes a text-mode stream may translate or take as the end. The length
  // 4 is passed because the NUL would otherwise cut the literal short.
  a.replace(0, 4, "\r\n\x1a\0", 4);
  open_file fa("stream_a.bin", a), fb("stream_b.bin", b);
  ASSERT_TRUE(fa.f && fb.f);
  EXPECT_EQ(kit_std_hook_file_length(fa.f), 20000);
  std::string ra, rb;
  char chunk[3000];
  // Interleaved reads: each stream keeps its own buffered bytes.
  for (;;) {
    size_t na = kit_std_file_read(chunk, sizeof chunk, 1, fa.f);
    ra.append(chunk, na);
    // The hook takes the item size before the count, while kit_std_file_read takes the count
    // first. With one-byte items both results are byte counts, as append needs.
    size_t nb = kit_std_hook_read(chunk, 1, 1000, fb.f);
    rb.append(chunk, nb);
    // The first stream is used up after 7 reads and the second after 20, so the loop goes on until
    // both give nothing.
    if (!na && !nb) break;
  }
  EXPECT_EQ(ra, a);
  EXPECT_EQ(rb, b);
  EXPECT_TRUE(kit_std_hook_eof(fa.f));
}

TEST(KitHooks, ReadCountsItemsAndLengthKeepsThePosition) {
  open_file o("items.bin", "0123456789A");
  char buffer[16];
  EXPECT_EQ(kit_std_file_read(buffer, 3, 2, o.f), 3u);  // three items of two bytes
  EXPECT_EQ(kit_std_hook_tell(o.f), 6);
  EXPECT_EQ(kit_std_hook_file_length(o.f), 11);
  EXPECT_EQ(kit_std_hook_tell(o.f), 6);
  EXPECT_EQ(kit_std_file_read(buffer, 3, 2, o.f), 2u);  // five bytes left: two whole items
  // The short read stopped inside an item, so the position is set afresh before single bytes are
  // read. The two getc functions then advance the same stream.
  EXPECT_EQ(kit_std_file_seek(o.f, 1, SEEK_SET), 0);
  EXPECT_EQ(kit_std_hook_getc(o.f), '1');
  EXPECT_EQ(kit_std_file_getc(o.f), '2');
}

TEST(KitHooks, MoveCopiesAnyLengthAndOverlaps) {
  std::vector<unsigned char> src(70000), dst(70000, 0);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i * 7);
  // A length cut to 16 bits would copy only 70000 - 65536 = 4464 bytes and leave the rest of dst
  // zero.
  EXPECT_EQ(kit_std_hook_move(dst.data(), src.data(), src.size()), 1);
  EXPECT_EQ(dst, src);  // beyond 65535 bytes
  std::vector<unsigned char> v = {1, 2, 3, 4, 5, 6};
  // Source and target overlap by four bytes. A plain forward byte copy would spread the first
  // value and give six ones.
  kit_std_hook_move(v.data() + 1, v.data(), 5);
  EXPECT_EQ(v, (std::vector<unsigned char>{1, 1, 2, 3, 4, 5}));
  EXPECT_EQ(kit_std_hook_true(), 1);
  void* p = kit_std_hook_alloc(16);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(kit_std_hook_release(p), 1);
  EXPECT_EQ(kit_std_hook_open(testkit::fixture_path("missing.bin").c_str()), nullptr);
  EXPECT_NE(kit_std_hook_access(testkit::fixture_path("missing.bin").c_str(), R_OK), 0);
}

}  // namespace
