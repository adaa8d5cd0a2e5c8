// Opening the file to import (regular files only, once, any path length),
// telling a read error from the end of the file, the closed-outline rule and
// the finite-number test shared by the importers.
#include "import_support.h"
#include "import_support_testing.h"
#include "host_records.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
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

TEST(PlugbaseOpenImportFile, RefusesAnythingButARegularFileAtOnce) {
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

TEST(PlugbaseOpenImportFile, OpenFileSizeOfARegularFile) {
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
TEST(PlugbaseOpenImportFile, NoPermissionIsToldApart) {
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

TEST(PlugbaseOpenImportFile, PathsLongerThanAnyFixedBuffer) {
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

TEST(PlugbaseClosedOutline, DropsEveryTrailingRepeatOfTheFirst) {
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

// A file that measures 0 bytes and fails every read is opened like any
// regular file; read_failed tells its failure from the end of an empty file,
// and from a file that still has bytes to read (which stay readable).
TEST(PlugbaseReadFailed, ToldApartFromTheEndOfTheFile) {
  import_support_testing::failing_read_file failing(".fac");
  if (!failing.usable()) GTEST_SKIP() << "no file here whose reads fail";
  testkit::fixture_file empty("empty.fac", "");
  testkit::fixture_file full("full.fac", "AB");
  const struct {
    const char* what;
    std::string path;
    long long size;
    bool failed;
  } cases[] = {{"a read error", failing.path, 0, true},
               {"an empty file", empty.path, 0, false},
               {"bytes left", full.path, 2, false}};
  for (const auto& c : cases) {
    std::FILE* f = nullptr;
    ASSERT_EQ(import_support::open_import_file(c.path.c_str(), &f), open_result::ok) << c.what;
    EXPECT_EQ(import_support::open_file_size(f), c.size) << c.what;
    EXPECT_EQ(import_support::read_failed(f), c.failed) << c.what;
    if (c.path == full.path) {
      EXPECT_EQ(std::getc(f), 'A');  // the byte tried was put back
    }
    std::fclose(f);
  }
  EXPECT_FALSE(import_support::read_failed(nullptr));
}

TEST(PlugbaseAllFinite, NaNAndInfinityAnywhere) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  const double dmax = std::numeric_limits<double>::max();
  const struct {
    host_point p[2];
    bool finite;
  } cases[] = {
      {{{0, 1, 2}, {-1e308, 1e308, 5e-324}}, true}, {{{0, 1, 2}, {0, 0, nan}}, false},
      {{{inf, 1, 2}, {0, 0, 0}}, false},            {{{0, -inf, 2}, {0, 0, 0}}, false},
      {{{-0.0, dmax, -dmax}, {1, 2, 3}}, true},    {{{0, 0, 0}, {-nan, 0, 0}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(import_support::all_finite(c.p, 2), c.finite);
    const double flat[6] = {c.p[0].x, c.p[0].y, c.p[0].z, c.p[1].x, c.p[1].y, c.p[1].z};
    EXPECT_EQ(import_support::all_finite(flat, 6), c.finite);
  }
  EXPECT_TRUE(import_support::all_finite(static_cast<const double*>(nullptr), 0));
}

}  // namespace
