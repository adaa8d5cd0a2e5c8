// Bit-level reading of DWG R13 to 2000 data: the bit stream (most significant
// bit first), the compressed number forms, modular chars and shorts, handle
// references and texts, and the CRC-16 that guards every section and object.
//
// Every read is bounded by the reader's limit: a read past it returns zero,
// leaves the position at the limit and sets failed(), which stays set.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dwgkit {

enum class release { r13, r14, r2000 };

// CRC-16 of `size` bytes, reflected polynomial 0xA001, starting from `seed`
// (0xC0C1 for every structure of these releases).
uint16_t crc16(uint16_t seed, const uint8_t* data, size_t size);

// Whether a stored CRC agrees with the computed one. Fuzzing builds take any
// CRC, so that mutated files reach the decoding behind the checks.
inline bool crc_agrees(uint16_t computed, uint16_t stored) {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  (void)computed;
  (void)stored;
  return true;
#else
  return computed == stored;
#endif
}

// A handle reference as stored: its code (high nibble) and value.
struct handle_ref {
  uint8_t code = 0;
  uint64_t value = 0;
  // The handle referred to from the object whose own handle is `own`
  // (codes 6, 8, 0xA and 0xC are relative to it).
  uint64_t resolve(uint64_t own) const;
};

class bit_reader {
 public:
  bit_reader() = default;
  // Reads bits [0, size_bytes * 8) of `data`.
  bit_reader(const uint8_t* data, size_t size_bytes) : data_(data), limit_(size_bytes * 8) {}

  size_t position() const { return pos_; }
  size_t limit() const { return limit_; }
  size_t remaining() const { return limit_ - pos_; }
  bool failed() const { return failed_; }
  void fail() {
    failed_ = true;
    pos_ = limit_;
  }
  // Moves to an absolute bit position; past the limit fails.
  void seek(size_t bit);
  // Lowers the limit (never raises it); the position is kept inside.
  void set_limit(size_t bit);
  void skip_bits(size_t bits);
  void skip_bytes(size_t bytes) {
    if (bytes > remaining() / 8) {
      fail();
      return;
    }
    pos_ += bytes * 8;
  }

  unsigned B();
  unsigned BB();
  uint8_t RC();
  uint16_t RS();
  uint32_t RL();
  double RD();
  uint16_t BS();
  uint32_t BL();
  double BD();
  // A double stored against a default: unchanged, 4 or 6 bytes replaced, or whole.
  double DD(double def);
  // Thickness and extrusion: plain BD / 3BD before 2000, one flag bit for the usual value in 2000.
  double BT(release rel);
  void BE(release rel, double out[3]);
  void BD3(double out[3]) {
    out[0] = BD();
    out[1] = BD();
    out[2] = BD();
  }
  void RD2(double out[2]) {
    out[0] = RD();
    out[1] = RD();
  }
  // Modular char (signed) and its unsigned form, modular short (unsigned).
  int32_t MC();
  uint32_t UMC();
  uint32_t MS();
  handle_ref H();
  // A text: BS length then that many bytes. Up to cap - 1 bytes are copied to
  // out (NUL-terminated when cap > 0), the rest consumed; returns the stored length.
  size_t TV(char* out, size_t cap);
  void skip_TV() { skip_bytes(BS()); }
  // Colour index (16-bit BS in these releases).
  int16_t CMC() { return static_cast<int16_t>(BS()); }

  // Raw bits, at most 32.
  uint32_t bits(unsigned n);
  // Raw bytes from the current bit position.
  bool bytes(uint8_t* out, size_t n);

 private:
  uint8_t byte_unchecked() {
    size_t i = pos_ >> 3;
    unsigned s = pos_ & 7;
    pos_ += 8;
    if (s == 0) return data_[i];
    return static_cast<uint8_t>((data_[i] << s) | (data_[i + 1] >> (8 - s)));
  }

  const uint8_t* data_ = nullptr;
  size_t limit_ = 0;
  size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace dwgkit
