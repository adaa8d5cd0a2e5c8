// Reading DXF groups, ASCII or binary.
#include "dxf_group_reader.h"

#include <charconv>
#include <cstring>

namespace drawingkit {

using dxf_numbers::trimmed;

namespace {

// Reads groups from an input stream through one sliding buffer, where pos_ to end_ marks the bytes
// not yet consumed. open() must come first: it allocates the buffer and checks for the binary
// signature, which settles how group codes are read. Text goes through next_line() and
// code_line(), binary through next_binary(), and both paths call fill() for more bytes. A binary
// group's code picks its kind through kind_of(), and the kind decides how many bytes the value
// takes and which accessor can return it.
const char binary_sentinel[] = "AutoCAD Binary DXF\r\n\x1a";  // and a NUL: 22 bytes

}  // namespace

dxf_group_reader::~dxf_group_reader() {
  if (buf_) dwg_hook_free(buf_);
}

bool dxf_group_reader::open() {
  buf_ = static_cast<char*>(dwg_hook_alloc(buffer_size + slack));
  if (!buf_) return failed(KIT_ERR_NO_MEMORY);
  std::memset(buf_ + buffer_size, 0, slack);
  cap_ = buffer_size;
  // Asks for the signature plus two bytes of the first group code. A shorter file still gets past
  // this line, since fill() returns false only on an error.
  if (!fill(sizeof binary_sentinel + 2)) return false;
  if (end_ - pos_ >= sizeof binary_sentinel &&
      std::memcmp(buf_ + pos_, binary_sentinel, sizeof binary_sentinel) == 0) {
    binary_ = true;
    pos_ += sizeof binary_sentinel;
    // R12 writes one-byte group codes, later releases two: the first group
    // (0, "SECTION") tells which.
    wide_codes_ = end_ - pos_ >= 2 && buf_[pos_] == 0 && buf_[pos_ + 1] == 0;
  }
  return true;
}

// Tries to make want bytes available from pos_. True does not promise that many: at end of input
// fewer may remain, so callers compare end_ - pos_ again. Unread bytes may move to the front of
// the buffer, so pointers taken earlier, text_ included, must be taken again.
bool dxf_group_reader::fill(size_t want) {
  if (end_ - pos_ >= want || eof_) return !error_;
  if (pos_) {
    std::memmove(buf_, buf_ + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  while (end_ < cap_ && end_ - pos_ < want && !eof_) {
    size_t got = in_.read(buf_ + end_, cap_ - end_);
    if (in_.read_failed()) return failed(KIT_ERR_READ);
    if (got == 0) eof_ = true;
    end_ += got;
  }
  return true;
}

// Returns a line in place, without its line ending, valid until the next fill(). False without a
// call to failed() means the input ended.
bool dxf_group_reader::next_line(const char** s, size_t* n) {
  for (;;) {
    const char* start = buf_ + pos_;
    const char* nl = static_cast<const char*>(std::memchr(start, '\n', end_ - pos_));
    if (nl) {
      size_t len = static_cast<size_t>(nl - start);
      pos_ += len + 1;
      if (len && start[len - 1] == '\r') --len;
      *s = start;
      *n = len;
      return true;
    }
    // The last line may lack a newline; whatever remains is returned as a line.
    if (eof_) {
      if (pos_ == end_) return false;
      size_t len = end_ - pos_;
      pos_ = end_;
      if (len && start[len - 1] == '\r') --len;
      *s = start;
      *n = len;
      return true;
    }
    if (pos_ == 0 && end_ == cap_) return failed(KIT_ERR_DAMAGED);  // a line longer than the buffer
    // Asking for one byte more than is held forces a read, or a shift when pos_ is not 0. The
    // search then restarts from a fresh start pointer.
    if (!fill(end_ - pos_ + 1)) return false;
  }
}

bool dxf_group_reader::code_line(int* code) {
  const char* s;
  size_t n;
  if (!next_line(&s, &n)) return false;
  std::string_view t = trimmed(s, n);
  if (t.empty() && eof_ && pos_ == end_) return false;  // trailing blank line
  int64_t c;
  const char* b = t.data();
  bool ok = dxf_numbers::parse_plain_int(b, b + t.size(), &c);
  if (!ok) {
    auto r = std::from_chars(b, b + t.size(), c);
    // The whole trimmed line must be a number, so "12a" is refused.
    ok = r.ec == std::errc() && r.ptr == b + t.size();
  }
  // A bad code before any group has been counted means the input is not a drawing at all; later it
  // means damage.
  if (!ok || c < -32768 || c > 32767) return failed(count_ == 0 ? KIT_ERR_NOT_DRAWING : KIT_ERR_DAMAGED);
  *code = static_cast<int>(c);
  return true;
}

// Maps a group code to its value type. The ranges leave gaps, such as 80 to 89 and all negative
// codes, and these return false. In binary input that is fatal, because the value's size is then
// unknown.
bool dxf_group_reader::kind_of(int c, kind* k) {
  if ((c >= 0 && c <= 9) || c == 100 || c == 102 || c == 105 || (c >= 300 && c <= 309) ||
      (c >= 320 && c <= 369) || (c >= 390 && c <= 399) || (c >= 410 && c <= 419) || (c >= 430 && c <= 439) ||
      (c >= 470 && c <= 481) || c == 999 || (c >= 1000 && c <= 1003) || (c >= 1005 && c <= 1009))
    *k = kind::string;
  else if ((c >= 10 && c <= 59) || (c >= 110 && c <= 149) || (c >= 210 && c <= 239) || (c >= 460 && c <= 469) ||
           (c >= 1010 && c <= 1059))
    *k = kind::real;
  else if ((c >= 60 && c <= 79) || (c >= 170 && c <= 179) || (c >= 270 && c <= 289) || (c >= 370 && c <= 389) ||
           (c >= 400 && c <= 409) || (c >= 1060 && c <= 1070))
    *k = kind::int16;
  else if ((c >= 90 && c <= 99) || (c >= 420 && c <= 429) || (c >= 440 && c <= 459) || c == 1071)
    *k = kind::int32;
  else if (c >= 160 && c <= 169)
    *k = kind::int64;
  else if (c >= 290 && c <= 299)
    *k = kind::boolean;
  else if ((c >= 310 && c <= 319) || c == 1004)
    *k = kind::chunk;
  else
    return false;
  return true;
}

bool dxf_group_reader::next_binary() {
  if (!fill(2)) return false;
  // Input ending exactly between groups is the normal end, not a truncation.
  if (pos_ == end_) return false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(buf_ + pos_);
  int c;
  if (wide_codes_) {
    if (end_ - pos_ < 2) return failed(KIT_ERR_TRUNCATED);
    // Low byte first: 0A 00 gives 10.
    c = static_cast<int16_t>(p[0] | (p[1] << 8));
    pos_ += 2;
  } else if (p[0] == 255) {
    // In the one-byte form, 255 announces a two-byte code: FF E8 03 gives 1000. p is taken again
    // below because fill() may move the data.
    if (!fill(3)) return false;
    if (end_ - pos_ < 3) return failed(KIT_ERR_TRUNCATED);
    p = reinterpret_cast<const unsigned char*>(buf_ + pos_);
    c = static_cast<int16_t>(p[1] | (p[2] << 8));
    pos_ += 3;
  } else {
    c = p[0];
    pos_ += 1;
  }
  kind k;
  if (!kind_of(c, &k)) return failed(KIT_ERR_DAMAGED);
  code_ = c;
  kind_ = k;
  size_t size = 0;
  switch (k) {
    case kind::string: {
      for (;;) {
        const char* z = static_cast<const char*>(std::memchr(buf_ + pos_, 0, end_ - pos_));
        if (z) {
          // The text stays in the buffer, so it lasts only until the next read shifts or refills
          // it.
          text_ = buf_ + pos_;
          text_len_ = static_cast<size_t>(z - text_);
          pos_ += text_len_ + 1;
          ++count_;
          return true;
        }
        if (eof_) return failed(KIT_ERR_TRUNCATED);
        if (pos_ == 0 && end_ == cap_) return failed(KIT_ERR_DAMAGED);
        if (!fill(end_ - pos_ + 1)) return false;
      }
    }
    case kind::chunk: {
      if (!fill(1)) return false;
      if (pos_ == end_) return failed(KIT_ERR_TRUNCATED);
      // The length byte counts towards size, so a length of 3 gives size 4, and 256 is the largest
      // possible.
      size = 1 + static_cast<unsigned char>(buf_[pos_]);
      break;
    }
    case kind::real: size = 8; break;
    case kind::int16: size = 2; break;
    case kind::int32: size = 4; break;
    case kind::int64: size = 8; break;
    case kind::boolean: size = 1; break;
  }
  if (!fill(size)) return false;
  if (end_ - pos_ < size) return failed(KIT_ERR_TRUNCATED);
  p = reinterpret_cast<const unsigned char*>(buf_ + pos_);
  switch (k) {
    // Copied because p need not be aligned for a double.
    case kind::real: std::memcpy(&real_, p, 8); break;
    case kind::int16: int_ = static_cast<int16_t>(p[0] | (p[1] << 8)); break;
    case kind::int32: {
      // The top byte is widened to unsigned first, so that shifting it by 24 cannot overflow a
      // signed int. FF FF FF FF becomes -1.
      uint32_t u = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
      int_ = static_cast<int32_t>(u);
      break;
    }
    case kind::int64: {
      uint64_t u = 0;
      // Runs from the highest byte down, as the value is stored low byte first.
      for (int i = 7; i >= 0; --i) u = (u << 8) | p[i];
      int_ = static_cast<int64_t>(u);
      break;
    }
    case kind::boolean: int_ = p[0]; break;
    case kind::chunk:
      text_ = buf_ + pos_ + 1;
      text_len_ = size - 1;
      break;
    case kind::string: break;
  }
  pos_ += size;
  ++count_;
  return true;
}

bool dxf_group_reader::stored_number(double* v) const {
  switch (kind_) {
    case kind::real: *v = real_; return true;
    case kind::string:  // read in number()
    case kind::chunk: return false;
    default: *v = static_cast<double>(int_); return true;
  }
}

// A real counts as an integer only when it has no fraction: 3.0 gives 3, 2.5 gives false.
bool dxf_group_reader::stored_integer(int64_t* v) const {
  switch (kind_) {
    case kind::real:
      // The negated range test also rejects NaN, and the limit lies below 2^63, so the cast that
      // follows is always defined.
      if (!(real_ >= -9.2e18 && real_ <= 9.2e18) || real_ != static_cast<double>(static_cast<int64_t>(real_)))
        return false;
      *v = static_cast<int64_t>(real_);
      return true;
    case kind::string:  // read in integer()
    case kind::chunk: return false;
    default: *v = int_; return true;
  }
}

// Gives 0 for any group whose value is not a string.
uint64_t dxf_group_reader::handle() const {
  return kind_ == kind::string ? dxf_numbers::parse_handle(text_, text_len_) : 0;
}

}  // namespace drawingkit
