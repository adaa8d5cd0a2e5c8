// The walk over a DWG R13 to 2000 drawing: layers and views in table order,
// then every block with its entities in chain order (a POLYLINE followed by
// its vertices and SEQEND, an INSERT with attributes by its ATTRIBs and
// SEQEND), each handed to a sink that builds the drawing.
//
// Chains are followed through objects whose bodies are not decoded; an
// object that is broken (bad CRC, truncated, unknown framing) is skipped,
// and a chain that loops, leaves the object map or outgrows the file ends.
#pragma once

#include "dwg_file.h"
#include "dwg_objects.h"

namespace dwgkit {

// One entity as the walk found it.
struct walked_entity {
  const object_frame* frame;
  const entity_common* common;
  const entity_body* body;          // geometry of the decoded types, defaults otherwise
  const pod_vector<double>* vardata;  // SPLINE and LWPOLYLINE variable data
  unsigned type;                    // fixed type number (LWPOLYLINE classes as 77)
};

class drawing_sink {
 public:
  virtual ~drawing_sink() = default;
  // Each returns false when the drawing cannot take it (out of memory): the walk ends.
  virtual bool layer(uint64_t handle, const layer_object& l) = 0;
  virtual bool view(uint64_t handle, const view_object& v) = 0;
  // A block record and its entities; BLOCK and ENDBLK come as entities first and last.
  virtual bool begin_block(uint64_t handle, const block_header& b, bool model_space) = 0;
  virtual bool entity(const walked_entity& e) = 0;
  virtual bool end_block() = 0;
};

struct walk_counts {
  size_t layers = 0, views = 0, blocks = 0, entities = 0;
  size_t broken = 0;        // objects skipped as damaged
  size_t chains_cut = 0;    // chains ended early (loop, missing link, step budget)
};

// Walks `f` (opened) into `sink`. Returns ok, no_memory (the sink or the walk
// could not allocate) or damaged (no model space block could be read).
dwg_status dwg_walk(const dwg_file& f, drawing_sink& sink, const allocator* a, walk_counts* counts = nullptr);

}  // namespace dwgkit
