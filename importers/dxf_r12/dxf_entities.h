// Entity and block readers: where each entity of the BLOCKS and ENTITIES
// sections ends, its defaults, the POLYLINE reader with its VERTEX records,
// block definitions with their stored entities, and the ENTITIES loop that
// hands every entity to the output as soon as it is read.
//
// An entity runs from its group 0 to the next group 0: every group between
// them belongs to it, whatever its code. A POLYLINE ends at its SEQEND or at
// the first group 0 that is no VERTEX; a block definition at its ENDBLK or at
// the first BLOCK, ENDSEC, SECTION or EOF.
#pragma once

#include "dxf_state.h"

namespace dxf {

// Sets up the parse state of one import; 1 (throws std::bad_alloc when the
// reader's context cannot be allocated).
int begin_parse();
// Releases the parse state; safe to call twice.
void end_parse();

int parse_blocks();
int parse_entities();
// Entered with next_pair = (0, BLOCK).
int parse_block_definition();

// Reads the entity opened by next_pair into current_entity (the readers set
// their defaults first, then read the opening pair and every group up to the
// next group 0): the class of the last pair read, or 4.
int read_entity();

int read_line();
int read_3dline();
int read_circle();
int read_arc();
int read_face();
int read_solid();
int read_insert();
int read_attribute();
int read_viewport();
int skip_to_next_entity();
int read_polyline();

// A stored copy of an entity of a block definition.
dxf_block_entity* store_block_entity(const dxf_entity* context);

}  // namespace dxf
