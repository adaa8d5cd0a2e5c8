// Drawings for the kit's tests: DXF written from a list of groups (ASCII or
// binary), loaded through the kit, walked back into vectors.
#pragma once

#include "drawing.h"
#include "kit.h"
#include "kit_test_hooks.h"
#include "testkit.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kit_test {

// Builds test drawings as ordered lists of group codes and text values, then reads back what the
// kit made of them. Small lists are joined into sections and whole files, and only the finished
// list is turned into ASCII or binary bytes, so one list can serve both formats. The loading side
// owns the drawing until its scope ends and copies entities and layers into vectors. Its walking
// methods need a started kit and a load that gave a drawing, so a test checks the pointer first.
struct dxf_groups {
  std::vector<std::pair<int, std::string>> g;
  dxf_groups& add(int code, const std::string& value) {
    g.emplace_back(code, value);
    return *this;
  }
  dxf_groups& add(const dxf_groups& more) {
    g.insert(g.end(), more.g.begin(), more.g.end());
    return *this;
  }
  std::string ascii() const {
    std::string s;
    for (const auto& p : g) s += std::to_string(p.first) + "\n" + p.second + "\n";
    return s;
  }
  // Binary DXF; `wide` = two-byte group codes (R13 and later).
  std::string binary(bool wide) const {
    // The sentinel is 22 bytes. The explicit length takes the 21 characters up to 0x1A, and the
    // closing NUL is pushed separately.
    std::string s("AutoCAD Binary DXF\r\n\x1a", 21);
    s.push_back('\0');
    for (const auto& p : g) {
      int c = p.first;
      if (wide) {
        s.push_back(static_cast<char>(c & 255));
        s.push_back(static_cast<char>(c >> 8));
      } else if (c >= 255) {
        // In the one-byte form 255 is an escape: the real code follows in two bytes, low byte
        // first. Code 1071 (0x042F) becomes FF 2F 04, while the wide form writes just 2F 04.
        s.push_back(static_cast<char>(255));
        s.push_back(static_cast<char>(c & 255));
        s.push_back(static_cast<char>(c >> 8));
      } else {
        s.push_back(static_cast<char>(c));
      }
      // The code alone decides how a value is stored, so these ranges must agree with the
      // reader's; a wrong width would shift every group after it. Codes outside the three sets are
      // written as NUL-terminated strings.
      bool real = (c >= 10 && c <= 59) || (c >= 110 && c <= 149) || (c >= 210 && c <= 239) ||
                  (c >= 1010 && c <= 1059);
      bool i16 = (c >= 60 && c <= 79) || (c >= 170 && c <= 179) || (c >= 270 && c <= 289) ||
                 (c >= 1060 && c <= 1070);
      bool i32 = (c >= 90 && c <= 99) || c == 1071;
      if (real) {
        // std::stod throws on text that does not begin with a number, so such values can only be
        // written by ascii(). The eight bytes are copied in the host's own order.
        double v = std::stod(p.second);
        char b[8];
        std::memcpy(b, &v, 8);
        s.append(b, 8);
      } else if (i16) {
        int v = std::stoi(p.second);
        // Low byte first, in two's complement: 256 gives 00 01 and -3 gives FD FF.
        s.push_back(static_cast<char>(v & 255));
        s.push_back(static_cast<char>((v >> 8) & 255));
      } else if (i32) {
        long v = std::stol(p.second);
        for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>((v >> (8 * k)) & 255));
      } else {
        s += p.second;
        s.push_back('\0');
      }
    }
    return s;
  }
};

// A whole file: optional header release, then the given sections' groups.
inline dxf_groups section(const char* name, const dxf_groups& body) {
  dxf_groups s;
  s.add(0, "SECTION").add(2, name).add(body).add(0, "ENDSEC");
  return s;
}
inline dxf_groups header(const char* release) {
  dxf_groups h;
  h.add(9, "$ACADVER").add(1, release);
  return section("HEADER", h);
}
// An R2000 drawing: a LAYER table of one layer, a block B (a circle), then
// the entities.
inline dxf_groups drawing_with(const char* layer, const char* colour, const dxf_groups& entities) {
  dxf_groups tables;
  tables.add(0, "TABLE").add(2, "LAYER").add(0, "LAYER").add(5, "10").add(2, layer).add(62, colour).add(0, "ENDTAB");
  dxf_groups blocks;
  blocks.add(0, "BLOCK").add(8, "0").add(2, "B").add(10, "0").add(20, "0").add(30, "0");
  blocks.add(0, "CIRCLE").add(8, "0").add(10, "1").add(20, "1").add(30, "0").add(40, "1");
  blocks.add(0, "ENDBLK").add(8, "0");
  dxf_groups f;
  f.add(header("AC1015")).add(section("TABLES", tables)).add(section("BLOCKS", blocks)).add(section("ENTITIES", entities));
  return f.add(0, "EOF");
}
// Adds only the end marker. The result of drawing_with() already has one and does not belong here.
inline dxf_groups file_of(const dxf_groups& sections) {
  dxf_groups f;
  f.add(sections).add(0, "EOF");
  return f;
}

struct entity {
  kit_entity_header h;
  kit_entity_record r;
};

// A loaded drawing, unloaded at the end of the scope.
struct loaded {
  kit_drawing* d = nullptr;
  short error = 0;
  explicit loaded(const std::string& path) {
    d = kit_load_drawing(path.c_str(), 1, 1);
    // Read straight after the load, since the number belongs to the kit and not to this drawing.
    error = d ? 0 : kit_last_error();
  }
  ~loaded() { kit_unload_drawing(d); }
  // A copy would unload the same drawing a second time.
  loaded(const loaded&) = delete;
  loaded& operator=(const loaded&) = delete;

  kit_handle model_space() const {
    kit_handle h;
    kit_header_block_handle(d, &h, KIT_MODEL_SPACE);
    return h;
  }
  std::vector<entity> list(kit_handle block) const {
    std::vector<entity> out;
    kit_list* l = kit_block_entity_list(d, block);
    // A block without a list gives an empty vector, the same as a block without entities.
    if (!l) return out;
    kit_rewind_list(l);
    entity e;
    while (kit_next_entity(l, &e.h, &e.r)) out.push_back(e);
    return out;
  }
  std::vector<entity> model() const { return list(model_space()); }
  kit_handle block_named(const char* name) const {
    // The match is exact in case, and the first block of that name wins. With no match the handle
    // is 0, which a caller has to tell apart from a found block.
    for (const auto& b : d->blocks)
      if (std::strcmp(d->name(b.name), name) == 0) return kit_make_handle(b.handle);
    return kit_make_handle(0);
  }
  std::vector<kit_table_record> layers() const {
    std::vector<kit_table_record> out;
    kit_rewind_layers(d);
    kit_table_record r;
    // Ends at the layer count or at the first failed read, whichever comes first.
    for (short n = kit_layer_count(d); n > 0 && kit_next_layer(d, &r); --n) out.push_back(r);
    return out;
  }
};

// Loads DXF text written to a fixture file.
struct loaded_text : testkit::fixture_file, loaded {
  // The base order matters: the file is written before loaded opens its path, and the drawing is
  // unloaded before the file object goes.
  loaded_text(const std::string& name, const std::string& bytes) : testkit::fixture_file(name, bytes), loaded(path) {}
};

// Reads the data as plain doubles until the reader runs out; data that cannot be opened gives an
// empty vector.
inline std::vector<double> blob(kit_data data) {
  std::vector<double> v;
  kit_data_reader* r = kit_open_data_reader(data);
  double x;
  while (r && kit_read_double(r, &x)) v.push_back(x);
  kit_close_data_reader(r);
  return v;
}

}  // namespace kit_test
