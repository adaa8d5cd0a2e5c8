// What the importers' readers share: opening the file to import, once and
// only when it is a regular file, and the rule for closed outlines.
#pragma once

#include <cstddef>
#include <cstdio>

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
