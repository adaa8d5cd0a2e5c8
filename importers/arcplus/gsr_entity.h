// A GSR entity as read: its header line's integers and key fields, and its
// vertex lines.
#pragma once

#include "host_records.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr qlong gsr_separator_flag = -555;

struct gsr_vertex {
  qlong flag;
  double x, y, z;
};

struct gsr_entity {
  qlong type = 0;
  qlong spare = 0;  // the third integer of the header line, not used
  qlong ver = 0;    // "VER:", not used
  std::string tex_path;  // "PATH:"
  std::string source;    // "SOURCE:"
  double scx = 0, scy = 0,                  // "SCX:", "SCY:": the texture scale
      origx = 0, origy = 0, origz = 0,      // "ORIGX:" ...: the texture origin
      xdirx = 0, xdiry = 0, xdirz = 0,      // "XDIRX:" ...: a point on the texture's x axis
      ydirx = 0, ydiry = 0, ydirz = 0,      // "YDIRX:" ...: a point on the texture's y axis
      transr = 0, transg = 0, transb = 0;   // "TRANSR:" ...: the transparency colour
  std::uint8_t red = 0, green = 0, blue = 0,
      auto_map = 0,   // "AUTO:": automatic texture mapping
      trpol = 0,      // "TRPOL:": 1 when the transparency colour is used
      trpix = 0,      // "TRPIX:", not used
      relat = 0,      // "RELAT:": the texture origin is ORIGX..Z (else the first point)
      rev = 0,        // "REV:": non-zero, the entity is not converted
      rgb_given = 0;  // "RGB:": the colour R, G, B is given
  qlong ent = 0, pent = 0;  // "ENT:", "PENT:", not used
  std::vector<gsr_vertex> vertices;
  qlong vertex_count = 0;
};
