// A Varo object as read (nine blocks and its descriptor), the view that
// answers questions about its geometry blocks, and the model walker that
// visits an object's entities in block order and dispatches on their type.
//
// Every index the view is asked about comes from the file: entity, list,
// vertex and edge indices are checked against their blocks, and a query that
// would read outside a block throws bad_reference, which ends the walk of
// the object with 3. The walk of one object also has a work budget in
// proportion to its blocks, so shared or circular child lists cannot make it
// run away.
#pragma once

#include "host_records.h"
#include "vmd_byte_order.h"
#include "vmd_math.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vmd {

// Entity flags (byte 2).
constexpr std::uint8_t entity_outline = 0x01;
constexpr std::uint8_t entity_hidden = 0x10;
// Vertex flags (byte 29).
constexpr std::uint8_t vertex_flagged = 0x08;
constexpr std::uint8_t vertex_emitted = 0x80;

constexpr std::size_t vertex_bytes = 32;
constexpr std::size_t edge_bytes = 10;
constexpr std::size_t descriptor_bytes = 40;
constexpr std::size_t header_bytes = 512;
constexpr std::size_t block8_minimum = 316;

// Thrown by object_view when a reference leads outside its block, or when
// the walk's budget or nesting limit is used up.
struct bad_reference {};

// Results of the walk: 0 goes on, anything else stops it. 3 is an entity the
// walk cannot convert; 1 and 4 are hook answers the visits interpret.
typedef qlong walk_result;

struct vmd_object {
  std::uint8_t descriptor[descriptor_bytes] = {};
  std::unique_ptr<std::uint8_t[]> blocks[9];
  std::uint32_t sizes[9] = {};  // bytes held (block 8: at least 316 when present)
  block8_layout block8;
  std::uint32_t file_index = 0;  // position in the file's object table

  const std::uint8_t* block(int k) const { return blocks[k].get(); }
  std::uint8_t* block(int k) { return blocks[k].get(); }
  std::size_t list_words() const { return sizes[1] / 4; }
  std::size_t word_count2() const { return sizes[2] / 4; }  // word_count2: block 2 in 4-byte words
  std::size_t entity_words() const { return sizes[3] / 4; }
  std::size_t edges() const { return sizes[4] / edge_bytes; }
  std::size_t vertices() const { return sizes[5] / vertex_bytes; }
  std::size_t words0() const { return sizes[0] / 4; }    // words0: block 0 in 4-byte words
  std::size_t words6() const { return sizes[6] / 4; }    // words6: block 6 in 4-byte words
  std::size_t records7() const { return sizes[7] / 72; }  // records7: block 7 in 72-byte records
  std::size_t bytes8() const { return sizes[8]; }        // bytes8: the bytes of block 8
};

// One ring of a ring list: `count` items of 4 bytes (u16 edge, u16 vertex).
struct ring {
  const std::uint8_t* items = nullptr;
  std::uint32_t count = 0;
  std::size_t end = 0;  // byte offset in the list block just past the ring
};

struct face_plane_result {
  vector3 normal;
  double d = 0;
};

class object_view {
 public:
  explicit object_view(vmd_object& object);

  vmd_object& object() { return object_; }
  std::size_t vertices() const { return vertices_; }
  std::size_t edges() const { return edges_; }
  std::size_t list_words() const { return list_words_; }
  std::size_t entity_words() const { return entity_words_; }

  // Entity e's record, checked: its type has a size and it lies in the block.
  bool entity_valid(std::uint32_t e) const;
  unsigned entity_type(std::uint32_t e) const;
  unsigned entity_shader(std::uint32_t e) const;
  bool entity_has_flag(std::uint32_t e, std::uint8_t mask) const;
  std::uint32_t entity_list(std::uint32_t e) const;
  // entity_link_a, entity_link_b: the entities e's record names at bytes 16 and 20.
  std::uint32_t entity_link_a(std::uint32_t e) const;
  std::uint32_t entity_link_b(std::uint32_t e) const;
  std::uint16_t entity_u16(std::uint32_t e, std::size_t offset) const;
  double entity_double(std::uint32_t e, std::size_t offset) const;
  vector3 entity_point(std::uint32_t e, std::size_t offset) const;

  bool list_is_multi_ring(std::uint32_t e) const;
  // The first ring of list L; for a one-ring list every item after the head.
  ring first_ring(std::uint32_t list) const;
  // The ring after `previous`, or false when there is none.
  bool next_ring(std::uint32_t list, const ring& previous, ring* out) const;
  // Calls f(ring) for every ring of list L in order.
  template <class F>
  void for_each_ring(std::uint32_t list, F f) const {
    ring r = first_ring(list);
    for (;;) {
      f(r);
      if (!next_ring(list, r, &r)) break;
    }
  }
  // The child entity indices of list L and their count.
  const std::uint8_t* child_items(std::uint32_t list, std::uint32_t* count) const;
  static std::uint16_t item_edge(const ring& r, std::uint32_t i) { return load_u16(r.items + 4 * i); }
  static std::uint16_t item_vertex(const ring& r, std::uint32_t i) { return load_u16(r.items + 4 * i + 2); }

  std::uint8_t* vertex(std::size_t v) const;  // checked
  vector3 vertex_point(std::size_t v) const;
  std::uint32_t vertex_out_index(std::size_t v) const { return load_u32(vertex(v) + 24); }
  void set_vertex_out_index(std::size_t v, std::uint32_t i) { store_u32(vertex(v) + 24, i); }

  bool is_partial_revolution(std::uint32_t e) const;
  bool revolution_flagged(std::uint32_t e) const;
  face_plane_result face_plane(std::uint32_t f) const;
  bool point_in_face_plane(std::uint32_t f, const vector3& p) const;
  bool single_ring_flagged(std::uint32_t f) const;
  bool axis_in_profile_plane(std::uint32_t e) const;
  bool object_visible() const { return (object_.descriptor[30] & 0x04) != 0; }

  // what 1: vertex index; 2: edge index (and both its vertices); otherwise
  // an entity, by its type. Only bits of mask are cleared; indices outside
  // their blocks and entities met again on the way are passed over.
  void clear_flag(std::uint32_t index, int what, std::uint8_t mask);
  void clear_list_children(std::uint32_t list, std::uint8_t mask);

  // Work of the walk (visits and ring items): throws bad_reference past the budget.
  void charge(std::uint64_t units);
  // Entity e enters or leaves the chain of visits in progress; entering one
  // that is already in it, or nesting too deep, throws bad_reference.
  void enter(std::uint32_t e);
  void leave(std::uint32_t e);

  static constexpr int max_depth = 64;

 private:
  const std::uint8_t* entity_at(std::uint32_t e, std::size_t offset, std::size_t width) const;
  const std::uint8_t* list_head(std::uint32_t list, std::size_t* end) const;
  void clear_vertex(std::size_t v, std::uint8_t mask);
  void clear_ring_items(std::uint32_t list, std::uint8_t mask);
  void clear_entity(std::uint32_t e, std::uint8_t mask, int depth);

  vmd_object& object_;
  std::uint8_t* vertex_block_;
  std::uint8_t* edge_block_;
  const std::uint8_t* list_block_;
  const std::uint8_t* entity_block_;
  std::size_t vertices_, edges_, list_words_, entity_words_;
  std::uint64_t budget_;
  std::vector<std::uint8_t> in_chain_;
  int depth_ = 0;
  std::vector<std::uint8_t> clearing_;
};

class model_walker {
 public:
  virtual ~model_walker() = default;
  virtual bool accept_entity(std::uint32_t e, object_view& view);
  virtual walk_result begin_object(vmd_object& object);
  virtual walk_result visit_entity(std::uint32_t e, object_view& view);
  virtual void begin_entity(std::uint32_t e, object_view& view);
  virtual void end_entity(std::uint32_t e, object_view& view);
  virtual walk_result send_face(std::uint32_t e, object_view& view);
  virtual walk_result on_flagged_revolution(std::uint32_t e, object_view& view);
  virtual walk_result send_mesh(std::uint32_t e, object_view& view);
  virtual walk_result on_planar_revolution(std::uint32_t e, object_view& view);
  // on_type2_group, on_type12_group: a group of type 2 or 12 whose first child is a face.
  virtual walk_result on_type2_group(std::uint32_t e, std::uint32_t child, object_view& view);
  virtual walk_result on_type12_group(std::uint32_t e, std::uint32_t child, object_view& view);
  virtual walk_result send_shaders(std::uint32_t size, const std::uint8_t* block);
  virtual walk_result send_lights(std::uint32_t size, const std::uint8_t* block);
  virtual walk_result send_cameras(std::uint32_t size, const std::uint8_t* block, std::uint16_t current);

  // begin_object, then the entities of a visible object.
  walk_result walk_object(vmd_object& object);
  // Receives a copy of the 512 header bytes; keeps nothing.
  void take_header(const std::uint8_t* header);
  walk_result walk_entities(object_view& view);

  // Why the last walk stopped when it was not on an answer of the host: 3
  // for the file's data (an entity it cannot convert, a reference outside its
  // block), 9 when memory ran short; 0 otherwise.
  qlong fault_status() const { return fault_; }

 protected:
  // The result for an entity that cannot be converted.
  walk_result unconverted() {
    fault_ = 3;
    return 3;
  }
  walk_result out_of_memory() {
    fault_ = 9;
    return 9;
  }
  // Visits entity e (in the chain of visits) whose result the caller drops:
  // a fault met there does not count as the walk's.
  void visit_for_effect(std::uint32_t e, object_view& view);
  // visit_entity of e within the chain of visits in progress.
  walk_result visit_child(std::uint32_t e, object_view& view);

  qlong fault_ = 0;
};

}  // namespace vmd
