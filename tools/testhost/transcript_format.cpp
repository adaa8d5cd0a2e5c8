// Text forms of the transcript: numbers that read back exactly, quoted texts.
#include "testhost.h"

#include <charconv>
#include <cstring>

namespace testhost {

std::string format_number(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string quote_text(const char* text, std::size_t size) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7F) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += char(c);
    }
  }
  out += '"';
  return out;
}

std::string quote_text(const std::string& text) { return quote_text(text.data(), text.size()); }

std::string four_cc_text(qulong code) {
  const char bytes[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
  return quote_text(bytes, 4);
}

}  // namespace testhost
