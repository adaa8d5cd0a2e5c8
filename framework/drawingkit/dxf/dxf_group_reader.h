// DXF as a stream of groups (code, value), ASCII or binary behind one
// interface. Values are read lazily: a group the loader does not use is
// skipped without being converted.
#pragma once

#include "dxf_numbers.h"
#include "kit_reader.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace drawingkit {

class dxf_group_reader {
 public:
  // The read buffer's size, also the longest line or string accepted.
  static constexpr size_t buffer_size = 1 << 20;

  explicit dxf_group_reader(kit_reader& in) : in_(in) {}
  ~dxf_group_reader();
  dxf_group_reader(const dxf_group_reader&) = delete;
  dxf_group_reader& operator=(const dxf_group_reader&) = delete;

  // Allocates the buffer and tells binary from ASCII; false with error().
  bool open();
  // The next group; false at the end of the input (error() == 0) or on a
  // failure (error() set). The value stays valid until the next call.
  bool next() {
    if (error_) return false;
    return binary_ ? next_binary() : next_ascii();
  }
  int code() const { return code_; }
  bool binary() const { return binary_; }
  short error() const { return error_; }
  // The bytes behind the buffer, readable too: the 16 bytes at an ASCII
  // value's text can be read whatever its length (16 at most).
  static constexpr size_t slack = 16;
  // Groups read so far.
  uint64_t count() const { return count_; }

  // ASCII groups read as next() reads them, as long as each lies whole in
  // the buffer, its code line as code_in_place reads it and its text fits
  // the room left at `out`: each text copied to out, the texts one behind
  // the other (16 bytes written behind each; out + room + 16 writable), and
  // put(code, text, length) called, the group's text at out. Stops when put
  // gives false, or before the first group that is not such (nothing of it
  // read: next() reads it). Neither code() nor text() is set. The number of
  // text bytes written.
  template <class Put>
  size_t next_copied(char* out, size_t room, Put&& put);

  // The value as text (binary numbers have no text: empty).
  std::string_view text() const {
    if (kind_ == kind::string || kind_ == kind::chunk) return std::string_view(text_, text_len_);
    return std::string_view();
  }
  // The value as a number; false when it is not one.
  bool number(double* v) const {
    return kind_ == kind::string ? dxf_numbers::parse_real(text_, text_len_, v) : stored_number(v);
  }
  bool integer(int64_t* v) const {
    return kind_ == kind::string ? dxf_numbers::parse_int(text_, text_len_, v) : stored_integer(v);
  }
  // The value as a hexadecimal handle; 0 when it is not one.
  uint64_t handle() const;

 private:
  enum class kind : uint8_t { string, real, int16, int32, int64, boolean, chunk };
  static bool kind_of(int code, kind* k);
  bool stored_number(double* v) const;  // of a binary group
  bool stored_integer(int64_t* v) const;
  bool fill(size_t want);  // at least `want` bytes available (or as many as remain)
  bool next_line(const char** s, size_t* n);
  static int newline_in_word(const char* p);
  // A line of at most 15 bytes and its "\n" within the buffer, as next_line
  // reads it; false (nothing read) for any other.
  bool line_in_place(const char** s, size_t* n);
  // The code line: read in place when it is such a line holding the usual
  // [spaces][-]digits, else by code_line (other spaces, a fill, the errors).
  bool code_in_place(int* code);
  // The code of a code line's n bytes (its "\r" dropped) holding the usual
  // [spaces][-]digits; false for any other.
  static bool code_of(const char* p, size_t n, int* code);
  // A bit for each "\n" among the 16 bytes at p, the first byte's lowest.
  static unsigned newlines16(const char* p);
  bool code_line(int* code);
  bool next_ascii();
  bool next_binary();
  bool failed(short e) {
    if (!error_) error_ = e;
    return false;
  }

  kit_reader& in_;
  char* buf_ = nullptr;
  size_t cap_ = 0, pos_ = 0, end_ = 0;
  bool eof_ = false;
  bool binary_ = false, wide_codes_ = false;
  short error_ = 0;
  int code_ = 0;
  uint64_t count_ = 0;
  // Current value: text (ASCII, binary strings) or a binary number.
  const char* text_ = nullptr;
  size_t text_len_ = 0;
  kind kind_ = kind::string;
  double real_ = 0;
  int64_t int_ = 0;
};

// Inline: the read-ahead's loop calls next() for every group.

// The position of the first "\n" among the 8 bytes at p, else -1: the
// bytes tested a word at a time.
inline __attribute__((always_inline)) int dxf_group_reader::newline_in_word(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  const uint64_t x = w ^ 0x0a0a0a0a0a0a0a0aull;  // a 0 byte where a "\n" is
  const uint64_t zero = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
  // The lowest marked byte is the first 0 (a marked byte above it may be
  // another); the file's bytes lie in memory in reading order.
  return zero ? static_cast<int>(__builtin_ctzll(zero) >> 3) : -1;
}

inline __attribute__((always_inline)) bool dxf_group_reader::line_in_place(const char** s, size_t* n) {
  if (end_ - pos_ < 16) return false;
  const char* p = buf_ + pos_;
  int len = newline_in_word(p);
  if (len < 0) {
    len = newline_in_word(p + 8);
    if (len < 0) return false;
    len += 8;
  }
  pos_ += static_cast<size_t>(len) + 1;
  if (len && p[len - 1] == '\r') --len;
  *s = p;
  *n = static_cast<size_t>(len);
  return true;
}

inline __attribute__((always_inline)) bool dxf_group_reader::code_of(const char* p, size_t n, int* code) {
  // Most code lines are one to three digits alone.
  if (n - 1 < 3) {
    const unsigned d0 = static_cast<unsigned char>(p[0]) - '0';
    const unsigned d1 = n > 1 ? static_cast<unsigned char>(p[1]) - '0' : 0;
    const unsigned d2 = n > 2 ? static_cast<unsigned char>(p[2]) - '0' : 0;
    if ((d0 < 10) & (d1 < 10) & (d2 < 10)) {
      *code = static_cast<int>(n == 1 ? d0 : n == 2 ? d0 * 10 + d1 : d0 * 100 + d1 * 10 + d2);
      return true;
    }
  }
  const char* e = p + n;
  while (p != e && *p == ' ') ++p;
  const bool negative = p != e && *p == '-';
  if (negative) ++p;
  const char* first = p;
  int c = 0;
  // Six digits at most taken: a seventh is too many anyway.
  for (; p != e && p - first < 6 && dxf_numbers::digit(*p); ++p) c = c * 10 + (*p - '0');
  // Anything else (other spaces, more digits, out of range, no digits) is
  // code_line's, from the line's start.
  if (p != e || p == first || p - first > 5 || c > 32767) return false;
  *code = negative ? -c : c;
  return true;
}

inline __attribute__((always_inline)) bool dxf_group_reader::code_in_place(int* code) {
  const size_t at = pos_;
  const char* p;
  size_t n;
  if (!line_in_place(&p, &n)) return false;
  if (code_of(p, n, code)) return true;
  pos_ = at;
  return false;
}

inline __attribute__((always_inline)) unsigned dxf_group_reader::newlines16(const char* p) {
#if defined(__SSE2__)
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))));
#else
  unsigned m = 0;
  for (unsigned i = 0; i < 16; ++i) m |= static_cast<unsigned>(p[i] == '\n') << i;
  return m;
#endif
}

template <class Put>
inline size_t dxf_group_reader::next_copied(char* out, size_t room, Put&& put) {
  // The buffer's bytes behind end_ (up to cap_ + slack) may be read, never
  // taken: a line end found there ends the run. 16 bytes are read at any
  // place before end_.
  const char* p = buf_ + pos_;
  const char* const end = buf_ + end_;
  char* const first = out;
  while (end - p >= 16) {
    // Both line ends at once when the group's 16 bytes hold them.
    const unsigned m = newlines16(p);
    if (!m) break;
    const unsigned code_end = static_cast<unsigned>(__builtin_ctz(m));
    int c;
    if (!code_of(p, code_end && p[code_end - 1] == '\r' ? code_end - 1 : code_end, &c)) break;
    const char* const v = p + code_end + 1;
    size_t n;  // the value line's bytes before its "\n"
    const unsigned rest = m & (m - 1);
    if (rest) {
      n = static_cast<unsigned>(__builtin_ctz(rest)) - code_end - 1;
      if (v + n >= end) break;
      std::memcpy(out, v, 16);
    } else {
      // A longer value: its text copied 16 bytes at a time while its end is
      // looked for.
      size_t at = 0;
      unsigned found = 0;
      while (at <= room && v + at < end) {
        std::memcpy(out + at, v + at, 16);
        found = newlines16(v + at);
        if (found) break;
        at += 16;
      }
      if (!found) break;
      n = at + static_cast<unsigned>(__builtin_ctz(found));
      if (v + n >= end) break;
    }
    const size_t length = n && v[n - 1] == '\r' ? n - 1 : n;
    if (length > room) break;
    p = v + n + 1;
    ++count_;
    room -= length;
    const bool more = put(c, static_cast<const char*>(out), length);
    out += length;
    if (!more) break;
  }
  pos_ = static_cast<size_t>(p - buf_);
  return static_cast<size_t>(out - first);
}

inline bool dxf_group_reader::next_ascii() {
  int c;
  if (!code_in_place(&c) && !code_line(&c)) return false;
  const char* s;
  size_t n;
  if (!line_in_place(&s, &n) && !next_line(&s, &n))
    return failed(error_ ? error_ : static_cast<short>(KIT_ERR_TRUNCATED));
  code_ = c;
  text_ = s;
  text_len_ = n;
  kind_ = kind::string;
  ++count_;
  return true;
}

}  // namespace drawingkit
