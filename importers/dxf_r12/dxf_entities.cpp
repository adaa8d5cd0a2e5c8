// Entity and block readers, and the set-up and release of the parse state.
#include "dxf_entities.h"

#include "dxf_dispatch.h"
#include "dxf_insert.h"
#include "dxf_layers.h"
#include "dxf_output.h"
#include "dxf_groups.h"

#include <cstring>

namespace dxf {

namespace {

// Reads the entity opened by next_pair: its opening pair, then its groups up
// to the next group 0. Readers set their defaults before, so that no group of
// the entity, its first one included, is overwritten by them.
int read_to_next_entity() {
  int r = read_pair();
  while (next_pair.code != 0 && r != group_end) r = read_pair();
  return r;
}

void clear_face_row0(dxf_entity* e) {
  if (e->faces && e->face_capacity > 0) std::memset(e->faces[0], 0, sizeof(face_row));
}

// Defaults shared by most readers: the listed vertices at the origin, no
// elevation, thickness or widths, no face, no colour.
void usual_defaults(dxf_entity* e, long vertices) {
  for (long i = 0; i < vertices; ++i) e->vertices[i] = vec3{0.0, 0.0, 0.0};
  e->elevation = 0.0;
  e->thickness = 0.0;
  e->start_width = 0.0;
  e->end_width = 0.0;
  e->last_face = 0;
  e->color = -1;
  clear_face_row0(e);
}

// Reads a 3DFACE, TRACE or SOLID to the next group 0. A file may omit the
// fourth corner (groups 13, 23, 33): it then equals the third.
int read_four_corners() {
  dxf_entity* e = current_entity;
  bool fourth = false;
  int r = read_pair();
  for (;;) {
    if (r != group_end && (next_pair.code == 13 || next_pair.code == 23 || next_pair.code == 33)) fourth = true;
    if (next_pair.code == 0 || r == group_end) break;
    r = read_pair();
  }
  if (!fourth) e->vertices[3] = e->vertices[2];
  return r;
}

bool vertex_is_dropped(std::uint8_t flags) { return (flags & (1 | 2 | 8)) != 0; }
bool is_face_record(std::uint8_t flags) { return (flags & 128) && !(flags & 64); }

// The next pair ends a block definition that lacks its ENDBLK.
bool block_ends_ahead() {
  if (next_pair.code != 0) return false;
  switch (next_pair.keyword) {
    case kw_endblk:
    case kw_block:
    case kw_endsec:
    case kw_section:
    case kw_eof: return true;
    default: return false;
  }
}

// The next pair ends a POLYLINE that lacks its SEQEND.
bool polyline_ends_ahead() {
  return next_pair.code == 0 && next_pair.keyword != kw_vertex && next_pair.keyword != kw_seqend;
}

// Layer "0" for a drawing that defined no layer before its entities: an
// automatic colour, and with shaders by layers a shader of that colour, as
// every layer has.
int ensure_first_layer() {
  if (current_layer != -1) return 1;
  created_layer_count += 1;
  if (created_layer_count > max_created_layers) {
    note_failure(failure_memory);
    return 0;
  }
  return define_layer("0", next_auto_color()) < 0 ? 0 : 1;
}

}  // namespace

int begin_parse() {
  output_begin_parse();
  clear_block_index();
  reset_expansion();
  created_layer_count = 0;
  polyface_mode = 0;
  flatland = 0;
  section_state = 0;
  block_name_pending = 0;
  input_ended = 0;
  block_list = nullptr;
  clear_skipped_layers();
  std::memset(&pair, 0, sizeof pair);
  std::memset(&next_pair, 0, sizeof next_pair);
  next_pair.code = 999;
  next_pair.keyword = -1;
  pair.keyword = -1;
  if (current_entity) {
    free_entity_arrays(current_entity);
    free_entity_context(current_entity);
    current_entity = nullptr;
  }
  dxf_entity* e = new_entity_context();
  current_entity = e;
  alloc_entity_arrays(e, reader_vertex_size, reader_face_size);
  e->last_vertex = 0;
  e->layer = -1;
  e->color = -1;
  return 1;
}

void end_parse() {
  if (current_entity) {
    free_entity_arrays(current_entity);
    free_entity_context(current_entity);
    current_entity = nullptr;
  }
  clear_skipped_layers();
  clear_block_index();
  reset_expansion();
  output_end_parse();
  block_list = nullptr;
  polyface_mode = 0;
  block_name_pending = 0;
}

int read_entity() {
  dxf_entity* e = current_entity;
  // An entity without a group 8 lies on layer "0"; in a drawing that has no
  // layer yet (a block defined before any layer), that layer is made here
  // rather than the entity taken for one on a skipped layer.
  if (current_layer == -1 && section_state >= 2 && !ensure_first_layer()) return group_end;
  e->last_vertex = 0;
  e->extrusion = vec3{0.0, 0.0, 0.0};
  e->layer = current_layer;
  e->last_face = 0;
  e->color = -1;
  clear_face_row0(e);
  // Only a group 0 opens an entity: a string that merely reads like a
  // keyword ("ARC" as a text value) opens nothing. The opening pair is still
  // next_pair: the reader sets its defaults and then reads it.
  int type = next_pair.code == 0 ? int(next_pair.keyword) : -1;
  e->type = std::int8_t(type);
  switch (type) {
    case kw_line: return read_line();
    case kw_3dline: return read_3dline();
    case kw_circle: return read_circle();
    case kw_arc: return read_arc();
    case kw_3dface:
    case kw_trace: return read_face();
    case kw_solid: return read_solid();
    case kw_insert: return read_insert();
    case kw_attdef:
    case kw_attrib: return read_attribute();
    case kw_viewport: return read_viewport();
    case kw_text:
    case kw_dimension: return skip_to_next_entity();
    case kw_polyline: return read_polyline();
    default: return read_pair();
  }
}

int read_line() {
  dxf_entity* e = current_entity;
  usual_defaults(e, 2);
  int r = read_to_next_entity();
  e->last_vertex = 1;
  return r;
}

int read_3dline() { return read_line(); }

int read_circle() {
  dxf_entity* e = current_entity;
  usual_defaults(e, 1);
  int r = read_to_next_entity();
  e->last_vertex = 0;
  return r;
}

int read_arc() { return read_circle(); }

int read_face() {
  dxf_entity* e = current_entity;
  usual_defaults(e, 4);
  int r = read_four_corners();
  e->last_vertex = 3;
  if (e->type == kw_trace) {
    // A TRACE's corners run 0 1 2 3 as a zigzag; round the outline they are 0 1 3 2.
    vec3 t = e->vertices[2];
    e->vertices[2] = e->vertices[3];
    e->vertices[3] = t;
    e->type = kw_3dface;
  }
  return r;
}

int read_solid() {
  dxf_entity* e = current_entity;
  for (int i = 0; i < 4; ++i) e->vertices[i] = vec3{0.0, 0.0, 0.0};
  e->elevation = 0.0;
  e->thickness = 0.0;
  e->color = -1;
  int r = read_four_corners();
  e->last_vertex = 3;
  return r;
}

int read_insert() {
  dxf_entity* e = current_entity;
  e->elevation = 0.0;
  e->start_width = 0.0;
  e->end_width = 0.0;
  e->vertices[0] = vec3{0.0, 0.0, 0.0};
  e->start_angle = 0.0;
  e->scale_x = e->scale_y = e->scale_z = 1.0;
  e->color = -1;
  e->name[0] = 0;
  block_name_pending = 1;
  int r = read_to_next_entity();
  // An INSERT without a block name must not turn a later group 2 into a name.
  block_name_pending = 0;
  for (int i = 1; i <= 4; ++i) e->vertices[i] = e->vertices[0];
  e->last_vertex = 4;
  return r;
}

int read_attribute() {
  dxf_entity* e = current_entity;
  e->vertices[0].z = 0.0;
  e->vertices[1].z = 0.0;
  int r = read_to_next_entity();
  e->last_vertex = 0;
  return r;
}

int read_viewport() {
  dxf_entity* e = current_entity;
  usual_defaults(e, 1);
  int r = read_to_next_entity();
  e->last_vertex = 0;
  return r;
}

int skip_to_next_entity() {
  int r = read_to_next_entity();
  current_entity->last_vertex = 0;
  return r;
}

int read_polyline() {
  dxf_entity* e = current_entity;
  e->vertices[0] = vec3{0.0, 0.0, 0.0};
  e->flags = 0;
  e->mesh_m = e->mesh_n = 0;
  e->elevation = e->thickness = e->start_width = e->end_width = 0.0;
  e->scale_y = 0.0;
  e->last_face = 0;
  e->color = -1;
  clear_face_row0(e);

  bool seen_vertex = false;
  bool bulge_pending = false;
  double pending_bulge = 0.0;
  std::uint8_t header_flags = 0;
  double header_bulge = 0.0, header_start_width = 0.0, header_end_width = 0.0;
  // A 2D polyline lies at the height of its header's group 30: every vertex
  // takes that height, whatever z the VERTEX records carry.
  bool flat = false;
  double header_z = 0.0;
  int r = read_pair();  // the POLYLINE itself
  // Each VERTEX is taken up before its first group is read, when the record
  // before it is complete.
  while (r != group_end) {
    if (next_pair.code == 0 && next_pair.keyword == kw_seqend) {
      r = read_pair();
      break;
    }
    if (polyline_ends_ahead()) break;  // no SEQEND: the next entity begins
    if (next_pair.code == 0) {  // a VERTEX
      if (!seen_vertex) {
        // The header is complete.
        seen_vertex = true;
        if (e->flags & 64) polyface_mode = 1;
        header_flags = e->flags;
        header_bulge = e->scale_y;
        header_start_width = e->start_width;
        header_end_width = e->end_width;
        flat = (e->flags & (8 | 16 | 64)) == 0;
        header_z = e->vertices[0].z;
        e->last_vertex = 0;
      } else if (!vertex_is_dropped(e->flags)) {
        // The vertex before this one is complete at last_vertex.
        if (flat) e->vertices[e->last_vertex].z = header_z;
        if (bulge_pending && e->last_vertex > 0) {
          bulge_to_arc(e, e->last_vertex, e->last_vertex - 1, pending_bulge);
          bulge_pending = false;
        }
        bool face_record = polyface_mode && is_face_record(e->flags);
        e->last_vertex += 1;
        grow_entity(e, e->last_vertex, -1);
        if (e->scale_y != 0.0 && !polyface_mode) {
          bulge_pending = true;
          pending_bulge = e->scale_y;
        }
        if (face_record) {
          e->last_vertex -= 1;
          e->last_face += 1;
          grow_entity(e, -1, e->last_face);
          std::memset(e->faces[e->last_face], 0, sizeof(face_row));
        }
      }
      // A new vertex starts in 2D, without flags or bulge.
      e->vertices[e->last_vertex].z = 0.0;
      e->flags = 0;
      e->scale_y = 0.0;
    }
    r = read_pair();
  }
  if (!seen_vertex) return r;
  // The last vertex is kept whatever its flags.
  const std::uint8_t last_flags = e->flags;
  const double last_bulge = e->scale_y;
  if (flat) e->vertices[e->last_vertex].z = header_z;
  if (bulge_pending && e->last_vertex > 0)
    bulge_to_arc(e, e->last_vertex, e->last_vertex - 1, pending_bulge);
  const bool closed = (header_flags & 1) || (import_settings && import_settings->close_polylines);
  if (closed && last_bulge != 0.0 && !polyface_mode && e->last_vertex > 0) {
    // The last vertex's bulge closes on vertex 0 with an arc; an open
    // polyline ends at its last vertex and has no use for that bulge.
    long end = e->last_vertex + 1;
    grow_entity(e, end, -1);
    e->vertices[end] = e->vertices[0];
    bulge_to_arc(e, end, e->last_vertex, last_bulge);
  }
  if (polyface_mode && !is_face_record(last_flags) && e->last_face > 0) e->last_face -= 1;
  e->flags = header_flags;
  e->scale_y = header_bulge;
  e->start_width = header_start_width;
  e->end_width = header_end_width;
  polyface_mode = 0;
  return r;
}

int parse_blocks() {
  section_state = 2;
  int r;
  do {
    current_entity->last_vertex = 0;
    if (pair_is(next_pair, kw_block)) {
      r = parse_block_definition();
    } else {
      r = read_pair();
      current_entity->type = std::int8_t(pair.code == 0 ? pair.keyword : -1);
    }
  } while (!pair_is(pair, kw_endsec) && r != group_end && !section_break_ahead());
  return r;
}

int parse_block_definition() {
  dxf_entity* e = current_entity;
  e->elevation = 0.0;
  e->color = -1;
  e->vertices[0] = vec3{0.0, 0.0, 0.0};
  block_name_pending = 1;
  int r = read_pair();  // the BLOCK itself
  e->type = kw_block;
  char name[pair_text_size];
  bool named = false;
  r = read_record_name(r, name, true, &named);
  // A BLOCK without a group 2 must not take a later group 2 as its name.
  block_name_pending = 0;
  if (r == group_end) return group_end;
  dxf_block* block = new_block();
  block->next = block_list;
  block_list = block;
  block->base = e->vertices[0];
  block->base.z += e->elevation;
  bounded_copy(block->name, named ? name : e->name, sizeof block->name);
  register_block(block);
  while (r != group_end && !block_ends_ahead()) {
    r = read_entity();
    if (r != group_end && current_entity->type != -1) {
      dxf_block_entity* stored = store_block_entity(current_entity);
      stored->next = block->entities;
      block->entities = stored;
    }
  }
  return r;
}

dxf_block_entity* store_block_entity(const dxf_entity* context) { return new_block_entity(context); }

int parse_entities() {
  if (!ensure_first_layer()) return group_end;
  section_state = 3;
  int r;
  do {
    r = read_entity();
    if (r != group_end)
      output_entity(current_entity, current_entity->elevation, current_entity->extrusion);
  } while (!pair_is(pair, kw_endsec) && r != group_end && !section_break_ahead());
  return r;
}

}  // namespace dxf
