// Group pairs: the code and value lines of the reader turned into pairs,
// classified and stored into the entity context as they are read, with the
// keyword table and the layers met by name.
#include "dxf_groups.h"

#include "dxf_layers.h"
#include "dxf_pools.h"
#include "dxf_reader.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace dxf {

namespace {

// Frozen and AME layers: the list as entered (names cut to 31 characters)
// and a set of the same names for lookups in constant time.
struct skipped_name {
  char name[skipped_name_size];
};
std::vector<skipped_name> skipped_layers;
using skipped_key_t = name_key<skipped_name_size - 1>;
std::unordered_set<skipped_key_t, name_key_hash<skipped_name_size - 1>> skipped_set;

skipped_key_t skipped_key(const char* text) { return skipped_key_t::of(text); }

// Keywords by length (3 to 9 characters), in table order, so that a text is
// compared with the few keywords of its length only; the first match wins.
struct keyword_lengths {
  signed char index[10][dxf_keyword_count];
  int count[10];
  keyword_lengths() : index{}, count{} {
    for (int i = 0; i < dxf_keyword_count; ++i) {
      std::size_t n = std::strlen(dxf_keywords[i]);
      if (n < 10) index[n][count[n]++] = static_cast<signed char>(i);
    }
  }
};
const keyword_lengths keywords_by_length;

// Length of a text read from a line of `length` characters: a NUL inside
// the line ends it, as for every reader of it.
inline std::size_t text_length(const char* text, std::size_t length) {
  std::size_t n = 0;
  while (n < length && text[n]) ++n;
  return n;
}

long find_keyword_n(const char* text, std::size_t n) {
  if (n < 3 || n > 9) return -1;
  const keyword_lengths& k = keywords_by_length;
  for (int i = 0; i < k.count[n]; ++i) {
    const char* word = dxf_keywords[int(k.index[n][i])];
    if (word[0] == text[0] && std::memcmp(word, text, n) == 0) return k.index[n][i];
  }
  return -1;
}

// Keeps the pair stream free of a stale look-ahead once the input ended.
void mark_input_end() {
  input_ended = 1;
  next_pair.code = 999;
  next_pair.keyword = -1;
  next_pair.text[0] = 0;
}

// Creates the layer named by a group 8 met outside the LAYER table.
int create_layer_on_demand(const char* text) {
  created_layer_count += 1;
  if (created_layer_count > max_created_layers) {
    note_failure(failure_memory);
    return 0;
  }
  qlong slot = define_layer(text, next_auto_color());
  if (slot < 0) return 0;
  current_entity->layer = slot;
  return 1;
}

// text is a pair's text, of `length` characters.
void store_layer(const char* text, std::size_t length) {
  static_assert(pair_text_size >= 24, "a layer name is looked up from 24 bytes of the pair's text");
  qlong slot = find_layer_slot_n(text, length);
  if (slot >= 0) {
    current_entity->layer = slot;
    return;
  }
  current_entity->layer = -1;
}

}  // namespace

namespace {
int class_by_rule(long code) {
  if ((code >= 0 && code <= 9) || (code >= 100 && code <= 105) || (code >= 330 && code <= 350) ||
      (code >= 1000 && code <= 1009))
    return group_string;
  if ((code >= 60 && code <= 79) || (code >= 170 && code <= 178) || (code >= 270 && code <= 288) ||
      (code >= 1060 && code <= 1079))
    return group_integer;
  if ((code >= 10 && code <= 59) || (code >= 140 && code <= 147) || (code >= 210 && code <= 239) ||
      (code >= 1010 && code <= 1059))
    return group_real;
  if (code == 999) return group_comment;
  return group_unknown;
}

// The class of every code below 1100, looked up once per group.
struct code_classes {
  std::uint8_t of[1100];
  code_classes() {
    for (long c = 0; c < 1100; ++c) of[c] = std::uint8_t(class_by_rule(c));
  }
};
const code_classes classes_of_codes;

// Length of the text of next_pair, known when its value line is read.
std::size_t next_text_length = 0;
}  // namespace

int group_class_of(long code) {
  if (code >= 0 && code < 1100) return classes_of_codes.of[code];
  return class_by_rule(code);
}

long find_keyword(const char* text) { return find_keyword_n(text, std::strlen(text)); }

qlong find_layer(const char* text) { return find_layer_slot(text); }

int is_skipped_layer(const char* text) {
  if (skipped_set.empty()) return 0;
  return skipped_set.count(skipped_key(text)) ? 1 : 0;
}

void add_skipped_layer(const char* text) {
  if (skipped_layers.size() == skipped_layers.capacity()) skipped_layers.reserve(skipped_layers.size() + 10);
  skipped_name entry{};
  std::memcpy(entry.name, text, strnlen(text, skipped_name_size - 1));
  skipped_layers.push_back(entry);
  skipped_set.insert(skipped_key(text));
}

void clear_skipped_layers() {
  std::vector<skipped_name>().swap(skipped_layers);
  decltype(skipped_set)().swap(skipped_set);
}

namespace {

// The code line read the usual way: blank lines and '#' comment lines before
// it skipped, a byte order mark and blanks before the digits. 1 with *code,
// or group_end (stored as the read's result) when no code can be read.
[[gnu::noinline]] int read_code_line(long* code) {
  char line[pair_text_size];
  const char* text;
  long length;
  const char* digits;
  for (;;) {
    int complete = reader_next_line(line, pair_text_size - 1, &text, &length);
    digits = text;
    const char* end = text + length;
    // A UTF-8 byte order mark that some writers put before the first code.
    if (length >= 3 && digits[0] == '\xEF' && digits[1] == '\xBB' && digits[2] == '\xBF') digits += 3;
    while (digits < end && (*digits == ' ' || *digits == '\t' || *digits == '\v' || *digits == '\f')) ++digits;
    if (!complete) {
      // The input ends in the code line: no pair follows.
      mark_input_end();
      return group_end;
    }
    if (digits == end || *digits == 0 || *digits == '#') continue;
    break;
  }
  bool ok = false;
  long value = parse_dxf_int(digits, &ok);
  if (!ok) {
    // No code: the stream cannot be trusted any further.
    note_failure(failure_bad_code_line);
    return group_end;
  }
  *code = value < 0 ? -value : value;
  return 1;
}

// A value line as a whole line: its text, or its number parsed from it.
[[gnu::noinline]] void read_value_line(int cls) {
  char line[pair_text_size];
  const char* text;
  long length;
  reader_next_line(line, pair_text_size - 1, &text, &length);
  switch (cls) {
    case group_string:
    case group_comment:
      std::memcpy(next_pair.text, text, std::size_t(length));
      next_pair.text[length] = 0;
      next_text_length = std::size_t(length);
      break;
    case group_integer: next_pair.int_value = parse_dxf_int(text, nullptr); break;
    case group_real: next_pair.real_value = parse_dxf_real_n(text, length, nullptr); break;
    default: break;
  }
}

}  // namespace

int read_group() {
  next_pair.text[0] = 0;
  next_text_length = 0;
  // The code line, and its value line consumed whatever the class, so that
  // the stream stays in step; both read in place where they can be.
  static_assert(int(reader_kind_text) == group_string && int(reader_kind_integer) == group_integer &&
                    int(reader_kind_real) == group_real,
                "the classes of codes serve as the reader's value kinds");
  reader_group g;
  const int taken = reader_next_group(pair_text_size - 1, classes_of_codes.of, 1100, &g);
  if (taken == 2) {
    next_pair.code = g.code;
    const int cls = classes_of_codes.of[g.code];
    switch (cls) {
      case group_integer: next_pair.int_value = g.int_value; break;
      case group_real: next_pair.real_value = g.real_value; break;
      case group_string:
      case group_comment:
        std::memcpy(next_pair.text, g.text, std::size_t(g.length));
        next_pair.text[g.length] = 0;
        next_text_length = std::size_t(g.length);
        break;
      default: break;
    }
    return cls;
  }
  long code = g.code;
  if (taken == 0 && read_code_line(&code) == group_end) return group_end;
  next_pair.code = code;
  const int cls = group_class_of(code);
  read_value_line(cls);
  return cls;
}

int read_pair() {
  // Field by field, each load as wide as the store that just wrote the field:
  // a load spanning two fresh stores would wait for both to land.
  pair.code = next_pair.code;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  pair.keyword = next_pair.keyword;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  pair.int_value = next_pair.int_value;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  pair.real_value = next_pair.real_value;
  // The text with its NUL (the bytes behind an inner NUL are harmless); the
  // empty text of a number as its NUL alone.
  if (next_text_length == 0)
    pair.text[0] = 0;
  else
    std::memcpy(pair.text, next_pair.text, std::min<std::size_t>(next_text_length, pair_text_size - 1) + 1);
  for (;;) {
    int cls = read_group();
    if (cls == group_end) return group_end;
    // Extended data (1000 and above), comments, and codes no class of the
    // format holds (148, 149, 290, ... that writers of later releases leave
    // in release 12 files) are dropped with their value line: every group
    // is two lines, so the stream stays in step.
    if (next_pair.code >= 1000 || cls == group_comment || cls == group_unknown) continue;
    if (!store_group_value()) return group_end;
    return cls;
  }
}

int store_group_value() {
  dxf_entity* e = current_entity;
  dxf_pair& p = next_pair;
  p.keyword = -1;
  long code = p.code;
  if (code <= 9) {
    if (code == 0 || code == 1 || code == 2 || code == 9) {
      if (code == 2 && block_name_pending)
        block_name_pending = 0;
      else
        p.keyword = find_keyword_n(p.text, text_length(p.text, next_text_length));
      // A group 0 opens the next entity: its type (SHAPE, LWPOLYLINE, ...) is
      // no name, and taking it would rename the INSERT that it follows.
      if (code != 0 && (p.keyword == -1 || pair.keyword == kw_layer)) std::strcpy(e->name, p.text);
    } else if (code == 8) {
      store_layer(p.text, text_length(p.text, next_text_length));
      if (e->layer < 0 && !is_skipped_layer(p.text) && section_state != 0)
        return create_layer_on_demand(p.text);
    }
    return 1;
  }
  if (code <= 39) {
    // The coordinate by a table, not by branches: x, y and z alternate.
    static constexpr double vec3::*coordinates[3] = {&vec3::x, &vec3::y, &vec3::z};
    int axis = int(code / 10);  // 1 x, 2 y, 3 z
    long index = e->last_vertex + code % 10;
    if (code % 10 > 3) {
      if (code == 38) e->elevation = p.real_value;
      if (code == 39) e->thickness = p.real_value;
      return 1;
    }
    if (e->last_vertex < 0) return 1;
    if (index >= e->vertex_capacity) grow_entity(e, e->last_vertex, -1);
    if (index >= e->vertex_capacity) return 1;
    vec3& v = e->vertices[index];
    v.*coordinates[axis - 1] = p.real_value;
    return 1;
  }
  switch (code) {
    case 40:
      e->radius = p.real_value;
      e->start_width = p.real_value;
      break;
    case 41:
      e->scale_x = p.real_value;
      e->end_width = p.real_value;
      break;
    case 42: e->scale_y = p.real_value; break;
    case 43: e->scale_z = p.real_value; break;
    case 50: e->start_angle = p.real_value; break;
    case 51: e->end_angle = p.real_value; break;
    case 210: e->extrusion.x = p.real_value; break;
    case 220: e->extrusion.y = p.real_value; break;
    case 230: e->extrusion.z = p.real_value; break;
    case 62: e->color = p.int_value; break;
    case 70: e->flags = std::uint8_t(p.int_value & 0xFF); break;
    case 71:
    case 72:
    case 73:
    case 74:
      if (code == 71) e->mesh_m = std::int16_t(std::uint16_t(p.int_value & 0xFFFF));
      if (code == 72) e->mesh_n = std::int16_t(std::uint16_t(p.int_value & 0xFFFF));
      if (polyface_mode && e->faces && e->last_face >= 0 && e->last_face < e->face_capacity)
        e->faces[e->last_face][code - 71] = qlong(std::labs(p.int_value));
      break;
    default: break;
  }
  return 1;
}

bool section_break_ahead() {
  return next_pair.code == 0 && (next_pair.keyword == kw_section || next_pair.keyword == kw_eof);
}

int read_record_name(int r, char* name, bool last_wins, bool* named) {
  name[0] = 0;
  *named = false;
  for (;;) {
    if (r != group_end && next_pair.code == 2 && (last_wins || !*named)) {
      std::strcpy(name, next_pair.text);
      *named = true;
    }
    if (next_pair.code == 0 || r == group_end) return r;
    r = read_pair();
  }
}

}  // namespace dxf
