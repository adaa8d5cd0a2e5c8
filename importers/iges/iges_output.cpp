#include "iges_output.h"

#include "import_support.h"
#include "progress_percent.h"

#include <array>
#include <cstdint>
#include <map>
#include <new>
#include <set>

namespace iges {

double iges_scale = 1.0;
zul_shader iges_shader_record = {};
qlong shader_counter = 0;

namespace {

qlong send(void* record, qulong code) { return session.request ? session.request(record, code) : 0; }

// "shad" with the next colour and "crsh" with its number. A refused shader
// is noted when `note_refusal`; the import goes on either way.
void send_shader(bool note_refusal) {
  iges_next_shader(64);
  zul_shader record = iges_shader_record;
  if (send(&record, req::shad) != 0 && note_refusal) iges_error_hook(err_shader_refused);
  index_record select{};
  select.index = shader_counter;
  send(&select, req::crsh);
  ++shader_counter;
}

const host_point origin = {0.0, 0.0, 0.0};

const host_point& first_point(const de_record& e) { return e.points.items.empty() ? origin : e.points.items.front(); }
const host_point& last_point(const de_record& e) { return e.points.items.empty() ? origin : e.points.items.back(); }

using point_key = std::array<double, 3>;
point_key key_of(const host_point& p) { return {p.x, p.y, p.z}; }

bool is_group(const de_record& e) { return e.state == state_group || e.state == state_member_group; }

// The smallest member index waiting in `index` under `key`, or -1.
long long first_waiting(const std::map<point_key, std::set<std::size_t>>& index, const point_key& key) {
  const auto it = index.find(key);
  if (it == index.end() || it->second.empty()) return -1;
  return (long long)*it->second.begin();
}

}  // namespace

bool same_point(const host_point& a, const host_point& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

void iges_next_shader(int s) {
  std::uint8_t* c = iges_shader_record.rgb;
  int r = c[0], g = c[1], b = c[2];
  if (r + s <= 255) {
    r += s;
  } else {
    r = (r + s + 1) % 256;
    if (g + s <= 255) {
      g += s;
    } else {
      g = (g + s + 1) % 256;
      b = (b + s + (b + s > 255 ? 1 : 0)) % 256;
    }
  }
  zul_shader& z = iges_shader_record;
  z = zul_shader{};
  z.rgb[0] = std::uint8_t(r);
  z.rgb[1] = std::uint8_t(g);
  z.rgb[2] = std::uint8_t(b);
  for (int i = 3; i < 6; ++i) z.rgb[i] = 20;
  for (int i = 6; i < 9; ++i) z.rgb[i] = 40;
  z.param[0] = 6.0;
  z.param[1] = 1.0;
  z.param[2] = 6.0;
}

void iges_build_boundary(de_record& group) {
  group.points.clear();
  std::vector<const de_record*> members;
  members.reserve(group.members.count());
  for (qlong p : group.members.items) {
    const de_record* m = iges_entry_for(p);
    if (m)
      members.push_back(m);
    else
      iges_error_hook(err_incoherent);  // a member pointer that names no entry
  }
  if (members.empty()) return;
  const de_record& first = *members[0];
  if (first.state != state_undecoded) return;  // a group of groups, or no curve
  std::vector<host_point> chain = first.points.items;
  // The other members by their first and last points, so that each step
  // finds the first member in list order that continues the chain.
  std::map<point_key, std::set<std::size_t>> by_first, by_last;
  for (std::size_t i = 1; i < members.size(); ++i) {
    by_first[key_of(first_point(*members[i]))].insert(i);
    by_last[key_of(last_point(*members[i]))].insert(i);
  }
  for (std::size_t left = members.size() - 1; left > 0; --left) {
    const point_key end = key_of(chain.empty() ? origin : chain.back());
    const long long f = first_waiting(by_first, end), l = first_waiting(by_last, end);
    if (f < 0 && l < 0) {
      iges_error_hook(err_boundary_open);
      break;
    }
    const bool forward = f >= 0 && (l < 0 || f <= l);
    const std::size_t i = std::size_t(forward ? f : l);
    const std::vector<host_point>& pts = members[i]->points.items;
    if (forward) {
      if (pts.size() > 1) chain.insert(chain.end(), pts.begin() + 1, pts.end());
    } else {
      for (std::size_t j = pts.size() > 1 ? pts.size() - 1 : 0; j-- > 0;) chain.push_back(pts[j]);
    }
    by_first[key_of(first_point(*members[i]))].erase(i);
    by_last[key_of(last_point(*members[i]))].erase(i);
  }
  group.points.items = std::move(chain);
}

bool iges_send_polygon(bool new_shader) {
  const de_record& e = de_table.entry();
  const std::vector<host_point>& pts = e.points.items;
  const std::size_t n = import_support::closed_outline_length(pts.data(), pts.size(), same_point);
  if (n < 3) return false;
  std::vector<host_point> scaled;
  try {
    scaled.resize(n);
  } catch (const std::bad_alloc&) {
    iges_error_hook(err_memory);
    return false;
  }
  for (std::size_t i = 0; i < n; ++i) {
    scaled[i].x = pts[i].x * iges_scale;
    scaled[i].y = pts[i].y * iges_scale;
    scaled[i].z = pts[i].z * iges_scale;
  }
  // A point that the scale factor made infinite never reaches the host.
  if (!import_support::all_finite(scaled.data(), n)) return false;
  if (new_shader) send_shader(true);
  polygon_record record{};
  record.npoints = qlong(n);
  record.points = scaled.data();
  record.shader = -1;
  if (send(&record, req::plgn) != 0) iges_error_hook(err_polygon_refused);
  return true;
}

void iges_send_nurbs(bspline_surface& s) {
  // Control points take the scale of the polygons, so that surfaces and
  // their boundaries still meet; the weights stay.
  for (std::size_t i = 0; i + 3 < s.points.size(); i += 4)
    for (int c = 0; c < 3; ++c) s.points[i + std::size_t(c)] *= iges_scale;
  // A surface with a NaN or infinite number (a control point the scale factor
  // made infinite) is not sent, nor its shader.
  if (!import_support::all_finite(s.points.data(), s.points.size()) ||
      !import_support::all_finite(s.u_knots.data(), s.u_knots.size()) ||
      !import_support::all_finite(s.v_knots.data(), s.v_knots.size()))
    return;
  send_shader(false);
  nurbs_record record{};
  record.u_order = s.m1 + 1;
  record.v_order = s.m2 + 1;
  record.u_count = s.k1 + 1;
  record.v_count = s.k2 + 1;
  record.points = s.points.data();
  record.u_knots = s.u_knots.data();
  record.v_knots = s.v_knots.data();
  record.shader = -1;
  send(&record, req::nurb);
}

void iges_send_groups(std::size_t count) {
  std::vector<de_record>& entries = de_table.entries;
  // Groups of groups: their member groups are sent with one shader.
  for (std::size_t i = 1; i < entries.size(); ++i) {
    de_record& g = entries[i];
    if (g.state != state_group || g.members.items.empty()) continue;
    const de_record* first = iges_entry_for(g.members.items.front());
    if (!first || !is_group(*first)) continue;
    g.state = state_group_of_groups;
    bool shader_sent = false;
    for (qlong p : std::vector<qlong>(g.members.items)) {
      de_record* m = iges_entry_for(p);
      if (!m) {
        iges_error_hook(err_incoherent);
        continue;
      }
      m->state = state_member_group;
      if (m->type == 402 && m->points.items.empty()) iges_build_boundary(*m);
      iges_select_entry(p);
      if (iges_send_polygon(!shader_sent)) shader_sent = true;
    }
    de_table.current = i;
  }
  // Every other group, in directory order.
  for (std::size_t i = 1; i < entries.size(); ++i) {
    de_record& g = entries[i];
    if (g.state == state_group) {
      de_table.current = i;
      iges_build_boundary(g);
      iges_send_polygon(true);
      g.points.clear();
    }
    if (session.host && count > 0)
      session.host->progress(import_support::percent_of(std::int64_t(i), std::int64_t(count)));
  }
}

}  // namespace iges
