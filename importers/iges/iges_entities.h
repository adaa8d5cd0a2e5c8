// IGES entity decoders: each entity is read once, from its first Parameter
// line, in free format, on a reader of its own. Its lines are those that carry
// its DE pointer, at most as many as its Directory entry gives, and its
// parameters end at its record delimiter: parameters left out after it read
// as 0, and a list cut short leaves the entity undecoded.
#pragma once

#include "iges_entries.h"
#include "iges_output.h"
#include "iges_reader.h"

namespace iges {

// True for the entities that are decoded: 102, 106 form 12, 112, 114, 126,
// 128, 142, 144 and 402 form 7.
bool iges_decodes(const de_record& e);
// Decodes the current entry, whose DE pointer is p, from the line just given back.
void iges_decode_entity(qlong p);

// The reader of one entity.
struct entity_reader {
  explicit entity_reader(qlong p, qlong param_lines);
  iges_section_reader r;
  qlong de_pointer;
  long long lines_left;   // further lines it may take; -1: as many as carry its pointer
  bool ended = false;     // its record delimiter was met
  bool missing = false;   // a parameter was asked for past its end
};

bool iges_start_entity(entity_reader& e, qlong type);
qlong iges_next_integer(entity_reader& e);
double iges_next_real(entity_reader& e);
// True when the entity's lines can hold `values` more values; -1988 otherwise.
bool iges_values_fit(entity_reader& e, long long values);

bool iges_read_composite_curve(entity_reader& e, member_list& members);
bool iges_read_copious_data(entity_reader& e, point_list& points);
bool iges_read_spline_curve(entity_reader& e);
bool iges_read_spline_surface(entity_reader& e);
bool iges_read_bspline_curve(entity_reader& e);
bool iges_read_bspline_surface(entity_reader& e, bspline_surface& s);
bool iges_read_curve_on_surface(entity_reader& e);
bool iges_read_trimmed_surface(entity_reader& e, member_list& inner);
bool iges_read_group(entity_reader& e, member_list& members);

}  // namespace iges
