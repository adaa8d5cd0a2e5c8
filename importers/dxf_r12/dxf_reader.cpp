// Buffered text reader. The file is read chunk by chunk into one buffer that
// serves the whole import; characters are handed out from it directly.
#include "dxf_reader.h"

#include "import_support.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace dxf {

namespace {

FILE* source_file = nullptr;
const char* memory_data = nullptr;
long memory_length = 0;
bool memory_source = false;

char* buffer = nullptr;
const char* read_pos = nullptr;
const char* data_start = nullptr;
const char* data_end = nullptr;
long chunk_length = 0;
long consumed_before = 0;
long line = 1;
int pushed_back = -1;  // -1: none
bool has_pushed_back = false;
bool at_end = false;
bool read_failed = false;
bool had_fraction = false;

constexpr int CR = '\r';
constexpr int LF = '\n';

inline bool is_blank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// More data: the bytes not yet handed out move to the start of the buffer
// and the next part of the file follows them, so that a line read through
// reader_next_line never straddles two reads. False when nothing was added
// (the end of the input, or a buffer full of one line).
bool fill() {
  if (memory_source) {
    consumed_before += long(read_pos - data_start);
    read_pos = data_start = data_end = memory_data + memory_length;
    chunk_length = 0;
    at_end = true;
    return false;
  }
  if (!buffer) {
    at_end = true;
    return false;
  }
  const long kept = long(data_end - read_pos);
  consumed_before += long(read_pos - data_start);
  if (kept > 0 && read_pos != buffer) std::memmove(buffer, read_pos, size_t(kept));
  read_pos = data_start = buffer;
  data_end = buffer + kept;
  chunk_length = kept;
  if (at_end || !source_file || kept >= reader_chunk_size) {
    if (!source_file || kept == 0) at_end = true;
    return false;
  }
  size_t n = std::fread(buffer + kept, 1, size_t(reader_chunk_size - kept), source_file);
  if (n == 0) {
    at_end = true;
    if (import_support::read_failed(source_file)) read_failed = true;
    return false;
  }
  data_end += n;
  chunk_length = kept + long(n);
  return true;
}

void start_memory() {
  consumed_before = 0;
  read_pos = data_start = memory_data;
  data_end = memory_data + memory_length;
  chunk_length = memory_length;
}

void reset_marks() {
  line = 1;
  has_pushed_back = false;
  pushed_back = -1;
  at_end = false;
  had_fraction = false;
}

// After a CR or LF: the other break character right behind it belongs to the
// same line break. The look-ahead leaves at_end as it was.
void pair_break(int c) {
  bool was_at_end = at_end;
  int d = reader_getc();
  if (!((c == CR && d == LF) || (c == LF && d == CR))) reader_ungetc(d);
  at_end = was_at_end;
}

// The first CR or LF in [p, end), or end. Eight bytes at a time: a byte of
// a word is a break when the word XOR the break repeated has a zero there.
inline const char* find_line_break(const char* p, const char* end) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  constexpr std::uint64_t lf = ones * '\n', cr = ones * '\r';
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    const std::uint64_t a = w ^ lf, b = w ^ cr;
    const std::uint64_t hit = ((a - ones) & ~a & highs) | ((b - ones) & ~b & highs);
    // The lowest flagged byte is exact (a borrow only reaches higher bytes).
    if (hit) return p + (__builtin_ctzll(hit) >> 3);
    p += 8;
  }
  while (p < end && *p != '\n' && *p != '\r') ++p;
  return p;
}

// A decimal number being read: its significant digits (at most 40 kept) and
// the power of ten that goes with them read as an integer.
struct real_digits {
  char digits[48];
  int count = 0;
  long long exponent = 0;
  bool any = false;

  void integer_digit(int d) {
    any = true;
    if (count == 0 && d == '0') return;
    if (count < 40)
      digits[count++] = char(d);
    else
      ++exponent;
  }
  void fraction_digit(int d) {
    any = true;
    if (count == 0 && d == '0') {
      --exponent;
      return;
    }
    if (count < 40) {
      digits[count++] = char(d);
      --exponent;
    }
  }
  double value(bool negative, long long exp10) const {
    if (count == 0) return 0.0;
    long long e = exponent + exp10;
    // Far outside the range of a double: no usable value.
    if (e + count > 330 || e + count < -330) return 0.0;
    double v;
    if (count <= 15 && e >= -22 && e <= 22) {
      static const double pow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
      long long m = 0;
      for (int i = 0; i < count; ++i) m = m * 10 + (digits[i] - '0');
      v = e >= 0 ? double(m) * pow10[e] : double(m) / pow10[-e];
    } else {
      char text[80];
      std::memcpy(text, digits, size_t(count));
      int n = count + std::snprintf(text + count, sizeof text - size_t(count), "e%lld", e);
      auto r = std::from_chars(text, text + n, v);
      if (r.ec != std::errc()) return 0.0;
    }
    return negative ? -v : v;
  }
};

long long accumulate_exponent(long long e, int d) {
  // Saturates far beyond any meaningful exponent.
  return e < 100000000 ? e * 10 + (d - '0') : e;
}

long saturate_int(long long v, bool negative) {
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return long(v);
}

}  // namespace

int reader_open_file(std::FILE* file) {
  chunk_length = 0;
  consumed_before = 0;
  if (source_file && source_file != file) std::fclose(source_file);
  source_file = nullptr;
  if (!buffer) buffer = static_cast<char*>(std::malloc(size_t(reader_chunk_size)));
  if (!buffer || !file) {
    if (file) std::fclose(file);
    return 0;
  }
  source_file = file;
  memory_source = false;
  memory_data = nullptr;
  memory_length = 0;
  read_failed = false;
  reset_marks();
  read_pos = data_start = data_end = buffer;
  fill();
  return 1;
}

int reader_open(const char* path) {
  std::FILE* file = nullptr;
  if (import_support::open_import_file(path, &file) != import_support::open_result::ok) {
    if (source_file) std::fclose(source_file);
    source_file = nullptr;
    return 0;
  }
  return reader_open_file(file);
}

int reader_open_memory(const char* data, long length) {
  if (source_file) {
    std::fclose(source_file);
    source_file = nullptr;
  }
  memory_source = true;
  read_failed = false;
  memory_data = data ? data : "";
  memory_length = data && length > 0 ? length : 0;
  reset_marks();
  start_memory();
  return 1;
}

void reader_close() {
  if (source_file) std::fclose(source_file);
  source_file = nullptr;
  std::free(buffer);
  buffer = nullptr;
  memory_source = false;
  memory_data = nullptr;
  memory_length = 0;
  read_pos = data_start = data_end = nullptr;
  chunk_length = consumed_before = 0;
  has_pushed_back = false;
  at_end = false;
  read_failed = false;
}

bool reader_read_failed() { return read_failed; }

void reader_rewind() {
  reset_marks();
  if (memory_source) {
    start_memory();
    return;
  }
  consumed_before = 0;
  chunk_length = 0;
  read_pos = data_start = data_end = buffer;
  if (source_file) {
    std::fseek(source_file, 0, SEEK_SET);
    fill();
  }
}

long reader_seek(int origin) {
  if (memory_source) {
    if (origin == reader_from_end) return memory_length;
    if (origin == reader_from_current) return reader_position();
    return 0;
  }
  if (!source_file) return 0;
  int whence = origin == reader_from_end ? SEEK_END : origin == reader_from_current ? SEEK_CUR : SEEK_SET;
  if (fseeko(source_file, 0, whence) != 0) return 0;
  return long(ftello(source_file));
}

long reader_position() {
  if (!read_pos) return consumed_before;
  return consumed_before + long(read_pos - data_start);
}

long reader_line() { return line; }
int reader_at_end() { return at_end ? 1 : 0; }
int reader_had_fraction() { return had_fraction ? 1 : 0; }

int reader_getc() {
  int c;
  if (has_pushed_back) {
    has_pushed_back = false;
    c = pushed_back;
  } else {
    if (read_pos == data_end && !fill()) return -1;
    c = static_cast<signed char>(*read_pos++);
  }
  if (c == CR || c == LF) ++line;
  return c;
}

int reader_ungetc(int c) {
  if (c == -1) return c;
  pushed_back = c;
  has_pushed_back = true;
  if (c == CR || c == LF) --line;
  return c;
}

int reader_skip_line() {
  int c;
  do c = reader_getc();
  while (c != CR && c != LF && c != -1);
  if (c != -1) pair_break(c);
  return c;
}

int reader_skip_blanks() {
  for (;;) {
    int c = reader_getc();
    if (c == -1) return -1;
    if (is_blank(c)) continue;
    if (c == '#') {
      reader_skip_line();
      continue;
    }
    return c;
  }
}

int reader_peek_nonblank() { return reader_ungetc(reader_skip_blanks()); }

int reader_read_raw_line(char* out, long size) {
  long kept = 0;
  int quoted = 0;
  for (;;) {
    int c = reader_getc();
    if (c == -1) break;
    if (c == CR || c == LF) {
      pair_break(c);
      break;
    }
    if (c >= 0 && c < 32) continue;
    if (c == '"') {
      if (quoted) break;
      quoted = 1;
      continue;
    }
    if (out && kept < size - 1) out[kept++] = char(c);
  }
  if (out && size > 0) out[kept] = 0;
  return quoted;
}

int reader_read_line(char* out, long n) {
  long kept = 0;
  int result = 1;
  for (;;) {
    if (kept >= n) break;  // cut: the rest stays in the input
    int c = reader_getc();
    if (c == -1) {
      result = 0;
      break;
    }
    if (c == CR || c == LF) {
      pair_break(c);
      break;
    }
    out[kept++] = char(c);
  }
  out[kept] = 0;
  return result;
}

int reader_read_value_line(char* out, long n, long* length) {
  long kept = 0;
  int result = 1;
  if (has_pushed_back) {
    int c = reader_getc();
    if (c == CR || c == LF) {
      pair_break(c);
      out[0] = 0;
      if (length) *length = 0;
      return 1;
    }
    if (c != -1 && kept < n) out[kept++] = char(c);
  }
  for (;;) {
    if (read_pos == data_end && !fill()) {
      result = 0;
      break;
    }
    const char* p = read_pos;
    const char* end = data_end;
    while (p < end && *p != '\n' && *p != '\r') ++p;
    long run = long(p - read_pos);
    long take = run < n - kept ? run : n - kept;
    if (take > 0) {
      std::memcpy(out + kept, read_pos, size_t(take));
      kept += take;
    }
    read_pos = p;
    if (p < end) {
      int c = reader_getc();
      pair_break(c);
      break;
    }
  }
  out[kept] = 0;
  if (length) *length = kept;
  return result;
}

namespace {

// reader_next_line where its fast path does not apply: a line that reaches
// the end of the buffer (the buffer is refilled behind it once), a line
// longer than wanted, a pushed-back character, the end of the input.
[[gnu::noinline]] int next_line_slow(char* fallback, long n, const char** text, long* length) {
  if (!has_pushed_back && read_pos) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      const char* p = read_pos;
      const char* end = data_end;
      const char* q = find_line_break(p, end);
      // The break and the character after it (a CR LF or LF CR partner) are
      // in the buffer, or nothing follows the break.
      const bool whole = q < end && (q + 1 < end || memory_source || at_end);
      if (!whole) {
        if (memory_source || at_end || !source_file || attempt > 0) break;
        fill();  // keeps the start of the line and reads on behind it
        continue;
      }
      long run = long(q - p);
      if (run > n) {
        // Longer than wanted: the first n characters, as reader_read_value_line keeps.
        std::memcpy(fallback, p, size_t(n));
        fallback[n] = 0;
        *text = fallback;
        *length = n;
      } else {
        *text = p;
        *length = run;
      }
      const int c = *q;
      read_pos = q + 1;
      ++line;
      if (read_pos < end) {
        const int d = *read_pos;
        if ((c == CR && d == LF) || (c == LF && d == CR)) {
          ++read_pos;
          ++line;
        }
      }
      return 1;
    }
  }
  long kept = 0;
  int complete = reader_read_value_line(fallback, n, &kept);
  *text = fallback;
  *length = kept;
  return complete;
}

}  // namespace

int reader_next_line(char* fallback, long n, const char** text, long* length) {
  // The usual case, kept small: the whole line, its break and the character
  // after the break are in the buffer.
  if (!has_pushed_back && read_pos) {
    const char* p = read_pos;
    const char* end = data_end;
    const char* q = find_line_break(p, end);
    if (end - q > 1 && q - p <= n) {
      *text = p;
      *length = long(q - p);
      const int c = q[0], d = q[1];
      const bool partner = (c == CR && d == LF) || (c == LF && d == CR);
      read_pos = q + (partner ? 2 : 1);
      line += partner ? 2 : 1;
      return 1;
    }
  }
  return next_line_slow(fallback, n, text, length);
}

namespace {

// Space, tab, VT and FF by one table look-up.
struct inline_blank_table {
  bool of[256];
  constexpr inline_blank_table() : of{} {
    of[std::uint8_t(' ')] = of[std::uint8_t('\t')] = of[std::uint8_t('\v')] = of[std::uint8_t('\f')] = true;
  }
};
constexpr inline_blank_table inline_blanks;
inline bool is_inline_blank(char c) { return inline_blanks.of[std::uint8_t(c)]; }

const double exact_powers_of_ten[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The end of a number line read in place: q is just behind the number, line
// where the line starts. Blanks, then the break within the first n
// characters of the line, with the character after the break in the buffer.
// Where the next line starts (*breaks: the lines it adds), or NULL when the
// line goes on otherwise.
inline const char* number_line_end(const char* line_start, const char* q, long n, long* breaks) {
  const char* end = data_end;
  // The usual end first: a lone LF right behind the number.
  if (end - q >= 2 && q[0] == '\n' && q[1] != '\r' && q - line_start <= n) {
    *breaks = 1;
    return q + 1;
  }
  while (q < end && is_inline_blank(*q)) ++q;
  if (end - q < 2 || q - line_start > n) return nullptr;
  const int c = q[0];
  if (c != '\n' && c != '\r') return nullptr;
  const int d = q[1];
  const bool partner = (c == CR && d == LF) || (c == LF && d == CR);
  *breaks = partner ? 2 : 1;
  return q + (partner ? 2 : 1);
}

constexpr std::uint64_t byte_lows = 0x7F7F7F7F7F7F7F7Full, byte_highs = 0x8080808080808080ull;
constexpr std::uint64_t repeated(char c) { return 0x0101010101010101ull * std::uint8_t(c); }

// The high bit of every byte of x that is not zero (exact per byte: no sum
// carries into the next byte).
inline std::uint64_t nonzero_bytes(std::uint64_t x) { return (((x & byte_lows) + byte_lows) | x) & byte_highs; }
// The high bit of every byte of w that is no decimal digit (exact per byte):
// a digit XOR '0' is 0 to 9, which adding 0x76 leaves below 0x80.
inline std::uint64_t nondigit_bytes(std::uint64_t w) {
  const std::uint64_t x = w ^ repeated('0');
  return (((x & byte_lows) + repeated('\x76')) | x) & byte_highs;
}

// The value of the first k (0 to 8) bytes of w, decimal digits (the first
// digit is the lowest byte): moved to the top bytes, the bytes below them
// zero, then pairs, fours and the eight are combined.
inline std::uint64_t leading_digits_value(std::uint64_t w, int k) {
  if (k == 0) return 0;
  std::uint64_t x = (w ^ repeated('0')) << (8 * (8 - k));
  x = x * 10 + (x >> 8);
  return (((x & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
          (((x >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
         32;
}

// The leading decimal digits of the 8 bytes at p: their count (0 to 8) in
// *count, their value returned.
inline std::uint64_t eight_digits(const char* p, int* count) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  const std::uint64_t other = nondigit_bytes(w);
  const int k = other ? __builtin_ctzll(other) >> 3 : 8;
  *count = k;
  return leading_digits_value(w, k);
}

const std::uint64_t integer_powers_of_ten[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Reads the decimal digits from s on (up to end) into *mantissa (times ten
// for each digit, plus the digit; exact while it holds 19 digits or fewer,
// wrapping beyond) and returns where they end.
inline const char* read_digits(const char* s, const char* end, std::uint64_t* mantissa) {
  std::uint64_t m = *mantissa;
  while (end - s >= 8) {
    int k;
    const std::uint64_t v = eight_digits(s, &k);
    m = m * integer_powers_of_ten[k] + v;
    s += k;
    if (k < 8) {
      *mantissa = m;
      return s;
    }
  }
  while (s < end && is_digit(*s)) m = m * 10 + std::uint64_t(*s++ - '0');
  *mantissa = m;
  return s;
}

// Behind the blanks and the sign of a number line (*negative tells which).
inline const char* skip_sign(const char* s, bool* negative) {
  const char* end = data_end;
  *negative = false;
  while (s < end && is_inline_blank(*s)) ++s;
  if (s < end && (*s == '-' || *s == '+')) *negative = *s++ == '-';
  return s;
}

// The scanners of one line starting at `line_start` in the buffer: each
// returns where the next line starts (*breaks: the lines it adds), or NULL
// when the line is not one it takes (the caller then reads it the usual way).

// A code line: blanks, 1 to 9 decimal digits, no sign.
inline const char* scan_code(const char* line_start, long n, long* code, long* breaks) {
  const char* s = line_start;
  const char* end = data_end;
  // The usual code line (a few spaces, a few digits, then no digit within
  // its first 8 bytes) from one word, without a branch for each character.
  if (end - line_start >= 16) {
    std::uint64_t w;
    std::memcpy(&w, line_start, 8);
    const std::uint64_t not_space = nonzero_bytes(w ^ repeated(' '));
    if (not_space) {
      const int first = __builtin_ctzll(not_space) >> 3;
      const std::uint64_t other = nondigit_bytes(w) & (~std::uint64_t(0) << (8 * first));
      if (other) {
        const int after = __builtin_ctzll(other) >> 3;
        const int k = after - first;
        if (k == 0) return nullptr;
        const char* next = number_line_end(line_start, line_start + after, n, breaks);
        if (next) *code = long(leading_digits_value(w >> (8 * first), k));
        return next;
      }
    }
  }
  while (s < end && *s == ' ') ++s;
  // Codes are short: digit by digit, stopping at a tenth digit.
  const char* first = s;
  long v = 0;
  while (s < end && is_digit(*s) && s - first < 10) v = v * 10 + (*s++ - '0');
  if (s == first || s - first > 9) return nullptr;
  const char* next = number_line_end(line_start, s, n, breaks);
  if (next) *code = v;
  return next;
}

// An integer line, as parse_dxf_int reads it (an empty line gives 0).
inline const char* scan_int(const char* line_start, long n, long* value, long* breaks) {
  bool negative;
  const char* s = skip_sign(line_start, &negative);
  const char* end = data_end;
  long long v = 0;
  while (s < end && is_digit(*s)) {
    if (v <= LLONG_MAX / 100) v = v * 10 + (*s - '0');
    ++s;
  }
  const char* next = number_line_end(line_start, s, n, breaks);
  if (next) *value = saturate_int(v, negative);
  return next;
}

// A real line: sign, digits and point, no exponent; taken only when the
// digits form an exact double and at most 22 follow the point, where one
// division gives the correctly rounded value (the one parse_dxf_real_n gives).
inline const char* scan_real(const char* line_start, long n, double* value, long* breaks) {
  // The usual real ('-', up to 7 digits, '.', up to 7 digits) from two
  // words, without a branch for each character; the same value as below.
  if (data_end - line_start >= 24) {
    const bool minus = *line_start == '-';
    const char* s = line_start + (minus ? 1 : 0);
    std::uint64_t w;
    std::memcpy(&w, s, 8);
    const std::uint64_t other = nondigit_bytes(w);
    const int k = other ? __builtin_ctzll(other) >> 3 : 8;
    if (k < 8 && s[k] == '.') {
      const char* f = s + k + 1;
      std::uint64_t fw;
      std::memcpy(&fw, f, 8);
      const std::uint64_t fraction_end = nondigit_bytes(fw);
      const int fraction = fraction_end ? __builtin_ctzll(fraction_end) >> 3 : 8;
      if (fraction < 8 && k + fraction > 0) {
        const char* next = number_line_end(line_start, f + fraction, n, breaks);
        if (!next) return nullptr;
        const std::uint64_t whole = leading_digits_value(w, k), part = leading_digits_value(fw, fraction);
        // Zeros alone after the point: the quotient is the whole number,
        // exactly, without the division.
        const double v = part == 0 ? double(whole)
                                   : double(whole * integer_powers_of_ten[fraction] + part) /
                                         exact_powers_of_ten[fraction];
        *value = minus ? -v : v;
        return next;
      }
    }
  }
  bool negative;
  const char* s = skip_sign(line_start, &negative);
  const char* end = data_end;
  const char* first = s;
  std::uint64_t mantissa = 0;
  s = read_digits(s, end, &mantissa);
  long digits = long(s - first), fraction = 0;
  if (s < end && *s == '.') {
    const char* point = ++s;
    s = read_digits(s, end, &mantissa);
    fraction = long(s - point);
    digits += fraction;
  }
  // Up to 19 digits the integer is exact; below 2^53 it is an exact double,
  // and so is every power of ten up to 1e22: a single rounding.
  if (digits == 0 || digits > 19 || mantissa >= (std::uint64_t(1) << 53) || fraction > 22) return nullptr;
  const char* next = number_line_end(line_start, s, n, breaks);
  if (!next) return nullptr;
  const double v = fraction ? double(mantissa) / exact_powers_of_ten[fraction] : double(mantissa);
  *value = negative ? -v : v;
  return next;
}

// Any line of at most n characters, as reader_next_line's usual case.
inline const char* scan_text(const char* line_start, long n, const char** text, long* length, long* breaks) {
  const char* end = data_end;
  const char* q = find_line_break(line_start, end);
  if (end - q < 2 || q - line_start > n) return nullptr;
  *text = line_start;
  *length = long(q - line_start);
  const int c = q[0], d = q[1];
  const bool partner = (c == CR && d == LF) || (c == LF && d == CR);
  *breaks = partner ? 2 : 1;
  return q + (partner ? 2 : 1);
}

}  // namespace

int reader_next_group(long n, const std::uint8_t* kinds, long kind_count, reader_group* group) {
  if (has_pushed_back || !read_pos) return 0;
  long code_breaks = 0, value_breaks = 0;
  const char* value_start = scan_code(read_pos, n, &group->code, &code_breaks);
  if (!value_start) return 0;
  const int kind = group->code < kind_count ? kinds[group->code] : -1;
  const char* next = nullptr;
  if (kind == reader_kind_integer)
    next = scan_int(value_start, n, &group->int_value, &value_breaks);
  else if (kind == reader_kind_real)
    next = scan_real(value_start, n, &group->real_value, &value_breaks);
  else if (kind >= 0)
    next = scan_text(value_start, n, &group->text, &group->length, &value_breaks);
  if (!next) {
    read_pos = value_start;
    line += code_breaks;
    return 1;
  }
  read_pos = next;
  line += code_breaks + value_breaks;
  return 2;
}

long reader_read_int() {
  int c = reader_skip_blanks();
  bool negative = false;
  if (c == '-') {
    negative = true;
    c = reader_getc();
  }
  long long v = 0;
  while (is_digit(c)) {
    if (v <= LLONG_MAX / 100) v = v * 10 + (c - '0');
    c = reader_getc();
  }
  reader_ungetc(c);
  return saturate_int(v, negative);
}

double reader_read_double() {
  reader_peek_nonblank();
  had_fraction = false;
  int c;
  do c = reader_getc();
  while (c != -1 && !is_digit(c) && c != '-' && c != '.');
  if (c == -1) return 0.0;
  bool negative = false;
  if (c == '-') {
    negative = true;
    c = reader_getc();
  }
  real_digits digits;
  while (is_digit(c)) {
    digits.integer_digit(c);
    c = reader_getc();
  }
  if (c == '.') {
    had_fraction = true;
    c = reader_getc();
    while (is_digit(c)) {
      digits.fraction_digit(c);
      c = reader_getc();
    }
  }
  long long exp10 = 0;
  if (c == 'e' || c == 'E') {
    c = reader_getc();
    bool exp_negative = false;
    if (c == '-') {
      exp_negative = true;
      c = reader_getc();
    } else if (c == '+') {
      c = reader_getc();
    }
    while (is_digit(c)) {
      exp10 = accumulate_exponent(exp10, c);
      c = reader_getc();
    }
    if (exp_negative) exp10 = -exp10;
  }
  reader_ungetc(c);
  return digits.value(negative, exp10);
}


double parse_dxf_real(const char* s, bool* ok) { return parse_dxf_real_n(s, long(std::strlen(s)), ok); }

double parse_dxf_real_n(const char* s, long n, bool* ok) {
  const char* end = s + (n > 0 ? n : 0);
  while (s < end && (*s == ' ' || *s == '\t' || *s == '\v' || *s == '\f')) ++s;
  bool negative = false;
  if (s < end && (*s == '-' || *s == '+')) negative = *s++ == '-';
  const char* number = s;
  // The digits as one integer (exact up to 19 of them, leading zeros
  // included) and the number of them after the point.
  std::uint64_t mantissa = 0;
  int digits = 0, fraction = 0;
  while (s < end && is_digit(*s)) {
    mantissa = mantissa * 10 + std::uint64_t(*s++ - '0');
    ++digits;
  }
  if (s < end && *s == '.') {
    ++s;
    while (s < end && is_digit(*s)) {
      mantissa = mantissa * 10 + std::uint64_t(*s++ - '0');
      ++digits;
      ++fraction;
    }
  }
  if (ok) *ok = digits > 0;
  if (digits == 0) return 0.0;
  long long exponent = 0;
  if (s < end && (*s == 'e' || *s == 'E')) {
    const char* e = s + 1;
    bool exp_negative = false;
    if (e < end && (*e == '-' || *e == '+')) exp_negative = *e++ == '-';
    while (e < end && is_digit(*e)) exponent = accumulate_exponent(exponent, *e++);
    if (exp_negative) exponent = -exponent;
  }
  exponent -= fraction;
  double v;
  if (digits <= 19 && mantissa < (std::uint64_t(1) << 53) && exponent >= -22 && exponent <= 22) {
    // The digits and the power of ten are exact doubles: one rounding, the
    // value strtod gives.
    static const double pow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    v = exponent >= 0 ? double(mantissa) * pow10[exponent] : double(mantissa) / pow10[-exponent];
  } else if (digits <= 19 && mantissa == 0) {
    v = 0.0;
  } else {
    // Every other number exactly, from its text; a value out of the range
    // of a double gives 0.0.
    auto r = std::from_chars(number, end, v, std::chars_format::general);
    if (r.ec != std::errc()) return 0.0;
  }
  return negative ? -v : v;
}

// --- Further token readers ------------------------------------------------

int reader_peek_char() {
  int c;
  do c = reader_getc();
  while (c != -1 && is_blank(c));
  return reader_ungetc(c);
}

int reader_peek_in_line() {
  int c;
  do c = reader_getc();
  while (c != -1 && c != CR && c != LF && is_blank(c));
  return reader_ungetc(c);
}

namespace {
void put(char* out, long size, long* kept, int c) {
  if (*kept < size - 1) out[(*kept)++] = char(c);
}
// A text in double quotes, the opening quote already read.
void read_quoted(char* out, long size, long* kept) {
  for (;;) {
    int c = reader_getc();
    if (c == -1 || c == '"') return;
    put(out, size, kept, c);
  }
}
}  // namespace

int reader_read_word(char* out, long size) {
  long kept = 0;
  int result = 0;
  int c = reader_skip_blanks();
  if (c == '"') {
    read_quoted(out, size, &kept);
    result = 1;
  } else {
    while (c != -1 && !is_blank(c)) {
      put(out, size, &kept, c);
      c = reader_getc();
    }
    reader_ungetc(c);
  }
  if (size > 0) out[kept] = 0;
  return result;
}

int reader_read_token(char* out, long size) {
  long kept = 0;
  int result = 0;
  bool has_dot = false;
  int c = reader_skip_blanks();
  if (c == '"') {
    read_quoted(out, size, &kept);
    result = 1;
  } else {
    while (c != -1 && c != CR && c != LF) {
      if (is_blank(c) && has_dot) break;
      if (c >= 32 || c < 0) {
        if (c == '.') has_dot = true;
        put(out, size, &kept, c);
      }
      c = reader_getc();
    }
    reader_ungetc(c);
  }
  if (size > 0) out[kept] = 0;
  return result;
}

int reader_read_until(char* out, long size, int delimiter) {
  long kept = 0;
  int c = reader_skip_blanks();
  int result = c == -1 ? 0 : 1;
  while (c != -1 && c != CR && c != LF) {
    if (c >= 32 || c < 0) put(out, size, &kept, c);
    if (c == delimiter) break;
    c = reader_getc();
  }
  if (c == CR || c == LF) reader_ungetc(c);
  if (size > 0) out[kept] = 0;
  return result;
}

int reader_find_text(const char* text) {
  size_t n = std::strlen(text);
  if (n == 0) return 1;
  size_t matched = 0;
  for (;;) {
    int c = reader_getc();
    if (c == -1) return 0;
    if (char(c) == text[matched]) {
      if (++matched == n) return 1;
    } else {
      matched = char(c) == text[0] ? 1 : 0;
      if (matched == n) return 1;
    }
  }
}

int reader_skip_to(int target) {
  for (;;) {
    int c = reader_getc();
    if (c == -1) return 0;
    if (c == target) return 1;
    if (c == '#') reader_skip_line();
  }
}

double reader_read_clamped(double low, double high) {
  double v = reader_read_double();
  if (v < low) v = low;
  if (v > high) v = high;
  return v;
}

long reader_read_color_component() {
  double v = reader_read_double();
  if (had_fraction && v <= 1.0) v *= 255.0;
  v += 0.25;
  if (v > 255.0) return 255;
  if (v < -255.0) return -255;
  return long(v);
}

void reader_read_rgb(long* r, long* g, long* b) {
  long* out[3] = {r, g, b};
  for (long* p : out) {
    long v = reader_read_color_component();
    *p = v < 0 ? 0 : v;
  }
}

void reader_read_point(double* x, double* y, double* z) {
  *x = reader_read_double();
  *y = reader_read_double();
  *z = reader_read_double();
}

}  // namespace dxf
