// DXF as a stream of groups (code, value), ASCII or binary behind one
// interface. Values are read lazily: a group the loader does not use is
// skipped without being converted.
#pragma once

#include "dxf_numbers.h"
#include "kit_reader.h"

#include <cstdint>
#include <string_view>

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
  // Whether the n bytes at p lie within the buffer (the value's text does).
  bool readable(const char* p, size_t n) const { return p >= buf_ && n <= cap_ && p <= buf_ + cap_ - n; }
  // Groups read so far.
  uint64_t count() const { return count_; }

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
  // A line of at most 15 bytes and its "\n" within the buffer, as next_line
  // reads it; false (nothing read) for any other.
  bool line_in_place(const char** s, size_t* n);
  // The code line: read in place when it is such a line holding the usual
  // [spaces][-]digits, else by code_line (other spaces, a fill, the errors).
  bool code_in_place(int* code);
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

}  // namespace drawingkit
