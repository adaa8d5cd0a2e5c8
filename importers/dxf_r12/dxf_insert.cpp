#include "dxf_insert.h"

#include "dxf_output.h"
#include "dxf_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

long insert_depth = 0;

namespace {

// Blocks by upper-cased name; the latest definition of a name wins.
std::unordered_map<std::string, dxf_block*> block_index;
std::unordered_set<const dxf_block*> indexed_blocks;
// Blocks whose expansion is under way, innermost last.
std::vector<const dxf_block*> expanding;
long long expanded_entities = 0;

std::string upper_name(const char* name) {
  std::string s(name, strnlen(name, pair_text_size));
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

void index_block(dxf_block* b) {
  if (!indexed_blocks.insert(b).second) return;
  block_index[upper_name(b->name)] = b;
}

// Indexes the blocks put at the head of block_list since the last look-up,
// oldest first, so that a later definition replaces an earlier one.
void index_new_blocks() {
  std::vector<dxf_block*> fresh;
  for (dxf_block* b = block_list; b && !indexed_blocks.count(b); b = b->next) fresh.push_back(b);
  for (auto it = fresh.rbegin(); it != fresh.rend(); ++it) index_block(*it);
}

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

void register_block(dxf_block* block) {
  if (block) index_block(block);
}

void clear_block_index() {
  block_index.clear();
  indexed_blocks.clear();
  expanding.clear();
  expanded_entities = 0;
}

dxf_block* find_block(const char* name) {
  if (!name) return nullptr;
  index_new_blocks();
  auto it = block_index.find(upper_name(name));
  return it == block_index.end() ? nullptr : it->second;
}

int same_name_nocase(const char* a, const char* b) {
  auto up = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : int(c); };
  for (;; ++a, ++b) {
    if (up((unsigned char)*a) != up((unsigned char)*b)) return 0;
    if (!*a) return 1;
  }
}

void insert_matrix(const dxf_block* block, const dxf_entity* insert) {
  matrix4 t, r, s, tb, m;
  const vec3& p = insert->vertices[0];
  matrix_translation(p.x, p.y, p.z, &t);
  matrix_rotation_z(insert->start_angle * M_PI / 180.0, &r);
  matrix_scale(insert->scale_x, insert->scale_y, insert->scale_z, &s);
  matrix_translation(-block->base.x, -block->base.y, -block->base.z, &tb);
  matrix_multiply(&current_matrix, &t, &m);
  matrix_multiply(&m, &r, &m);
  matrix_multiply(&m, &s, &m);
  matrix_multiply(&m, &tb, &current_matrix);
}

void arbitrary_axis(vec3* normal, vec3* x_axis, vec3* y_axis) {
  normalize(normal);
  const double limit = 1.0 / 64;
  if (std::fabs(normal->x) < limit && std::fabs(normal->y) < limit) {
    vec3 wy{0, 1, 0};
    vec3_cross(&wy, normal, x_axis);
  } else {
    vec3 wz{0, 0, 1};
    vec3_cross(&wz, normal, x_axis);
  }
  normalize(x_axis);
  vec3_cross(normal, x_axis, y_axis);
  normalize(y_axis);
}

void apply_ocs(vec3* extrusion) {
  vec3 ax, ay;
  arbitrary_axis(extrusion, &ax, &ay);
  const vec3& az = *extrusion;
  matrix4 a = {{ax.x, ay.x, az.x, 0, ax.y, ay.y, az.y, 0, ax.z, ay.z, az.z, 0, 0, 0, 0, 1}};
  matrix_multiply(&current_matrix, &a, &current_matrix);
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
