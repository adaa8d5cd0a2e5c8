/*
 * Turns the numbers of freshly read blocks into the machine's own order, in place. The header has
 * to come first: it sets `swap`, and until then fix_byte_order leaves the other kinds as they are.
 * After that the kind picks the way: one whole number, a table of field positions applied once or
 * per record, or a walk over records of varying length. Reversal undoes itself, so a block must
 * pass exactly once, and the walks must reverse a count before they use it.
 */
#include "vmd_byte_order.h"

#include <algorithm>

namespace vmd {

bool machine_is_big_endian() {
  const std::uint16_t one = 1;
  std::uint8_t first;
  std::memcpy(&first, &one, 1);
  return first == 0;
}

// A non-zero byte followed by 0, such as 01 00, means little-endian; 00 01, 00 00 and 01 01 all
// count as big-endian.
bool file_is_big_endian(const std::uint8_t* header) { return !(header[4] != 0 && header[5] == 0); }

int entity_size(unsigned type) {
  static const int sizes[21] = {12, 40, 40, 20, 24, 64, 80, 0, 16, 16, 16, 16, 40, 16, 4, 72, 0, 40, 36, 72, 24};
  // A size of 0 must end a walk: added to the position, it would never move on.
  return type < 21 ? sizes[type] : 0;
}

namespace {

// `count` numbers of `width` bytes from `offset`.
struct field {
  std::uint16_t offset;
  std::uint8_t width;
  std::uint8_t count;
};

// Reverses each field that lies wholly inside the `size` bytes at data.
void swap_fields(std::uint8_t* data, std::size_t size, const field* fields, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const field& f = fields[i];
    for (unsigned k = 0; k < f.count; ++k) {
      // A number that is cut off stays wholly as read: with 12 bytes of data, an 8-byte number at
      // 8 needs 16 and is skipped.
      const std::size_t at = std::size_t(f.offset) + std::size_t(k) * f.width;
      if (at + f.width <= size) reverse_bytes(data + at, f.width);
    }
  }
}

// Records of `record` bytes (0: the data is one record, possibly short).
struct layout {
  int kind;
  // The distance between records can exceed what the fields cover: vertex records take 32 bytes,
  // and no field names bytes 28 to 31, among them the flag byte 29 that the exporter marks.
  std::size_t record;
  const field* fields;
  std::size_t nfields;
};

#define POINT(at) {at, 8, 3}
#define U16(at) {at, 2, 1}
#define U32(at) {at, 4, 1}
#define F64(at) {at, 8, 1}

const field k10[] = {{0, 8, 16}};
const field k11[] = {{0, 2, 4}};
const field k12[] = {U16(2), U16(0)};
const field k14[] = {POINT(0)};
const field k15[] = {{0, 8, 4}};
const field k16[] = {POINT(0), U16(48), U16(50), U16(52), POINT(24), {56, 8, 4}, {88, 8, 6}, {136, 8, 16},
                     {264, 8, 16}, POINT(392), POINT(416), POINT(440)};
const field k17[] = {POINT(0), U16(48), U16(50), U16(52), POINT(24)};
const field k18[] = {{0, 8, 6}};
// The 24 bytes before these ten numbers are name text, which has no byte order.
const field k19[] = {{24, 2, 10}};
const field k20[] = {POINT(8), POINT(32), F64(0)};
const field k22[] = {POINT(24), F64(48), F64(56)};
const field k24[] = {U16(8), U16(10)};
const field k25[] = {F64(0)};
const field k27[] = {F64(0),   F64(8),   F64(24),  F64(48),  F64(56),  F64(80),  F64(88),  F64(96),  F64(104),
                     F64(376), F64(384), F64(424), F64(448), F64(464), F64(472), F64(480), F64(488), F64(496),
                     F64(504), U32(16),  U32(32),  U32(64),  U32(392), U32(512), U32(516), U32(520), U32(524),
                     U32(528), U32(532), U32(536), U32(540), U16(112), U16(114), U16(408), U16(410), U16(412),
                     U16(432), U16(434), U16(456), U16(458), U16(544), U16(546), U16(548), U16(550), U16(552),
                     U16(554), U16(556)};
const field k29[] = {U16(24), U16(26), U16(28), U32(32)};
const field k30[] = {{288, 8, 16}, POINT(144), POINT(168), POINT(192), F64(216), U16(224), U16(226), F64(456)};
const field k36[] = {{0, 2, 4}};
const field k37[] = {F64(0), F64(8), F64(16), U32(24)};
const field k39[] = {U32(40), U32(44), U32(48), U16(56), U16(58), U16(60), POINT(0), F64(24), F64(32)};
const field k42[] = {{0, 4, 9}};
const field k44[] = {F64(0), F64(8), {16, 8, 16}};
const field k45[] = {POINT(128), POINT(152), POINT(176), F64(200), U16(208), U16(210), {216, 8, 16}, F64(344)};
const field k47[] = {U16(0), U16(2)};
// Records are packed, so these 8-byte numbers are unaligned. send_lights reads the same offsets;
// the two must change together.
const field k48[] = {F64(26),  F64(34),  F64(42),  POINT(50), POINT(74), POINT(98),
                     F64(122), F64(130), F64(138), F64(146),  F64(154),  F64(162)};
const field k49[] = {POINT(0), POINT(24), POINT(48), F64(72), U32(80), F64(84)};

// The length comes from the array itself, so `fields` must name an array, not a pointer.
#define ROW(kind, record, fields) {kind, record, fields, sizeof(fields) / sizeof(fields[0])}
// A kind that has neither a row here nor its own branch in fix_byte_order, such as kind_block0 or
// kind_pictures, passes unchanged.
const layout layouts[] = {
    ROW(10, 0, k10),   ROW(11, 0, k11),  ROW(12, 0, k12),  ROW(14, 0, k14),  ROW(15, 0, k15),
    ROW(16, 496, k16), ROW(17, 0, k17),  ROW(18, 0, k18),  ROW(19, 46, k19), ROW(20, 0, k20),
    ROW(22, 64, k22),  ROW(24, 0, k24),  ROW(25, 16, k25), ROW(27, 0, k27),  ROW(29, 0, k29),
    ROW(30, 0, k30),   ROW(36, 10, k36), ROW(37, 32, k37), ROW(39, 72, k39), ROW(42, 0, k42),
    ROW(44, 160, k44), ROW(45, 0, k45),  ROW(47, 6, k47),  ROW(48, 172, k48), ROW(49, 120, k49),
};

const layout* layout_of(int kind) {
  for (const layout& l : layouts)
    if (l.kind == kind) return &l;
  return nullptr;
}

// Kind 46: u32 at 0, u16 at 4, then s16 n at 6 (reversed before it is used)
// and n entries of four u16 from 8.
void swap_extras_first(std::uint8_t* data, std::size_t size) {
  static const field head[] = {U32(0), U16(4), U16(6)};
  swap_fields(data, size, head, 3);
  if (size < 8) return;
  const std::int16_t n = load_s16(data + 6);
  if (n <= 0) return;
  // Bounds the stated count by the bytes present: with 30 bytes and n of 5, (30 - 8) / 8 leaves
  // room for 2 entries.
  const std::size_t fit = (size - 8) / 8;
  const std::size_t entries = std::min<std::size_t>(std::size_t(n), fit);
  for (std::size_t i = 0; i < entries; ++i) {
    static const field entry[] = {{0, 2, 4}};
    swap_fields(data + 8 + 8 * i, 8, entry, 1);
  }
}

}  // namespace

void byte_order::decide_byte_order(std::uint8_t* header) {
  swap = file_is_big_endian(header) != machine_is_big_endian();
  // A second call on the same header would turn the version back, since the mark still gives the
  // same answer.
  if (swap) reverse_bytes(header, 2);
}

void byte_order::fix_byte_order(int kind, std::size_t size, std::uint8_t* data) {
  if (kind == kind_header) {
    // The mark is in bytes 4 and 5, so a shorter header leaves `swap` unchanged.
    if (size >= 6) decide_byte_order(data);
    return;
  }
  if (!swap || size <= 1 || !data) return;
  if (kind >= 2 && kind <= 9) {
    // All the data is one number here. Two 4-byte numbers passed together would also change
    // places, so each needs its own call.
    reverse_bytes(data, size);
    return;
  }
  switch (kind) {
    case kind_lists: swap_list_block(data, size); return;
    case kind_entities: swap_entity_block(data, size); return;
    case kind_words:
      for (std::size_t at = 0; at + 4 <= size; at += 4) reverse_bytes(data + at, 4);
      return;
    case kind_extras_first: swap_extras_first(data, size); return;
    default: break;
  }
  const layout* l = layout_of(kind);
  if (!l) return;
  if (l->record == 0) {
    swap_fields(data, size, l->fields, l->nfields);
    return;
  }
  // Only whole records are reversed: 100 bytes of 32-byte vertices give records at 0, 32 and 64,
  // and the last 4 bytes stay as read.
  for (std::size_t at = 0; at + l->record <= size; at += l->record)
    swap_fields(data + at, l->record, l->fields, l->nfields);
}

void byte_order::swap_list_block(std::uint8_t* data, std::size_t size) {
  std::size_t p = 0;
  while (p + 4 <= size) {
    // The filler reads the same in both orders, so it can be tested before anything is reversed.
    if (load_u32(data + p) == 0xFFFFFFFFu) {
      p += 4;
      continue;
    }
    if (p + 8 > size) return;  // a head cut by the end of the block
    std::uint8_t* head = data + p;
    reverse_bytes(head, 2);
    reverse_bytes(head + 4, 4);
    const std::size_t count = load_u16(head);
    // The count is in 4-byte words whatever the body holds; a body running past the block is
    // handled up to the block's end.
    const std::size_t end = std::min(size, p + 8 + 4 * count);
    std::size_t q = p + 8;
    if (head[2] & 0x30) {
      for (; q + 4 <= end; q += 4) reverse_bytes(data + q, 4);
    } else if (head[3] == 0) {
      for (; q + 4 <= end; q += 4) {
        reverse_bytes(data + q, 2);
        reverse_bytes(data + q + 2, 2);
      }
    } else {
      // The body is a series of runs, each led by its own item count. A count of 5 is filled by
      // one run of 4 items: one word for the run's count, four for the items.
      while (q + 4 <= end) {
        reverse_bytes(data + q, 4);
        const std::size_t items = load_u32(data + q);
        q += 4;
        for (std::size_t i = 0; i < items && q + 4 <= end; ++i, q += 4) {
          reverse_bytes(data + q, 2);
          reverse_bytes(data + q + 2, 2);
        }
      }
    }
    // Steps by the stated count, not by q, so the next head is found however the body was read.
    p += 8 + 4 * count;
  }
}

void byte_order::swap_entity_block(std::uint8_t* data, std::size_t size) {
  static const field f_face[] = {U32(12), F64(16), F64(24), F64(32)};
  static const field f_pair[] = {U32(12), U32(16)};
  static const field f_4[] = {U32(12), U32(16), U32(20)};
  static const field f_5[] = {U32(12), F64(16), F64(24), F64(32), F64(40), F64(48), {56, 2, 4}};
  static const field f_6[] = {U32(12), U32(16), POINT(20), POINT(44), F64(68), U16(76), U16(78)};
  static const field f_link[] = {U32(12)};
  static const field f_11[] = {U16(14)};
  static const field f_18[] = {{12, 4, 4}, F64(28)};
  static const field f_19[] = {U32(12), U32(16), POINT(24), POINT(48)};
  static const field f_head[] = {U16(4), U32(8)};
  std::size_t p = 0;
  while (p < size) {
    const unsigned type = data[p];
    const int n = entity_size(type);
    // Without a size the next entity cannot be found, so the rest of the block stays as read.
    if (n == 0) return;
    // Type 14 is four single bytes (type, flags and two unused bytes): nothing to reverse.
    if (type != 14) {
      // The last entity may be cut short; then only its numbers that are wholly there are
      // reversed.
      const std::size_t room = std::min<std::size_t>(size - p, std::size_t(n));
      std::uint8_t* e = data + p;
      swap_fields(e, room, f_head, 2);
      switch (type) {
        case 1: case 2: case 12: swap_fields(e, room, f_face, 4); break;
        case 3: case 20: swap_fields(e, room, f_pair, 2); break;
        case 4: swap_fields(e, room, f_4, 3); break;
        case 5: swap_fields(e, room, f_5, 7); break;
        case 6: swap_fields(e, room, f_6, 7); break;
        case 8: case 9: case 10: case 13: swap_fields(e, room, f_link, 1); break;
        case 11: swap_fields(e, room, f_11, 1); break;
        case 18: swap_fields(e, room, f_18, 2); break;
        case 19: swap_fields(e, room, f_19, 4); break;
        default: break;  // 0, 15, 17: the common head only
      }
    }
    p += std::size_t(n);
  }
}

block8_layout byte_order::fix_block8(std::uint8_t* block, std::size_t length) {
  block8_layout out;
  if (!block || length < 316) return out;
  block[315] = 0;
  if (swap) {
    reverse_bytes(block + 20, 4);
    reverse_bytes(block + 4, 4);
  }
  const std::uint32_t count = load_u32(block + 20);
  // With no records the numbers at 16 and 24 are left in the file's order.
  if (count == 0) return out;
  if (swap) {
    reverse_bytes(block + 16, 4);
    reverse_bytes(block + 24, 4);
  }
  const std::uint32_t area = load_u32(block + 16);
  if (area > length) return out;  // an area that starts before the block: none
  // The area is measured back from the block's end: in 1000 bytes an area of 208 starts at 792 and
  // has room for two 104-byte records, so a count of 5 becomes 2.
  out.record_area = (long long)(length - area);
  // Only the records that lie wholly inside the block are kept and reversed.
  const std::size_t fit = area / 104;
  out.records = std::uint32_t(std::min<std::size_t>(count, fit));
  if (swap) {
    static const field record[] = {{0, 8, 12}, U32(96)};
    for (std::uint32_t i = 0; i < out.records; ++i)
      swap_fields(block + out.record_area + 104 * std::size_t(i), 104, record, 2);
  }
  return out;
}

}  // namespace vmd
