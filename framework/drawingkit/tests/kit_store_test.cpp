// The entity store on drawings built in memory: whatever the type fields
// hold, a read hands them back byte for byte, the rest of the record and of
// the header cleared, and fields patched after adding read back patched;
// reads into one record again and again give what reads into fresh ones give.
#include "drawing.h"
#include "kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using drawingkit::entity_common;

struct built_drawing {
  kit_drawing* d = kit_create_drawing();
  uint32_t ms = 0;
  built_drawing() {
    d->add_layer(0x10, "0", 1, 7, 0, 0, 0);
    const double base[3] = {0, 0, 0};
    ms = d->add_block(0x20, "*Model_Space", 12, base, 0);
    d->set_model_space(ms);
  }
  ~built_drawing() { kit_unload_drawing(d); }
  uint32_t add(const entity_common& c, const std::vector<unsigned char>& fields, const void* data = nullptr,
               size_t data_size = 0) {
    return d->add_entity(ms, c, fields.data(), fields.size(), data, data_size);
  }
  // Reads the entity at this position into buffers full of garbage first.
  void read(uint32_t position, kit_entity_header* h, kit_entity_record* r) {
    std::memset(h, 0xA5, sizeof *h);
    std::memset(r, 0x5A, sizeof *r);
    d->read_entity(ms, position, h, r);
  }
};

std::vector<unsigned char> words(const std::vector<uint64_t>& w) {
  std::vector<unsigned char> b(w.size() * 8);
  if (!w.empty()) std::memcpy(b.data(), w.data(), b.size());
  return b;
}

uint64_t bits(double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  return u;
}

// The record a read must give: the fields, then zeros.
void expect_record(const kit_entity_record& r, const std::vector<unsigned char>& fields, const std::string& what) {
  for (size_t i = 0; i < sizeof r.bytes; ++i) {
    const unsigned char want = i < fields.size() ? fields[i] : 0;
    ASSERT_EQ(r.bytes[i], want) << what << " byte " << i;
  }
}

void expect_clear_header_tail(const kit_entity_header& h, const std::string& what) {
  for (unsigned char b : h.reserved) ASSERT_EQ(b, 0) << what;
}

TEST(KitStore, TypeFieldsReadBackByteForByte) {
  const uint64_t nan_bits = 0x7FF800000000BEEFull;
  std::vector<uint64_t> every_other(sizeof(kit_entity_record) / 8);
  for (size_t i = 0; i < every_other.size(); ++i) every_other[i] = i % 3 == 1 ? 0 : 0x0102030405060708ull + i;
  std::vector<uint64_t> sparse_tail(sizeof(kit_entity_record) / 8, 0);
  sparse_tail[19] = 1;  // last word the shape names
  sparse_tail[20] = 2;  // first word of the first further mask
  sparse_tail[51] = 3;  // last of that mask
  sparse_tail[52] = 4;  // first of the next
  sparse_tail.back() = bits(-1.5);
  std::vector<unsigned char> short_last = words({bits(2.5), 0, 0});
  short_last.resize(20);  // a short last word
  short_last[19] = 0x7F;
  std::vector<unsigned char> short_zero = words({bits(1.0), 0});
  short_zero.resize(12);
  struct fields_case {
    const char* what;
    short type;
    std::vector<unsigned char> fields;
  };
  const fields_case cases[] = {
      {"2D line", KIT_TYPE_LINE, words({bits(1), bits(2), 0, bits(3), bits(4), 0})},
      {"negative zeros are not zeros", KIT_TYPE_LINE,
       words({bits(-0.0), 0, bits(-0.0), bits(-0.0), bits(5), bits(-0.0)})},
      {"NaN bits as they are", KIT_TYPE_CIRCLE,
       words({nan_bits, bits(std::numeric_limits<double>::infinity()), 0, 1, 0, 0x8000000000000000ull})},
      {"fields all zero", KIT_TYPE_ARC, words({0, 0, 0, 0, 0, 0})},
      {"ones and near ones", KIT_TYPE_ARC,
       words({bits(1.0), bits(-1.0), bits(1.0) + 1, bits(1.0) - 1, bits(1.0), 0x3FF0})},
      {"one byte set in a word", KIT_TYPE_ELLIPSE,
       words({0x0100000000000000ull, 0x80, 0, 0, 0, 0, 0, 0, 0})},
      {"short last word", KIT_TYPE_3DFACE, short_last},
      {"short last word of zeros", KIT_TYPE_3DFACE, short_zero},
      {"a whole record", KIT_TYPE_OTHER, words(every_other)},
      {"words at the masks' edges", KIT_TYPE_OTHER, words(sparse_tail)},
      {"INSERT with a null block", KIT_TYPE_INSERT, words({bits(1), bits(2), 0, bits(1), bits(1), bits(1), 0, 0,
                                                           0x0000000100010000ull, 0, 0})},
  };
  built_drawing t;
  for (const fields_case& c : cases) {
    entity_common e;
    e.type = c.type;
    e.layer = 0x10;
    e.owner = 0x20;
    t.add(e, c.fields);
  }
  for (uint32_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    kit_entity_header h;
    kit_entity_record r;
    t.read(i, &h, &r);
    EXPECT_EQ(h.type, cases[i].type) << cases[i].what;
    EXPECT_EQ(kit_handle_value(h.layer), 0x10u) << cases[i].what;
    EXPECT_EQ(kit_handle_value(h.owner), 0x20u) << cases[i].what;
    expect_record(r, cases[i].fields, cases[i].what);
    expect_clear_header_tail(h, cases[i].what);
  }
}

// Entities of one type whose fields differ only in which words are 0, 1.0
// or held (a word 1.0 against one held, the 64th word, fields of 64 words
// against 65), and headers that differ only in their colour (more than the
// recent heads kept, colours 256 apart), kind or layer, taking turns: every
// entity reads back its own fields and colour, whatever was added before it.
TEST(KitStore, KindsAndHeadsMetLatelyStandForNoOthers) {
  auto fields_of = [](size_t count, size_t at, uint64_t value) {
    std::vector<uint64_t> w(count, 0);
    w[0] = bits(2.5);
    if (at < count) w[at] = value;
    return words(w);
  };
  const std::vector<std::vector<unsigned char>> shapes = {
      fields_of(6, 3, bits(1.0)),   fields_of(6, 3, bits(1.5)),  fields_of(6, 3, 0),
      fields_of(6, 5, bits(1.0)),   fields_of(64, 63, bits(1.0)), fields_of(64, 63, bits(7)),
      fields_of(65, 63, bits(1.0)), fields_of(65, 64, bits(1.0)), fields_of(7, 3, bits(1.0)),
  };
  built_drawing t;
  t.d->add_layer(0x11, "second", 6, 7, 0, 0, 0);
  struct added {
    size_t shape;
    int16_t colour;
    uint64_t layer;
  };
  std::vector<added> all;
  for (int i = 0; i < 1500; ++i) {
    const size_t shape = static_cast<size_t>(i * 7) % shapes.size();
    const int16_t colour = static_cast<int16_t>(i % 3 == 0 ? (i * 37) % 600 - 300 : i % 2 ? 1 : 257);
    const uint64_t layer = i % 5 == 0 ? 0x11 : 0x10;
    entity_common e;
    e.type = KIT_TYPE_LINE;
    e.colour = colour;
    e.layer = layer;
    e.owner = 0x20;
    e.handle = 0x100 + static_cast<uint64_t>(i);
    t.add(e, shapes[shape]);
    all.push_back(added{shape, colour, layer});
  }
  for (uint32_t i = 0; i < all.size(); ++i) {
    kit_entity_header h;
    kit_entity_record r;
    t.read(i, &h, &r);
    const std::string what = "entity " + std::to_string(i);
    ASSERT_EQ(h.type, KIT_TYPE_LINE) << what;
    ASSERT_EQ(h.colour, all[i].colour) << what;
    ASSERT_EQ(kit_handle_value(h.layer), all[i].layer) << what;
    ASSERT_EQ(kit_handle_value(h.handle), 0x100u + i) << what;
    expect_record(r, shapes[all[i].shape], what);
  }
}

TEST(KitStore, HeadersReadBackWhateverTheyHold) {
  struct header_case {
    const char* what;
    uint64_t layer, owner;
    double thickness, extrusion[3];
    short colour;
    uint8_t invisible, space;
  };
  const header_case cases[] = {
      {"plain", 0x10, 0x20, 0, {0, 0, 1}, 256, 0, KIT_MODEL_SPACE},
      {"layer not in the table", 0x99, 0x20, 0, {0, 0, 1}, 1, 0, 0},
      {"no layer", 0, 0x20, 0, {0, 0, 1}, 1, 0, 0},
      {"no owner", 0x10, 0, 0, {0, 0, 1}, 0, 1, KIT_PAPER_SPACE},
      {"another owner", 0x10, 0x77, 2.5, {0, 0, 1}, -3, 0, 0},
      {"extrusion", 0x99, 0x77, 1, {0, -0.0, -1}, 7, 1, 3},
  };
  built_drawing t;
  const std::vector<unsigned char> fields = words({bits(1), 0, bits(2)});
  for (const header_case& c : cases) {
    entity_common e;
    e.type = KIT_TYPE_POINT;
    e.layer = c.layer;
    e.owner = c.owner;
    e.thickness = c.thickness;
    std::memcpy(e.extrusion, c.extrusion, sizeof e.extrusion);
    e.colour = c.colour;
    e.invisible = c.invisible;
    e.space = c.space;
    t.add(e, fields);
  }
  for (uint32_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const header_case& c = cases[i];
    kit_entity_header h;
    kit_entity_record r;
    t.read(i, &h, &r);
    EXPECT_EQ(kit_handle_value(h.layer), c.layer) << c.what;
    EXPECT_EQ(kit_handle_value(h.owner), c.owner) << c.what;
    EXPECT_EQ(bits(h.thickness), bits(c.thickness)) << c.what;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(bits(h.extrusion[k]), bits(c.extrusion[k])) << c.what << " " << k;
    EXPECT_EQ(h.colour, c.colour) << c.what;
    EXPECT_EQ(h.invisible, c.invisible) << c.what;
    EXPECT_EQ(h.space, c.space) << c.what;
    expect_clear_header_tail(h, c.what);
    expect_record(r, fields, c.what);
  }
}

TEST(KitStore, LayersPastSixteenBitsOfIndexKeepTheirHandles) {
  built_drawing t;
  for (uint64_t i = 1; i <= 70000; ++i) t.d->add_layer(0x100000 + i, "L", 1, 7, 0, 0, 0);
  const uint64_t layers[] = {0x10, 0x100000 + 65534, 0x100000 + 65535, 0x100000 + 70000};
  for (uint64_t layer : layers) {
    entity_common e;
    e.type = KIT_TYPE_LINE;
    e.layer = layer;
    t.add(e, words({bits(1), 0, 0, 0, 0, 0}));
  }
  for (uint32_t i = 0; i < 4; ++i) {
    kit_entity_header h;
    kit_entity_record r;
    t.read(i, &h, &r);
    EXPECT_EQ(kit_handle_value(h.layer), layers[i]) << i;
  }
}

TEST(KitStore, FieldsPatchedAfterAddingReadBackPatched) {
  built_drawing t;
  entity_common e;
  e.type = KIT_TYPE_INSERT;
  e.layer = 0x10;
  kit_insert_fields insert{};
  insert.scale[0] = insert.scale[1] = insert.scale[2] = 1;
  insert.columns = insert.rows = 1;
  const double xy[4] = {1, 2, 3, 4};
  const uint32_t a = t.d->add_entity(t.ms, e, &insert, sizeof insert);
  e.type = KIT_TYPE_LINE;
  kit_line_fields line{};
  line.end[0] = 5;
  const uint32_t b = t.d->add_entity(t.ms, e, &line, sizeof line);
  e.type = KIT_TYPE_LWPOLYLINE;
  kit_lwpolyline_fields lw{};
  lw.vertex_count = 2;
  const uint32_t c = t.d->add_entity(t.ms, e, &lw, sizeof lw - sizeof lw.data, xy, sizeof xy);
  EXPECT_EQ(t.d->fields_of(t.d->add_entity(t.ms, e, nullptr, 0)), nullptr);  // light

  // The INSERT's block resolved late; a word of the LINE that was 0 and of
  // the LWPOLYLINE (its elevation), then again a word of the moved LINE.
  static_cast<kit_insert_fields*>(t.d->fields_of(a))->block = kit_make_handle(0x4242);
  static_cast<kit_insert_fields*>(t.d->fields_of(a))->scale[1] = 2;  // a 1.0 no longer
  static_cast<kit_line_fields*>(t.d->fields_of(b))->start[2] = -0.0;
  kit_lwpolyline_fields* patched = static_cast<kit_lwpolyline_fields*>(t.d->fields_of(c));
  EXPECT_EQ(patched->vertex_count, 2);
  patched->elevation = 7;
  kit_entity_header h;
  kit_entity_record r;
  t.read(2, &h, &r);  // before the patch is written back
  EXPECT_EQ(r.lwpolyline.elevation, 7);
  static_cast<kit_line_fields*>(t.d->fields_of(b))->end[2] = 9;
  t.d->finish();

  insert.block = kit_make_handle(0x4242);
  insert.scale[1] = 2;
  line.start[2] = -0.0;
  line.end[2] = 9;
  lw.elevation = 7;
  t.read(0, &h, &r);
  expect_record(r, std::vector<unsigned char>(reinterpret_cast<unsigned char*>(&insert),
                                              reinterpret_cast<unsigned char*>(&insert) + sizeof insert),
                "insert");
  t.read(1, &h, &r);
  expect_record(r, std::vector<unsigned char>(reinterpret_cast<unsigned char*>(&line),
                                              reinterpret_cast<unsigned char*>(&line) + sizeof line),
                "line");
  EXPECT_EQ(h.type, KIT_TYPE_LINE);
  EXPECT_EQ(kit_handle_value(h.layer), 0x10u);
  t.read(2, &h, &r);
  EXPECT_EQ(r.lwpolyline.vertex_count, 2);
  EXPECT_EQ(r.lwpolyline.elevation, 7);
  ASSERT_NE(r.lwpolyline.data, nullptr);
  kit_data_reader* reader = kit_open_data_reader(r.lwpolyline.data);
  double p[2];
  ASSERT_TRUE(kit_read_point2(reader, p));
  ASSERT_TRUE(kit_read_point2(reader, p));
  EXPECT_EQ(p[0], 3);
  EXPECT_EQ(p[1], 4);
  EXPECT_FALSE(kit_read_double(reader, p));
  kit_close_data_reader(reader);
}

TEST(KitStore, FieldsOfTooManyKindsReadBackTheSame) {
  // Each entity its own pattern of zero, 1.0 and other words, more than the
  // kinds' table takes: the later ones are held with their own shape.
  built_drawing t;
  const uint32_t n = 60000;
  auto fields_of_entity = [](uint32_t i) {
    std::vector<uint64_t> w(22, 0);
    for (size_t k = 0; k < 22; ++k)
      if ((i >> (k % 17)) & 1) w[k] = k % 5 == 0 ? bits(1.0) : 0x1000 + i * 32 + k;
    return words(w);
  };
  for (uint32_t i = 0; i < n; ++i) {
    entity_common e;
    e.type = KIT_TYPE_OTHER;
    e.layer = 0x10;
    t.add(e, fields_of_entity(i));
  }
  EXPECT_LT(t.d->kinds.size(), n);
  // A word left out of a late one patched: it moves, and reads patched.
  std::vector<unsigned char> late = fields_of_entity(n - 2);
  ASSERT_EQ(late[0], 0);
  static_cast<unsigned char*>(t.d->fields_of(t.d->blocks[t.ms].entities.item(n - 2)))[0] = 0x77;
  late[0] = 0x77;
  t.d->finish();
  for (uint32_t i = 0; i < n; ++i) {
    kit_entity_header h;
    kit_entity_record r;
    t.read(i, &h, &r);
    ASSERT_EQ(h.type, KIT_TYPE_OTHER) << i;
    expect_record(r, i == n - 2 ? late : fields_of_entity(i), std::to_string(i));
  }
}

TEST(KitStore, HeadersOfTooManyKindsReadBackTheSame) {
  // More distinct colours, layers and spaces than the heads' table takes.
  built_drawing t;
  for (uint64_t l = 1; l < 16; ++l) t.d->add_layer(0x10 + l, "L", 1, 7, 0, 0, 0);
  const uint32_t n = (1u << 20) + 3000;
  for (uint32_t i = 0; i < n; ++i) {
    entity_common e;
    e.type = KIT_TYPE_LINE;
    e.colour = static_cast<int16_t>(i & 0xFFFF);
    e.layer = 0x10 + ((i >> 16) & 15);
    e.space = static_cast<uint8_t>(i >> 20);
    kit_line_fields line{};
    line.start[0] = i;
    t.d->add_entity(t.ms, e, &line, sizeof line);
  }
  EXPECT_LT(t.d->heads.size(), n);
  for (uint32_t i = 0; i < n; i += (i < (1u << 20) - 100 ? 997 : 1)) {
    kit_entity_header h;
    kit_entity_record r;
    t.read(i, &h, &r);
    ASSERT_EQ(h.colour, static_cast<int16_t>(i & 0xFFFF)) << i;
    ASSERT_EQ(kit_handle_value(h.layer), 0x10 + ((i >> 16) & 15)) << i;
    ASSERT_EQ(h.space, i >> 20) << i;
    ASSERT_EQ(r.line.start[0], i) << i;
  }
}

TEST(KitStore, ListsHandBackEveryHandleAndItem) {
  // Handles in steps a list's groups hold as they are and steps they do
  // not (going down, far up), among entities held whole, entities with
  // much variable data and light ones of more styles than a step names.
  struct list_case {
    const char* what;
    uint64_t (*handle)(uint32_t i);
    bool big_data, many_styles;
  };
  const list_case cases[] = {
      {"ascending by one", [](uint32_t i) { return 0x100 + uint64_t(i); }, false, false},
      {"descending", [](uint32_t i) { return 0x1000000 - uint64_t(i) * 3; }, false, false},
      {"far apart", [](uint32_t i) { return 0x100 + uint64_t(i) * 70000; }, false, false},
      {"zigzag", [](uint32_t i) { return 0x100 + uint64_t(i ^ 5) * 2; }, false, false},
      {"with much data", [](uint32_t i) { return 0x100 + uint64_t(i); }, true, false},
      {"many light styles", [](uint32_t i) { return 0x100 + uint64_t(i); }, false, true},
  };
  for (const list_case& c : cases) {
    built_drawing t;
    const uint32_t n = c.many_styles ? 34000 : 3000;
    std::vector<double> data(c.big_data ? 20000 : 2, 0.5);
    for (uint32_t i = 0; i < n; ++i) {
      entity_common e;
      e.handle = c.handle(i);
      e.layer = 0x10;
      e.colour = static_cast<int16_t>(i);
      if (c.many_styles || i % 3 == 0) {
        e.type = KIT_TYPE_POINT;  // light
        t.d->add_entity(t.ms, e, nullptr, 0);
      } else {
        e.type = KIT_TYPE_LWPOLYLINE;
        kit_lwpolyline_fields f{};
        f.vertex_count = static_cast<int32_t>(i);
        data[0] = i;
        t.d->add_entity(t.ms, e, &f, sizeof f - sizeof f.data, data.data(), data.size() * 8);
      }
    }
    t.d->finish();
    kit_list* list = kit_block_entity_list(t.d, kit_make_handle(0x20));
    ASSERT_NE(list, nullptr) << c.what;
    for (uint32_t i = 0; i < n; i += c.many_styles ? 7 : 1) {
      kit_entity_header h;
      kit_entity_record r;
      ASSERT_TRUE(kit_read_entity_at(t.d, list, kit_make_handle(c.handle(i)), &h, &r)) << c.what << " " << i;
      ASSERT_EQ(kit_handle_value(h.handle), c.handle(i)) << c.what << " " << i;
      ASSERT_EQ(h.colour, static_cast<int16_t>(i)) << c.what << " " << i;
      if (h.type == KIT_TYPE_POINT) continue;
      ASSERT_EQ(r.lwpolyline.vertex_count, static_cast<int32_t>(i)) << c.what;
      kit_data_reader* reader = kit_open_data_reader(r.lwpolyline.data);
      double first = -1;
      ASSERT_TRUE(kit_read_double(reader, &first)) << c.what;
      kit_close_data_reader(reader);
      ASSERT_EQ(first, i) << c.what;
    }
  }
}

TEST(KitStore, ReadsIntoOneRecordGiveWhatFreshReadsGive) {
  // Entities of fields of every length, light ones (no fields), variable
  // data named past the fields' words, in orders that go from long fields
  // to short ones and back: read again and again into one record, each read
  // gives the header and record a read into a fresh buffer gives.
  std::vector<uint64_t> whole(sizeof(kit_entity_record) / 8);
  for (size_t i = 0; i < whole.size(); ++i) whole[i] = 0x1111111111111111ull * (i % 15 + 1);
  std::vector<unsigned char> short_last = words({bits(2.5), bits(7), 0});
  short_last.resize(20);
  short_last[19] = 0x7F;
  const double data[] = {1, 2, 3, 4, 5, 6, 7, 8};
  enum shape { fields, light, lwpolyline_data };
  struct entity_case {
    shape is;
    short type;
    std::vector<unsigned char> fields;
  };
  const std::vector<entity_case> kinds = {
      {fields, KIT_TYPE_OTHER, words(whole)},
      {fields, KIT_TYPE_LINE, words({bits(1), bits(2), bits(3), bits(4), bits(5), bits(6)})},
      {light, KIT_TYPE_POINT, {}},
      {lwpolyline_data, KIT_TYPE_LWPOLYLINE, {}},
      {fields, KIT_TYPE_3DFACE, short_last},
      {fields, KIT_TYPE_ARC, words({0, 0, 0, 0, 0, 0})},
      {fields, KIT_TYPE_OTHER, words({bits(9)})},
  };
  struct order_case {
    const char* what;
    std::vector<int> kinds;  // indices in kinds, in list order
  };
  const order_case orders[] = {
      {"longest first, then shorter", {0, 1, 4, 6, 2}},
      {"light between long ones", {0, 2, 0, 2, 1}},
      {"data past the fields, then none", {3, 6, 3, 2, 3, 0, 3}},
      {"short, long, short", {6, 0, 6, 5, 0, 1}},
  };
  for (const order_case& o : orders) {
    built_drawing t;
    for (size_t i = 0; i < o.kinds.size(); ++i) {
      const entity_case& k = kinds[static_cast<size_t>(o.kinds[i])];
      entity_common e;
      e.type = k.type;
      e.layer = 0x10;
      e.owner = 0x20;
      e.colour = static_cast<int16_t>(i + 1);
      if (k.is == light) {
        t.d->add_entity(t.ms, e, nullptr, 0);
      } else if (k.is == lwpolyline_data) {
        kit_lwpolyline_fields f{};
        f.vertex_count = 4;
        f.flags = 512;
        f.elevation = 1.5;
        t.d->add_entity(t.ms, e, &f, sizeof f - sizeof f.data, data, sizeof data);
      } else {
        t.add(e, k.fields);
      }
    }
    t.d->finish();
    kit_list* fresh = kit_block_entity_list(t.d, kit_make_handle(0x20));
    ASSERT_NE(fresh, nullptr);
    kit_list reused = *fresh;
    kit_rewind_list(fresh);
    kit_rewind_list(&reused);
    kit_entity_header h, kept_h;
    kit_entity_record r, kept_r;
    std::memset(&kept_h, 0xA5, sizeof kept_h);
    std::memset(&kept_r, 0x5A, sizeof kept_r);
    size_t dirty = sizeof kept_r;  // garbage in every byte
    for (size_t i = 0; i <= o.kinds.size(); ++i) {
      std::memset(&h, 0xA5, sizeof h);
      std::memset(&r, 0x5A, sizeof r);
      const short got = kit_next_entity(fresh, &h, &r);
      ASSERT_EQ(kit_next_entity_reusing(&reused, &kept_h, &kept_r, &dirty), got) << o.what << " " << i;
      if (!got) break;
      ASSERT_EQ(std::memcmp(&h, &kept_h, sizeof h), 0) << o.what << " header " << i;
      ASSERT_EQ(std::memcmp(&r, &kept_r, sizeof r), 0) << o.what << " record " << i;
      ASSERT_LE(dirty, sizeof r) << o.what << " " << i;
      for (size_t b = dirty; b < sizeof r; ++b) ASSERT_EQ(r.bytes[b], 0) << o.what << " " << i << " byte " << b;
      if (h.type == KIT_TYPE_LWPOLYLINE) {
        ASSERT_NE(kept_r.lwpolyline.data, nullptr) << o.what;
      }
    }
  }
  kit_entity_header h;
  kit_entity_record r;
  built_drawing t;
  EXPECT_EQ(kit_next_entity_reusing(kit_block_entity_list(t.d, kit_make_handle(0x20)), &h, &r, nullptr), 0);
  EXPECT_EQ(kit_last_error(), KIT_ERR_ARGUMENT);
}

TEST(KitStore, LinesOfA2DDrawingTakeLessThanTheirFile) {
  // A LINE of a 2D drawing in a DXF takes some 90 bytes; in memory its two
  // z are left out, and its place in the store is its list item.
  built_drawing t;
  const int n = 4080 * 32;  // the list's chunks of groups just full
  for (int i = 0; i < n; ++i) {
    entity_common e;
    e.type = KIT_TYPE_LINE;
    e.layer = 0x10;
    e.owner = 0x20;
    e.handle = 0x100 + static_cast<uint64_t>(i);
    kit_line_fields line{{1.0 + i, 2, 0}, {3, 4.0 + i, 0}};
    t.d->add_entity(t.ms, e, &line, sizeof line);
  }
  // Handle and item 4.5, the head's tag 4, four words 32, the page table
  // and the store's slack (an eighth at most): under 48 a LINE while adding
  // and after (a pointer to each and its six words took over 80).
  EXPECT_LT(t.d->memory(), 48u * n);
  t.d->finish();
  EXPECT_LT(t.d->memory(), 48u * n);
  kit_entity_header h;
  kit_entity_record r;
  t.read(n - 1, &h, &r);
  EXPECT_EQ(r.line.start[0], n);
  EXPECT_EQ(r.line.end[1], 3.0 + n);
  EXPECT_EQ(kit_handle_value(h.handle), 0x100u + n - 1);
}

}  // namespace
