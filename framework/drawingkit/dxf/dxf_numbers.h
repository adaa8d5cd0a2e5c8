// The numbers of ASCII DXF values: reals as the nearest double (as strtod
// gives them), integers and handles, with a fast path for the common decimal forms
// that hands every other form to std::from_chars. Inline, so that the
// loader's calls of the group reader's number() and integer() need no call.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace drawingkit {
namespace dxf_numbers {

inline bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

inline std::string_view trimmed(const char* s, size_t n) {
  while (n && space(*s)) ++s, --n;
  while (n && space(s[n - 1])) --n;
  return std::string_view(s, n);
}

inline bool digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// [-]digits[.digits][(e|E)[+|-]digits] with at most 19 digits making an
// integer m <= 2^53 and a decimal exponent |k| <= 22 (the powers of ten a
// double holds exactly): m and 10^|k| are exact doubles, so that one
// multiplication or division, rounded once, gives the nearest double, as
// from_chars does. False for any other form (no spaces, no '+').
inline bool parse_plain_real(const char* p, const char* e, double* v) {
  static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const bool negative = p != e && *p == '-';
  if (negative) ++p;
  uint64_t m = 0;
  const char* first = p;
  for (unsigned d; p != e && (d = static_cast<unsigned char>(*p) - '0') < 10; ++p) m = m * 10 + d;
  ptrdiff_t digits = p - first, fraction = 0;
  if (p != e && *p == '.') {
    first = ++p;
    for (unsigned d; p != e && (d = static_cast<unsigned char>(*p) - '0') < 10; ++p) m = m * 10 + d;
    fraction = p - first;
    digits += fraction;
  }
  if (digits == 0 || digits > 19) return false;
  ptrdiff_t k = -fraction;
  if (p != e) {
    if (*p != 'e' && *p != 'E') return false;
    ++p;
    const bool minus = p != e && *p == '-';
    if (p != e && (*p == '-' || *p == '+')) ++p;
    if (p == e || e - p > 3) return false;
    ptrdiff_t x = 0;
    for (; p != e; ++p) {
      if (!digit(*p)) return false;
      x = x * 10 + (*p - '0');
    }
    k += minus ? -x : x;
  }
  if (m > (uint64_t(1) << 53) || k < -22 || k > 22) return false;
  double d = static_cast<double>(m);
  if (k > 0) d *= powers[k];
  if (k < 0) d /= powers[-k];
  *v = negative ? -d : d;
  return true;
}

// [-]digits with at most 18 digits (never overflowing); false for any other
// form.
inline bool parse_plain_int(const char* p, const char* e, int64_t* v) {
  const bool negative = p != e && *p == '-';
  if (negative) ++p;
  if (p == e || e - p > 18) return false;
  int64_t n = 0;
  for (; p != e; ++p) {
    if (!digit(*p)) return false;
    n = n * 10 + (*p - '0');
  }
  *v = negative ? -n : n;
  return true;
}

// A value's number text: trimmed, a leading '+' dropped; false when empty.
inline bool number_text(std::string_view t, const char** b, const char** e) {
  *b = t.data();
  *e = *b + t.size();
  if (*b != *e && **b == '+') ++*b;
  return *b != *e;
}

// A real value: spaces around it and a leading '+' allowed.
inline bool parse_real(const char* s, size_t n, double* v) {
  if (parse_plain_real(s, s + n, v)) return true;  // the usual form, nothing to trim
  const char *b, *e;
  if (!number_text(trimmed(s, n), &b, &e)) return false;
  if (parse_plain_real(b, e, v)) return true;
  auto r = std::from_chars(b, e, *v);
  return r.ec == std::errc() && r.ptr == e;
}

// An integer value; a real with an integral value (some writers put "1.0"
// where an integer is meant) is one too.
inline bool parse_int(const char* s, size_t n, int64_t* v) {
  const std::string_view t = trimmed(s, n);
  const char *b, *e;
  if (!number_text(t, &b, &e)) return false;
  if (parse_plain_int(b, e, v)) return true;
  auto r = std::from_chars(b, e, *v);
  if (r.ec == std::errc() && r.ptr == e) return true;
  double d;
  if (!parse_real(t.data(), t.size(), &d) || !(d >= -9.2e18 && d <= 9.2e18) ||
      d != static_cast<double>(static_cast<int64_t>(d)))
    return false;
  *v = static_cast<int64_t>(d);
  return true;
}

// The value of each byte as a hexadecimal digit (0..15), 16 for any other.
struct hex_digits {
  unsigned char value[256];
  constexpr hex_digits() : value() {
    for (int c = 0; c < 256; ++c)
      value[c] = static_cast<unsigned char>(c >= '0' && c <= '9'   ? c - '0'
                                            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                   : 16);
  }
};
inline constexpr hex_digits hex_digit_table{};

// A hexadecimal handle (digits only, no sign, no prefix, at most 16, spaces
// around them allowed); 0 when it is none.
inline uint64_t parse_handle(const char* s, size_t n) {
  std::string_view t = trimmed(s, n);
  if (t.empty() || t.size() > 16) return 0;
  uint64_t v = 0;
  unsigned bad = 0;
  for (char c : t) {
    const unsigned d = hex_digit_table.value[static_cast<unsigned char>(c)];
    bad |= d;
    v = v << 4 | (d & 15);
  }
  return bad & 16 ? 0 : v;
}

}  // namespace dxf_numbers
}  // namespace drawingkit
