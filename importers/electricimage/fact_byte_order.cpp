/*
 * Coordinates are reversed in place, one number at a time, while short integers are built by
 * shifts from untouched bytes.
 */
#include "fact_byte_order.h"

void fact_swap_floats(void* buffer, std::uint64_t n) {
  auto* b = static_cast<unsigned char*>(buffer);
  for (std::uint64_t i = 0; i < n * 3; ++i) fact_reverse_bytes(b + i * 4, 4);
}

void fact_swap_doubles(void* buffer, std::uint64_t n) {
  auto* b = static_cast<unsigned char*>(buffer);
  for (std::uint64_t i = 0; i < n * 3; ++i) fact_reverse_bytes(b + i * 8, 8);
}

// Bytes 01 02 give 0x102; n = 0 gives 0.
qulong fact_big_endian(const unsigned char* bytes, int n) {
  qulong v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | bytes[i];
  return v;
}
