/*
 * Supplies the importer's memory from one replaceable allocator, malloc by default, and raises an
 * error when a size overflows or an allocation fails.
 */
#include "rib_arrays.h"

#include <cstdlib>

namespace rib {

namespace {
rib_allocator current_allocator = nullptr;
}

void set_allocator(rib_allocator allocator) { current_allocator = allocator; }

void* allocate_bytes(std::size_t size) {
  if (current_allocator) return current_allocator(size);
  // malloc(0) may return NULL, which would look like a failure, so at least one byte is requested.
  return std::malloc(size ? size : 1);
}

void free_bytes(void* p) { std::free(p); }

void* allocate_checked(std::size_t n, std::size_t size) {
  if (size != 0 && n > SIZE_MAX / size) raise_error(status_memory);
  return check_alloc(allocate_bytes(n * size));
}

}  // namespace rib
