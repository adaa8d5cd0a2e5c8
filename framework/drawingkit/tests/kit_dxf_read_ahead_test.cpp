// ASCII DXF read ahead on other threads (reading, parsing) loads every
// drawing as the group reader alone does: the same entities, fields, variable
// data and layers, the same errors for damaged and truncated files, failing
// reads and failing allocations, with blocks of any size; the threads are
// always joined and the blocks freed.
#include "dxf_read_ahead.h"
#include "kit_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace kit_test;

namespace {

class KitDxfReadAhead : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(start());
    reset_counts();
  }
  void TearDown() override {
    drawingkit::dxf_read_ahead_from = saved_;
    drawingkit::dxf_read_ahead_block_groups = saved_groups_;
    kit_shutdown();
  }
  // Every file read ahead, or none.
  static void read_ahead(bool on) { drawingkit::dxf_read_ahead_from = on ? 0 : UINT64_MAX; }
  // The groups of a block read ahead at most.
  static void block_groups(size_t n) { drawingkit::dxf_read_ahead_block_groups = n; }
  const size_t full_blocks = drawingkit::dxf_read_ahead_block_groups;

 private:
  uint64_t saved_ = drawingkit::dxf_read_ahead_from;
  size_t saved_groups_ = drawingkit::dxf_read_ahead_block_groups;
};

template <class T>
void append(std::string& s, const T& v) {
  s.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Everything a loaded drawing hands out, as bytes: its error, its layers,
// each block's entities (header, record, variable data).
std::string snapshot(const std::string& path) {
  loaded l(path);
  std::string s;
  append(s, l.error);
  if (!l.d) return s;
  for (const kit_table_record& r : l.layers()) s += std::string(r.layer.name) + '\n';
  for (const auto& b : l.d->blocks) {
    kit_list* list = kit_block_entity_list(l.d, kit_make_handle(b.handle));
    if (!list) continue;
    kit_rewind_list(list);
    for (;;) {
      entity e;
      std::memset(&e, 0, sizeof e);
      if (!kit_next_entity(list, &e.h, &e.r)) break;
      std::vector<double> data;
      if (e.h.type == KIT_TYPE_LWPOLYLINE) data = blob(e.r.lwpolyline.data), e.r.lwpolyline.data = nullptr;
      if (e.h.type == KIT_TYPE_SPLINE) data = blob(e.r.spline.data), e.r.spline.data = nullptr;
      append(s, e.h);
      append(s, e.r);
      for (double x : data) append(s, x);
    }
  }
  return s;
}

dxf_groups mixed_entities(int n) {
  dxf_groups g;
  for (int i = 0; i < n; ++i) {
    const std::string x = std::to_string(i) + ".125", layer = "L" + std::to_string(i % 7);
    switch (i % 5) {
      case 0: g.add(0, "LINE").add(8, layer).add(10, x).add(20, "1e-3").add(30, "0").add(11, "2").add(21, x); break;
      case 1: g.add(0, "CIRCLE").add(8, layer).add(62, std::to_string(i % 255)).add(10, x).add(40, "  2.5 "); break;
      case 2:
        g.add(0, "LWPOLYLINE").add(8, layer).add(90, "3").add(70, "1").add(10, x).add(20, "0").add(42, "0.5");
        g.add(10, "1").add(20, x).add(10, "-2").add(20, "+3");
        break;
      case 3:
        g.add(0, "SPLINE").add(8, layer).add(71, "1").add(40, "0").add(40, "0").add(40, "1").add(40, "1");
        g.add(10, "0").add(20, x).add(30, "0").add(10, "1").add(20, "1").add(30, "1");
        break;
      default:
        g.add(0, "POLYLINE").add(8, layer).add(66, "1").add(70, "1");
        g.add(0, "VERTEX").add(8, layer).add(10, x).add(20, "0").add(42, "1");
        g.add(0, "VERTEX").add(8, layer).add(10, "1").add(20, "0");
        g.add(0, "SEQEND").add(8, layer);
        break;
    }
  }
  return g;
}

std::string crlf(const std::string& s) {
  std::string out;
  for (char c : s) c == '\n' ? out += "\r\n" : out += c;
  return out;
}

std::string drawing_of(const dxf_groups& entities) {
  dxf_groups all = entities;
  all.add(0, "INSERT").add(8, "0").add(66, "1").add(2, "B").add(10, "5").add(20, "5");
  all.add(0, "ATTRIB").add(8, "0").add(1, "text").add(0, "SEQEND").add(8, "0");
  return drawing_with("L1", "3", all).ascii();
}

void expect_same_load(const std::string& what, const std::string& bytes) {
  testkit::fixture_file f("ahead.dxf", bytes);
  drawingkit::dxf_read_ahead_from = UINT64_MAX;
  const std::string alone = snapshot(f.path);
  drawingkit::dxf_read_ahead_from = 0;
  const std::string ahead = snapshot(f.path);
  EXPECT_EQ(alone.size(), ahead.size()) << what;
  EXPECT_TRUE(alone == ahead) << what;
}

TEST_F(KitDxfReadAhead, DrawingsLoadAsWithoutIt) {
  const std::string small = drawing_of(mixed_entities(10));
  // Many blocks of groups and several reads of the file.
  const std::string large = drawing_of(mixed_entities(40000));
  // Texts that fill a block's bytes (the group that does not fit opens the
  // next) and texts longer than them (handed over from the reader's buffer):
  // layer names, which the drawing keeps.
  dxf_groups texts;
  for (int i = 0; i < 6; ++i) {
    std::string name(i % 3 == 2 ? 700000 + i : 200000 + i, ' ');
    for (size_t k = 0; k < name.size(); ++k) name[k] = static_cast<char>('a' + (k * 7 + static_cast<size_t>(i)) % 26);
    texts.add(0, "TEXT").add(8, name).add(10, "1");
  }
  struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"small", small},
      {"large", large},
      {"long texts", drawing_of(texts.add(mixed_entities(20)))},
      {"a long tail behind EOF, never read by the loader", small + std::string(3 << 20, '\n')},
      {"damaged in the middle", large.substr(0, large.size() / 2) + "x\n" + large.substr(large.size() / 2)},
      {"truncated in the middle", large.substr(0, large.size() / 2 + 3)},
      {"a value not a number", drawing_of(mixed_entities(100).add(0, "LINE").add(10, "1.5x"))},
      {"a code out of range", drawing_of(mixed_entities(100).add(99999, "1"))},
      {"not a drawing", "zero\nSECTION\n"},
      {"empty", ""},
      {"a line longer than the read buffer",
       drawing_of(mixed_entities(20).add(0, "TEXT").add(8, std::string((1 << 20) + 5, 'n')))},
      {"lone \"\r\" in values and line ends \"\r\r\n\"",
       drawing_of(mixed_entities(20).add(0, "LINE").add(8, "a\rb").add(10, "1\r").add(20, "\r2").add(62, "3\r"))},
      {"\"\r\n\" throughout", crlf(large)},
      {"a last \"\r\"", small.substr(0, small.size() - 1) + "\r"},
  };
  // Blocks as large as they come, and of a few groups (many block ends, the
  // parsing threads taking turns).
  for (size_t per_block : {full_blocks, size_t(64)}) {
    block_groups(per_block);
    for (const auto& c : cases) expect_same_load(c.what + (" / " + std::to_string(per_block)), c.bytes);
  }
  for (size_t per_block : {full_blocks, size_t(3)}) {
    block_groups(per_block);
    for (size_t n = 0; n < small.size(); ++n)
      expect_same_load("cut at " + std::to_string(n) + " / " + std::to_string(per_block), small.substr(0, n));
  }
  EXPECT_EQ(count().live_blocks, 0);
}

// The groups behind a long comment, placed so that the read buffer's edge
// falls on each of their bytes in turn (in a code line, in a value, between
// "\r" and "\n", on a lone "\r"), the file whole or cut there, with blocks
// ending at every group.
TEST_F(KitDxfReadAhead, LinesCutByTheBufferEdgeLoadAsWithoutIt) {
  const size_t edge = drawingkit::dxf_group_reader::buffer_size;
  for (const std::string eol : {"\n", "\r\n"}) {
    const std::string groups = " 10" + eol + "1.25" + eol + "20" + eol + "-2.5e-3\r" + eol + "  62" + eol + "  3" +
                               eol + "8" + eol + "x\ry" + eol + "11" + eol + " 123456789.125 " + eol;
    const std::string head = "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nL\n999\n";
    for (size_t k = 0; k <= groups.size(); ++k) {
      std::string bytes = head + std::string(edge - k - head.size() - 1, 'c') + "\n";
      ASSERT_EQ(bytes.size(), edge - k);
      bytes += groups + "0\nLINE\n8\nM\n10\n2\n0\nENDSEC\n0\nEOF\n";
      for (size_t per_block : {full_blocks, size_t(1)}) {
        block_groups(per_block);
        const std::string what = std::to_string(k) + " / " + std::to_string(per_block);
        expect_same_load("edge " + what, bytes);
        if (per_block == 1) expect_same_load("cut at the edge " + what, bytes.substr(0, edge + 1));
      }
      loaded_text whole("edge.dxf", bytes);
      EXPECT_EQ(whole.error, KIT_OK) << k;
    }
  }
  EXPECT_EQ(count().live_blocks, 0);
}

// Groups found and copied into a block in one pass: code lines in every
// usual form and some that are not, values of every length up to past two
// 16-byte words and longer, ending in "\n", "\r\n" or a "\r" of their own,
// texts that fill a block's bytes to the byte or just pass them.
TEST_F(KitDxfReadAhead, LinesOfEveryLengthAndFormLoadAsWithoutIt) {
  const char* layer_codes[] = {"8", " 8", "  8", "08", "008", "    8", "00008", "               8", "\t8", "8 "};
  const char* x_codes[] = {"10", " 10", "010", "  10", "-0", "00010"};
  for (const std::string eol : {"\n", "\r\n"}) {
    std::string entities;
    size_t i = 0;
    auto group = [&](const std::string& code, const std::string& value) { entities += code + eol + value + eol; };
    for (size_t length = 0; length <= 48; ++length)
      for (const char* code : layer_codes) {
        std::string name(length, 'a');
        for (size_t k = 0; k < length; ++k) name[k] = static_cast<char>('a' + (k + i) % 26);
        if (length && i % 3 == 0) name[length - 1] = '\r';  // a "\r" of the value's own
        group("0", "LINE");
        group(code, name);
        group(x_codes[i % 6], std::string(length % 20, ' ') + std::to_string(i) + ".5");
        group(" 20", "-1.25");
        ++i;
      }
    // Names of about a quarter of a block's bytes, a few more or fewer: the
    // text that ends a block fits it to the byte or passes it by a few.
    for (size_t n = 0; n < 64; ++n) {
      group("  0", "POINT");
      group("  8", std::string(65536 - 8 + n % 17, static_cast<char>('A' + n % 26)));
      group(" 10", std::to_string(n));
    }
    const std::string head = "0" + eol + "SECTION" + eol + "2" + eol + "ENTITIES" + eol;
    const std::string bytes = head + entities + "0" + eol + "ENDSEC" + eol + "0" + eol + "EOF" + eol;
    for (size_t per_block : {full_blocks, size_t(7)}) {
      block_groups(per_block);
      expect_same_load("lines " + std::to_string(eol.size()) + " / " + std::to_string(per_block), bytes);
    }
    loaded_text whole("lines.dxf", bytes);
    EXPECT_EQ(whole.error, KIT_OK);
    // Code lines of too many digits or out of range, short enough to be
    // read in place.
    for (const char* code : {"32768", "-32769", "123456", "2288888888", "-99999999999999"}) {
      const std::string damaged = head + "0" + eol + "LINE" + eol + code + eol + "1" + eol + "0" + eol + "EOF" + eol;
      expect_same_load(std::string("code ") + code, damaged);
      loaded_text l("code.dxf", damaged);
      EXPECT_EQ(l.error, KIT_ERR_DAMAGED) << code;
    }
  }
}

// A drawing's model space and layers (handle, name), loaded read ahead or
// not.
struct model_load {
  short error = 0;
  std::vector<entity> entities;
  std::vector<std::pair<uint64_t, std::string>> layers;
};
model_load load_model(const std::string& bytes, bool ahead) {
  drawingkit::dxf_read_ahead_from = ahead ? 0 : UINT64_MAX;
  loaded_text l("model.dxf", bytes);
  model_load m;
  m.error = l.error;
  if (!l.d) return m;
  m.entities = l.model();
  for (const kit_table_record& r : l.layers()) m.layers.emplace_back(kit_handle_value(r.layer.handle), r.layer.name);
  return m;
}

// Handles (own, 5; owner, 330) of every length and case, with spaces and
// in forms that are no handle, read ahead or not: the value the digits
// spell; an own handle that is none gives way to the next group 5, an
// owner that is none leaves the entity without one.
TEST_F(KitDxfReadAhead, HandlesOfEveryLengthAndCaseReadAsTheirDigits) {
  struct handle_case {
    const char* text;
    uint64_t value;  // 0: none
  };
  const handle_case cases[] = {
      {"1", 0x1},
      {"a", 0xA},
      {"F", 0xF},
      {"2f", 0x2F},
      {"aBcD", 0xABCD},
      {"0000000000000007", 0x7},
      {"123456789abcdef", 0x123456789ABCDEFull},
      {"7EDCBA9876543210", 0x7EDCBA9876543210ull},
      {"fedcba9876543210", 0xFEDCBA9876543210ull},
      {"  3A ", 0x3A},
      {"\t4b", 0x4B},
      {"10000000000000000", 0},  // 17 digits
      {"g1", 0},
      {"1g", 0},
      {"-1", 0},
      {"+1", 0},
      {"0x10", 0},
      {"1 2", 0},
      {"", 0},
      {"0", 0},
  };
  for (bool on : {false, true}) {
    for (const handle_case& c : cases) {
      const std::string text = c.text;
      dxf_groups g;
      // The first 5 that is a handle counts, and the first 330.
      g.add(0, "LINE").add(5, text).add(330, text).add(8, "0").add(5, "99").add(330, "98").add(10, "1");
      g.add(0, "CIRCLE").add(5, "55").add(8, "0").add(40, "1");
      const model_load l = load_model(drawing_with("L1", "3", g).ascii(), on);
      ASSERT_EQ(l.error, KIT_OK) << c.text;
      const std::vector<entity>& m = l.entities;
      ASSERT_EQ(m.size(), 2u) << c.text;
      EXPECT_EQ(kit_handle_value(m[0].h.handle), c.value ? c.value : 0x99u) << c.text << " / " << on;
      EXPECT_EQ(kit_handle_value(m[0].h.owner), c.value) << c.text << " / " << on;
      EXPECT_EQ(kit_handle_value(m[1].h.handle), 0x55u) << c.text << " / " << on;
    }
  }
}

// Layer names as a record gives them: repeated (the last counts), before or
// behind the other groups, of 8 bytes and of more sharing those 8, the same
// but for their case (one layer: names are compared without case) or a
// byte past the eighth, missing (layer "0"); read ahead or not, each entity
// names the layer of its own name.
TEST_F(KitDxfReadAhead, LayerNamesRepeatedOrOfLikeBytesNameTheirOwnLayer) {
  const char* names[] = {"ABCDEFGH", "ABCDEFGHI", "ABCDEFGHJ", "abcdefgh", "ABCDEFG", "0", "L1", "ABCDEFGH"};
  dxf_groups g;
  std::vector<std::string> want;
  for (int round = 0; round < 3; ++round) {
    for (const char* n : names) {
      const std::string layer = std::strcmp(n, "abcdefgh") == 0 ? "ABCDEFGH" : n;
      g.add(0, "LINE").add(8, "first").add(10, "1").add(8, n).add(11, "2");
      want.push_back(layer);
      g.add(0, "POINT").add(10, "1").add(8, n);
      want.push_back(layer);
    }
    g.add(0, "LINE").add(10, "3");  // no group 8
    want.push_back("0");
  }
  const std::string bytes = drawing_with("L1", "3", g).ascii();
  for (bool on : {false, true}) {
    const model_load l = load_model(bytes, on);
    ASSERT_EQ(l.error, KIT_OK);
    const std::vector<entity>& m = l.entities;
    ASSERT_EQ(m.size(), want.size());
    for (size_t i = 0; i < m.size(); ++i) {
      std::string got = "?";
      for (const auto& layer : l.layers)
        if (layer.first == kit_handle_value(m[i].h.layer)) got = layer.second;
      EXPECT_EQ(got, want[i]) << i << " / " << on;
    }
  }
}

// Entity names that differ in their case, their length or one byte, of 8
// bytes and more, taking turns: each entity is of the type its own name
// gives (an unknown name: KIT_TYPE_OTHER).
TEST_F(KitDxfReadAhead, EntityNamesAlikeGiveEachItsOwnType) {
  struct name_case {
    const char* name;
    short type;
  };
  const name_case cases[] = {
      {"LINE", KIT_TYPE_LINE},         {"line", KIT_TYPE_OTHER},       {"LINEX", KIT_TYPE_OTHER},
      {"LIN", KIT_TYPE_OTHER},         {"ARC", KIT_TYPE_ARC},          {"ARC ", KIT_TYPE_ARC},
      {"POLYLINE", KIT_TYPE_POLYLINE}, {"SEQEND", KIT_TYPE_SEQEND},    {"POLYLINF", KIT_TYPE_OTHER},
      {"LWPOLYLINE", KIT_TYPE_LWPOLYLINE}, {"3DFACE", KIT_TYPE_3DFACE}, {"3DSOLID", KIT_TYPE_3DSOLID},
      {"POINT", KIT_TYPE_POINT},
  };
  dxf_groups g;
  std::vector<short> want;
  for (int round = 0; round < 3; ++round)
    for (const name_case& c : cases) {
      g.add(0, c.name).add(8, "0").add(10, "1");
      want.push_back(c.type);
    }
  const std::string bytes = drawing_with("L1", "3", g).ascii();
  for (bool on : {false, true}) {
    const model_load l = load_model(bytes, on);
    ASSERT_EQ(l.error, KIT_OK);
    ASSERT_EQ(l.entities.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(l.entities[i].h.type, want[i]) << i << " / " << on;
  }
}

// Coordinates inside a group 102 brace and behind extended data (1001) are
// read over, those between and after the braces taken; read ahead or not.
TEST_F(KitDxfReadAhead, CoordinatesInBracesAndExtendedDataAreReadOver) {
  dxf_groups g;
  g.add(0, "LINE").add(8, "0").add(10, "1").add(102, "{ACAD_REACTORS").add(10, "7").add(21, "7").add(102, "}");
  g.add(11, "2").add(102, "{X").add(102, "}").add(20, "3").add(1001, "APP").add(10, "9").add(21, "9").add(30, "9");
  g.add(0, "LINE").add(8, "0").add(10, "4").add(21, "5");
  const std::string bytes = drawing_with("L1", "3", g).ascii();
  for (bool on : {false, true}) {
    const model_load l = load_model(bytes, on);
    ASSERT_EQ(l.error, KIT_OK);
    const std::vector<entity>& m = l.entities;
    ASSERT_EQ(m.size(), 2u);
    const kit_line_fields& a = m[0].r.line;
    EXPECT_EQ(a.start[0], 1.0) << on;
    EXPECT_EQ(a.start[1], 3.0) << on;
    EXPECT_EQ(a.start[2], 0.0) << on;
    EXPECT_EQ(a.end[0], 2.0) << on;
    EXPECT_EQ(a.end[1], 0.0) << on;
    EXPECT_EQ(m[1].r.line.start[0], 4.0) << on;  // the next record reads its own
    EXPECT_EQ(m[1].r.line.end[1], 5.0) << on;
  }
}

TEST_F(KitDxfReadAhead, FailingReadsAndAllocationsEndTheLoadAsWithoutIt) {
  testkit::fixture_file f("ahead.dxf", drawing_of(mixed_entities(30000)));
  long reads = 0;
  for (bool on : {false, true}) {
    read_ahead(on);
    reset_counts();
    { loaded l(f.path); ASSERT_NE(l.d, nullptr); }
    if (!on) reads = count().file_reads;
    EXPECT_EQ(count().file_reads, reads) << "the same reads";
  }
  ASSERT_GT(reads, 3);
  for (size_t per_block : {full_blocks, size_t(64)}) {
    block_groups(per_block);
    for (long n = 0; n < reads; ++n) {
      short error[2];
      long criticals[2];
      for (bool on : {false, true}) {
        read_ahead(on);
        reset_counts();
        fail_reads_from(n);
        loaded l(f.path);
        error[on] = l.error;
        criticals[on] = critical_reports();
        EXPECT_EQ(count().live_blocks, 0) << n;
      }
      if (n < reads - 1) {
        EXPECT_EQ(error[0], KIT_ERR_READ) << n;
      }
      EXPECT_EQ(error[1], error[0]) << n << " / " << per_block;
      EXPECT_EQ(criticals[1], criticals[0]) << n << " / " << per_block;
    }
  }
  EXPECT_EQ(count().live_blocks, 0);
  // Each allocation in turn fails, the blocks' own among them.
  testkit::fixture_file small("ahead_small.dxf", drawing_of(mixed_entities(20)));
  reset_counts();
  { loaded l(small.path); ASSERT_NE(l.d, nullptr); }
  const long total = count().allocations;
  for (size_t per_block : {full_blocks, size_t(2)}) {
    block_groups(per_block);
    for (long n = 0; n < total; ++n) {
      reset_counts();
      fail_allocations_from(n);
      loaded l(small.path);
      EXPECT_EQ(l.error, KIT_ERR_NO_MEMORY) << n << " / " << per_block;
      EXPECT_EQ(critical_reports(), 1) << n << " / " << per_block;
      EXPECT_EQ(count().live_blocks, 0) << n << " / " << per_block;
    }
  }
}

}  // namespace
