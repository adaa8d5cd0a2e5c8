/*
 * Reads numbers from text at an offset the caller holds. Both parsers store the value and advance
 * the offset only on success, so after a failure the caller still has its old position and value.
 * Integers are built digit by digit in unsigned arithmetic; reals go to strtod.
 */
#include "arcplus_numbers.h"

#include <cstdint>
#include <cstdlib>

namespace arcplus {

namespace {

int digit_value(char c, int base) {
  int d;
  if (c >= '0' && c <= '9')
    d = c - '0';
  else if (c >= 'a' && c <= 'f')
    d = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    d = c - 'A' + 10;
  else
    return -1;
  // A digit too large for the base ends the number: "08" with prefixes gives 0 and stops before
  // the 8.
  return d < base ? d : -1;
}

}  // namespace

bool parse_integer(const char* text, std::size_t* pos, bool base_prefixes, qlong* value) {
  std::size_t i = *pos;
  while (is_blank(text[i])) ++i;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  std::uint32_t v = 0;
  bool digits = false;
  if (base_prefixes && text[i] == '0') {
    // "0" alone is a number; "0x" needs a hexadecimal digit behind it.
    digits = true;
    ++i;
    if ((text[i] == 'x' || text[i] == 'X') && digit_value(text[i + 1], 16) >= 0) {
      base = 16;
      ++i;
    } else {
      base = 8;
    }
  }
  for (int d; (d = digit_value(text[i], base)) >= 0; ++i) {
    v = v * std::uint32_t(base) + std::uint32_t(d);  // wraps modulo 2^32
    digits = true;
  }
  if (!digits) return false;
  // Negating while unsigned keeps the wrap defined: "-1" becomes 0xFFFFFFFF, read back as -1.
  if (negative) v = 0u - v;
  *value = qlong(v);
  *pos = i;
  return true;
}

bool parse_real(const char* text, std::size_t* pos, double* value) {
  const char* start = text + *pos;
  char* end = nullptr;
  double v = std::strtod(start, &end);
  if (end == start) return false;
  *value = v;
  *pos += std::size_t(end - start);
  return true;
}

}  // namespace arcplus
