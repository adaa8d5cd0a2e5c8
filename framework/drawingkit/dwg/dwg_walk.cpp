/*
 * Walks a drawing's tables and blocks and hands what it reads to a sink: layers, then views, then
 * blocks with their entities. run() sets up the marks and the step budget, then tables() and
 * blocks() do the work; chain() follows the entity links of a block and calls itself for vertices
 * and attributes. Damage is counted and stepped past, so a false return from the inner methods
 * means that the sink refused, which run() reports as no_memory. ctl_ and vardata_ are shared and
 * overwritten by the next read, so their contents must be used before it.
 */
#include "dwg_walk.h"

#include <cstring>

namespace dwgkit {

namespace {

enum class chain_kind { block, vertices, attributes };

// Top bit of a mark; the 31 bits below it hold a chain number.
const uint32_t listed = 0x80000000u;

// Relies on the vertex types being consecutive, 10 to 14.
bool is_vertex(unsigned t) { return t >= t_vertex_2d && t <= t_vertex_pface_face; }
bool is_polyline(unsigned t) {
  return t == t_polyline_2d || t == t_polyline_3d || t == t_polyline_pface || t == t_polyline_mesh;
}

class walker {
 public:
  walker(const dwg_file& f, drawing_sink& sink, const allocator* a)
      : f_(f), sink_(sink), mark_(a), vardata_(a), ctl_(a) {}

  dwg_status run(walk_counts& counts);

 private:
  // One entity as read. The body counts only if body_ok is set; after a CRC mismatch just the
  // frame and common data are filled.
  struct decoded {
    object_frame frame;
    entity_common common;
    entity_body body;
    unsigned type = 0;
    bool body_ok = false;
  };

  // Frames and reads the common data of the entity `h`: 1 read, 0 broken
  // but its links are known, -1 nothing known.
  int read_entity(uint64_t h, decoded& d);
  bool chain(uint64_t first, uint64_t last, uint64_t owner, chain_kind kind);
  bool emit(decoded& d);
  bool emit_single(uint64_t h, uint64_t owner, unsigned type);
  template <typename Record, typename Read, typename Add>
  bool table(uint64_t control, unsigned control_type, unsigned record_type, Read read, Add add);
  bool tables();
  bool blocks();
  bool block(uint64_t h, bool model_space);

  const dwg_file& f_;
  drawing_sink& sink_;
  // Per object of the map: the last chain that stepped on it, and (top bit) whether it was listed.
  pod_vector<uint32_t> mark_;
  pod_vector<double> vardata_;
  control_object ctl_;
  uint32_t chain_id_ = 0;
  // Steps left for all chains together, so overlapping chains in a damaged file cannot multiply
  // the work.
  size_t budget_ = 0;
  bool oom_ = false;
  bool model_read_ = false;
  walk_counts c_;
};

int walker::read_entity(uint64_t h, decoded& d) {
  int64_t off = f_.offset_of(h);
  if (off < 0) return -1;
  frame_status st = read_frame(f_, static_cast<uint32_t>(off), d.frame);
  // The object must carry the handle it was looked up by, or the map points to the wrong place.
  if (st == frame_status::ok && d.frame.handle != h) st = frame_status::damaged;
  if (st == frame_status::ok && d.frame.entity && read_entity_common(f_, d.frame, d.common)) {
    d.type = entity_type(f_, d.frame.type);
    d.body = entity_body{};
    vardata_.clear();
    // A body that fails still returns 1: the entity is not listed, but its links are good and the
    // chain goes on.
    d.body_ok = read_entity_body(f_, d.frame, d.common, d.body, vardata_);
    return 1;
  }
  ++c_.broken;
  // A damaged entity: its links may still lead on.
  if (st == frame_status::bad_crc && read_frame(f_, static_cast<uint32_t>(off), d.frame, false) == frame_status::ok &&
      d.frame.handle == h && d.frame.entity && read_entity_common(f_, d.frame, d.common)) {
    d.body_ok = false;
    return 0;
  }
  return -1;
}

bool walker::emit(decoded& d) {
  int64_t idx = f_.index_of(d.frame.handle);
  // An entity reachable through several chains is listed once. This returns true because a
  // duplicate is no reason to stop.
  if (idx < 0 || (mark_[static_cast<size_t>(idx)] & listed)) return true;
  mark_[static_cast<size_t>(idx)] |= listed;
  // The record only points into `d` and vardata_, both reused by later reads, so a sink has to
  // take what it needs during the call.
  walked_entity e{&d.frame, &d.common, &d.body, &vardata_, d.type};
  ++c_.entities;
  if (!sink_.entity(e)) {
    oom_ = true;
    return false;
  }
  return true;
}

// One entity outside any chain (BLOCK, ENDBLK, SEQEND) of the expected type and owner.
bool walker::emit_single(uint64_t h, uint64_t owner, unsigned type) {
  if (h == 0) return true;
  decoded d;
  if (read_entity(h, d) != 1 || !d.body_ok || d.type != type) return true;
  if (d.common.entmode == 0 && owner != 0 && d.common.owner != owner) return true;
  return emit(d);
}

bool walker::chain(uint64_t first, uint64_t last, uint64_t owner, chain_kind kind) {
  // The number must not reach the top bit. Numbers start at 1, so the zeroed marks match no chain.
  if (chain_id_ + 1 >= listed) return true;
  const uint32_t id = ++chain_id_;
  uint64_t cur = first;
  decoded d;
  while (cur != 0) {
    if (budget_ == 0) {
      ++c_.chains_cut;
      return true;
    }
    --budget_;
    int64_t idx = f_.index_of(cur);
    if (idx < 0) {
      ++c_.chains_cut;
      return true;
    }
    uint32_t& mark = mark_[static_cast<size_t>(idx)];
    // Meeting this chain's own number means that the links form a loop.
    if ((mark & ~listed) == id) {
      ++c_.chains_cut;
      return true;
    }
    // Replaces the chain number but keeps the listed bit, on which emit() depends.
    mark = (mark & listed) | id;
    int got = read_entity(cur, d);
    if (got < 0) {
      ++c_.chains_cut;
      return true;
    }
    // An entity owned by another object ends the chain: the links went astray.
    if (d.common.entmode == 0 && owner != 0 && d.common.owner != owner) {
      ++c_.chains_cut;
      return true;
    }
    const uint64_t next = d.common.next;
    if (got == 1 && d.body_ok) {
      const unsigned t = d.type;
      if (kind == chain_kind::vertices && !is_vertex(t)) {
        ++c_.chains_cut;
        return true;
      }
      if (kind == chain_kind::attributes && t != t_attrib) {
        ++c_.chains_cut;
        return true;
      }
      // Vertices, attributes and SEQENDs met in a block's chain belong to
      // their polyline or insert: passed over, not listed twice.
      bool sub = kind == chain_kind::block && (is_vertex(t) || t == t_attrib || t == t_seqend);
      if (!sub) {
        const uint64_t h = d.frame.handle;
        const uint64_t sub_first = d.body.first, sub_last = d.body.last, seqend = d.body.seqend;
        const bool with_attribs = (t == t_insert || t == t_minsert) && d.body.has_attribs;
        // Must come before the nested chain, which overwrites vardata_. Nesting stops at one
        // level, since only a block chain starts another.
        if (!emit(d)) return false;
        if (kind == chain_kind::block && (is_polyline(t) || with_attribs)) {
          if (!chain(sub_first, sub_last, h, is_polyline(t) ? chain_kind::vertices : chain_kind::attributes))
            return false;
          if (!emit_single(seqend, h, t_seqend)) return false;
        }
      }
    }
    // Tested after the entity is handled, so the last one is included. Its own next link is not
    // followed.
    if (cur == last) return true;
    cur = next;
  }
  return true;
}

// The records of one table, in the order of its control object.
template <typename Record, typename Read, typename Add>
bool walker::table(uint64_t control, unsigned control_type, unsigned record_type, Read read, Add add) {
  object_frame o;
  int64_t off = f_.offset_of(control);
  if (off < 0 || read_frame(f_, static_cast<uint32_t>(off), o) != frame_status::ok || o.type != control_type ||
      !read_control(f_, o, ctl_)) {
    ++c_.broken;
    return true;
  }
  // `add` must not read another control object, as that would replace the entries being iterated.
  for (uint64_t h : ctl_.entries) {
    Record r;
    object_frame rf;
    int64_t ro = f_.offset_of(h);
    if (ro < 0 || read_frame(f_, static_cast<uint32_t>(ro), rf) != frame_status::ok || rf.type != record_type ||
        rf.handle != h || !read(f_, rf, r)) {
      ++c_.broken;
      continue;
    }
    if (!add(h, r)) return false;
  }
  return true;
}

bool walker::tables() {
  return table<layer_object>(f_.header().layer_control, t_layer_control, t_layer, read_layer,
                             [this](uint64_t h, const layer_object& l) {
                               ++c_.layers;
                               return sink_.layer(h, l);
                             }) &&
         table<view_object>(f_.header().view_control, t_view_control, t_view, read_view,
                            [this](uint64_t h, const view_object& v) {
                              ++c_.views;
                              return sink_.view(h, v);
                            });
}

// A block that cannot be read is counted and skipped with true. end_block() is reached only if no
// call in between was refused.
bool walker::block(uint64_t h, bool model_space) {
  object_frame o;
  block_header b;
  int64_t off = f_.offset_of(h);
  if (off < 0 || read_frame(f_, static_cast<uint32_t>(off), o) != frame_status::ok || o.type != t_block_header ||
      !read_block_header(f_, o, b)) {
    ++c_.broken;
    return true;
  }
  ++c_.blocks;
  if (model_space) model_read_ = true;
  if (!sink_.begin_block(h, b, model_space)) return false;
  if (!emit_single(b.block_entity, h, t_block)) return false;
  if (!chain(b.first, b.last, h, chain_kind::block)) return false;
  if (!emit_single(b.endblk, h, t_endblk)) return false;
  return sink_.end_block();
}

bool walker::blocks() {
  object_frame o;
  uint64_t model = f_.header().model_space, paper = f_.header().paper_space;
  int64_t off = f_.offset_of(f_.header().block_control);
  bool have_control = off >= 0 && read_frame(f_, static_cast<uint32_t>(off), o) == frame_status::ok &&
                      o.type == t_block_control && read_control(f_, o, ctl_);
  // The control object's handles take precedence over the header's. Without a readable control,
  // only the header's two spaces are walked, and entries left by a partial read are dropped.
  if (have_control) {
    if (ctl_.model_space) model = ctl_.model_space;
    if (ctl_.paper_space) paper = ctl_.paper_space;
  } else {
    ++c_.broken;
    ctl_.entries.clear();
  }
  if (!block(model, true)) return false;
  if (paper != model && !block(paper, false)) return false;
  for (uint64_t h : ctl_.entries) {
    // Both spaces were walked above, so their entries must not begin the same block twice.
    if (h == model || h == paper) continue;
    if (!block(h, false)) return false;
  }
  return true;
}

dwg_status walker::run(walk_counts& counts) {
  const size_t n = f_.map().size();
  if (!mark_.resize(n)) return dwg_status::no_memory;
  // Allows about two steps per object, plus a little for tiny files: 100 objects give 216.
  budget_ = 2 * n + 16;
  bool ok = tables() && blocks();
  // Copied before the checks, so the caller gets the counts after a failure too.
  counts = c_;
  if (!ok) return dwg_status::no_memory;
  // Layers and other blocks are not enough: without a readable model space header the drawing
  // counts as damaged.
  if (!model_read_) return dwg_status::damaged;
  return dwg_status::ok;
}

}  // namespace

dwg_status dwg_walk(const dwg_file& f, drawing_sink& sink, const allocator* a, walk_counts* counts) {
  walker w(f, sink, a);
  walk_counts c;
  dwg_status s = w.run(c);
  if (counts) *counts = c;
  return s;
}

}  // namespace dwgkit
