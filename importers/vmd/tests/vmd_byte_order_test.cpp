// Byte-order normalisation: each pass, written both ways by the fixture
// writer, must turn the big-endian bytes into the little-endian ones, and
// never touch a byte outside the data it is given.
#include "vmd_byte_order.h"
#include "vmd_fixture.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using namespace vmd_test;
using vmd::byte_order;

// Swaps the big-endian form of s with `pass` and compares with its
// little-endian form.
template <class Pass>
void expect_normalised(const seq& s, Pass pass, const char* what) {
  bytes data = s.write(true);
  byte_order order;
  order.swap = true;
  pass(order, data);
  EXPECT_EQ(data, s.write(false)) << what;
}

void expect_kind(int kind, const seq& s, const char* what) {
  expect_normalised(s, [kind](byte_order& o, bytes& d) { o.fix_byte_order(kind, d.size(), d.data()); }, what);
}

seq head(unsigned type) {
  seq s;
  s.u8(type).u8(0).u8(0x11).u8(0).u16(0x1234).u8(5).u8(7).u32(0x89ABCDEF);
  return s;
}

TEST(VmdByteOrder, reverse_bytes_and_marks) {
  std::uint8_t b[5] = {1, 2, 3, 4, 5};
  vmd::reverse_bytes(b, 5);
  EXPECT_EQ(std::vector<int>(b, b + 5), (std::vector<int>{5, 4, 3, 2, 1}));
  vmd::reverse_bytes(b, 1);
  vmd::reverse_bytes(b, 0);
  EXPECT_EQ(b[0], 5);
  EXPECT_FALSE(vmd::machine_is_big_endian());
  struct row {
    std::uint8_t b4, b5;
    bool big;
  };
  for (const row& r : {row{1, 0, false}, row{0, 1, true}, row{1, 1, true}, row{0, 0, true}, row{7, 0, false}}) {
    std::uint8_t header[512] = {0x05, 0x08};
    header[4] = r.b4;
    header[5] = r.b5;
    EXPECT_EQ(vmd::file_is_big_endian(header), r.big);
    byte_order o;
    o.fix_byte_order(vmd::kind_header, 512, header);
    EXPECT_EQ(o.swap, r.big);
    EXPECT_EQ(vmd::load_s16(header), r.big ? 0x508 : 0x0805);
  }
}

// With the swap flag clear no kind but 41 changes a byte, and a one-byte
// value is never changed.
TEST(VmdByteOrder, nothing_changes_without_swapping_or_for_one_byte) {
  bytes data(2048);
  std::iota(data.begin(), data.end(), 0);
  for (int kind = 0; kind < 64; ++kind) {
    if (kind == vmd::kind_header) continue;
    bytes copy = data;
    byte_order clear;
    clear.fix_byte_order(kind, copy.size(), copy.data());
    EXPECT_EQ(copy, data) << kind;
    byte_order swapping;
    swapping.swap = true;
    swapping.fix_byte_order(kind, 1, copy.data());
    EXPECT_EQ(copy, data) << kind;
  }
}

TEST(VmdByteOrder, record_kinds) {
  seq shaders;  // two 46-byte records: the name and the last two bytes stay
  for (int i = 0; i < 2; ++i) {
    shaders.text("name", 24);
    for (int k = 0; k < 10; ++k) shaders.s16(0x0102 * (k + 1));
    shaders.u8(0xAB).u8(0xCD);
  }
  shaders.u8(1).u8(2);  // a remainder is ignored
  expect_kind(vmd::kind_shaders, shaders, "shaders");

  seq descriptor;
  descriptor.text("object", 24).u16(1).u16(2).u16(3).u8(4).u8(5).u32(6).u8(1).u8(2).u8(3).u8(4);
  expect_kind(vmd::kind_descriptor, descriptor, "descriptor");

  seq table;
  for (int k = 0; k < 9; ++k) table.u32(0x01020304u * (k + 1));
  expect_kind(vmd::kind_size_table, table, "size table");

  seq vertices, edges, block7, lights, cameras, records160, block2;
  for (int i = 0; i < 3; ++i) {
    vertices.point(1.5, -2, 3e10).u32(77).u8(1).u8(0x88).u8(2).u8(3);
    edges.u16(1).u16(2).u16(3).u16(4).u8(5).u8(6);
    block7.point(1, 2, 3).f64(4).f64(5).u32(6).u32(7).u32(8).u8(9).u8(9).u8(9).u8(9).u16(10).u16(11).u16(12).zeros(10);
    lights.u8(2).text("lamp", 24).u8(0).f64(0.1).f64(0.2).f64(0.3).point(1, 2, 3).point(4, 5, 6).point(7, 8, 9);
    for (int k = 0; k < 6; ++k) lights.f64(k * 1.25);
    lights.u8(1).u8(3);
    cameras.point(1, 2, 3).point(4, 5, 6).point(7, 8, 9).f64(50).u32(3).f64(6).text("cam", 24).u8(1).u8(2).u8(3).u8(4);
    records160.f64(1).f64(2);
    for (int k = 0; k < 16; ++k) records160.f64(k);
    records160.zeros(16);
    block2.u32(0x01020304u + i);
  }
  expect_kind(vmd::kind_vertices, vertices, "vertices");
  expect_kind(vmd::kind_edges, edges, "edges");
  expect_kind(vmd::kind_block7, block7, "block 7");
  expect_kind(vmd::kind_lights, lights, "lights");
  expect_kind(vmd::kind_cameras, cameras, "cameras");
  expect_kind(vmd::kind_document_160, records160, "160-byte records");
  expect_kind(vmd::kind_words, block2.u8(1).u8(2), "u32 words");

  seq doc56, doc14, extras;
  doc56.point(1, 2, 3).point(4, 5, 6).u16(1).u16(2).u16(3).u8(4).u8(5);
  doc14.zeros(8).u16(1).u16(2).u8(3).u8(4);
  extras.u32(9).u16(8).s16(2).u16(1).u16(2).u16(3).u16(4).u16(5).u16(6).u16(7).u16(8).u8(1);
  expect_kind(vmd::kind_document_56, doc56, "56-byte block");
  expect_kind(vmd::kind_document_14, doc14, "14-byte block");
  expect_kind(vmd::kind_extras_first, extras, "extras block");
  seq numbers;
  numbers.u32(0x01020304);
  expect_kind(vmd::kind_u32, numbers, "u32");
}

TEST(VmdByteOrder, view_block) {
  // Doubles, u32 and u16 at their places; the bytes between stay.
  const int doubles[] = {0, 8, 24, 48, 56, 80, 88, 96, 104, 376, 384, 424, 448, 464, 472, 480, 488, 496, 504};
  const int words[] = {16, 32, 64, 392, 512, 516, 520, 524, 528, 532, 536, 540};
  const int shorts[] = {112, 114, 408, 410, 412, 432, 434, 456, 458, 544, 546, 548, 550, 552, 554, 556};
  std::vector<int> width(584, 1);
  for (int at : doubles) width[at] = 8;
  for (int at : words) width[at] = 4;
  for (int at : shorts) width[at] = 2;
  seq view;
  for (int at = 0; at < 584;) {
    switch (width[at]) {
      case 8: view.f64(at + 0.5); break;
      case 4: view.u32(0x01000000u + at); break;
      case 2: view.u16(0x0100 + at); break;
      default: view.u8(at & 0xFF); break;
    }
    at += width[at];
  }
  ASSERT_EQ(view.size(), 584u);
  expect_kind(vmd::kind_view, view, "view block");
}

// The example of a list block: three filler words, then a one-ring list of
// two items; and lists of the other two kinds.
TEST(VmdByteOrder, list_block) {
  list_block lists;
  lists.filler(3);
  lists.ring({{0x0102, 0x0304}, {0x0506, 0x0708}});
  lists.children({0x01020304u, 7});
  lists.filler(1);
  lists.rings({{{1, 2}, {3, 4}, {5, 6}}, {{7, 8}}});
  bytes data = lists.s.write(true);
  EXPECT_EQ(data[12 + 2], 0);  // byte 2 and 3 of the head stay
  expect_normalised(lists.s, [](byte_order& o, bytes& d) { o.fix_byte_order(vmd::kind_lists, d.size(), d.data()); },
                    "lists");
}

TEST(VmdByteOrder, entity_block) {
  seq s;
  s.append(head(0));
  s.append(head(1)).u32(3).point(0.5, 1.5, 2.5);
  s.append(head(3)).u32(1).u32(2);
  s.append(head(4)).u32(1).u32(2).u32(3);
  s.append(head(5)).u32(1).point(1, 2, 3).f64(4).f64(5).u16(6).u16(7).u16(8).u16(9);
  s.append(head(6)).u32(1).u32(2).point(1, 2, 3).point(4, 5, 6).f64(6.28).u16(1).u16(2);
  s.append(head(8)).u32(1);
  s.append(head(11)).u8(1).u8(2).u16(3);
  s.append(head(12)).u32(3).point(0.5, 1.5, 2.5);
  s.u8(14).u8(1).u8(2).u8(3);
  s.append(head(15)).zeros(60);
  s.append(head(17)).zeros(28);
  s.append(head(18)).u32(1).u32(2).u32(3).u32(4).f64(5);
  s.append(head(19)).u32(1).u32(2).zeros(4).point(1, 2, 3).point(4, 5, 6);
  s.append(head(20)).u32(1).u32(2).zeros(4);
  expect_normalised(s, [](byte_order& o, bytes& d) { o.fix_byte_order(vmd::kind_entities, d.size(), d.data()); },
                    "entities");
}

// A list or entity that runs past the end of its block is swapped only up to
// the end: the bytes after it (guard bytes here) never change.
TEST(VmdByteOrder, passes_stay_inside_the_block) {
  struct row {
    int kind;
    bytes data;
  };
  bytes long_list = {0, 50, 0, 0, 0, 0, 0, 1, 0, 1, 0, 2};        // count 50, one item stored
  bytes long_rings = {0, 4, 0, 1, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xF0, 0, 1};  // a ring of 4G items
  bytes cut_entity = {5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 1, 2, 3};
  bytes cut_head = {1, 0, 0, 0, 0, 1};
  for (const row& r : {row{vmd::kind_lists, long_list}, row{vmd::kind_lists, long_rings},
                       row{vmd::kind_entities, cut_entity}, row{vmd::kind_entities, cut_head}}) {
    bytes buffer = r.data;
    buffer.insert(buffer.end(), 16, 0xEE);
    byte_order o;
    o.swap = true;
    o.fix_byte_order(r.kind, r.data.size(), buffer.data());
    EXPECT_EQ(bytes(buffer.begin() + long(r.data.size()), buffer.end()), bytes(16, 0xEE)) << r.kind;
  }
}

TEST(VmdByteOrder, unknown_entity_ends_the_pass) {
  seq s;
  s.append(head(8)).u32(1);
  s.append(head(7)).u32(9);
  bytes data = s.write(true);
  byte_order o;
  o.swap = true;
  o.fix_byte_order(vmd::kind_entities, data.size(), data.data());
  const bytes little = s.write(false), big = s.write(true);
  EXPECT_EQ(bytes(data.begin(), data.begin() + 16), bytes(little.begin(), little.begin() + 16));
  EXPECT_EQ(bytes(data.begin() + 16, data.end()), bytes(big.begin() + 16, big.end()));
}

TEST(VmdByteOrder, block8) {
  // Without records: byte 315 cleared, the u32 at 4 and 20 reversed, no area.
  seq plain;
  plain.zeros(4).u32(0x01020304).zeros(12).u32(0).zeros(315 - 24).u8(0x77);
  bytes data = plain.write(true);
  byte_order o;
  o.swap = true;
  vmd::block8_layout l = o.fix_block8(data.data(), data.size());
  bytes expected = plain.write(false);
  expected[315] = 0;
  EXPECT_EQ(data, expected);
  EXPECT_EQ(l.record_area, -1);

  // Two records at the end of a 524-byte block.
  seq with;
  with.zeros(4).u32(1).zeros(8).u32(208).u32(2).u32(3).zeros(316 - 28);
  for (int i = 0; i < 2; ++i) {
    for (int k = 0; k < 12; ++k) with.f64(k + 0.25);
    with.zeros(0).u32(9).zeros(4);
  }
  // 12 doubles (96) + u32 at 96 + 4 bytes = 104 per record.
  data = with.write(true);
  l = o.fix_block8(data.data(), data.size());
  EXPECT_EQ(data, with.write(false));
  EXPECT_EQ(l.record_area, 316);
  EXPECT_EQ(l.records, 2u);

  // More records than the block holds: only whole records inside it change.
  seq hostile;
  hostile.zeros(4).u32(1).zeros(8).u32(104).u32(1000).zeros(316 - 24).zeros(104);
  data = hostile.write(true);
  data.insert(data.end(), 8, 0xEE);
  l = o.fix_block8(data.data(), data.size() - 8);
  EXPECT_EQ(l.records, 1u);
  EXPECT_EQ(bytes(data.end() - 8, data.end()), bytes(8, 0xEE));
  // A record area longer than the block: none.
  seq too_long;
  too_long.zeros(16).u32(5000).u32(1).zeros(316 - 24);
  data = too_long.write(false);
  byte_order clear;
  l = clear.fix_block8(data.data(), data.size());
  EXPECT_EQ(l.record_area, -1);
}

}  // namespace
