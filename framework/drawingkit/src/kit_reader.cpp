// Reading the drawing file through the installed file functions.
#include "kit_reader.h"

#include <climits>

namespace drawingkit {

// Rejects a range outside the file before touching the stream, without setting failed_; a failed
// seek, or a read that yields nothing, sets it, and short reads are continued until n bytes are
// in.
bool kit_reader::read_at(uint64_t offset, void* buffer, size_t n) {
  if (offset > length_ || n > length_ - offset) return false;
  if (offset > static_cast<uint64_t>(LONG_MAX) || files_.seek(stream_, static_cast<long>(offset), SEEK_SET) != 0) {
    failed_ = true;
    return false;
  }
  unsigned char* p = static_cast<unsigned char*>(buffer);
  while (n) {
    size_t got = files_.read(p, n, 1, stream_);
    if (got == 0) {
      failed_ = true;
      return false;
    }
    if (got > n) got = n;
    p += got;
    n -= got;
  }
  return true;
}

size_t kit_reader::read(void* buffer, size_t n) {
  size_t got = files_.read(buffer, n, 1, stream_);
  if (got > n) {
    failed_ = true;
    return 0;
  }
  // A short count at the end of the file is no failure.
  if (got < n && !dwg_hook_eof(stream_)) failed_ = true;
  return got;
}

}  // namespace drawingkit
