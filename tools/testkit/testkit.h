// The importers' test kit.
//  - unit_host: a callback object for tests that call a reader directly; its
//    requests and progress go to a testhost::recorder, which copies every
//    record and checks the sending rules.
//  - fuzz_sink: the same for fuzz targets, aborting on any broken rule.
//  - fixture files: files written by a test, named per process so that
//    test programs running in parallel never share one.
#pragma once

#include "quilan_callback.h"
#include "testhost.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace testkit {

class unit_host : public quilan_callback {
 public:
  explicit unit_host(const testhost::options& opts = {});
  ~unit_host();
  unit_host(const unit_host&) = delete;
  unit_host& operator=(const unit_host&) = delete;

  qlong progress(qlong percent) override { return rec.progress(percent); }
  HMODULE error_module() override { return nullptr; }
  qlong cancel() override {
    ++cancels;
    rec.cancel();
    return 0;
  }
  void* allocate(qlong size) override { return rec.allocate(size); }

  // The request function to hand to a reader with this object (`request`
  // holds it too): it reports to the unit host created last.
  request_function request_fn() const { return request; }

  // Ends the sequence (checks that need it whole) and gives the result.
  const testhost::import_result& finish();
  const testhost::import_result& result() { return rec.result(); }
  std::vector<std::string> codes() const;
  // The same as request code words (req::plgn, ...).
  std::vector<qulong> code_words() const;
  const std::vector<testhost::received>& requests() { return rec.result().requests; }
  // Requests of one code, in order.
  std::vector<const testhost::received*> of(qulong code) const;
  const std::vector<qlong>& progress_reports() { return rec.result().progress; }
  const std::vector<std::string>& breaches() { return rec.result().breaches; }

  testhost::recorder rec;
  int cancels = 0;

 private:
  static qlong on_request(void* record, qulong code);
  unit_host* previous_;
};

// A unit host that aborts the process, printing the rule, as soon as a
// request breaks a sending rule or progress leaves 0..100.
class fuzz_sink : public unit_host {
 public:
  fuzz_sink();
  qlong progress(qlong percent) override;
  // Call after each input: aborts on a breach found at the end.
  void check();
  // Call after each request batch: aborts when a breach was recorded.
  void check_now();
};

// Allocation-failure injection for a reader whose allocations go through an
// allocator function it lets tests replace (`install(fn)`; install(nullptr)
// puts its own back). While an allocation_failure lives, the reader's
// allocations are counted and the n-th of them (1-based; 0 = none) fails.
//   testkit::allocation_failure fail(3, &fact_set_allocator);
class allocation_failure {
 public:
  using allocator = void* (*)(std::size_t);
  allocation_failure(int n, void (*install)(allocator));
  ~allocation_failure();
  allocation_failure(const allocation_failure&) = delete;
  allocation_failure& operator=(const allocation_failure&) = delete;
  static int made();               // allocations asked for since it was made
  static std::size_t largest();    // the largest size asked for

 private:
  static void* allocate(std::size_t size);
  void (*install_)(allocator);
};

// A point (recorded or sent) equals (x, y, z) exactly.
template <class P>
bool same_point(const P& p, double x, double y, double z) {
  return p.x == x && p.y == y && p.z == z;
}

// A host for benchmarks: requests go to `count` (the benchmark's own
// counter), nothing is checked or copied, and allocate hands out one block
// that it reuses, as a host that keeps nothing may.
// What a benchmark's host counts: every request, the requests of each code,
// and the points of the geometry (plgn, plin, gpgn, plyd; 16 per patb).
struct bench_counts {
  long long requests = 0;
  long long points = 0;
  // Requests of `code` ("plgn"); 0 when none came.
  long long of(const char* code) const;
  // One line: the total, each code's count in order of first use, the points.
  std::string summary() const;

  static constexpr int max_codes = 32;
  qulong codes[max_codes] = {};
  long long counts[max_codes] = {};
  int code_count = 0;
  // Index + 1 of the code last found in each slot (a hash of the code), so
  // that a request finds its count without searching the codes.
  unsigned char slot[64] = {};
};
// The request function of a benchmark's host: counts into bench_tally() and
// accepts everything.
qlong bench_count_request(void* record, qulong code);
bench_counts& bench_tally();

// A host for benchmarks: counts the requests (bench_count_request unless
// another function is given), accepts every progress report, allocates from
// one reused block.
class bench_host : public quilan_callback {
 public:
  explicit bench_host(request_function count = bench_count_request) { request = count; }
  qlong progress(qlong) override { return 0; }
  HMODULE error_module() override { return nullptr; }
  qlong cancel() override { return 0; }
  void* allocate(qlong size) override {
    if (size < 0) return nullptr;
    if (block_.size() < std::size_t(size)) block_.resize(std::size_t(size));
    return block_.data();
  }

 private:
  std::vector<unsigned char> block_;
};

// One import in each of countries 0 and 1 of a file whose size reads 0 and
// whose every read fails (import_support_testing::failing_read_file named
// "*<extension>"), with `plugin`. Empty when this machine has no such file:
// the caller skips.
struct country_import {
  qlong country;
  testhost::import_result result;
};
std::vector<country_import> failing_read_imports(const std::string& plugin, const char* extension);

// A path for a fixture file of this process: <tmp>/quilan_<pid>_<name>.
std::string fixture_path(const std::string& name);
// Writes `bytes` to fixture_path(name) and returns the path.
std::string write_fixture(const std::string& name, const std::string& bytes);
std::string write_fixture(const std::string& name, const std::vector<unsigned char>& bytes);
// Removes the file when it goes out of scope.
struct fixture_file {
  fixture_file(const std::string& name, const std::string& bytes) : path(write_fixture(name, bytes)) {}
  fixture_file(const std::string& name, const std::vector<unsigned char>& bytes)
      : path(write_fixture(name, bytes)) {}
  ~fixture_file();
  fixture_file(const fixture_file&) = delete;
  fixture_file& operator=(const fixture_file&) = delete;
  std::string path;
};

// Paths an importer must refuse at once, without reading or waiting: a
// folder and a FIFO with no writer (made for this object, removed with it)
// and a device.
struct not_regular_files {
  not_regular_files();
  ~not_regular_files();
  not_regular_files(const not_regular_files&) = delete;
  not_regular_files& operator=(const not_regular_files&) = delete;
  std::string folder, fifo, device = "/dev/zero";
  // Every path an import must refuse with "file not opened", named: these
  // three, a missing file and, where there is one, an unreadable file.
  std::vector<std::pair<std::string, std::string>> all() const;
};
// A fixture file at a path of more than 300 characters (nested folders
// under the fixture folder), removed with the object.
struct long_path_fixture {
  long_path_fixture(const std::string& name, const std::string& bytes);
  long_path_fixture(const std::string& name, const std::vector<unsigned char>& bytes)
      : long_path_fixture(name, std::string(bytes.begin(), bytes.end())) {}
  ~long_path_fixture();
  long_path_fixture(const long_path_fixture&) = delete;
  long_path_fixture& operator=(const long_path_fixture&) = delete;
  std::string path;

 private:
  std::string top_;
};
// A regular file this process may not read ("" when there is none: root
// reads files whatever their mode, so a setting the kernel refuses even to
// root is tried).
std::string unreadable_file();

// Whole contents of a file ("" when it cannot be read).
std::string read_file(const std::string& path);
// The shared corpus folder (QUILAN_CORPUS_DIR, set by the build for tests),
// or "" when it is absent.
std::string corpus_dir();

}  // namespace testkit
