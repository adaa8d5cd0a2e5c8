// The DXF loader through the kit's operations: the fields of each entity, the
// lists, the tables, the variable data, ASCII and binary alike.
#include "kit_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

using namespace kit_test;

namespace {

// The literal has more digits than a double can hold, so it rounds to the double nearest pi.
// Expected angles are worked out from it the way the file gives them, in degrees: 350 becomes 350
// * pi / 180, about 6.109.
const double pi = 3.14159265358979323846;

// Each test gets a kit started for it alone. When start() fails, the ASSERT in SetUp keeps the
// test body from running, though TearDown still does. Drawings held by locals of a test are gone
// before kit_shutdown runs, since the body's scope ends first; a drawing made by hand has to be
// unloaded in the body.
class KitDxf : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(start()); }
  void TearDown() override { kit_shutdown(); }
};

// The text made here has an ENTITIES section and no TABLES, so layers that the entities name are
// declared nowhere in it. Tests that look at layers after using this helper therefore see the ones
// the loader adds by itself.
dxf_groups entities(const dxf_groups& body) { return file_of(section("ENTITIES", body)); }

// Used to check the samples of the large drawing against the names they were written with. A name
// missing from the table gives KIT_TYPE_OTHER, so a kind added to that test must be added here
// too, or the comparison fails although the loader read it rightly.
short type_of_name(const std::string& name) {
  const std::pair<const char*, short> types[] = {
      {"TEXT", KIT_TYPE_TEXT},     {"MTEXT", KIT_TYPE_MTEXT},   {"POINT", KIT_TYPE_POINT},
      {"DIMENSION", KIT_TYPE_DIMENSION}, {"HATCH", KIT_TYPE_HATCH}, {"ATTDEF", KIT_TYPE_ATTDEF},
      {"REGION", KIT_TYPE_REGION}, {"VIEWPORT", KIT_TYPE_VIEWPORT}};
  for (const auto& t : types)
    if (name == t.first) return t.second;
  return KIT_TYPE_OTHER;
}

// Builds a LINE along x, with y and z at 0. std::to_string writes six decimals, so 1.25 goes out
// as "1.250000" and a coordinate that needs more digits would be rounded before the loader sees
// it. An empty handle still writes group 5, with an empty value. Starting with group 0 lets the
// result be appended behind another entity and end it.
dxf_groups line(const char* handle, const char* layer, double x0, double x1) {
  dxf_groups g;
  g.add(0, "LINE").add(5, handle).add(8, layer).add(10, std::to_string(x0)).add(20, "0").add(30, "0");
  g.add(11, std::to_string(x1)).add(21, "0").add(31, "0");
  return g;
}

// One file holds eight entities, and e[0] to e[7] below follow the order they are added in. Groups
// are left out here and there on purpose of the checks: the first LINE has no colour and no
// extrusion, so 256 and a z of 1.0 can only be defaults.
TEST_F(KitDxf, BasicEntitiesCarryTheirFields) {
  dxf_groups g;
  g.add(line("10", "WALLS", 1, 2));
  g.add(0, "LINE").add(5, "11").add(8, "0").add(62, "5").add(39, "2.5").add(210, "0").add(220, "0").add(230, "-1");
  g.add(10, "1").add(20, "2").add(30, "3").add(11, "4").add(21, "5").add(31, "6");
  g.add(0, "CIRCLE").add(8, "0").add(10, "1").add(20, "2").add(30, "3").add(40, "4");
  // The arc runs through zero: its end, 10, is less than its start, 350. The record must keep both
  // as given, about 6.109 and 0.175 in radians, without adding a full turn to the end.
  g.add(0, "ARC").add(8, "0").add(10, "0").add(20, "0").add(30, "0").add(40, "1").add(50, "350").add(51, "10");
  g.add(0, "ELLIPSE").add(8, "0").add(10, "1").add(20, "1").add(30, "0").add(11, "2").add(21, "0").add(31, "0");
  g.add(40, "0.5").add(41, "0.1").add(42, "3");
  // Only the first corner has a z, group 30 with 7. Group 13 is left out, so corner[3] has to come
  // from corner[2], which is (0, 1, 7). A corner left at its zero default would show as y = 0 in
  // the check on corner[3][1].
  g.add(0, "SOLID").add(8, "0").add(10, "0").add(20, "0").add(30, "7").add(11, "1").add(21, "0");
  g.add(12, "0").add(22, "1");  // no fourth corner, corners 2 and 3 without z
  g.add(0, "3DFACE").add(8, "0").add(70, "5");
  // Codes 10 to 13, 20 to 23 and 30 to 33 carry x, y and z of the four corners, so corner k is (k,
  // 1, 2). Here the fourth corner is given, and its x of 3 shows that it is not a copy of the
  // third.
  for (int k = 0; k < 4; ++k) g.add(10 + k, std::to_string(k)).add(20 + k, "1").add(30 + k, "2");
  g.add(0, "3DLINE").add(8, "0").add(10, "1").add(20, "1").add(30, "1").add(11, "2").add(21, "2").add(31, "2");
  loaded_text t("basic.dxf", entities(g).ascii());
  ASSERT_NE(t.d, nullptr) << kit_error_text(t.error);
  auto e = t.model();
  ASSERT_EQ(e.size(), 8u);

  EXPECT_EQ(e[0].h.type, KIT_TYPE_LINE);
  EXPECT_EQ(kit_handle_value(e[0].h.handle), 0x10u);
  EXPECT_EQ(e[0].h.colour, 256);  // BYLAYER when the file gives none
  EXPECT_EQ(e[0].h.extrusion[2], 1.0);
  EXPECT_EQ(e[0].r.line.start[0], 1.0);
  EXPECT_EQ(e[0].r.line.end[0], 2.0);
  // The entity's header holds its layer as a handle, not as a name. The name is reached through
  // the drawing's layer table, which here has "WALLS" only because the LINE named it.
  kit_table_record layer;
  ASSERT_TRUE(kit_layer_by_handle(t.d, e[0].h.layer, &layer));
  EXPECT_STREQ(layer.layer.name, "WALLS");

  EXPECT_EQ(e[1].h.colour, 5);
  EXPECT_EQ(e[1].h.thickness, 2.5);
  EXPECT_EQ(e[1].h.extrusion[2], -1.0);
  EXPECT_EQ(e[1].r.line.end[2], 6.0);

  EXPECT_EQ(e[2].h.type, KIT_TYPE_CIRCLE);
  EXPECT_EQ(e[2].r.circle.radius, 4.0);
  EXPECT_EQ(e[2].r.circle.centre[2], 3.0);

  EXPECT_EQ(e[3].h.type, KIT_TYPE_ARC);  // degrees in the file, radians in the record
  // The conversion from degrees multiplies and divides, and the loader may round at other steps
  // than this expression does, so angles are compared within 1e-12 where plain coordinates are
  // compared exactly.
  EXPECT_NEAR(e[3].r.circle.start_angle, 350 * pi / 180, 1e-12);
  EXPECT_NEAR(e[3].r.circle.end_angle, 10 * pi / 180, 1e-12);

  EXPECT_EQ(e[4].h.type, KIT_TYPE_ELLIPSE);
  EXPECT_EQ(e[4].r.ellipse.major_axis[0], 2.0);
  EXPECT_EQ(e[4].r.ellipse.ratio, 0.5);
  EXPECT_EQ(e[4].r.ellipse.start_param, 0.1);
  EXPECT_EQ(e[4].r.ellipse.end_param, 3.0);

  EXPECT_EQ(e[5].h.type, KIT_TYPE_SOLID);  // 2D corners at the elevation; corner 4 = corner 3
  EXPECT_EQ(e[5].r.corners.corner[1][2], 7.0);
  EXPECT_EQ(e[5].r.corners.corner[2][2], 7.0);
  EXPECT_EQ(e[5].r.corners.corner[3][1], 1.0);
  EXPECT_EQ(e[5].r.corners.corner[3][2], 7.0);

  EXPECT_EQ(e[6].h.type, KIT_TYPE_3DFACE);
  EXPECT_EQ(e[6].r.corners.corner[3][0], 3.0);
  EXPECT_EQ(e[6].r.corners.invisible_edges, 5);

  EXPECT_EQ(e[7].h.type, KIT_TYPE_3DLINE);
  EXPECT_EQ(e[7].r.line.end[2], 2.0);
}

// A list is a position in the block's entities that kit_next_entity moves on. The test follows
// that one position through the end, a re-read by handle, a failed re-read and a rewind, so the
// order of the calls matters: each expected handle depends on where the call before left the list.
TEST_F(KitDxf, ListsRewindCountAndReReadByHandle) {
  dxf_groups g;
  g.add(line("A1", "0", 0, 1)).add(line("A2", "0", 1, 2)).add(line("A3", "0", 2, 3));
  loaded_text t("lists.dxf", entities(g).ascii());
  ASSERT_NE(t.d, nullptr);
  kit_handle ms = t.model_space();
  EXPECT_EQ(kit_block_entity_count(t.d, ms), 3);
  kit_list* l = kit_block_entity_list(t.d, ms);
  ASSERT_NE(l, nullptr);
  kit_entity_header h;
  kit_entity_record r;
  kit_rewind_list(l);
  ASSERT_TRUE(kit_next_entity(l, &h, &r));
  ASSERT_TRUE(kit_next_entity(l, &h, &r));
  ASSERT_TRUE(kit_next_entity(l, &h, &r));
  EXPECT_FALSE(kit_next_entity(l, &h, &r));
  // Re-reading the first puts the list right behind it.
  ASSERT_TRUE(kit_read_entity_at(t.d, l, kit_make_handle(0xA1), &h, &r));
  // The list had run to its end before this re-read of 0xA1. Were the position left alone, the
  // next call would find nothing; it must give 0xA2 instead.
  EXPECT_EQ(r.line.start[0], 0.0);
  ASSERT_TRUE(kit_next_entity(l, &h, &r));
  EXPECT_EQ(kit_handle_value(h.handle), 0xA2u);
  // A handle that is not in the list leaves the list where it was.
  EXPECT_FALSE(kit_read_entity_at(t.d, l, kit_make_handle(0xFFFF), &h, &r));
  // The last entity handed out was 0xA2, and the failed search for 0xFFFF must not have moved the
  // list to its start or its end. So 0xA3 comes next, not 0xA1 and not a failure.
  ASSERT_TRUE(kit_next_entity(l, &h, &r));
  EXPECT_EQ(kit_handle_value(h.handle), 0xA3u);
  kit_rewind_list(l);
  ASSERT_TRUE(kit_next_entity(l, &h, &r));
  EXPECT_EQ(kit_handle_value(h.handle), 0xA1u);
  // No such block.
  EXPECT_EQ(kit_block_entity_list(t.d, kit_make_handle(0x999)), nullptr);
  EXPECT_EQ(kit_block_entity_count(t.d, kit_make_handle(0x999)), 0);
}

// Two LINEs have no handle and two share the handle B. The first two are read before B turns up,
// yet the handles they end with must not be B, because the first entity that names B in the file
// keeps it. Only the second bearer of B gets another one.
TEST_F(KitDxf, EntitiesWithoutHandlesGetUniqueOnesAndDuplicatesAreRenamed) {
  dxf_groups g;
  g.add(0, "LINE").add(8, "0").add(0, "LINE").add(8, "0");
  g.add(line("B", "0", 0, 1)).add(line("B", "0", 5, 6));
  loaded_text t("handles.dxf", entities(g).ascii());
  ASSERT_NE(t.d, nullptr);
  auto e = t.model();
  ASSERT_EQ(e.size(), 4u);
  // With four entities this compares six pairs. Starting j behind i leaves out the comparison of
  // an entity with itself, which would fail.
  for (size_t i = 0; i < e.size(); ++i)
    for (size_t j = i + 1; j < e.size(); ++j)
      EXPECT_NE(kit_handle_value(e[i].h.handle), kit_handle_value(e[j].h.handle));
  EXPECT_EQ(kit_handle_value(e[2].h.handle), 0xBu);
  // Each handle re-reads its own entity.
  kit_list* l = kit_block_entity_list(t.d, t.model_space());
  kit_entity_header h;
  kit_entity_record r;
  // e[3] is the LINE that lost its handle B. Reading it back by its new handle has to give its own
  // x of 5; an x of 0 would mean that the handle still leads to the first B.
  ASSERT_TRUE(kit_read_entity_at(t.d, l, e[3].h.handle, &h, &r));
  EXPECT_EQ(r.line.start[0], 5.0);
}

TEST_F(KitDxf, LayersInFileOrderWithOffColourAndImplicitLayers) {
  dxf_groups tables;
  tables.add(0, "TABLE").add(2, "LAYER").add(70, "3");
  tables.add(0, "LAYER").add(5, "20").add(2, "0").add(70, "0").add(62, "7");
  // Two separate things are carried here. Bit 1 of group 70 makes the layer frozen, and the
  // negative colour makes it off, while the record keeps the colour as -3 with its sign. In the
  // next layer bit 4 means locked.
  tables.add(0, "LAYER").add(5, "21").add(2, "Hidden").add(70, "1").add(62, "-3");
  tables.add(0, "LAYER").add(5, "22").add(2, "Locked").add(70, "4").add(62, "2");
  tables.add(0, "ENDTAB");
  // The LTYPE table has a named record with a group 62 as well. It must not be taken for a layer:
  // the file lists three, and the only fourth one allowed below is "Unlisted".
  tables.add(0, "TABLE").add(2, "LTYPE").add(0, "LTYPE").add(2, "DASHED").add(62, "99").add(0, "ENDTAB");
  tables.add(0, "TABLE").add(2, "VIEW");
  tables.add(0, "VIEW").add(5, "30").add(2, "Front").add(11, "0").add(21, "-1").add(31, "0");
  tables.add(12, "1").add(22, "2").add(32, "3").add(42, "35");
  // This view has nothing but a name, which leaves its direction and lens to the defaults checked
  // at the end. It also follows a view with values for both, so values carried over from "Front",
  // a lens of 35 for one, would be noticed.
  tables.add(0, "VIEW").add(2, "Plain");
  tables.add(0, "ENDTAB");
  dxf_groups ents;
  ents.add(line("40", "hidden", 0, 1));  // names compare without case
  ents.add(line("41", "Unlisted", 0, 1));
  loaded_text t("layers.dxf", file_of(section("TABLES", tables).add(section("ENTITIES", ents))).ascii());
  ASSERT_NE(t.d, nullptr) << kit_error_text(t.error);
  auto layers = t.layers();
  ASSERT_EQ(layers.size(), 4u);
  EXPECT_STREQ(layers[0].layer.name, "0");
  EXPECT_STREQ(layers[1].layer.name, "Hidden");
  EXPECT_EQ(layers[1].layer.colour, -3);
  EXPECT_TRUE(layers[1].layer.off);
  EXPECT_TRUE(layers[1].layer.frozen);
  EXPECT_TRUE(layers[2].layer.locked);
  EXPECT_EQ(kit_handle_value(layers[2].layer.handle), 0x22u);
  EXPECT_STREQ(layers[3].layer.name, "Unlisted");  // added as CAD programs do
  EXPECT_EQ(layers[3].layer.colour, 7);
  auto e = t.model();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(kit_handle_value(e[0].h.layer), 0x21u);
  EXPECT_EQ(kit_handle_value(e[1].h.layer), kit_handle_value(layers[3].layer.handle));

  // The walk over views is kept by the drawing and has no list object of its own, so it is put
  // back to the first view before it starts. After the two views the next call returns false.
  kit_rewind_views(t.d);
  ASSERT_EQ(kit_view_count(t.d), 2);
  kit_table_record v;
  ASSERT_TRUE(kit_next_view(t.d, &v));
  EXPECT_STREQ(v.view.name, "Front");
  EXPECT_EQ(v.view.direction[1], -1.0);
  EXPECT_EQ(v.view.target[2], 3.0);
  EXPECT_EQ(v.view.lens, 35.0);
  ASSERT_TRUE(kit_next_view(t.d, &v));
  EXPECT_EQ(v.view.direction[2], 1.0);  // defaults: looking down z, lens 50
  EXPECT_EQ(v.view.lens, 50.0);
  EXPECT_FALSE(kit_next_view(t.d, &v));
}

// Entities going back and forth over more layers than the loader keeps at
// hand, their names in other cases, each keep the layer they name.
TEST_F(KitDxf, EntitiesOverManyLayersKeepTheirOwn) {
  // Layer k gets the handle 0x100 + k, so the expected handle follows from the number in the name:
  // "Layer17" must lead to 0x111. Names such as "Layer1" and "Layer17" also begin alike, so
  // comparing less than the whole name would mix them up.
  const int layer_count = 40;
  dxf_groups tables;
  tables.add(0, "TABLE").add(2, "LAYER");
  for (int k = 0; k < layer_count; ++k) {
    char handle[16];
    std::snprintf(handle, sizeof handle, "%X", 0x100 + k);
    tables.add(0, "LAYER").add(5, handle).add(2, "Layer" + std::to_string(k)).add(70, "0").add(62, "1");
  }
  tables.add(0, "ENDTAB");
  struct use {
    int layer;
    const char* prefix;  // the name's case in the entity
  };
  // The order returns to layers after others have come between, in changed case. Layers 1, 17 and
  // 33 have the same low four bits in their number, as do 0 and 16; a small store picked by those
  // bits would see them push one another out, and an entry reused without comparing its name would
  // give a wrong handle.
  const use uses[] = {{0, "Layer"}, {1, "LAYER"}, {0, "layer"}, {17, "Layer"}, {33, "lAyEr"}, {1, "Layer"},
                      {39, "LAYER"}, {17, "layer"}, {2, "Layer"}, {33, "Layer"}, {0, "Layer"}, {16, "LAYER"}};
  dxf_groups ents;
  int round = 0;
  // Three passes over twelve uses give 36 entities. round runs on across the passes, so the
  // handles go from 0x1000 to 0x1023 without repeating and stay below the 0x2000 used for the last
  // three.
  for (int pass = 0; pass < 3; ++pass)
    for (const use& u : uses) {
      char handle[16];
      std::snprintf(handle, sizeof handle, "%X", 0x1000 + round++);
      ents.add(line(handle, (u.prefix + std::to_string(u.layer)).c_str(), 0, 1));
    }
  // "Extra" is in no table and comes twice in different case: the first adds a layer and the
  // second must find that one. "Layer5" behind them checks that a layer from the table, not used
  // by an entity until now, is still found after one was added.
  ents.add(line("2000", "Extra", 0, 1)).add(line("2001", "EXTRA", 0, 1)).add(line("2002", "Layer5", 0, 1));
  loaded_text t("many_layers.dxf", file_of(section("TABLES", tables).add(section("ENTITIES", ents))).ascii());
  ASSERT_NE(t.d, nullptr) << kit_error_text(t.error);
  auto e = t.model();
  const size_t n = sizeof uses / sizeof uses[0];
  ASSERT_EQ(e.size(), 3 * n + 3);
  // k % n leads back to the use an entity was made from. Entity 15 is uses[3] in the second pass,
  // layer 17, so its layer handle is 0x111.
  for (size_t k = 0; k < 3 * n; ++k)
    EXPECT_EQ(kit_handle_value(e[k].h.layer), 0x100u + uses[k % n].layer) << "entity " << k;
  auto layers = t.layers();
  ASSERT_EQ(layers.size(), static_cast<size_t>(layer_count) + 1);  // one added for "Extra"
  EXPECT_STREQ(layers.back().layer.name, "Extra");
  EXPECT_EQ(kit_handle_value(e[3 * n].h.layer), kit_handle_value(layers.back().layer.handle));
  EXPECT_EQ(kit_handle_value(e[3 * n + 1].h.layer), kit_handle_value(layers.back().layer.handle));
  EXPECT_EQ(kit_handle_value(e[3 * n + 2].h.layer), 0x105u);
}

// The name of 1500 characters is longer than the record's field. What comes back has KIT_NAME_SIZE
// - 1 characters, which leaves the last place for the closing zero; without that zero strlen would
// run past the field.
TEST_F(KitDxf, LongLayerNamesAreKeptToTheRecordSize) {
  std::string name(1500, 'L');
  dxf_groups g;
  g.add(line("1", name.c_str(), 0, 1));
  loaded_text t("longname.dxf", entities(g).ascii());
  ASSERT_NE(t.d, nullptr);
  auto layers = t.layers();
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(std::strlen(layers[0].layer.name), KIT_NAME_SIZE - 1);
}

// Wraps a body in BLOCK and ENDBLK with the base point (1, 2, 3). The block's own handle is the
// one in group 330, not the B0 of the BLOCK entity; passing "0" for record describes a block
// without one. B0 and B1 are the same for every block built here, so a file with several blocks
// also has repeated entity handles. The body must begin with a group 0.
dxf_groups block_def(const char* name, const char* record, const dxf_groups& body) {
  dxf_groups b;
  b.add(0, "BLOCK").add(5, "B0").add(330, record).add(8, "0").add(2, name).add(70, "0");
  b.add(10, "1").add(20, "2").add(30, "3");
  b.add(body);
  b.add(0, "ENDBLK").add(5, "B1").add(330, record).add(8, "0");
  return b;
}

// Every number reads as the nearest double, as strtod gives it, whatever its
// form: few digits or many, with a fraction or an exponent, signed or not.
TEST_F(KitDxf, NumbersReadAsTheNearestDouble) {
  // The list covers forms and limits: a bare point at either end, leading zeros, a plus sign and
  // more digits than a double holds. 9007199254740993 is 2^53 + 1, halfway between two doubles,
  // and must go to the even one, 9007199254740992.
  std::vector<std::string> texts = {"0", "-0", "5.", ".5", "-.5", "+1.25", "007.100", "123456789012345",
                                    "1234567890123456", "0.000000000000001", "9007199254740993", "1e3",
                                    "-2.5E-3", "0.1", "0.3", "2.675", "1.0000000000000002"};
  std::mt19937_64 random(12345);
  const char* formats[] = {"%.6f", "%.3f", "%.15g", "%.17g", "%.12f", "%.1f"};
  for (int i = 0; i < 3000; ++i) {
    // random() % 14 - 6 gives exponents from -6 to 7, and x is a fraction between -1 and 1 times
    // that power of ten. At most that is 1e7 in size, which "%.12f" prints in 22 characters with
    // the sign, so the 64 bytes of b suffice.
    const double magnitude = std::pow(10.0, static_cast<int>(random() % 14) - 6);
    const double x = (static_cast<double>(random() % 2000001) - 1000000.0) / 1000000.0 * magnitude;
    char b[64];
    std::snprintf(b, sizeof b, formats[i % 6], x);
    texts.push_back(b);
  }
  dxf_groups g;
  // Each text becomes group 10 of a LINE of its own, so entity i holds the reading of texts[i] and
  // a mismatch can name the text. The 17 fixed forms and 3000 printed ones make 3017 entities in
  // one load.
  for (const std::string& t : texts) g.add(0, "LINE").add(8, "0").add(10, t).add(11, "1");
  loaded_text l("numbers.dxf", entities(g).ascii());
  ASSERT_NE(l.d, nullptr) << kit_error_text(l.error);
  auto e = l.model();
  ASSERT_EQ(e.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const double want = std::strtod(texts[i].c_str(), nullptr);
    // The bytes are compared, not the values. With == a "-0" read as 0 would pass; here its sign
    // bit has to match what strtod gives, and a result off by the last bit fails too.
    EXPECT_EQ(std::memcmp(&e[i].r.line.start[0], &want, sizeof want), 0) << texts[i];
  }
}

TEST_F(KitDxf, TheDrawingDescribesItselfAndWalksItsBlocks) {
  dxf_groups blocks;
  blocks.add(block_def("DOOR", "50", line("60", "0", 0, 1)));
  loaded_text t("described.dxf",
                file_of(header("AC1015").add(section("BLOCKS", blocks)).add(section("ENTITIES", line("61", "0", 0, 1))))
                    .ascii());
  ASSERT_NE(t.d, nullptr) << kit_error_text(t.error);
  kit_drawing_info info;
  ASSERT_TRUE(kit_describe_drawing(t.d, &info));
  EXPECT_STREQ(info.version, "AC1015");
  EXPECT_EQ(info.dwg, 0);
  EXPECT_EQ(info.memory, t.d->memory());
  // The count is held against the drawing's own vector first and the plain number second. The file
  // defines DOOR alone; model space is made by the loader and, as the order checked here shows,
  // comes behind the blocks of the file.
  ASSERT_EQ(info.block_count, static_cast<int32_t>(t.d->blocks.size()));
  ASSERT_EQ(info.block_count, 2);  // DOOR, then model space
  kit_table_record r;
  // kit_block_at numbers blocks as the drawing's vector does. The loop checks the handle and the
  // name at every index, so a change in the order of one without the other is caught.
  for (int32_t b = 0; b < info.block_count; ++b) {
    ASSERT_TRUE(kit_block_at(t.d, b, &r));
    EXPECT_EQ(kit_handle_value(r.block.handle), t.d->blocks[b].handle);
    EXPECT_STREQ(r.block.name, t.d->name(t.d->blocks[b].name));
  }
  ASSERT_TRUE(kit_block_at(t.d, 0, &r));
  EXPECT_STREQ(r.block.name, "DOOR");
  EXPECT_EQ(r.block.base[0], 1.0);
  EXPECT_EQ(r.block.base[2], 3.0);
  EXPECT_EQ(kit_handle_value(r.block.handle), 0x50u);
  EXPECT_EQ(kit_block_entity_count(t.d, r.block.handle), 3);  // BLOCK, LINE, ENDBLK
  // Valid indices run from 0 to block_count - 1. With two blocks, 2 and -1 are both refused, and
  // so is a null drawing, which also leaves KIT_ERR_ARGUMENT as the last error.
  EXPECT_FALSE(kit_block_at(t.d, info.block_count, &r));
  EXPECT_FALSE(kit_block_at(t.d, -1, &r));
  EXPECT_FALSE(kit_block_at(nullptr, 0, &r));
  EXPECT_EQ(kit_last_error(), KIT_ERR_ARGUMENT);
  EXPECT_FALSE(kit_describe_drawing(t.d, nullptr));
}

// An INSERT in a block names a block defined behind it or one before it:
// both resolve to the block's handle.
TEST_F(KitDxf, InsertsNameBlocksBeforeAndBehindThem) {
  dxf_groups inner;
  // While this INSERT is read, the block LATER has not been defined yet, so its name cannot be
  // turned into a handle at that point. The link has to be made once the blocks are known; made at
  // once, it would stay 0.
  inner.add(0, "INSERT").add(5, "80").add(8, "0").add(2, "LATER");
  dxf_groups blocks;
  blocks.add(block_def("FIRST", "50", line("60", "0", 0, 1)));
  blocks.add(block_def("HOLDER", "51", inner));
  blocks.add(block_def("LATER", "52", line("61", "0", 0, 1)));
  dxf_groups ents;
  // The three references cover a name in other case, a name as defined, and one that no block has.
  // The last must give the handle 0 without making the load fail.
  ents.add(0, "INSERT").add(5, "70").add(8, "0").add(2, "holder");
  ents.add(0, "INSERT").add(5, "71").add(8, "0").add(2, "First");
  ents.add(0, "INSERT").add(5, "72").add(8, "0").add(2, "NONE");
  loaded_text t("inserts.dxf", file_of(section("BLOCKS", blocks).add(section("ENTITIES", ents))).ascii());
  ASSERT_NE(t.d, nullptr) << kit_error_text(t.error);
  auto e = t.model();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(kit_handle_value(e[0].r.insert.block), 0x51u);
  EXPECT_EQ(kit_handle_value(e[1].r.insert.block), 0x50u);
  EXPECT_EQ(kit_handle_value(e[2].r.insert.block), 0u);
  // The list of a block includes its BLOCK and ENDBLK, so the INSERT inside HOLDER is at index 1
  // of three. Its target must be 0x52, the record handle given to LATER.
  auto holder = t.list(e[0].r.insert.block);
  ASSERT_EQ(holder.size(), 3u);
  ASSERT_EQ(holder[1].h.type, KIT_TYPE_INSERT);
  EXPECT_EQ(kit_handle_value(holder[1].r.insert.block), 0x52u);
}

TEST_F(KitDxf, BlocksInsertsAndAttributes) {
  dxf_groups records;
  records.add(0, "TABLE").add(2, "BLOCK_RECORD");
  // The table gives *Model_Space the handle 1F, and the BLOCK further down refers to it by group
  // 330. Together they fix the handle model space must have, where other tests here leave it to
  // the loader.
  records.add(0, "BLOCK_RECORD").add(5, "1F").add(2, "*Model_Space");
  records.add(0, "BLOCK_RECORD").add(5, "50").add(2, "DOOR");
  records.add(0, "ENDTAB");
  dxf_groups blocks;
  blocks.add(0, "BLOCK").add(5, "1A").add(330, "1F").add(2, "*Model_Space").add(10, "0").add(20, "0").add(30, "0");
  blocks.add(0, "ENDBLK").add(5, "1B").add(330, "1F");
  blocks.add(block_def("DOOR", "50", line("60", "0", 0, 1)));
  dxf_groups ents;
  // The name is "door" while the block is DOOR. Group 66 announces attributes, and the ATTRIB and
  // SEQEND that follow are not folded into the INSERT: they come out as list items of their own,
  // which makes four entities with the second INSERT.
  ents.add(0, "INSERT").add(5, "70").add(8, "0").add(66, "1").add(2, "door").add(10, "10").add(20, "20").add(30, "0");
  // Only the x scale is given, so y must stay at its default of 1 and not follow x. The 90 degrees
  // of group 50 come back as pi / 2.
  ents.add(41, "2").add(50, "90");
  ents.add(0, "ATTRIB").add(5, "71").add(8, "0").add(2, "TAG").add(1, "value");
  ents.add(0, "SEQEND").add(5, "72").add(8, "0");
  ents.add(0, "INSERT").add(5, "73").add(8, "0").add(2, "NOWHERE");
  loaded_text t("blocks.dxf",
                file_of(section("TABLES", records).add(section("BLOCKS", blocks)).add(section("ENTITIES", ents)))
                    .ascii());
  ASSERT_NE(t.d, nullptr) << kit_error_text(t.error);
  EXPECT_EQ(kit_handle_value(t.model_space()), 0x1Fu);
  auto e = t.model();  // model space holds neither BLOCK nor ENDBLK
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].h.type, KIT_TYPE_INSERT);
  EXPECT_EQ(kit_handle_value(e[0].r.insert.block), 0x50u);  // by name, without case
  EXPECT_EQ(e[0].r.insert.scale[0], 2.0);
  EXPECT_EQ(e[0].r.insert.scale[1], 1.0);
  EXPECT_NEAR(e[0].r.insert.rotation, pi / 2, 1e-15);
  EXPECT_EQ(e[0].r.insert.has_attribs, 1);
  EXPECT_EQ(e[1].h.type, KIT_TYPE_ATTRIB);
  EXPECT_EQ(e[2].h.type, KIT_TYPE_SEQEND);
  EXPECT_EQ(kit_handle_value(e[3].r.insert.block), 0u);  // no such block
  // The handle 0 of an INSERT without a block may be passed on as it is. It counts as a block with
  // no entities, not as model space.
  EXPECT_EQ(kit_block_entity_count(t.d, e[3].r.insert.block), 0);

  auto b = t.list(e[0].r.insert.block);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].h.type, KIT_TYPE_BLOCK);
  EXPECT_EQ(b[0].r.block.base[2], 3.0);
  EXPECT_EQ(kit_handle_value(b[0].r.block.block), 0x50u);
  EXPECT_EQ(b[1].h.type, KIT_TYPE_LINE);
  EXPECT_EQ(b[2].h.type, KIT_TYPE_ENDBLK);
  EXPECT_EQ(kit_block_entity_count(t.d, e[0].r.insert.block), 3);
}

TEST_F(KitDxf, R12BlocksWithoutRecordsAndPaperSpace) {
  dxf_groups blocks;
  // The record is "0" and the LINE has an empty handle, as a file without BLOCK_RECORD entries
  // would have it. The INSERT must nevertheless lead to the block, so the loader has to supply a
  // handle that is not 0.
  blocks.add(block_def("PART", "0", line("", "0", 0, 1)));
  dxf_groups ents;
  ents.add(0, "INSERT").add(8, "0").add(2, "PART");
  ents.add(0, "LINE").add(8, "0").add(67, "1").add(10, "0").add(11, "1");
  // A paper-space polyline keeps its vertices and SEQEND in its list.
  ents.add(0, "POLYLINE").add(8, "0").add(67, "1").add(66, "1");
  // Neither the VERTEX nor the SEQEND has a group 67; only their POLYLINE does. They must take its
  // space. Read by themselves they would land in model space, giving three entities there and two
  // in paper space where the test wants one and four.
  ents.add(0, "VERTEX").add(8, "0").add(10, "0").add(0, "SEQEND").add(8, "0");
  loaded_text t("r12blocks.dxf", file_of(header("AC1009").add(section("BLOCKS", blocks)).add(section("ENTITIES", ents))).ascii());
  ASSERT_NE(t.d, nullptr) << kit_error_text(t.error);
  auto e = t.model();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].h.space, KIT_MODEL_SPACE);
  auto b = t.list(e[0].r.insert.block);
  ASSERT_EQ(b.size(), 3u);
  kit_handle ps;
  ASSERT_TRUE(kit_header_block_handle(t.d, &ps, KIT_PAPER_SPACE));
  auto p = t.list(ps);
  ASSERT_EQ(p.size(), 4u);
  for (const auto& x : p) EXPECT_EQ(x.h.space, KIT_PAPER_SPACE);
  EXPECT_EQ(p[3].h.type, KIT_TYPE_SEQEND);
  EXPECT_STREQ(t.d->version, "AC1009");
}

TEST_F(KitDxf, PolylinesInEveryVariant) {
  dxf_groups g;
  // 2D with default widths and bulges.
  g.add(0, "POLYLINE").add(5, "1").add(8, "0").add(66, "1").add(10, "0").add(20, "0").add(30, "4.5");
  // The widths 0.25 and 0.5 stand on the polyline as defaults. The first vertex gives none and
  // must receive them; the second has its own 2 and 3, which win. The vertices have no z either
  // and take the elevation 4.5.
  g.add(70, "1").add(40, "0.25").add(41, "0.5");
  g.add(0, "VERTEX").add(8, "0").add(10, "0").add(20, "0").add(42, "1");
  g.add(0, "VERTEX").add(8, "0").add(10, "1").add(20, "0").add(40, "2").add(41, "3");
  g.add(0, "SEQEND").add(8, "0");
  // 3D.
  g.add(0, "POLYLINE").add(8, "0").add(70, "8");
  g.add(0, "VERTEX").add(8, "0").add(10, "1").add(20, "2").add(30, "3").add(70, "32");
  g.add(0, "SEQEND").add(8, "0");
  // Polygon mesh 2 x 2.
  g.add(0, "POLYLINE").add(8, "0").add(70, "16").add(71, "2").add(72, "2");
  for (int k = 0; k < 4; ++k) g.add(0, "VERTEX").add(8, "0").add(10, std::to_string(k)).add(70, "64");
  g.add(0, "SEQEND").add(8, "0");
  // Polyface mesh: 3 vertices, one face with an invisible edge.
  g.add(0, "POLYLINE").add(8, "0").add(70, "64").add(71, "3").add(72, "1");
  for (int k = 0; k < 3; ++k) g.add(0, "VERTEX").add(8, "0").add(10, std::to_string(k)).add(70, "192");
  // A face has indices in place of a point. They count vertices from 1, and the minus sign on the
  // first marks its edge invisible, so it must be kept as -1. With three indices given, the fourth
  // stays 0 and index_count is 3.
  g.add(0, "VERTEX").add(8, "0").add(70, "128").add(71, "-1").add(72, "2").add(73, "3");
  g.add(0, "SEQEND").add(8, "0");
  loaded_text t("polylines.dxf", entities(g).ascii());
  ASSERT_NE(t.d, nullptr) << kit_error_text(t.error);
  auto e = t.model();
  // The four runs have 4, 3, 6 and 6 entities, 19 in all, so their POLYLINEs are at 0, 4, 7 and
  // 13. That explains the indices below: e[11] is the last mesh vertex, e[17] the face behind its
  // three vertices. Adding an entity to a run shifts those behind it.
  ASSERT_EQ(e.size(), 4u + 3 + 6 + 6);
  EXPECT_EQ(e[0].h.type, KIT_TYPE_POLYLINE);
  EXPECT_EQ(e[0].r.polyline.flags, 1);
  EXPECT_EQ(e[0].r.polyline.elevation, 4.5);
  EXPECT_EQ(e[1].h.type, KIT_TYPE_VERTEX);
  EXPECT_EQ(e[1].r.vertex.bulge, 1.0);
  EXPECT_EQ(e[1].r.vertex.point[2], 4.5);  // at the polyline's elevation
  EXPECT_EQ(e[1].r.vertex.start_width, 0.25);  // the polyline's default widths
  EXPECT_EQ(e[1].r.vertex.end_width, 0.5);
  EXPECT_EQ(e[2].r.vertex.start_width, 2.0);
  EXPECT_EQ(e[2].r.vertex.end_width, 3.0);
  EXPECT_EQ(e[3].h.type, KIT_TYPE_SEQEND);
  EXPECT_EQ(e[4].r.polyline.flags, 8);
  EXPECT_EQ(e[5].r.vertex.flags, 32);
  EXPECT_EQ(e[5].r.vertex.point[2], 3.0);
  EXPECT_EQ(e[7].r.polyline.m_count, 2);
  EXPECT_EQ(e[7].r.polyline.n_count, 2);
  EXPECT_EQ(e[11].r.vertex.point[0], 3.0);
  EXPECT_EQ(e[13].r.polyline.flags, 64);
  const kit_vertex_fields& face = e[17].r.vertex;
  EXPECT_EQ(face.flags, 128);
  ASSERT_EQ(face.index_count, 3);
  EXPECT_EQ(face.indices[0], -1);
  EXPECT_EQ(face.indices[2], 3);
  EXPECT_EQ(face.indices[3], 0);
  EXPECT_EQ(e[18].h.type, KIT_TYPE_SEQEND);
}

// The POLYLINE's flags decide what its vertices are, whatever their own
// group 70 says (DXF libraries write 0): 3D, mesh, polyface vertex or face.
TEST_F(KitDxf, VerticesAreOfTheirPolylinesKind) {
  // In the expected flags 32 stands for a 3D vertex, 64 for a mesh vertex, 192 for a polyface
  // vertex and 128 for a face. Bits that tell no kind survive: 16 in a 3D polyline becomes 16 + 32
  // = 48. In a 2D one the stray 224, which is 32 + 64 + 128, is cleared to 0. In a polyface,
  // indices make a vertex a face, and so does 128 without 64.
  struct vertex_case {
    const char* what;
    const char* polyline_flags;
    const char* vertex_flags;
    bool indices;  // the vertex carries groups 71 to 73
    short expected;
  } cases[] = {
      {"3D, no flag", "8", "0", false, 32},
      {"3D, closed, no flag", "9", "0", false, 32},
      {"3D, spline frame point kept as such", "12", "16", false, 48},
      {"3D, mesh flag of another kind", "8", "64", false, 32},
      {"mesh, no flag", "16", "0", false, 64},
      {"mesh, 3D flag", "16", "32", false, 64},
      {"polyface vertex, no flag", "64", "0", false, 192},
      {"polyface vertex, 64 only", "64", "64", false, 192},
      {"polyface face, no flag", "64", "0", true, 128},
      {"polyface face, 128", "64", "128", true, 128},
      {"polyface face without indices", "64", "128", false, 128},
      {"2D, stray kind flags", "0", "224", false, 0},
      {"2D, curve-fit vertex", "2", "1", false, 1},
  };
  for (const vertex_case& c : cases) {
    dxf_groups g;
    // Groups 71 and 72 are the same in every case, so the kind can only come from group 70.
    g.add(0, "POLYLINE").add(8, "0").add(66, "1").add(70, c.polyline_flags).add(71, "2").add(72, "1");
    g.add(0, "VERTEX").add(8, "0").add(10, "1").add(20, "2").add(30, "3").add(70, c.vertex_flags);
    if (c.indices) g.add(71, "1").add(72, "2").add(73, "-3");
    g.add(0, "SEQEND").add(8, "0");
    // A VERTEX outside a polyline is handed out as it stands.
    g.add(0, "VERTEX").add(8, "0").add(70, c.vertex_flags);
    loaded_text t("vertexkind.dxf", entities(g).ascii());
    ASSERT_NE(t.d, nullptr) << c.what;
    auto e = t.model();
    ASSERT_EQ(e.size(), 4u) << c.what;
    EXPECT_EQ(e[1].r.vertex.flags, c.expected) << c.what;
    EXPECT_EQ(e[1].r.vertex.point[0], 1.0) << c.what;
    EXPECT_EQ(e[1].r.vertex.index_count, c.indices ? 3 : 0) << c.what;
    // The last VERTEX stands behind SEQEND, so the polyline before it must have no more say in it.
    // Its flags come back unchanged: 224 gives 0 inside the 2D polyline and 224 here.
    EXPECT_EQ(e[3].r.vertex.flags, std::stoi(c.vertex_flags)) << c.what;
  }
}

// An ACAD_TABLE is the INSERT of its block, as R13 and R14 write it; the
// table's own groups (cell texts in group 2, counts in 70 and 71) are not
// taken for the reference's.
TEST_F(KitDxf, ATableIsTheInsertOfItsBlock) {
  dxf_groups blocks;
  // The block is written with the record "0", so its handle is the loader's choice. The check
  // below asks the drawing for it by name and does not count on a number.
  blocks.add(block_def("*T1", "0", line("61", "0", 0, 1)));
  dxf_groups ents;
  ents.add(0, "ACAD_TABLE").add(5, "80").add(330, "1F").add(100, "AcDbEntity").add(8, "GRID").add(62, "3");
  // These are the groups that do belong to the reference: the block's name, the point (5, 6, 0)
  // and an x scale of 2. The next group 100 ends them.
  ents.add(100, "AcDbBlockReference").add(2, "*T1").add(10, "5").add(20, "6").add(30, "0").add(41, "2");
  ents.add(100, "AcDbTable").add(342, "29B").add(11, "1").add(21, "0").add(31, "0").add(90, "22").add(91, "3");
  // For an INSERT, 66, 70, 71 and 44 mean attributes, columns, rows and column spacing. Taken that
  // way here they would give 4 columns, 5 rows and a spacing of 7, where the checks want 1, 1 and
  // 0.
  ents.add(92, "2").add(141, "4.5").add(142, "9").add(66, "1").add(70, "4").add(71, "5").add(44, "7");
  // These codes repeat ones already read for the reference. If the later value won, the block's
  // name would be the cell's text, the point's x 99, the x scale 8 and the rotation 45 degrees.
  // The LINE added next shows that the table's groups end at the next group 0.
  ents.add(171, "1").add(1, "cell").add(2, "a cell's long text").add(10, "99").add(41, "8").add(50, "45");
  ents.add(line("81", "0", 2, 3));
  loaded_text t("table.dxf", file_of(header("AC1015").add(section("BLOCKS", blocks)).add(section("ENTITIES", ents))).ascii());
  ASSERT_NE(t.d, nullptr) << kit_error_text(t.error);
  auto e = t.model();
  ASSERT_EQ(e.size(), 2u);
  ASSERT_EQ(e[0].h.type, KIT_TYPE_INSERT);
  EXPECT_EQ(e[0].h.colour, 3);
  EXPECT_EQ(kit_handle_value(e[0].r.insert.block), kit_handle_value(t.block_named("*T1")));
  EXPECT_EQ(e[0].r.insert.point[0], 5.0);
  EXPECT_EQ(e[0].r.insert.point[1], 6.0);
  EXPECT_EQ(e[0].r.insert.scale[0], 2.0);
  EXPECT_EQ(e[0].r.insert.scale[1], 1.0);
  EXPECT_EQ(e[0].r.insert.rotation, 0.0);
  EXPECT_EQ(e[0].r.insert.has_attribs, 0);
  EXPECT_EQ(e[0].r.insert.columns, 1);
  EXPECT_EQ(e[0].r.insert.rows, 1);
  EXPECT_EQ(e[0].r.insert.column_spacing, 0.0);
  EXPECT_EQ(e[1].h.type, KIT_TYPE_LINE);
  EXPECT_EQ(t.list(e[0].r.insert.block).size(), 3u);
}

// Pairs between sections are read over up to the next SECTION or EOF; a
// section that comes twice adds to what the first gave.
TEST_F(KitDxf, PairsBetweenSectionsAreReadOver) {
  dxf_groups first, second, tables;
  first.add(line("10", "A", 0, 1));
  second.add(line("11", "B", 1, 2));
  tables.add(0, "TABLE").add(2, "LAYER").add(0, "LAYER").add(5, "20").add(2, "C").add(62, "4").add(0, "ENDTAB");
  dxf_groups header_pairs, stray_entity, stray_end;
  header_pairs.add(9, "$ACADVER").add(1, "AC1015").add(9, "$INSBASE").add(10, "0").add(20, "0");
  // A LINE outside a section must leave nothing behind, neither an entity nor the layer "STRAY".
  // The ENDSEC behind it closes nothing and must not stop the reading, nor may the comment group
  // that follows.
  stray_entity.add(0, "LINE").add(8, "STRAY").add(10, "7").add(0, "ENDSEC").add(999, "comment");
  stray_end.add(0, "ENDTAB").add(0, "SEQEND");
  struct {
    const char* what;
    dxf_groups between;
  } cases[] = {{"header pairs", header_pairs}, {"an entity and an ENDSEC", stray_entity}, {"table ends", stray_end}};
  for (const auto& c : cases) {
    dxf_groups f;
    // The stray pairs are put behind each of the three sections, the last time just before EOF.
    // ENTITIES comes twice around TABLES, so the second has to append its LINE to the first's and
    // leave that one in place.
    f.add(section("ENTITIES", first)).add(c.between).add(section("TABLES", tables)).add(c.between);
    f.add(section("ENTITIES", second)).add(c.between).add(0, "EOF");
    loaded_text t("between.dxf", f.ascii());
    ASSERT_NE(t.d, nullptr) << c.what << ": " << kit_error_text(t.error);
    auto e = t.model();
    ASSERT_EQ(e.size(), 2u) << c.what;
    EXPECT_EQ(e[0].r.line.start[0], 0.0) << c.what;
    EXPECT_EQ(e[1].r.line.start[0], 1.0) << c.what;
    std::vector<std::string> names;
    for (const auto& l : t.layers()) names.push_back(l.layer.name);
    // Layers stand in the order they were first met: A was added for the first LINE, C came from
    // the table, and B was added for the second ENTITIES section.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "C", "B"})) << c.what;
    // The same file cut behind its last section ends there too.
    loaded_text cut("between_cut.dxf", f.ascii().substr(0, f.ascii().size() - 6));
    // The cut takes six characters off the end, the length of "0" and "EOF" with a line end each.
    // What remains ends in the stray pairs, without an EOF, and must still load with both LINEs.
    ASSERT_NE(cut.d, nullptr) << c.what << ": " << kit_error_text(cut.error);
    EXPECT_EQ(cut.model().size(), 2u) << c.what;
  }
}

TEST_F(KitDxf, LwpolylineDataAndItsReader) {
  dxf_groups g;
  g.add(0, "LWPOLYLINE").add(5, "9").add(8, "0").add(90, "3").add(70, "1").add(38, "2").add(39, "0.5");
  // The three vertices are uneven: the first has widths, the second a bulge, the third neither. A
  // new group 10 starts the next vertex, so a 40 or 42 belongs to the point before it, and what a
  // vertex leaves out is 0.
  g.add(10, "0").add(20, "0").add(40, "1").add(41, "2");
  g.add(10, "5").add(20, "0").add(42, "0.5");
  g.add(10, "5").add(20, "5");
  g.add(0, "LWPOLYLINE").add(8, "0").add(43, "2").add(10, "1").add(20, "1").add(10, "2").add(20, "2");
  loaded_text t("lw.dxf", entities(g).ascii());
  ASSERT_NE(t.d, nullptr);
  auto e = t.model();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].h.type, kit_lwpolyline_type(t.d));
  EXPECT_EQ(e[0].h.thickness, 0.5);
  const kit_lwpolyline_fields& f = e[0].r.lwpolyline;
  EXPECT_EQ(f.vertex_count, 3);
  // The record's flags are not the file's group 70. The first polyline has 1 there and comes out
  // as 512 | 16 | 32, which is 560; the second has no group 70 and comes out as 4, beside its
  // constant width.
  EXPECT_EQ(f.flags, 512 | 16 | 32);
  EXPECT_EQ(f.elevation, 2.0);
  // Five values for each vertex: x, y, bulge, start width, end width. The second vertex is thus 5,
  // 0, 0.5, 0, 0. The other polyline has no bulges and no widths of single vertices, so its data
  // is shortened to x and y; a reader of the data must go by what the polyline has.
  std::vector<double> want = {0, 0, 0, 1, 2, 5, 0, 0.5, 0, 0, 5, 5, 0, 0, 0};
  EXPECT_EQ(blob(f.data), want);
  EXPECT_EQ(e[1].r.lwpolyline.flags, 4);
  EXPECT_EQ(e[1].r.lwpolyline.constant_width, 2.0);
  EXPECT_EQ(blob(e[1].r.lwpolyline.data), (std::vector<double>{1, 1, 2, 2}));

  // The reader: position, seek back, and no read past the end.
  kit_data_reader* r = kit_open_data_reader(e[1].r.lwpolyline.data);
  ASSERT_NE(r, nullptr);
  // The 9s are marks that no value in the data equals, so a read that reports success without
  // writing would be seen.
  double p[3] = {9, 9, 9};
  ASSERT_TRUE(kit_read_point2(r, p));
  int32_t at = kit_reader_position(r);
  // Positions are in bytes: one 2D point is two doubles, 16 bytes. The data of this polyline is 32
  // bytes long, so the second point ends it and the read of one more double must fail.
  EXPECT_EQ(at, 16);
  ASSERT_TRUE(kit_read_point2(r, p));
  EXPECT_EQ(p[0], 2.0);
  EXPECT_FALSE(kit_read_double(r, p));
  EXPECT_EQ(p[0], 2.0);  // nothing written by a failed read
  ASSERT_TRUE(kit_reader_seek(r, at));
  EXPECT_FALSE(kit_read_point3(r, p));  // 16 bytes left, 24 asked
  ASSERT_TRUE(kit_read_point2(r, p));
  EXPECT_EQ(p[1], 2.0);
  // 33 lies one byte past the 32 of the data and -1 before its start. Both are refused.
  EXPECT_FALSE(kit_reader_seek(r, 33));
  EXPECT_FALSE(kit_reader_seek(r, -1));
  kit_close_data_reader(r);
  EXPECT_EQ(kit_open_data_reader(nullptr), nullptr);
}

TEST_F(KitDxf, SplineDataInReadingOrder) {
  dxf_groups g;
  // Group 70 is 1036, which is 1024 + 8 + 4; masked with 31 it leaves 12. Group 74 says there are
  // no fit points, yet one follows, and fit_count must be 1: the points found count, not the
  // number announced.
  g.add(0, "SPLINE").add(8, "0").add(70, "1036").add(71, "1").add(72, "4").add(73, "2").add(74, "0");
  g.add(12, "1").add(22, "0").add(32, "0");
  for (const char* k : {"0", "0", "1", "1"}) g.add(40, k);
  g.add(41, "0.5");  // the second weight is missing: 1
  g.add(10, "1").add(20, "2").add(30, "3").add(10, "4").add(20, "5").add(30, "6");
  g.add(11, "7").add(21, "8").add(31, "9");
  loaded_text t("spline.dxf", entities(g).ascii());
  ASSERT_NE(t.d, nullptr);
  auto e = t.model();
  ASSERT_EQ(e.size(), 1u);
  const kit_spline_fields& s = e[0].r.spline;
  EXPECT_EQ(s.degree, 1);
  EXPECT_EQ(s.flags, 1036 & 31);
  EXPECT_EQ(s.knot_count, 4);
  EXPECT_EQ(s.control_count, 2);
  EXPECT_EQ(s.fit_count, 1);
  EXPECT_EQ(s.start_tangent[0], 1.0);
  // Knots come first, four of them, then the control points with their weight behind each, then
  // the fit points. The weights make a control point four values long: 1, 2, 3, 0.5 and then 4, 5,
  // 6, 1.
  std::vector<double> want = {0, 0, 1, 1, 1, 2, 3, 0.5, 4, 5, 6, 1, 7, 8, 9};
  EXPECT_EQ(blob(s.data), want);
}

TEST_F(KitDxf, ASplineKeepsItsControlPointsAndKnotsBesideItsFitPoints) {
  dxf_groups g;
  g.add(0, "SPLINE").add(8, "0").add(70, "1032").add(71, "3").add(72, "8").add(73, "4").add(74, "2");
  g.add(12, "1").add(22, "0").add(32, "0").add(13, "0").add(23, "1").add(33, "0");
  for (const char* k : {"0", "0", "0", "0", "5", "5", "5", "5"}) g.add(40, k);
  for (int k = 0; k < 4; ++k) g.add(10, std::to_string(k)).add(20, "0").add(30, "0");
  g.add(11, "0").add(21, "0").add(31, "0").add(11, "3").add(21, "4").add(31, "0");
  loaded_text t("fitspline.dxf", entities(g).ascii());
  ASSERT_NE(t.d, nullptr);
  auto e = t.model();
  ASSERT_EQ(e.size(), 1u);
  const kit_spline_fields& s = e[0].r.spline;
  EXPECT_EQ(s.knot_count, 8);
  EXPECT_EQ(s.control_count, 4);
  EXPECT_EQ(s.fit_count, 2);
  EXPECT_EQ(s.end_tangent[1], 1.0);
  // No group 41 is given, so the control points are three values long here and carry no weight.
  // That makes 8 knots, 4 * 3 and 2 * 3 values, 26 in all.
  EXPECT_EQ(blob(s.data), (std::vector<double>{0, 0, 0, 0, 5, 5, 5, 5, 0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0,  //
                                               0, 0, 0, 3, 4, 0}));
}

TEST_F(KitDxf, ASplineWithoutItsKnotsIsHandedOutByItsFitPoints) {
  dxf_groups g;
  // Neither a knot count nor a knot is written, though four control points are. Control points are
  // of no use without knots, so they are dropped along with their count, and the data is the two
  // fit points alone, six values.
  g.add(0, "SPLINE").add(8, "0").add(70, "1032").add(71, "3").add(73, "4").add(74, "2");
  for (int k = 0; k < 4; ++k) g.add(10, std::to_string(k)).add(20, "0").add(30, "0");
  g.add(11, "0").add(21, "0").add(31, "0").add(11, "3").add(21, "4").add(31, "0");
  loaded_text t("fitonly.dxf", entities(g).ascii());
  ASSERT_NE(t.d, nullptr);
  auto e = t.model();
  ASSERT_EQ(e.size(), 1u);
  const kit_spline_fields& s = e[0].r.spline;
  EXPECT_EQ(s.knot_count, 0);
  EXPECT_EQ(s.control_count, 0);
  EXPECT_EQ(s.fit_count, 2);
  EXPECT_EQ(blob(s.data), (std::vector<double>{0, 0, 0, 3, 4, 0}));
}

TEST_F(KitDxf, UnusedGroupsSectionsAndEntitiesAreSkipped) {
  dxf_groups g;
  g.add(999, "a comment");
  g.add(0, "HATCH").add(8, "0").add(10, "99").add(91, "2").add(1234, "unknown code").add(310, "DEADBEEF");
  // The first 330 sits between "{ACAD_REACTORS" and "}" and names a reactor. The owner is the 330
  // behind the closing brace, so the loader has to pass over the bracketed groups as a whole.
  g.add(0, "LINE").add(5, "5").add(102, "{ACAD_REACTORS").add(330, "77").add(102, "}").add(330, "1F");
  g.add(100, "AcDbEntity").add(8, "0").add(10, "1").add(20, "0").add(30, "0").add(11, "2").add(21, "0").add(31, "0");
  // From code 1001 on this is extended data. Its 1010 to 1030 hold a point of 50, 50, 50 that must
  // not replace the LINE's start.
  g.add(1001, "APP").add(1010, "50").add(1020, "50").add(1030, "50").add(1070, "3");
  // An entity of a kind the kit has no type for is not dropped: it keeps its place in the list as
  // KIT_TYPE_OTHER. The records in CLASSES, OBJECTS and THUMBNAILIMAGE, by contrast, add nothing,
  // so three entities remain.
  g.add(0, "WIPEOUT").add(8, "0").add(10, "1");
  dxf_groups objects;
  objects.add(0, "DICTIONARY").add(5, "C").add(3, "ACAD_GROUP").add(350, "D");
  dxf_groups classes;
  classes.add(0, "CLASS").add(1, "ACDBDICTIONARYWDFLT").add(90, "0");
  loaded_text t("skip.dxf", file_of(header("AC1015")
                                        .add(section("CLASSES", classes))
                                        .add(section("ENTITIES", g))
                                        .add(section("OBJECTS", objects))
                                        .add(section("THUMBNAILIMAGE", classes)))
                                .ascii());
  ASSERT_NE(t.d, nullptr) << kit_error_text(t.error);
  auto e = t.model();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].h.type, KIT_TYPE_HATCH);
  EXPECT_EQ(e[1].h.type, KIT_TYPE_LINE);
  EXPECT_EQ(kit_handle_value(e[1].h.owner), 0x1Fu);  // not the reactor
  EXPECT_EQ(e[1].r.line.start[0], 1.0);            // extended data does not override
  EXPECT_EQ(e[2].h.type, KIT_TYPE_OTHER);
  EXPECT_STREQ(t.d->version, "AC1015");
}

// One drawing written as ASCII and as binary (R12 one-byte codes, R13 and
// later two-byte codes) loads the same.
// Entities the converters never draw hand out their whole header, whatever
// is held of them; the kit holds little more than their handles.
TEST_F(KitDxf, EntitiesWithoutFieldsHandOutTheirHeaders) {
  dxf_groups records;
  records.add(0, "TABLE").add(2, "BLOCK_RECORD");
  records.add(0, "BLOCK_RECORD").add(5, "1F").add(2, "*Model_Space").add(0, "ENDTAB");
  dxf_groups g;
  g.add(0, "TEXT").add(5, "100").add(330, "1F").add(8, "NOTES").add(62, "3").add(1, "hello");
  g.add(0, "MTEXT").add(5, "101").add(330, "1F").add(8, "NOTES").add(60, "1");
  g.add(0, "POINT").add(5, "102").add(8, "0").add(39, "2.5");                          // a thickness
  g.add(0, "HATCH").add(5, "103").add(330, "77").add(8, "0").add(210, "0").add(220, "0").add(230, "-1");
  g.add(0, "DIMENSION").add(5, "104").add(330, "77").add(8, "NOTES").add(67, "1");     // paper space
  g.add(0, "3DSOLID").add(5, "105").add(330, "1F").add(8, "0").add(62, "0").add(1, "ACIS");
  // Layer, colour and owner are those of the first TEXT, with four other kinds of header in
  // between in model space. Only the handle differs, so this one must not come back with the
  // handle of the first.
  g.add(0, "TEXT").add(5, "106").add(330, "1F").add(8, "NOTES").add(62, "3");
  // The expected headers, in file order. A colour of 256 stands for a missing group 62, while the
  // 3DSOLID's written 0 has to stay 0. The POINT has no group 330 and thus owner 0.
  struct want {
    short type, colour, invisible, space;
    uint64_t handle, owner;
    const char* layer;
    double thickness, extrusion_z;
  } wanted[] = {
      {KIT_TYPE_TEXT, 3, 0, KIT_MODEL_SPACE, 0x100, 0x1F, "NOTES", 0, 1},
      {KIT_TYPE_MTEXT, 256, 1, KIT_MODEL_SPACE, 0x101, 0x1F, "NOTES", 0, 1},
      {KIT_TYPE_POINT, 256, 0, KIT_MODEL_SPACE, 0x102, 0, "0", 2.5, 1},
      {KIT_TYPE_HATCH, 256, 0, KIT_MODEL_SPACE, 0x103, 0x77, "0", 0, -1},
      {KIT_TYPE_DIMENSION, 256, 0, KIT_PAPER_SPACE, 0x104, 0x77, "NOTES", 0, 1},
      {KIT_TYPE_3DSOLID, 0, 0, KIT_MODEL_SPACE, 0x105, 0x1F, "0", 0, 1},
      {KIT_TYPE_TEXT, 3, 0, KIT_MODEL_SPACE, 0x106, 0x1F, "NOTES", 0, 1},
  };
  loaded_text t("headers.dxf", file_of(section("TABLES", records).add(section("ENTITIES", g))).ascii());
  ASSERT_NE(t.d, nullptr) << kit_error_text(t.error);
  std::vector<entity> e = t.model();
  kit_handle ps;
  ASSERT_TRUE(kit_header_block_handle(t.d, &ps, KIT_PAPER_SPACE));
  std::vector<entity> p = t.list(ps);
  ASSERT_EQ(e.size(), 6u);
  ASSERT_EQ(p.size(), 1u);
  // The DIMENSION went to paper space and is missing from e. Putting it back at index 4, its place
  // in the file, lines up e with wanted for the loop.
  e.insert(e.begin() + 4, p[0]);
  kit_list* list = kit_block_entity_list(t.d, t.model_space());
  for (size_t i = 0; i < e.size(); ++i) {
    const want& w = wanted[i];
    const kit_entity_header& h = e[i].h;
    EXPECT_EQ(h.type, w.type) << i;
    EXPECT_EQ(h.colour, w.colour) << i;
    EXPECT_EQ(h.invisible, w.invisible) << i;
    EXPECT_EQ(h.space, w.space) << i;
    EXPECT_EQ(kit_handle_value(h.handle), w.handle) << i;
    EXPECT_EQ(kit_handle_value(h.owner), w.owner) << i;
    kit_table_record layer;
    ASSERT_TRUE(kit_layer_by_handle(t.d, h.layer, &layer)) << i;
    EXPECT_STREQ(layer.layer.name, w.layer) << i;
    EXPECT_EQ(h.thickness, w.thickness) << i;
    EXPECT_EQ(h.extrusion[2], w.extrusion_z) << i;
    // These kinds have no fields in the record, so it has to be zero throughout; bytes left from
    // an entity read before would show here.
    for (unsigned char b : e[i].r.bytes) ASSERT_EQ(b, 0) << i;  // no type fields
    // Read again by handle, it is the same, and the list goes on behind it.
    if (w.space != KIT_MODEL_SPACE) continue;
    kit_entity_header again;
    kit_entity_record r;
    ASSERT_TRUE(kit_read_entity_at(t.d, list, h.handle, &again, &r)) << i;
    // The whole header is compared byte by byte, so the way by handle and the way through the list
    // must fill it alike, down to parts no check above names.
    EXPECT_EQ(std::memcmp(&again, &h, sizeof h), 0) << i;
  }

  // 100,000 of them, a few kinds on a few layers: the drawing holds less
  // than 20 bytes for each (their handle and list item, their header shared;
  // a full record of each was some 90), less than their file.
  std::string many = "0\nSECTION\n2\nENTITIES\n";
  const char* kinds[] = {"TEXT", "MTEXT", "POINT", "DIMENSION", "HATCH", "ATTDEF", "REGION", "VIEWPORT"};
  const int n = 100000;
  // Kind, layer and colour repeat with 8, 3 and 5, which have no common factor, so there are 8 * 3
  // * 5 = 120 different headers for 100,000 entities. Sharing them is what makes the limit below
  // reachable.
  for (int i = 0; i < n; ++i) {
    char b[80];
    std::snprintf(b, sizeof b, "0\n%s\n5\n%X\n8\nL%d\n62\n%d\n", kinds[i % 8], 0x100 + i, i % 3, i % 5);
    many += b;
  }
  many += "0\nENDSEC\n0\nEOF\n";
  loaded_text big("light.dxf", many);
  ASSERT_NE(big.d, nullptr);
  ASSERT_EQ(kit_block_entity_count(big.d, big.model_space()), n);
  // The limit is 2,000,000 bytes for the drawing as a whole, layers and lists included. A field
  // added to what is held for each entity costs 100,000 times its size here.
  EXPECT_LT(big.d->memory(), 20u * n);
  EXPECT_LT(big.d->memory(), many.size());
  std::vector<entity> back = big.model();
  // Steps of 4999 take 21 samples. The step shares no factor with 8, 3 or 5, so the samples change
  // in kind, layer and colour from one to the next and do not keep hitting the same header.
  for (int i = 0; i < n; i += 4999) {
    EXPECT_EQ(back[i].h.type, type_of_name(kinds[i % 8])) << i;
    EXPECT_EQ(back[i].h.colour, i % 5) << i;
    EXPECT_EQ(kit_handle_value(back[i].h.handle), static_cast<uint64_t>(0x100 + i)) << i;
  }
}

TEST_F(KitDxf, BinaryDxfLoadsAsItsAsciiTwin) {
  dxf_groups g;
  g.add(line("10", "A", 1.25, -3.5));
  g.add(0, "LWPOLYLINE").add(8, "B").add(90, "2").add(70, "1").add(10, "1").add(20, "2").add(42, "0.3");
  g.add(10, "3").add(20, "4");
  g.add(0, "CIRCLE").add(8, "A").add(62, "3").add(10, "1").add(20, "2").add(30, "3").add(40, "4");
  for (const char* release : {"AC1009", "AC1015"}) {
    dxf_groups f = file_of(header(release).add(section("ENTITIES", g)));
    loaded_text a("twin_a.dxf", f.ascii());
    // The argument is true for two-byte group codes. AC1009 gets false and AC1015 true, so the
    // loader must tell the width apart for each file; read with the wrong one, the groups would
    // fall out of step.
    loaded_text b("twin_b.dxf", f.binary(std::string(release) != "AC1009"));
    ASSERT_NE(a.d, nullptr) << release;
    ASSERT_NE(b.d, nullptr) << release << ": " << kit_error_text(b.error);
    auto ea = a.model(), eb = b.model();
    ASSERT_EQ(ea.size(), eb.size());
    ASSERT_EQ(ea[1].h.type, KIT_TYPE_LWPOLYLINE);
    EXPECT_EQ(blob(ea[1].r.lwpolyline.data), blob(eb[1].r.lwpolyline.data));
    // Comparing the twins alone would pass if both were wrong in the same way, so the data is also
    // held against plain numbers. There is a bulge but no width, hence three values for each
    // vertex: x, y, bulge.
    EXPECT_EQ(blob(eb[1].r.lwpolyline.data), (std::vector<double>{1, 2, 0.3, 3, 4, 0}));
    for (size_t i = 0; i < ea.size(); ++i) {
      EXPECT_EQ(ea[i].h.type, eb[i].h.type);
      EXPECT_EQ(ea[i].h.colour, eb[i].h.colour);
      // The data handles differ (one per drawing); everything else is equal.
      if (ea[i].h.type == KIT_TYPE_LWPOLYLINE) ea[i].r.lwpolyline.data = eb[i].r.lwpolyline.data = nullptr;
      // The first 96 bytes of the record are compared as they stand. This works only because the
      // data handles were set to null above; they differ between two drawings even when the data
      // is equal.
      EXPECT_EQ(std::memcmp(ea[i].r.bytes, eb[i].r.bytes, 96), 0) << release << " entity " << i;
    }
    EXPECT_EQ(b.layers().size(), 2u);
  }
}

TEST_F(KitDxf, LineEndsAndSpacesAsWindowsWritersLeaveThem) {
  // The text is written out by hand to have what the builder may not produce: codes padded on the
  // left, "LINE" with a space behind it, a number with spaces on both sides, a plus sign and an
  // exponent. "-3e1" must read as -30.
  std::string text =
      "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nLINE \r\n  8\r\nWALLS\r\n 10\r\n 1.5 \r\n 20\r\n"
      "+2\r\n 11\r\n-3e1\r\n 62\r\n     4\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
  loaded_text t("crlf.dxf", text);
  ASSERT_NE(t.d, nullptr) << kit_error_text(t.error);
  auto e = t.model();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].h.type, KIT_TYPE_LINE);
  EXPECT_EQ(e[0].h.colour, 4);
  EXPECT_EQ(e[0].r.line.start[0], 1.5);
  EXPECT_EQ(e[0].r.line.start[1], 2.0);
  EXPECT_EQ(e[0].r.line.end[0], -30.0);
  EXPECT_STREQ(t.layers()[0].layer.name, "WALLS");
}

TEST_F(KitDxf, TwoDrawingsLoadedTogetherKeepTheirOwnLists) {
  // Both drawings use the handle 1 and each has a single layer name of its own. Handles are unique
  // within one drawing only, so a lookup shared between drawings would mix up these entities.
  dxf_groups a, b;
  a.add(line("1", "A", 1, 2));
  b.add(line("1", "B", 7, 8)).add(line("2", "B", 9, 10));
  loaded_text ta("two_a.dxf", entities(a).ascii());
  loaded_text tb("two_b.dxf", entities(b).ascii());
  ASSERT_TRUE(ta.d && tb.d);
  EXPECT_EQ(ta.model().size(), 1u);
  EXPECT_EQ(tb.model().size(), 2u);
  EXPECT_EQ(ta.model()[0].r.line.start[0], 1.0);
  // A list of one drawing is not re-read through the other.
  kit_entity_header h;
  kit_entity_record r;
  kit_list* la = kit_block_entity_list(ta.d, ta.model_space());
  // The second drawing does have an entity with handle 1, so a search by handle alone would
  // succeed. The call must fail because the list belongs to the other drawing, and it reports a
  // wrong argument.
  EXPECT_FALSE(kit_read_entity_at(tb.d, la, kit_make_handle(1), &h, &r));
  EXPECT_EQ(kit_last_error(), KIT_ERR_ARGUMENT);
}

TEST_F(KitDxf, LayerCountStopsAtItsSixteenBits) {
  kit_drawing* d = kit_create_drawing();
  ASSERT_NE(d, nullptr);
  for (int i = 0; i < 40000; ++i) {
    std::string name = "L" + std::to_string(i);
    d->add_layer(0, name.c_str(), name.size(), 1, 0, 0, 0);
  }
  // 40,000 layers are more than a signed 16-bit count can hold. It has to stop at 32,767; cut to
  // 16 bits it would wrap to 40,000 - 65,536 = -25,536, and a caller's loop up to the count would
  // not run at all.
  EXPECT_EQ(kit_layer_count(d), 32767);
  kit_table_record r;
  kit_rewind_layers(d);
  ASSERT_TRUE(kit_next_layer(d, &r));
  EXPECT_STREQ(r.layer.name, "L0");
  // This drawing was created directly and no loaded_text owns it, so it is unloaded here, before
  // TearDown shuts the kit down.
  kit_unload_drawing(d);
}

// The header's version is enough to refuse the file: no drawing is returned, and the error names
// the release as the reason, apart from those for damaged or truncated text.
TEST_F(KitDxf, ReleasesAfter2000AreNotRead) {
  loaded_text t("r2004.dxf", file_of(header("AC1018")).ascii());
  EXPECT_EQ(t.d, nullptr);
  EXPECT_EQ(t.error, KIT_ERR_RELEASE);
}

TEST_F(KitDxf, BuiltDrawingWorksWithTheKitOperations) {
  // A drawing built in memory, as a converter test would build one.
  kit_drawing* d = kit_create_drawing();
  ASSERT_NE(d, nullptr);
  d->add_layer(0x10, "0", 1, 7, 0, 0, 0);
  double base[3] = {0, 0, 0};
  // add_block returns the value set_model_space takes, so the block must exist before it can be
  // made model space. Names are passed with their length: 12 for "*Model_Space".
  d->set_model_space(d->add_block(0x20, "*Model_Space", 12, base, 0));
  drawingkit::entity_common c;
  c.type = KIT_TYPE_LWPOLYLINE;
  // The entity refers to its layer by handle, so this has to be the 0x10 given to add_layer above.
  c.layer = 0x10;
  kit_lwpolyline_fields f{};
  f.vertex_count = 1;
  double xy[2] = {3, 4};
  // The drawing's model_space serves as the block to add to, which is why it had to be set first.
  // The fixed fields and the vertex data go in as two byte ranges with their sizes. With f zeroed
  // but for its count, no flags are set and the data is x and y alone, 16 bytes.
  d->add_entity(static_cast<uint32_t>(d->model_space), c, &f, sizeof f, xy, sizeof xy);
  kit_handle ms;
  ASSERT_TRUE(kit_header_block_handle(d, &ms, KIT_MODEL_SPACE));
  kit_list* l = kit_block_entity_list(d, ms);
  kit_entity_header h;
  kit_entity_record r;
  // The list is read without a rewind: it stands at its first entity when it is first asked for.
  ASSERT_TRUE(kit_next_entity(l, &h, &r));
  EXPECT_EQ(blob(r.lwpolyline.data), (std::vector<double>{3, 4}));
  kit_unload_drawing(d);
}

}  // namespace
