/*
 * Reverses a run of bytes in place, turning a value's byte order around.
 */
#include "byte_reversal.h"

#include <algorithm>

namespace import_support {

void reverse_bytes(void* address, std::size_t n) {
  if (n <= 1) return;
  unsigned char* b = static_cast<unsigned char*>(address);
  std::reverse(b, b + n);
}

}  // namespace import_support
