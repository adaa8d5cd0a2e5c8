// Fixture writer for Varo model files. A file is built section by section
// as a sequence of typed numbers, then written in either byte order: every
// fixture can be had little-endian and big-endian (or with another mark that
// says big-endian) and must read the same. Files can then be cut at any byte
// or given hostile sizes and indices by the tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace vmd_test {

typedef std::vector<unsigned char> bytes;

// Numbers of 1, 2, 4 or 8 bytes, written in the order chosen at the end.
class seq {
 public:
  seq& u8(unsigned v) { return put(1, v & 0xFF); }
  seq& u16(unsigned v) { return put(2, v & 0xFFFF); }
  seq& s16(int v) { return put(2, std::uint16_t(std::int16_t(v))); }
  seq& u32(std::uint32_t v) { return put(4, v); }
  seq& f64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return put(8, bits);
  }
  seq& point(double x, double y, double z) { return f64(x).f64(y).f64(z); }
  // A text field of n bytes, NUL-padded (cut at n).
  seq& text(const std::string& s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) u8(i < s.size() ? std::uint8_t(s[i]) : 0);
    return *this;
  }
  seq& zeros(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) u8(0);
    return *this;
  }
  seq& append(const seq& other) {
    items_.insert(items_.end(), other.items_.begin(), other.items_.end());
    size_ += other.size_;
    return *this;
  }
  // Pads with zero bytes up to n bytes.
  seq& pad_to(std::size_t n) { return zeros(n > size_ ? n - size_ : 0); }
  std::size_t size() const { return size_; }

  bytes write(bool big) const {
    bytes out;
    out.reserve(size_);
    for (const item& i : items_)
      for (int k = 0; k < i.width; ++k) {
        const int shift = 8 * (big ? i.width - 1 - k : k);
        out.push_back(std::uint8_t(i.bits >> shift));
      }
    return out;
  }

 private:
  struct item {
    int width;
    std::uint64_t bits;
  };
  seq& put(int width, std::uint64_t bits) {
    items_.push_back(item{width, bits});
    size_ += std::size_t(width);
    return *this;
  }
  std::vector<item> items_;
  std::size_t size_ = 0;
};

struct item {
  unsigned edge, vertex;
};

// Block 1: list records, named by their word index.
class list_block {
 public:
  std::uint32_t ring(std::initializer_list<item> items) { return ring(std::vector<item>(items)); }
  std::uint32_t ring(const std::vector<item>& items) {
    const std::uint32_t at = words();
    s.u16(unsigned(items.size())).u8(0).u8(0).u32(0);
    for (const item& i : items) s.u16(i.edge).u16(i.vertex);
    return at;
  }
  std::uint32_t rings(const std::vector<std::vector<item>>& rings) {
    const std::uint32_t at = words();
    std::size_t count = 0;
    for (const auto& r : rings) count += 1 + r.size();
    s.u16(unsigned(count)).u8(0).u8(1).u32(0);
    for (const auto& r : rings) {
      s.u32(std::uint32_t(r.size()));
      for (const item& i : r) s.u16(i.edge).u16(i.vertex);
    }
    return at;
  }
  std::uint32_t children(const std::vector<std::uint32_t>& entities) {
    const std::uint32_t at = words();
    s.u16(unsigned(entities.size())).u8(0x10).u8(0).u32(0);
    for (std::uint32_t e : entities) s.u32(e);
    return at;
  }
  void filler(int n) {
    for (int i = 0; i < n; ++i) s.u32(0xFFFFFFFFu);
  }
  std::uint32_t words() const { return std::uint32_t(s.size() / 4); }
  seq s;
};

// Entity sizes by type (0 for the types without one).
inline int fixture_entity_size(unsigned type) {
  static const int sizes[21] = {12, 40, 40, 20, 24, 64, 80, 0, 16, 16, 16, 16, 40, 16, 4, 72, 0, 40, 36, 72, 24};
  return type < 21 ? sizes[type] : 0;
}

// Block 3: entities, named by their word index.
class entity_block {
 public:
  // The common head, then `fields` (from offset 16), padded to the type's size.
  std::uint32_t entity(unsigned type, unsigned flags, unsigned shader, std::uint32_t list, const seq& fields = seq(),
                       int size = -1) {
    const std::uint32_t at = std::uint32_t(s.size() / 4);
    seq e;
    e.u8(type).u8(0).u8(flags).u8(0).u16(0).u8(0).u8(shader).u32(0).u32(list).append(fields);
    e.pad_to(std::size_t(size >= 0 ? size : fixture_entity_size(type)));
    s.append(e);
    return at;
  }
  std::uint32_t face(std::uint32_t list, unsigned shader = 0, unsigned flags = 0, double nx = 0, double ny = 0,
                     double nz = 1) {
    return entity(1, flags, shader, list, seq().point(nx, ny, nz));
  }
  // A mesh of type 13 (or 2, 9, 10, 12) over a child list.
  std::uint32_t group(unsigned type, std::uint32_t children, unsigned flags = 0) {
    seq fields;
    if (type == 2 || type == 12) fields.point(0, 0, 1);
    return entity(type, flags, 0, children, fields);
  }
  std::uint32_t words() const { return std::uint32_t(s.size() / 4); }
  seq s;
};

struct vertex {
  double x, y, z;
  unsigned flags = 0;
};

struct object {
  std::string name = "object";
  unsigned rgb[3] = {65535, 32768, 0};
  unsigned descriptor_flags = 0x04;  // visible
  list_block lists;
  entity_block entities;
  std::vector<vertex> vertices;
  seq blocks[9];  // blocks 0, 2, 4, 6, 7, 8 as given; 1, 3, 5 from the above when empty
  bool raw_sizes = false;
  std::uint32_t sizes[9] = {};  // with raw_sizes: the size table as written

  std::uint32_t vertex_at(double x, double y, double z, unsigned flags = 0) {
    vertices.push_back(vertex{x, y, z, flags});
    return std::uint32_t(vertices.size() - 1);
  }
  seq block(int k) const {
    if (k == 1 && blocks[1].size() == 0) return lists.s;
    if (k == 3 && blocks[3].size() == 0) return entities.s;
    if (k == 5 && blocks[5].size() == 0) {
      seq v;
      for (const vertex& p : vertices) v.point(p.x, p.y, p.z).u32(0).u8(0).u8(p.flags).u8(0).u8(0);
      return v;
    }
    return blocks[k];
  }
};

struct shader {
  std::string name;
  int red, green, blue, grey, param, grey2;
};

struct light {
  unsigned kind;
  std::string name;
  double rgb[3];
  double a[3], b[3], c[3];
  double values[6];
  unsigned state, flags;
};

struct camera {
  double eye[3], target[3], up[3];
  double lens;
  std::string name;
  unsigned flags[3];
};

struct vmd_file {
  int version = 0x508;
  bool optional_blocks = true;  // flag A
  bool extras = true;           // header byte 7 = 1
  bool expo = true;             // flag B
  bool thumbnail = true;
  // The mark as its two bytes; empty: 1 in the writer's order.
  std::vector<int> mark;
  int declared_objects = -1;  // -1: objects.size()
  std::vector<object> objects;
  std::vector<shader> shaders;
  std::vector<light> lights;
  std::vector<camera> cameras;
  unsigned current_camera = 0;
  unsigned document_records = 2;  // N (381- and 56-byte records)
  unsigned records16 = 2;         // n of document step 5
  unsigned records64 = 1;         // m of document step 5
  unsigned picz_entries = 1;
  unsigned palette_entries = 2;
  unsigned pictures = 1;
  unsigned gdlc_sections = 2;
  // Counts written in place of the real ones (by name: "N", "n", "m",
  // "picz", "palettes", "pictures", "gdlc"); the records written stay those
  // of the real counts.
  std::map<std::string, std::uint32_t> declared;

  std::uint32_t said(const char* name, std::uint32_t real) const {
    auto it = declared.find(name);
    return it == declared.end() ? real : it->second;
  }

  seq header() const {
    seq h;
    h.s16(version).u16(0);
    if (mark.empty()) {
      h.u16(1);
    } else {
      h.u8(unsigned(mark[0])).u8(unsigned(mark[1]));
    }
    h.u8(optional_blocks ? 1 : 0).u8(extras ? 1 : 0).zeros(8).u8(expo ? 1 : 0).zeros(3).u32(thumbnail ? 7 : 0);
    return h.pad_to(512);
  }
  seq object_table() const {
    seq s;
    s.u16(declared_objects >= 0 ? unsigned(declared_objects) : unsigned(objects.size()));
    for (const object& o : objects) {
      seq blocks[9];
      for (int k = 0; k < 9; ++k) blocks[k] = o.block(k);
      for (int k = 0; k < 9; ++k) s.u32(o.raw_sizes ? o.sizes[k] : std::uint32_t(blocks[k].size()));
      for (int k = 0; k < 9; ++k) s.append(blocks[k]);
    }
    return s;
  }
  // A tagged section's head: the tag and the section's own swap flag, set
  // when its numbers are not in little-endian order.
  static seq tag(const std::string& name, bool big) {
    seq s;
    s.text(name, name.size()).u8(big ? 1 : 0);
    return s;
  }
  seq shader_block() const {
    seq s;
    for (const shader& sh : shaders)
      s.text(sh.name, 24).s16(0).s16(0).s16(sh.red).s16(sh.green).s16(sh.blue).s16(0).s16(sh.grey).s16(sh.param)
          .s16(0).s16(sh.grey2).u8(0).u8(0);
    return s;
  }
  seq document(bool big) const {
    seq s;
    s.u16(said("N", document_records));
    for (unsigned i = 0; i < document_records; ++i) s.zeros(7).u8(1).u8(2).f64(3.5).u32(4).zeros(360);
    const seq shaders_seq = shader_block();
    s.u16(unsigned(shaders_seq.size())).append(shaders_seq);
    s.u32(0);
    for (const object& o : objects)
      s.text(o.name, 24).u16(o.rgb[0]).u16(o.rgb[1]).u16(o.rgb[2]).u8(o.descriptor_flags).u8(0).u32(9).u32(0);
    s.u32(160).zeros(160);  // the sized block of 160-byte records
    s.append(tag("PICZ", big)).u32(said("picz", picz_entries));
    for (unsigned i = 0; i < picz_entries; ++i) s.u32(2).u32(3).zeros(2 * 3 * 4);
    s.u8(0).u32(1).u32(2).u32(3).u32(said("n", records16));
    if (optional_blocks) s.zeros(16 * records16);
    s.u16(0).u32(said("m", records64)).zeros(64 * records64);
    s.u32(0);
    if (optional_blocks) s.point(1, 2, 3).point(4, 5, 6).u16(1).u16(2).u16(3).u16(0);
    s.u16(0).u8(0);
    if (optional_blocks) s.zeros(8).u16(1).u16(2).u16(0);
    s.zeros(48).u16(0);
    seq view;
    view.zeros(548).u16(current_camera).pad_to(584);
    s.append(view);
    s.u16(10).zeros(10);
    s.zeros(56 * document_records);
    return s;
  }
  seq light_block() const {
    seq s;
    for (const light& l : lights) {
      s.u8(l.kind).text(l.name, 24).u8(0).f64(l.rgb[0]).f64(l.rgb[1]).f64(l.rgb[2]);
      s.point(l.a[0], l.a[1], l.a[2]).point(l.b[0], l.b[1], l.b[2]).point(l.c[0], l.c[1], l.c[2]);
      for (double v : l.values) s.f64(v);
      s.u8(l.state).u8(l.flags);
    }
    return s;
  }
  seq camera_block() const {
    seq s;
    for (const camera& c : cameras) {
      s.point(c.eye[0], c.eye[1], c.eye[2]).point(c.target[0], c.target[1], c.target[2]);
      s.point(c.up[0], c.up[1], c.up[2]).f64(c.lens).u32(0).f64(0).text(c.name, 24);
      s.u8(c.flags[0]).u8(c.flags[1]).u8(c.flags[2]).u8(0);
    }
    return s;
  }
  seq extras_section(bool big) const {
    seq s;
    s.u32(16).u32(0).u16(0).s16(1).u16(1).u16(2).u16(3).u16(4);  // kind 46 block
    s.u32(3).zeros(3);
    s.append(tag("PALETTES_POS", big)).u32(said("palettes", palette_entries));
    for (unsigned i = 0; i < palette_entries; ++i) s.u16(1).u8(2).u16(3).u16(4);
    s.append(tag("PICTS_FOND", big)).u32(said("pictures", pictures));
    for (unsigned i = 0; i < pictures; ++i) s.u16(1).u32(5).zeros(5);
    const seq l = light_block(), c = camera_block();
    s.u32(std::uint32_t(l.size())).append(l);
    s.u32(std::uint32_t(c.size())).append(c);
    if (expo) {
      s.append(tag("EXPO", big)).u32(1);
      s.append(tag("GDLE", big)).u32(1).u32(2).u32(said("gdlc", gdlc_sections));
      for (unsigned i = 0; i < gdlc_sections; ++i) {
        s.append(tag("GDLC", big)).u32(1).u32(2);
        for (int k = 0; k < 2; ++k) s.text("GDLE", 4).u8(big ? 1 : 0).u32(7).u8(0);
      }
    }
    if (thumbnail) s.append(tag("IMAGETTE_TGA", big)).u32(4).zeros(4);
    return s;
  }
  seq whole(bool big) const {
    seq s = header();
    s.append(object_table()).append(document(big));
    if (extras) s.append(extras_section(big));
    return s;
  }
  bytes write(bool big) const { return whole(big).write(big); }
};

// A square face of side 1 at height z over four new vertices, as a ring of
// five items (the fifth closes it).
inline std::uint32_t square(object& o, double x, double y, double z, unsigned shader = 0, unsigned flags = 0) {
  const std::uint32_t v0 = o.vertex_at(x, y, z), v1 = o.vertex_at(x + 1, y, z), v2 = o.vertex_at(x + 1, y + 1, z),
                      v3 = o.vertex_at(x, y + 1, z);
  const std::uint32_t list = o.lists.ring({{0, v0}, {1, v1}, {2, v2}, {3, v3}, {0, v0}});
  return o.entities.face(list, shader, flags);
}

inline shader plain_shader(const std::string& name) { return shader{name, 100, 50, 0, 50, 3, 100}; }

}  // namespace vmd_test
