// The DWG reader: bit-level forms, the file structure of the corpus drawings,
// the walk over their blocks, the drawing it fills, and damaged files.
#include "dwg_bits.h"
#include "dwg_file.h"
#include "dwg_loader.h"
#include "dwg_objects.h"
#include "dwg_walk.h"
#include "kit_test_hooks.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace dwgkit;

namespace {

// Bits given as a string of '0' and '1' (spaces ignored), padded to whole bytes.
std::vector<uint8_t> bits_of(const std::string& s) {
  std::vector<uint8_t> out;
  int n = 0;
  for (char c : s) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

std::string byte_bits(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes)
    for (int i = 7; i >= 0; --i) s += ((b >> i) & 1) ? '1' : '0';
  return s;
}

// d with only the bits of its image that `keep` selects (the default a DD read replaces in part).
double masked(double d, uint64_t keep) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  u &= keep;
  std::memcpy(&d, &u, 8);
  return d;
}

struct number_case {
  const char* name;
  std::string bits;
  std::function<double(bit_reader&)> read;
  double expected;
  size_t consumed;
};

TEST(KitDwgBits, NumberForms) {
  const double pi = 3.141592653589793;
  uint8_t pib[8];
  std::memcpy(pib, &pi, 8);
  std::string pi_bits = byte_bits({pib[0], pib[1], pib[2], pib[3], pib[4], pib[5], pib[6], pib[7]});
  const std::vector<number_case> cases = {
      {"B", "1", [](bit_reader& r) { return r.B(); }, 1, 1},
      {"BB", "10", [](bit_reader& r) { return r.BB(); }, 2, 2},
      {"BS short", "00" + byte_bits({0x34, 0x12}), [](bit_reader& r) { return r.BS(); }, 0x1234, 18},
      {"BS char", "01" + byte_bits({200}), [](bit_reader& r) { return r.BS(); }, 200, 10},
      {"BS zero", "10", [](bit_reader& r) { return r.BS(); }, 0, 2},
      {"BS 256", "11", [](bit_reader& r) { return r.BS(); }, 256, 2},
      {"BL long", "00" + byte_bits({1, 0, 0, 0x80}), [](bit_reader& r) { return r.BL(); }, 2147483649.0, 34},
      {"BL char", "01" + byte_bits({7}), [](bit_reader& r) { return r.BL(); }, 7, 10},
      {"BL zero", "10", [](bit_reader& r) { return r.BL(); }, 0, 2},
      {"BD raw", "00" + pi_bits, [](bit_reader& r) { return r.BD(); }, pi, 66},
      {"BD one", "01", [](bit_reader& r) { return r.BD(); }, 1.0, 2},
      {"BD zero", "10", [](bit_reader& r) { return r.BD(); }, 0.0, 2},
      {"DD default", "00", [](bit_reader& r) { return r.DD(2.5); }, 2.5, 2},
      {"DD whole", "11" + pi_bits, [](bit_reader& r) { return r.DD(2.5); }, pi, 66},
      // 4 bytes replace the low half of the default's image.
      {"DD four", "01" + byte_bits({pib[0], pib[1], pib[2], pib[3]}),
       [=](bit_reader& r) { return r.DD(masked(pi, 0xFFFFFFFF00000000ull)); }, pi, 34},
      // 6 bytes: bytes 4 and 5 first, then bytes 0 to 3.
      {"DD six", "10" + byte_bits({pib[4], pib[5], pib[0], pib[1], pib[2], pib[3]}),
       [=](bit_reader& r) { return r.DD(masked(pi, 0xFFFF000000000000ull)); }, pi, 50},
      {"BT 2000 flag", "1", [](bit_reader& r) { return r.BT(release::r2000); }, 0.0, 1},
      {"BT 2000 value", "0 01", [](bit_reader& r) { return r.BT(release::r2000); }, 1.0, 3},
      {"BT R14", "01", [](bit_reader& r) { return r.BT(release::r14); }, 1.0, 2},
      {"MC one byte", byte_bits({0x3F}), [](bit_reader& r) { return r.MC(); }, 63, 8},
      {"MC negative", byte_bits({0x41}), [](bit_reader& r) { return r.MC(); }, -1, 8},
      {"MC two bytes", byte_bits({0x82, 0x24}), [](bit_reader& r) { return r.MC(); }, 2 + (0x24 << 7), 16},
      {"MC two bytes negative", byte_bits({0x82, 0x64}), [](bit_reader& r) { return r.MC(); },
       -(2 + (0x24 << 7)), 16},
      // 0x42 is 66 unsigned: the object map's handle deltas.
      {"UMC 0x42", byte_bits({0x42}), [](bit_reader& r) { return r.UMC(); }, 66, 8},
      {"UMC two bytes", byte_bits({0xFF, 0x01}), [](bit_reader& r) { return r.UMC(); }, 255, 16},
      {"MS one word", byte_bits({0x31, 0x00}), [](bit_reader& r) { return r.MS(); }, 0x31, 16},
      {"MS two words", byte_bits({0x01, 0x80, 0x02, 0x00}), [](bit_reader& r) { return r.MS(); },
       1 + (2 << 15), 32},
  };
  for (const number_case& c : cases) {
    std::vector<uint8_t> data = bits_of(c.bits);
    bit_reader r(data.data(), data.size());
    double v = c.read(r);
    EXPECT_FALSE(r.failed()) << c.name;
    EXPECT_EQ(v, c.expected) << c.name;
    EXPECT_EQ(r.position(), c.consumed) << c.name;
  }
}

TEST(KitDwgBits, FieldsStartMidByte) {
  // One bit, then an RS 0x1234 and an RC 0xAB straddling byte boundaries.
  std::vector<uint8_t> data = bits_of("1" + byte_bits({0x34, 0x12, 0xAB}));
  bit_reader r(data.data(), data.size());
  EXPECT_EQ(r.B(), 1u);
  EXPECT_EQ(r.RS(), 0x1234);
  EXPECT_EQ(r.RC(), 0xAB);
  EXPECT_FALSE(r.failed());
}

TEST(KitDwgBits, HandlesAndTexts) {
  std::vector<uint8_t> data = bits_of(byte_bits({0x52, 0x01, 0x02, 0x60, 0xC1, 0x05, 0x80}) + "01" +
                                      byte_bits({3}) + byte_bits({'a', 'b', 0}));
  bit_reader r(data.data(), data.size());
  handle_ref h = r.H();
  EXPECT_EQ(h.code, 5);
  EXPECT_EQ(h.value, 0x0102u);
  EXPECT_EQ(r.H().resolve(0x20), 0x21u);  // 6: next handle
  EXPECT_EQ(r.H().resolve(0x20), 0x1Bu);  // C: own minus value
  EXPECT_EQ(r.H().resolve(0x20), 0x1Fu);  // 8: previous handle
  char text[8];
  EXPECT_EQ(r.TV(text, sizeof text), 3u);
  EXPECT_STREQ(text, "ab");  // a stored trailing NUL ends the name
  EXPECT_FALSE(r.failed());
}

TEST(KitDwgBits, ReadsPastTheEndFailAndStay) {
  std::vector<uint8_t> data = {0x00, 0x01};
  bit_reader r(data.data(), data.size());
  EXPECT_EQ(r.RL(), 0u);
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(r.position(), r.limit());
  EXPECT_EQ(r.RC(), 0u);
  EXPECT_TRUE(r.failed());

  // A text longer than what is left, a handle with 9 value bytes, an invalid BL code.
  for (const std::string& bits : {std::string("00") + byte_bits({0xFF, 0x7F, 'x'}), byte_bits({0x49}), std::string("11")}) {
    std::vector<uint8_t> d = bits_of(bits);
    bit_reader q(d.data(), d.size());
    char text[4];
    if (bits.size() > 16)
      q.TV(text, sizeof text);
    else if (bits.size() == 8)
      q.H();
    else
      q.BL();
    EXPECT_TRUE(q.failed()) << bits;
  }
}

TEST(KitDwgBits, Crc16) {
  const char* check = "123456789";
  EXPECT_EQ(crc16(0, reinterpret_cast<const uint8_t*>(check), 9), 0xBB3D);  // CRC-16/ARC
  EXPECT_EQ(crc16(0xC0C1, nullptr, 0), 0xC0C1);
}

// ---------------------------------------------------------------------------
// The corpus.

std::string corpus_file(const std::string& name) {
  std::string dir = testkit::corpus_dir();
  return dir.empty() ? std::string() : dir + "/" + name;
}

std::vector<uint8_t> bytes_of(const std::string& path) {
  std::string s = testkit::read_file(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

struct corpus_drawing {
  const char* file;
  const char* version;
  const char* twin;  // DXF twin in dxf2000/, or nullptr
  size_t model_entities;  // without twin: counted by hand from the drawing
};

const corpus_drawing drawings[] = {
    {"libredwg_example_r13.dwg", "AC1012", "libredwg_example_r13.dxf", 0},
    {"libredwg_example_r14.dwg", "AC1014", "libredwg_example_r14.dxf", 0},
    {"libredwg_example_2000.dwg", "AC1015", "libredwg_example_2000.dxf", 0},
    {"libredwg_sample_2000.dwg", "AC1015", "libredwg_sample_2000.dxf", 0},
    {"libredwg_2000_entities-2d.dwg", "AC1015", "libredwg_2000_entities-2d.dxf", 0},
    {"libredwg_2000_entities-3d.dwg", "AC1015", "libredwg_2000_entities-3d.dxf", 0},
    {"libredwg_r14_v.dwg", "AC1014", nullptr, 17},
    {"ixmilia_R14.dwg", "AC1014", nullptr, 1},
};

#define NEED_CORPUS()                                      \
  if (testkit::corpus_dir().empty()) GTEST_SKIP() << "no corpus"

TEST(KitDwgFile, CorpusStructure) {
  NEED_CORPUS();
  for (const corpus_drawing& c : drawings) {
    std::vector<uint8_t> data = bytes_of(corpus_file(std::string("dwg/") + c.file));
    ASSERT_FALSE(data.empty()) << c.file;
    dwg_file f;
    ASSERT_EQ(f.open(data.data(), data.size()), dwg_status::ok) << c.file;
    EXPECT_STREQ(f.version(), c.version);
    const header_vars& h = f.header();
    EXPECT_EQ(h.block_control, 1u) << c.file;
    EXPECT_EQ(h.layer_control, 2u) << c.file;
    EXPECT_EQ(h.view_control, 6u) << c.file;
    EXPECT_GE(f.offset_of(h.model_space), 0) << c.file;
    EXPECT_GE(f.offset_of(h.paper_space), 0) << c.file;
    // R14 has LWPOLYLINE as a class; 2000 as type 77, R13 not at all.
    bool lw_class = f.class_number("LWPOLYLINE") != 0;
    if (std::strcmp(c.version, "AC1015") == 0) {
      EXPECT_FALSE(lw_class) << c.file;
    }
    if (std::strcmp(c.file, "libredwg_example_r14.dwg") == 0) {
      EXPECT_TRUE(lw_class);
    }
    // Every object of the map frames, with the handle the map gives.
    size_t framed = 0;
    for (const map_entry& e : f.map()) {
      object_frame o;
      frame_status s = read_frame(f, e.offset, o);
      if (s == frame_status::unknown_type) continue;
      ASSERT_EQ(s, frame_status::ok) << c.file << " handle " << e.handle;
      EXPECT_EQ(o.handle, e.handle) << c.file;
      ++framed;
    }
    EXPECT_GT(framed, 40u) << c.file;
  }
}

// The bodies the reader decodes end exactly where their handle stream starts,
// in every object of the corpus: no field missed or read twice.
TEST(KitDwgObjects, BodiesEndAtTheirHandleStream) {
  NEED_CORPUS();
  const std::vector<unsigned> whole = {t_line, t_circle, t_arc, t_ellipse, t_spline, t_solid, t_trace, t_3dface,
                                       t_insert, t_minsert, t_polyline_2d, t_polyline_3d, t_polyline_pface,
                                       t_polyline_mesh, t_vertex_2d, t_vertex_3d, t_vertex_mesh, t_vertex_pface,
                                       t_vertex_pface_face, t_seqend, t_endblk, t_block, t_lwpolyline};
  std::map<unsigned, size_t> checked;
  for (const corpus_drawing& c : drawings) {
    std::vector<uint8_t> data = bytes_of(corpus_file(std::string("dwg/") + c.file));
    dwg_file f;
    ASSERT_EQ(f.open(data.data(), data.size()), dwg_status::ok) << c.file;
    for (const map_entry& e : f.map()) {
      object_frame o;
      if (read_frame(f, e.offset, o) != frame_status::ok) continue;
      const unsigned type = entity_type(f, o.type);
      if (o.type >= 500 && type != t_lwpolyline) continue;  // a table is read for its insertion only
      bool ok = true;
      if (o.entity) {
        if (std::find(whole.begin(), whole.end(), type) == whole.end()) continue;
        entity_common common;
        entity_body body;
        pod_vector<double> v;
        ok = read_entity_common(f, o, common) && read_entity_body(f, o, common, body, v);
      } else if (type == t_layer) {
        layer_object l;
        ok = read_layer(f, o, l);
      } else if (type == t_view) {
        view_object v;
        ok = read_view(f, o, v);
      } else if (type == t_block_control || type == t_layer_control || type == t_view_control) {
        control_object ctl;
        ok = read_control(f, o, ctl);
      } else {
        continue;
      }
      EXPECT_TRUE(ok) << c.file << " handle " << std::hex << e.handle;
      EXPECT_EQ(o.data.remaining(), 0u) << c.file << " type " << type << " handle " << std::hex << e.handle;
      ++checked[type];
    }
  }
  EXPECT_GT(checked[t_vertex_2d], 1000u);
  EXPECT_GT(checked[t_lwpolyline], 20u);
  EXPECT_GT(checked[t_spline], 4u);
  EXPECT_GT(checked[t_view], 0u);
  EXPECT_GT(checked[t_layer], 20u);
}

// The twin's model-space entities in file order: (type name, handle).
std::vector<std::pair<std::string, std::string>> dxf_model_entities(const std::string& path) {
  std::string text = testkit::read_file(path);
  std::vector<std::pair<std::string, std::string>> pairs, out;
  size_t at = 0;
  auto line = [&](std::string& s) {
    if (at >= text.size()) return false;
    size_t e = text.find('\n', at);
    if (e == std::string::npos) e = text.size();
    s = text.substr(at, e - at);
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    at = e + 1;
    return true;
  };
  std::string g, v;
  while (line(g) && line(v)) pairs.emplace_back(g, v);
  bool entities = false;
  std::string type, handle;
  bool paper = false;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto& p = pairs[i];
    if (p.first == "0") {
      if (!type.empty() && !paper) out.emplace_back(type, handle);
      type.clear();
      handle.clear();
      paper = false;
      if (p.second == "SECTION" && i + 1 < pairs.size()) entities = pairs[i + 1].second == "ENTITIES";
      else if (entities && p.second != "ENDSEC") type = p.second;
    } else if (!type.empty()) {
      if (p.first == "5" && handle.empty()) handle = p.second;
      if (p.first == "67" && p.second == "1") paper = true;
    }
  }
  return out;
}

class list_sink : public drawing_sink {
 public:
  bool layer(uint64_t, const layer_object& l) override {
    layers.push_back(l.t.name);
    return true;
  }
  bool view(uint64_t, const view_object&) override { return true; }
  bool begin_block(uint64_t, const block_header&, bool model_space) override {
    in_model = model_space;
    ++blocks;
    return true;
  }
  bool entity(const walked_entity& e) override {
    if (in_model && e.type != t_block && e.type != t_endblk) {
      types.push_back(e.type);
      char h[24];
      std::snprintf(h, sizeof h, "%llX", static_cast<unsigned long long>(e.frame->handle));
      handles.push_back(h);
    }
    return true;
  }
  bool end_block() override { return true; }
  bool in_model = false;
  size_t blocks = 0;
  std::vector<std::string> layers, handles;
  std::vector<unsigned> types;
};

const std::map<unsigned, std::string> dxf_names = {
    {1, "TEXT"}, {2, "ATTRIB"}, {3, "ATTDEF"}, {6, "SEQEND"}, {7, "INSERT"}, {10, "VERTEX"}, {11, "VERTEX"},
    {12, "VERTEX"}, {13, "VERTEX"}, {14, "VERTEX"}, {15, "POLYLINE"}, {16, "POLYLINE"}, {17, "ARC"},
    {18, "CIRCLE"}, {19, "LINE"}, {20, "DIMENSION"}, {21, "DIMENSION"}, {22, "DIMENSION"}, {24, "DIMENSION"},
    {27, "POINT"}, {28, "3DFACE"}, {29, "POLYLINE"}, {30, "POLYLINE"}, {31, "SOLID"}, {32, "TRACE"},
    {33, "SHAPE"}, {35, "ELLIPSE"}, {36, "SPLINE"}, {37, "REGION"}, {38, "3DSOLID"}, {40, "RAY"},
    {41, "XLINE"}, {44, "MTEXT"}, {46, "TOLERANCE"}, {47, "MLINE"}, {77, "LWPOLYLINE"}, {78, "HATCH"}};

// The model-space walk gives the twin's entities, in its order; the entities the
// DXF writer turned into something else are listed (the twin differences).
TEST(KitDwgWalk, ModelSpaceMatchesTheDxfTwin) {
  NEED_CORPUS();
  for (const corpus_drawing& c : drawings) {
    std::vector<uint8_t> data = bytes_of(corpus_file(std::string("dwg/") + c.file));
    dwg_file f;
    ASSERT_EQ(f.open(data.data(), data.size()), dwg_status::ok) << c.file;
    list_sink sink;
    walk_counts counts;
    ASSERT_EQ(dwg_walk(f, sink, nullptr, &counts), dwg_status::ok) << c.file;
    EXPECT_EQ(counts.broken, 0u) << c.file;
    EXPECT_EQ(counts.chains_cut, 0u) << c.file;
    if (!c.twin) {
      EXPECT_EQ(sink.types.size(), c.model_entities) << c.file;
      continue;
    }
    auto twin = dxf_model_entities(corpus_file(std::string("dxf2000/") + c.twin));
    ASSERT_FALSE(twin.empty()) << c.twin;
    // Same sequence of types, apart from the DXF writer's stand-ins for the
    // classes its release lacks; handles equal except where the R13 writer renumbered
    // the vertices and SEQENDs.
    size_t j = 0, same_handles = 0, stand_ins = 0;
    for (size_t i = 0; i < sink.types.size(); ++i) {
      const unsigned t = sink.types[i];
      auto name = dxf_names.find(t);
      if (t >= 500 && (j >= twin.size() || twin[j].second != sink.handles[i])) {
        ++stand_ins;  // a class the DXF of this release has no record for
        continue;
      }
      ASSERT_LT(j, twin.size()) << c.file;
      if (name != dxf_names.end()) {
        // A table is read as the INSERT of its block, whatever the release.
        const std::string dxf_type = twin[j].first == "ACAD_TABLE" ? "INSERT" : twin[j].first;
        EXPECT_EQ(name->second, dxf_type) << c.file << " entity " << i;
      }
      if (twin[j].second == sink.handles[i]) ++same_handles;
      ++j;
    }
    EXPECT_EQ(j, twin.size()) << c.file;
    EXPECT_LE(stand_ins, 1u) << c.file;
    if (std::strcmp(c.version, "AC1012") != 0) {
      EXPECT_EQ(same_handles, j) << c.file;
    }
  }
}

// The object map as a writer stores it: sections of at most 2032 bytes, each
// its big-endian size, pairs of handle and location deltas, a CRC.
std::vector<uint8_t> object_map_bytes(const std::vector<std::pair<uint64_t, uint32_t>>& entries) {
  auto umc = [](std::vector<uint8_t>& out, uint64_t v) {
    for (; v > 0x7F; v >>= 7) out.push_back(static_cast<uint8_t>(0x80 | (v & 0x7F)));
    out.push_back(static_cast<uint8_t>(v));
  };
  auto mc = [](std::vector<uint8_t>& out, int64_t v) {
    uint64_t a = static_cast<uint64_t>(v < 0 ? -v : v);
    for (; a > 0x3F; a >>= 7) out.push_back(static_cast<uint8_t>(0x80 | (a & 0x7F)));
    out.push_back(static_cast<uint8_t>(a | (v < 0 ? 0x40 : 0)));
  };
  std::vector<uint8_t> out;
  auto close_section = [&out](const std::vector<uint8_t>& data) {
    const size_t at = out.size(), size = data.size() + 2;
    out.push_back(static_cast<uint8_t>(size >> 8));
    out.push_back(static_cast<uint8_t>(size));
    out.insert(out.end(), data.begin(), data.end());
    uint16_t crc = crc16(0xC0C1, out.data() + at, size);
    out.push_back(static_cast<uint8_t>(crc >> 8));
    out.push_back(static_cast<uint8_t>(crc));
  };
  std::vector<uint8_t> data;
  uint64_t handle = 0;
  int64_t location = 0;
  for (const auto& e : entries) {
    umc(data, e.first - handle);
    mc(data, static_cast<int64_t>(e.second) - location);
    handle = e.first;
    location = e.second;
    if (data.size() > 2000) {
      close_section(data);
      data.clear();
      handle = 0;
      location = 0;
    }
  }
  if (!data.empty()) close_section(data);
  close_section({});
  return out;
}

// A DWG whose object map also holds 40,000 handles chosen to fall on 64 slots
// of a multiplicative hash (as an index of the map once did): the drawing
// reads as without them, and no search of the map compares more entries than
// a binary search of its size does (and the two it tries first).
TEST(KitDwgFile, HandlesChosenToCollideCostNoMoreThanOthers) {
  NEED_CORPUS();
  std::vector<uint8_t> d = bytes_of(corpus_file("dwg/libredwg_sample_2000.dwg"));
  dwg_file plain;
  ASSERT_EQ(plain.open(d.data(), d.size()), dwg_status::ok);
  list_sink want;
  ASSERT_EQ(dwg_walk(plain, want, nullptr), dwg_status::ok);
  ASSERT_FALSE(want.handles.empty());

  std::vector<std::pair<uint64_t, uint32_t>> entries;
  for (const map_entry& e : plain.map()) entries.emplace_back(e.handle, e.offset);
  const uint32_t somewhere = plain.map()[0].offset;
  size_t extra = 0;
  for (uint64_t h = 1u << 20; extra < 40000; ++h)
    if (((h * 0x9E3779B97F4A7C15ull) >> 32 & 0xFFFF) < 64) entries.emplace_back(h, somewhere), ++extra;
  std::sort(entries.begin(), entries.end());
  const std::vector<uint8_t> map = object_map_bytes(entries);

  // The new map at the end of the file; its locator (the third) and the file
  // header's CRC made good.
  const size_t locators = d[0x15] | (d[0x16] << 8), third = 0x19 + 9 * 2;
  const uint32_t seeker = static_cast<uint32_t>(d.size()), size = static_cast<uint32_t>(map.size());
  for (int k = 0; k < 4; ++k) {
    d[third + 1 + k] = static_cast<uint8_t>(seeker >> (8 * k));
    d[third + 5 + k] = static_cast<uint8_t>(size >> (8 * k));
  }
  const size_t crc_at = 0x19 + 9 * locators;
  const uint16_t crc = crc16(0xC0C1, d.data(), crc_at);
  d[crc_at] = static_cast<uint8_t>(crc);
  d[crc_at + 1] = static_cast<uint8_t>(crc >> 8);
  d.insert(d.end(), map.begin(), map.end());

  dwg_file f;
  ASSERT_EQ(f.open(d.data(), d.size()), dwg_status::ok);
  ASSERT_EQ(f.map().size(), entries.size());
  list_sink got;
  ASSERT_EQ(dwg_walk(f, got, nullptr), dwg_status::ok);
  EXPECT_EQ(got.handles, want.handles);
  EXPECT_EQ(got.layers, want.layers);
  ASSERT_GT(f.searches(), want.handles.size());
  unsigned depth = 1;
  while ((size_t(1) << depth) <= f.map().size()) ++depth;
  EXPECT_LE(f.search_steps(), f.searches() * (depth + 2));  // the two entries it tries first, then halves
}

// Classes whose numbers stand nowhere near their positions (in reverse, with
// numbers given twice): each is found by halves, the first of its number in
// file order, as a scan of the list would find it.
TEST(KitDwgFile, ClassesOutOfPlaceAreFoundByHalves) {
  const size_t n = 20000;
  pod_vector<dwg_class> classes;
  for (size_t i = 0; i < n; ++i) {
    dwg_class c;
    c.number = static_cast<uint16_t>(500 + (n - 1 - i) / 2);  // each number twice, in reverse
    c.item_id = static_cast<uint16_t>(i);
    ASSERT_TRUE(classes.push_back(c));
  }
  pod_vector<uint32_t> order;
  ASSERT_TRUE(order_classes(classes, order));
  uint64_t steps = 0;
  unsigned depth = 1;
  while ((size_t(1) << depth) <= n) ++depth;
  size_t looked_up = 0;
  for (unsigned type = 400; type < 500 + n / 2 + 100; ++type, ++looked_up) {
    const dwg_class* scanned = nullptr;
    for (const dwg_class& c : classes)
      if (c.number == type) {
        scanned = &c;
        break;
      }
    if (type >= 500 && type - 500 < n && classes[type - 500].number == type) scanned = &classes[type - 500];
    EXPECT_EQ(find_class(classes, order, type, &steps), scanned) << type;
  }
  EXPECT_LE(steps, looked_up * (depth + 2));
}

// ---------------------------------------------------------------------------
// The drawing the loader fills.

TEST(KitDwgLoader, FillsTheDrawing) {
  NEED_CORPUS();
  std::vector<uint8_t> data = bytes_of(corpus_file("dwg/libredwg_example_2000.dwg"));
  kit_drawing d;
  short err = -1;
  ASSERT_TRUE(dwg_load_memory(data.data(), data.size(), d, &err));
  EXPECT_EQ(err, KIT_OK);
  EXPECT_TRUE(d.dwg);
  EXPECT_STREQ(d.version, "AC1015");
  ASSERT_GE(d.model_space, 0);
  EXPECT_EQ(d.layers.size(), 5u);
  EXPECT_EQ(d.views.size(), 1u);
  const drawingkit::block_entry& ms = d.blocks[static_cast<size_t>(d.model_space)];
  EXPECT_EQ(ms.entities.size(), 87u);
  std::map<int, int> types;
  kit_entity_header h;
  kit_entity_record r;
  int lw_with_bulges = 0;
  const uint32_t model = static_cast<uint32_t>(d.model_space);
  for (uint32_t i = 0; i < ms.entities.size(); ++i) {
    d.read_entity(model, i, &h, &r);
    ++types[h.type];
    EXPECT_EQ(h.space, KIT_MODEL_SPACE);
    EXPECT_GE(d.layer_by_handle(kit_handle_value(h.layer)), 0);
    if (h.type == KIT_TYPE_LWPOLYLINE && (r.lwpolyline.flags & 16)) ++lw_with_bulges;
    if (h.type == KIT_TYPE_INSERT) {
      EXPECT_GE(d.block_by_handle(kit_handle_value(r.insert.block)), 0);
    }
  }
  EXPECT_EQ(types[KIT_TYPE_LWPOLYLINE], 11);
  EXPECT_EQ(types[KIT_TYPE_VERTEX], 13);
  EXPECT_EQ(types[KIT_TYPE_SEQEND], 4);
  EXPECT_EQ(types[KIT_TYPE_INSERT], 11);  // the table among them
  EXPECT_EQ(types[KIT_TYPE_BLOCK], 0);
  EXPECT_EQ(lw_with_bulges, 2);
  // Ordinary blocks run from their BLOCK to their ENDBLK.
  for (size_t b = 0; b < d.blocks.size(); ++b) {
    if (static_cast<int64_t>(b) == d.model_space || static_cast<int64_t>(b) == d.paper_space) continue;
    const uint32_t n = static_cast<uint32_t>(d.blocks[b].entities.size());
    ASSERT_GE(n, 2u);
    d.read_entity(static_cast<uint32_t>(b), 0, &h, &r);
    EXPECT_EQ(h.type, KIT_TYPE_BLOCK);
    d.read_entity(static_cast<uint32_t>(b), n - 1, &h, &r);
    EXPECT_EQ(h.type, KIT_TYPE_ENDBLK);
  }
}

// Every vertex is handed out as the kind its polyline's flags make it (3D 32,
// mesh 64, polyface 192 or 128 for a face record), as from a DXF.
TEST(KitDwgLoader, VerticesCarryTheirPolylinesKind) {
  NEED_CORPUS();
  std::map<int, size_t> seen;
  for (const corpus_drawing& c : drawings) {
    std::vector<uint8_t> data = bytes_of(corpus_file(std::string("dwg/") + c.file));
    kit_drawing d;
    short err = 0;
    ASSERT_TRUE(dwg_load_memory(data.data(), data.size(), d, &err)) << c.file;
    kit_entity_header h;
    kit_entity_record r;
    for (uint32_t b = 0; b < d.blocks.size(); ++b) {
      short polyline = -1;
      for (uint32_t i = 0; i < d.blocks[b].entities.size(); ++i) {
        d.read_entity(b, i, &h, &r);
        if (h.type == KIT_TYPE_POLYLINE) polyline = r.polyline.flags;
        if (h.type != KIT_TYPE_VERTEX) continue;
        ASSERT_GE(polyline, 0) << c.file;
        const int kind = r.vertex.flags & (32 | 64 | 128);
        if (polyline & 8)
          EXPECT_EQ(kind, 32) << c.file;
        else if (polyline & 16)
          EXPECT_EQ(kind, 64) << c.file;
        else if (polyline & 64)
          EXPECT_TRUE(kind == 192 || (kind == 128 && r.vertex.index_count > 0)) << c.file;
        else
          EXPECT_EQ(kind, 0) << c.file;
        ++seen[(polyline & 8) ? 8 : (polyline & 16) ? 16 : (polyline & 64) ? 64 : 0];
      }
    }
  }
  for (int kind : {0, 8, 64}) EXPECT_GT(seen[kind], 0u) << "polylines of kind " << kind;  // no mesh in the corpus
}

// The R14 layer off bit and the 2000 flag word give the same layer table.
TEST(KitDwgLoader, LayersOfEachRelease) {
  NEED_CORPUS();
  for (const char* name : {"libredwg_example_r13.dwg", "libredwg_example_r14.dwg", "libredwg_example_2000.dwg"}) {
    std::vector<uint8_t> data = bytes_of(corpus_file(std::string("dwg/") + name));
    kit_drawing d;
    short err = 0;
    ASSERT_TRUE(dwg_load_memory(data.data(), data.size(), d, &err)) << name;
    ASSERT_EQ(d.layers.size(), 5u) << name;
    EXPECT_STREQ(d.name(d.layers[0].name), "0") << name;
    for (const auto& l : d.layers) EXPECT_EQ(l.off != 0, l.colour < 0) << name;
  }
}

// Every allocation of a load failing in turn, and a failing read: the load
// ends with its error and leaves nothing allocated.
TEST(KitDwgLoader, AllocationAndReadFailures) {
  NEED_CORPUS();
  ASSERT_TRUE(kit_test::start());
  const std::string path = corpus_file("dwg/libredwg_2000_entities-2d.dwg");
  kit_test::reset_counts();
  kit_drawing* d = kit_load_drawing(path.c_str(), 1, 1);
  ASSERT_TRUE(d);
  const long allocations = kit_test::count().allocations;
  kit_unload_drawing(d);
  ASSERT_EQ(kit_test::count().live_blocks, 0);
  ASSERT_GT(allocations, 10);
  for (long n = 0; n < allocations; ++n) {
    kit_test::reset_counts();
    kit_test::fail_allocations_from(n);
    d = kit_load_drawing(path.c_str(), 1, 1);
    kit_test::fail_allocations_from(-1);
    if (d) kit_unload_drawing(d);
    EXPECT_FALSE(d) << "allocation " << n;
    EXPECT_EQ(kit_last_error(), KIT_ERR_NO_MEMORY) << "allocation " << n;
    EXPECT_EQ(kit_test::count().live_blocks, 0) << "allocation " << n;
  }
  kit_test::reset_counts();
  kit_test::fail_reads_from(0);
  d = kit_load_drawing(path.c_str(), 1, 1);
  kit_test::fail_reads_from(-1);
  EXPECT_FALSE(d);
  EXPECT_EQ(kit_last_error(), KIT_ERR_READ);
  if (d) kit_unload_drawing(d);
  kit_shutdown();
}

// ---------------------------------------------------------------------------
// Damaged files: a kit error or a skipped object, never a crash or a hang.

short load_error(const std::vector<uint8_t>& data, size_t* model_entities = nullptr) {
  kit_drawing d;
  short err = 0;
  bool ok = dwg_load_memory(data.data(), data.size(), d, &err);
  if (ok && model_entities && d.model_space >= 0)
    *model_entities = d.blocks[static_cast<size_t>(d.model_space)].entities.size();
  return ok ? static_cast<short>(KIT_OK) : err;
}

void set_crc(std::vector<uint8_t>& data, size_t object_offset) {
  bit_reader ms(data.data() + object_offset, data.size() - object_offset);
  uint32_t n = ms.MS();
  size_t len = ms.position() / 8;
  uint16_t crc = crc16(0xC0C1, data.data() + object_offset, len + n);
  data[object_offset + len + n] = static_cast<uint8_t>(crc);
  data[object_offset + len + n + 1] = static_cast<uint8_t>(crc >> 8);
}

TEST(KitDwgDamaged, FileHeaderAndSections) {
  NEED_CORPUS();
  const std::vector<uint8_t> good = bytes_of(corpus_file("dwg/libredwg_sample_2000.dwg"));
  ASSERT_EQ(load_error(good), KIT_OK);
  struct mutation {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> apply;
    short expected;
  };
  dwg_file f;
  ASSERT_EQ(f.open(good.data(), good.size()), dwg_status::ok);
  const size_t header_at = f.locator(0).seeker, classes_at = f.locator(1).seeker, map_at = f.locator(2).seeker;
  const std::vector<mutation> cases = {
      {"unknown release", [](auto& d) { d[5] = '8'; }, KIT_ERR_RELEASE},
      {"not a DWG", [](auto& d) { d[0] = 'X'; }, KIT_ERR_NOT_DRAWING},
      {"file header CRC", [](auto& d) { d[0x0C] ^= 1; }, KIT_ERR_DAMAGED},
      {"locator past the end", [](auto& d) { d[0x19 + 4] = 0x7F; }, KIT_ERR_DAMAGED},
      {"header variables CRC", [=](auto& d) { d[header_at + 30] ^= 0x10; }, KIT_ERR_DAMAGED},
      {"header variables sentinel", [=](auto& d) { d[header_at] ^= 1; }, KIT_ERR_DAMAGED},
      {"header size past the end", [=](auto& d) { d[header_at + 19] = 0x40; }, KIT_ERR_TRUNCATED},
      {"classes CRC", [=](auto& d) { d[classes_at + 25] ^= 4; }, KIT_ERR_DAMAGED},
      {"object map CRC", [=](auto& d) { d[map_at + 5] ^= 1; }, KIT_ERR_DAMAGED},
  };
  for (const mutation& m : cases) {
    std::vector<uint8_t> d = good;
    m.apply(d);
    short e = load_error(d);
    if (std::strcmp(m.name, "locator past the end") == 0)
      EXPECT_TRUE(e == KIT_ERR_DAMAGED || e == KIT_ERR_TRUNCATED) << m.name;
    else
      EXPECT_EQ(e, m.expected) << m.name;
  }
}

TEST(KitDwgDamaged, EveryTruncationEndsCleanly) {
  NEED_CORPUS();
  const std::vector<uint8_t> good = bytes_of(corpus_file("dwg/libredwg_2000_entities-3d.dwg"));
  for (size_t n = 0; n < good.size(); n += 37) {
    std::vector<uint8_t> d(good.begin(), good.begin() + static_cast<long>(n));
    short e = load_error(d);
    EXPECT_NE(e, KIT_OK) << n;  // the second header and the map sit at the end
  }
}

// An object whose CRC fails is left out; when only its CRC is wrong, the
// chain goes on through it.
TEST(KitDwgDamaged, ObjectCrcSkipsTheObject) {
  NEED_CORPUS();
  std::vector<uint8_t> d = bytes_of(corpus_file("dwg/libredwg_r14_v.dwg"));
  size_t before = 0;
  ASSERT_EQ(load_error(d, &before), KIT_OK);
  dwg_file f;
  ASSERT_EQ(f.open(d.data(), d.size()), dwg_status::ok);
  // The third LINE of model space.
  int lines = 0;
  for (const map_entry& e : f.map()) {
    object_frame o;
    if (read_frame(f, e.offset, o) == frame_status::ok && o.type == t_line && ++lines == 3) {
      std::vector<uint8_t> crc_only = d;
      crc_only[e.offset + 2 + o.size] ^= 0x55;  // the stored CRC
      size_t n = 0;
      EXPECT_EQ(load_error(crc_only, &n), KIT_OK);
      EXPECT_EQ(n, before - 1);
      d[e.offset + 6] ^= 0x55;  // the data: its links may be lost with it
      break;
    }
  }
  ASSERT_EQ(lines, 3);
  size_t after = 0;
  EXPECT_EQ(load_error(d, &after), KIT_OK);
  EXPECT_LT(after, before);
}

// An entity whose next link points back to its predecessor: the walk stops
// at the loop instead of going round it.
TEST(KitDwgDamaged, LoopInTheEntityChain) {
  NEED_CORPUS();
  std::vector<uint8_t> d = bytes_of(corpus_file("dwg/libredwg_example_2000.dwg"));
  size_t before = 0;
  ASSERT_EQ(load_error(d, &before), KIT_OK);
  dwg_file f;
  ASSERT_EQ(f.open(d.data(), d.size()), dwg_status::ok);
  // A model-space entity whose next link is stored as "own + v" in one byte
  // (0xA1 v) becomes "own - (own - prev)" (0xC1 d): the same length.
  bool patched = false;
  for (const map_entry& e : f.map()) {
    object_frame o;
    entity_common c;
    if (read_frame(f, e.offset, o) != frame_status::ok || !o.entity || !read_entity_common(f, o, c)) continue;
    if (c.entmode != 2 || c.nolinks || c.prev == 0 || c.prev >= e.handle || e.handle - c.prev > 255) continue;
    bit_reader ms(d.data() + e.offset, d.size() - e.offset);
    ms.MS();
    const size_t base = e.offset + ms.position() / 8;
    auto get_byte = [&](size_t bit) {
      unsigned v = 0;
      for (size_t i = 0; i < 8; ++i) v = (v << 1) | ((d[base + (bit + i) / 8] >> (7 - (bit + i) % 8)) & 1u);
      return v;
    };
    auto put_byte = [&](size_t bit, unsigned v) {
      for (size_t i = 0; i < 8; ++i) {
        size_t b = bit + i;
        unsigned one = (v >> (7 - i)) & 1u;
        d[base + b / 8] = static_cast<uint8_t>((d[base + b / 8] & ~(0x80u >> (b % 8))) | (one << (7 - b % 8)));
      }
    };
    if (get_byte(c.next_at) != 0xA1) continue;
    put_byte(c.next_at, 0xC1);
    put_byte(c.next_at + 8, static_cast<unsigned>(e.handle - c.prev));
    set_crc(d, e.offset);
    patched = true;
    break;
  }
  ASSERT_TRUE(patched);
  size_t after = 0;
  EXPECT_EQ(load_error(d, &after), KIT_OK);
  EXPECT_LT(after, before);
  EXPECT_GT(after, 0u);
}

// Damage inside objects, their CRCs made good again so that the decoding
// behind them runs: every load ends with the drawing or a kit error.
TEST(KitDwgDamaged, DamageInsideObjectsWithGoodCrcs) {
  NEED_CORPUS();
  for (const char* name : {"libredwg_sample_2000.dwg", "libredwg_2000_entities-3d.dwg", "libredwg_r14_v.dwg"}) {
    const std::vector<uint8_t> good = bytes_of(corpus_file(std::string("dwg/") + name));
    dwg_file f;
    ASSERT_EQ(f.open(good.data(), good.size()), dwg_status::ok) << name;
    uint32_t seed = 12345;
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return seed >> 8;
    };
    size_t loads = 0, failed = 0;
    for (const map_entry& e : f.map()) {
      object_frame o;
      if (read_frame(f, e.offset, o) != frame_status::ok || o.size < 2) continue;
      for (int round = 0; round < 8; ++round) {
        std::vector<uint8_t> d = good;
        bit_reader ms(d.data() + e.offset, d.size() - e.offset);
        ms.MS();
        const size_t base = e.offset + ms.position() / 8;
        for (int k = 0; k < 1 + round % 3; ++k) d[base + next() % o.size] ^= static_cast<uint8_t>(1u << (next() % 8));
        set_crc(d, e.offset);
        size_t n = 0;
        short err = load_error(d, &n);
        EXPECT_TRUE(err >= KIT_OK && err <= KIT_ERR_LAST) << name << " object " << std::hex << e.handle;
        ++loads;
        failed += err != KIT_OK;
      }
    }
    EXPECT_GT(loads, 300u) << name;
    EXPECT_LT(failed, loads) << name;  // most damage costs one object, not the drawing
  }
}

// Counts far beyond what the object holds: the body is refused before
// anything is allocated for them.
TEST(KitDwgDamaged, OverflowingCounts) {
  const std::string huge_bl = "00" + byte_bits({0xFF, 0xFF, 0xFF, 0x7F});
  struct body_case {
    const char* name;
    unsigned type;
    std::string bits;
  };
  const std::vector<body_case> cases = {
      // flag 0, point count 2^31 - 1
      {"LWPOLYLINE points", t_lwpolyline, "10" + huge_bl + std::string(64, '0')},
      // flag 16, 2 points, bulge count 2^31 - 1
      {"LWPOLYLINE bulges", t_lwpolyline, "01" + byte_bits({16}) + "01" + byte_bits({2}) + huge_bl},
      // scenario 1, degree 3, flags, tolerances, knot count 2^31 - 1
      {"SPLINE knots", t_spline, "01" + byte_bits({1}) + "01" + byte_bits({3}) + "000" + "10" + "10" + huge_bl + "10" + "0"},
      // scenario 2, fit count 2^31 - 1
      {"SPLINE fit points", t_spline, "01" + byte_bits({2}) + "01" + byte_bits({3}) + "10" + "101010" + "101010" + huge_bl},
  };
  dwg_file f;
  for (const body_case& c : cases) {
    std::vector<uint8_t> data = bits_of(c.bits + std::string(256, '1'));
    object_frame o;
    o.type = static_cast<uint16_t>(c.type);
    o.entity = true;
    o.data = bit_reader(data.data(), data.size());
    entity_common common;
    entity_body b;
    pod_vector<double> v;
    EXPECT_FALSE(read_entity_body(f, o, common, b, v)) << c.name;
    EXPECT_LE(v.size(), 64u) << c.name;
  }
  // A control object claiming more entries than its handle stream holds.
  std::vector<uint8_t> data = bits_of("10" + huge_bl + std::string(64, '0'));
  object_frame o;
  o.type = t_layer_control;
  o.data = bit_reader(data.data(), data.size());
  o.handles = bit_reader(data.data(), 2);
  control_object ctl;
  EXPECT_FALSE(read_control(f, o, ctl));
  EXPECT_TRUE(ctl.entries.empty());
}

}  // namespace
