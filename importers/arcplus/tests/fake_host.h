// A small host for reader tests: records every request with a deep copy of
// what its record points to, and every progress report.
#pragma once

#include "host_records.h"
#include "quilan_callback.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace arcplus_test {

// One request as it arrived. The structs copied into raw still hold the sender's pointers, so
// points, contour sizes and the texture path are copied out separately and stay readable after the
// sender frees its memory. Call as<T>() only with the record type that belongs to code; for a code
// on_request doesn't know, raw stays empty.
struct recorded {
  qulong code = 0;
  std::vector<unsigned char> raw;
  std::vector<host_point> points;
  std::vector<qlong> sizes;
  qlong index = 0;   // crsh
  qlong shader = 0;  // plgn, gpgn
  qlong flags = 0;   // gpgn
  std::string texture_path;  // mate
  const void* address = nullptr;  // the record as the sender passed it
  template <class T>
  const T& as() const { return *reinterpret_cast<const T*>(raw.data()); }
};

// The request callback is a plain function without a host argument, so it finds its host through
// the static current(). The constructor registers the host and the destructor clears the slot, so
// keep one fake_host alive at a time.
class fake_host : public quilan_callback {
 public:
  fake_host() {
    request = &fake_host::on_request;
    current() = this;
  }
  ~fake_host() { current() = nullptr; }

  qlong progress(qlong percent) override {
    progress_reports.push_back(percent);
    return 0;
  }
  HMODULE error_module() override { return nullptr; }
  qlong cancel() override { return 0; }
  void* allocate(qlong) override { return nullptr; }

  // The pointers lead into requests, so they hold only until the next request makes that vector
  // grow.
  std::vector<const recorded*> of(qulong code) const {
    std::vector<const recorded*> out;
    for (const auto& r : requests)
      if (r.code == code) out.push_back(&r);
    return out;
  }
  std::vector<qulong> codes() const {
    std::vector<qulong> out;
    for (const auto& r : requests) out.push_back(r.code);
    return out;
  }

  std::vector<recorded> requests;
  std::vector<qlong> progress_reports;

 private:
  static fake_host*& current() {
    static fake_host* host = nullptr;
    return host;
  }

  template <class T>
  static void keep_raw(recorded& r, const void* record) {
    r.raw.resize(sizeof(T));
    std::memcpy(r.raw.data(), record, sizeof(T));
  }

  static qlong on_request(void* record, qulong code) {
    fake_host* h = current();
    // With no host alive there is nowhere to record, and the sender gets 1 instead of the usual 0.
    if (!h) return 1;
    recorded r;
    r.code = code;
    r.address = record;
    if (code == req::shad) {
      keep_raw<zul_shader>(r, record);
    } else if (code == req::crsh) {
      keep_raw<index_record>(r, record);
      r.index = static_cast<index_record*>(record)->index;
    } else if (code == req::plgn) {
      keep_raw<polygon_record>(r, record);
      auto* p = static_cast<polygon_record*>(record);
      r.points.assign(p->points, p->points + p->npoints);
      r.shader = p->shader;
    } else if (code == req::gpgn) {
      keep_raw<holed_polygon_record>(r, record);
      auto* p = static_cast<holed_polygon_record*>(record);
      r.sizes.assign(p->contour_sizes, p->contour_sizes + p->ncontours);
      r.points.assign(p->points, p->points + p->npoints);
      r.shader = p->shader;
      r.flags = p->flags;
    } else if (code == req::mate) {
      keep_raw<material_record>(r, record);
      auto* m = static_cast<material_record*>(record);
      // strnlen stops at the end of the array, so a path that fills it without a terminator is
      // still read within bounds.
      r.texture_path.assign(m->texture.path, strnlen(m->texture.path, sizeof m->texture.path));
    }
    h->requests.push_back(std::move(r));
    return 0;
  }
};

// A file of the test's own in the test's temporary folder.
inline std::string write_fixture(const std::string& name, const std::string& text) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string test = info ? std::string(info->test_suite_name()) + "_" + info->name() : "x";
  // Names of parameterized tests contain slashes, which would turn the file name into a path
  // through folders that don't exist.
  for (char& c : test)
    if (c == '/') c = '_';
  // Process id, test name and file name together keep tests running in parallel from overwriting
  // each other's input.
  std::string path = ::testing::TempDir() + "arcplus_" + std::to_string(getpid()) + "_" + test + "_" + name;
  std::ofstream out(path, std::ios::binary);
  out << text;
  return path;
}

// The comparison is exact, without tolerance, so expected values must be computed in the same
// order of operations as the reader's.
inline bool same_point(const host_point& a, double x, double y, double z) {
  return a.x == x && a.y == y && a.z == z;
}

}  // namespace arcplus_test
