#include "testkit.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testkit {

namespace {
// Packs the first four characters with the first in the highest byte, so "plgn" gives 0x706C676E.
// A shorter code is filled with zero bytes at the low end.
qulong code_word(const std::string& code) {
  qulong w = 0;
  for (std::size_t i = 0; i < 4; ++i) w = (w << 8) | (i < code.size() ? static_cast<unsigned char>(code[i]) : 0u);
  return w;
}

// Returned by reference so that the constructor and destructor of unit_host can replace the
// pointer.
unit_host*& current_host() {
  static unit_host* host = nullptr;
  return host;
}
}  // namespace

bench_counts& bench_tally() {
  static bench_counts counts;
  return counts;
}

qlong bench_count_request(void* record, qulong code) {
  bench_counts& c = bench_tally();
  ++c.requests;
  // The product is cut to 32 bits and its top 6 bits give an index of 0 to 63, which fits
  // slot[64].
  unsigned char& slot = c.slot[std::uint32_t(code * 0x9E3779B1u) >> 26];
  int i = slot - 1;
  // A slot of 0 gives i = -1, not filled yet. Two codes can share a slot, so the stored code is
  // compared before its count is used; on a mismatch the list is searched and the slot is pointed
  // at the newer code.
  if (i < 0 || c.codes[i] != code) {
    i = 0;
    while (i < c.code_count && c.codes[i] != code) ++i;
    // With max_codes codes stored, a new one is not added: i stays equal to code_count, and the
    // request counts in the total only.
    if (i == c.code_count && i < bench_counts::max_codes) c.codes[c.code_count++] = code;
    if (i < c.code_count) slot = static_cast<unsigned char>(i + 1);
  }
  if (i < c.code_count) ++c.counts[i];
  if (!record) return 0;
  if (code == req::plgn || code == req::plin) c.points += static_cast<polygon_record*>(record)->npoints;
  if (code == req::gpgn) c.points += static_cast<holed_polygon_record*>(record)->npoints;
  if (code == req::plyd) c.points += static_cast<polyhedron_record*>(record)->npoints;
  if (code == req::patb) c.points += 16;
  return 0;
}

long long bench_counts::of(const char* code) const {
  qulong wanted = 0;
  for (int i = 0; i < 4 && code[i]; ++i) wanted = (wanted << 8) | qulong(static_cast<unsigned char>(code[i]));
  for (int i = 0; i < code_count; ++i)
    if (codes[i] == wanted) return counts[i];
  return 0;
}

std::string bench_counts::summary() const {
  std::string s = std::to_string(requests) + " requests (";
  for (int i = 0; i < code_count; ++i) {
    if (i) s += ", ";
    // Unpacks from the highest byte down, which gives the characters back in reading order.
    for (int shift = 24; shift >= 0; shift -= 8) s += char((codes[i] >> shift) & 0xFF);
    s += ' ' + std::to_string(counts[i]);
  }
  return s + "), " + std::to_string(points) + " points";
}

// Remembers the host that was current, so hosts can nest. Destroy them in the reverse order of
// their creation, or the restored pointer names the wrong host.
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

std::vector<qulong> unit_host::code_words() const {
  std::vector<qulong> out;
  for (const std::string& c : codes()) out.push_back(code_word(c));
  return out;
}

// The pointers lead into the recorder's own list, so they hold only while that list is unchanged
// and the host lives.
std::vector<const testhost::received*> unit_host::of(qulong code) const {
  std::vector<const testhost::received*> out;
  for (const auto& r : const_cast<testhost::recorder&>(rec).result().requests)
    if (code_word(r.code) == code) out.push_back(&r);
  return out;
}

namespace {
// A fuzz sink checks every rule but keeps neither records nor transcript.
testhost::options checking_only() {
  testhost::options o;
  o.keep_records = false;
  o.keep_transcript = false;
  return o;
}
}  // namespace

fuzz_sink::fuzz_sink() : unit_host(checking_only()) {}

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

// Ending the sequence first lets the recorder add the breaches that show only at the end;
// check_now alone would not see them.
void fuzz_sink::check() {
  rec.finish();
  check_now();
}

namespace {
struct allocation_counts {
  int fail_at = 0, made = 0;
  std::size_t largest = 0;
};
allocation_counts counts;
}  // namespace

allocation_failure::allocation_failure(int n, void (*install)(allocator)) : install_(install) {
  // Starts the counts afresh, so a second object alive at the same time would take over the first
  // one's.
  counts = allocation_counts{n, 0, 0};
  if (install_) install_(&allocation_failure::allocate);
}

allocation_failure::~allocation_failure() {
  if (install_) install_(nullptr);
  // Only the failure is switched off; made() and largest() can still be read after the object is
  // gone.
  counts.fail_at = 0;
}

void* allocation_failure::allocate(std::size_t size) {
  ++counts.made;
  if (size > counts.largest) counts.largest = size;
  // Just one call fails: with n = 3, calls 1 and 2 succeed, 3 returns null and 4 succeeds again.
  // The failed call is already in both counts.
  if (counts.fail_at != 0 && counts.made == counts.fail_at) return nullptr;
  // malloc(0) may return null, which a reader would take for a failed allocation, so one byte is
  // asked for.
  return std::malloc(size ? size : 1);
}

int allocation_failure::made() { return counts.made; }
std::size_t allocation_failure::largest() { return counts.largest; }

std::string fixture_path(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, which also keeps dir.back() below valid.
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

not_regular_files::not_regular_files() : folder(fixture_path("folder")), fifo(fixture_path("fifo")) {
  ::mkdir(folder.c_str(), 0700);
  ::mkfifo(fifo.c_str(), 0600);
}

not_regular_files::~not_regular_files() {
  ::rmdir(folder.c_str());
  std::remove(fifo.c_str());
}

std::vector<std::pair<std::string, std::string>> not_regular_files::all() const {
  // The missing file is a name inside the folder, which the constructor leaves empty.
  std::vector<std::pair<std::string, std::string>> out = {
      {"a folder", folder}, {"a FIFO", fifo}, {"a device", device}, {"a missing file", folder + "/none"}};
  const std::string unreadable = unreadable_file();
  if (!unreadable.empty()) out.push_back({"an unreadable file", unreadable});
  return out;
}

long_path_fixture::long_path_fixture(const std::string& name, const std::string& bytes)
    : top_(fixture_path("long")) {
  std::string dir = top_;
  ::mkdir(dir.c_str(), 0700);
  // Each level adds 51 characters: a 19-character top folder needs six levels and ends at 325.
  // Folders are made one by one because mkdir does not create missing parents.
  while (dir.size() < 300) {
    dir += "/" + std::string(50, 'n');
    ::mkdir(dir.c_str(), 0700);
  }
  path = dir + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

long_path_fixture::~long_path_fixture() {
  std::remove(path.c_str());
  std::string dir = path.substr(0, path.rfind('/'));
  // Removes the deepest folder first, since rmdir takes only empty ones, and stops once the path
  // is shorter than the top folder's, leaving the temporary folder alone.
  while (dir.size() >= top_.size()) {
    ::rmdir(dir.c_str());
    dir = dir.substr(0, dir.rfind('/'));
  }
}

std::string unreadable_file() {
  for (const char* path : {"/proc/sys/vm/compact_memory", "/etc/shadow"}) {
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Actually opening the file tests the access this process really has, which mode bits would
    // not show for root.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK);
    if (fd >= 0) {
      ::close(fd);
      continue;
    }
    // Only a refused permission counts; after another error the next candidate is tried.
    if (errno == EACCES) return path;
  }
  return std::string();
}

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
