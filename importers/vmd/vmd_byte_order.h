// Byte-order normalisation of a Varo model file. The file is written in the
// byte order of the machine that wrote it; the header's byte-order mark says
// which. After each read the reader names the kind of data just read (its
// swap kind) and `fix_byte_order` reverses exactly its 2-, 4- and 8-byte
// numbers when the file's order differs from the machine's. No pass ever
// touches a byte outside the data it is given.
#pragma once

#include "byte_reversal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vmd {

// Reverses n bytes in place; n of 1 or less does nothing.
using import_support::reverse_bytes;

bool machine_is_big_endian();
// True unless header byte 4 is non-zero and header byte 5 is zero.
bool file_is_big_endian(const std::uint8_t* header);

// Unaligned reads and writes in the machine's order (records are packed).
inline std::uint16_t load_u16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline std::int16_t load_s16(const std::uint8_t* p) {
  std::int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline std::uint32_t load_u32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline double load_f64(const std::uint8_t* p) {
  double v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void store_u32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// Bytes per entity by type (0 to 20); 0 for the types without a size (7, 16
// and every type above 20). One table for the walk and the byte-order pass.
int entity_size(unsigned type);

// Swap kinds the reader names.
enum swap_kind : int {
  kind_u16 = 2,
  kind_u16_size = 3,
  kind_u32 = 4,
  kind_u32_size = 5,
  kind_document_56 = 17,
  kind_shaders = 19,
  kind_document_14 = 24,
  kind_view = 27,
  kind_descriptor = 29,
  kind_block0 = 32,
  kind_lists = 33,
  kind_words = 34,
  kind_entities = 35,
  kind_edges = 36,
  kind_vertices = 37,
  kind_block6 = 38,
  kind_block7 = 39,
  kind_header = 41,
  kind_size_table = 42,
  kind_pictures = 43,
  kind_document_160 = 44,
  kind_extras_first = 46,
  kind_lights = 48,
  kind_cameras = 49,
};

// Where block 8's record area starts (an offset in the block), or -1 when
// the block has none.
struct block8_layout {
  long long record_area = -1;
  std::uint32_t records = 0;
};

class byte_order {
 public:
  bool swap = false;  // the file's order differs from the machine's

  // Kind 41 (the 512 header bytes) always decides; every other kind does
  // nothing unless swapping and size > 1, then reverses the kind's numbers.
  void fix_byte_order(int kind, std::size_t size, std::uint8_t* data);
  // Sets `swap` from the header's mark and, when set, reverses the version.
  void decide_byte_order(std::uint8_t* header);
  // Kind 33: the list block, record by record; filler words 0xFFFFFFFF stay.
  void swap_list_block(std::uint8_t* data, std::size_t size);
  // Kind 35: the entity block, entity by entity, by the entity-size table.
  void swap_entity_block(std::uint8_t* data, std::size_t size);
  // Block 8 of L bytes (L >= 316): clears byte 315, reverses its head and
  // records when swapping, and says where its record area is.
  block8_layout fix_block8(std::uint8_t* block, std::size_t length);
};

}  // namespace vmd
