// Damaged, truncated and hostile files end in a kit error (or a drawing),
// never a crash or a read outside the buffer; failing allocations and reads
// end the load with their error, reported to the critical handler, and leave
// nothing allocated.
#include "kit_fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <random>
#include <sstream>

using namespace kit_test;

namespace {

class KitHostile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(start());
    reset_counts();
  }
  void TearDown() override { kit_shutdown(); }
};

dxf_groups small_drawing() {
  dxf_groups ents;
  ents.add(0, "LINE").add(5, "20").add(8, "0").add(10, "0").add(20, "0").add(30, "0").add(11, "1").add(21, "1").add(31, "1");
  ents.add(0, "INSERT").add(8, "0").add(2, "B").add(10, "5").add(20, "5").add(30, "0");
  ents.add(0, "LWPOLYLINE").add(8, "0").add(90, "2").add(10, "1").add(20, "2").add(42, "0.5").add(10, "3").add(20, "4");
  ents.add(0, "SPLINE").add(8, "0").add(71, "1").add(40, "0").add(40, "0").add(40, "1").add(40, "1");
  ents.add(10, "0").add(20, "0").add(30, "0").add(10, "1").add(20, "1").add(30, "1");
  ents.add(0, "POLYLINE").add(8, "0").add(66, "1").add(70, "1");
  ents.add(0, "VERTEX").add(8, "0").add(10, "0").add(20, "0").add(42, "1");
  ents.add(0, "VERTEX").add(8, "0").add(10, "1").add(20, "0");
  ents.add(0, "SEQEND").add(8, "0");
  return drawing_with("0", "7", ents);
}

short load_error(const std::string& bytes) {
  testkit::fixture_file f("hostile.dxf", bytes);
  loaded l(f.path);
  if (l.d) {
    // Walk everything, as a converter would.
    for (const auto& b : l.d->blocks) l.list(kit_make_handle(b.handle));
  }
  return l.error;
}

TEST_F(KitHostile, DamagedFilesEndInTheirError) {
  std::string good = small_drawing().ascii();
  std::string long_line(3 << 20, 'x');
  struct {
    const char* what;
    std::string bytes;
    short error;
  } cases[] = {
      {"good", good, KIT_OK},
      {"code line not a number", "0\nSECTION\n2\nENTITIES\nzero\nLINE\n", KIT_ERR_DAMAGED},
      {"code out of range", "0\nSECTION\n2\nENTITIES\n99999\nLINE\n", KIT_ERR_DAMAGED},
      {"value missing at the end", "0\nSECTION\n2\nENTITIES\n0\n", KIT_ERR_TRUNCATED},
      {"section not ended", "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n", KIT_ERR_TRUNCATED},
      {"section without name", "0\nSECTION\n8\nENTITIES\n0\nENDSEC\n0\nEOF\n", KIT_ERR_DAMAGED},
      {"coordinate not a number", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n1.5x\n0\nENDSEC\n0\nEOF\n", KIT_ERR_DAMAGED},
      {"a colour not a number (the HATCH groups are not used)",
       "0\nSECTION\n2\nENTITIES\n0\nHATCH\n91\nmany\n11\nfar\n0\nLINE\n62\nred\n0\nENDSEC\n0\nEOF\n", KIT_ERR_DAMAGED},
      {"a value not a number in a group nothing uses",
       "0\nSECTION\n2\nENTITIES\n0\nHATCH\n91\nmany\n11\nfar\n0\nLINE\n71\nx\n0\nENDSEC\n0\nEOF\n", KIT_OK},
      {"colour beyond 16 bits", "0\nSECTION\n2\nENTITIES\n0\nLINE\n62\n99999\n0\nENDSEC\n0\nEOF\n", KIT_ERR_DAMAGED},
      {"line longer than the buffer", "0\nSECTION\n2\nENTITIES\n0\nTEXT\n1\n" + long_line + "\n0\nENDSEC\n0\nEOF\n",
       KIT_ERR_DAMAGED},
      {"group outside a section", "0\nLINE\n0\nEOF\n", KIT_ERR_NOT_DRAWING},
      {"unknown code in binary", std::string("AutoCAD Binary DXF\r\n\x1a\0\0\0SECTION\0\xC8\x07xx", 36), KIT_ERR_DAMAGED},
      {"binary cut in a double", std::string("AutoCAD Binary DXF\r\n\x1a\0\0\0SECTION\0\x02\0ENTITIES\0\0\0LINE\0\x0a\0\1\2", 50),
       KIT_ERR_TRUNCATED},
      {"binary string never ended", std::string("AutoCAD Binary DXF\r\n\x1a\0\0\0SECTIO", 28), KIT_ERR_TRUNCATED},
  };
  for (const auto& c : cases) EXPECT_EQ(load_error(c.bytes), c.error) << c.what;
  EXPECT_EQ(count().live_blocks, 0);
}

TEST_F(KitHostile, EveryTruncationEndsCleanly) {
  for (bool binary : {false, true}) {
    std::string good = binary ? small_drawing().binary(true) : small_drawing().ascii();
    for (size_t n = 0; n < good.size(); ++n) {
      short e = load_error(good.substr(0, n));
      // A cut can fall where the file could end; otherwise it is an error
      // (a release string cut short is not a release the kit reads).
      EXPECT_TRUE(e == KIT_OK || e == KIT_ERR_TRUNCATED || e == KIT_ERR_NOT_DRAWING || e == KIT_ERR_DAMAGED ||
                  e == KIT_ERR_RELEASE)
          << n << ": " << e;
    }
    EXPECT_EQ(count().live_blocks, 0);
  }
}

TEST_F(KitHostile, ChangedBytesNeverCrash) {
  std::mt19937 random(7);
  for (bool binary : {false, true}) {
    std::string good = binary ? small_drawing().binary(true) : small_drawing().ascii();
    for (int round = 0; round < 1500; ++round) {
      std::string bad = good;
      int changes = 1 + static_cast<int>(random() % 4);
      for (int k = 0; k < changes; ++k) bad[random() % bad.size()] = static_cast<char>(random() % 256);
      short e = load_error(bad);
      EXPECT_GE(e, 0);
      EXPECT_LE(e, KIT_ERR_LAST);
    }
  }
  EXPECT_EQ(count().live_blocks, 0);
}

TEST_F(KitHostile, EveryFailingAllocationEndsTheLoadAndFreesAll) {
  testkit::fixture_file f("alloc.dxf", small_drawing().ascii());
  reset_counts();
  { loaded l(f.path); ASSERT_NE(l.d, nullptr); }
  long total = count().allocations;
  ASSERT_GT(total, 5);
  for (long n = 0; n < total; ++n) {
    reset_counts();
    fail_allocations_from(n);
    loaded l(f.path);
    EXPECT_EQ(l.d, nullptr) << n;
    EXPECT_EQ(l.error, KIT_ERR_NO_MEMORY) << n;
    EXPECT_EQ(critical_reports(), 1) << n;
    EXPECT_EQ(last_critical(), KIT_ERR_NO_MEMORY);
    EXPECT_EQ(count().live_blocks, 0) << n;
  }
}

TEST_F(KitHostile, AFailingReadEndsTheLoadWithAReadError) {
  // Large enough to need several reads of the group buffer.
  dxf_groups ents;
  for (int i = 0; i < 120000; ++i) ents.add(0, "POINT").add(8, "0").add(10, std::to_string(i));
  testkit::fixture_file f("reads.dxf", file_of(section("ENTITIES", ents)).ascii());
  reset_counts();
  { loaded l(f.path); ASSERT_NE(l.d, nullptr); }
  long reads = count().file_reads;
  ASSERT_GT(reads, 2);
  for (long n = 0; n < reads - 1; ++n) {
    reset_counts();
    fail_reads_from(n);
    loaded l(f.path);
    EXPECT_EQ(l.d, nullptr) << n;
    EXPECT_EQ(l.error, KIT_ERR_READ) << n;
    EXPECT_EQ(critical_reports(), 1);
    EXPECT_EQ(count().live_blocks, 0);
  }
}

// The inverse of the mix the handle index once hashed with (h ^= h >> 33;
// h *= C; h ^= h >> 33): handles that fell on one slot of it are chosen.
uint64_t unmixed(uint64_t y) {
  const uint64_t c = 0xff51afd7ed558ccdull;
  uint64_t inverse = c;  // Newton's iteration for c^-1 mod 2^64
  for (int i = 0; i < 6; ++i) inverse *= 2 - c * inverse;
  y ^= y >> 33;
  y *= inverse;
  y ^= y >> 33;
  return y;
}

// 50,000 entities whose handles all fall on one slot of that fixed hash, at
// any table size up to 2^20: the handle index does the work of any handles
// (a few slots per entity), and every entity is found by its handle.
TEST_F(KitHostile, HandlesChosenToCollideCostNoMoreThanOthers) {
  const int n = 50000;
  for (const char* type : {"POINT", "LINE"}) {
    std::string text = "0\nSECTION\n2\nENTITIES\n";
    std::vector<uint64_t> handles;
    for (int i = 0; i < n; ++i) {
      uint64_t h = unmixed((static_cast<uint64_t>(i + 1) << 20) | 0x5A5A5);
      handles.push_back(h);
      char b[96];
      std::snprintf(b, sizeof b, "0\n%s\n5\n%llX\n8\n0\n10\n%d\n", type, static_cast<unsigned long long>(h), i);
      text += b;
    }
    text += "0\nENDSEC\n0\nEOF\n";
    testkit::fixture_file f("collide.dxf", text);
    loaded l(f.path);
    ASSERT_NE(l.d, nullptr) << type << ": " << kit_error_text(l.error);
    kit_handle ms = l.model_space();
    ASSERT_EQ(kit_block_entity_count(l.d, ms), n) << type;
    EXPECT_LE(l.d->index_probes(), 20u * n) << type;
    kit_list* list = kit_block_entity_list(l.d, ms);
    kit_entity_header h;
    kit_entity_record r;
    for (int i = 0; i < n; i += 997) {
      ASSERT_TRUE(kit_read_entity_at(l.d, list, kit_make_handle(handles[i]), &h, &r)) << type << " " << i;
      EXPECT_EQ(kit_handle_value(h.handle), handles[i]);
    }
  }
}

// The hash the name index once used: FNV-1a of the lower-cased name.
const uint64_t fnv_basis = 1469598103934665603ull;
uint64_t fnv_step(uint64_t h, char c) {
  return (h ^ static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)))) * 1099511628211ull;
}

// 3,000 layers and 3,000 blocks whose names all fell on one slot of that
// fixed hash, at any table size up to 2^13: named by the tables, by the
// entities and by the INSERTs, they cost the name index a few slots each,
// and every name still finds its own.
TEST_F(KitHostile, NamesChosenToCollideCostNoMoreThanOthers) {
  const size_t n = 3000;
  std::vector<std::string> names;
  // A unique prefix, then three characters that bring the hash's low 13 bits
  // (which depend on nothing but the low 13 bits before) to 0.
  const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (size_t k = 0; names.size() < n; ++k) {
    const std::string prefix = "N" + std::to_string(k) + "_";
    uint64_t h = fnv_basis;
    for (char c : prefix) h = fnv_step(h, c);
    bool found = false;
    for (int x = 0; x < 36 && !found; ++x)
      for (int y = 0; y < 36 && !found; ++y)
        for (int z = 0; z < 36 && !found; ++z)
          if ((fnv_step(fnv_step(fnv_step(h, alphabet[x]), alphabet[y]), alphabet[z]) & 0x1FFF) == 0) {
            names.push_back(prefix + alphabet[x] + alphabet[y] + alphabet[z]);
            found = true;
          }
  }
  std::string text = "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n";
  for (size_t i = 0; i < n; ++i) text += "0\nLAYER\n2\n" + names[i] + "\n62\n" + std::to_string(i % 200 + 1) + "\n";
  text += "0\nENDTAB\n0\nTABLE\n2\nBLOCK_RECORD\n";
  for (size_t i = 0; i < n; ++i) text += "0\nBLOCK_RECORD\n2\n" + names[i] + "\n";
  text += "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
  for (size_t i = 0; i < n; ++i) {
    // Each INSERT names its block in upper case and lies on its layer in lower case.
    std::string upper = names[i], lower = names[i];
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    text += "0\nINSERT\n8\n" + lower + "\n2\n" + upper + "\n10\n" + std::to_string(i) + "\n";
  }
  text += "0\nENDSEC\n0\nEOF\n";
  testkit::fixture_file f("names.dxf", text);
  loaded l(f.path);
  ASSERT_NE(l.d, nullptr) << kit_error_text(l.error);
  ASSERT_EQ(kit_layer_count(l.d), static_cast<short>(n));  // no layer added for the entities' names
  EXPECT_GT(l.d->name_probes, 4 * n);
  EXPECT_LE(l.d->index_probes(), 4 * 20 * n) << l.d->name_probes;
  const std::vector<entity> e = l.model();
  ASSERT_EQ(e.size(), n);
  std::vector<kit_table_record> layers = l.layers();
  for (size_t i = 0; i < n; i += 97) {
    kit_table_record layer;
    ASSERT_TRUE(kit_layer_by_handle(l.d, e[i].h.layer, &layer)) << i;
    EXPECT_EQ(std::string(layer.layer.name), names[i]);
    EXPECT_EQ(layer.layer.colour, static_cast<short>(i % 200 + 1));
    EXPECT_EQ(kit_handle_value(e[i].r.insert.block), kit_handle_value(l.block_named(names[i].c_str()))) << i;
    EXPECT_NE(kit_handle_value(e[i].r.insert.block), 0u) << i;
  }
}

TEST_F(KitHostile, ALoadOpensOnceReadsThroughTheFileFunctionsAndFreesAll) {
  testkit::fixture_file f("counted.dxf", small_drawing().ascii());
  reset_counts();
  {
    loaded l(f.path);
    ASSERT_NE(l.d, nullptr);
    EXPECT_EQ(count().file_opens, 1);
    EXPECT_EQ(count().file_closes, 1);
    EXPECT_EQ(count().hook_opens, 0);
    EXPECT_GE(count().file_reads, 1);
    EXPECT_GT(count().live_blocks, 0);
  }
  EXPECT_EQ(count().live_blocks, 0);
  EXPECT_EQ(count().allocations, count().frees);
  // Start-up opens the initialisation file through the hooks and reads one line.
  reset_counts();
  ASSERT_TRUE(start());
  EXPECT_EQ(count().hook_opens, 1);
  EXPECT_EQ(count().hook_lines, 1);
  EXPECT_EQ(count().file_closes, 1);
}

}  // namespace
