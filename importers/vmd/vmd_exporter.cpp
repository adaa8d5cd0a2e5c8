/*
 * Turns walked entities and the shader, light and camera blocks into host records, handed over
 * with a request code through `send`. visit_entity chooses by entity type between a face, a
 * polyline and a mesh, and a non-zero result goes back to its caller. Numbers are loaded in the
 * machine's order, so the byte-order pass must have run before. Shaders have to be sent ahead of
 * the objects, because shader_word checks an entity's shader against the number counted so far.
 * Geometry, lights and cameras with NaN or infinite numbers are skipped.
 */
#include "vmd_exporter.h"

#include "host_polyhedron.h"
#include "import_support.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace vmd {

namespace {

constexpr double two_pi = 6.283185307179586;

// The low 8 bits of v truncated toward zero, for any double (NaN gives 0).
std::uint8_t low_byte(double v) {
  if (!std::isfinite(v)) return 0;
  // Converting a double outside the range of int is undefined, so fmod first brings it between
  // -255 and 255. 300 gives 44; -1.5 gives -1 and then 255.
  double t = std::fmod(std::trunc(v), 256.0);
  if (t < 0) t += 256.0;
  return std::uint8_t(int(t));
}

host_point to_host(const vector3& v) { return host_point{v.x, v.y, v.z}; }

vector3 point_at(const std::uint8_t* p) { return vector3{load_f64(p), load_f64(p + 8), load_f64(p + 16)}; }

// Exact comparison: points that differ by a rounding error count as different.
bool same_point(const host_point& a, const host_point& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Items of a ring that the senders use: all but its last.
std::uint32_t used_items(const ring& r) { return r.count > 0 ? r.count - 1 : 0; }

}  // namespace

// Truncates and wraps, with no clamping: 50 gives 127.5 and so 127, 100 gives 255, and 101 gives
// 257 and so 1.
std::uint8_t percent_to_byte(std::int16_t percent) { return low_byte(percent / 100.0 * 255.0); }
std::uint8_t fraction_to_byte(double fraction) { return low_byte(fraction * 255.0); }
// Maps the full 16-bit range onto a byte: 65535 gives 255 and 32768 gives 127.
std::uint8_t colour_to_byte(std::uint16_t colour) { return low_byte(colour * (1.0 / 65535.0) * 255.0); }

// Reads at most 23 characters, so at least one zero always ends the 24-byte field; "hidden object
// name longer than 23" becomes "hidden object name long". The zero fill also covers fields that
// the caller has not initialised, such as the name in begin_object.
void copy_text24(char* field, const std::uint8_t* text) {
  std::size_t n = 0;
  while (n < 23 && text[n] != 0) {
    field[n] = char(text[n]);
    ++n;
  }
  std::memset(field + n, 0, 24 - n);
}

// Builds the rows from a side, an up and a forward axis, so the view direction lands on +z. The up
// axis is worked out again from the other two because the given one need not be at a right angle
// to the view.
matrix4 camera_view_matrix(const vector3& eye, const vector3& target, const vector3& up) {
  vector3 f{target.x - eye.x, target.y - eye.y, target.z - eye.z};
  vector_normalize(f);
  vector3 s;
  // When up lies along the view direction their cross product is zero and has no direction, so the
  // x axis serves as the side.
  if (std::fabs(vector_dot(f, up)) == 1.0)
    vector_set(s, 1, 0, 0);
  else
    vector_cross(s, f, up);
  vector_normalize(s);
  vector3 u;
  vector_cross(u, s, f);
  vector_normalize(u);
  matrix4 r;
  matrix_identity(r);
  const vector3 rows[3] = {s, u, f};
  for (int i = 0; i < 3; ++i) {
    r.m[4 * i + 0] = rows[i].x;
    r.m[4 * i + 1] = rows[i].y;
    r.m[4 * i + 2] = rows[i].z;
  }
  matrix4 t, view;
  matrix_translation(t, -eye.x, -eye.y, -eye.z);
  matrix_multiply(r, t, view);
  return view;
}

// Takes the model's z axis into view space, drops its depth and measures its angle from the view's
// y axis. For an eye at the origin, target (0, 1, 0) and up (0, 0, 1), the z axis lands on (0, 1)
// and the roll is 0.
double camera_roll(const vector3& eye, const vector3& target, const vector3& up) {
  const matrix4 view = camera_view_matrix(eye, target, up);
  const double a1[4] = {0, 0, 1, 1}, a0[4] = {0, 0, 0, 1};
  double p1[4], p0[4];
  matrix_apply(p1, a1, view);
  matrix_apply(p0, a0, view);
  const vector3 q{0, 1, 0};
  const vector3 w{p1[0] - p0[0], p1[1] - p0[1], 0};
  const double a = clamped_acos(vector_cosine(q, w));
  vector3 c;
  vector_cross(c, q, w);
  // The arc cosine covers only half a turn; the sign of c.z, which is -w.x, tells the sides apart.
  // w of (1, 0) gives a quarter turn, (-1, 0) three quarters.
  return c.z > 0 ? two_pi - a : a;
}

// progress_tick stays within 0 to 99, so 100 is reported only here. The host must therefore
// outlive the exporter.
model_exporter::~model_exporter() {
  if (host_) host_->progress(100);
}

// Without a host or a request function the answer is 0, the same as success, so the walk goes on.
// Records point into the senders' local buffers, so those pointers hold only during the call.
qlong model_exporter::send(void* record, qulong code) {
  if (!host_ || !host_->request) return 0;
  return host_->request(record, code);
}

// visit_entity returns a non-zero answer from the host before it sends anything for the entity.
walk_result model_exporter::progress_tick() {
  // Not percent_of: a count of visited entities modulo 100, not a share.
  progress_count_ = (progress_count_ + 1) % 100;
  return host_ ? host_->progress(progress_count_) : 0;
}

// Valid shaders run from 0 to shader_count_ - 1; with two shaders, 1 stays 1 and 2 becomes -1.
qlong model_exporter::shader_word(unsigned shader) const {
  return qlong(shader) < shader_count_ ? qlong(shader) : -1;
}

// Sends the object's layer and then selects it by index. If the layer is refused, nothing is
// selected and the count stays, so the next object uses the same index.
walk_result model_exporter::begin_object(vmd_object& object) {
  char name[24];
  copy_text24(name, object.descriptor);
  layer_record layer{};
  layer.name = name;
  layer.rgb[0] = colour_to_byte(load_u16(object.descriptor + 24));
  layer.rgb[1] = colour_to_byte(load_u16(object.descriptor + 26));
  layer.rgb[2] = colour_to_byte(load_u16(object.descriptor + 28));
  qlong r = send(&layer, req::laye);
  if (r != 0) return r;
  index_record select{};
  select.index = layer_count_;
  r = send(&select, req::crla);
  ++layer_count_;
  return r;
}

// 4 tells visit_entity to go on to send_mesh. Any other value, 0 included, is taken as the final
// result of the entity.
walk_result model_exporter::on_planar_revolution(std::uint32_t, object_view&) { return 4; }
walk_result model_exporter::on_type20(std::uint32_t, object_view&) { return 4; }

walk_result model_exporter::visit_entity(std::uint32_t e, object_view& view) {
  walk_result r = progress_tick();
  if (r != 0) return r;
  const unsigned type = view.entity_type(e);
  switch (type) {
    case 1:
    case 5:
      begin_entity(e, view);
      // The result is held in r rather than returned at once, so end_entity also runs after a
      // refused request.
      r = view.entity_has_flag(e, entity_outline) ? send_polyline(e, view) : send_face(e, view);
      end_entity(e, view);
      return r;
    case 3:
    case 19:
      begin_entity(e, view);
      r = send_polyline(e, view);
      end_entity(e, view);
      return r;
    case 4:
    case 18: {
      begin_entity(e, view);
      const std::uint32_t b = view.entity_link_b(e);
      // The linked entity is visited before the mesh is built, and its result does not reach r. An
      // outline is not visited.
      if (!view.entity_has_flag(b, entity_outline)) visit_for_effect(b, view);
      r = send_mesh(e, view);
      end_entity(e, view);
      return r;
    }
    case 6:
      begin_entity(e, view);
      if (view.is_partial_revolution(e)) visit_for_effect(view.entity_link_a(e), view);
      r = on_planar_revolution(e, view);
      if (r == 4) r = send_mesh(e, view);
      end_entity(e, view);
      return r;
    case 20:
      begin_entity(e, view);
      r = on_type20(e, view);
      if (r == 4) r = send_mesh(e, view);
      end_entity(e, view);
      return r;
    case 2: case 9: case 10: case 12:
      begin_entity(e, view);
      r = send_mesh(e, view);
      end_entity(e, view);
      return r;
    // A group made up of type 1 children goes out as one mesh. With a child of another type the
    // group sends nothing itself: its children are visited in turn until one gives a non-zero
    // result. An empty group takes the mesh path, where send_mesh finds no faces and returns 0.
    case 13: {
      std::uint32_t count = 0;
      const std::uint8_t* children = view.child_items(view.entity_list(e), &count);
      bool all_faces = true;
      for (std::uint32_t i = 0; i < count && all_faces; ++i)
        all_faces = view.entity_type(load_u32(children + 4 * i)) == 1;
      if (all_faces) {
        begin_entity(e, view);
        r = send_mesh(e, view);
        end_entity(e, view);
        return r;
      }
      for (std::uint32_t i = 0; i < count; ++i) {
        r = visit_child(load_u32(children + 4 * i), view);
        if (r != 0) return r;
      }
      return 0;
    }
    case 11: return 0;
    default: return unconverted();
  }
}

// Collects the contours of one face into a single point list, the outer one first and then the
// holes. The sizes must add up to the number of points, so a contour that is left out has its
// points removed as well.
walk_result model_exporter::send_face(std::uint32_t e, object_view& view) {
  std::vector<qlong> sizes;
  std::vector<host_point> points;
  bool outline_dropped = false;
  try {
    view.for_each_ring(view.entity_list(e), [&](const ring& r) {
      if (outline_dropped) return;
      const std::uint32_t n = used_items(r);
      view.charge(n);
      const std::size_t start = points.size();
      for (std::uint32_t i = 0; i < n; ++i) points.push_back(to_host(view.vertex_point(object_view::item_vertex(r, i))));
      std::size_t kept = import_support::closed_outline_length(points.data() + start, n, same_point);
      // A contour of fewer than 3 points is not sent; without its outer
      // contour the face is not sent at all.
      if (kept < 3) {
        kept = 0;
        // `sizes` is still empty only while no contour has been accepted, so this is the outer
        // one. A hole that is too short is left out alone.
        if (sizes.empty()) outline_dropped = true;
      }
      points.resize(start + kept);
      if (kept > 0) sizes.push_back(qlong(kept));
    });
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
  if (outline_dropped || sizes.empty()) return 0;
  if (!import_support::all_finite(points.data(), points.size())) return 0;  // never NaN or infinity
  holed_polygon_record g{};
  g.ncontours = qlong(sizes.size());
  g.contour_sizes = sizes.data();
  g.npoints = qlong(points.size());
  g.points = points.data();
  g.flags = 1;
  g.shader = shader_word(view.entity_shader(e));
  return send(&g, req::gpgn);
}

// Puts the points of the rings into one list in ring order. A ring of 4 items p, q, r, p gives the
// 3 points p, q, r.
walk_result model_exporter::send_polyline(std::uint32_t e, object_view& view) {
  std::vector<host_point> points;
  try {
    view.for_each_ring(view.entity_list(e), [&](const ring& r) {
      const std::uint32_t n = used_items(r);
      view.charge(n);
      for (std::uint32_t i = 0; i < n; ++i) points.push_back(to_host(view.vertex_point(object_view::item_vertex(r, i))));
    });
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
  if (points.size() < 2) return 0;  // no line to draw
  if (!import_support::all_finite(points.data(), points.size())) return 0;  // never NaN or infinity
  polygon_record p{};
  p.npoints = qlong(points.size());
  p.points = points.data();
  p.shader = shader_word(view.entity_shader(e));
  return send(&p, req::plin);
}

// Builds one polyhedron in which faces share points. Everything that can throw while vertices are
// marked is done ahead, in the first pass: a mark left behind would make a later mesh take the
// vertex as already numbered.
walk_result model_exporter::send_mesh(std::uint32_t e, object_view& view) {
  struct used_ring {
    ring r;
    std::uint32_t kept;
  };
  std::vector<used_ring> rings;
  std::vector<qlong> rings_per_face, face_shaders, points_per_ring, indices;
  std::vector<host_point> points;
  bool shaders_defined = true;
  try {
    // First pass: the faces (children that are not outlines) and their rings,
    // every vertex index checked. A ring of fewer than 3 points is left out,
    // and a face whose outline is left out goes with it.
    std::uint32_t count = 0;
    const std::uint8_t* children = view.child_items(view.entity_list(e), &count);
    std::size_t items = 0;
    std::vector<std::uint16_t> ids;
    for (std::uint32_t c = 0; c < count; ++c) {
      const std::uint32_t face = load_u32(children + 4 * c);
      if (view.entity_has_flag(face, entity_outline)) continue;
      const std::size_t first = rings.size();
      bool outline_kept = true;
      bool first_ring = true;
      view.for_each_ring(view.entity_list(face), [&](const ring& r) {
        const std::uint32_t n = used_items(r);
        view.charge(n);
        ids.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) {
          ids[i] = object_view::item_vertex(r, i);
          view.vertex(ids[i]);  // checked
        }
        // Works on vertex indices, not on coordinates as send_face does, so two vertices at the
        // same place stay distinct.
        const std::uint32_t kept = std::uint32_t(import_support::closed_ring_length(ids.data(), n));
        if (kept >= 3 && outline_kept) {
          rings.push_back(used_ring{r, kept});
          items += kept;
        } else if (first_ring) {
          outline_kept = false;
        }
        first_ring = false;
      });
      // The second test catches a face without any ring, for which outline_kept is still true.
      if (!outline_kept || rings.size() == first) {
        rings.resize(first);
        continue;
      }
      rings_per_face.push_back(qlong(rings.size() - first));
      const unsigned shader = view.entity_shader(face);
      if (shader_word(shader) < 0) shaders_defined = false;
      face_shaders.push_back(qlong(shader));
    }
    if (rings_per_face.empty()) return 0;  // an empty mesh sends nothing
    points_per_ring.reserve(rings.size());
    // `items` is the exact number of indices and the upper limit for points, so the push_backs of
    // the second pass never allocate.
    indices.reserve(items);
    points.reserve(items);
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
  // Second pass: a vertex met for the first time in this mesh is marked and
  // numbered; met again it gives its number. Nothing here can fail.
  for (const used_ring& u : rings) {
    for (std::uint32_t i = 0; i < u.kept; ++i) {
      const std::uint16_t v = object_view::item_vertex(u.r, i);
      std::uint8_t* vertex = view.vertex(v);
      // Two quadrilaterals a b c d and b e f c get the indices 0 1 2 3 and 1 4 5 2: eight indices
      // but only six points.
      if (vertex[29] & vertex_emitted) {
        indices.push_back(qlong(view.vertex_out_index(v)));
      } else {
        vertex[29] |= vertex_emitted;
        points.push_back(to_host(view.vertex_point(v)));
        view.set_vertex_out_index(v, std::uint32_t(points.size() - 1));
        indices.push_back(qlong(points.size() - 1));
      }
    }
    points_per_ring.push_back(qlong(u.kept));
  }
  // The marks go again: those of the vertices used here, then the entity's own.
  for (const used_ring& u : rings)
    for (std::uint32_t i = 0; i < u.kept; ++i) view.vertex(object_view::item_vertex(u.r, i))[29] &= std::uint8_t(~vertex_emitted);
  view.clear_flag(e, 0, vertex_emitted);
  // Tested after the marks are cleared, so leaving here does not disturb the next mesh.
  if (!import_support::all_finite(points.data(), points.size())) return 0;  // never NaN or infinity

  std::vector<std::uint8_t> face_flags;
  try {
    face_flags.assign(rings_per_face.size(), 1);
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
  polyhedron_parts parts;
  parts.rings_per_face = {rings_per_face.data(), rings_per_face.size()};
  parts.points_per_ring = {points_per_ring.data(), points_per_ring.size()};
  parts.indices = {indices.data(), indices.size()};
  parts.points = {points.data(), points.size()};
  parts.flags = 1;
  // Per-face shaders only when every one names a defined shader; otherwise
  // every face takes the current shader.
  parts.face_shaders = shaders_defined ? face_shaders.data() : nullptr;
  polyhedron_record p{};
  // Counts past a record's long are more than the import can hold.
  if (!fill_polyhedron(parts, &p)) return out_of_memory();
  face_flags_record flags{};
  flags.nfaces = qlong(rings_per_face.size());
  flags.face_flags = face_flags.data();
  // The face flags go ahead of the polyhedron; if they are refused, the polyhedron is not sent.
  qlong r = send(&flags, req::plsm);
  if (r != 0) return r;
  return send(&p, req::plyd);
}

walk_result model_exporter::send_shaders(std::uint32_t size, const std::uint8_t* block) {
  qlong r = 0;
  // A missing block counts as no records, and a partial record at the end is ignored.
  const std::uint32_t n = block ? size / shader_record_bytes : 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t* s = block + shader_record_bytes * i;
    zul_shader shader{};
    shader.rgb[0] = percent_to_byte(load_s16(s + 28));
    shader.rgb[1] = percent_to_byte(load_s16(s + 30));
    shader.rgb[2] = percent_to_byte(load_s16(s + 32));
    const std::uint8_t grey = percent_to_byte(load_s16(s + 36));
    const std::uint8_t grey2 = percent_to_byte(load_s16(s + 42));
    for (int k = 0; k < 3; ++k) {
      shader.rgb[3 + k] = grey;
      shader.rgb[9 + k] = grey2;
    }
    shader.param[0] = double(load_s16(s + 38));
    shader.param[1] = 1.0;
    shader.param[2] = 6.0;
    r = send(&shader, req::shad);
    // Counted even when the host refuses the shader, so later shaders keep the position they have
    // in the file, which is the number that faces refer to.
    const qlong index = shader_count_++;
    if (r != 0) continue;
    shader_name_record name{};
    name.index = index;
    copy_text24(name.name, s);
    r = send(&name, req::shan);
  }
  // The result of the last request: a failure on an earlier shader is replaced by the outcome of a
  // later one.
  return r;
}

walk_result model_exporter::send_lights(std::uint32_t size, const std::uint8_t* block) {
  qlong r = 0;
  const std::uint32_t n = block ? size / light_record_bytes : 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t* l = block + light_record_bytes * i;
    light_record light{};
    light.kind = l[0];
    copy_text24(light.name, l + 1);
    light.rgb[0] = fraction_to_byte(load_f64(l + 26));
    light.rgb[1] = fraction_to_byte(load_f64(l + 34));
    light.rgb[2] = fraction_to_byte(load_f64(l + 42));
    // Points go to the host as (x, z, y).
    const std::size_t at[3] = {50, 74, 98};
    host_point* out[3] = {&light.point_a, &light.point_b, &light.point_c};
    // The second and third coordinates change places: (1, 2, 3) in the file is sent as (1, 3, 2).
    for (int k = 0; k < 3; ++k) *out[k] = host_point{load_f64(l + at[k]), load_f64(l + at[k] + 16), load_f64(l + at[k] + 8)};
    light.cone_angle = load_f64(l + 122);
    light.cone_cos = load_f64(l + 130);
    light.param = load_f64(l + 138);
    light.intensity = load_f64(l + 146);
    light.range_a = load_f64(l + 154);
    light.range_b = load_f64(l + 162);
    light.state = l[170];
    light.flags = l[171];
    // A light with a NaN or infinite number (its colour fractions too) is not sent.
    const double colour[3] = {load_f64(l + 26), load_f64(l + 34), load_f64(l + 42)};
    const double values[6] = {light.cone_angle, light.cone_cos, light.param,
                              light.intensity,  light.range_a,  light.range_b};
    if (!import_support::all_finite(colour, 3) || !import_support::all_finite(values, 6) ||
        !import_support::all_finite(&light.point_a, 1) || !import_support::all_finite(&light.point_b, 1) ||
        !import_support::all_finite(&light.point_c, 1))
      continue;
    r = send(&light, req::ligh);
    // The second record repeats the whole light with a factor, and only follows a light that the
    // host accepted.
    if (r != 0) continue;
    factored_light_record factored{};
    factored.value = 0.99;
    factored.light = light;
    r = send(&factored, req::mlgt);
  }
  return r;
}

walk_result model_exporter::send_cameras(std::uint32_t size, const std::uint8_t* block, std::uint16_t current) {
  qlong r = 0;
  const std::uint32_t n = block ? size / camera_record_bytes : 0;
  // Read as signed, so 0xFFFF becomes -1 and marks no camera as current.
  const std::int16_t current_signed = std::int16_t(current);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t* c = block + camera_record_bytes * i;
    camera_record camera{};
    if (std::int64_t(i) == current_signed) camera.flags |= 0x01;
    // Each byte sets its flag for any non-zero value: 1, 0, 1 in bytes 116 to 118 give 0x04 and
    // 0x02, together 0x06.
    if (c[116]) camera.flags |= 0x04;
    if (c[117]) camera.flags |= 0x10;
    if (c[118]) camera.flags |= 0x02;
    const vector3 eye = point_at(c), target = point_at(c + 24), up = point_at(c + 48);
    camera.roll = camera_roll(eye, target, up);
    camera.lens = load_f64(c + 72);
    // Unlike the points of a light, these keep their x, y, z order.
    camera.eye = to_host(eye);
    camera.target = to_host(target);
    camera.up = to_host(up);
    copy_text24(camera.name, c + 92);
    // A camera with a NaN or infinite number, given or worked out (its roll), is not sent.
    const host_point axes[3] = {camera.eye, camera.target, camera.up};
    const double values[2] = {camera.roll, camera.lens};
    if (!import_support::all_finite(axes, 3) || !import_support::all_finite(values, 2)) continue;
    r = send(&camera, req::came);
  }
  return r;
}

}  // namespace vmd
