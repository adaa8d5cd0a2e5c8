// Text forms of the transcript: numbers that read back exactly, quoted texts.
#include "testhost.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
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

namespace {

// Bytes 0 to 4 stand in packed text only as marks.
bool is_mark(char c) { return static_cast<unsigned char>(c) < 5; }

// The first byte of 8 below 5, or 8: the lowest set bit of the test is
// exact (a borrow only runs towards higher bytes).
unsigned first_low_byte(std::uint64_t x) {
  const std::uint64_t low = (x - 0x0505050505050505u) & ~x & 0x8080808080808080u;
  return low ? unsigned(__builtin_ctzll(low)) / 8 : 8;
}

std::uint32_t read_u32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Writes out the packed text from `text` up to `end`, or (with `requests`)
// up to its next request_mark; *stop is where it stopped.
char* unpack_span(const char* text, const char* end, char* p, bool requests, const char** stop) {
  // A packed number (9 bytes) becomes at most max_number_text characters, a
  // packed point (24 bytes) at most 3 * max_number_text + 5, any other byte
  // one. The text between marks is found 8 bytes at a time.
  while (text < end) {
    const char* from = text;
    while (end - text >= 8) {
      std::uint64_t x;
      std::memcpy(&x, text, sizeof x);
      const unsigned k = first_low_byte(x);
      text += k;
      if (k < 8) break;
    }
    while (text < end && !is_mark(*text)) ++text;
    std::memcpy(p, from, std::size_t(text - from));
    p += text - from;
    if (text == end) break;
    if (requests && *text == request_mark) break;
    const std::size_t left = std::size_t(end - text) - 1;
    if (*text == number_mark && left >= sizeof(double)) {
      double v;
      std::memcpy(&v, text + 1, sizeof v);
      p = write_number(p, v);
      text += 1 + sizeof v;
    } else if (*text == points_mark && left >= 4 && read_u32(text + 1) > 0 &&
               read_u32(text + 1) <= (left - 4) / 24) {
      const std::uint32_t n = read_u32(text + 1);
      text += 5;
      for (std::uint32_t i = 0; i < n; ++i) {
        double xyz[3];
        std::memcpy(xyz, text, sizeof xyz);
        text += sizeof xyz;
        if (i) *p++ = ',';
        *p++ = '(';
        p = write_number(p, xyz[0]);
        *p++ = ',';
        p = write_number(p, xyz[1]);
        *p++ = ',';
        p = write_number(p, xyz[2]);
        *p++ = ')';
      }
    } else if (*text == literal_mark && left >= 4 && read_u32(text + 1) <= left - 4) {
      const std::uint32_t n = read_u32(text + 1);
      std::memcpy(p, text + 5, n);
      p += n;
      text += 5 + n;
    } else {  // a mark without what it marks: kept as it is
      *p++ = *text++;
    }
  }
  *stop = text;
  return p;
}

}  // namespace

char* unpack_numbers(const char* text, std::size_t size, char* p) {
  const char* stop = nullptr;
  return unpack_span(text, text + size, p, false, &stop);
}

void unpack_numbers(const char* text, std::size_t size, text_buffer& out) {
  // A request's line is longer than its packed form by more than a number's:
  // the room for the text up to the next request is made anew after each.
  const char* end = text + size;
  while (text < end) {
    char* p = out.room(unpacked_room(std::size_t(end - text)));
    out.set_end(unpack_span(text, end, p, true, &text));
    if (text == end) break;
    const char* next = unpack_request(text, end, out);
    if (next) {
      text = next;
    } else {  // a mark without what it marks: kept as it is
      out.append(*text++);
    }
  }
}

void unpack_numbers(const char* text, std::size_t size, std::string& out) {
  text_buffer text_out;
  unpack_numbers(text, size, text_out);
  out.append(text_out.data(), text_out.size());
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
