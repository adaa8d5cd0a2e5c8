#include "rib_export.h"

#include "host_polyhedron.h"
#include "import_support.h"
#include "rib_arrays.h"
#include "rib_math.h"
#include "rib_status.h"

#include <cmath>
#include <cstring>
#include <new>

namespace rib {

const double bezier_basis[16] = {-1, 3, -3, 1, 3, -6, 3, 0, -3, 3, 0, 0, 1, 0, 0, 0};
const double bspline_basis[16] = {-1 / 6.0, 3 / 6.0, -3 / 6.0, 1 / 6.0, 3 / 6.0, -6 / 6.0, 3 / 6.0, 0,
                                  -3 / 6.0, 0,       3 / 6.0,  0,       1 / 6.0, 4 / 6.0,  1 / 6.0, 0};
const double catmull_rom_basis[16] = {-0.5, 1.5, -1.5, 0.5, 1, -2.5, 2, -0.5, -0.5, 0, 0.5, 0, 0, 1, 0, 0};
const double hermite_basis[16] = {2, 1, -2, 1, -3, -2, 3, -1, 0, 1, 0, 0, 1, 0, 0, 0};
const double power_basis[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

namespace {

// Every request, progress report and allocation of the exporter goes through
// the host's callback object given to the last exporter made.
quilan_callback* host_callback = nullptr;

bool same_point(const host_point& a, const host_point& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

void copy_name(char* out, const char* name) {
  std::size_t n = strnlen(name, 24);
  if (n > 23) n = 23;
  std::memcpy(out, name, n);
  out[n] = '\0';
}

}  // namespace

// ---- ql_export ----------------------------------------------------------------------

ql_export::ql_export()
    : shaders_sent_(new tableau_dyn(nullptr, 0, sizeof(zul_shader))),
      shader_index_(new std::unordered_map<std::string, qlong>) {}

// A copy keeps its own list of the shaders sent, so that each object frees
// only what it owns.
ql_export::ql_export(const ql_export& other)
    : line_(other.line_),
      percent_(other.percent_),
      shaders_sent_(new tableau_dyn(*other.shaders_sent_)),
      shader_index_(new std::unordered_map<std::string, qlong>(*other.shader_index_)) {}

ql_export& ql_export::operator=(const ql_export& other) {
  if (this == &other) return *this;
  line_ = other.line_;
  percent_ = other.percent_;
  *shaders_sent_ = *other.shaders_sent_;
  *shader_index_ = *other.shader_index_;
  return *this;
}

ql_export::~ql_export() {
  delete shaders_sent_;
  delete shader_index_;
}

void ql_export::init(void*) {}
void ql_export::end() {}
void ql_export::set_info_file(qlong line, double percent) {
  line_ = line;
  percent_ = percent;
}
qlong ql_export::set_data(void*, qulong) { return 0; }
void ql_export::erreur(qlong) {}

qlong ql_export::already_sent(zul_shader* shader, qlong* index) {
  const std::string key(reinterpret_cast<const char*>(shader), sizeof(zul_shader));
  const auto found = shader_index_->find(key);
  if (found != shader_index_->end()) {
    *index = found->second;
    return 1;
  }
  // Numbered by first appearance, whether or not the list could grow.
  *index = qlong(shader_index_->size());
  shader_index_->emplace(key, *index);
  shaders_sent_->add_info(shader, sizeof(zul_shader));
  return 0;
}

// ---- conversions ---------------------------------------------------------------------

zul_shader shader_from_surface(const mati_record& r) {
  zul_shader s;
  std::memset(&s, 0, sizeof s);
  for (int i = 0; i < 3; ++i) {
    s.rgb[i] = to_byte(r.colour[i] * r.Kd);
    s.rgb[3 + i] = to_byte(r.specularcolor[i] * r.Ks);
    s.rgb[6 + i] = clamp_byte(r.Kr);
    s.rgb[12 + i] = to_byte(r.colour[0]);
  }
  s.param[0] = r.roughness;
  s.param[1] = 1.0;
  s.param[2] = std::pow(10.0, (1.0 - r.Ka) * 2.0);
  return s;
}

bool light_from_source(const ligh_record& r, light_record* out) {
  light_record& l = *out;
  std::memset(&l, 0, sizeof l);
  l.kind = 255;
  l.flags = 0x0A;
  copy_name(l.name, r.name);
  for (int i = 0; i < 3; ++i) l.rgb[i] = to_byte(r.lightcolor[i]);
  l.point_a = r.from;
  l.point_b = r.to;
  l.point_c = r.to;
  l.cone_angle = r.coneangle * radian_factor;
  l.cone_cos = std::cos(r.coneangle);
  l.param = 0.5;
  l.intensity = r.intensity;
  const double dx = r.to.x - r.from.x, dy = r.to.y - r.from.y, dz = r.to.z - r.from.z;
  l.range_a = l.range_b = 2.0 * std::sqrt(dx * dx + dy * dy + dz * dz);
  l.state = 1;
  switch (r.type) {
    case 1: l.kind = 0; break;
    case 2: l.kind = 1; break;
    case 3:
      l.kind = 2;
      l.flags |= 1;
      break;
    default: return false;  // ambient
  }
  return true;
}

void camera_from_view(const view_record& r, camera_record* camera) {
  camera_record& c = *camera;
  const double lens = c.lens;
  std::memset(&c, 0, sizeof c);
  c.flags = 1;
  c.roll = 0.0;
  c.lens = lens;
  c.eye = r.eye;
  c.target = r.target;
  const host_point dir{r.target.x - r.eye.x, r.target.y - r.eye.y, r.target.z - r.eye.z};
  c.aux_a = c.aux_b = c.aux_c = dir;
  c.up = host_point{0, 0, 1};
}

// ---- host_export ----------------------------------------------------------------------

host_export::host_export(quilan_callback* host) {
  host_callback = host;
  std::memset(&camera_, 0, sizeof camera_);
  camera_.lens = 45.0;  // the lens of a camera without a Projection before it
  std::memcpy(basis_.u_basis, bezier_basis, sizeof basis_.u_basis);
  std::memcpy(basis_.v_basis, bezier_basis, sizeof basis_.v_basis);
  basis_.u_step = basis_.v_step = 3;
}

void host_export::init(void* settings) {
  if (settings) std::memcpy(settings_, settings, sizeof settings_);
}

qlong host_export::send(void* record, qulong c) {
  if (!host_callback || !host_callback->request) return 0;
  const qlong answer = host_callback->request(record, c);
  if (low_word(answer) != 0) host_refused_ = true;  // the refusal is what set_data returns
  return answer;
}

qlong host_export::set_data(void* record, qulong c) {
  host_refused_ = false;
  if (host_callback) {
    const qlong answer = host_callback->progress(qlong(percent_));
    if (answer != 0) {
      host_refused_ = low_word(answer) != 0;
      return answer;
    }
  }
  if (!record) return 0;  // "odef", "opob", "clob" carry nothing
  switch (c) {
    case code::loop: return send_loop(*static_cast<loop_record*>(record));
    case code::face: return send_face(*static_cast<face_record*>(record));
    case code::pata: return send_pata(*static_cast<pata_record*>(record));
    case code::pbic: {
      const qlong b = ensure_basis();
      if (low_word(b) != 0) return b;
      bicubic_patch_record p;
      std::memset(&p, 0, sizeof p);
      std::memcpy(p.points, static_cast<pbic_record*>(record)->points, sizeof p.points);
      p.shader = -1;
      return send(&p, req::patb);
    }
    case code::patm: {
      const auto& m = *static_cast<patm_record*>(record);
      return m.bilinear ? split_bilinear_mesh(m) : split_patch_mesh(m);
    }
    case code::base: {
      const auto& b = *static_cast<basis_record*>(record);
      patch_basis_record p;
      std::memcpy(p.u_basis, b.u_basis, sizeof p.u_basis);
      std::memcpy(p.v_basis, b.v_basis, sizeof p.v_basis);
      const qlong answer = send(&p, req::base);
      basis_ = b;
      basis_sent_ = true;
      return answer;
    }
    case code::quad: return send_quadric(*static_cast<quad_record*>(record));
    case code::mati: return send_shader(*static_cast<mati_record*>(record));
    case code::ligh: return send_light(*static_cast<ligh_record*>(record));
    case code::sobs:
      camera_from_view(*static_cast<view_record*>(record), &camera_);
      return send(&camera_, req::came);
    case code::spro: camera_.lens = static_cast<projection_record*>(record)->fov; return 0;
    default: return 0;
  }
}

// Patches need a basis: the first one that comes before any Basis request
// is preceded by the default basis (Bezier in both directions, step 3).
qlong host_export::ensure_basis() {
  if (basis_sent_) return 0;
  patch_basis_record p;
  std::memcpy(p.u_basis, basis_.u_basis, sizeof p.u_basis);
  std::memcpy(p.v_basis, basis_.v_basis, sizeof p.v_basis);
  basis_sent_ = true;
  return send(&p, req::base);
}

// A closed outline never repeats its first point at its end; fewer than
// three points send nothing.
qlong host_export::send_polygon(const host_point* points, qlong count) {
  if (count <= 0 || !points) return 0;
  const std::size_t n = import_support::closed_outline_length(points, std::size_t(count), same_point);
  if (n < 3) return 0;
  polygon_record p;
  std::memset(&p, 0, sizeof p);
  p.npoints = qlong(n);
  p.points = const_cast<host_point*>(points);
  p.shader = -1;
  return send(&p, req::plgn);
}

qlong host_export::send_loop(const loop_record& r) { return send_polygon(r.points, r.count); }

// Contours after the closed-outline rule: holes left with fewer than three
// points are dropped, and an outline left so sends nothing.
qlong host_export::send_face(const face_record& r) {
  if (r.loop_count <= 0 || r.point_count <= 0) return 0;
  rib_buffer<qlong> sizes(std::size_t(r.loop_count));
  rib_buffer<host_point> points(std::size_t(r.point_count));
  qlong contours = 0, total = 0;
  std::int64_t at = 0;
  for (qlong i = 0; i < r.loop_count; ++i) {
    const qlong size = r.loop_sizes[i];
    if (size < 0 || at + size > r.point_count) return 0;
    const host_point* first = r.points + at;
    at += size;
    const std::size_t n = import_support::closed_outline_length(first, std::size_t(size), same_point);
    if (n < 3) {
      if (i == 0) return 0;
      continue;
    }
    std::memcpy(points.data() + total, first, n * sizeof(host_point));
    sizes[std::size_t(contours++)] = qlong(n);
    total += qlong(n);
  }
  holed_polygon_record g;
  std::memset(&g, 0, sizeof g);
  g.ncontours = contours;
  g.contour_sizes = sizes.data();
  g.npoints = total;
  g.points = points.data();
  g.flags = r.normals;
  g.shader = -1;
  return send(&g, req::gpgn);
}

// Faces over shared points, rings after the closed-ring rule: holes left with
// fewer than three indices are dropped, faces whose outline is left so too.
qlong host_export::send_pata(const pata_record& r) {
  if (r.polygon_count <= 0 || r.point_count <= 0) return 0;
  rib_buffer<qlong> rings_per_face(std::size_t(r.polygon_count));
  rib_buffer<qlong> points_per_ring(std::size_t(r.loop_count > 0 ? r.loop_count : 1));
  rib_buffer<qlong> indices(std::size_t(r.index_count > 0 ? r.index_count : 1));
  qlong faces = 0, rings = 0, nindices = 0;
  std::int64_t loop = 0, at = 0;
  for (qlong f = 0; f < r.polygon_count; ++f) {
    const qlong loops = r.loops_per_polygon[f];
    if (loops < 0 || loop + loops > r.loop_count) return 0;
    qlong kept = 0;
    const qlong face_rings = rings, face_indices = nindices;
    for (qlong k = 0; k < loops; ++k, ++loop) {
      const qlong size = r.points_per_loop[loop];
      if (size < 0 || at + size > r.index_count) return 0;
      const qlong* ring = r.indices + at;
      at += size;
      const std::size_t n = import_support::closed_ring_length(ring, std::size_t(size));
      if (n < 3 || (k > 0 && kept == 0)) continue;
      std::memcpy(indices.data() + nindices, ring, n * sizeof(qlong));
      points_per_ring[std::size_t(rings++)] = qlong(n);
      nindices += qlong(n);
      ++kept;
    }
    if (kept == 0) {  // its outline was dropped: so is the face
      rings = face_rings;
      nindices = face_indices;
      continue;
    }
    rings_per_face[std::size_t(faces++)] = kept;
  }
  if (faces == 0) return 0;
  polyhedron_parts parts;
  parts.rings_per_face = {rings_per_face.data(), std::size_t(faces)};
  parts.points_per_ring = {points_per_ring.data(), std::size_t(rings)};
  parts.indices = {indices.data(), std::size_t(nindices)};
  parts.points = {r.points, std::size_t(r.point_count)};
  parts.flags = r.normals;
  polyhedron_record p;
  std::memset(&p, 0, sizeof p);
  if (!fill_polyhedron(parts, &p)) return status_syntax;  // a count beyond the record's long
  return send(&p, req::plyd);
}

qlong host_export::send_quadric(const quad_record& r) {
  static const qulong codes[6] = {req::sphm, req::cylm, req::conm, req::hypm, req::parm, req::torm};
  if (r.kind < 0 || r.kind > 5) return 0;
  void* memory = host_callback ? host_callback->allocate(qlong(sizeof(quadric_surface_record))) : nullptr;
  if (!memory) return status_no_exporter;
  auto* q = static_cast<quadric_surface_record*>(memory);
  std::memset(q, 0, sizeof *q);
  q->point[0] = r.a;
  q->point[1] = r.b;
  q->point[2] = r.c;
  q->point[3] = r.d;
  q->sweep = r.sweep;
  q->radius = r.radius;
  std::memcpy(q->matrix, r.matrix, sizeof q->matrix);
  q->shader = -1;
  return send(q, codes[r.kind]);  // the host owns the record
}

// "shad" and "shan" the first time a shader is seen, then "crsh". A refused
// definition or name ends the import like any refused request; the shader
// keeps its number.
qlong host_export::send_shader(const mati_record& r) {
  zul_shader s = shader_from_surface(r);
  // A parameter beyond any number (10 to the power of a large Ka): the
  // surface is not sent, and the shader in force stays.
  for (double p : s.param)
    if (!std::isfinite(p)) return 0;
  qlong index = 0;
  if (!already_sent(&s, &index)) {
    const qlong defined = send(&s, req::shad);
    if (low_word(defined) != 0) return defined;
    shader_name_record n;
    std::memset(&n, 0, sizeof n);
    n.index = index;
    copy_name(n.name, r.name);
    const qlong named = send(&n, req::shan);
    if (low_word(named) != 0) return named;
  }
  index_record select{index};
  return send(&select, req::crsh);
}

// A light whose cone or range is beyond any number is not sent.
qlong host_export::send_light(const ligh_record& r) {
  light_record l;
  if (!light_from_source(r, &l)) return 0;
  if (!std::isfinite(l.range_a) || !std::isfinite(l.cone_angle) || !std::isfinite(l.cone_cos)) return 0;
  return send(&l, req::ligh);
}

// Bicubic windows of 4 x 4 points, walked by the steps of the basis in force.
qlong host_export::split_patch_mesh(const patm_record& r) {
  const std::int64_t nu = r.nu, nv = r.nv;
  if (nu <= 0 || nv <= 0 || !r.points || std::int64_t(r.count) < nu * nv) return 0;
  const std::int64_t su = basis_.u_step, sv = basis_.v_step;
  if (su <= 0 || sv <= 0) return 0;
  auto windows = [](std::int64_t n, std::int64_t s, bool wrap) -> std::int64_t {
    if (wrap) return n / s;
    return n >= 4 ? (n - 4) / s + 1 : 0;
  };
  const std::int64_t wu = windows(nu, su, r.u_wrap != 0), wv = windows(nv, sv, r.v_wrap != 0);
  if (wu == 0 || wv == 0) return 0;
  const qlong b = ensure_basis();
  if (low_word(b) != 0) return b;
  bicubic_patch_record p;
  std::memset(&p, 0, sizeof p);
  p.shader = -1;
  // Indices past the last row or column wrap round (periodic meshes only).
  auto wrapped = [](std::int64_t i, std::int64_t n) { return i < n ? i : i % n; };
  for (std::int64_t v = 0; v < wv; ++v)
    for (std::int64_t u = 0; u < wu; ++u) {
      for (int j = 0; j < 4; ++j) {
        const host_point* row = r.points + wrapped(v * sv + j, nv) * nu;
        for (int i = 0; i < 4; ++i) p.points[4 * j + i] = row[wrapped(u * su + i, nu)];
      }
      const qlong answer = send(&p, req::patb);
      if (low_word(answer) != 0) return answer;
    }
  return 0;
}

// A bilinear mesh is a grid of bilinear patches: one closed polygon per quad
// of neighbouring points, corners in turn round the quad. The record is made
// once; each quad's corners come from two rows, the last column of a
// periodic mesh joining the first.
qlong host_export::split_bilinear_mesh(const patm_record& r) {
  const std::int64_t nu = r.nu, nv = r.nv;
  if (nu < 2 || nv < 2 || !r.points || std::int64_t(r.count) < nu * nv) return 0;
  const std::int64_t wu = r.u_wrap ? nu : nu - 1, wv = r.v_wrap ? nv : nv - 1;
  host_point quad[4];
  polygon_record p;
  std::memset(&p, 0, sizeof p);
  for (std::int64_t v = 0; v < wv; ++v) {
    const host_point* row = r.points + v * nu;
    const host_point* next = r.points + (v + 1 < nv ? v + 1 : 0) * nu;
    for (std::int64_t u = 0; u < wu; ++u) {
      const std::int64_t u1 = u + 1 < nu ? u + 1 : 0;
      quad[0] = row[u];
      quad[1] = row[u1];
      quad[2] = next[u1];
      quad[3] = next[u];
      // As send_polygon sends them: a closed outline never repeats its first point.
      const std::size_t n = import_support::closed_outline_length(quad, 4, same_point);
      if (n < 3) continue;
      p.npoints = qlong(n);
      p.points = quad;
      p.shader = -1;
      const qlong answer = send(&p, req::plgn);
      if (low_word(answer) != 0) return answer;
    }
  }
  return 0;
}

}  // namespace rib
