/*
 * Zeroes the stored chunk bytes and vertex count of a group.
 */
#include "fact_records.h"

#include <cstring>

void fact_reset_group_info(fact_group_info& info) {
  std::memset(info.image, 0, sizeof info.image);
  info.vertex_count = 0;
}
