/*
 * Delivers bytes from a file or from memory through one position, which moves on only after a read
 * or skip has succeeded.
 */
#include "vmd_stream.h"

#include "import_support.h"

#include <cstring>

namespace vmd {

original::original(std::FILE* file) : file_(file) {
  const long long size = import_support::open_file_size(file);
  // A size of 0 or less counts as empty, so the first read of a byte throws.
  size_ = size > 0 ? std::uint64_t(size) : 0;
}

original::original(const unsigned char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

original::~original() {
  if (file_) std::fclose(file_);
}

bool original::read_failed() const { return file_ && import_support::read_failed(file_); }

void original::fail() { throw read_failure{"original::lire Read Error"}; }

void original::lire(void* buffer, std::size_t n) {
  if (n == 0) return;
  if (n > remaining()) fail();
  if (file_) {
    if (std::fread(buffer, 1, n, file_) != n) fail();
  } else {
    std::memcpy(buffer, bytes_ + position_, n);
  }
  position_ += n;
}

void original::skip(std::uint64_t n) {
  if (n == 0) return;
  // fseek can move beyond the end of a file without an error, so this check has to catch it.
  if (n > remaining()) fail();
  if (file_) {
    // Seeks go in steps a long can hold.
    std::uint64_t left = n;
    while (left > 0) {
      const std::uint64_t step = left > 0x40000000u ? 0x40000000u : left;
      if (std::fseek(file_, long(step), SEEK_CUR) != 0) fail();
      left -= step;
    }
  }
  position_ += n;
}

std::uint8_t original::read_u8() {
  std::uint8_t b = 0;
  lire(&b, 1);
  return b;
}

}  // namespace vmd
