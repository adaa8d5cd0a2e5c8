// Entity dispatch: every entity read from ENTITIES, or loaded from a block
// being inserted, goes to its output routine; an INSERT expands its block's
// entities through the same dispatch, under its own transform.
#include "dxf_dispatch.h"

#include "dxf_insert.h"
#include "dxf_output.h"
#include "dxf_polyline.h"
#include "dxf_state.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace dxf {

namespace {

// Blocks whose expansion is under way, innermost last.
std::vector<const dxf_block*> expanding;
long long expanded_entities = 0;

bool read_lines_on() { return import_settings && import_settings->read_lines; }

long long expansion_budget() {
  long long by_size = 64LL * std::max(0L, file_size);
  return std::clamp(by_size, 1000000LL, (long long)max_expanded_entities);
}

// Restores what an insertion changed, also when an exception leaves it.
struct insertion_scope {
  matrix4 saved;
  dxf_entity* context = nullptr;
  bool pushed = false;
  insertion_scope() : saved(current_matrix) { ++insert_depth; }
  ~insertion_scope() {
    if (context) {
      free_entity_arrays(context);
      free_entity_context(context);
    }
    if (pushed) expanding.pop_back();
    current_matrix = saved;
    --insert_depth;
  }
};

}  // namespace

void reset_expansion() {
  expanding.clear();
  expanded_entities = 0;
}

long expand_insert(dxf_entity* insert, double elevation, vec3 extrusion) {
  if (insert_depth > max_insert_depth) return 0;
  dxf_block* block = find_block(insert->name);
  if (!block) return std::strcmp(insert->name, "VIEWPORT") == 0 ? 0 : -1;
  // An INSERT of a block that is being expanded would repeat it without end.
  if (std::find(expanding.begin(), expanding.end(), block) != expanding.end()) return 0;
  // On a skipped layer every entity of the block, nested INSERTs included,
  // takes layer -1 and sends nothing: no need to walk them.
  if (insert->layer == -1) return 0;

  insertion_scope scope;
  scope.context = new_entity_context();
  expanding.push_back(block);
  scope.pushed = true;

  if (elevation != 0.0 && flatland != 0) current_matrix[11] += elevation;
  if (extrusion.x != 0.0 || extrusion.y != 0.0 || extrusion.z != 0.0) apply_ocs(&extrusion);
  insert_matrix(block, insert);

  const bool by_blocks = import_settings && import_settings->layers_by_blocks == 1;
  const qlong insert_layer = insert->layer;
  dxf_entity* c = scope.context;
  long r = 0;
  for (const dxf_block_entity* s = block->entities; s; s = s->next) {
    if (++expanded_entities > expansion_budget())
      throw std::length_error("block insertions produce more entities than an import admits");
    alloc_entity_arrays(c, std::max(s->last_vertex, 4L), s->last_face);
    r = load_block_entity(c, s);
    // An entity on a frozen (or AME) layer stays hidden wherever its block
    // is inserted; the other entities may take the INSERT's layer.
    if (by_blocks && s->type != kw_insert && insert_layer != 0 && s->layer != -1)
      c->layer = insert_layer;
    else if (insert_layer == -1)
      c->layer = -1;
    if (r >= 0) r = output_entity(c, c->elevation, c->extrusion);
  }
  return r;
}

long output_entity(dxf_entity* e, double elevation, vec3 extrusion) {
  if (!e->vertices) return 1;
  switch (e->type) {
    case kw_line:
      return read_lines_on() ? output_line(e, elevation) : 1;
    case kw_circle:
      return output_circle(e, elevation);
    case kw_arc:
      return output_arc(e, elevation);
    case kw_solid:
      return output_solid(e, elevation);
    case kw_polyline:
      return output_polyline(e, elevation);
    case kw_3dline:
      return read_lines_on() ? output_polygon(e, true, elevation, false) : 1;
    case kw_3dface:
      return output_polygon(e, true, elevation, false);
    case kw_insert:
      return expand_insert(e, elevation, extrusion);
    default:
      return 1;
  }
}

}  // namespace dxf
