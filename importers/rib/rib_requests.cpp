// The request classes of the RIB importer. A request's parse reads its
// arguments; its execute, run by the parent block right after, changes the
// parent (matrix, colour) or sends one record to the exporter, whose answer
// goes through check_result.
#include "rib_requests.h"

#include "rib_arguments.h"
#include "rib_arrays.h"
#include "rib_export.h"
#include "rib_keywords.h"
#include "rib_math.h"
#include "rib_objects.h"
#include "rib_request.h"
#include "rib_status.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace rib {

namespace {

// own := own x parent, then into the parent: the new transformation applies
// to the object before those already in force.
void concatenate(const matrix4& own, rib_request& parent) {
  matrix4 product;
  matrix_multiply(&own, &parent.matrix, &product);
  parent.matrix = product;
}

// ---- blocks ------------------------------------------------------------------------

class attribute_begin : public rib_request {
 public:
  explicit attribute_begin(rib_request& parent) : rib_request(parent.context(), parent.matrix) {}
  bool ends(short k) const override { return k == kw_AttributeEnd; }
};

// TransformBegin ... TransformEnd and FrameBegin ... FrameEnd: save and
// restore the transformation only, so that each frame's camera starts from
// the transformation before the frame. A colour set inside stays in force
// after the block, as it does without it.
class transform_begin : public rib_request {
 public:
  transform_begin(rib_request& parent, short closing)
      : rib_request(parent.context(), parent.matrix), parent_(parent), closing_(closing) {
    std::memcpy(colour, parent.colour, sizeof colour);
  }
  bool ends(short k) const override { return k == closing_; }
  void set_colour(const double* values) override {
    rib_request::set_colour(values);
    parent_.set_colour(values);
  }

 private:
  rib_request& parent_;
  short closing_;
};

// The transformation before WorldBegin is the camera's: the eye and target
// are the camera's origin and (0, 0, 1) taken back through it. The world
// itself starts from the identity.
class world_begin : public rib_request {
 public:
  explicit world_begin(rib_request& parent) : rib_request(parent.context(), parent.matrix) {
    matrix4 inverse = matrix;
    matrix_identity(&matrix);
    view_record view{{0, 0, 0}, {0, 0, 1}};
    if (matrix_invert(&inverse) && all_finite(inverse.m, 16)) {
      transform_point_in_place(&view.eye, &inverse);
      transform_point_in_place(&view.target, &inverse);
    }  // a singular camera transformation leaves the camera at the origin
    const host_point direction{view.target.x - view.eye.x, view.target.y - view.eye.y, view.target.z - view.eye.z};
    if (!finite_point(view.eye) || !finite_point(view.target) || !finite_point(direction))
      view = {{0, 0, 0}, {0, 0, 1}};
    send(&view, code::sobs);
  }
  bool ends(short k) const override { return k == kw_WorldEnd; }
};

class object_instance : public rib_request {
 public:
  explicit object_instance(rib_request& parent) : rib_request(parent.context(), parent.matrix) {}
  bool ends(short k) const override { return k == kw_ObjectEnd; }
  void parse() override { handle_ = read_long_arg(lexer()); }
  void execute(rib_request&) override {
    object_table& objects = *context().objects;
    const long at = objects.find(handle_);
    if (at < 0 || objects.entries[at].active) return;  // undefined, or instancing itself
    objects.charge(objects.entries[at].end - objects.entries[at].start);
    send(nullptr, code::opob);
    {
      object_replay replay(objects, at, reader());
      run_block();
    }
    send(nullptr, code::clob);
  }

 private:
  qlong handle_ = 0;
};

// ---- transformations -------------------------------------------------------------

class transform_request : public rib_request {
 public:
  transform_request(rib_context& c, bool concat) : rib_request(c), concat_(concat) {}
  void parse() override { read_matrix(lexer(), matrix); }
  void execute(rib_request& parent) override {
    if (concat_)
      concatenate(matrix, parent);
    else
      parent.matrix = matrix;
  }

 private:
  bool concat_;
};

class identity_request : public rib_request {
 public:
  using rib_request::rib_request;
  void parse() override {}
  void execute(rib_request& parent) override { matrix_identity(&parent.matrix); }
};

class translate_scale : public rib_request {
 public:
  translate_scale(rib_context& c, bool scale) : rib_request(c), scale_(scale) {}
  void parse() override { read_numbers(lexer(), v_, 3); }
  void execute(rib_request& parent) override {
    for (int i = 0; i < 3; ++i) matrix.m[scale_ ? 5 * i : 12 + i] = v_[i];
    concatenate(matrix, parent);
  }

 private:
  bool scale_;
  double v_[3] = {0, 0, 0};
};

class rotate_request : public rib_request {
 public:
  using rib_request::rib_request;
  void parse() override { read_numbers(lexer(), v_, 4); }
  void execute(rib_request& parent) override {
    matrix_rotate_axis(v_[1], v_[2], v_[3], v_[0] * degree_factor, &matrix);
    concatenate(matrix, parent);
  }

 private:
  double v_[4] = {0, 0, 0, 0};  // angle, x, y, z
};

class skew_request : public rib_request {
 public:
  using rib_request::rib_request;
  void parse() override { read_numbers(lexer(), v_, 7); }

 private:
  double v_[7];
};

// ---- camera, colour, surfaces, lights -------------------------------------------

class projection_request : public rib_request {
 public:
  using rib_request::rib_request;
  void parse() override {
    keyword_reader& p = reader();
    p.read_string_arg();
    record_.orthographic = std::strcmp(p.string(), "orthographic") == 0 ? 1 : 0;
    read_parameters(reader(), [&](const char* name) {
      if (std::strcmp(name, "fov") != 0) return false;
      read_value_up_to(lexer(), &record_.fov, 1);
      return true;
    });
  }
  void execute(rib_request&) override { send(&record_, code::spro); }

 private:
  projection_record record_{45.0, 0};
};

// Color [r g b] or Color r g b; components missing from a shorter bracketed
// list are 0, those past the third are not used.
class color_request : public rib_request {
 public:
  explicit color_request(rib_context& c) : rib_request(c), values_(c.arrays->values) { values_.clear(); }
  void parse() override {
    rib_lexer& lx = lexer();
    if (lx.peek_token() == tk_open_bracket) {
      if (read_value_numbers(lexer(), [&](double v) { values_.append(v); }) == 0) raise_error(status_syntax);
    } else {
      double v[3];
      read_numbers(lexer(), v, 3);
      for (double x : v) values_.append(x);
    }
  }
  void execute(rib_request& parent) override {
    double c[3] = {0, 0, 0};
    for (long i = 0; i < 3 && i < values_.get_count(); ++i) c[i] = values_[i];
    parent.set_colour(c);
  }

 private:
  rib_array<double>& values_;
};

class surface_request : public rib_request {
 public:
  using rib_request::rib_request;
  void parse() override {
    keyword_reader& p = reader();
    p.read_string_arg();
    p.get_string(r_.name, 24);
    const char* n = r_.name;
    if (!std::strcmp(n, "metal")) {
      r_.Ks = 1.0, r_.roughness = 0.1;
    } else if (!std::strcmp(n, "shinymetal")) {
      r_.Ks = 1.0, r_.roughness = 0.1, r_.Kr = 1.0;
    } else if (!std::strcmp(n, "plastic") || !std::strcmp(n, "paintedplastic")) {
      r_.Kd = 0.5, r_.roughness = 0.1;
    }
    read_parameters(reader(), [&](const char* name) {
      double* field = nullptr;
      if (!std::strcmp(name, "Kr")) field = &r_.Kr;
      if (!std::strcmp(name, "Ka")) field = &r_.Ka;
      if (!std::strcmp(name, "Kd")) field = &r_.Kd;
      if (!std::strcmp(name, "Ks")) field = &r_.Ks;
      if (!std::strcmp(name, "roughness")) field = &r_.roughness;
      if (field) {
        read_value_up_to(lexer(), field, 1);
        return true;
      }
      if (!std::strcmp(name, "specularcolor")) {
        read_value_up_to(lexer(), r_.specularcolor, 3);
        return true;
      }
      return false;
    });
  }
  void execute(rib_request& parent) override {
    std::memcpy(r_.colour, parent.colour, sizeof r_.colour);
    send(&r_, code::mati);
  }

 private:
  mati_record r_{1.0, 0.5, 1.0, 50.0, 0.0, {1.0, 1.0, 1.0}, {}, {0, 0, 0}};
};

class light_source : public rib_request {
 public:
  using rib_request::rib_request;
  void parse() override {
    keyword_reader& p = reader();
    rib_lexer& lx = lexer();
    p.read_string_arg();
    const char* s = p.string();
    if (!std::strcmp(s, "ambientlight")) r_.type = 0;
    if (!std::strcmp(s, "distantlight") || !std::strcmp(s, "shadowdistant")) r_.type = 1;
    if (!std::strcmp(s, "pointlight")) r_.type = 2;
    if (!std::strcmp(s, "spotlight")) r_.type = 3;
    // The handle names the light: a number, or a string.
    if (lx.peek_token() == tk_quote) {
      p.read_string_arg();
      p.get_string(r_.name, 24);
    } else {
      std::snprintf(r_.name, sizeof r_.name, "%d", int(read_long_arg(lexer())));
    }
    // A distant or spot light shines from "from" to "to", by default from
    // the origin along +z of the transformation in force.
    if (r_.type == 1 || r_.type == 3) r_.to = {0, 0, 1};
    read_parameters(reader(), [&](const char* name) {
      if (!std::strcmp(name, "intensity")) return read_value_up_to(lexer(), &r_.intensity, 1), true;
      if (!std::strcmp(name, "lightcolor")) return read_value_up_to(lexer(), r_.lightcolor, 3), true;
      if (!std::strcmp(name, "from")) return read_value_up_to(lexer(), &r_.from.x, 3), true;
      if (!std::strcmp(name, "to")) return read_value_up_to(lexer(), &r_.to.x, 3), true;
      if (!std::strcmp(name, "coneangle")) return read_value_up_to(lexer(), &r_.coneangle, 1), true;
      if (!std::strcmp(name, "conedeltaangle")) return read_value_up_to(lexer(), &r_.conedeltaangle, 1), true;
      return false;
    });
  }
  // A light stands where the current transformation puts it.
  void execute(rib_request& parent) override {
    matrix_copy(&parent.matrix, &matrix);
    transform_point_in_place(&r_.from, &matrix);
    transform_point_in_place(&r_.to, &matrix);
    if (!finite_point(r_.from) || !finite_point(r_.to)) return;  // placed beyond any number
    send(&r_, code::ligh);
  }

 private:
  // A light without "lightcolor" is white.
  ligh_record r_{2, {0, 0, 0}, {0, 0, 0}, {1.0, 1.0, 1.0}, 1.0, 0.0, 0.0, {}};
};

class basis_request : public rib_request {
 public:
  using rib_request::rib_request;
  void parse() override {
    read_basis(r_.u_basis);
    r_.u_step = read_step();
    read_basis(r_.v_basis);
    r_.v_step = read_step();
  }
  void execute(rib_request&) override { send(&r_, code::base); }

 private:
  qlong read_step() {
    const qlong s = read_long_arg(lexer());
    if (s < 1) raise_error(status_syntax);
    return s;
  }
  void read_basis(double* m) {
    if (lexer().peek_token() != tk_quote) return read_numbers(lexer(), m, 16);
    keyword_reader& p = reader();
    p.read_string_arg();
    const char* n = p.string();
    const double* b = nullptr;
    if (!std::strcmp(n, "bezier")) b = bezier_basis;
    if (!std::strcmp(n, "b-spline")) b = bspline_basis;
    if (!std::strcmp(n, "catmull-rom")) b = catmull_rom_basis;
    if (!std::strcmp(n, "hermite")) b = hermite_basis;
    if (!std::strcmp(n, "power")) b = power_basis;
    if (!b) raise_error(status_syntax);
    std::memcpy(m, b, 16 * sizeof(double));
  }

  basis_record r_{};
};

// The definition is skipped where it stands and read again where it is
// instanced: only its range in the file is kept.
class object_begin : public rib_request {
 public:
  using rib_request::rib_request;
  void parse() override {
    rib_lexer& lx = lexer();
    keyword_reader& p = reader();
    const qlong handle = read_long_arg(lexer());
    const std::int64_t start = lx.tell();
    send(nullptr, code::odef);
    p.skip_to_keyword(kw_ObjectEnd);
    const std::int64_t end = p.current == kw_ObjectEnd ? lx.token_start() : lx.tell();
    context().objects->add(handle, start, end);
  }
};

// ---- quadrics --------------------------------------------------------------------

// The largest coordinate a quadric reaches about its own origin: that of its
// profile points and its radius (the sweep turns them about z).
double extent_of(const quad_record& q) {
  double e = std::fabs(q.radius);
  for (const host_point* p : {&q.a, &q.b, &q.c, &q.d})
    for (double v : {p->x, p->y, p->z}) e = std::max(e, std::fabs(v));
  if (q.kind == 5) e = std::max(e, std::fabs(q.major_radius) + std::fabs(q.minor_radius));
  return e;
}

// Whether every point within `extent` of the origin on each axis stays
// finite through m (row vectors): a bound on each transformed coordinate.
bool finite_through(const matrix4& m, double extent) {
  if (!std::isfinite(extent)) return false;
  for (int c = 0; c < 3; ++c) {
    double bound = std::fabs(m.m[12 + c]);
    for (int r = 0; r < 3; ++r) bound += std::fabs(m.m[4 * r + c]) * extent;
    if (!std::isfinite(bound)) return false;
  }
  return true;
}

class quadric_request : public rib_request {
 public:
  quadric_request(rib_context& c, qlong kind, int count) : rib_request(c), kind_(kind), count_(count) {}
  void parse() override { read_numbers(lexer(), v_, count_); }
  void execute(rib_request& parent) override {
    quad_record q;
    std::memset(&q, 0, sizeof q);
    matrix_copy(&parent.matrix, &matrix);
    matrix4 t;
    matrix_transpose(&matrix, &t);
    std::memcpy(q.matrix, t.m, sizeof q.matrix);
    q.kind = kind_;
    const double* v = v_;
    auto root = [](double r, double z) {
      const double s = r * r - z * z;
      return s > 0 ? std::sqrt(s) : 0.0;
    };
    switch (kind_) {
      case 0:  // Sphere radius zmin zmax thetamax
        q.c = {root(v[0], v[1]), 0, v[1]};
        q.d = {root(v[0], v[2]), 0, v[2]};
        q.radius = v[0];
        q.sweep = v[3];
        break;
      case 1:  // Cylinder radius zmin zmax thetamax
        q.c = {v[0], 0, v[1]};
        q.d = {v[0], 0, v[2]};
        q.radius = v[0];
        q.sweep = v[3];
        break;
      case 2:  // Cone height radius thetamax
        q.c = {v[1], 0, 0};
        q.d = {0, 0, v[0]};
        q.radius = v[1];
        q.sweep = v[2];
        break;
      case 3:  // Hyperboloid point1 point2 thetamax
        q.c = {v[0], v[1], v[2]};
        q.d = {v[3], v[4], v[5]};
        q.sweep = v[6];
        break;
      case 4:  // Paraboloid rmax zmin zmax thetamax
        q.c = {0, 0, v[1]};
        q.d = {v[0], 0, v[2]};
        q.radius = v[0];
        q.sweep = v[3];
        break;
      default: {  // Torus rmajor rminor phimin phimax thetamax
        const double rmajor = v[0], rminor = v[1];
        q.b = {rmajor, 0, 0};
        q.c = {rmajor + rminor * std::cos(degree_factor * v[2]), 0, rminor * std::sin(degree_factor * v[2])};
        q.d = {rmajor + rminor * std::cos(degree_factor * v[3]), 0, rminor * std::sin(degree_factor * v[3])};
        q.radius = rminor;
        q.sweep = v[4];
        q.minor_radius = rminor;
        q.major_radius = rmajor;
        q.phimax = v[3];
        q.phimin = v[2];
        break;
      }
    }
    const bool finite = all_finite(q.matrix, 16) && finite_point(q.a) && finite_point(q.b) && finite_point(q.c) &&
                        finite_point(q.d) && std::isfinite(q.sweep) && std::isfinite(q.radius) &&
                        finite_through(matrix, extent_of(q));
    if (!finite) return;  // beyond any number, where it stands or once transformed
    send(&q, code::quad);
  }

 private:
  qlong kind_;
  int count_;
  double v_[7] = {0, 0, 0, 0, 0, 0, 0};
};

// ---- point lists -------------------------------------------------------------------

class point_list_request : public rib_request {
 public:
  // The points are moved by the parent's transformation as they are read:
  // nothing changes it between a request's parse and its execute.
  explicit point_list_request(rib_request& parent)
      : rib_request(parent.context()), place_(parent.matrix), points_(parent.context().arrays->points) {
    points_.clear();
  }

  void parse() override { read_point_params(); }
  void execute(rib_request& parent) override {
    host_point* moved = transform_points(parent, count());
    if (!moved) return;
    loop_record r{qlong(count()), moved};
    send(&r, code::loop);
  }

 protected:
  // "P" (x y z per point), "Pw" (x y z w, divided by w) and "N" (noted, not
  // kept); every other parameter is skipped with its value. A later "P" or
  // "Pw" replaces an earlier one. The points are kept moved.
  void read_point_params() {
    read_parameters(reader(), [&](const char* name) {
      const bool p = !std::strcmp(name, "P"), pw = !std::strcmp(name, "Pw");
      if (!std::strcmp(name, "N")) normals_ = 1;
      if (!p && !pw) return false;
      points_.clear();
      first_beyond_ = no_point;
      if (p)
        read_points<3>();
      else
        read_points<4>();
      return true;
    });
  }
  // The first n points through the parent's current transformation; NULL
  // when one of them is beyond any number (the geometry is then not sent).
  host_point* transform_points(rib_request& parent, long n) {
    matrix_copy(&parent.matrix, &matrix);
    return first_beyond_ >= n ? points_.data() : nullptr;
  }
  long count() const { return points_.get_count(); }

  const matrix4& place_;
  rib_array<host_point>& points_;
  qlong normals_ = 0;

 private:
  static constexpr long no_point = LONG_MAX;

  // One point of `per` numbers, moved, appended.
  template <int per>
  void add_point(const double* v) {
    host_point q{v[0], v[1], v[2]};
    if (per == 4) {
      if (v[3] == 0.0) raise_error(status_syntax);
      q = {v[0] / v[3], v[1] / v[3], v[2] / v[3]};
    }
    host_point moved;
    transform_point(&q, &place_, &moved);
    if (!finite_point(moved) && first_beyond_ == no_point) first_beyond_ = points_.get_count();
    points_.append(moved);
  }
  // The value of "P" or "Pw": whole points of `per` numbers; a point left
  // incomplete is -1997.
  template <int per>
  void read_points() {
    double part[per];
    int at = 0;  // numbers of a point begun in one run and ended in the next
    read_value_runs(lexer(), [&](const double* v, long n) {
      long i = 0;
      while (at > 0 && i < n) {
        part[at++] = v[i++];
        if (at == per) {
          add_point<per>(part);
          at = 0;
        }
      }
      for (; i + per <= n; i += per) add_point<per>(v + i);
      while (i < n) part[at++] = v[i++];
    });
    if (at != 0) raise_error(status_syntax);
  }

  long first_beyond_ = no_point;  // index of the first point moved beyond any number
};

// Four corners; sent as a polygon with the corners in turn round the patch.
// A patch with fewer than four points sends nothing.
class patch_bilinear : public point_list_request {
 public:
  using point_list_request::point_list_request;
  void execute(rib_request& parent) override {
    if (count() < 4) return;
    host_point* moved = transform_points(parent, 4);
    if (!moved) return;
    host_point corners[4] = {moved[0], moved[1], moved[3], moved[2]};
    loop_record r{4, corners};
    send(&r, code::loop);
  }
};

// Sixteen points; a patch with fewer sends nothing.
class patch_bicubic : public patch_bilinear {
 public:
  using patch_bilinear::patch_bilinear;
  void execute(rib_request& parent) override {
    if (count() < 16) return;
    host_point* moved = transform_points(parent, 16);
    if (!moved) return;
    pbic_record r;
    std::memcpy(r.points, moved, sizeof r.points);
    send(&r, code::pbic);
  }
};

class patch_mesh : public point_list_request {
 public:
  patch_mesh(rib_request& parent, bool bilinear) : point_list_request(parent), bilinear_(bilinear) {}
  void parse() override {
    nu_ = read_long_arg(lexer());
    u_wrap_ = read_wrap();
    nv_ = read_long_arg(lexer());
    v_wrap_ = read_wrap();
    read_point_params();
  }
  // A mesh with fewer points than nu x nv sends nothing; points past them
  // are not used.
  void execute(rib_request& parent) override {
    const std::int64_t n = std::int64_t(nu_) * std::int64_t(nv_);
    if (nu_ < 1 || nv_ < 1 || n > count()) return;
    host_point* moved = transform_points(parent, long(n));
    if (!moved) return;
    patm_record r;
    std::memset(&r, 0, sizeof r);
    r.nu = nu_;
    r.nv = nv_;
    r.u_wrap = u_wrap_;
    r.v_wrap = v_wrap_;
    r.bilinear = bilinear_ ? 1 : 0;
    r.points = moved;
    r.count = qlong(n);
    send(&r, code::patm);
  }

 private:
  std::uint8_t read_wrap() {
    keyword_reader& p = reader();
    p.read_string_arg();
    if (!std::strcmp(p.string(), "periodic")) return 1;
    if (!std::strcmp(p.string(), "nonperiodic")) return 0;
    raise_error(status_syntax);
  }

  bool bilinear_;
  qlong nu_ = 0, nv_ = 0;
  std::uint8_t u_wrap_ = 0, v_wrap_ = 0;
};

// Sum of a list of counts, or -1 when one is negative.
std::int64_t sum_of(const rib_array<qlong>& a) {
  std::int64_t s = 0;
  for (long i = 0; i < a.get_count(); ++i) {
    if (a[i] < 0) return -1;
    s += a[i];
  }
  return s;
}

// Loops of points, the outline first: their sizes must add up to the
// points given, or nothing is sent.
class general_polygon : public point_list_request {
 public:
  explicit general_polygon(rib_request& parent)
      : point_list_request(parent), loop_sizes_(parent.context().arrays->loop_sizes) {
    loop_sizes_.clear();
  }
  void parse() override {
    read_long_list(lexer(), loop_sizes_);
    read_point_params();
  }
  void execute(rib_request& parent) override {
    if (loop_sizes_.get_count() == 0 || sum_of(loop_sizes_) != count()) return;
    host_point* moved = transform_points(parent, count());
    if (!moved) return;
    face_record r{normals_, qlong(loop_sizes_.get_count()), loop_sizes_.data(), qlong(count()), moved};
    send(&r, code::face);
  }

 protected:
  rib_array<qlong>& loop_sizes_;
};

// Polygons with holes over shared points: loops per polygon, points per
// loop, 0-based indices. The counts must agree with each other and every
// index must name a point given, or nothing is sent.
class points_general_polygons : public general_polygon {
 public:
  explicit points_general_polygons(rib_request& parent)
      : general_polygon(parent),
        loop_counts_(parent.context().arrays->loop_counts),
        indices_(parent.context().arrays->indices) {
    loop_counts_.clear();
    indices_.clear();
  }
  void parse() override {
    read_long_list(lexer(), loop_counts_);
    read_long_list(lexer(), loop_sizes_);
    read_long_list(lexer(), indices_);
    read_point_params();
  }
  void execute(rib_request& parent) override {
    if (loop_counts_.get_count() == 0 || sum_of(loop_counts_) != loop_sizes_.get_count() ||
        sum_of(loop_sizes_) != indices_.get_count())
      return;
    for (long i = 0; i < indices_.get_count(); ++i)
      if (indices_[i] < 0 || indices_[i] >= count()) return;
    host_point* moved = transform_points(parent, count());
    if (!moved) return;
    pata_record r{normals_,
                  qlong(loop_counts_.get_count()),
                  loop_counts_.data(),
                  qlong(loop_sizes_.get_count()),
                  loop_sizes_.data(),
                  qlong(indices_.get_count()),
                  indices_.data(),
                  qlong(count()),
                  moved};
    send(&r, code::pata);
  }

 private:
  rib_array<qlong>& loop_counts_;
  rib_array<qlong>& indices_;
};

template <class T, class... A>
std::unique_ptr<rib_request> make(A&&... args) {
  return std::unique_ptr<rib_request>(static_cast<T*>(check_alloc(new (std::nothrow) T(std::forward<A>(args)...))));
}

}  // namespace

std::unique_ptr<rib_request> new_request(short k, rib_request& parent) {
  rib_context& c = parent.context();
  switch (k) {
    case kw_AttributeBegin: return make<attribute_begin>(parent);
    case kw_TransformBegin: return make<transform_begin>(parent, short(kw_TransformEnd));
    case kw_FrameBegin: return make<transform_begin>(parent, short(kw_FrameEnd));
    case kw_Identity: return make<identity_request>(c);
    case kw_WorldBegin: return make<world_begin>(parent);
    case kw_ObjectInstance: return make<object_instance>(parent);
    case kw_Transform: return make<transform_request>(c, false);
    case kw_ConcatTransform: return make<transform_request>(c, true);
    case kw_Translate: return make<translate_scale>(c, false);
    case kw_Scale: return make<translate_scale>(c, true);
    case kw_Rotate: return make<rotate_request>(c);
    case kw_Skew: return make<skew_request>(c);
    case kw_Projection: return make<projection_request>(c);
    case kw_Polygon: return make<point_list_request>(parent);
    case kw_Sphere: return make<quadric_request>(c, 0, 4);
    case kw_Cylinder: return make<quadric_request>(c, 1, 4);
    case kw_Cone: return make<quadric_request>(c, 2, 3);
    case kw_Hyperboloid: return make<quadric_request>(c, 3, 7);
    case kw_Paraboloid: return make<quadric_request>(c, 4, 4);
    case kw_Torus: return make<quadric_request>(c, 5, 5);
    case kw_GeneralPolygon: return make<general_polygon>(parent);
    case kw_PointsGeneralPolygons: return make<points_general_polygons>(parent);
    case kw_Patch:
    case kw_PatchMesh: {
      keyword_reader& r = *c.reader;
      r.read_string_arg();
      const bool bilinear = !std::strcmp(r.string(), "bilinear");
      if (!bilinear && std::strcmp(r.string(), "bicubic") != 0) return nullptr;  // its arguments are skipped
      if (k == kw_PatchMesh) return make<patch_mesh>(parent, bilinear);
      if (bilinear) return make<patch_bilinear>(parent);
      return make<patch_bicubic>(parent);
    }
    case kw_Basis: return make<basis_request>(c);
    case kw_Color: return make<color_request>(c);
    case kw_Surface: return make<surface_request>(c);
    case kw_ObjectBegin: return make<object_begin>(c);
    case kw_LightSource: return make<light_source>(c);
    default: return nullptr;  // skipped, with its arguments
  }
}

}  // namespace rib
