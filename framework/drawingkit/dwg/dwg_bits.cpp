/*
 * Decodes the packed numbers, handles and texts of a bit stream and computes the checksum over
 * plain bytes. The compressed forms read a two-bit code with BB() and then call RC(), RS(), RL()
 * or RD(), which fetch bytes at whatever bit offset the stream has reached. As a failed read
 * returns zero and the failure sticks, a caller can decode a run of fields and test failed() once.
 * The modular readers test it in each turn, because a zero would pass for a valid last piece.
 */
#include "dwg_bits.h"

#include <cstring>

namespace dwgkit {

namespace {

// Each entry is the effect of eight single-bit steps on one byte, so crc16 needs one lookup per
// byte; entry 1 comes out as 0xC0C1.
struct crc_table {
  uint16_t v[256];
  crc_table() {
    for (unsigned i = 0; i < 256; ++i) {
      unsigned c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
      v[i] = static_cast<uint16_t>(c);
    }
  }
};
const crc_table table;

}  // namespace

uint16_t crc16(uint16_t seed, const uint8_t* data, size_t size) {
  unsigned crc = seed;
  for (size_t i = 0; i < size; ++i) crc = (crc >> 8) ^ table.v[(crc ^ data[i]) & 0xFF];
  return static_cast<uint16_t>(crc);
}

// Codes 6 and 8 ignore the stored value. With own 0x50, code 0xC and value 2 give 0x4E; codes not
// listed count as absolute.
uint64_t handle_ref::resolve(uint64_t own) const {
  switch (code) {
    case 0x6: return own + 1;
    case 0x8: return own - 1;
    case 0xA: return own + value;
    case 0xC: return own - value;
    default: return value;
  }
}

void bit_reader::seek(size_t bit) {
  if (bit > limit_) {
    fail();
    return;
  }
  pos_ = bit;
}

void bit_reader::set_limit(size_t bit) {
  if (bit >= limit_) return;
  limit_ = bit;
  if (pos_ > limit_) fail();
}

void bit_reader::skip_bits(size_t n) {
  // Compared with what remains, since pos_ + n could overflow.
  if (n > remaining()) {
    fail();
    return;
  }
  pos_ += n;
}

uint32_t bit_reader::bits(unsigned n) {
  if (n > remaining()) {
    fail();
    return 0;
  }
  uint32_t v = 0;
  while (n >= 8) {
    v = (v << 8) | byte_unchecked();
    n -= 8;
  }
  while (n > 0) {
    v = (v << 1) | ((data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u);
    ++pos_;
    --n;
  }
  return v;
}

unsigned bit_reader::B() {
  if (pos_ >= limit_) {
    fail();
    return 0;
  }
  unsigned v = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u;
  ++pos_;
  return v;
}

unsigned bit_reader::BB() { return bits(2); }

uint8_t bit_reader::RC() {
  if (remaining() < 8) {
    fail();
    return 0;
  }
  return byte_unchecked();
}

// Dividing remaining() avoids overflow in n * 8. The check also covers byte_unchecked(), which
// touches a second byte only when the position is unaligned.
bool bit_reader::bytes(uint8_t* out, size_t n) {
  if (n > remaining() / 8) {
    fail();
    return false;
  }
  if ((pos_ & 7) == 0) {
    std::memcpy(out, data_ + (pos_ >> 3), n);
    pos_ += n * 8;
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = byte_unchecked();
  }
  return true;
}

uint16_t bit_reader::RS() {
  uint8_t b[2];
  if (!bytes(b, 2)) return 0;
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t bit_reader::RL() {
  uint8_t b[4];
  if (!bytes(b, 4)) return 0;
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
}

namespace {
double double_from_le(const uint8_t b[8]) {
  uint64_t u = 0;
  for (int i = 7; i >= 0; --i) u = (u << 8) | b[i];
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}
void double_to_le(double d, uint8_t b[8]) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(u >> (8 * i));
}
}  // namespace

double bit_reader::RD() {
  uint8_t b[8];
  if (!bytes(b, 8)) return 0.0;
  return double_from_le(b);
}

uint16_t bit_reader::BS() {
  switch (BB()) {
    case 0: return RS();
    case 1: return RC();
    case 2: return 0;
    default: return 256;
  }
}

uint32_t bit_reader::BL() {
  switch (BB()) {
    case 0: return RL();
    case 1: return RC();
    case 2: return 0;
    default: fail(); return 0;
  }
}

double bit_reader::BD() {
  switch (BB()) {
    case 0: return RD();
    case 1: return 1.0;
    case 2: return 0.0;
    default: fail(); return 0.0;
  }
}

// Codes 1 and 2 patch the default's little-endian bytes: 1 replaces the low four, 2 also bytes 4
// and 5, which come first in the stream. The top two bytes, with sign and exponent, stay.
double bit_reader::DD(double def) {
  unsigned code = BB();
  if (code == 0) return def;
  if (code == 3) return RD();
  uint8_t b[8];
  double_to_le(def, b);
  if (code == 1) {
    if (!bytes(b, 4)) return 0.0;
  } else {
    if (!bytes(b + 4, 2) || !bytes(b, 4)) return 0.0;
  }
  return double_from_le(b);
}

double bit_reader::BT(release rel) {
  // The flag bit exists only in 2000; reading it for an older release would shift every later
  // field.
  if (rel == release::r2000 && B()) return 0.0;
  return BD();
}

void bit_reader::BE(release rel, double out[3]) {
  if (rel == release::r2000 && B()) {
    out[0] = 0.0;
    out[1] = 0.0;
    out[2] = 1.0;
    return;
  }
  BD3(out);
}

// Seven bits per byte, lowest first; the last byte gives six and a sign in 0x40. Bytes 81 42 make
// 1 + (2 << 7) = 257, negated to -257. A fifth byte that still continues fails.
int32_t bit_reader::MC() {
  uint32_t v = 0;
  for (unsigned shift = 0; shift < 35; shift += 7) {
    uint8_t b = RC();
    if (failed_) return 0;
    if (b & 0x80) {
      v |= static_cast<uint32_t>(b & 0x7F) << shift;
      continue;
    }
    v |= static_cast<uint32_t>(b & 0x3F) << shift;
    int32_t s = static_cast<int32_t>(v & 0x7FFFFFFF);
    return (b & 0x40) ? -s : s;
  }
  fail();
  return 0;
}

uint32_t bit_reader::UMC() {
  uint32_t v = 0;
  for (unsigned shift = 0; shift < 35; shift += 7) {
    uint8_t b = RC();
    if (failed_) return 0;
    v |= static_cast<uint32_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return v;
  }
  fail();
  return 0;
}

uint32_t bit_reader::MS() {
  uint32_t v = 0;
  for (unsigned shift = 0; shift < 30; shift += 15) {
    uint16_t w = RS();
    if (failed_) return 0;
    v |= static_cast<uint32_t>(w & 0x7FFF) << shift;
    if (!(w & 0x8000)) return v;
  }
  fail();
  return 0;
}

// The low nibble counts the value bytes, high byte first: 52 01 F4 is code 5, value 0x1F4.
handle_ref bit_reader::H() {
  handle_ref h;
  uint8_t b = RC();
  h.code = b >> 4;
  unsigned n = b & 0x0F;
  if (n > 8) {
    fail();
    return handle_ref{};
  }
  for (unsigned i = 0; i < n; ++i) h.value = (h.value << 8) | RC();
  if (failed_) return handle_ref{};
  return h;
}

size_t bit_reader::TV(char* out, size_t cap) {
  size_t n = BS();
  if (n > remaining() / 8) {
    fail();
    if (cap) out[0] = 0;
    return 0;
  }
  // With a stored length of 40 and cap 32, 31 bytes are copied, 9 skipped and 40 returned, so a
  // result of cap or more means the text was cut.
  size_t keep = cap ? (n < cap - 1 ? n : cap - 1) : 0;
  if (keep) bytes(reinterpret_cast<uint8_t*>(out), keep);
  if (cap) out[keep] = 0;
  pos_ += (n - keep) * 8;
  return n;
}

}  // namespace dwgkit
