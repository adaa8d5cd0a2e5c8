// The drawing file, read through the file functions the program installed
// (kit_set_file_functions); the loaders read it with this only.
#pragma once

#include "kit.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace drawingkit {

struct file_functions {
  kit_open_fn open = nullptr;
  kit_getc_fn getc = nullptr;
  kit_read_fn read = nullptr;
  kit_seek_fn seek = nullptr;
  kit_close_fn close = nullptr;
};

class kit_reader {
 public:
  kit_reader(const file_functions& files, FILE* stream, uint64_t length)
      : files_(files), stream_(stream), length_(length) {}
  uint64_t length() const { return length_; }
  // Reads n bytes at offset; false (nothing promised in buffer) when the file
  // holds fewer or a read fails.
  bool read_at(uint64_t offset, void* buffer, size_t n);
  // Reads up to n bytes from the current position; the count read (0 at the
  // end). read_failed() tells a failure from the end.
  size_t read(void* buffer, size_t n);
  bool read_failed() const { return failed_; }
  FILE* stream() const { return stream_; }

 private:
  const file_functions& files_;
  FILE* stream_;
  uint64_t length_;
  bool failed_ = false;
};

}  // namespace drawingkit
