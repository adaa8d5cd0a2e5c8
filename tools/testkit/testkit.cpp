#include "testkit.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace testkit {

namespace {
unit_host*& current_host() {
  static unit_host* host = nullptr;
  return host;
}
}  // namespace

unit_host::unit_host(const testhost::options& opts) : rec(opts), previous_(current_host()) {
  request = &unit_host::on_request;
  current_host() = this;
}

unit_host::~unit_host() { current_host() = previous_; }

qlong unit_host::on_request(void* record, qulong code) {
  unit_host* host = current_host();
  if (!host) return 0;
  return host->rec.request(record, code);
}

const testhost::import_result& unit_host::finish() {
  rec.finish();
  return rec.result();
}

std::vector<std::string> unit_host::codes() const {
  std::vector<std::string> out;
  for (const auto& r : const_cast<testhost::recorder&>(rec).result().requests) out.push_back(r.code);
  return out;
}

fuzz_sink::fuzz_sink() {}

qlong fuzz_sink::progress(qlong percent) {
  if (percent < 0 || percent > 100) {
    std::fprintf(stderr, "fuzz_sink: progress %ld outside 0..100\n", static_cast<long>(percent));
    std::abort();
  }
  return unit_host::progress(percent);
}

void fuzz_sink::check_now() {
  const auto& b = rec.result().breaches;
  if (!b.empty()) {
    std::fprintf(stderr, "fuzz_sink: breach %s\n", b.front().c_str());
    std::abort();
  }
}

void fuzz_sink::check() {
  rec.finish();
  check_now();
}

std::string fixture_path(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = (tmp && *tmp) ? tmp : "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir + "quilan_" + std::to_string(getpid()) + "_" + name;
}

std::string write_fixture(const std::string& name, const std::string& bytes) {
  std::string path = fixture_path(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string write_fixture(const std::string& name, const std::vector<unsigned char>& bytes) {
  return write_fixture(name, std::string(bytes.begin(), bytes.end()));
}

fixture_file::~fixture_file() { std::remove(path.c_str()); }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string corpus_dir() {
  const char* dir = std::getenv("QUILAN_CORPUS_DIR");
  if (!dir || !*dir) return std::string();
  struct stat st;
  if (::stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
  return dir;
}

}  // namespace testkit
