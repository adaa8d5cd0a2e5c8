#include "rib_lexer.h"

#include "import_support.h"
#include "rib_arrays.h"
#include "rib_status.h"

#include <sys/types.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <utility>

namespace rib {

namespace {

constexpr std::size_t buffer_size = 1 << 16;

constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Which bytes may follow the first letter of an identifier.
struct byte_set {
  bool has[256];
};
constexpr byte_set identifier_bytes = [] {
  byte_set b{};
  for (int c = 0; c < 256; ++c) b.has[c] = is_letter(c) || is_digit(c) || c == '_';
  return b;
}();

// The text of a number as the tokenizer collected it, read with correct
// rounding and without regard to the process locale. A value beyond the
// range of a double is infinite (the argument readers refuse it); one too
// small is 0 or subnormal.
double number_from_text(const std::string& t) {
  double value = 0;
  const char* first = t.data();
  const char* last = first + t.size();
  auto r = std::from_chars(first, last, value);
  if (r.ec == std::errc()) return value;
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return c_locale ? strtod_l(t.c_str(), nullptr, c_locale) : std::strtod(t.c_str(), nullptr);
}

// The pieces of a number's text: its integer and fraction digits and the
// digits of its exponent.
struct number_pieces {
  const unsigned char* int_first;
  const unsigned char* int_last;
  const unsigned char* frac_first;
  const unsigned char* frac_last;
  const unsigned char* exp_first;  // NULL without an exponent
  const unsigned char* exp_last;
  bool dot;
  bool exp_minus;
};

// The text number_from_text reads for these pieces: "-", "0", the integer
// digits, "." and the fraction digits, "e", "-" and the exponent digits, a
// "." left last dropped.
void collect_text(const number_pieces& n, bool negative, std::string& t) {
  t.clear();
  if (negative) t.push_back('-');
  t.push_back('0');
  t.append(n.int_first, n.int_last);
  if (n.dot) {
    t.push_back('.');
    t.append(n.frac_first, n.frac_last);
  }
  if (n.exp_first) {
    t.push_back('e');
    if (n.exp_minus) t.push_back('-');
    t.append(n.exp_first, n.exp_last);
  }
  if (t.back() == '.') t.pop_back();
}

// Whether double arithmetic rounds once, to double (no wider intermediates).
constexpr bool exact_doubles = FLT_EVAL_METHOD == 0;

constexpr double powers_of_ten[23] = {1,    1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value of short decimals, m x 10^e, computed directly: with m at most
// 2^53 and |e| <= 22, both m and 10^e are exact doubles, so one product or
// quotient is the correctly rounded value, the one number_from_text gives
// (the sign is exact either way). false for any other number (or where wider
// intermediates would round twice).
[[gnu::always_inline]] inline bool short_decimal_value(std::uint64_t m, int exponent, bool negative, double* out) {
#if FLT_EVAL_METHOD != 0
  (void)m, (void)exponent, (void)negative, (void)out;
  return false;
#else
  if (m > (std::uint64_t(1) << 53) || unsigned(exponent + 22) > 44u) return false;
  const double v = double(std::int64_t(m));  // exact, and one instruction where an unsigned conversion takes several
  const double a = exponent < 0 ? v / powers_of_ten[-exponent] : v * powers_of_ten[exponent];
  *out = negative ? -a : a;
  return true;
#endif
}

// Where the number at p ends, its value in *out, for the numbers most files
// hold: digits, maybe a "." and digits (after_dot: the "." was just read),
// maybe an exponent ("e" or "E", a sign, 1 to 3 digits), at most 19 digits
// before the exponent (so that m, leading zeros included, cannot overflow),
// ending before `end`, with a value short_decimal_value gives. NULL for any
// other number (an "e" with no digit after it among them: the general reader
// drops it).
[[gnu::always_inline]] inline const unsigned char* plain_decimal(const unsigned char* p, const unsigned char* end,
                                                                 bool negative, bool after_dot, double* out) {
  std::uint64_t m = 0;
  auto digits = [&] {
    for (; p < end; ++p) {
      const unsigned d = unsigned(*p) - '0';
      if (d > 9) return;
      m = m * 10 + d;
    }
  };
  const unsigned char* const int_first = p;
  if (!after_dot) digits();
  const long int_n = long(p - int_first);
  const bool dot = after_dot || (p < end && *p == '.');
  if (dot && !after_dot) ++p;
  const unsigned char* const frac_first = p;
  if (dot) digits();
  const long frac_n = long(p - frac_first);
  if (p >= end || int_n + frac_n == 0 || int_n + frac_n > 19) return nullptr;
  int exponent = -int(frac_n);
  if ((*p | 0x20) == 'e') {
    ++p;
    const bool minus = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    const unsigned char* const exp_first = p;
    int e = 0;
    for (; p < end && p - exp_first < 4; ++p) {
      const unsigned d = unsigned(*p) - '0';
      if (d > 9) break;
      e = e * 10 + int(d);
    }
    const long exp_n = long(p - exp_first);
    if (p >= end || exp_n == 0 || exp_n > 3) return nullptr;
    exponent += minus ? -e : e;
  }
  if (!short_decimal_value(m, exponent, negative, out)) return nullptr;
  return p;
}

}  // namespace

rib_lexer::rib_lexer(const char* path) {
  std::FILE* f = nullptr;
  switch (import_support::open_import_file(path, &f)) {
    case import_support::open_result::ok: break;
    case import_support::open_result::missing: raise_error(status_not_opened);
    case import_support::open_result::not_regular: raise_error(status_not_opened, reason_not_regular);
    case import_support::open_result::no_permission: raise_error(status_not_opened, reason_no_permission);
    default: raise_error(status_not_opened, reason_open_failed);
  }
  file_ = f;
  buffer_ = static_cast<unsigned char*>(allocate_bytes(buffer_size));
  if (!buffer_) {
    std::fclose(file_);
    file_ = nullptr;
    raise_error(status_memory);
  }
  const long long n = import_support::open_file_size(file_);
  size = n > 0 ? n : 0;
}

rib_lexer::rib_lexer(std::FILE* file) : file_(file) {
  buffer_ = static_cast<unsigned char*>(allocate_bytes(buffer_size));
  if (!buffer_) {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    raise_error(status_memory);
  }
  if (file_ && fseeko(file_, 0, SEEK_END) == 0) {
    const off_t end = ftello(file_);
    size = end > 0 ? end : 0;
    fseeko(file_, 0, SEEK_SET);
  }
}

rib_lexer::~rib_lexer() {
  close();
  free_bytes(buffer_);
  free_bytes(spare_);
}

void rib_lexer::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  buffer_len_ = buffer_pos_ = buffer_avail_ = 0;
  spare_len_ = 0;  // nothing more is read, kept bytes neither
}

int rib_lexer::get_slow() {
  if (limit_ >= 0 && position() >= limit_) return EOF;
  if (buffer_pos_ >= buffer_len_) {
    if (!file_) return EOF;
    buffer_start_ += std::int64_t(buffer_len_);
    buffer_pos_ = 0;
    // The file is moved only where a seek left it elsewhere: replays of
    // objects that the buffers hold read nothing and move nothing.
    if (file_at_ != buffer_start_) {
      if (fseeko(file_, off_t(buffer_start_), SEEK_SET) != 0) {
        close();
        return EOF;
      }
      file_at_ = buffer_start_;
    }
    // No further than the limit: an object's replay reads its own bytes only.
    std::size_t wanted = buffer_size;
    if (limit_ >= 0 && limit_ - buffer_start_ < std::int64_t(wanted)) wanted = std::size_t(limit_ - buffer_start_);
    buffer_len_ = std::fread(buffer_, 1, wanted, file_);
    file_at_ += std::int64_t(buffer_len_);
    clip_to_limit();
    if (buffer_len_ == 0) {
      // A read that fails is no end of the file, even where its size reads 0.
      if (std::ferror(file_)) raise_error(status_not_opened, reason_read_error);
      return EOF;
    }
  }
  return buffer_[buffer_pos_++];
}

void rib_lexer::clip_to_limit() {
  buffer_avail_ = buffer_len_;
  if (limit_ < 0) return;
  const std::int64_t before_limit = limit_ - buffer_start_;
  if (before_limit < std::int64_t(buffer_avail_)) buffer_avail_ = before_limit > 0 ? std::size_t(before_limit) : 0;
}

std::int64_t rib_lexer::tell() const { return pending_ ? token_start_ : position(); }

void rib_lexer::seek(std::int64_t target) {
  pending_ = false;
  if (target < 0) target = 0;
  if (target >= buffer_start_ && target <= buffer_start_ + std::int64_t(buffer_len_)) {
    buffer_pos_ = std::size_t(target - buffer_start_);
    return;
  }
  // Object replays seek to an object and back: the buffer left is kept, so
  // that coming back to it (or to the object again) reads nothing.
  if (spare_len_ > 0 && target >= spare_start_ && target <= spare_start_ + std::int64_t(spare_len_)) {
    std::swap(buffer_, spare_);
    std::swap(buffer_len_, spare_len_);
    std::swap(buffer_start_, spare_start_);
    buffer_pos_ = std::size_t(target - buffer_start_);
    clip_to_limit();
    return;
  }
  if (!spare_) spare_ = static_cast<unsigned char*>(allocate_bytes(buffer_size));  // NULL: nothing is kept
  if (spare_ && buffer_len_ > 0) {
    std::swap(buffer_, spare_);
    spare_len_ = buffer_len_;
    spare_start_ = buffer_start_;
  }
  buffer_start_ = target;
  buffer_len_ = buffer_pos_ = buffer_avail_ = 0;
}

void rib_lexer::seek_end() { seek(size); }

void rib_lexer::set_limit(std::int64_t position) {
  limit_ = position;
  clip_to_limit();
}

std::int64_t rib_lexer::max_position() {
  const std::int64_t p = position();
  if (p > max_position_) max_position_ = p;
  return max_position_;
}

// Not import_support::percent_of: a double quotient that the exporter
// truncates gives other numbers (29 of 100 gives 28).
double rib_lexer::progress_percent() {
  const std::int64_t m = max_position();
  if (size <= 0) return 0;
  const double p = double(m) / double(size) * 100.0;
  return p > 100.0 ? 100.0 : p;
}

void rib_lexer::unget_token() { pending_ = true; }

short rib_lexer::peek_token() {
  next_token();
  pending_ = true;
  return kind;
}

short rib_lexer::next_token() {
  if (pending_) {
    pending_ = false;
    return kind;
  }
  for (;;) {
    token_start_ = position();
    int c = get();
    if (c == ' ' || c == '\t' || c == '\r') continue;
    if (c == '\n') {
      ++line;
      continue;
    }
    if (c == EOF) return kind = tk_end;
    bool negative = false;
    if (c == '-') {
      negative = true;
      c = get();
      if (c == EOF) return kind = tk_end;
    }
    if (is_digit(c)) {
      put_back(c);
      read_number(negative, false);
      return kind = tk_number;
    }
    if (is_letter(c)) {
      read_identifier(c);
      return kind = tk_identifier;
    }
    if (c == '.') {
      const int d = get();
      put_back(d);
      if (is_digit(d)) {
        read_number(negative, true);
        return kind = tk_number;
      }
      continue;  // a lone "." is dropped
    }
    other_char = char(c);
    switch (c) {
      case '"': return kind = tk_quote;
      case '(': return kind = tk_open_paren;
      case ')': return kind = tk_close_paren;
      case '[': return kind = tk_open_bracket;
      case ']': return kind = tk_close_bracket;
      case '#':
        for (;;) {
          const int d = get();
          if (d == EOF) return kind = tk_end;
          if (d == '\n') {
            ++line;
            break;
          }
          if (d == '\r') break;
        }
        continue;
      default: return kind = tk_other;
    }
  }
}

// (The caller has put back the first digit, or has just read the "." of a
// number with no integer part.) Digits, an optional fraction after ".", an optional exponent after "e" or
// "E" (an "e" and its sign with no digit after them are dropped); the
// character that ends the number is put back.
void rib_lexer::read_number(bool negative, bool after_dot) {
  if (read_number_in_buffer(negative, after_dot)) return;
  std::string& t = number_text_;
  t.clear();
  if (negative) t.push_back('-');
  t.push_back('0');
  int c = after_dot ? '.' : get();
  while (is_digit(c)) {
    t.push_back(char(c));
    c = get();
  }
  if (c == '.') {
    t.push_back('.');
    c = get();
    while (is_digit(c)) {
      t.push_back(char(c));
      c = get();
    }
  }
  if (c == 'e' || c == 'E') {
    c = get();
    bool minus = false;
    if (c == '+' || c == '-') {
      minus = c == '-';
      c = get();
    }
    if (is_digit(c)) {
      t.push_back('e');
      if (minus) t.push_back('-');
      while (is_digit(c)) {
        t.push_back(char(c));
        c = get();
      }
    }
  }
  put_back(c);
  if (!t.empty() && t.back() == '.') t.pop_back();
  number = number_from_text(t);
}

bool rib_lexer::next_number_in_buffer() {
  double v;
  return next_numbers_in_buffer(&v, 1) == 1;
}

long rib_lexer::next_numbers_in_buffer(double* out, long n) {
  if (pending_) return 0;
  const unsigned char* p = buffer_ + buffer_pos_;
  const unsigned char* const end = buffer_ + buffer_avail_;
  const unsigned char* last = nullptr;        // where the last number read begins
  const unsigned char* number_end = nullptr;  // and where it ends
  qlong lines = 0;
  long k = 0;
  while (k < n) {
    for (; p < end; ++p) {
      const unsigned char c = *p;
      if (c > ' ') break;  // the start of most tokens: one test
      if (c == ' ') continue;
      if (c == '\n') {
        ++lines;
        continue;
      }
      if (c != '\t' && c != '\r') break;
    }
    if (p >= end) break;
    // Most numbers of most lists are one or two digits and a space: the
    // space is read with them.
    const bool negative = *p == '-';
    const unsigned char* q = p + negative;
    if (end - q >= 3) {
      const unsigned d0 = unsigned(q[0]) - '0';
      if (d0 <= 9) {
        unsigned d1 = unsigned(q[1]) - '0';
        int digits = 1;
        if (d1 <= 9 && q[2] == ' ') {
          d1 += 10 * d0;
          digits = 2;
        } else if (q[1] == ' ') {
          d1 = d0;
        } else {
          digits = 0;
        }
        if (digits) {
          const double a = double(int(d1));
          out[k] = negative ? -a : a;
          last = p;
          number_end = q + digits;
          p = number_end + 1;
          ++k;
          continue;
        }
      } else if (*q != '.') {
        break;  // the end of the list, or no number
      }
    }
    // Most others have at most 15 digits and no exponent: m < 2^53 and
    // 10^-e are exact, so m / 10^-e is plain_decimal's value. The others go
    // to plain_decimal.
    const unsigned char* const int_first = q;
    std::uint64_t m = 0;
    for (unsigned d; q < end && (d = unsigned(*q) - '0') <= 9; ++q) m = m * 10 + d;
    const std::ptrdiff_t int_n = q - int_first;
    std::ptrdiff_t frac_n = 0;
    if (q < end && *q == '.') {
      const unsigned char* const frac_first = ++q;
      for (unsigned d; q < end && (d = unsigned(*q) - '0') <= 9; ++q) m = m * 10 + d;
      frac_n = q - frac_first;
    }
    // 1 to 15 digits: one unsigned comparison.
    if (!exact_doubles || q >= end || std::size_t(int_n + frac_n - 1) >= 15 || (*q | 0x20) == 'e') {
      q = plain_decimal(p + negative, end, negative, false, &out[k]);
      if (!q) break;
    } else {
      const double a = double(std::int64_t(m)) / powers_of_ten[frac_n];
      out[k] = negative ? -a : a;
    }
    last = p;
    number_end = p = q;
    ++k;
  }
  // A run of n numbers stops where its last number ends; one that stops
  // before, at the token that ends it, has read the white space before it.
  buffer_pos_ = std::size_t((k == n ? number_end : p) - buffer_);
  line += lines;
  if (k > 0) {
    token_start_ = buffer_start_ + (last - buffer_);
    number = out[k - 1];
    kind = tk_number;
  }
  return k;
}

bool rib_lexer::read_number_in_buffer(bool negative, bool after_dot) {
  const unsigned char* p = buffer_ + buffer_pos_;
  const unsigned char* const end = buffer_ + buffer_avail_;
  if (const unsigned char* q = plain_decimal(p, end, negative, after_dot, &number)) {
    buffer_pos_ = std::size_t(q - buffer_);  // the character that ends the number stays
    return true;
  }
  number_pieces n{p, p, p, p, nullptr, nullptr, after_dot, false};
  // The digits as an integer, while they are at most 19 past leading zeros.
  std::uint64_t m = 0;
  int significant = 0;
  auto digits = [&] {
    for (; p < end; ++p) {
      const unsigned d = unsigned(*p) - '0';
      if (d > 9) return;
      if (m != 0 || d != 0) {
        ++significant;
        m = m * 10 + d;
      }
    }
  };
  if (!after_dot) {
    digits();
    n.int_last = p;
    if (p == end) return false;
    if (*p == '.') {
      n.dot = true;
      ++p;
    }
  }
  if (n.dot) {
    n.frac_first = p;
    digits();
    n.frac_last = p;
    if (p == end) return false;
  }
  int exponent = 0;
  bool long_exponent = false;
  if (*p == 'e' || *p == 'E') {
    // An "e" and its sign with no digit after them are dropped.
    ++p;
    if (p < end && (*p == '+' || *p == '-')) {
      n.exp_minus = *p == '-';
      ++p;
    }
    if (p == end) return false;
    if (is_digit(*p)) {
      n.exp_first = p;
      for (; p < end && is_digit(*p); ++p) {
        if (exponent > 9999) long_exponent = true;
        else exponent = exponent * 10 + (*p - '0');
      }
      n.exp_last = p;
      if (p == end) return false;
      if (n.exp_minus) exponent = -exponent;
    }
  }
  buffer_pos_ = std::size_t(p - buffer_);  // the character that ends the number stays
  exponent -= int(n.frac_last - n.frac_first);
  if (significant > 19 || long_exponent || !short_decimal_value(m, exponent, negative, &number)) {
    collect_text(n, negative, number_text_);
    number = number_from_text(number_text_);
  }
  return true;
}

// What the buffer holds in one pass, then one character through get() where
// the buffer ends (a refill, the limit or the end of the input).
void rib_lexer::read_identifier(int first) {
  int n = 0;
  text[n++] = char(first);
  for (;;) {
    const unsigned char* p = buffer_ + buffer_pos_;
    const unsigned char* const end = buffer_ + buffer_avail_;
    for (; p < end && identifier_bytes.has[*p]; ++p)
      if (n < text_size) text[n++] = char(*p);
    buffer_pos_ = std::size_t(p - buffer_);
    if (p < end) break;  // the character that ends it stays
    const int c = get();
    if (c == EOF || !identifier_bytes.has[c]) {
      put_back(c);
      break;
    }
    if (n < text_size) text[n++] = char(c);
  }
  text[n] = '\0';
}

bool rib_lexer::read_string(char delimiter) {
  int n = 0;
  for (;;) {
    const int c = get();
    if (c == EOF) {
      text[n] = '\0';
      return false;
    }
    if (c == delimiter) {
      put_back(c);
      break;
    }
    if (c == '\n') ++line;
    if (n < text_size) text[n++] = char(c);
  }
  text[n] = '\0';
  return true;
}

void rib_lexer::copy_text(char* out, long n) const {
  if (n <= 0) return;
  std::size_t len = std::strlen(text);
  if (len > std::size_t(n - 1)) len = std::size_t(n - 1);
  std::memcpy(out, text, len);
  out[len] = '\0';
}

short rib_lexer::expect_token(short k) {
  if (next_token() != k) raise_error(status_syntax);
  return k;
}

double rib_lexer::read_number_arg() {
  expect_token(tk_number);
  if (!std::isfinite(number)) raise_error(status_syntax, reason_number_range);
  return number;
}

void rib_lexer::read_point(double p[3]) {
  for (int i = 0; i < 3; ++i) p[i] = read_number_arg();
}

void rib_lexer::read_point_rest(double p[3]) {
  if (kind != tk_number) raise_error(status_syntax);
  if (!std::isfinite(number)) raise_error(status_syntax, reason_number_range);
  p[0] = number;
  p[1] = read_number_arg();
  p[2] = read_number_arg();
}

}  // namespace rib
