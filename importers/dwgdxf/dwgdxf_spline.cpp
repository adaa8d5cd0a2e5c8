// SPLINE: a B-spline curve, rational or not, given by control points and
// knots or by fit points; sampled at evenly spaced parameters over its
// domain and sent as one polyline, or one polygon when it is closed.
#include "dwgdxf_converter.h"

#include <algorithm>
#include <cmath>

namespace dwgdxf {

namespace {

// Samples of one spline, and the highest degree evaluated (above it the
// control polygon is sent).
constexpr std::size_t max_spline_samples = 100000;
constexpr int max_spline_degree = 32;

vec3 v3(const double p[3]) { return {p[0], p[1], p[2]}; }
bool same(const vec3& a, const vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool finite3(const double p[3]) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// The curve being sampled: degree, control points, weights and knots.
struct spline_state {
  int degree = 3;
  std::vector<vec3> control;
  std::vector<double> weights;  // empty unless rational
  std::vector<double> knots;    // n + degree + 1 values
};

// The knot span holding u within the domain [T[degree], T[n]].
std::size_t find_knot_span(const spline_state& s, double u) {
  const std::size_t n = s.control.size(), p = std::size_t(s.degree);
  const std::vector<double>& t = s.knots;
  if (u >= t[n]) {
    std::size_t span = n - 1;
    while (span > p && t[span] >= t[n]) --span;
    return span;
  }
  std::size_t low = p, high = n;
  while (low + 1 < high) {
    const std::size_t mid = (low + high) / 2;
    if (u < t[mid])
      high = mid;
    else
      low = mid;
  }
  return low;
}

// The degree + 1 basis values at u of control points span - degree .. span.
void span_basis(const spline_state& s, std::size_t span, double u, std::vector<double>& basis) {
  const int p = s.degree;
  const std::vector<double>& t = s.knots;
  std::vector<double> left(std::size_t(p) + 1), right(std::size_t(p) + 1);
  basis.assign(std::size_t(p) + 1, 0.0);
  basis[0] = 1.0;
  for (int j = 1; j <= p; ++j) {
    left[std::size_t(j)] = u - t[span + 1 - std::size_t(j)];
    right[std::size_t(j)] = t[span + std::size_t(j)] - u;
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      const double denominator = right[std::size_t(r) + 1] + left[std::size_t(j - r)];
      const double temp = denominator != 0 ? basis[std::size_t(r)] / denominator : 0.0;
      basis[std::size_t(r)] = saved + right[std::size_t(r) + 1] * temp;
      saved = left[std::size_t(j - r)] * temp;
    }
    basis[std::size_t(j)] = saved;
  }
}

vec3 evaluate(const spline_state& s, double u, std::vector<double>& basis) {
  const std::size_t span = find_knot_span(s, u);
  span_basis(s, span, u, basis);
  vec3 sum;
  double w_sum = 0;
  for (int r = 0; r <= s.degree; ++r) {
    const std::size_t i = span - std::size_t(s.degree) + std::size_t(r);
    double b = basis[std::size_t(r)];
    if (!s.weights.empty()) {
      b *= s.weights[i];
      w_sum += b;
    }
    sum.x += b * s.control[i].x;
    sum.y += b * s.control[i].y;
    sum.z += b * s.control[i].z;
  }
  if (!s.weights.empty()) {
    if (w_sum == 0) return {};
    vec3_divide(sum, w_sum);
  }
  return sum;
}

bool knots_usable(const std::vector<double>& t) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (!std::isfinite(t[i])) return false;
    if (i > 0 && t[i] < t[i - 1]) return false;
  }
  return true;
}

// Degree + 1 zeros, then 1, 2, ..., n - degree, the last repeated degree + 1
// times; or 0, 1, 2, ... for a periodic spline.
std::vector<double> default_knots(std::size_t n, int degree, bool periodic) {
  const std::size_t m = n + std::size_t(degree) + 1;
  std::vector<double> t(m);
  for (std::size_t i = 0; i < m; ++i) {
    if (periodic)
      t[i] = double(i);
    else
      t[i] = i <= std::size_t(degree) ? 0.0 : i >= n ? double(n - std::size_t(degree)) : double(i - std::size_t(degree));
  }
  return t;
}

// A cubic through fit points Q[0] .. Q[F - 1], as CAD programs build it
// when a drawing keeps only the fit data: chord-length knots, the curve
// through every fit point, and at each end the stored tangent or, where the
// tangent is missing (zero), a vanishing second derivative (a natural end).
// Of the uniform, centripetal and chord-length constructions, with the end
// taken along the end chord or natural, this one comes closest to the
// control points the same program stores in the DXF of such a drawing.
//
// The unknowns are P[1] .. P[n - 2] (P[0] = Q[0], P[n - 1] = Q[F - 1]);
// row 0 is the start condition, row j the curve through Q[j] at its knot,
// row F - 1 the end condition. The matrix is banded; false when it is
// singular (coincident fit points).
bool fit_control_points(spline_state& s, const std::vector<vec3>& q, const vec3& ts, const vec3& te) {
  const std::size_t f = q.size(), n = f + 2, unknowns = f;
  s.degree = 3;
  s.weights.clear();
  s.control.assign(n, vec3{});
  s.knots.assign(n + 4, 0.0);
  std::vector<double>& t = s.knots;
  for (std::size_t i = 4; i < n; ++i) t[i] = t[i - 1] + vec3_length(vec3_subtract(q[i - 3], q[i - 4]));
  const double total = t[n - 1] + vec3_length(vec3_subtract(q[f - 1], q[f - 2]));
  for (std::size_t i = n; i < n + 4; ++i) t[i] = total;
  s.control[0] = q[0];
  s.control[n - 1] = q[f - 1];

  constexpr std::size_t band = 3, width = 2 * band + 1;
  std::vector<double> a(unknowns * width, 0.0);
  std::vector<vec3> b(unknowns);
  // Column c of row r (both unknown indices, P[c + 1]).
  auto cell = [&](std::size_t r, std::size_t c) -> double& { return a[r * width + (c + band - r)]; };
  // A control point's part in row r: a known end point goes to the right side.
  auto add = [&](std::size_t r, std::size_t point, double v) {
    if (point == 0 || point == n - 1)
      b[r] = vec3_subtract(b[r], {v * s.control[point].x, v * s.control[point].y, v * s.control[point].z});
    else
      cell(r, point - 1) += v;
  };
  // The end conditions: the tangent's control point a third of the end
  // chord along it, or C'' = 0: (P2 - P1) / T[5] = (P1 - P0) / T[4] at the
  // start, mirrored at the end.
  const double first = t[4], second = t[5];
  const double last = total - t[n - 1], before_last = total - t[n - 2];
  if (vec3_length_squared(ts) > 0) {
    vec3 d = ts;
    vec3_normalize(d);
    b[0] = vec3_add(q[0], {d.x * first / 3, d.y * first / 3, d.z * first / 3});
    add(0, 1, 1.0);
  } else {
    add(0, 0, -second);
    add(0, 1, first + second);
    add(0, 2, -first);
  }
  if (vec3_length_squared(te) > 0) {
    vec3 d = te;
    vec3_normalize(d);
    b[f - 1] = vec3_subtract(q[f - 1], {d.x * last / 3, d.y * last / 3, d.z * last / 3});
    add(f - 1, n - 2, 1.0);
  } else {
    add(f - 1, n - 1, -before_last);
    add(f - 1, n - 2, last + before_last);
    add(f - 1, n - 3, -last);
  }
  std::vector<double> basis;
  for (std::size_t j = 1; j + 1 < f; ++j) {
    const double u = t[j + 3];
    const std::size_t span = find_knot_span(s, u);
    span_basis(s, span, u, basis);
    b[j] = vec3_add(b[j], q[j]);
    for (std::size_t r = 0; r <= 3; ++r) {
      const std::size_t c = span - 3 + r;
      if (c != 0 && c != n - 1 && (c - 1 + band < j || c - 1 > j + band)) return false;
      add(j, c, basis[r]);
    }
  }
  // Elimination without pivoting (the rows are diagonally dominant for
  // distinct fit points), then back substitution.
  for (std::size_t c = 0; c + 1 < unknowns; ++c) {
    const double pivot = cell(c, c);
    if (pivot == 0 || !std::isfinite(pivot)) return false;
    for (std::size_t r = c + 1; r < unknowns && r <= c + band; ++r) {
      const double w = -cell(r, c) / pivot;
      if (w == 0) continue;
      for (std::size_t k = c; k < unknowns && k <= c + band; ++k) cell(r, k) += w * cell(c, k);
      b[r] = vec3_add(b[r], {w * b[c].x, w * b[c].y, w * b[c].z});
    }
  }
  for (std::size_t r = unknowns; r-- > 0;) {
    vec3 sum = b[r];
    for (std::size_t l = r + 1; l < unknowns && l <= r + band; ++l) {
      const vec3& p = s.control[l + 1];
      sum = vec3_subtract(sum, {cell(r, l) * p.x, cell(r, l) * p.y, cell(r, l) * p.z});
    }
    const double d = cell(r, r);
    if (d == 0 || !std::isfinite(d)) return false;
    vec3_divide(sum, d);
    s.control[r + 1] = sum;
  }
  return true;
}

}  // namespace

qlong dwg_converter::convert_spline(const matrix4& m) {
  const kit_spline_fields sp = record.spline;
  const bool closed = (sp.flags & 1) != 0, periodic = (sp.flags & 2) != 0, rational = (sp.flags & 4) != 0;
  const qlong shader = entity_shader();
  kit_data_reader* reader = kit_open_data_reader(sp.data);
  if (!reader) return 0;  // no data: nothing to draw
  spline_state s;
  std::vector<double> knots;
  std::vector<vec3> fit;
  bool complete = true;
  // A value that is not a finite number leaves the whole curve out.
  bool finite = finite3(sp.start_tangent) && finite3(sp.end_tangent);
  for (unsigned i = 0; i < sp.knot_count && complete; ++i) {
    double k = 0;
    complete = kit_read_double(reader, &k) != 0;
    if (complete) knots.push_back(k);
    finite = finite && std::isfinite(k);
  }
  for (unsigned i = 0; i < sp.control_count && complete; ++i) {
    double p[3], w = 1;
    complete = kit_read_point3(reader, p) != 0 && (!rational || kit_read_double(reader, &w) != 0);
    if (!complete) break;
    finite = finite && finite3(p) && std::isfinite(w);
    const host_point h = transform_vertex(v3(p), m);
    s.control.push_back({h.x, h.y, h.z});
    if (rational) s.weights.push_back(w);
  }
  for (unsigned i = 0; i < sp.fit_count && complete; ++i) {
    double p[3];
    complete = kit_read_point3(reader, p) != 0;
    if (!complete) break;
    finite = finite && finite3(p);
    const host_point h = transform_vertex(v3(p), m);
    const vec3 q{h.x, h.y, h.z};
    if (fit.empty() || !same(fit.back(), q)) fit.push_back(q);  // repeated fit points add nothing
  }
  kit_close_data_reader(reader);
  if (!complete || !finite) return 0;  // counts beyond the data: a damaged entity

  auto send_points = [&](std::vector<vec3>& pts) {
    std::vector<host_point> out;
    out.reserve(pts.size());
    for (const vec3& p : pts) out.push_back({p.x, p.y, p.z});
    return send_polygon(closed && out.size() >= 3 ? req::plgn : req::plin, out, shader);
  };

  s.degree = sp.degree;
  if (s.control.empty()) {
    if (fit.size() < 2) return 0;
    // The tangents turn with the drawing; their length does not matter.
    const vec3 ts = transform_direction(v3(sp.start_tangent), m), te = transform_direction(v3(sp.end_tangent), m);
    if (!fit_control_points(s, fit, ts, te)) return send_points(fit);
  } else {
    if ((sp.flags & 16) || s.degree <= 1 || s.degree > max_spline_degree ||
        s.control.size() < std::size_t(s.degree) + 1)
      return send_points(s.control);
    const std::size_t m_knots = s.control.size() + std::size_t(s.degree) + 1;
    if (knots.size() == m_knots && knots_usable(knots))
      s.knots = knots;
    else
      s.knots = default_knots(s.control.size(), s.degree, periodic);
  }
  const std::size_t n = s.control.size();
  const double t0 = s.knots[std::size_t(s.degree)], t1 = s.knots[n];
  if (!(t1 > t0)) return send_points(s.control);

  std::size_t count = (n - 1) * std::size_t(facet_count);
  count = std::min(std::max<std::size_t>(count, 2), max_spline_samples);
  std::vector<vec3> samples;
  samples.reserve(count);
  std::vector<double> basis;
  // A closed curve ends where it starts: its last parameter is not sampled again.
  const double step = (t1 - t0) / double(closed ? count : count - 1);
  for (std::size_t j = 0; j < count; ++j) {
    const double u = j + 1 == count && !closed ? t1 : t0 + double(j) * step;
    samples.push_back(evaluate(s, u, basis));
  }
  return send_points(samples);
}

}  // namespace dwgdxf
