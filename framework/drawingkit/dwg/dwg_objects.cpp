/*
 * Turns the bits of one object at a file offset into plain structs. read_frame() checks size and
 * CRC, reads the common prefix and splits the object into two bit readers, one over its fields and
 * one over its handles. The functions after it consume both readers strictly in stored order:
 * first the part common to entities or to other objects, then the body or table record, so a
 * skipped or repeated call misreads what follows. Counts are held against the bits left before
 * they drive a loop or an allocation. Links come out resolved against the object's own handle.
 */
#include "dwg_objects.h"

#include <cmath>
#include <cstring>

namespace dwgkit {

// Numbers from 500 up have no fixed meaning: the file's own class list gives them one, so the
// match is by class name. A number without a class comes back unchanged.
unsigned entity_type(const dwg_file& f, unsigned type) {
  if (type < 500) return type;
  const dwg_class* c = f.class_of(type);
  if (!c) return type;
  if (std::strcmp(c->dxf_name, "LWPOLYLINE") == 0) return t_lwpolyline;
  // A table is read as the INSERT of its anonymous block, as the DXF of R13
  // and R14 writes it, from the insertion fields its data starts with (the
  // same in every release).
  if (std::strcmp(c->dxf_name, "ACAD_TABLE") == 0) return t_insert;
  return type;
}

// For classes, 0x1F2 and 0x1F3 are 498 and 499, the values of t_proxy_entity and t_proxy_object.
// Fixed numbers outside the ranges below, such as 9 or 75, give -1, on which read_frame() gives
// up.
int is_entity_type(const dwg_file& f, unsigned type) {
  if (type >= 500) {
    const dwg_class* c = f.class_of(type);
    if (!c) return -1;
    if (c->item_id == 0x1F2) return 1;
    if (c->item_id == 0x1F3) return 0;
    return -1;
  }
  if (type == t_proxy_entity) return 1;
  if (type == t_proxy_object) return 0;
  if ((type >= 1 && type <= 8) || (type >= 10 && type <= 41) || (type >= 43 && type <= 47)) return 1;
  if (type == 42 || (type >= 48 && type <= 73) || type == 76 || (type >= 79 && type <= 82)) return 0;
  if (type == 74 || type == 77 || type == 78) return 1;
  return -1;
}

// The fields of `out` are filled on the way, so they are complete only when the result is ok;
// after unknown_type, for instance, the type and handle are set but the two readers are not.
frame_status read_frame(const dwg_file& f, uint32_t offset, object_frame& out, bool check_crc) {
  const uint8_t* file = f.data();
  const size_t size = f.size();
  if (offset >= size) return frame_status::missing;
  bit_reader ms(file + offset, size - offset);
  uint32_t n = ms.MS();
  if (ms.failed()) return frame_status::truncated;
  size_t ms_len = ms.position() / 8;
  // The order matters: the first test ensures that n fits, so the subtraction in the second cannot
  // wrap. The two bytes asked for beyond the data hold the CRC.
  if (n > size - offset - ms_len || size - offset - ms_len - n < 2) return frame_status::truncated;
  const uint8_t* data = file + offset + ms_len;
  uint16_t crc = static_cast<uint16_t>(data[n] | (data[n + 1] << 8));
  // The checksum covers the size field as well as the data, hence the start at `offset` and the
  // length ms_len + n.
  if (check_crc && !crc_agrees(crc16(0xC0C1, file + offset, ms_len + n), crc)) return frame_status::bad_crc;

  out.offset = offset;
  out.size = n;
  bit_reader r(data, n);
  const release rel = f.rel();
  out.type = r.BS();
  uint32_t bitsize = 0;
  // R2000 stores the bit size here, ahead of the handle; earlier releases store it after the
  // graphics, where it is read below.
  if (rel == release::r2000) bitsize = r.RL();
  out.handle = r.H().value;
  // Extended data: skipped, application by application.
  for (;;) {
    // Each application's block is a byte length, the application's handle and that many bytes; a
    // zero length ends the list. Testing failed() each time stops the loop on truncated data.
    uint32_t len = r.BS();
    if (r.failed()) return frame_status::damaged;
    if (len == 0) break;
    r.H();
    r.skip_bytes(len);
  }
  // Entities have one more bit here, saying whether preview graphics follow. With an unknown kind
  // that bit cannot be placed, nor can anything after it.
  int kind = is_entity_type(f, out.type);
  if (kind < 0) return frame_status::unknown_type;
  out.entity = kind == 1;
  if (out.entity && r.B()) {
    uint32_t graphics = r.RL();
    r.skip_bytes(graphics);
  }
  if (rel != release::r2000) bitsize = r.RL();
  // The bit size is where the fields end and the handles begin, so it must lie between the current
  // position and the end of the data. With n = 40 the object has 320 bits; a bit size of 250
  // leaves bits 250 to 319 for handles.
  if (r.failed() || bitsize > static_cast<uint64_t>(n) * 8 || bitsize < r.position()) return frame_status::damaged;
  // Both readers are copies of r and advance independently from here on.
  out.handles = r;
  out.handles.seek(bitsize);
  out.data = r;
  out.data.set_limit(bitsize);
  return frame_status::ok;
}

namespace {

uint64_t handle_of(bit_reader& h, uint64_t own) { return h.H().resolve(own); }

// Stops at the first failed read, so a wrong count cannot keep the loop running.
void skip_handles(bit_reader& h, uint32_t n) {
  for (uint32_t i = 0; i < n && !h.failed(); ++i) h.H();
}

// At least `bits_each` bits per item must be left for `count` items.
bool fits(const bit_reader& r, uint64_t count, unsigned bits_each) {
  // Dividing avoids the overflow that count * bits_each could have. With 100 bits left and 8 per
  // item, 12 items pass and 13 do not.
  return count <= r.remaining() / bits_each;
}

void table_fields(bit_reader& r, table_common& t) {
  r.TV(t.name, sizeof t.name);
  t.flag64 = r.B();
  t.xref_index = r.BS();
  t.xref_dependent = r.B();
}

}  // namespace

// Needs a frame fresh from read_frame(). The fields are read completely first, because entmode,
// nolinks and the linetype flags decide which handles are present.
bool read_entity_common(const dwg_file& f, object_frame& o, entity_common& c) {
  const bool r2000 = f.rel() == release::r2000;
  bit_reader& r = o.data;
  c.entmode = static_cast<uint8_t>(r.BB());
  c.reactors = r.BL();
  if (!r2000) c.bylayer_ltype = r.B();
  c.nolinks = r.B();
  c.color = r.CMC();
  c.ltscale = r.BD();
  if (r2000) {
    c.ltype_flags = static_cast<uint8_t>(r.BB());
    c.plotstyle_flags = static_cast<uint8_t>(r.BB());
  }
  c.invisible = r.BS();
  if (r2000) c.lineweight = r.RC();
  if (r.failed()) return false;

  bit_reader& h = o.handles;
  const uint64_t own = o.handle;
  // The owner handle is stored only in mode 0. In the other modes 0 is returned, so callers must
  // test entmode before comparing owners.
  c.owner = c.entmode == 0 ? handle_of(h, own) : 0;
  // A handle takes at least one byte, hence 8 bits for each reactor.
  if (!fits(h, c.reactors, 8)) return false;
  skip_handles(h, c.reactors);
  h.H();  // extension dictionary
  if (!r2000) {
    // Before R2000 the layer and linetype come ahead of the prev and next links; in R2000 they
    // come after them.
    c.layer = handle_of(h, own);
    if (!c.bylayer_ltype) c.ltype = handle_of(h, own);
  }
  if (c.nolinks) {
    // Without stored links the neighbours are the adjacent handles: entity 0x50 gets 0x4F and
    // 0x51. No handle may be read in this case, or the ones after it would shift.
    c.prev = own - 1;
    c.next = own + 1;
  } else {
    c.prev = handle_of(h, own);
    // Taken before the read, so it is the position where the next link starts.
    c.next_at = h.position();
    c.next = handle_of(h, own);
  }
  if (r2000) {
    c.layer = handle_of(h, own);
    if (c.ltype_flags == 3) c.ltype = handle_of(h, own);
    if (c.plotstyle_flags == 3) h.H();
  }
  return !h.failed();
}

// The reactor count is in the data stream, but the owner, the reactors and the extension
// dictionary are in the handle stream, in that order.
bool read_object_common(object_frame& o, uint64_t* owner) {
  uint32_t reactors = o.data.BL();
  if (o.data.failed() || !fits(o.handles, reactors, 8)) return false;
  uint64_t own = o.handles.H().resolve(o.handle);
  if (owner) *owner = own;
  skip_handles(o.handles, reactors);
  o.handles.H();  // extension dictionary
  return !o.handles.failed();
}

namespace {

void read_line(bit_reader& r, release rel, entity_body& b) {
  if (rel == release::r2000) {
    bool z_zero = r.B();
    b.pt[0][0] = r.RD();
    // R2000 stores coordinates in pairs, the end's with the start's as default, so x of both
    // points comes before y of either. When z_zero is set no z is stored and both keep the 0 they
    // were initialised with.
    b.pt[1][0] = r.DD(b.pt[0][0]);
    b.pt[0][1] = r.RD();
    b.pt[1][1] = r.DD(b.pt[0][1]);
    if (!z_zero) {
      b.pt[0][2] = r.RD();
      b.pt[1][2] = r.DD(b.pt[0][2]);
    }
  } else {
    r.BD3(b.pt[0]);
    r.BD3(b.pt[1]);
  }
  b.thickness = r.BT(rel);
  r.BE(rel, b.extrusion);
}

void read_3dface(bit_reader& r, release rel, entity_body& b) {
  if (rel != release::r2000) {
    for (auto& p : b.pt) r.BD3(p);
    b.flags = r.BS();
    return;
  }
  bool no_flags = r.B();
  bool z_zero = r.B();
  b.pt[0][0] = r.RD();
  b.pt[0][1] = r.RD();
  b.pt[0][2] = z_zero ? 0.0 : r.RD();
  // Each corner takes the previous corner's coordinates as its defaults, so the corners have to be
  // decoded in order.
  for (int i = 1; i < 4; ++i)
    for (int k = 0; k < 3; ++k) b.pt[i][k] = r.DD(b.pt[i - 1][k]);
  b.flags = no_flags ? 0 : r.BS();
}

void read_insert(bit_reader& r, release rel, bool minsert, entity_body& b) {
  r.BD3(b.pt[0]);
  if (rel == release::r2000) {
    // The two bits tell which factors are stored: 3 none, all are 1; 1 only y and z, with default
    // 1; 2 a single value for all three; 0 x in full, then y and z with x as default.
    switch (r.BB()) {
      case 3: b.scale[0] = b.scale[1] = b.scale[2] = 1.0; break;
      case 1:
        b.scale[0] = 1.0;
        b.scale[1] = r.DD(1.0);
        b.scale[2] = r.DD(1.0);
        break;
      case 2: b.scale[0] = b.scale[1] = b.scale[2] = r.RD(); break;
      default:
        b.scale[0] = r.RD();
        b.scale[1] = r.DD(b.scale[0]);
        b.scale[2] = r.DD(b.scale[0]);
        break;
    }
  } else {
    r.BD3(b.scale);
  }
  b.rotation = r.BD();
  r.BD3(b.extrusion);
  b.has_attribs = r.B();
  if (minsert) {
    b.columns = r.BS();
    b.rows = r.BS();
    b.spacing[0] = r.BD();
    b.spacing[1] = r.BD();
  }
}

// Scenario 2 is a spline given by fit points, scenario 1 one given by knots and control points;
// any other value fails. The values are appended to `v`, which must arrive empty.
bool read_spline(bit_reader& r, entity_body& b, pod_vector<double>& v) {
  b.scenario = r.BL();
  b.degree = r.BL();
  if (b.scenario == 2) {
    b.fit_tol = r.BD();
    r.BD3(b.tangent_start);
    r.BD3(b.tangent_end);
    b.n_fit = r.BL();
    // A BD takes at least 2 bits, so a point of three takes at least 6. With the space reserved
    // here, the pushes below cannot fail.
    if (r.failed() || !fits(r, b.n_fit, 6) || !v.reserve(3 * static_cast<size_t>(b.n_fit))) return false;
    for (uint32_t i = 0; i < b.n_fit; ++i) {
      double p[3];
      r.BD3(p);
      v.push_back(p[0]);
      v.push_back(p[1]);
      v.push_back(p[2]);
    }
    return !r.failed();
  }
  if (b.scenario != 1) return false;
  b.rational = r.B();
  b.closed = r.B();
  b.periodic = r.B();
  b.knot_tol = r.BD();
  b.ctrl_tol = r.BD();
  b.n_knots = r.BL();
  b.n_ctrl = r.BL();
  b.weighted = r.B();
  // Each count is tested alone and then both together, since they share the same bits: 100 knots
  // and 50 control points need at least 200 + 300 = 500 bits.
  if (r.failed() || !fits(r, b.n_knots, 2) || !fits(r, b.n_ctrl, 6) ||
      static_cast<uint64_t>(b.n_knots) * 2 + static_cast<uint64_t>(b.n_ctrl) * 6 > r.remaining())
    return false;
  if (!v.reserve(b.n_knots + 4 * static_cast<size_t>(b.n_ctrl))) return false;
  for (uint32_t i = 0; i < b.n_knots; ++i) v.push_back(r.BD());
  for (uint32_t i = 0; i < b.n_ctrl; ++i) {
    double p[3];
    r.BD3(p);
    v.push_back(p[0]);
    v.push_back(p[1]);
    v.push_back(p[2]);
    v.push_back(b.weighted ? r.BD() : 1.0);
  }
  return !r.failed();
}

bool read_lwpolyline(bit_reader& r, release rel, entity_body& b, pod_vector<double>& v) {
  // The flag word says which optional fields are stored; an absent one takes no bits, so the tests
  // must keep this order.
  b.flags = r.BS();
  if (b.flags & 4) b.width[0] = r.BD();
  if (b.flags & 8) b.elevation = r.BD();
  if (b.flags & 2) b.thickness = r.BD();
  if (b.flags & 1) r.BD3(b.extrusion);
  b.n_points = r.BL();
  if (b.flags & 16) b.n_bulges = r.BL();
  if (b.flags & 32) b.n_widths = r.BL();
  // The smallest size of a point: two DD of 2 bits each in R2000, two raw doubles of 64 bits
  // before.
  const unsigned point_bits = rel == release::r2000 ? 4 : 128;
  if (r.failed() || !fits(r, b.n_points, point_bits) || !fits(r, b.n_bulges, 2) || !fits(r, b.n_widths, 4))
    return false;
  if (!v.reserve(2 * static_cast<size_t>(b.n_points) + b.n_bulges + 2 * static_cast<size_t>(b.n_widths)))
    return false;
  double x = 0, y = 0;
  for (uint32_t i = 0; i < b.n_points; ++i) {
    // In R2000 only the first point is stored in full; later ones use the previous point as
    // default, which is why x and y live outside the loop.
    if (rel != release::r2000 || i == 0) {
      x = r.RD();
      y = r.RD();
    } else {
      x = r.DD(x);
      y = r.DD(y);
    }
    v.push_back(x);
    v.push_back(y);
  }
  for (uint32_t i = 0; i < b.n_bulges; ++i) v.push_back(r.BD());
  for (uint32_t i = 0; i < b.n_widths; ++i) {
    v.push_back(r.BD());
    v.push_back(r.BD());
  }
  return !r.failed();
}

}  // namespace

// Both streams must stand where read_entity_common() left them, and `b` must be freshly
// initialised, as absent fields are not written. Variable data is appended to `v`.
bool read_entity_body(const dwg_file& f, object_frame& o, const entity_common& c, entity_body& b,
                      pod_vector<double>& v) {
  (void)c;
  bit_reader& r = o.data;
  bit_reader& h = o.handles;
  const release rel = f.rel();
  const uint64_t own = o.handle;
  const unsigned type = entity_type(f, o.type);
  switch (type) {
    case t_line: read_line(r, rel, b); break;
    case t_circle:
    case t_arc:
      r.BD3(b.pt[0]);
      b.radius = r.BD();
      b.thickness = r.BT(rel);
      r.BE(rel, b.extrusion);
      if (type == t_arc) {
        b.angle[0] = r.BD();
        b.angle[1] = r.BD();
      }
      break;
    case t_ellipse:
      r.BD3(b.pt[0]);
      r.BD3(b.pt[1]);
      r.BD3(b.extrusion);
      b.radius = r.BD();
      b.angle[0] = r.BD();
      b.angle[1] = r.BD();
      break;
    case t_spline:
      if (!read_spline(r, b, v)) return false;
      break;
    case t_solid:
    case t_trace:
      b.thickness = r.BT(rel);
      b.elevation = r.BD();
      for (auto& p : b.pt) {
        r.RD2(p);
        p[2] = b.elevation;
      }
      r.BE(rel, b.extrusion);
      break;
    case t_3dface: read_3dface(r, rel, b); break;
    case t_insert:
    case t_minsert:
      read_insert(r, rel, type == t_minsert, b);
      // Cleared before the handles are read, so no attribute handles are taken for a table.
      if (o.type >= 500) b.has_attribs = false;  // a table: its cells are in its block
      b.block = handle_of(h, own);
      if (b.has_attribs) {
        b.first = handle_of(h, own);
        b.last = handle_of(h, own);
        b.seqend = handle_of(h, own);
      }
      break;
    case t_polyline_2d:
      b.flags = r.BS();
      b.curve_type = r.BS();
      b.width[0] = r.BD();
      b.width[1] = r.BD();
      b.thickness = r.BT(rel);
      b.elevation = r.BD();
      r.BE(rel, b.extrusion);
      break;
    case t_polyline_3d: {
      unsigned spline = r.RC();
      unsigned closed = r.RC();
      // The stored bytes are turned into the flag form of the other polylines. closed = 1 and
      // spline = 2 give flags 8 + 1 + 4 = 13 and curve type 6; if both spline bits are set, the
      // lower one wins and gives 5.
      b.flags = static_cast<uint16_t>(8 | ((closed & 1) ? 1 : 0) | ((spline & 3) ? 4 : 0));
      b.curve_type = (spline & 1) ? 5 : (spline & 2) ? 6 : 0;
      break;
    }
    case t_polyline_pface:
      b.count[0] = static_cast<int16_t>(r.BS());
      b.count[1] = static_cast<int16_t>(r.BS());
      b.flags = 64;
      break;
    case t_polyline_mesh:
      b.flags = r.BS();
      b.curve_type = r.BS();
      for (auto& n : b.count) n = static_cast<int16_t>(r.BS());
      break;
    case t_vertex_2d: {
      b.flags = r.RC();
      r.BD3(b.pt[0]);
      double w = r.BD();
      // A negative width stands for equal start and end widths, and no second value is stored:
      // -0.5 gives 0.5 twice. Reading another BD here would shift bulge and tangent.
      if (w < 0) {
        b.width[0] = b.width[1] = std::fabs(w);
      } else {
        b.width[0] = w;
        b.width[1] = r.BD();
      }
      b.bulge = r.BD();
      b.tangent = r.BD();
      break;
    }
    case t_vertex_3d:
    case t_vertex_mesh:
    case t_vertex_pface:
      b.flags = r.RC();
      r.BD3(b.pt[0]);
      break;
    case t_vertex_pface_face:
      for (auto& i : b.index) i = static_cast<int16_t>(r.BS());
      break;
    case t_block: r.TV(b.name, sizeof b.name); break;
    case t_lwpolyline:
      if (!read_lwpolyline(r, rel, b, v)) return false;
      break;
    // Types without a case succeed with an untouched body, so the walker still lists them, with
    // their common data only.
    default: break;
  }
  // All four polyline kinds end with the same three handles, read after their fields. An insert's
  // are read in its own case, since they follow the block handle.
  if (type == t_polyline_2d || type == t_polyline_3d || type == t_polyline_pface || type == t_polyline_mesh) {
    b.first = handle_of(h, own);
    b.last = handle_of(h, own);
    b.seqend = handle_of(h, own);
  }
  return !r.failed() && !h.failed();
}

// Null entries are dropped only after being read, because the handles after them depend on the
// position. The entries may thus be fewer than the stored count.
bool read_control(const dwg_file& f, object_frame& o, control_object& out) {
  out.entries.clear();
  if (!read_object_common(o, nullptr)) return false;
  uint32_t count = o.data.BL();
  if (o.type == t_dimstyle_control && f.rel() == release::r2000) o.data.RC();
  if (o.data.failed() || !fits(o.handles, count, 8) || !out.entries.reserve(count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t e = handle_of(o.handles, o.handle);
    if (e != 0) out.entries.push_back(e);
  }
  if (o.type == t_block_control) {
    out.model_space = handle_of(o.handles, o.handle);
    out.paper_space = handle_of(o.handles, o.handle);
  }
  return !o.handles.failed();
}

bool read_block_header(const dwg_file& f, object_frame& o, block_header& b) {
  const bool r2000 = f.rel() == release::r2000;
  bit_reader& r = o.data;
  if (!read_object_common(o, nullptr)) return false;
  table_fields(r, b.t);
  b.anonymous = r.B();
  b.has_attdefs = r.B();
  b.xref = r.B();
  b.overlaid = r.B();
  if (r2000) r.B();  // loaded
  r.BD3(b.base);
  r.skip_TV();  // xref path
  o.handles.H();  // xref block
  b.block_entity = handle_of(o.handles, o.handle);
  // For an external reference or overlay no entity links are read, and `first` stays 0, so the
  // walker's chain over the block ends at once.
  if (!b.xref && !b.overlaid) {
    b.first = handle_of(o.handles, o.handle);
    b.last = handle_of(o.handles, o.handle);
  }
  b.endblk = handle_of(o.handles, o.handle);
  return !r.failed() && !o.handles.failed();
}

bool read_layer(const dwg_file& f, object_frame& o, layer_object& l) {
  bit_reader& r = o.data;
  if (!read_object_common(o, nullptr)) return false;
  table_fields(r, l.t);
  if (f.rel() == release::r2000) {
    l.flags = r.BS();
    // R2000 packs the four states into one word, in the order the earlier releases store them as
    // single bits: 9 means frozen and locked.
    l.frozen = l.flags & 1;
    l.off = l.flags & 2;
    l.vp_frozen = l.flags & 4;
    l.locked = l.flags & 8;
  } else {
    l.frozen = r.B();
    l.off = r.B();
    l.vp_frozen = r.B();
    l.locked = r.B();
  }
  l.color = r.CMC();
  o.handles.H();  // xref block
  // This extra handle must be consumed in R2000, or it would be taken for the linetype.
  if (f.rel() == release::r2000) o.handles.H();  // plot style
  l.ltype = handle_of(o.handles, o.handle);
  return !r.failed() && !o.handles.failed();
}

bool read_view(const dwg_file& f, object_frame& o, view_object& v) {
  const bool r2000 = f.rel() == release::r2000;
  bit_reader& r = o.data;
  if (!read_object_common(o, nullptr)) return false;
  table_fields(r, v.t);
  v.height = r.BD();
  v.width = r.BD();
  r.RD2(v.center);
  r.BD3(v.target);
  r.BD3(v.direction);
  v.twist = r.BD();
  v.lens = r.BD();
  v.front = r.BD();
  v.back = r.BD();
  v.perspective = r.B();
  v.front_clip = r.B();
  v.back_clip = r.B();
  // The stored bit has the opposite sense.
  v.front_at_eye = !r.B();
  if (r2000) r.RC();  // render mode
  v.paper_space = r.B();
  // The second B() is evaluated only for R2000, so no bit is consumed in earlier releases.
  if (r2000 && r.B()) {  // a UCS of its own: origin, x and y axes, elevation, orthographic type
    double skip[3];
    for (int i = 0; i < 3; ++i) r.BD3(skip);
    r.BD();
    r.BS();
  }
  return !r.failed();
}

}  // namespace dwgkit
