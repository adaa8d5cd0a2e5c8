// The GSR reader: keyed text entities (a header line of four integers and
// key fields, then vertex lines) read one by one, and the polygon of an
// entity built ready to send.
#pragma once

#include "gsr_entity.h"

#include "host_records.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// A polygon ready to send, with its own storage.
struct gsr_polygon {
  std::vector<qlong> contour_sizes;
  std::vector<host_point> points;
  qlong first_flag = 0;  // the first non-zero flag of its points, 0 when none
};

// Lines longer than this are malformed.
constexpr std::size_t gsr_max_line = 1 << 20;

// 1 with a line (without its line end, leading blanks skipped), 0 at the end
// of the file with nothing read, -1 for a line longer than gsr_max_line.
int gsr_read_line(std::FILE* file, std::string& text);
// The value text of `key` in a header line: 1 when the key occurs. A key
// counts only where a key can start (the start of the line, or behind a
// blank, a tab or ';'), so "ENT:" is not found inside "PENT:" nor "R:"
// inside "TRANSR:"; the values of "PATH:" and "SOURCE:" are text and are not
// searched for keys. The first occurrence counts.
int gsr_key_value(const std::string& line, const char* key, std::string& value);
// 1 with the entity, 0 when none could be read.
int gsr_read_entity(std::FILE* file, gsr_entity& entity);
// 1 when the polygon can be sent (its outer contour has 3 points or more,
// and none of its points is NaN or infinite).
int gsr_build_polygon(const gsr_entity& entity, double scale, gsr_polygon& polygon);
