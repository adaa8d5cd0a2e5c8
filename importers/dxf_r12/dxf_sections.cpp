// Sections and the LAYER table: the sections of the file walked, HEADER,
// CLASSES and OBJECTS skipped, TABLES read for its layers, BLOCKS and
// ENTITIES handed to the entity readers.
#include "dxf_sections.h"

#include "dxf_entities.h"
#include "dxf_layers.h"
#include "dxf_reader.h"

#include <cstring>
#include <string_view>

namespace dxf {

namespace {
// The reading is between two sections (behind an ENDSEC, or before the first
// SECTION), and the number of sections opened so far.
bool between_sections = true;
long sections_opened = 0;
}  // namespace

int parse_sections() {
  begin_parse();
  input_ended = 0;
  between_sections = true;
  sections_opened = 0;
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
      // The end of the input is a normal end only between sections, once a
      // section was read (a drawing without its EOF pair, perhaps with stray
      // pairs behind its last ENDSEC); inside a section the file was cut
      // short, and a file without any section is no drawing.
      const bool section_ended = pair_is(pair, kw_endsec) || pair_is(pair, kw_eof) || between_sections;
      result = input_ended && section_ended && sections_opened > 0 ? 1 : 0;
      if (!result && input_ended) note_failure(sections_opened > 0 ? failure_cut_short : failure_damaged);
      break;
    }
  }
  end_parse();
  return result;
}

int parse_section() {
  section_state = 0;  // pairs between sections create no layer
  between_sections = true;
  int r = read_pair();
  // Pairs between sections (header variables after an ENDSEC, damage) are
  // skipped up to the next SECTION or EOF.
  while (r != group_end && !pair_is(pair, kw_section) && !pair_is(pair, kw_eof)) r = read_pair();
  if (pair_is(pair, kw_eof)) return 7;
  if (r == group_end) return group_end;
  r = read_pair();
  if (pair.code != 1 && pair.code != 2 && pair.code != 3) return group_end;
  between_sections = false;
  sections_opened += 1;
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

}  // namespace dxf
