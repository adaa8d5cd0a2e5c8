/*
 * Reads an object's vertex, edge, list and entity blocks through checked queries and walks its
 * entities, passing them to hooks that a derived walker overrides. walk_object runs begin_object,
 * builds the view and lets walk_entities step through the block by record size; visit_child
 * brackets each visit_entity with enter and leave. Entity and list indices count 4-byte words, not
 * records. Failed queries throw bad_reference, which walk_object turns into a result, while flag
 * clearing swallows it. Visits and clearing draw on one shared budget.
 */
#include "vmd_model.h"

#include <cmath>

namespace vmd {

namespace {
constexpr double two_pi = 6.283185307179586;
}

// The view keeps block pointers and counts taken here, so the object must outlive it and its
// blocks must not be replaced or resized meanwhile.
object_view::object_view(vmd_object& object)
    : object_(object),
      vertex_block_(object.block(5)),
      edge_block_(object.block(4)),
      list_block_(object.block(1)),
      entity_block_(object.block(3)),
      vertices_(object.vertices()),
      edges_(object.edges()),
      list_words_(object.list_words()),
      entity_words_(object.entity_words()) {
  // 100 entity words and 50 list words give 8 * 150 + 1024 = 2224 units; the constant leaves small
  // objects some room. The cast makes the sum 64 bits wide.
  budget_ = 8 * (std::uint64_t(entity_words_) + list_words_) + 1024;
}

// ---- entities -------------------------------------------------------------------

bool object_view::entity_valid(std::uint32_t e) const {
  if (e >= entity_words_) return false;
  // Entity 10 starts at byte 40.
  const std::size_t at = std::size_t(e) * 4;
  const int size = entity_size(entity_block_[at]);
  // The whole record has to fit, not just its type byte; a type without a size is refused as well.
  return size > 0 && at + std::size_t(size) <= entity_words_ * 4;
}

const std::uint8_t* object_view::entity_at(std::uint32_t e, std::size_t offset, std::size_t width) const {
  if (!entity_valid(e)) throw bad_reference{};
  const std::uint8_t* p = entity_block_ + std::size_t(e) * 4;
  // The field must lie inside a record of this type, so asking a short type for a double at byte
  // 68 throws instead of reading into the next record.
  if (offset + width > std::size_t(entity_size(p[0]))) throw bad_reference{};
  return p + offset;
}

unsigned object_view::entity_type(std::uint32_t e) const { return *entity_at(e, 0, 1); }
unsigned object_view::entity_shader(std::uint32_t e) const { return *entity_at(e, 7, 1); }
bool object_view::entity_has_flag(std::uint32_t e, std::uint8_t mask) const { return (*entity_at(e, 2, 1) & mask) != 0; }
std::uint32_t object_view::entity_list(std::uint32_t e) const { return load_u32(entity_at(e, 12, 4)); }
std::uint32_t object_view::entity_link_a(std::uint32_t e) const { return load_u32(entity_at(e, 16, 4)); }
std::uint32_t object_view::entity_link_b(std::uint32_t e) const { return load_u32(entity_at(e, 20, 4)); }
std::uint16_t object_view::entity_u16(std::uint32_t e, std::size_t offset) const {
  return load_u16(entity_at(e, offset, 2));
}
double object_view::entity_double(std::uint32_t e, std::size_t offset) const {
  return load_f64(entity_at(e, offset, 8));
}
vector3 object_view::entity_point(std::uint32_t e, std::size_t offset) const {
  const std::uint8_t* p = entity_at(e, offset, 24);
  return vector3{load_f64(p), load_f64(p + 8), load_f64(p + 16)};
}

// ---- lists ----------------------------------------------------------------------

const std::uint8_t* object_view::list_head(std::uint32_t list, std::size_t* end) const {
  const std::size_t at = std::size_t(list) * 4;
  // The 8-byte head must fit before its item count can be read.
  if (list >= list_words_ || at + 8 > list_words_ * 4) throw bad_reference{};
  const std::uint8_t* head = list_block_ + at;
  // The count covers the 4-byte words after the head: list 3 with 2 items starts at byte 12 and
  // ends at 12 + 8 + 8 = 28.
  const std::size_t record_end = at + 8 + 4 * std::size_t(load_u16(head));
  if (record_end > list_words_ * 4) throw bad_reference{};
  *end = record_end;
  return head;
}

bool object_view::list_is_multi_ring(std::uint32_t e) const {
  std::size_t end;
  return list_head(entity_list(e), &end)[3] != 0;
}

ring object_view::first_ring(std::uint32_t list) const {
  std::size_t end;
  const std::uint8_t* head = list_head(list, &end);
  const std::size_t at = std::size_t(list) * 4 + 8;
  ring r;
  // Byte 3 of the head tells the layouts apart. At zero the items follow the head directly;
  // otherwise each ring is preceded by its own 4-byte count, so rings of 4 and 3 items fill 1 + 4
  // + 1 + 3 = 9 words.
  if (head[3] == 0) {
    r.items = list_block_ + at;
    r.count = load_u16(head);
    r.end = end;
    return r;
  }
  if (at + 4 > end) {  // several rings announced, none stored
    r.items = list_block_ + at;
    // The count stays 0, and with the end set here next_ring finds no further ring either.
    r.end = at;
    return r;
  }
  r.count = load_u32(list_block_ + at);
  r.items = list_block_ + at + 4;
  // Dividing the space left avoids a product that could overflow with a huge count; the test above
  // ensures that the subtraction does not wrap.
  if (r.count > (end - at - 4) / 4) throw bad_reference{};
  r.end = at + 4 + 4 * std::size_t(r.count);
  return r;
}

bool object_view::next_ring(std::uint32_t list, const ring& previous, ring* out) const {
  std::size_t end;
  const std::uint8_t* head = list_head(list, &end);
  // The previous ring must come from this same list, as its end is the only position kept. Even an
  // empty ring moves that end on by 4 bytes, so a loop over the rings finishes.
  if (head[3] == 0 || previous.end + 4 > end) return false;
  const std::size_t at = previous.end;
  // Built in a local because for_each_ring passes the same ring as previous and out.
  ring r;
  r.count = load_u32(list_block_ + at);
  r.items = list_block_ + at + 4;
  if (r.count > (end - at - 4) / 4) throw bad_reference{};
  r.end = at + 4 + 4 * std::size_t(r.count);
  *out = r;
  return true;
}

const std::uint8_t* object_view::child_items(std::uint32_t list, std::uint32_t* count) const {
  std::size_t end;
  const std::uint8_t* head = list_head(list, &end);
  *count = load_u16(head);
  // list_head has checked that all the counted words lie in the block, so callers may read them
  // without a further test. The entity indices in them are still unchecked.
  return head + 8;
}

// ---- vertices -------------------------------------------------------------------

std::uint8_t* object_view::vertex(std::size_t v) const {
  if (v >= vertices_) throw bad_reference{};
  return vertex_block_ + v * vertex_bytes;
}

vector3 object_view::vertex_point(std::size_t v) const {
  const std::uint8_t* p = vertex(v);
  return vector3{load_f64(p), load_f64(p + 8), load_f64(p + 16)};
}

// ---- geometry questions ----------------------------------------------------------

bool object_view::is_partial_revolution(std::uint32_t e) const {
  const std::uint32_t profile = entity_link_a(e);
  // An outline profile answers false whatever the angle is.
  if (entity_has_flag(profile, entity_outline)) return false;
  // The angle is in radians: 6.283 counts as a full turn, 3.14 as a partial one.
  return std::fabs(entity_double(e, 68) - two_pi) > 0.001;
}

bool object_view::revolution_flagged(std::uint32_t e) const { return entity_u16(e, 78) != 0; }

face_plane_result object_view::face_plane(std::uint32_t f) const {
  face_plane_result out;
  out.normal = entity_point(f, 16);
  const double length = vector_length(out.normal);
  // A zero normal is left as it is; d then comes out as 0, and with finite coordinates
  // point_in_face_plane accepts every point.
  if (length != 0) {
    out.normal.x /= length;
    out.normal.y /= length;
    out.normal.z /= length;
  }
  const ring r = first_ring(entity_list(f));
  // Chosen so that normal . p + d is 0 at the ring's first vertex: normal (0, 0, 1) and vertex (1,
  // 1, 5) give d = -5. An empty ring leaves d at 0.
  if (r.count > 0) out.d = -vector_dot(out.normal, vertex_point(item_vertex(r, 0)));
  return out;
}

bool object_view::point_in_face_plane(std::uint32_t f, const vector3& p) const {
  const face_plane_result plane = face_plane(f);
  // With a unit normal this is the signed distance from the plane, so the tolerance below is a
  // length in model units.
  const double s = vector_dot(plane.normal, p) + plane.d;
  return s >= -0.0001 && s <= 0.0001;
}

bool object_view::single_ring_flagged(std::uint32_t f) const {
  const std::uint32_t list = entity_list(f);
  std::size_t end;
  if (list_head(list, &end)[3] != 0) return false;
  const ring r = first_ring(list);
  for (std::uint32_t i = 0; i < r.count; ++i)
    if (!(vertex(item_vertex(r, i))[29] & vertex_flagged)) return false;
  // An empty ring also ends here and counts as flagged.
  return true;
}

bool object_view::axis_in_profile_plane(std::uint32_t e) const {
  // Bytes 20 and 44 hold two points of the axis; when both lie in the profile's plane, so does the
  // whole line. The flag test comes first and spares the plane computation when it fails.
  const std::uint32_t f = entity_link_a(e);
  return single_ring_flagged(f) && point_in_face_plane(f, entity_point(e, 20)) &&
         point_in_face_plane(f, entity_point(e, 44));
}

// ---- flag clearing ---------------------------------------------------------------

void object_view::clear_vertex(std::size_t v, std::uint8_t mask) {
  if (v < vertices_) vertex_block_[v * vertex_bytes + 29] &= std::uint8_t(~mask);
}

void object_view::clear_flag(std::uint32_t index, int what, std::uint8_t mask) {
  if (what == 1) {
    clear_vertex(index, mask);
  } else if (what == 2) {
    if (index >= edges_) return;
    std::uint8_t* edge = edge_block_ + std::size_t(index) * edge_bytes;
    edge[8] &= std::uint8_t(~mask);
    // The edge record starts with its two vertex indices; clear_vertex ignores one that is out of
    // range.
    clear_vertex(load_u16(edge), mask);
    clear_vertex(load_u16(edge + 2), mask);
  } else {
    // Sized on first use, since clear_entity indexes the marks without checking their size.
    if (clearing_.size() != entity_words_) clearing_.assign(entity_words_, 0);
    clear_entity(index, mask, 0);
  }
}

void object_view::clear_ring_items(std::uint32_t list, std::uint8_t mask) {
  for_each_ring(list, [&](const ring& r) {
    for (std::uint32_t i = 0; i < r.count; ++i) {
      clear_vertex(item_vertex(r, i), mask);
      // The last item's edge is not cleared: a ring of 5 items clears 5 vertices and the edges of
      // the first 4 items.
      if (i + 1 < r.count) clear_flag(item_edge(r, i), 2, mask);
    }
  });
}

void object_view::clear_list_children(std::uint32_t list, std::uint8_t mask) {
  if (clearing_.size() != entity_words_) clearing_.assign(entity_words_, 0);
  std::uint32_t count = 0;
  const std::uint8_t* items;
  // An unreadable list is dropped here rather than in clear_entity, so a type 20 entity with a bad
  // first list still has its second one cleared.
  try {
    items = child_items(list, &count);
  } catch (const bad_reference&) {
    return;
  }
  for (std::uint32_t i = 0; i < count; ++i) clear_entity(load_u32(items + 4 * i), mask, 1);
}

// Clearing never fails: whatever lies outside its block, or is met again
// while it is being cleared, or lies too deep, is passed over.
void object_view::clear_entity(std::uint32_t e, std::uint8_t mask, int depth) {
  // entity_valid must come before the mark is read, because it proves that e is inside clearing_.
  if (depth > max_depth || !entity_valid(e) || clearing_[e]) return;
  // Clearing stops quietly at an empty budget, but what it has spent is gone for the visits, whose
  // next charge throws.
  if (budget_ == 0) return;
  --budget_;
  clearing_[e] = 1;
  try {
    switch (entity_type(e)) {
      case 1: clear_ring_items(entity_list(e), mask); break;
      case 5:
        clear_ring_items(entity_list(e), mask);
        // Type 5 names one more vertex at byte 56, outside its rings.
        clear_vertex(entity_u16(e, 56), mask);
        break;
      case 2: case 9: case 10: case 12: case 13: clear_list_children(entity_list(e), mask); break;
      case 4: case 18:
        clear_entity(entity_link_b(e), mask, depth + 1);
        clear_entity(entity_link_a(e), mask, depth + 1);
        clear_list_children(entity_list(e), mask);
        break;
      case 6:
        clear_entity(entity_link_a(e), mask, depth + 1);
        clear_list_children(entity_list(e), mask);
        break;
      case 11: clear_vertex(entity_u16(e, 14), mask); break;
      case 19:
        clear_entity(entity_link_a(e), mask, depth + 1);
        // For type 19 the word at byte 12 is an entity index, not a list.
        clear_entity(entity_list(e), mask, depth + 1);
        break;
      case 20:
        // For type 20 the word at byte 16 is a list of children, not an entity.
        clear_list_children(entity_link_a(e), mask);
        clear_list_children(entity_list(e), mask);
        break;
      default: break;
    }
  } catch (const bad_reference&) {
  }
  // The mark covers only the path being cleared. An entity shared by two parents is cleared twice,
  // which changes nothing but costs budget. The catch above makes sure that this line is reached
  // after a bad reference.
  clearing_[e] = 0;
}

// ---- budget and chain of visits ---------------------------------------------------

void object_view::charge(std::uint64_t units) {
  if (units > budget_) {
    // Emptied so that a smaller request cannot succeed later: with 5 units left, a charge of 8
    // throws and so does a following charge of 1.
    budget_ = 0;
    throw bad_reference{};
  }
  budget_ -= units;
}

void object_view::enter(std::uint32_t e) {
  if (in_chain_.size() != entity_words_) in_chain_.assign(entity_words_, 0);
  // The tests and the charge precede the marking, so an enter that throws leaves nothing to undo
  // and must not be paired with leave.
  if (e >= entity_words_ || in_chain_[e] || depth_ >= max_depth) throw bad_reference{};
  charge(1);
  in_chain_[e] = 1;
  ++depth_;
}

// Call once for each enter that returned, or depth_ drifts and the nesting limit moves with it.
void object_view::leave(std::uint32_t e) {
  if (e < in_chain_.size()) in_chain_[e] = 0;
  --depth_;
}

// ---- model walker ----------------------------------------------------------------

bool model_walker::accept_entity(std::uint32_t e, object_view& view) { return !view.entity_has_flag(e, entity_hidden); }
walk_result model_walker::begin_object(vmd_object&) { return 0; }
void model_walker::begin_entity(std::uint32_t, object_view&) {}
void model_walker::end_entity(std::uint32_t, object_view&) {}
// The default answer 0 counts as handled: a derived class that leaves a group or revolution hook
// alone gets no mesh for those entities, since only the answer 1 falls back to send_mesh.
walk_result model_walker::send_face(std::uint32_t, object_view&) { return 0; }
walk_result model_walker::on_flagged_revolution(std::uint32_t, object_view&) { return 0; }
walk_result model_walker::send_mesh(std::uint32_t, object_view&) { return 0; }
walk_result model_walker::on_planar_revolution(std::uint32_t, object_view&) { return 0; }
walk_result model_walker::on_type2_group(std::uint32_t, std::uint32_t, object_view&) { return 0; }
walk_result model_walker::on_type12_group(std::uint32_t, std::uint32_t, object_view&) { return 0; }
walk_result model_walker::send_shaders(std::uint32_t, const std::uint8_t*) { return 0; }
walk_result model_walker::send_lights(std::uint32_t, const std::uint8_t*) { return 0; }
walk_result model_walker::send_cameras(std::uint32_t, const std::uint8_t*, std::uint16_t) { return 0; }

void model_walker::take_header(const std::uint8_t*) {}

walk_result model_walker::visit_child(std::uint32_t e, object_view& view) {
  view.enter(e);
  // Declared after enter has succeeded; its destructor takes e out of the chain even when the
  // visit throws.
  struct leave_on_exit {
    object_view& view;
    std::uint32_t e;
    ~leave_on_exit() { view.leave(e); }
  } guard{view, e};
  return visit_entity(e, view);
}

void model_walker::visit_for_effect(std::uint32_t e, object_view& view) {
  const qlong fault = fault_;
  // The result is dropped but bad_reference is not: it passes through and still ends the walk.
  visit_child(e, view);
  fault_ = fault;
}

walk_result model_walker::visit_entity(std::uint32_t e, object_view& view) {
  const unsigned type = view.entity_type(e);
  walk_result r = 0;
  switch (type) {
    case 1:
    case 5:
      // Returns before begin_entity, so the hooks never hear of an outline face.
      if (view.entity_has_flag(e, entity_outline)) return 0;
      begin_entity(e, view);
      r = send_face(e, view);
      end_entity(e, view);
      return r;
    case 2:
    case 12: {
      begin_entity(e, view);
      std::uint32_t count = 0;
      const std::uint8_t* children = view.child_items(view.entity_list(e), &count);
      const std::uint32_t first = count > 0 ? load_u32(children) : 0;
      // The count is tested first because an empty group has no first child to look up.
      if (count > 0 && view.entity_type(first) == 5) {
        r = type == 2 ? on_type2_group(e, first, view) : on_type12_group(e, first, view);
        // The answer 1 asks for the mesh instead; other answers stand as the result.
        if (r == 1) r = send_mesh(e, view);
      } else {
        r = send_mesh(e, view);
      }
      // Also reached when the result stops the walk, but not when a query throws, so end_entity is
      // no place for cleanup that must happen.
      end_entity(e, view);
      return r;
    }
    case 4: case 9: case 10: case 18: case 20:
      begin_entity(e, view);
      r = send_mesh(e, view);
      end_entity(e, view);
      return r;
    case 6:
      begin_entity(e, view);
      // Tested before the axis, so a flagged revolution goes to its own hook even if its axis lies
      // in the profile's plane.
      if (view.revolution_flagged(e)) {
        r = on_flagged_revolution(e, view);
        if (r == 1) r = send_mesh(e, view);
      } else if (view.axis_in_profile_plane(e)) {
        r = on_planar_revolution(e, view);
        if (r == 1) r = send_mesh(e, view);
      } else {
        r = send_mesh(e, view);
      }
      end_entity(e, view);
      return r;
    case 11: return 0;
    case 13: {
      std::uint32_t count = 0;
      const std::uint8_t* children = view.child_items(view.entity_list(e), &count);
      for (std::uint32_t i = 0; i < count; ++i) {
        // Children are visited without asking accept_entity, so a hidden one is still reached
        // through its group.
        r = visit_child(load_u32(children + 4 * i), view);
        if (r != 0) return r;
      }
      return 0;
    }
    default: return unconverted();
  }
}

walk_result model_walker::walk_entities(object_view& view) {
  const std::size_t bytes = view.entity_words() * 4;
  const std::uint8_t* block = view.object().block(3);
  std::size_t offset = 0;
  while (offset < bytes) {
    // The record at byte 160 is entity 40, the same numbering that links and child lists use.
    const std::uint32_t e = std::uint32_t(offset / 4);
    const int size = entity_size(block[offset]);
    // Without a usable size the start of the next record is unknown, so the walk cannot skip this
    // one and go on.
    if (size == 0 || offset + std::size_t(size) > bytes) return unconverted();
    offset += std::size_t(size);
    if (accept_entity(e, view)) {
      const walk_result r = visit_child(e, view);
      if (r != 0) return r;
    }
  }
  return 0;
}

walk_result model_walker::walk_object(vmd_object& object) {
  // Reset for each object, so a fault from the previous one does not carry over.
  fault_ = 0;
  // Called for invisible objects too; the visibility test below only holds back their entities.
  walk_result r = begin_object(object);
  if (r != 0) return r;
  // Built after begin_object, so the view takes its pointers and counts from the blocks as that
  // hook leaves them.
  object_view view(object);
  if (!view.object_visible()) return 0;
  try {
    r = walk_entities(view);
  } catch (const bad_reference&) {
    r = unconverted();
  }
  return r;
}

}  // namespace vmd
