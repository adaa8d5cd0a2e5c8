// Byte reversal for data written in the other byte order.
#pragma once

#include <cstddef>

namespace import_support {

// Reverses the n bytes at `address` in place; n of 0 or 1 leaves them.
void reverse_bytes(void* address, std::size_t n);

}  // namespace import_support
