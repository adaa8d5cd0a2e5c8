// kit_dump: loads a drawing with the kit and prints what the kit hands out:
// layers, views, every block's entity list (header and type fields, variable
// data). Two files of one drawing (a DWG and its DXF twin) can be compared
// with diff.
//   kit_dump [--init adinit.dat] [--handles] [--summary] FILE
#include "kit.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>

namespace {

// While this is false no handle value is printed anywhere, so two files that number their objects
// differently can still give equal output.
bool show_handles = false;
// Block names by the handle of their block record.
std::map<uint64_t, std::string> block_names;

// Returns string literals, so the pointer stays valid for good. Types without a case share
// "OTHER", which means the summary adds them all up under that one name.
const char* type_name(short t) {
  switch (t) {
    case KIT_TYPE_LINE: return "LINE";
    case KIT_TYPE_POINT: return "POINT";
    case KIT_TYPE_CIRCLE: return "CIRCLE";
    case KIT_TYPE_SHAPE: return "SHAPE";
    case KIT_TYPE_ELLIPSE: return "ELLIPSE";
    case KIT_TYPE_SPLINE: return "SPLINE";
    case KIT_TYPE_TEXT: return "TEXT";
    case KIT_TYPE_ARC: return "ARC";
    case KIT_TYPE_TRACE: return "TRACE";
    case KIT_TYPE_REGION: return "REGION";
    case KIT_TYPE_SOLID: return "SOLID";
    case KIT_TYPE_BLOCK: return "BLOCK";
    case KIT_TYPE_ENDBLK: return "ENDBLK";
    case KIT_TYPE_INSERT: return "INSERT";
    case KIT_TYPE_ATTDEF: return "ATTDEF";
    case KIT_TYPE_ATTRIB: return "ATTRIB";
    case KIT_TYPE_SEQEND: return "SEQEND";
    case KIT_TYPE_POLYLINE: return "POLYLINE";
    case KIT_TYPE_VERTEX: return "VERTEX";
    case KIT_TYPE_3DLINE: return "3DLINE";
    case KIT_TYPE_3DFACE: return "3DFACE";
    case KIT_TYPE_DIMENSION: return "DIMENSION";
    case KIT_TYPE_VIEWPORT: return "VIEWPORT";
    case KIT_TYPE_3DSOLID: return "3DSOLID";
    case KIT_TYPE_RAY: return "RAY";
    case KIT_TYPE_XLINE: return "XLINE";
    case KIT_TYPE_MTEXT: return "MTEXT";
    case KIT_TYPE_LEADER: return "LEADER";
    case KIT_TYPE_TOLERANCE: return "TOLERANCE";
    case KIT_TYPE_MLINE: return "MLINE";
    case KIT_TYPE_BODY: return "BODY";
    case KIT_TYPE_HATCH: return "HATCH";
    case KIT_TYPE_IMAGE: return "IMAGE";
    case KIT_TYPE_OLEFRAME: return "OLEFRAME";
    case KIT_TYPE_PROXY: return "PROXY";
    case KIT_TYPE_LWPOLYLINE: return "LWPOLYLINE";
    default: return "OTHER";
  }
}

// Seventeen significant digits are enough to tell any two different doubles apart, so a difference
// in the last bit shows up in a diff. The leading space lets calls be chained on one line.
void p3(const char* name, const double* v) { std::printf(" %s=(%.17g, %.17g, %.17g)", name, v[0], v[1], v[2]); }
void p1(const char* name, double v) { std::printf(" %s=%.17g", name, v); }

// Upper-case hexadecimal without leading zeros: 255 gives "FF". A 64-bit value needs at most 16
// digits, well inside the buffer. Callers use c_str() on the temporary, which lives until the end
// of their printf statement.
std::string handle_text(const kit_handle& h) {
  char b[32];
  std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(kit_handle_value(h)));
  return b;
}

// Reads doubles until the reader has no more and prints six to a row: n++ % 6 is 0 for values 0, 6
// and 12, which start a new line, so eight values give a row of six and a row of two. When no
// reader can be opened, not even the "data:" heading is printed.
void print_blob(kit_data data) {
  kit_data_reader* r = kit_open_data_reader(data);
  if (!r) return;
  std::printf("\n    data:");
  double v;
  int n = 0;
  while (kit_read_double(r, &v)) std::printf("%s%.17g", n++ % 6 ? " " : "\n     ", v);
  kit_close_data_reader(r);
}

void print_entity(kit_drawing* d, const kit_entity_header& h, const kit_entity_record& r) {
  kit_table_record layer;
  // The name is read out of the local record, which therefore has to stay in scope until the
  // printf below. A layer handle that finds nothing prints as "?".
  const char* layer_name = kit_layer_by_handle(d, h.layer, &layer) ? layer.layer.name : "?";
  std::printf("  %s", type_name(h.type));
  if (show_handles) std::printf(" handle=%s owner=%s", handle_text(h.handle).c_str(), handle_text(h.owner).c_str());
  std::printf(" layer=\"%s\" colour=%d", layer_name, h.colour);
  if (h.invisible) std::printf(" invisible");
  if (h.thickness != 0) p1("thickness", h.thickness);
  // Thickness 0 and extrusion (0, 0, 1) are left out, by exact comparison; a value that differs by
  // the smallest step is printed.
  if (h.extrusion[0] != 0 || h.extrusion[1] != 0 || h.extrusion[2] != 1) p3("extrusion", h.extrusion);
  switch (h.type) {
    case KIT_TYPE_LINE:
    case KIT_TYPE_3DLINE: p3("start", r.line.start), p3("end", r.line.end); break;
    case KIT_TYPE_CIRCLE:
    case KIT_TYPE_ARC:
      p3("centre", r.circle.centre), p1("radius", r.circle.radius);
      // An arc uses the circle member of the record as well, and only adds its two angles.
      if (h.type == KIT_TYPE_ARC) p1("start", r.circle.start_angle), p1("end", r.circle.end_angle);
      break;
    case KIT_TYPE_ELLIPSE:
      p3("centre", r.ellipse.centre), p3("axis", r.ellipse.major_axis), p1("ratio", r.ellipse.ratio);
      p1("start", r.ellipse.start_param), p1("end", r.ellipse.end_param);
      break;
    case KIT_TYPE_TRACE:
    case KIT_TYPE_SOLID:
    case KIT_TYPE_3DFACE:
      for (int k = 0; k < 4; ++k) p3("corner", r.corners.corner[k]);
      if (r.corners.invisible_edges) std::printf(" edges=%d", r.corners.invisible_edges);
      break;
    case KIT_TYPE_INSERT: {
      p3("point", r.insert.point), p3("scale", r.insert.scale), p1("rotation", r.insert.rotation);
      // Relies on main having filled block_names before any entity is printed. A handle not in the
      // map gives block="" rather than an error.
      auto b = block_names.find(kit_handle_value(r.insert.block));
      std::printf(" block=\"%s\" attribs=%d", b != block_names.end() ? b->second.c_str() : "", r.insert.has_attribs);
      // A single insert, 1 by 1, prints no grid; 3 columns and 2 rows print as grid=3x2.
      if (r.insert.columns != 1 || r.insert.rows != 1) std::printf(" grid=%dx%d", r.insert.columns, r.insert.rows);
      break;
    }
    case KIT_TYPE_BLOCK: p3("base", r.block.base), std::printf(" flags=%d", r.block.flags); break;
    case KIT_TYPE_POLYLINE:
      std::printf(" flags=%d m=%d n=%d curve=%d", r.polyline.flags, r.polyline.m_count, r.polyline.n_count,
                  r.polyline.curve_type);
      p1("elevation", r.polyline.elevation), p1("sw", r.polyline.start_width), p1("ew", r.polyline.end_width);
      break;
    case KIT_TYPE_VERTEX:
      p3("point", r.vertex.point), std::printf(" flags=%d", r.vertex.flags);
      p1("sw", r.vertex.start_width), p1("ew", r.vertex.end_width), p1("bulge", r.vertex.bulge);
      // The comma is put before every index but the first, so three indices come out as 1,2,3; a
      // count of 0 omits the field.
      if (r.vertex.index_count) {
        std::printf(" indices=");
        for (int k = 0; k < r.vertex.index_count; ++k) std::printf("%s%d", k ? "," : "", r.vertex.indices[k]);
      }
      break;
    case KIT_TYPE_LWPOLYLINE:
      std::printf(" vertices=%d flags=%d", r.lwpolyline.vertex_count, r.lwpolyline.flags);
      p1("elevation", r.lwpolyline.elevation), p1("width", r.lwpolyline.constant_width);
      // Comes last in the case because it starts new lines; fields printed after it would land
      // behind the data rows.
      print_blob(r.lwpolyline.data);
      break;
    case KIT_TYPE_SPLINE:
      std::printf(" degree=%d flags=%d knots=%u control=%u fit=%u", r.spline.degree, r.spline.flags,
                  r.spline.knot_count, r.spline.control_count, r.spline.fit_count);
      p3("start_tangent", r.spline.start_tangent), p3("end_tangent", r.spline.end_tangent);
      print_blob(r.spline.data);
      break;
    default: break;
  }
  std::printf("\n");
}

// Finds the file relative to the executable, not the working directory: /opt/x/bin/kit_dump gives
// /opt/x/bin/../plugins/adinit.dat. If the link cannot be read it falls back to argv[0], and a
// name without a slash gives "./../plugins/adinit.dat".
std::string default_init_file(const char* argv0) {
  char exe[4096];
  // readlink does not add a terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string path = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string(argv0);
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  return dir + "/../plugins/adinit.dat";
}

}  // namespace

// Starts the kit, loads one drawing and prints layers, views and then each block with its
// entities. Returns 2 for a missing file argument and 1 when the kit does not start or the drawing
// does not load. The dump goes to stdout, errors and the memory figure to stderr.
int main(int argc, char** argv) {
  std::string init;
  bool summary = false;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    // The value is consumed by the extra ++i, which is why a following argument is required. An
    // argument that matches no option becomes the file, and the last such one wins.
    if (!std::strcmp(argv[i], "--init") && i + 1 < argc)
      init = argv[++i];
    else if (!std::strcmp(argv[i], "--handles"))
      show_handles = true;
    else if (!std::strcmp(argv[i], "--summary"))
      summary = true;
    else
      file = argv[i];
  }
  if (!file) {
    std::fprintf(stderr, "usage: kit_dump [--init adinit.dat] [--handles] [--summary] FILE\n");
    return 2;
  }
  if (init.empty()) init = default_init_file(argv[0]);
  // Set before kit_init, the first call here that is given a path.
  kit_set_file_functions(kit_std_file_open, kit_std_file_getc, kit_std_file_read, kit_std_file_seek,
                         kit_std_file_close);
  short error = 0;
  if (!kit_init(init.c_str(), &error)) {
    std::fprintf(stderr, "kit_init(%s): %s\n", init.c_str(), kit_error_text(error));
    return 1;
  }
  kit_setup_dwg_read();
  kit_setup_dxf_read();
  kit_set_read_option();
  kit_drawing* d = kit_load_drawing(file, 1, 1);
  if (!d) {
    // The error is read before kit_shutdown, while the kit is still running.
    std::fprintf(stderr, "%s: error %d: %s\n", file, kit_last_error(), kit_error_text(kit_last_error()));
    kit_shutdown();
    return 1;
  }
  kit_drawing_info info;
  kit_describe_drawing(d, &info);
  std::printf("drawing %s %s\n", info.version, info.dwg ? "DWG" : "DXF");
  kit_table_record t;
  // A separate pass over all blocks, because an insert may refer to a block that is listed later
  // than the one holding it.
  for (int32_t b = 0; kit_block_at(d, b, &t); ++b) block_names[kit_handle_value(t.block.handle)] = t.block.name;
  kit_rewind_layers(d);
  std::printf("layers %d\n", kit_layer_count(d));
  while (kit_next_layer(d, &t)) {
    std::printf("  layer \"%s\" colour=%d%s%s%s%s", t.layer.name, t.layer.colour, t.layer.deleted ? " deleted" : "",
                t.layer.frozen ? " frozen" : "", t.layer.off ? " off" : "", t.layer.locked ? " locked" : "");
    if (show_handles) std::printf(" handle=%s", handle_text(t.layer.handle).c_str());
    std::printf("\n");
  }
  kit_rewind_views(d);
  std::printf("views %d\n", kit_view_count(d));
  while (kit_next_view(d, &t)) {
    std::printf("  view \"%s\"%s", t.view.name, t.view.deleted ? " deleted" : "");
    p3("direction", t.view.direction), p3("target", t.view.target), p1("lens", t.view.lens);
    std::printf("\n");
  }
  kit_handle ms;
  kit_header_block_handle(d, &ms, KIT_MODEL_SPACE);
  kit_entity_header h;
  kit_entity_record r;
  kit_table_record block;
  for (int32_t b = 0; kit_block_at(d, b, &block); ++b) {
    kit_handle bh = block.block.handle;
    kit_list* list = kit_block_entity_list(d, bh);
    std::printf("block \"%s\"%s entities=%d", block.block.name,
                kit_handle_value(bh) == kit_handle_value(ms) ? " (model space)" : "", kit_block_entity_count(d, bh));
    p3("base", block.block.base);
    if (show_handles) std::printf(" handle=%s", handle_text(bh).c_str());
    std::printf("\n");
    // The walk below continues from the list's current position, so it is set to the start first.
    kit_rewind_list(list);
    std::map<std::string, int> counts;
    while (kit_next_entity(list, &h, &r)) {
      if (summary)
        ++counts[type_name(h.type)];
      else
        print_entity(d, h, r);
    }
    // Empty unless --summary was given. The map is sorted by name, so the order of the totals does
    // not depend on the order of the entities.
    for (const auto& c : counts) std::printf("  %s %d\n", c.first.c_str(), c.second);
  }
  // Asked again because info still holds the figures from before the walk. Printing to stderr
  // keeps the memory size out of a comparison of two dumps.
  kit_describe_drawing(d, &info);
  std::fprintf(stderr, "memory %zu bytes\n", info.memory);
  // The drawing is released while the kit is still up; shutdown comes last.
  kit_unload_drawing(d);
  kit_shutdown();
  return 0;
}
