// Blocks and their insertion transform: blocks found by name (letter case
// ignored) through a hash index in constant time on average: the reader
// calls register_block for every block once its name is known (blocks at
// the head of block_list that were not registered are indexed at the next
// look-up); a later definition of a name replaces the earlier.
#pragma once

#include "dxf_math.h"

namespace dxf {

struct dxf_entity;
struct dxf_block;

// Indexes `block` by its name; call once its name is set.
void register_block(dxf_block* block);
// Empties the index (done at the start and the end of the parse).
void clear_block_index();
// The latest block named `name` ignoring letter case, or NULL.
dxf_block* find_block(const char* name);
// 1 when the names are equal after upper-casing both, else 0.
int same_name_nocase(const char* a, const char* b);

// current_matrix := current_matrix x T(p) Rz(angle) S(sx, sy, sz) T(-base).
void insert_matrix(const dxf_block* block, const dxf_entity* insert);

}  // namespace dxf
