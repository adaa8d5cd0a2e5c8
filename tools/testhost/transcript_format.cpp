// Text forms of the transcript: numbers that read back exactly, quoted texts.
#include "testhost.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace testhost {

char* write_number(char* out, double v) {
  // Whole numbers below 100000 in size are written as the integer they are:
  // their shortest form has no exponent (from 100000 on, 1e+05 is shorter),
  // so this is what to_chars writes, only faster. -0 keeps its sign below.
  if (v > -100000.0 && v < 100000.0 && v != 0.0) {
    const int n = int(v);
    if (double(n) == v) return std::to_chars(out, out + max_number_text, n).ptr;
  }
  if (v == 0.0 && !std::signbit(v)) {
    *out = '0';
    return out + 1;
  }
  return std::to_chars(out, out + max_number_text, v).ptr;
}

void append_number(std::string& out, double v) {
  char buf[max_number_text];
  out.append(buf, write_number(buf, v));
}

char* unpack_numbers(const char* text, std::size_t size, char* p) {
  // A packed number (9 bytes) becomes at most max_number_text characters,
  // any other byte one. Between the numbers of a point list stand one to
  // three bytes: those are copied a byte at a time, longer runs with memcpy.
  const char* end = text + size;
  while (text < end) {
    const char* stop = std::min(end, text + 8);
    while (text < stop && *text != number_mark) *p++ = *text++;
    if (text == stop && text < end && *text != number_mark) {
      const char* mark = static_cast<const char*>(std::memchr(text, number_mark, std::size_t(end - text)));
      if (!mark) mark = end;
      std::memcpy(p, text, std::size_t(mark - text));
      p += mark - text;
      text = mark;
    }
    if (text == end) break;
    if (end - text < 9) {  // a mark without its number: kept as it is
      *p++ = *text++;
      continue;
    }
    double v;
    std::memcpy(&v, text + 1, sizeof v);
    p = write_number(p, v);
    text += 9;
  }
  return p;
}

void unpack_numbers(const char* text, std::size_t size, std::string& out) {
  const std::size_t at = out.size();
  out.resize(at + unpacked_room(size));
  char* end = unpack_numbers(text, size, &out[at]);
  out.resize(std::size_t(end - out.data()));
}

std::string format_number(double v) {
  std::string s;
  append_number(s, v);
  return s;
}

char* write_quoted(char* out, const char* text, std::size_t size) {
  static const char hex[] = "0123456789ABCDEF";
  *out++ = '"';
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      *out++ = '\\';
      *out++ = char(c);
    } else if (c < 0x20 || c >= 0x7F) {
      *out++ = '\\';
      *out++ = 'x';
      *out++ = hex[c >> 4];
      *out++ = hex[c & 15];
    } else {
      *out++ = char(c);
    }
  }
  *out++ = '"';
  return out;
}

void append_quoted(std::string& out, const char* text, std::size_t size) {
  const std::size_t at = out.size();
  out.resize(at + quoted_room(size));
  char* end = write_quoted(&out[at], text, size);
  out.resize(std::size_t(end - out.data()));
}

void text_buffer::grow(std::size_t n) {
  const std::size_t cap = std::max(cap_ * 2, size_ + n);
  std::unique_ptr<char[]> bigger(new char[cap]);
  if (size_) std::memcpy(bigger.get(), data_.get(), size_);
  data_ = std::move(bigger);
  cap_ = cap;
}

std::string quote_text(const char* text, std::size_t size) {
  std::string out;
  append_quoted(out, text, size);
  return out;
}

std::string quote_text(const std::string& text) { return quote_text(text.data(), text.size()); }

std::string four_cc_text(qulong code) {
  const char bytes[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
  return quote_text(bytes, 4);
}

}  // namespace testhost
