// The Varo reader's input: a file (or, for tests and fuzzing, bytes in
// memory) read front to back. Every read that cannot deliver all the bytes
// asked for throws, and so does a skip past the end: a size taken from the
// file is checked against what is left before anything is allocated for it.
#pragma once

#include "vmd_status.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vmd {

// original: the input stream (a file or bytes in memory) every read goes through.
class original {
 public:
  // Takes an open file (owned, closed on deletion).
  explicit original(std::FILE* file);
  // Reads `size` bytes in memory (not owned; they must outlive the stream).
  original(const unsigned char* bytes, std::size_t size);
  ~original();
  original(const original&) = delete;
  original& operator=(const original&) = delete;

  // lire ("read"): reads exactly n bytes or throws "original::lire Read Error".
  void lire(void* buffer, std::size_t n);
  // Steps over n bytes without reading them; throws like lire when fewer are left.
  void skip(std::uint64_t n);
  // Bytes between the read position and the end of the input.
  std::uint64_t remaining() const { return size_ - position_; }
  std::uint64_t position() const { return position_; }
  bool is_file() const { return file_ != nullptr; }
  // After a failure: true when a read of the file failed, false when the
  // input simply ends (import_support::read_failed).
  bool read_failed() const;

  std::uint8_t read_u8();

 private:
  [[noreturn]] void fail();

  std::FILE* file_ = nullptr;
  const unsigned char* bytes_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
};

}  // namespace vmd
