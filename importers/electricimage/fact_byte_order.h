// FACT byte order: the file is big-endian; numbers are brought into the
// machine's order in place.
#pragma once

#include "byte_reversal.h"
#include "host_records.h"

#include <cstddef>
#include <cstdint>

inline void fact_reverse_bytes(void* address, std::size_t n) { import_support::reverse_bytes(address, n); }
// n vertices of three big-endian floats or doubles, to host order in place.
void fact_swap_floats(void* buffer, std::uint64_t n);
void fact_swap_doubles(void* buffer, std::uint64_t n);
qulong fact_big_endian(const unsigned char* bytes, int n);  // n = 1 to 4
