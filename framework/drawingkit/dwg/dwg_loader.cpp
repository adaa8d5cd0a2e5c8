/*
 * Turns the bytes of a DWG into the kit's drawing. dwg_load reads the whole input into one buffer
 * and passes it to dwg_load_memory, which opens it as a dwg_file and lets dwg_walk report layers,
 * views, blocks and entities to a drawing_builder. The builder keeps state between those calls:
 * begin_block sets the block, flags, base point and space used by the entities after it, and a
 * polyline leaves its flags and elevation for its vertices. Block references are checked once the
 * walk is over, before finish. Inside, failures travel as dwg_status or bad_alloc; callers get a
 * KIT_ERR code.
 */
#include "dwg_loader.h"

#include "dwg_file.h"
#include "dwg_walk.h"

#include <cmath>
#include <cstring>
#include <new>

namespace dwgkit {

namespace {

// The file reader, the walk and the builder's vectors are all given this allocator, so their
// memory goes through the same pair of hooks as the file buffer.
const allocator hook_memory{[](size_t size) { return dwg_hook_alloc(size); },
                            [](void* block) { dwg_hook_free(block); }};

// There is no default case, so a compiler can warn when a status is added without a mapping. The
// return after the switch serves a value outside the enumeration.
short kit_error_of(dwg_status s) {
  switch (s) {
    case dwg_status::ok: return KIT_OK;
    case dwg_status::not_dwg: return KIT_ERR_NOT_DRAWING;
    case dwg_status::release: return KIT_ERR_RELEASE;
    case dwg_status::damaged: return KIT_ERR_DAMAGED;
    case dwg_status::truncated: return KIT_ERR_TRUNCATED;
    case dwg_status::no_memory: return KIT_ERR_NO_MEMORY;
  }
  return KIT_ERR_DAMAGED;
}

// Fixed type numbers are settled by the switch; what it doesn't list is looked up among the file's
// classes. A hatch can arrive either way, as type 78 or through a class named HATCH, and both give
// the same kit type.
short kit_type_of(unsigned t, const dwg_file& f) {
  switch (t) {
    case t_text: return KIT_TYPE_TEXT;
    case t_attrib: return KIT_TYPE_ATTRIB;
    case t_attdef: return KIT_TYPE_ATTDEF;
    case t_block: return KIT_TYPE_BLOCK;
    case t_endblk: return KIT_TYPE_ENDBLK;
    case t_seqend: return KIT_TYPE_SEQEND;
    case t_insert:
    case t_minsert: return KIT_TYPE_INSERT;
    case t_vertex_2d:
    case t_vertex_3d:
    case t_vertex_mesh:
    case t_vertex_pface:
    case t_vertex_pface_face: return KIT_TYPE_VERTEX;
    case t_polyline_2d:
    case t_polyline_3d:
    case t_polyline_pface:
    case t_polyline_mesh: return KIT_TYPE_POLYLINE;
    case t_arc: return KIT_TYPE_ARC;
    case t_circle: return KIT_TYPE_CIRCLE;
    case t_line: return KIT_TYPE_LINE;
    case t_point: return KIT_TYPE_POINT;
    case t_3dface: return KIT_TYPE_3DFACE;
    case t_solid: return KIT_TYPE_SOLID;
    case t_trace: return KIT_TYPE_TRACE;
    case 33: return KIT_TYPE_SHAPE;
    case t_viewport: return KIT_TYPE_VIEWPORT;
    case t_ellipse: return KIT_TYPE_ELLIPSE;
    case t_spline: return KIT_TYPE_SPLINE;
    case t_region: return KIT_TYPE_REGION;
    case t_3dsolid: return KIT_TYPE_3DSOLID;
    case t_body: return KIT_TYPE_BODY;
    case 40: return KIT_TYPE_RAY;
    case 41: return KIT_TYPE_XLINE;
    case 43:
    case 74: return KIT_TYPE_OLEFRAME;
    case t_mtext: return KIT_TYPE_MTEXT;
    case 45: return KIT_TYPE_LEADER;
    case 46: return KIT_TYPE_TOLERANCE;
    case 47: return KIT_TYPE_MLINE;
    case t_lwpolyline: return KIT_TYPE_LWPOLYLINE;
    case 78: return KIT_TYPE_HATCH;
    case 20: case 21: case 22: case 23: case 24: case 25: case 26: return KIT_TYPE_DIMENSION;
    case t_proxy_entity: return KIT_TYPE_PROXY;
    default: break;
  }
  // Class numbers are assigned by each file, so only the DXF name identifies the type. A type with
  // no class, or with another name, becomes KIT_TYPE_OTHER.
  if (const dwg_class* c = f.class_of(t)) {
    if (std::strcmp(c->dxf_name, "HATCH") == 0) return KIT_TYPE_HATCH;
    if (std::strcmp(c->dxf_name, "IMAGE") == 0) return KIT_TYPE_IMAGE;
  }
  return KIT_TYPE_OTHER;
}

// Builds the kit's drawing from the walk.
class drawing_builder : public drawing_sink {
 public:
  drawing_builder(const dwg_file& f, kit_drawing& d) : f_(f), d_(d), inserts_(&hook_memory), blob_(&hook_memory) {}

  bool layer(uint64_t handle, const layer_object& l) override {
    return guarded([&] {
      // Off can come as a flag or as a negative colour, and both forms leave here alike. Colour -7
      // without the flag sets off, becomes 7 and is negated again to -7; colour 7 with the flag
      // also gives -7. Colour 0 can't carry a sign, so off is passed separately as well.
      int16_t colour = l.color;
      bool off = l.off || colour < 0;
      if (colour < 0) colour = static_cast<int16_t>(-colour);
      if (off) colour = static_cast<int16_t>(-colour);
      d_.add_layer(handle, l.t.name, std::strlen(l.t.name), colour, l.frozen, off, l.locked);
    });
  }

  bool view(uint64_t handle, const view_object& v) override {
    return guarded([&] {
      drawingkit::view_entry e{};
      e.handle = handle;
      std::memcpy(e.direction, v.direction, sizeof e.direction);
      std::memcpy(e.target, v.target, sizeof e.target);
      e.lens = v.lens;
      e.height = v.height;
      e.width = v.width;
      e.centre[0] = v.center[0];
      e.centre[1] = v.center[1];
      e.twist = v.twist;
      d_.add_view(e, v.t.name, std::strlen(v.t.name));
    });
  }

  bool begin_block(uint64_t handle, const block_header& b, bool model_space) override {
    return guarded([&] {
      // The bits add up: an anonymous block with attribute definitions gets 1 | 2 = 3. The value
      // is kept because the BLOCK entity repeats it in its own record.
      block_flags_ = static_cast<int16_t>((b.anonymous ? 1 : 0) | (b.has_attdefs ? 2 : 0) | (b.xref ? 4 : 0) |
                                          (b.overlaid ? 8 : 0) | (b.t.xref_dependent ? 16 : 0));
      block_ = d_.add_block(handle, b.t.name, std::strlen(b.t.name), b.base, block_flags_);
      block_handle_ = handle;
      std::memcpy(base_, b.base, sizeof base_);
      // Must be reset for each block. Otherwise an ordinary block following model or paper space
      // would have its entities marked with that space and its BLOCK and ENDBLK dropped by add.
      space_ = 0;
      if (model_space) {
        d_.set_model_space(block_);
        space_ = KIT_MODEL_SPACE;
      } else if (handle == f_.header().paper_space) {
        d_.set_paper_space(block_);
        space_ = KIT_PAPER_SPACE;
      }
    });
  }

  // There is nothing to close: the block state stays until the next begin_block overwrites it.
  bool end_block() override { return true; }

  bool entity(const walked_entity& e) override {
    return guarded([&] { add(e); });
  }

  // INSERTs whose block record was never added get a null block handle.
  bool resolve_inserts() {
    // Runs after the walk because an INSERT may come before the block it names. The handle was
    // already written into the stored record, so an unresolved one is cleared there in place.
    for (const pending_insert& p : inserts_) {
      if (d_.block_by_handle(p.block) >= 0) continue;
      auto* fields = static_cast<kit_insert_fields*>(d_.fields_of(p.entity));
      if (fields) fields->block = kit_make_handle(0);
    }
    return true;
  }

 private:
  // An INSERT to check later: the id add_entity gave it and the block handle as read from the
  // file.
  struct pending_insert {
    uint32_t entity;
    uint64_t block;
  };

  // Runs one sink callback and turns a failed allocation into false, so bad_alloc doesn't unwind
  // through the walk. Other exceptions pass through.
  template <typename F>
  bool guarded(F&& f) {
    try {
      f();
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  // Fills the common header, then the one member of r that suits the type, with size telling how
  // much of r to store. A type without a case keeps size 0 and is added with its header alone, so
  // it still appears in the block's list.
  void add(const walked_entity& e) {
    const entity_body& b = *e.body;
    const entity_common& c = *e.common;
    const unsigned t = e.type;
    // The lists of model and paper space hold their entities only.
    if ((t == t_block || t == t_endblk) && space_ != 0) return;

    drawingkit::entity_common h;
    h.type = kit_type_of(t, f_);
    h.colour = c.color;
    h.invisible = c.invisible & 1;
    h.space = static_cast<uint8_t>(space_);
    h.handle = e.frame->handle;
    h.layer = c.layer;
    // Only entmode 0 uses the owner read with the entity; in other modes the owner is the block
    // being walked.
    h.owner = c.entmode == 0 ? c.owner : block_handle_;
    h.thickness = b.thickness;
    std::memcpy(h.extrusion, b.extrusion, sizeof h.extrusion);

    kit_entity_record r;
    // Members a case leaves alone must read as zero, and index_count is counted up from this zero.
    // The padding is cleared too.
    std::memset(&r, 0, sizeof r);
    size_t size = 0;
    const double* data = nullptr;
    size_t data_size = 0;
    switch (t) {
      case t_line:
        std::memcpy(r.line.start, b.pt[0], sizeof r.line.start);
        std::memcpy(r.line.end, b.pt[1], sizeof r.line.end);
        size = sizeof r.line;
        break;
      case t_circle:
      case t_arc:
        std::memcpy(r.circle.centre, b.pt[0], sizeof r.circle.centre);
        r.circle.radius = b.radius;
        r.circle.start_angle = b.angle[0];
        r.circle.end_angle = b.angle[1];
        size = sizeof r.circle;
        break;
      case t_ellipse:
        std::memcpy(r.ellipse.centre, b.pt[0], sizeof r.ellipse.centre);
        std::memcpy(r.ellipse.major_axis, b.pt[1], sizeof r.ellipse.major_axis);
        // The entity body has no field of its own for the axis ratio: for an ellipse it is held in
        // radius, and the parameters are held in angle.
        r.ellipse.ratio = b.radius;
        r.ellipse.start_param = b.angle[0];
        r.ellipse.end_param = b.angle[1];
        size = sizeof r.ellipse;
        break;
      case t_solid:
      case t_trace:
      case t_3dface:
        std::memcpy(r.corners.corner, b.pt, sizeof r.corners.corner);
        // One bit for each of the four edges: flags 5 hides the first and the third. Solids and
        // traces have no such flags.
        r.corners.invisible_edges = t == t_3dface ? static_cast<short>(b.flags & 15) : 0;
        size = sizeof r.corners;
        break;
      case t_insert:
      case t_minsert:
        std::memcpy(r.insert.point, b.pt[0], sizeof r.insert.point);
        std::memcpy(r.insert.scale, b.scale, sizeof r.insert.scale);
        r.insert.rotation = b.rotation;
        r.insert.block = kit_make_handle(b.block);
        r.insert.has_attribs = b.has_attribs;
        // A plain INSERT is given as a grid of one column and one row without spacing; the body's
        // grid values are used for a MINSERT only.
        r.insert.columns = static_cast<short>(t == t_minsert ? b.columns : 1);
        r.insert.rows = static_cast<short>(t == t_minsert ? b.rows : 1);
        r.insert.column_spacing = t == t_minsert ? b.spacing[0] : 0.0;
        r.insert.row_spacing = t == t_minsert ? b.spacing[1] : 0.0;
        size = sizeof r.insert;
        break;
      case t_block:
        // Base, flags and handle come from the block header seen by begin_block, not from the
        // BLOCK entity itself.
        std::memcpy(r.block.base, base_, sizeof r.block.base);
        r.block.flags = block_flags_;
        r.block.block = kit_make_handle(block_handle_);
        size = sizeof r.block;
        break;
      case t_polyline_2d:
      case t_polyline_3d:
      case t_polyline_pface:
      case t_polyline_mesh:
        r.polyline.flags = static_cast<short>(b.flags);
        // Bit 16 marks the mesh both in the record and in the flags kept for its vertices: body
        // flags 1 become 17.
        if (t == t_polyline_mesh) {
          r.polyline.flags = static_cast<short>(b.flags | 16);
          r.polyline.m_count = b.count[0];
          r.polyline.n_count = b.count[1];
          r.polyline.m_density = b.count[2];
          r.polyline.n_density = b.count[3];
        } else if (t == t_polyline_pface) {
          r.polyline.m_count = b.count[0];
          r.polyline.n_count = b.count[1];
        }
        r.polyline.curve_type = static_cast<short>(b.curve_type);
        r.polyline.elevation = t == t_polyline_2d ? b.elevation : 0.0;
        r.polyline.start_width = b.width[0];
        r.polyline.end_width = b.width[1];
        // Kept for the vertices that follow, so a polyline must reach add before its vertices. For
        // types other than the 2D polyline the elevation is 0.
        polyline_elevation_ = r.polyline.elevation;
        polyline_flags_ = r.polyline.flags;
        size = sizeof r.polyline;
        break;
      case t_vertex_2d:
      case t_vertex_3d:
      case t_vertex_mesh:
      case t_vertex_pface:
      case t_vertex_pface_face:
        std::memcpy(r.vertex.point, b.pt[0], sizeof r.vertex.point);
        // A 2D vertex lies at its polyline's height: (1, 2) under elevation 2.5 is stored as (1,
        // 2, 2.5).
        if (t == t_vertex_2d) r.vertex.point[2] = polyline_elevation_;
        // What a vertex is, its polyline's flags tell, as for a DXF.
        r.vertex.flags = drawingkit::vertex_flags_for(polyline_flags_, static_cast<int16_t>(b.flags),
                                                      t == t_vertex_pface_face);
        // Zero stands for an unused corner: indices 5, 6, 7, 0 are copied as they are and give a
        // count of 3.
        if (t == t_vertex_pface_face) {
          for (int i = 0; i < 4; ++i) {
            r.vertex.indices[i] = b.index[i];
            if (b.index[i] != 0) ++r.vertex.index_count;
          }
        }
        r.vertex.start_width = b.width[0];
        r.vertex.end_width = b.width[1];
        r.vertex.bulge = b.bulge;
        r.vertex.tangent = b.tangent;
        size = sizeof r.vertex;
        break;
      case t_lwpolyline:
      case t_spline:
        // Both helpers fill blob_ as well as the record. When one refuses the counts, the entity
        // is left out of the drawing but the walk goes on.
        if (t == t_lwpolyline ? !lwpolyline(b, *e.vardata, r.lwpolyline) : !spline(b, *e.vardata, r.spline)) return;
        data = blob_.empty() ? &no_data_ : blob_.data();
        data_size = blob_.size() * sizeof(double);
        size = t == t_lwpolyline ? sizeof r.lwpolyline : sizeof r.spline;
        break;
      default: break;
    }
    uint32_t id = d_.add_entity(block_, h, size ? &r : nullptr, size, data, data_size);
    // Block handle 0 needs no later check, as the record already holds a null handle.
    if ((t == t_insert || t == t_minsert) && b.block != 0 && !inserts_.push_back(pending_insert{id, b.block}))
      throw std::bad_alloc();
  }

  // push_back reports failure by its result; throwing lets the loops below go unchecked and ends
  // in guarded.
  void put(double v) {
    if (!blob_.push_back(v)) throw std::bad_alloc();
  }

  // Vertices interleaved: x, y, then the bulge and the two widths when stored.
  bool lwpolyline(const entity_body& b, const pod_vector<double>& v, kit_lwpolyline_fields& out) {
    // The input holds all points, then all bulges, then all width pairs, and there may be fewer
    // bulges or widths than points. Three points with two bulges and no widths are 6 + 2 doubles
    // in and 9 out, the third vertex getting bulge 0, so the stride is the same for each vertex.
    const uint32_t n = b.n_points;
    const bool bulges = b.n_bulges > 0, widths = b.n_widths > 0;
    blob_.clear();
    if (!blob_.reserve(static_cast<size_t>(n) * (2 + (bulges ? 1 : 0) + (widths ? 2 : 0))))
      throw std::bad_alloc();
    const double* points = v.data();
    const double* bulge = points + 2 * static_cast<size_t>(n);
    const double* width = bulge + b.n_bulges;
    for (uint32_t i = 0; i < n; ++i) {
      put(points[2 * i]);
      put(points[2 * i + 1]);
      if (bulges) put(i < b.n_bulges ? bulge[i] : 0.0);
      if (widths) {
        put(i < b.n_widths ? width[2 * i] : 0.0);
        put(i < b.n_widths ? width[2 * i + 1] : 0.0);
      }
    }
    // vertex_count is a signed 32-bit field; a greater count drops the entity.
    if (n > 0x7FFFFFFF) return false;
    out.vertex_count = static_cast<int32_t>(n);
    // Constant width: flagged when there is one, as from a DXF (where 43 is written even when 0).
    out.flags = static_cast<short>((b.flags & (256 | 512)) | (b.width[0] != 0 ? 4 : 0) | (bulges ? 16 : 0) |
                                   (widths ? 32 : 0));
    out.elevation = b.elevation;
    out.constant_width = b.width[0];
    return true;
  }

  // Knots, control points (x, y, z, and the weight when rational), fit points.
  bool spline(const entity_body& b, const pod_vector<double>& v, kit_spline_fields& out) {
    // The counts are stored as unsigned short, so more than 65535 of any kind is refused here and
    // the casts below lose nothing.
    if (b.n_knots > 0xFFFF || b.n_ctrl > 0xFFFF || b.n_fit > 0xFFFF) return false;
    const bool rational = b.rational || b.weighted;
    blob_.clear();
    size_t i = 0;
    // Scenario 1 has the knots first, then four doubles per control point whether or not it is
    // rational; an unused weight is stepped over. With 8 knots and 4 control points that is 24
    // doubles in, and 20 out when not rational. In other scenarios only the fit points are copied,
    // three doubles each.
    if (b.scenario == 1) {
      for (uint32_t k = 0; k < b.n_knots; ++k) put(v[i++]);
      for (uint32_t k = 0; k < b.n_ctrl; ++k) {
        put(v[i]);
        put(v[i + 1]);
        put(v[i + 2]);
        if (rational) put(v[i + 3]);
        i += 4;
      }
    } else {
      for (uint32_t k = 0; k < 3 * b.n_fit; ++k) put(v[k]);
    }
    out.degree = static_cast<short>(b.degree);
    out.flags = static_cast<short>((b.closed ? 1 : 0) | (b.periodic ? 2 : 0) | (rational ? 4 : 0) |
                                   (planar(b, v) ? 8 : 0));
    out.knot_count = static_cast<unsigned short>(b.n_knots);
    out.control_count = static_cast<unsigned short>(b.n_ctrl);
    out.fit_count = static_cast<unsigned short>(b.n_fit);
    std::memcpy(out.start_tangent, b.tangent_start, sizeof out.start_tangent);
    std::memcpy(out.end_tangent, b.tangent_end, sizeof out.end_tangent);
    out.knot_tolerance = b.knot_tol;
    out.control_tolerance = b.ctrl_tol;
    out.fit_tolerance = b.fit_tol;
    return true;
  }

  // Whether the defining points of a spline lie in one plane.
  static bool planar(const entity_body& b, const pod_vector<double>& v) {
    const size_t n = b.scenario == 1 ? b.n_ctrl : b.n_fit;
    const size_t first = b.scenario == 1 ? b.n_knots : 0, stride = b.scenario == 1 ? 4 : 3;
    // Three points or fewer share a plane whatever their places.
    if (n < 4) return true;
    auto p = [&](size_t k) { return v.data() + first + k * stride; };
    double normal[3] = {0, 0, 0}, scale = 0;
    const double* o = p(0);
    // Fans out from the first point: the first pair of neighbours not in line with it gives the
    // unit normal. Meanwhile scale takes the largest coordinate offset from that point, the last
    // point aside.
    for (size_t k = 1; k + 1 < n; ++k) {
      const double* a = p(k);
      const double* c = p(k + 1);
      double u[3] = {a[0] - o[0], a[1] - o[1], a[2] - o[2]}, w[3] = {c[0] - o[0], c[1] - o[1], c[2] - o[2]};
      double x[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
      double len = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
      if (len > 0 && (normal[0] == 0 && normal[1] == 0 && normal[2] == 0)) {
        for (int i = 0; i < 3; ++i) normal[i] = x[i] / len;
      }
      for (int i = 0; i < 3; ++i) scale = std::fmax(scale, std::fabs(u[i]));
    }
    // No normal was found, as when all points lie on one line; that counts as planar.
    if (normal[0] == 0 && normal[1] == 0 && normal[2] == 0) return true;
    for (size_t k = 1; k < n; ++k) {
      const double* a = p(k);
      double d = (a[0] - o[0]) * normal[0] + (a[1] - o[1]) * normal[1] + (a[2] - o[2]) * normal[2];
      // The allowed distance from the plane grows with the spline's size but is at least 1e-10: a
      // scale of 500 allows 5e-8.
      if (std::fabs(d) > 1e-10 * (scale > 1 ? scale : 1)) return false;
    }
    return true;
  }

  // Both are held by reference, so the file and the drawing must outlive the builder.
  const dwg_file& f_;
  kit_drawing& d_;
  pod_vector<pending_insert> inserts_;
  // Reused from one entity to the next; lwpolyline and spline clear it before filling it.
  pod_vector<double> blob_;
  // From here to space_ is the state of the current block, set by begin_block and read by add;
  // block_ is the index add_block returned.
  uint32_t block_ = 0;
  uint64_t block_handle_ = 0;
  int16_t block_flags_ = 0;
  double base_[3] = {0, 0, 0};
  int space_ = 0;
  double polyline_elevation_ = 0.0;
  int16_t polyline_flags_ = 0;
  const double no_data_ = 0.0;  // an empty but present blob for entities without vertices
};

// The file bytes, released however the load ends.
struct file_buffer {
  // Null until the allocation succeeds. The struct must not be copied, since each copy would free
  // the same block.
  unsigned char* bytes = nullptr;
  ~file_buffer() {
    if (bytes) dwg_hook_free(bytes);
  }
};

}  // namespace

// The bytes must stay valid during the call, as dwg_file keeps the pointer. kit_error may be null.
// On failure out may already hold part of the drawing, and finish has not completed.
bool dwg_load_memory(const unsigned char* data, size_t size, kit_drawing& out, short* kit_error) {
  short err = KIT_OK;
  try {
    dwg_file f(&hook_memory);
    dwg_status s = f.open(data, size);
    if (s == dwg_status::ok) {
      // Six characters such as AC1015 and the terminating zero.
      std::memcpy(out.version, f.version(), 7);
      out.dwg = true;
      drawing_builder builder(f, out);
      s = dwg_walk(f, builder, &hook_memory);
      // Unresolved references are cleared before finish, and both steps are skipped when the walk
      // failed.
      if (s == dwg_status::ok && !builder.resolve_inserts()) s = dwg_status::no_memory;
      if (s == dwg_status::ok) out.finish();
    }
    err = kit_error_of(s);
  } catch (const std::bad_alloc&) {
    err = KIT_ERR_NO_MEMORY;
  }
  if (kit_error) *kit_error = err;
  return err == KIT_OK;
}

bool dwg_load(drawingkit::kit_reader& in, kit_drawing& out, short* kit_error) {
  // The greatest length accepted is 0x7FFFFFFF, 2147483647 bytes; one byte more is refused before
  // anything is allocated.
  const uint64_t length = in.length();
  // Offsets in the file are 32-bit.
  if (length > 0x7FFFFFFFull) {
    if (kit_error) *kit_error = KIT_ERR_TOO_LARGE;
    return false;
  }
  file_buffer buffer;
  // An empty input still asks for one byte, so a null result can only mean that memory ran out.
  buffer.bytes = static_cast<unsigned char*>(dwg_hook_alloc(length ? static_cast<size_t>(length) : 1));
  if (!buffer.bytes) {
    if (kit_error) *kit_error = KIT_ERR_NO_MEMORY;
    return false;
  }
  // An empty input skips the read and is left for open to judge. On this and every later return
  // the buffer is released by its destructor.
  if (length && !in.read_at(0, buffer.bytes, static_cast<size_t>(length))) {
    if (kit_error) *kit_error = KIT_ERR_READ;
    return false;
  }
  return dwg_load_memory(buffer.bytes, static_cast<size_t>(length), out, kit_error);
}

}  // namespace dwgkit
