// The records of a FACT file the reader keeps: the group information and
// the coordinate lists.
#pragma once

#include "fact_status.h"

#include "host_records.h"

#include <cstddef>
#include <cstdint>

// The last GINF chunk read: at most 608 bytes, of which only the vertex count
// (bytes 0-3, big-endian in the file) is used.
struct fact_group_info {
  static constexpr std::size_t size = 608;
  unsigned char image[size];  // the chunk's bytes as read
  qulong vertex_count;  // converted to host order right after the read
};
void fact_reset_group_info(fact_group_info& info);

// A coordinate chunk's vertices, converted to host order: CORD (floats) or
// DCOR (doubles). A list exists once its chunk had a non-zero length.
struct fact_vertex_list {
  fact_buffer<unsigned char> bytes;  // the chunk as read, converted in place
  std::uint64_t count = 0;           // whole vertices in it
};
