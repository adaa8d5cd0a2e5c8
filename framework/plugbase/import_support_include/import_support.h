// What the importers' readers share: opening the file to import, once and
// only when it is a regular file; telling a read error from the end of the
// file; the rule for closed outlines; and the test that keeps NaN and
// infinity away from the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace import_support {

// Why a file could not be opened for import.
enum class open_result {
  ok,
  missing,        // no such file, or an empty or NULL path
  not_regular,    // a directory, FIFO, device or socket
  no_permission,  // it exists but may not be read
  failed          // any other reason (too many open files, I/O error, ...)
};

// Opens `path` for binary reading. A FIFO or device is never read from or
// waited on: the file is opened without blocking, checked on its descriptor
// and refused unless it is a regular file. *out is NULL unless the result is ok.
open_result open_import_file(const char* path, std::FILE** out);

// Size in bytes of an open regular file, or -1.
long long open_file_size(std::FILE* file);

// After a read came up short (or found nothing where the file's size said
// nothing is left): true when it failed, false at the end of the file. A file
// may measure 0 bytes and still fail every read (some /proc files), so when
// the stream has noted no error yet one byte is tried at the current
// position and put back.
bool read_failed(std::FILE* file);

// The status FACT gives a read error, and the status whose text tells a read
// error in the importers that report it under a status of their own
// (note_failure_reason); none of them returns it otherwise.
constexpr long read_error_status = 32;
// That text, for the resource tables (English, French).
extern const char read_error_text_english[];
extern const char read_error_text_french[];

// No value that is NaN or infinite reaches a record sent to the host: an item
// holding one is not sent. True when all n values are finite.
// Inline and without a branch per value: every importer checks every point
// it sends.
inline bool finite_bits(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return (bits & 0x7FF0000000000000ull) != 0x7FF0000000000000ull;  // exponent all ones: NaN or infinite
}
inline bool all_finite(const double* values, std::size_t n) {
  unsigned finite = 1;
  for (std::size_t i = 0; i < n; ++i) finite &= unsigned(finite_bits(values[i]));
  return finite != 0;
}
// The same for points of three doubles x, y, z (host_point and its kind).
template <class P>
bool all_finite(const P* points, std::size_t n) {
  unsigned finite = 1;
  for (std::size_t i = 0; i < n; ++i)
    finite &= unsigned(finite_bits(points[i].x)) & unsigned(finite_bits(points[i].y)) &
              unsigned(finite_bits(points[i].z));
  return finite != 0;
}

// A closed outline never repeats its first point at its end: drops every
// trailing point equal to the first (`same(a, b)` compares two points) and
// returns how many points are left. Callers send nothing when fewer than
// three remain.
template <class P, class Same>
std::size_t closed_outline_length(const P* points, std::size_t n, Same same) {
  while (n > 1 && same(points[n - 1], points[0])) --n;
  return n;
}

// The same for a ring of indices into a point list.
template <class I>
std::size_t closed_ring_length(const I* indices, std::size_t n) {
  while (n > 1 && indices[n - 1] == indices[0]) --n;
  return n;
}

}  // namespace import_support
