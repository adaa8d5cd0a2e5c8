// For the importers' tests: a file whose size reads 0 and whose every read
// fails, to show that a read error is reported as one.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace import_support_testing {

// A symbolic link named "<...><extension>" in /tmp to /proc/self/mem: a
// regular file of size 0 whose read at offset 0 fails with EIO (nothing is
// mapped at address 0), for root and any other user alike; "self" is the
// process that opens it. Removed with the object. `usable()` is false where
// the link cannot be made or a read does not fail.
class failing_read_file {
 public:
  explicit failing_read_file(const char* extension) {
    static std::atomic<int> counter{0};
    path = "/tmp/quilan_failing_read_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + extension;
    ::unlink(path.c_str());
    linked_ = ::symlink("/proc/self/mem", path.c_str()) == 0;
  }
  ~failing_read_file() {
    if (linked_) ::unlink(path.c_str());
  }
  failing_read_file(const failing_read_file&) = delete;
  failing_read_file& operator=(const failing_read_file&) = delete;

  bool usable() const {
    if (!linked_) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const bool fails = std::getc(f) == EOF && std::ferror(f);
    std::fclose(f);
    return fails;
  }

  std::string path;

 private:
  bool linked_ = false;
};

}  // namespace import_support_testing
