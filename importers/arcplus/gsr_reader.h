// The GSR reader: keyed text entities (a header line of four integers and
// key fields, then vertex lines), each entity of type 1 sent as one "gpgn"
// whose shader word is a material number ("mate", gsr_materials.h).
#pragma once

#include "host_records.h"
#include "quilan_callback.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr qlong gsr_separator_flag = -555;

struct gsr_vertex {
  qlong flag;
  double x, y, z;
};

struct gsr_entity {
  qlong type = 0;
  qlong spare = 0;
  qlong ver = 0;
  std::string tex_path;  // "PATH:"
  std::string source;    // "SOURCE:"
  double scx = 0, scy = 0, origx = 0, origy = 0, origz = 0, xdirx = 0, xdiry = 0, xdirz = 0, ydirx = 0,
         ydiry = 0, ydirz = 0, transr = 0, transg = 0, transb = 0;
  std::uint8_t red = 0, green = 0, blue = 0, auto_map = 0, trpol = 0, trpix = 0, relat = 0, rev = 0,
               rgb_given = 0;
  qlong ent = 0, pent = 0;
  std::vector<gsr_vertex> vertices;
  qlong vertex_count = 0;
};

class gsr_material_list;

// One import: the file, the host and the material list.
struct gsr_import {
  std::FILE* file = nullptr;
  double scale = 100.0;
  request_function request = nullptr;
  quilan_callback* host = nullptr;
  gsr_material_list* materials = nullptr;
};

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
// 1 when all counted entities were read, 0 otherwise.
int gsr_read_all(gsr_import& import);
