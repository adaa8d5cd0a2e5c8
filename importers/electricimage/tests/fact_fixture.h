// Writes FACT files chunk by chunk (big-endian), valid or deliberately broken,
// for the reader and import tests.
#pragma once

#include "fact_reader.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace fact_test {

typedef std::vector<unsigned char> bytes;

inline bytes operator+(bytes a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline void put_be(bytes& out, std::uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back((unsigned char)(v >> (8 * i)));
}

inline bytes id_bytes(const char* id) { return bytes(id, id + 4); }

inline bytes be32(std::uint32_t v) {
  bytes b;
  put_be(b, v, 4);
  return b;
}

// id, length, data.
inline bytes chunk(const char* id, const bytes& data) { return id_bytes(id) + be32(std::uint32_t(data.size())) + data; }
// A chunk whose length field says `length`, whatever follows.
inline bytes chunk_claiming(const char* id, std::uint32_t length, const bytes& data) {
  return id_bytes(id) + be32(length) + data;
}
// FORM, length, type, content.
inline bytes form(const char* type, const bytes& content) { return chunk("FORM", id_bytes(type) + content); }

inline bytes finf(std::size_t size = 52) { return chunk("FINF", bytes(size, 0x11)); }

// The file header and the main sequence: FORM 3DFL { FORM FHDR { FINF } , body }.
inline bytes fact_file(const bytes& body, const bytes& fhdr_content = finf()) {
  return form("3DFL", form("FHDR", fhdr_content) + body);
}

// GINF with the group vertex count; the rest of its image is filler.
inline bytes ginf(std::uint32_t vertex_count, std::size_t size = 608) {
  bytes data = be32(vertex_count);
  data.resize(size < 4 ? 4 : size, 0x22);
  data.resize(size);
  return chunk("GINF", data);
}

// FORM GRUP { FORM GHDR { ..., GINF, ... }, group chunks }.
inline bytes group(std::uint32_t vertex_count, const bytes& body, const bytes& before_ginf = {},
                   const bytes& after_ginf = {}) {
  return form("GRUP", form("GHDR", before_ginf + ginf(vertex_count) + after_ginf) + body);
}

struct vec3 {
  double x, y, z;
};

inline bytes cord(std::initializer_list<vec3> vs) {
  bytes data;
  for (const vec3& v : vs)
    for (double c : {v.x, v.y, v.z}) {
      float f = float(c);
      std::uint32_t u;
      std::memcpy(&u, &f, 4);
      put_be(data, u, 4);
    }
  return chunk("CORD", data);
}

inline bytes dcor(std::initializer_list<vec3> vs) {
  bytes data;
  for (const vec3& v : vs)
    for (double c : {v.x, v.y, v.z}) {
      std::uint64_t u;
      std::memcpy(&u, &c, 8);
      put_be(data, u, 8);
    }
  return chunk("DCOR", data);
}

// n CORD vertices (i, 2i, 3i) for i = 1 .. n, as raw chunk data.
inline bytes cord_data(std::size_t n) {
  bytes data;
  data.reserve(n * 12);
  for (std::size_t i = 1; i <= n; ++i)
    for (double c : {double(i), 2.0 * double(i), 3.0 * double(i)}) {
      float f = float(c);
      std::uint32_t u;
      std::memcpy(&u, &f, 4);
      put_be(data, u, 4);
    }
  return data;
}

// The elements of an ELEM chunk for one index width.
class elements {
 public:
  explicit elements(int width) : width_(width) {}
  // A face: colour word bytes (identity byte, red, green, blue), four indices.
  elements& face(std::array<unsigned char, 4> colour, std::array<std::uint32_t, 4> index) {
    data_.push_back(0x00);
    data_.push_back(0x00);
    data_.insert(data_.end(), colour.begin(), colour.end());
    for (std::uint32_t v : index) put_be(data_, v, width_);
    return *this;
  }
  // A skip element of `kind` with `length` bytes of content.
  elements& skip(unsigned char kind, std::uint32_t length) {
    data_.push_back(0x00);
    data_.push_back(kind);
    put_be(data_, length, 4);
    data_.insert(data_.end(), length, 0xEE);
    return *this;
  }
  elements& raw(const bytes& b) {
    data_.insert(data_.end(), b.begin(), b.end());
    return *this;
  }
  const bytes& data() const { return data_; }
  bytes chunk() const { return fact_test::chunk("ELEM", data_); }

 private:
  int width_;
  bytes data_;
};

// A fixture file of this test process (see testkit::write_fixture).
inline std::string write_file(const std::string& name, const bytes& content) {
  return testkit::write_fixture("fact_" + name, content);
}

// The test kit's unit host as the reader's host: the reader keeps its host
// for the import, so the binding lasts as long as this object.
class fact_host : public testkit::unit_host {
 public:
  explicit fact_host(const testhost::options& opts = {}) : unit_host(opts) { fact_set_host(request, this); }
  ~fact_host() { fact_set_host(nullptr, nullptr); }
};

// Allocation failures of the reader: the n-th allocation from now on fails (0 = none).
struct allocation_failure : testkit::allocation_failure {
  explicit allocation_failure(int n) : testkit::allocation_failure(n, &fact_set_allocator) {}
};
inline int allocations_made() { return testkit::allocation_failure::made(); }
inline std::size_t largest_allocation() { return testkit::allocation_failure::largest(); }

// Positions of every chunk length field in a well-formed file (the 4 bytes
// after each id found by walking containers), for corruption tests.
inline std::vector<std::size_t> length_fields(const bytes& f) {
  std::vector<std::size_t> out;
  auto is_container = [&](std::size_t at) { return std::memcmp(&f[at], "FORM", 4) == 0; };
  // Walk: a FORM's content starts after its type; any other chunk is skipped.
  std::vector<std::pair<std::size_t, std::size_t>> spans{{0, f.size()}};
  while (!spans.empty()) {
    auto [at, end] = spans.back();
    spans.pop_back();
    while (at + 8 <= end) {
      out.push_back(at + 4);
      std::size_t len = (std::size_t(f[at + 4]) << 24) | (std::size_t(f[at + 5]) << 16) |
                        (std::size_t(f[at + 6]) << 8) | std::size_t(f[at + 7]);
      if (is_container(at) && len >= 4 && at + 8 + len <= end) spans.push_back({at + 12, at + 8 + len});
      at += 8 + len;
    }
  }
  return out;
}

}  // namespace fact_test
