/*
 * Takes an entity count from the first line, then reads, converts and sends one entity at a time,
 * so polygons already sent stay with the host when a later entity fails. A material is looked up
 * by name and made only on a miss; its record goes out before the first polygon that carries its
 * number.
 */
#include "gsr_import.h"

#include "arcplus_numbers.h"
#include "progress_percent.h"

#include <cstdint>
#include <string>

namespace {

void send(gsr_import& im, void* record, qulong code) {
  if (im.request) im.request(record, code);
}

void report_progress(gsr_import& im, qlong percent) {
  if (im.host) im.host->progress(percent);
}

}  // namespace

int gsr_read_all(gsr_import& im) {
  if (!im.file) return 0;
  std::string line;
  if (gsr_read_line(im.file, line) != 1) return 0;
  qlong count;
  std::size_t pos = 0;
  if (!arcplus::parse_integer(line.c_str(), &pos, false, &count)) return 0;
  report_progress(im, 0);
  // A count of -1 becomes 4294967295, so the loop runs until an entity cannot be read and the
  // result is 0.
  const std::uint64_t total = std::uint32_t(count);  // compared without sign
  for (std::uint64_t i = 0; i < total; ++i) {
    gsr_entity entity;
    if (!gsr_read_entity(im.file, entity)) return 0;
    if (entity.type == 1 && entity.rev == 0) {
      gsr_polygon polygon;
      if (gsr_build_polygon(entity, im.scale, polygon)) {
        qlong shader = -1;
        if (im.materials) {
          std::string name = gsr_material_name(entity, polygon.first_flag);
          shader = gsr_material_find(*im.materials, name);
          if (shader < 0) {
            shader = gsr_material_new(*im.materials, name, entity, polygon.points[0]);
            if (const material_record* rec = gsr_material_record(*im.materials, shader))
              send(im, const_cast<material_record*>(rec), req::mate);
          }
        }
        // Without a material (memory short, or a value of the entity NaN or
        // infinite) the polygon is not sent.
        if (shader >= 0) {
          // The record only borrows the polygon's arrays, which die at the end of this round.
          holed_polygon_record rec{qlong(polygon.contour_sizes.size()), polygon.contour_sizes.data(),
                                   qlong(polygon.points.size()), polygon.points.data(), 1, shader};
          send(im, &rec, req::gpgn);
        }
      }
    }
    report_progress(im, import_support::percent_of(std::int64_t(i + 1), std::int64_t(total)));
  }
  return 1;
}
