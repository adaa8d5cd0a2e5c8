// Opening the file to import (regular files only, once, any path length) and
// the closed-outline rule shared by the importers.
#include "import_support.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using import_support::open_result;

// A folder of this test process, removed afterwards.
struct temp_folder {
  temp_folder() {
    char templ[] = "/tmp/quilan_import_support_XXXXXX";
    path = mkdtemp(templ) ? templ : "";
  }
  ~temp_folder() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
  std::string path;
};

open_result open_and_close(const std::string& path) {
  std::FILE* f = reinterpret_cast<std::FILE*>(1);
  const open_result r = import_support::open_import_file(path.c_str(), &f);
  if (r == open_result::ok) {
    EXPECT_NE(f, nullptr);
    std::fclose(f);
  } else {
    EXPECT_EQ(f, nullptr);
  }
  return r;
}

TEST(OpenImportFile, RefusesAnythingButARegularFileAtOnce) {
  temp_folder dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string fifo = dir.path + "/pipe.dxf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  testkit::fixture_file regular("plain.gs1", "0\n");
  const struct {
    const char* what;
    std::string path;
    open_result result;
  } cases[] = {
      {"a regular file", regular.path, open_result::ok},
      {"a folder", dir.path, open_result::not_regular},
      {"a FIFO with no writer", fifo, open_result::not_regular},
      {"a device", "/dev/zero", open_result::not_regular},
      {"a missing file", dir.path + "/none.gs1", open_result::missing},
      {"a missing folder on the way", dir.path + "/none/x.gs1", open_result::missing},
      {"a file used as a folder", regular.path + "/x.gs1", open_result::missing},
      {"an empty path", "", open_result::missing},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(open_and_close(c.path), c.result) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.what;
  }
  std::FILE* f = nullptr;
  EXPECT_EQ(import_support::open_import_file(nullptr, &f), open_result::missing);
  EXPECT_EQ(import_support::open_import_file(regular.path.c_str(), nullptr), open_result::failed);
}

TEST(OpenImportFile, OpenFileSizeOfARegularFile) {
  testkit::fixture_file regular("sized.gs1", std::string(1234, 'x'));
  std::FILE* f = nullptr;
  ASSERT_EQ(import_support::open_import_file(regular.path.c_str(), &f), open_result::ok);
  EXPECT_EQ(import_support::open_file_size(f), 1234);
  char c = 0;
  EXPECT_EQ(std::fread(&c, 1, 1, f), 1u);  // blocking reads again once open
  EXPECT_EQ(c, 'x');
  std::fclose(f);
  EXPECT_EQ(import_support::open_file_size(nullptr), -1);
}

// Root reads a file whatever its mode, so the refusal is shown on a file the
// kernel refuses even to root (a write-only setting), and on a mode-000 file
// when the tests do not run as root.
TEST(OpenImportFile, NoPermissionIsToldApart) {
  bool shown = false;
  const char* root_refused = "/proc/sys/vm/compact_memory";
  std::FILE* probe = nullptr;
  if (access(root_refused, F_OK) == 0 &&
      import_support::open_import_file(root_refused, &probe) != open_result::ok) {
    EXPECT_EQ(open_and_close(root_refused), open_result::no_permission);
    shown = true;
  }
  if (probe) std::fclose(probe);
  if (geteuid() != 0) {
    testkit::fixture_file locked("locked.gs1", "0\n");
    ASSERT_EQ(chmod(locked.path.c_str(), 0), 0);
    EXPECT_EQ(open_and_close(locked.path), open_result::no_permission);
    shown = true;
  }
  if (!shown) GTEST_SKIP() << "no file here that this user may not read";
}

TEST(OpenImportFile, PathsLongerThanAnyFixedBuffer) {
  temp_folder dir;
  ASSERT_FALSE(dir.path.empty());
  std::string path = dir.path;
  while (path.size() < 600) {
    path += "/" + std::string(60, 'd');
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  }
  path += "/drawing.gs1";
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fputs("0\n", out);
  std::fclose(out);
  EXPECT_GT(path.size(), 600u);
  EXPECT_EQ(open_and_close(path), open_result::ok);
}

TEST(ClosedOutline, DropsEveryTrailingRepeatOfTheFirst) {
  const struct {
    std::vector<int> points;
    std::size_t length;
  } cases[] = {
      {{1, 2, 1, 3}, 4}, {{1, 2, 3, 4, 1, 1}, 4}, {{2, 2, 2, 2}, 1}, {{1, 2, 3, 1}, 3},
      {{1, 2, 3}, 3},    {{1}, 1},                {{}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(import_support::closed_outline_length(c.points.data(), c.points.size(),
                                                     [](int a, int b) { return a == b; }),
              c.length);
    EXPECT_EQ(import_support::closed_ring_length(c.points.data(), c.points.size()), c.length);
  }
}

}  // namespace
