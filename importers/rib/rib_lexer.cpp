#include "rib_lexer.h"

#include "import_support.h"
#include "rib_arrays.h"
#include "rib_status.h"

#include <sys/types.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace rib {

namespace {

constexpr std::size_t buffer_size = 1 << 16;

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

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
}

void rib_lexer::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  buffer_len_ = buffer_pos_ = 0;
}

int rib_lexer::get() {
  if (limit_ >= 0 && position() >= limit_) return EOF;
  if (buffer_pos_ >= buffer_len_) {
    if (!file_) return EOF;
    buffer_start_ += std::int64_t(buffer_len_);
    buffer_pos_ = 0;
    buffer_len_ = std::fread(buffer_, 1, buffer_size, file_);
    if (buffer_len_ == 0) {
      // A read that fails is no end of the file, even where its size reads 0.
      if (std::ferror(file_)) raise_error(status_not_opened, reason_read_error);
      return EOF;
    }
  }
  return buffer_[buffer_pos_++];
}

void rib_lexer::put_back(int c) {
  if (c != EOF && buffer_pos_ > 0) --buffer_pos_;
}

std::int64_t rib_lexer::tell() const { return pending_ ? token_start_ : position(); }

void rib_lexer::seek(std::int64_t target) {
  pending_ = false;
  if (target < 0) target = 0;
  if (target >= buffer_start_ && target <= buffer_start_ + std::int64_t(buffer_len_)) {
    buffer_pos_ = std::size_t(target - buffer_start_);
    return;
  }
  buffer_start_ = target;
  buffer_len_ = buffer_pos_ = 0;
  if (file_ && fseeko(file_, off_t(target), SEEK_SET) != 0) close();
}

void rib_lexer::seek_end() { seek(size); }

void rib_lexer::set_limit(std::int64_t position) { limit_ = position; }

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

void rib_lexer::read_identifier(int first) {
  int n = 0;
  text[n++] = char(first);
  for (;;) {
    const int c = get();
    if (!(is_letter(c) || is_digit(c) || c == '_')) {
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
