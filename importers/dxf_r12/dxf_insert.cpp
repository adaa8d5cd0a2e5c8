/*
 * Keeps a hash index from upper-cased block names to blocks, and applies one block insertion to
 * current_matrix. A look-up first indexes the blocks at the head of block_list that are not known
 * yet, then searches. The index holds plain pointers, so it has to be emptied before the blocks it
 * names are freed.
 */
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

namespace dxf {

namespace {

// Blocks by upper-cased name; the latest definition of a name wins.
std::unordered_map<std::string, dxf_block*> block_index;
std::unordered_set<const dxf_block*> indexed_blocks;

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
  // The walk stops at the first block already indexed, so a look-up with nothing new costs one
  // step.
  for (dxf_block* b = block_list; b && !indexed_blocks.count(b); b = b->next) fresh.push_back(b);
  for (auto it = fresh.rbegin(); it != fresh.rend(); ++it) index_block(*it);
}

}  // namespace

void register_block(dxf_block* block) {
  if (block) index_block(block);
}

void clear_block_index() {
  block_index.clear();
  indexed_blocks.clear();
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
  // With column vectors the last factor acts first: take off the base, scale, rotate, move to the
  // insertion point, then apply the outer transform. Base (1, 0, 0), scale 2, 90 degrees and
  // insertion point (10, 0, 0) take (2, 0, 0) to (10, 2, 0) in the outer system.
  matrix_multiply(&current_matrix, &t, &m);
  matrix_multiply(&m, &r, &m);
  matrix_multiply(&m, &s, &m);
  matrix_multiply(&m, &tb, &current_matrix);
}

}  // namespace dxf
