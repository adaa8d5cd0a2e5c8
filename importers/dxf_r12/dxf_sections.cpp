// Group pairs, sections and the LAYER table.
#include "dxf_sections.h"

#include "dxf_entities.h"
#include "dxf_layers.h"
#include "dxf_output.h"
#include "dxf_reader.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Frozen and AME layers: the list as entered (names cut to 31 characters)
// and a set of the same names for lookups in constant time.
struct skipped_name {
  char name[skipped_name_size];
};
std::vector<skipped_name> skipped_layers;
std::unordered_set<std::string> skipped_set;

std::string skipped_key(const char* text) {
  return std::string(text, strnlen(text, skipped_name_size - 1));
}

const std::unordered_map<std::string_view, long>& keyword_index() {
  static const std::unordered_map<std::string_view, long> index = [] {
    std::unordered_map<std::string_view, long> m;
    for (long i = dxf_keyword_count - 1; i >= 0; --i) m[dxf_keywords[i]] = i;  // first match wins
    return m;
  }();
  return index;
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

void store_layer(const char* text) {
  qlong slot = find_layer(text);
  if (slot >= 0) {
    current_entity->layer = slot;
    return;
  }
  current_entity->layer = -1;
}

}  // namespace

int group_class_of(long code) {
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

long find_keyword(const char* text) {
  const auto& index = keyword_index();
  std::size_t n = std::strlen(text);
  if (n < 3 || n > 9) return -1;
  auto it = index.find(std::string_view(text, n));
  return it == index.end() ? -1 : it->second;
}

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
  std::unordered_set<std::string>().swap(skipped_set);
}

int read_group() {
  next_pair.text[0] = 0;
  char line[pair_text_size];
  // The code line; blank lines and '#' comment lines before it are skipped.
  const char* digits;
  for (;;) {
    int complete = reader_read_value_line(line, pair_text_size - 1, nullptr);
    digits = line;
    // A UTF-8 byte order mark that some writers put before the first code.
    if (digits[0] == '\xEF' && digits[1] == '\xBB' && digits[2] == '\xBF') digits += 3;
    while (*digits == ' ' || *digits == '\t' || *digits == '\v' || *digits == '\f') ++digits;
    if (!complete) {
      // The input ends in the code line: no pair follows.
      mark_input_end();
      return group_end;
    }
    if (*digits == 0 || *digits == '#') continue;
    break;
  }
  bool ok = false;
  long code = parse_dxf_int(digits, &ok);
  if (!ok) {
    // No code: the stream cannot be trusted any further.
    note_failure(failure_bad_code_line);
    return group_end;
  }
  if (code < 0) code = -code;
  next_pair.code = code;
  int cls = group_class_of(code);
  switch (cls) {
    case group_string:
    case group_comment:
      reader_read_value_line(next_pair.text, pair_text_size - 1, nullptr);
      break;
    case group_integer:
      reader_read_value_line(line, pair_text_size - 1, nullptr);
      next_pair.int_value = parse_dxf_int(line, nullptr);
      break;
    case group_real:
      reader_read_value_line(line, pair_text_size - 1, nullptr);
      next_pair.real_value = parse_dxf_real(line, nullptr);
      break;
    default:
      // Its value line is consumed all the same, so that the stream stays in step.
      reader_read_value_line(line, pair_text_size - 1, nullptr);
      break;
  }
  return cls;
}

int read_pair() {
  pair.code = next_pair.code;
  pair.keyword = next_pair.keyword;
  pair.int_value = next_pair.int_value;
  pair.real_value = next_pair.real_value;
  std::strcpy(pair.text, next_pair.text);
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
        p.keyword = find_keyword(p.text);
      // A group 0 opens the next entity: its type (SHAPE, LWPOLYLINE, ...) is
      // no name, and taking it would rename the INSERT that it follows.
      if (code != 0 && (p.keyword == -1 || pair.keyword == kw_layer)) std::strcpy(e->name, p.text);
    } else if (code == 8) {
      store_layer(p.text);
      if (e->layer < 0 && !is_skipped_layer(p.text) && section_state != 0)
        return create_layer_on_demand(p.text);
    }
    return 1;
  }
  if (code <= 39) {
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
    (axis == 1 ? v.x : axis == 2 ? v.y : v.z) = p.real_value;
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

int parse_sections() {
  begin_parse();
  input_ended = 0;
  int result = 0;
  int r = read_pair();
  if (r == group_end && !input_ended) {
    end_parse();
    return 0;
  }
  for (;;) {
    r = parse_section();
    if (r == 7) {
      result = 1;
      break;
    }
    if (r == group_end) {
      // The end of the input is a normal end only right behind a section's
      // ENDSEC (a drawing without its EOF pair); anywhere else the file was
      // cut short.
      result = input_ended && (pair_is(pair, kw_endsec) || pair_is(pair, kw_eof)) ? 1 : 0;
      if (!result && input_ended) note_failure(failure_cut_short);
      break;
    }
  }
  end_parse();
  return result;
}

int parse_section() {
  section_state = 0;  // pairs between sections create no layer
  int r = read_pair();
  // Pairs between sections (header variables after an ENDSEC, damage) are
  // skipped up to the next SECTION or EOF.
  while (r != group_end && !pair_is(pair, kw_section) && !pair_is(pair, kw_eof)) r = read_pair();
  if (pair_is(pair, kw_eof)) return 7;
  if (r == group_end) return group_end;
  r = read_pair();
  if (pair.code != 1 && pair.code != 2 && pair.code != 3) return group_end;
  switch (pair.keyword) {
    case kw_tables: return parse_tables();
    case kw_blocks: return parse_blocks();
    case kw_entities: return parse_entities();
    case kw_eof: return 7;
    case kw_header:
    case kw_classes:
    case kw_objects: return skip_section();
    default: return group_end;
  }
}

namespace {
inline void open_loop_step() {
  current_entity->last_vertex = 0;
}
inline void note_type() {
  current_entity->type = std::int8_t(pair.code == 0 ? pair.keyword : -1);
}
}  // namespace

bool is_later_release(const char* version) {
  if ((version[0] != 'A' && version[0] != 'a') || (version[1] != 'C' && version[1] != 'c')) return false;
  bool ok = false;
  long number = parse_dxf_int(version + 2, &ok);
  return ok && number > 1009;
}

int skip_section() {
  section_state = 0;
  int r;
  do {
    open_loop_step();
    r = read_pair();
    note_type();
    if (r != group_end && pair.code == 9 && pair.keyword == kw_flatland) {
      r = read_pair();
      flatland = pair.int_value;
    } else if (r != group_end && pair.code == 9 && std::strcmp(pair.text, "$ACADVER") == 0) {
      r = read_pair();
      if (is_later_release(pair.text)) {
        // Read by the DXF 2000 importer; refused before anything is sent
        // (the HEADER comes before every section that sends).
        note_failure(failure_later_release);
        return group_end;
      }
    }
  } while (!pair_is(pair, kw_endsec) && r != group_end && !section_break_ahead());
  return r;
}

int parse_tables() {
  section_state = 1;
  int r;
  bool table_opened = false;
  do {
    open_loop_step();
    r = read_pair();
    note_type();
    if (r == group_end) break;
    if (pair_is(pair, kw_table)) {
      table_opened = true;
    } else if (table_opened && pair.code == 2) {
      table_opened = false;
      if (pair.keyword == kw_layer) r = parse_layer_table();
    } else if (pair.code == 0) {
      table_opened = false;
    }
  } while (!pair_is(pair, kw_endsec) && r != group_end && !section_break_ahead());
  return r;
}

int parse_layer_table() {
  int r;
  do {
    open_loop_step();
    if (pair_is(next_pair, kw_layer)) {
      r = parse_layer_entry();
    } else {
      r = read_pair();
      note_type();
    }
  } while (!pair_is(pair, kw_endtab) && r != group_end && !section_break_ahead() &&
           !pair_is(next_pair, kw_endsec));
  return r;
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

int parse_layer_entry() {
  dxf_entity* e = current_entity;
  e->color = -1;
  e->flags = 0;
  int r = read_pair();  // the LAYER itself
  e->type = kw_layer;
  // The entry runs to the next group 0; its name is its group 2, whatever
  // comes before it (files of later releases put handles and class markers
  // first) and whether or not it reads like a keyword.
  char name[pair_text_size];
  bool named = false;
  r = read_record_name(r, name, false, &named);
  if (r == group_end) return r;
  if (std::string_view(name).substr(0, 4) == "AME_" || (e->flags & 1)) {
    add_skipped_layer(name);
    return r;
  }
  if (name[0] == 0) return r;
  created_layer_count += 1;
  if (created_layer_count > max_created_layers) {
    note_failure(failure_memory);
    return group_end;
  }
  rgb_color rgb = e->color >= 0 ? aci_to_rgb(e->color) : next_auto_color();
  if (define_layer(name, rgb) < 0) return group_end;
  return r;
}
