#include "iges_entities.h"

#include <algorithm>
#include <new>

namespace iges {

namespace {

// Free-format data stands in columns 1 to 64 of a Parameter line.
constexpr int data_columns = 64;

// a * b, or -1 when it passes `cap` (both not negative).
long long product_within(long long a, long long b, long long cap) {
  if (a <= 0 || b <= 0) return 0;
  if (a > cap / b) return -1;
  return a * b;
}

// The next line of the entity: a Parameter line with its DE pointer, within
// its line count. Any other line is given back to the Parameter section.
bool more_lines(entity_reader& e) {
  if (e.lines_left == 0) return false;
  iges_section_reader& r = e.r;
  iges_save_position(r);
  iges_read_line(r);
  if (r.at_eof) return false;
  bool ours = r.letter == 'P';
  if (ours) {
    r.column = 66;
    const qlong p = iges_read_entity_pointer(r);
    ours = r.error == 0 && p == e.de_pointer;
    r.error = 0;
  }
  if (!ours) {
    iges_restore_position(r);
    return false;
  }
  if (e.lines_left > 0) --e.lines_left;
  iges_report_progress();
  return true;
}

template <class Read>
auto next_value(entity_reader& e, Read read) -> decltype(read()) {
  using value = decltype(read());
  if (e.ended || e.missing) {
    e.missing = true;
    return value(0);
  }
  iges_section_reader& r = e.r;
  ++r.column;
  for (;;) {
    const value v = read();
    if (r.error == err_end_of_line) {
      // Not on this line: the same parameter from column 1 of the next one.
      r.error = 0;
      if (!more_lines(e)) {
        e.missing = true;
        return value(0);
      }
      r.column = 1;
      continue;
    }
    if (r.at(r.column) == session.record_delimiter) e.ended = true;
    return v;
  }
}

// Reads n values, dropping them; false when the entity ends first.
bool skip_values(entity_reader& e, long long n) {
  for (long long i = 0; i < n && !e.missing; ++i) iges_next_real(e);
  return !e.missing;
}

bool skip_integers(entity_reader& e, long long n) {
  for (long long i = 0; i < n && !e.missing; ++i) iges_next_integer(e);
  return !e.missing;
}

bool read_pointers(entity_reader& e, long long n, member_list& out) {
  if (n <= 0) return true;
  if (!iges_values_fit(e, n)) return false;
  out.items.reserve(std::size_t(n));
  for (long long i = 0; i < n && !e.missing; ++i) out.items.push_back(iges_next_integer(e));
  return !e.missing;
}

}  // namespace

entity_reader::entity_reader(qlong p, qlong param_lines)
    : r('P', reader_kind::decoder), de_pointer(p), lines_left(param_lines > 0 ? param_lines - 1 : -1) {}

bool iges_start_entity(entity_reader& e, qlong type) {
  iges_section_reader& r = e.r;
  iges_read_line(r);
  if (r.at_eof || r.letter != 'P') return false;
  r.column = 1;
  const qlong first = iges_read_integer(r, data_columns, session.parameter_delimiter, session.record_delimiter);
  if (r.error != 0 || first != type) {
    // The line does not begin the entity its directory entry says.
    r.error = 0;
    iges_set_error(r, err_incoherent);
    return false;
  }
  if (r.at(r.column) == session.record_delimiter) e.ended = true;
  return true;
}

qlong iges_next_integer(entity_reader& e) {
  return next_value(e, [&e] {
    return iges_read_integer(e.r, data_columns, session.parameter_delimiter, session.record_delimiter);
  });
}

double iges_next_real(entity_reader& e) {
  return next_value(e, [&e] {
    return iges_read_real(e.r, data_columns, session.parameter_delimiter, session.record_delimiter);
  });
}

bool iges_values_fit(entity_reader& e, long long values) {
  // A value takes at least one column with its delimiter, on the entity's
  // lines and in what is left of the input.
  const long long left = session.source.size() - session.source.position();
  long long cap = (left > 0 ? left : 0) + data_columns;
  if (e.lines_left >= 0 && e.lines_left < cap / data_columns) cap = std::min(cap, (e.lines_left + 1) * data_columns);
  if (values >= 0 && values <= cap) return true;
  iges_set_error(e.r, err_incoherent);
  return false;
}

// ---- the decoders -----------------------------------------------------------------

bool iges_read_composite_curve(entity_reader& e, member_list& members) {
  const qlong n = iges_next_integer(e);
  return read_pointers(e, n, members);
}

bool iges_read_copious_data(entity_reader& e, point_list& points) {
  const qlong ip = iges_next_integer(e);
  if (ip != 2) {
    iges_set_error(e.r, err_incoherent);
    return false;
  }
  const qlong n = iges_next_integer(e);
  if (e.missing) return false;
  if (n <= 0) return true;
  if (!iges_values_fit(e, 3LL * n)) return false;
  points.items.reserve(std::size_t(n));
  for (qlong i = 0; i < n && !e.missing; ++i) {
    host_point p;
    p.x = iges_next_real(e);
    p.y = iges_next_real(e);
    p.z = iges_next_real(e);
    points.items.push_back(p);
  }
  return !e.missing;
}

bool iges_read_spline_curve(entity_reader& e) {
  iges_next_integer(e);  // CTYPE
  iges_next_integer(e);  // H
  iges_next_integer(e);  // NDIM
  const long long n = iges_next_integer(e);
  if (e.missing) return false;
  // N + 1 breakpoints, 12 coefficients per segment, 12 terminal values.
  const long long values = (n > 0 ? 13 * n + 1 : 0) + 12;
  return iges_values_fit(e, values) && skip_values(e, values);
}

bool iges_read_spline_surface(entity_reader& e) {
  iges_next_integer(e);  // CTYPE
  iges_next_integer(e);  // PTYPE
  const long long m = iges_next_integer(e);
  const long long n = iges_next_integer(e);
  if (e.missing) return false;
  const long long cap = session.source.size() + data_columns;
  const long long rows = m > 0 ? product_within(m, (n > 0 ? n : 0) + 48, cap) : 0;
  if (rows < 0) return iges_values_fit(e, -1);
  const long long values = (m >= 0 ? m + 1 : 0) + (n >= 0 ? n + 1 : 0) + rows + 48;
  return iges_values_fit(e, values) && skip_values(e, values);
}

bool iges_read_bspline_curve(entity_reader& e) {
  const long long k = iges_next_integer(e);
  const long long m = iges_next_integer(e);
  skip_integers(e, 4);  // PROP1 to PROP4
  if (e.missing) return false;
  const long long knots = k + m + 2 > 0 ? k + m + 2 : 0;
  const long long points = k + 1 > 0 ? k + 1 : 0;
  if (!iges_values_fit(e, knots + 4 * points)) return false;
  if (!skip_values(e, knots + 4 * points)) return false;
  // V0, V1 and the normal may be left out.
  for (int i = 0; i < 5 && !e.ended; ++i) iges_next_real(e);
  e.missing = false;
  return true;
}

bool iges_read_bspline_surface(entity_reader& e, bspline_surface& s) {
  s.k1 = iges_next_integer(e);
  s.k2 = iges_next_integer(e);
  s.m1 = iges_next_integer(e);
  s.m2 = iges_next_integer(e);
  skip_integers(e, 5);  // PROP1 to PROP5
  if (e.missing) return false;
  // Orders of at least 1 and at least as many control points as the order.
  if (s.m1 < 0 || s.m2 < 0 || s.k1 < s.m1 || s.k2 < s.m2) {
    iges_set_error(e.r, err_incoherent);
    return false;
  }
  const long long cap = session.source.size() + data_columns;
  const long long nu = (long long)s.k1 + 1, nv = (long long)s.k2 + 1;
  const long long ku = (long long)s.k1 + s.m1 + 2, kv = (long long)s.k2 + s.m2 + 2;
  const long long n = product_within(nu, nv, cap);
  if (n < 0 || n > cap / 4) return iges_values_fit(e, -1);
  if (!iges_values_fit(e, ku + kv + 4 * n)) return false;
  try {
    s.u_knots.resize(std::size_t(ku));
    s.v_knots.resize(std::size_t(kv));
    s.points.resize(std::size_t(4 * n));
  } catch (const std::bad_alloc&) {
    iges_set_error(e.r, err_memory);
    return false;
  }
  for (double& v : s.u_knots) v = iges_next_real(e);
  for (double& v : s.v_knots) v = iges_next_real(e);
  for (long long i = 0; i < n && !e.missing; ++i) s.points[std::size_t(4 * i + 3)] = iges_next_real(e);
  for (long long i = 0; i < n && !e.missing; ++i)
    for (int c = 0; c < 3; ++c) s.points[std::size_t(4 * i + c)] = iges_next_real(e);
  if (e.missing) {
    iges_set_error(e.r, err_incoherent);
    return false;
  }
  // The parameter ranges may be left out.
  s.u0 = iges_next_real(e);
  s.u1 = iges_next_real(e);
  s.v0 = iges_next_real(e);
  s.v1 = iges_next_real(e);
  e.missing = false;
  return true;
}

bool iges_read_curve_on_surface(entity_reader& e) { return skip_integers(e, 5); }

bool iges_read_trimmed_surface(entity_reader& e, member_list& inner) {
  iges_next_integer(e);  // PTS
  iges_next_integer(e);  // N1
  const qlong n2 = iges_next_integer(e);
  iges_next_integer(e);  // PTO
  if (e.missing) return false;
  return read_pointers(e, n2, inner);
}

bool iges_read_group(entity_reader& e, member_list& members) {
  const qlong n = iges_next_integer(e);
  if (e.missing) return false;
  return read_pointers(e, n, members);
}

// ---- dispatch ---------------------------------------------------------------------

bool iges_decodes(const de_record& e) {
  switch (e.type) {
    case 102: case 112: case 114: case 126: case 128: case 142: case 144: return true;
    case 106: return e.form == 12;
    case 402: return e.form == 7;
    default: return false;
  }
}

void iges_decode_entity(qlong p) {
  de_record& entry = de_table.entry();
  if (!iges_decodes(entry)) return;
  entity_reader e(p, entry.param_lines);
  if (!iges_start_entity(e, entry.type)) {
    iges_check_error(e.r);
    return;
  }
  try {
    switch (entry.type) {
      case 102: {
        entry.state = 102;
        member_list members;
        iges_read_composite_curve(e, members);
        break;
      }
      case 106: {
        point_list points;
        if (iges_read_copious_data(e, points)) {
          entry.points.items.insert(entry.points.items.end(), points.items.begin(), points.items.end());
        } else if (e.missing) {
          iges_set_error(e.r, err_incoherent);
        }
        break;
      }
      case 112: entry.state = 112; iges_read_spline_curve(e); break;
      case 114: entry.state = 114; iges_read_spline_surface(e); break;
      case 126: entry.state = 126; iges_read_bspline_curve(e); break;
      case 128: {
        entry.state = 128;
        bspline_surface s;
        if (iges_read_bspline_surface(e, s)) iges_send_nurbs(s);
        break;
      }
      case 142: entry.state = 142; iges_read_curve_on_surface(e); break;
      case 144: {
        entry.state = 144;
        member_list inner;
        iges_read_trimmed_surface(e, inner);
        break;
      }
      case 402: {
        member_list members;
        if (iges_read_group(e, members)) {
          entry.members = std::move(members);
          entry.state = state_group;
        } else if (e.missing) {
          iges_set_error(e.r, err_incoherent);
        }
        break;
      }
      default: break;
    }
  } catch (const std::bad_alloc&) {
    iges_set_error(e.r, err_memory);
  }
  iges_check_error(e.r);
}

}  // namespace iges
