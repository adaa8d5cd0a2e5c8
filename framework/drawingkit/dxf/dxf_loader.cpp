// The DXF loader: HEADER (release), TABLES (LAYER, VIEW, BLOCK_RECORD),
// BLOCKS and ENTITIES into the drawing; every other section and table is
// skipped group by group.
#include "dxf_loader.h"

#include "dxf_group_reader.h"
#include "dxf_read_ahead.h"

#include <cmath>
#include <cstring>
#include <string_view>

namespace drawingkit {

namespace {

const double degree = 3.14159265358979323846 / 180.0;

// Every type's fields fit in the leading bytes of the record.
const size_t field_bytes = 256;
static_assert(sizeof(kit_insert_fields) <= field_bytes && sizeof(kit_spline_fields) <= field_bytes &&
                  sizeof(kit_vertex_fields) <= field_bytes && sizeof(kit_corner_fields) <= field_bytes,
              "type fields fit");

inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trimmed_text(std::string_view t) {
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  return t;
}

bool same_name(std::string_view a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Names (layers, blocks) -> index, compared without case. A name hashes as
// a polynomial (its lower-cased bytes the coefficients) at a point drawn at
// random for each index, modulo 2^61 - 1, then onto the slots by a random
// multiply-shift: two names share a slot with a chance of about their length
// / 2^61 + 2 / slots whatever they are, so that no choice of names makes the
// names of a file fall on one slot. probes() counts the slots looked at.
class name_index {
 public:
  name_index() {
    uint64_t seed = random_seed();
    point_ = (seed >> 3) % (prime - 2) + 1;
    multiplier_ = random_seed() | 1;
  }
  int64_t find(std::string_view name) const {
    if (slots_.empty()) return -1;
    size_t mask = slots_.size() - 1;
    for (size_t i = slot_of(hash(name));; i = (i + 1) & mask) {
      ++probes_;
      const slot& s = slots_[i];
      if (s.value == 0) return -1;
      if (equal(s, name)) return s.value - 1;
    }
  }
  void insert(std::string_view name, uint32_t value) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    put(name, hash(name), value, pool_.size());
    pool_.insert(pool_.end(), name.begin(), name.end());
    ++count_;
  }
  uint64_t probes() const { return probes_; }

 private:
  static constexpr uint64_t prime = (uint64_t(1) << 61) - 1;
  struct slot {
    size_t offset, length;
    uint64_t hash;
    uint32_t value;  // index + 1; 0 = empty
  };
  static uint64_t mul_mod(uint64_t a, uint64_t b) {
    const unsigned __int128 x = static_cast<unsigned __int128>(a) * b;
    uint64_t r = (static_cast<uint64_t>(x) & prime) + static_cast<uint64_t>(x >> 61);
    return r >= prime ? r - prime : r;
  }
  uint64_t hash(std::string_view s) const {
    uint64_t h = 0;
    for (char c : s) {
      h += static_cast<unsigned char>(lower(c)) + 1u;  // never 0: "a" and "\0a" differ
      if (h >= prime) h -= prime;
      h = mul_mod(h, point_);
    }
    return h;
  }
  size_t slot_of(uint64_t h) const { return static_cast<size_t>((h * multiplier_) >> shift_); }
  bool equal(const slot& s, std::string_view name) const {
    if (s.length != name.size()) return false;
    for (size_t i = 0; i < s.length; ++i)
      if (lower(pool_[s.offset + i]) != lower(name[i])) return false;
    return true;
  }
  void put(std::string_view name, uint64_t h, uint32_t value, size_t offset) {
    size_t mask = slots_.size() - 1;
    size_t i = slot_of(h);
    for (++probes_; slots_[i].value; ++probes_) i = (i + 1) & mask;
    slots_[i] = slot{offset, name.size(), h, value + 1};
  }
  void grow() {
    const size_t n = slots_.empty() ? 16 : slots_.size() * 2;
    kit_vector<slot> old(n, slot{0, 0, 0, 0});
    old.swap(slots_);
    shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(n));
    for (const slot& s : old)
      if (s.value) put(std::string_view(pool_.data() + s.offset, s.length), s.hash, s.value - 1, s.offset);
  }
  kit_vector<slot> slots_;
  kit_vector<char> pool_;
  size_t count_ = 0;
  uint64_t point_, multiplier_;
  unsigned shift_ = 64;
  mutable uint64_t probes_ = 0;
};

// A name copied out of the group buffer, cut to what a record holds.
struct short_name {
  char text[KIT_NAME_SIZE];
  size_t length = 0;
  bool given = false;
  void set(std::string_view s) {
    length = s.size() < KIT_NAME_SIZE - 1 ? s.size() : KIT_NAME_SIZE - 1;
    if (length < 8) std::memset(text + length, 0, 8);  // see word()
    std::memcpy(text, s.data(), length);
    text[length] = '\0';
    given = true;
  }
  std::string_view view() const { return std::string_view(text, length); }
  // A name of at most 8 bytes as one word, 0 past its end.
  uint64_t word() const {
    uint64_t w;
    std::memcpy(&w, text, 8);
    return w;
  }
};

struct type_name {
  std::string_view name;
  short type;
};
const type_name entity_types[] = {
    {"LINE", KIT_TYPE_LINE},         {"POINT", KIT_TYPE_POINT},         {"CIRCLE", KIT_TYPE_CIRCLE},
    {"SHAPE", KIT_TYPE_SHAPE},       {"ELLIPSE", KIT_TYPE_ELLIPSE},     {"SPLINE", KIT_TYPE_SPLINE},
    {"TEXT", KIT_TYPE_TEXT},         {"ARC", KIT_TYPE_ARC},             {"TRACE", KIT_TYPE_TRACE},
    {"REGION", KIT_TYPE_REGION},     {"SOLID", KIT_TYPE_SOLID},         {"INSERT", KIT_TYPE_INSERT},
    {"ATTDEF", KIT_TYPE_ATTDEF},     {"ATTRIB", KIT_TYPE_ATTRIB},       {"SEQEND", KIT_TYPE_SEQEND},
    {"POLYLINE", KIT_TYPE_POLYLINE}, {"VERTEX", KIT_TYPE_VERTEX},       {"3DLINE", KIT_TYPE_3DLINE},
    {"3DFACE", KIT_TYPE_3DFACE},     {"DIMENSION", KIT_TYPE_DIMENSION}, {"VIEWPORT", KIT_TYPE_VIEWPORT},
    {"3DSOLID", KIT_TYPE_3DSOLID},   {"RAY", KIT_TYPE_RAY},             {"XLINE", KIT_TYPE_XLINE},
    {"MTEXT", KIT_TYPE_MTEXT},       {"LEADER", KIT_TYPE_LEADER},       {"TOLERANCE", KIT_TYPE_TOLERANCE},
    {"MLINE", KIT_TYPE_MLINE},       {"BODY", KIT_TYPE_BODY},           {"HATCH", KIT_TYPE_HATCH},
    {"IMAGE", KIT_TYPE_IMAGE},       {"OLEFRAME", KIT_TYPE_OLEFRAME},   {"OLE2FRAME", KIT_TYPE_OLEFRAME},
    {"ACAD_PROXY_ENTITY", KIT_TYPE_PROXY}, {"LWPOLYLINE", KIT_TYPE_LWPOLYLINE},
};

// The names above by a hash of their length and end bytes, open addressing
// (slot value: index + 1, 0 = empty).
struct type_table {
  static const size_t slots = 128;
  uint8_t slot[slots] = {};
  static size_t hash(std::string_view n) {
    return (n.size() * 37 + static_cast<unsigned char>(n.front()) * 5 + static_cast<unsigned char>(n.back())) % slots;
  }
  type_table() {
    for (size_t k = 0; k < sizeof entity_types / sizeof entity_types[0]; ++k) {
      size_t i = hash(entity_types[k].name);
      while (slot[i]) i = (i + 1) % slots;
      slot[i] = static_cast<uint8_t>(k + 1);
    }
  }
};
const type_table entity_type_table;

short type_of(std::string_view name) {
  if (name.empty()) return KIT_TYPE_OTHER;
  for (size_t i = type_table::hash(name); entity_type_table.slot[i]; i = (i + 1) % type_table::slots) {
    const type_name& t = entity_types[entity_type_table.slot[i] - 1];
    if (name == t.name) return t.type;
  }
  return KIT_TYPE_OTHER;
}

// Zeroes a record's fields of one type; their size.
template <class fields>
size_t cleared(fields& f) {
  std::memset(&f, 0, sizeof f);
  return sizeof f;
}

struct lw_vertex {
  double x, y, start_width, end_width, bulge;
};
struct point3 {
  double x, y, z;
};

// The groups of one record (entity, table entry, block) as read.
struct record_values {
  uint64_t real_given[4];  // bit per code 10..265 (index code - 10)
  double real[256];
  uint64_t int_given;      // bit per code 60..99 (index code - 60)
  int64_t ints[40];
  // Codes whose value was not a number: fatal only when the entity's type
  // uses them (a read of one sets used_bad).
  uint64_t real_bad[4] = {}, int_bad = 0;
  mutable bool used_bad = false;
  bool any_bad = false;  // a bit of real_bad or int_bad is set
  uint64_t handle = 0, owner = 0;
  short_name name, layer, name3;
  std::string_view text1;  // group 1, valid only inside the record's reading

  void clear() {
    std::memset(real_given, 0, sizeof real_given);
    if (any_bad) {
      std::memset(real_bad, 0, sizeof real_bad);
      int_bad = 0;
    }
    int_given = 0;
    used_bad = any_bad = false;
    handle = owner = 0;
    name.given = layer.given = name3.given = false;
  }
  bool has(int code) const {
    if (code >= 10 && code < 266) return (real_given[(code - 10) >> 6] >> ((code - 10) & 63)) & 1;
    if (code >= 60 && code < 100) return (int_given >> (code - 60)) & 1;
    return false;
  }
  double r(int code, double fallback = 0.0) const {
    if (any_bad && ((real_bad[(code - 10) >> 6] >> ((code - 10) & 63)) & 1)) used_bad = true;
    return (real_given[(code - 10) >> 6] >> ((code - 10) & 63)) & 1 ? real[code - 10] : fallback;
  }
  int64_t i(int code, int64_t fallback = 0) const {
    if (any_bad && ((int_bad >> (code - 60)) & 1)) used_bad = true;
    return (int_given >> (code - 60)) & 1 ? ints[code - 60] : fallback;
  }
  void point(int code, double out[3], double z_fallback = 0.0) const {
    out[0] = r(code);
    out[1] = r(code + 10);
    out[2] = r(code + 20, z_fallback);
  }
};

// How the groups of a record are taken: plain, the repeated groups of an
// LWPOLYLINE or a SPLINE, or an ACAD_TABLE (its block reference; the table's
// own groups, behind its AcDbTable marker, are read over).
enum class repeat_mode { none, lwpolyline, spline, table };

// Over the group reader, or over its groups read ahead on other threads.
template <class groups>
class dxf_loader {
 public:
  dxf_loader(groups& g, kit_drawing& d) : g_(g), d_(d) {}
  bool run();
  short error() const { return error_; }
  uint64_t name_probes() const { return layer_names_.probes() + block_names_.probes(); }

 private:
  bool fail(short e) {
    if (!error_) error_ = e;
    return false;
  }
  bool group_failed() { return fail(g_.error() ? g_.error() : static_cast<short>(KIT_ERR_TRUNCATED)); }
  // Reads the groups of one record up to the next group 0, whose name it
  // keeps in next0_. False at the end of the input (end_ set) or on a failure.
  bool read_record(repeat_mode mode = repeat_mode::none);
  bool take_group(repeat_mode mode);
  // A real (code 10..265): kept, or marked bad.
  void take_real(int c) {
    double x;
    if (!g_.number(&x)) {
      v_.real_bad[(c - 10) >> 6] |= 1ull << ((c - 10) & 63);
      v_.any_bad = true;
      return;
    }
    v_.real[c - 10] = x;
    v_.real_given[(c - 10) >> 6] |= 1ull << ((c - 10) & 63);
  }
  bool next_is(std::string_view name) const { return next0_view() == name; }
  std::string_view next0_view() const { return std::string_view(next0_, next0_len_); }

  bool section_header();
  bool section_tables();
  bool section_blocks();
  bool section_entities();
  bool skip_section();
  // Entities up to a group 0 named `stop` (or ENDSEC / EOF).
  bool read_entities(uint32_t block, uint8_t space, std::string_view stop);
  bool store_entity(short type, uint32_t block, uint8_t space);

  void table_layer();
  void table_view();
  void table_block_record();
  uint32_t layer_of(const short_name& name);
  uint32_t model_space();
  uint32_t paper_space();
  uint32_t block_named(std::string_view name, uint64_t handle, bool create);
  bool colour_of(int16_t* colour);
  bool resolve_inserts();

  groups& g_;
  kit_drawing& d_;
  short error_ = 0;
  bool end_ = false;
  char next0_[64] = {};
  size_t next0_len_ = 0;
  // The entity type named by next0_; names of at most 8 bytes met lately
  // are found by the name as a word.
  short next0_type();
  struct recent_type {
    uint64_t word = 0;
    size_t length = 0;
    short type = KIT_TYPE_OTHER;
  };
  recent_type recent_types_[16];
  // rest_skipped_: the groups up to the record's end are not used (extended
  // data from its 1001 on; a table's own groups).
  bool in_braces_ = false, owner_taken_ = false, rest_skipped_ = false;
  record_values v_;
  kit_vector<lw_vertex> lw_;
  kit_vector<double> knots_, weights_;
  kit_vector<point3> control_, fit_;
  kit_vector<double> blob_;
  name_index layer_names_, block_names_;
  kit_vector<uint8_t> implicit_layer_;
  struct recent_layer {
    int64_t index = -1;
    short_name name;
  };
  static const size_t recent_layer_slots = 16;
  recent_layer recent_layers_[recent_layer_slots];
  // Layers of names of at most 8 bytes met lately, by the name as a word.
  struct short_layer {
    uint64_t word = 0;
    size_t length = 0;
    int64_t index = -1;
  };
  short_layer short_layers_[recent_layer_slots];
  uint32_t layer_named(std::string_view n);
  double polyline_widths_[2] = {0, 0};
  double polyline_elevation_ = 0;
  int16_t polyline_flags_ = 0;   // of the POLYLINE whose vertices follow
  bool polyline_2d_ = false;
  bool in_sequence_ = false, sequence_polyline_ = false;
  bool table_ = false;           // the record read is an ACAD_TABLE
  uint32_t sequence_block_ = 0;
  uint8_t sequence_space_ = 0;
  struct insert_fixup {
    uint32_t id;
    uint32_t name;  // offset in fixup_names_
    uint32_t length;
  };
  kit_vector<insert_fixup> fixups_;
  kit_vector<char> fixup_names_;
};

template <class groups>
bool dxf_loader<groups>::take_group(repeat_mode mode) {
  int c = g_.code();
  if (c >= 100 || (rest_skipped_ | in_braces_)) {
    if (c >= 1000) {  // extended data, from its 1001 on
      rest_skipped_ = true;
      return true;
    }
    if (rest_skipped_) return true;  // extended data runs to the end of the record
    if (c == 102) {
      std::string_view t = g_.text();
      in_braces_ = !t.empty() && t[0] == '{';
      return true;
    }
    if (in_braces_) return true;
  }
  if (mode == repeat_mode::table) {
    if (c == 100 && trimmed_text(g_.text()) == "AcDbTable") {
      rest_skipped_ = true;
      return true;
    }
    if (c == 2 && v_.name.given) return true;  // the block's name is the first
  }
  if (mode == repeat_mode::lwpolyline) {
    double x;
    switch (c) {
      case 10:
        if (!g_.number(&x)) return fail(KIT_ERR_DAMAGED);
        lw_.push_back(lw_vertex{x, 0, 0, 0, 0});
        return true;
      case 20:
      case 40:
      case 41:
      case 42:
        if (lw_.empty()) return true;
        if (!g_.number(&x)) return fail(KIT_ERR_DAMAGED);
        if (c == 20) lw_.back().y = x;
        if (c == 40) lw_.back().start_width = x;
        if (c == 41) lw_.back().end_width = x;
        if (c == 42) lw_.back().bulge = x;
        return true;
      default: break;
    }
  } else if (mode == repeat_mode::spline) {
    double x;
    switch (c) {
      case 40:
      case 41:
        if (!g_.number(&x)) return fail(KIT_ERR_DAMAGED);
        (c == 40 ? knots_ : weights_).push_back(x);
        return true;
      case 10:
      case 11:
        if (!g_.number(&x)) return fail(KIT_ERR_DAMAGED);
        (c == 10 ? control_ : fit_).push_back(point3{x, 0, 0});
        return true;
      case 20:
      case 30:
      case 21:
      case 31: {
        kit_vector<point3>& list = (c == 20 || c == 30) ? control_ : fit_;
        if (list.empty()) return true;
        if (!g_.number(&x)) return fail(KIT_ERR_DAMAGED);
        (c < 30 ? list.back().y : list.back().z) = x;
        return true;
      }
      default: break;
    }
  }
  if (c < 10 || c >= 266) {
    switch (c) {
      case 1: v_.text1 = g_.text(); break;
      case 2: v_.name.set(g_.text()); break;
      case 3: v_.name3.set(g_.text()); break;
      case 8: v_.layer.set(g_.text()); break;
      case 5:
        if (!v_.handle) v_.handle = g_.handle();
        break;
      case 330:
        if (!owner_taken_) v_.owner = g_.handle(), owner_taken_ = true;
        break;
      default: break;
    }
    return true;
  }
  if ((c >= 60 && c < 100)) {
    int64_t n;
    if (!g_.integer(&n)) {
      v_.int_bad |= 1ull << (c - 60);
      v_.any_bad = true;
      return true;
    }
    v_.ints[c - 60] = n;
    v_.int_given |= 1ull << (c - 60);
    return true;
  }
  if ((c >= 100 && c < 110) || (c >= 160 && c < 210) || c >= 240) return true;
  take_real(c);
  return true;
}

template <class groups>
bool dxf_loader<groups>::read_record(repeat_mode mode) {
  v_.clear();
  in_braces_ = owner_taken_ = rest_skipped_ = false;
  // Most groups of a plain record are a coordinate or a real (codes 10 to
  // 59): taken the short way while no groups are being read over.
  bool plain = mode == repeat_mode::none;
  for (;;) {
    if (!g_.next()) {
      if (g_.error()) return group_failed();
      end_ = true;
      next0_len_ = 0;
      return false;
    }
    const int c = g_.code();
    if (plain && static_cast<unsigned>(c - 10) < 50) {
      take_real(c);
      continue;
    }
    if (c == 0) {
      std::string_view t = g_.text();
      while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
      while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
      next0_len_ = t.size() < sizeof next0_ ? t.size() : sizeof next0_;
      std::memcpy(next0_, t.data(), next0_len_);
      return true;
    }
    if (!take_group(mode)) return false;
    // Only groups 100 and above (102, extended data) start reading over.
    if (c >= 100) plain = mode == repeat_mode::none && !(rest_skipped_ | in_braces_);
  }
}

template <class groups>
bool dxf_loader<groups>::colour_of(int16_t* colour) {
  int64_t c = v_.i(62, 256);
  if (c < -32768 || c > 32767) return fail(KIT_ERR_DAMAGED);
  *colour = static_cast<int16_t>(c);
  return true;
}

template <class groups>
uint32_t dxf_loader<groups>::layer_of(const short_name& name) {
  const std::string_view n = name.given ? name.view() : std::string_view("0");
  if (n.size() > 8) return layer_named(n);
  // A short name compared as a word (a layer's index, once known, never
  // changes).
  const uint64_t word = name.given ? name.word() : uint64_t('0');
  short_layer& slot = short_layers_[(word * 0x9E3779B97F4A7C15ull + n.size()) >> 60];
  static_assert(recent_layer_slots == 16, "four bits of the hash pick the slot");
  if (slot.index >= 0 && slot.word == word && slot.length == n.size()) return static_cast<uint32_t>(slot.index);
  const uint32_t index = layer_named(n);
  slot = short_layer{word, n.size(), index};
  return index;
}

template <class groups>
uint32_t dxf_loader<groups>::layer_named(std::string_view n) {
  // Entities mostly name one of a few layers: a name met lately is looked
  // up by its exact bytes in a small cache first (a layer's index, once
  // known, never changes).
  size_t h = n.size();
  if (!n.empty())
    h = h * 31 + static_cast<unsigned char>(n[0]) * 7 + static_cast<unsigned char>(n[n.size() / 2]) * 3 +
        static_cast<unsigned char>(n.back());
  recent_layer& slot = recent_layers_[h % recent_layer_slots];
  if (slot.index >= 0 && slot.name.view() == n) return static_cast<uint32_t>(slot.index);
  int64_t i = layer_names_.find(n);
  if (i < 0) {
    // A layer the table lacks is added to it, as CAD programs do on loading.
    i = d_.add_layer(0, n.data(), n.size(), 7, 0, 0, 0);
    layer_names_.insert(n, static_cast<uint32_t>(i));
    implicit_layer_.resize(d_.layers.size(), 0);
    implicit_layer_[i] = 1;
  }
  slot.index = i;
  slot.name.set(n);
  return static_cast<uint32_t>(i);
}

template <class groups>
uint32_t dxf_loader<groups>::block_named(std::string_view name, uint64_t handle, bool create) {
  if (handle) {
    int64_t b = d_.block_by_handle(handle);
    if (b >= 0) return static_cast<uint32_t>(b);
  }
  int64_t b = block_names_.find(name);
  if (b >= 0 || !create) return static_cast<uint32_t>(b);
  uint32_t i = d_.add_block(handle, name.data(), name.size(), nullptr, 0);
  block_names_.insert(name, i);
  if (d_.model_space < 0 && (same_name(name, "*Model_Space") || same_name(name, "$MODEL_SPACE")))
    d_.set_model_space(i);
  if (d_.paper_space < 0 && (same_name(name, "*Paper_Space") || same_name(name, "$PAPER_SPACE")))
    d_.set_paper_space(i);
  return i;
}

template <class groups>
uint32_t dxf_loader<groups>::model_space() {
  if (d_.model_space < 0) block_named("*Model_Space", 0, true);
  if (d_.model_space < 0) d_.set_model_space(d_.add_block(0, "*Model_Space", 12, nullptr, 0));
  return static_cast<uint32_t>(d_.model_space);
}

template <class groups>
uint32_t dxf_loader<groups>::paper_space() {
  if (d_.paper_space < 0) block_named("*Paper_Space", 0, true);
  if (d_.paper_space < 0) d_.set_paper_space(d_.add_block(0, "*Paper_Space", 12, nullptr, 0));
  return static_cast<uint32_t>(d_.paper_space);
}

template <class groups>
bool dxf_loader<groups>::run() {
  // The first group: a DXF starts with a section (comments aside).
  if (!read_record()) {
    if (error_) return false;
    return fail(g_.error() ? g_.error() : static_cast<short>(KIT_ERR_NOT_DRAWING));
  }
  if (!next_is("SECTION") && !next_is("EOF")) return fail(KIT_ERR_NOT_DRAWING);
  std::memcpy(d_.version, "AC1009", 7);
  while (!end_) {
    if (next_is("EOF")) break;
    if (!next_is("SECTION")) return fail(KIT_ERR_DAMAGED);
    // The section's name is the group right behind.
    if (!g_.next()) return group_failed();
    if (g_.code() != 2) return fail(KIT_ERR_DAMAGED);
    v_.name.set(g_.text());
    std::string_view section = v_.name.view();
    while (!section.empty() && section.back() == ' ') section.remove_suffix(1);
    bool ok;
    if (section == "HEADER")
      ok = section_header();
    else if (section == "TABLES")
      ok = section_tables();
    else if (section == "BLOCKS")
      ok = section_blocks();
    else if (section == "ENTITIES")
      ok = section_entities();
    else
      ok = skip_section();
    if (!ok) return false;
    // Behind ENDSEC: the next section, EOF, or the end of the input. Pairs
    // between sections (header variables after an ENDSEC, stray entities)
    // are read over up to the next SECTION or EOF.
    bool more;
    while ((more = read_record()) && !next_is("SECTION") && !next_is("EOF")) {
    }
    if (!more) {
      if (error_) return false;
      break;
    }
  }
  model_space();
  return resolve_inserts();
}

template <class groups>
bool dxf_loader<groups>::skip_section() {
  if (!read_record()) return end_ ? fail(KIT_ERR_TRUNCATED) : false;
  while (!next_is("ENDSEC"))
    if (!read_record()) return end_ ? fail(KIT_ERR_TRUNCATED) : false;
  return true;
}

template <class groups>
bool dxf_loader<groups>::section_header() {
  // Header variables are groups 9 ($NAME) then their values; only the
  // release matters here.
  bool want_version = false;
  for (;;) {
    if (!g_.next()) return group_failed();
    int c = g_.code();
    if (c == 0) {
      std::string_view t = g_.text();
      while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
      if (t == "ENDSEC") {
        std::memcpy(next0_, "ENDSEC", 6);
        next0_len_ = 6;
        return true;
      }
      return fail(KIT_ERR_DAMAGED);
    }
    if (c == 9) {
      std::string_view t = g_.text();
      want_version = t == "$ACADVER";
    } else if (c == 1 && want_version) {
      std::string_view t = g_.text();
      while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
      if (t.size() != 6 || t.substr(0, 2) != "AC") return fail(KIT_ERR_RELEASE);
      int number = 0;
      for (size_t k = 2; k < 6; ++k) {
        if (t[k] < '0' || t[k] > '9') return fail(KIT_ERR_RELEASE);
        number = number * 10 + (t[k] - '0');
      }
      if (number > 1015) return fail(KIT_ERR_RELEASE);
      std::memcpy(d_.version, t.data(), 6);
      d_.version[6] = '\0';
      want_version = false;
    }
  }
}

template <class groups>
bool dxf_loader<groups>::section_tables() {
  if (!read_record()) return end_ ? fail(KIT_ERR_TRUNCATED) : false;
  while (!next_is("ENDSEC")) {
    if (next_is("TABLE")) {
      // The table's own record, then its entries up to ENDTAB.
      if (!read_record()) return end_ ? fail(KIT_ERR_TRUNCATED) : false;
      while (!next_is("ENDTAB") && !next_is("ENDSEC")) {
        std::string_view entry = next0_view();
        int kind = entry == "LAYER" ? 1 : entry == "VIEW" ? 2 : entry == "BLOCK_RECORD" ? 3 : 0;
        if (!read_record()) return end_ ? fail(KIT_ERR_TRUNCATED) : false;
        if (kind == 1) table_layer();
        if (kind == 2) table_view();
        if (kind == 3) table_block_record();
      }
      if (next_is("ENDSEC")) break;
    }
    // ENDTAB or anything else between tables.
    if (!read_record()) return end_ ? fail(KIT_ERR_TRUNCATED) : false;
  }
  return true;
}

template <class groups>
void dxf_loader<groups>::table_layer() {
  int16_t colour;
  int64_t c = v_.i(62, 7);
  colour = (c < -32768 || c > 32767) ? 7 : static_cast<int16_t>(c);
  int64_t flags = v_.i(70, 0);
  std::string_view name = v_.name.given ? v_.name.view() : std::string_view();
  int64_t i = layer_names_.find(name);
  if (i >= 0) {
    if (static_cast<size_t>(i) < implicit_layer_.size() && implicit_layer_[i]) {
      // An entity named it before the table did: the table's values hold.
      layer_entry& l = d_.layers[i];
      l.colour = colour;
      l.off = colour < 0;
      l.frozen = flags & 1;
      l.locked = (flags & 4) ? 1 : 0;
      implicit_layer_[i] = 0;
      return;
    }
  }
  uint32_t index = d_.add_layer(v_.handle, name.data(), name.size(), colour, flags & 1, colour < 0,
                                (flags & 4) ? 1 : 0);
  if (i < 0) layer_names_.insert(name, index);
}

template <class groups>
void dxf_loader<groups>::table_view() {
  view_entry v{};
  v.handle = v_.handle;
  v.centre[0] = v_.r(10);
  v.centre[1] = v_.r(20);
  v.direction[0] = v_.r(11);
  v.direction[1] = v_.r(21);
  v.direction[2] = v_.r(31, 1.0);
  v.target[0] = v_.r(12);
  v.target[1] = v_.r(22);
  v.target[2] = v_.r(32);
  v.height = v_.r(40);
  v.width = v_.r(41);
  v.lens = v_.r(42, 50.0);
  v.twist = v_.r(50) * degree;
  std::string_view name = v_.name.given ? v_.name.view() : std::string_view();
  d_.add_view(v, name.data(), name.size());
}

template <class groups>
void dxf_loader<groups>::table_block_record() {
  std::string_view name = v_.name.given ? v_.name.view() : std::string_view();
  if (block_names_.find(name) >= 0) return;
  block_named(name, v_.handle, true);
}

template <class groups>
bool dxf_loader<groups>::section_blocks() {
  if (!read_record()) return end_ ? fail(KIT_ERR_TRUNCATED) : false;
  while (!next_is("ENDSEC")) {
    if (!next_is("BLOCK")) {
      // Something between blocks: read over it.
      if (!read_record()) return end_ ? fail(KIT_ERR_TRUNCATED) : false;
      continue;
    }
    if (!read_record()) return end_ ? fail(KIT_ERR_TRUNCATED) : false;
    std::string_view name = v_.name.given ? v_.name.view() : v_.name3.given ? v_.name3.view() : std::string_view();
    uint32_t b = block_named(name, v_.owner, true);
    block_entry& block = d_.blocks[b];
    v_.point(10, block.base);
    int64_t flags = v_.i(70, 0);
    block.flags = static_cast<int16_t>(flags);
    bool layout = static_cast<int64_t>(b) == d_.model_space || static_cast<int64_t>(b) == d_.paper_space;
    if (!layout && !store_entity(KIT_TYPE_BLOCK, b, 0)) return false;
    if (!read_entities(b, 0, "ENDBLK")) return false;
    if (next_is("ENDBLK")) {
      if (!read_record()) return end_ ? fail(KIT_ERR_TRUNCATED) : false;
      // read_record has moved on: store the ENDBLK from the values it read.
      if (!layout && !store_entity(KIT_TYPE_ENDBLK, b, 0)) return false;
    }
  }
  return true;
}

template <class groups>
bool dxf_loader<groups>::section_entities() {
  if (!read_record()) return end_ ? fail(KIT_ERR_TRUNCATED) : false;
  uint32_t ms = model_space();
  return read_entities(ms, KIT_MODEL_SPACE, "ENDSEC");
}

template <class groups>
bool dxf_loader<groups>::read_entities(uint32_t block, uint8_t space, std::string_view stop) {
  in_sequence_ = false;
  for (;;) {
    short type = next0_type();
    // No entity's type is named as the names that end a list or a table.
    table_ = false;
    if (type == KIT_TYPE_OTHER) {
      if (next_is(stop) || next_is("ENDSEC") || next_is("EOF")) break;
      if (block != static_cast<uint32_t>(d_.model_space) && space == 0 && next_is("BLOCK")) return true;
      // A table is read as the INSERT of its block, as the DXF of R13 and
      // R14 writes it.
      table_ = next_is("ACAD_TABLE");
      if (table_) type = KIT_TYPE_INSERT;
    }
    repeat_mode mode = type == KIT_TYPE_LWPOLYLINE ? repeat_mode::lwpolyline
                       : type == KIT_TYPE_SPLINE   ? repeat_mode::spline
                       : table_                    ? repeat_mode::table
                                                   : repeat_mode::none;
    lw_.clear();
    knots_.clear();
    weights_.clear();
    control_.clear();
    fit_.clear();
    if (!read_record(mode)) return end_ ? fail(KIT_ERR_TRUNCATED) : false;
    uint32_t target = block;
    uint8_t s = space;
    bool follower = type == KIT_TYPE_VERTEX || type == KIT_TYPE_ATTRIB || type == KIT_TYPE_SEQEND;
    if (follower && in_sequence_) {
      // The vertices, attributes and SEQEND of a POLYLINE or INSERT stay in
      // its list, whatever their own group 67 says.
      target = sequence_block_;
      s = sequence_space_;
    } else if (space == KIT_MODEL_SPACE && v_.i(67, 0) == 1) {
      target = paper_space();
      s = KIT_PAPER_SPACE;
    }
    if (!follower || type == KIT_TYPE_SEQEND) in_sequence_ = false;
    if (type == KIT_TYPE_POLYLINE || (type == KIT_TYPE_INSERT && !table_ && v_.i(66, 0) != 0)) {
      in_sequence_ = true;
      sequence_polyline_ = type == KIT_TYPE_POLYLINE;
      sequence_block_ = target;
      sequence_space_ = s;
    }
    if (!store_entity(type, target, s)) return false;
  }
  if (next_is("EOF") && stop == "ENDSEC") return fail(KIT_ERR_TRUNCATED);
  return true;
}

template <class groups>
short dxf_loader<groups>::next0_type() {
  if (next0_len_ == 0 || next0_len_ > 8) return type_of(next0_view());
  uint64_t word;
  std::memcpy(&word, next0_, 8);
  if (next0_len_ < 8) word &= (uint64_t(1) << (8 * next0_len_)) - 1;
  recent_type& slot = recent_types_[(word * 0x9E3779B97F4A7C15ull) >> 60];
  if (slot.length == next0_len_ && slot.word == word) return slot.type;
  const short type = type_of(next0_view());
  slot = recent_type{word, next0_len_, type};
  return type;
}

template <class groups>
bool dxf_loader<groups>::store_entity(short type, uint32_t block, uint8_t space) {
  entity_common e;
  e.type = type;
  if (!colour_of(&e.colour)) return false;
  e.invisible = v_.i(60, 0) == 1;
  e.space = space;
  e.handle = v_.handle;
  e.owner = v_.owner;
  e.layer = d_.layers[layer_of(v_.layer)].handle;
  e.thickness = v_.r(39);
  e.extrusion[0] = v_.r(210);
  e.extrusion[1] = v_.r(220);
  e.extrusion[2] = v_.r(230, 1.0);

  // Only the type's own fields are cleared: add_entity reads no more.
  kit_entity_record r;
  size_t size = 0;
  const void* data = nullptr;
  size_t data_size = 0;
  switch (type) {
    case KIT_TYPE_LINE:
    case KIT_TYPE_3DLINE:
      size = cleared(r.line);
      v_.point(10, r.line.start);
      v_.point(11, r.line.end);
      break;
    case KIT_TYPE_CIRCLE:
    case KIT_TYPE_ARC:
      size = cleared(r.circle);
      v_.point(10, r.circle.centre);
      r.circle.radius = v_.r(40);
      r.circle.start_angle = v_.r(50) * degree;
      r.circle.end_angle = v_.r(51, type == KIT_TYPE_ARC ? 0.0 : 360.0) * degree;
      if (type == KIT_TYPE_CIRCLE) r.circle.start_angle = 0, r.circle.end_angle = 0;
      break;
    case KIT_TYPE_ELLIPSE:
      size = cleared(r.ellipse);
      v_.point(10, r.ellipse.centre);
      v_.point(11, r.ellipse.major_axis);
      r.ellipse.ratio = v_.r(40, 1.0);
      r.ellipse.start_param = v_.r(41, 0.0);
      r.ellipse.end_param = v_.r(42, 2 * 3.14159265358979323846);
      break;
    case KIT_TYPE_TRACE:
    case KIT_TYPE_SOLID:
    case KIT_TYPE_3DFACE: {
      size = cleared(r.corners);
      // 2D corners lie at the elevation (the first corner's z); an omitted
      // fourth corner is the third.
      double z = type == KIT_TYPE_3DFACE ? 0.0 : v_.r(30);
      for (int k = 0; k < 3; ++k) v_.point(10 + k, r.corners.corner[k], z);
      if (v_.has(13) || v_.has(23) || v_.has(33))
        v_.point(13, r.corners.corner[3], z);
      else
        std::memcpy(r.corners.corner[3], r.corners.corner[2], sizeof r.corners.corner[3]);
      r.corners.invisible_edges = type == KIT_TYPE_3DFACE ? static_cast<short>(v_.i(70, 0) & 15) : 0;
      break;
    }
    case KIT_TYPE_INSERT: {
      size = cleared(r.insert);
      kit_insert_fields& f = r.insert;
      v_.point(10, f.point);
      f.scale[0] = v_.r(41, 1.0);
      f.scale[1] = v_.r(42, 1.0);
      f.scale[2] = v_.r(43, 1.0);
      f.rotation = v_.r(50) * degree;
      f.has_attribs = !table_ && v_.i(66, 0) != 0;
      int64_t cols = table_ ? 1 : v_.i(70, 1), rows = table_ ? 1 : v_.i(71, 1);
      f.columns = static_cast<short>(cols < 1 ? 1 : cols > 32767 ? 32767 : cols);
      f.rows = static_cast<short>(rows < 1 ? 1 : rows > 32767 ? 32767 : rows);
      f.column_spacing = table_ ? 0.0 : v_.r(44);
      f.row_spacing = table_ ? 0.0 : v_.r(45);
      break;
    }
    case KIT_TYPE_BLOCK: {
      size = cleared(r.block);
      kit_block_fields& f = r.block;
      std::memcpy(f.base, d_.blocks[block].base, sizeof f.base);
      f.flags = d_.blocks[block].flags;
      f.block = kit_make_handle(d_.blocks[block].handle);
      break;
    }
    case KIT_TYPE_POLYLINE: {
      size = cleared(r.polyline);
      kit_polyline_fields& f = r.polyline;
      f.flags = static_cast<short>(v_.i(70, 0));
      f.m_count = static_cast<short>(v_.i(71, 0));
      f.n_count = static_cast<short>(v_.i(72, 0));
      f.m_density = static_cast<short>(v_.i(73, 0));
      f.n_density = static_cast<short>(v_.i(74, 0));
      f.curve_type = static_cast<short>(v_.i(75, 0));
      f.elevation = v_.r(30);
      f.start_width = v_.r(40);
      f.end_width = v_.r(41);
      polyline_widths_[0] = f.start_width;
      polyline_widths_[1] = f.end_width;
      polyline_elevation_ = f.elevation;
      polyline_2d_ = (f.flags & (8 | 16 | 64)) == 0;
      polyline_flags_ = f.flags;
      break;
    }
    case KIT_TYPE_VERTEX: {
      size = cleared(r.vertex);
      kit_vertex_fields& f = r.vertex;
      v_.point(10, f.point);
      f.flags = static_cast<short>(v_.i(70, 0));
      const bool of_polyline = in_sequence_ && sequence_polyline_;
      // The vertices of a 2D polyline lie at its elevation.
      if (polyline_2d_ && of_polyline) f.point[2] = polyline_elevation_;
      // A vertex without widths has its polyline's default widths.
      f.start_width = v_.r(40, polyline_widths_[0]);
      f.end_width = v_.r(41, polyline_widths_[1]);
      f.bulge = v_.r(42);
      f.tangent = v_.r(50) * degree;
      for (int k = 71; k <= 74; ++k) {
        int64_t n = v_.i(k, 0);
        if (n != 0 && n >= -32768 && n <= 32767) f.indices[f.index_count++] = static_cast<short>(n);
      }
      if (of_polyline) {
        // Its polyline's flags tell what it is. A polyface's face records
        // carry 128 without 64, or, without either flag, vertex indices.
        const bool face = (f.flags & 64) == 0 && ((f.flags & 128) != 0 || f.index_count > 0);
        f.flags = vertex_flags_for(polyline_flags_, f.flags, face);
      }
      break;
    }
    case KIT_TYPE_LWPOLYLINE: {
      size = cleared(r.lwpolyline);
      kit_lwpolyline_fields& f = r.lwpolyline;
      if (lw_.size() > static_cast<size_t>(INT32_MAX) / 40) return fail(KIT_ERR_TOO_LARGE);
      int64_t flags = v_.i(70, 0);
      bool bulges = false, widths = false;
      for (const lw_vertex& p : lw_) {
        bulges = bulges || p.bulge != 0;
        widths = widths || p.start_width != 0 || p.end_width != 0;
      }
      f.vertex_count = static_cast<int32_t>(lw_.size());
      f.constant_width = v_.r(43);
      f.elevation = v_.r(38);
      f.flags = static_cast<short>(((flags & 1) ? 512 : 0) | ((flags & 128) ? 256 : 0) |
                                   (f.constant_width != 0 ? 4 : 0) | (bulges ? 16 : 0) | (widths ? 32 : 0));
      blob_.clear();
      blob_.reserve(lw_.size() * 5);
      for (const lw_vertex& p : lw_) {
        blob_.push_back(p.x);
        blob_.push_back(p.y);
        if (bulges) blob_.push_back(p.bulge);
        if (widths) blob_.push_back(p.start_width), blob_.push_back(p.end_width);
      }
      data = blob_.data();
      data_size = blob_.size() * sizeof(double);
      // A thickness of its own (39) is in the header already.
      break;
    }
    case KIT_TYPE_SPLINE: {
      size = cleared(r.spline);
      kit_spline_fields& f = r.spline;
      if (knots_.size() > 65535 || control_.size() > 65535 || fit_.size() > 65535) return fail(KIT_ERR_TOO_LARGE);
      // The stored curve (control points and knots) is handed out with the
      // fit points, as the file gives them. Only when the curve is incomplete
      // (control points without knots, or knots without control points) do
      // the fit points alone define the spline, as a DWG's fit-data spline.
      if (fit_.size() >= 2 && (control_.empty() || knots_.empty())) {
        control_.clear();
        knots_.clear();
        weights_.clear();
      }
      int64_t flags = v_.i(70, 0), degree_value = v_.i(71, 3);
      f.flags = static_cast<short>(flags & 31);  // the bits of the record; later releases add others
      f.degree = static_cast<short>(degree_value < 0 || degree_value > 32767 ? 0 : degree_value);
      f.knot_count = static_cast<unsigned short>(knots_.size());
      f.control_count = static_cast<unsigned short>(control_.size());
      f.fit_count = static_cast<unsigned short>(fit_.size());
      v_.point(12, f.start_tangent);
      v_.point(13, f.end_tangent);
      f.knot_tolerance = v_.r(42);
      f.control_tolerance = v_.r(43);
      f.fit_tolerance = v_.r(44);
      bool rational = (flags & 4) != 0;
      blob_.clear();
      blob_.reserve(knots_.size() + control_.size() * 4 + fit_.size() * 3);
      blob_.insert(blob_.end(), knots_.begin(), knots_.end());
      for (size_t k = 0; k < control_.size(); ++k) {
        blob_.push_back(control_[k].x);
        blob_.push_back(control_[k].y);
        blob_.push_back(control_[k].z);
        if (rational) blob_.push_back(k < weights_.size() ? weights_[k] : 1.0);
      }
      for (const point3& p : fit_) {
        blob_.push_back(p.x);
        blob_.push_back(p.y);
        blob_.push_back(p.z);
      }
      data = blob_.data();
      data_size = blob_.size() * sizeof(double);
      break;
    }
    default: break;
  }
  if (v_.used_bad) return fail(KIT_ERR_DAMAGED);
  // An INSERT names its block: known already (the BLOCKS section mostly
  // comes first), its handle is stored at once, as no later block takes a
  // name found; else the name is looked up once every block is read.
  bool resolved = false;
  std::string_view insert_name;
  if (type == KIT_TYPE_INSERT) {
    insert_name = v_.name.given ? v_.name.view() : std::string_view();
    int64_t b = block_names_.find(insert_name);
    if (b >= 0) {
      r.insert.block = kit_make_handle(d_.blocks[b].handle);
      resolved = true;
    }
  }
  uint32_t id = d_.add_entity(block, e, &r, size, data, data_size);
  if (type == KIT_TYPE_INSERT && !resolved) {
    std::string_view name = insert_name;
    fixups_.push_back(insert_fixup{id, static_cast<uint32_t>(fixup_names_.size()), static_cast<uint32_t>(name.size())});
    fixup_names_.insert(fixup_names_.end(), name.begin(), name.end());
  }
  return true;
}

template <class groups>
bool dxf_loader<groups>::resolve_inserts() {
  for (const insert_fixup& f : fixups_) {
    std::string_view name(fixup_names_.data() + f.name, f.length);
    int64_t b = block_names_.find(name);
    kit_insert_fields* fields = static_cast<kit_insert_fields*>(d_.fields_of(f.id));
    kit_handle h = kit_make_handle(b >= 0 ? d_.blocks[b].handle : 0);
    std::memcpy(&fields->block, &h, sizeof h);
  }
  return true;
}

template <class groups>
bool load(groups& g, kit_drawing& out, short* error) {
  dxf_loader<groups> loader(g, out);
  bool ok = loader.run();
  out.name_probes += loader.name_probes();
  if (!ok) *error = loader.error() ? loader.error() : static_cast<short>(KIT_ERR_DAMAGED);
  return ok;
}

}  // namespace

bool dxf_load(kit_reader& in, kit_drawing& out, short* error) {
  dxf_group_reader g(in);
  if (!g.open()) {
    *error = g.error();
    return false;
  }
  if (g.binary() || in.length() < dxf_read_ahead_from) return load(g, out, error);
  dxf_read_ahead ahead(g);
  if (!ahead.start()) {
    *error = ahead.error();
    return false;
  }
  return load(ahead, out, error);
}

}  // namespace drawingkit
