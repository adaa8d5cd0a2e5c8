// Small DXF drawings written by the tests, and their import through the two
// plug-ins with the test host.
#pragma once

#include "testhost.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace dwgdxf_test {

// A DXF text: entities, blocks and tables added in any order, written as
// HEADER ($ACADVER AC1015), TABLES, BLOCKS, ENTITIES.
class dxf_text {
 public:
  // One group pair.
  dxf_text& g(int code, const std::string& value) {
    current() << code << "\n" << value << "\n";
    return *this;
  }
  dxf_text& g(int code, double value) {
    std::ostringstream s;
    s.precision(17);
    s << value;
    return g(code, s.str());
  }
  dxf_text& gi(int code, long value) { return g(code, std::to_string(value)); }
  // A point: codes c, c + 10, c + 20.
  dxf_text& p(int code, double x, double y, double z = 0) { return g(code, x).g(code + 10, y).g(code + 20, z); }

  // Starts an entity in the ENTITIES section (or in the block being defined).
  dxf_text& entity(const std::string& type, const std::string& layer = "0") {
    target_ = in_block_ ? &blocks_ : &entities_;
    return g(0, type).g(8, layer);
  }
  dxf_text& block(const std::string& name, double bx = 0, double by = 0, double bz = 0) {
    in_block_ = true;
    target_ = &blocks_;
    return g(0, "BLOCK").g(8, "0").g(2, name).gi(70, 0).p(10, bx, by, bz).g(3, name);
  }
  dxf_text& end_block() {
    g(0, "ENDBLK").g(8, "0");
    in_block_ = false;
    target_ = &entities_;
    return *this;
  }
  dxf_text& layer(const std::string& name, int colour) {
    target_ = &layers_;
    g(0, "LAYER").g(2, name).gi(70, 0).gi(62, colour).g(6, "CONTINUOUS");
    ++layer_count_;
    target_ = &entities_;
    return *this;
  }
  dxf_text& view(const std::string& name, double tx, double ty, double tz, double dx, double dy, double dz,
                 double lens) {
    target_ = &views_;
    g(0, "VIEW").g(2, name).gi(70, 0).g(40, 10.0).g(10, 0.0).g(20, 0.0).g(41, 10.0);
    p(11, dx, dy, dz).p(12, tx, ty, tz).g(42, lens);
    ++view_count_;
    target_ = &entities_;
    return *this;
  }

  std::string str() const {
    std::ostringstream s;
    s << "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n";
    s << "0\nSECTION\n2\nTABLES\n";
    if (view_count_) s << "0\nTABLE\n2\nVIEW\n70\n" << view_count_ << "\n" << views_.str() << "0\nENDTAB\n";
    if (layer_count_) s << "0\nTABLE\n2\nLAYER\n70\n" << layer_count_ << "\n" << layers_.str() << "0\nENDTAB\n";
    s << "0\nENDSEC\n";
    s << "0\nSECTION\n2\nBLOCKS\n" << blocks_.str() << "0\nENDSEC\n";
    s << "0\nSECTION\n2\nENTITIES\n" << entities_.str() << "0\nENDSEC\n0\nEOF\n";
    return s.str();
  }

 private:
  std::ostringstream& current() { return *target_; }
  std::ostringstream entities_, blocks_, layers_, views_;
  std::ostringstream* target_ = &entities_;
  bool in_block_ = false;
  int layer_count_ = 0, view_count_ = 0;
};

inline std::string plugin_path(const std::string& name) { return testhost::plugin_dir() + "/" + name; }
inline std::string dxf_plugin() { return plugin_path("dxfreader14.plg"); }
inline std::string dwg_plugin() { return plugin_path("dwgreader.plg"); }

// Imports the drawing through dxfreader14 (the dialog confirmed as it opens
// unless opts scripts it).
inline testhost::import_result import_text(const std::string& text, const testhost::options& opts = {},
                                           const std::string& plugin = dxf_plugin()) {
  testkit::fixture_file file("drawing.dxf", text);
  testhost::import_result r = testhost::run_import(plugin, file.path, opts);
  return r;
}
inline testhost::import_result import_drawing(const dxf_text& d, const testhost::options& opts = {}) {
  return import_text(d.str(), opts);
}

// Geometry requests only.
inline std::vector<const testhost::received*> geometry(const testhost::import_result& r) {
  std::vector<const testhost::received*> out;
  for (const testhost::received& q : r.requests)
    if (q.code == "plgn" || q.code == "plin" || q.code == "plyd" || q.code == "gpgn") out.push_back(&q);
  return out;
}

inline ::testing::AssertionResult near_point(const testhost::point3& p, double x, double y, double z,
                                             double tol = 1e-9) {
  if (std::fabs(p.x - x) <= tol && std::fabs(p.y - y) <= tol && std::fabs(p.z - z) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << p.x << ", " << p.y << ", " << p.z << ") is not (" << x << ", " << y
                                       << ", " << z << ")";
}

// A python3 that imports ezdxf (the reference reader of the tests), or "" when none does.
inline std::string ezdxf_python() {
  for (const char* p : {"/usr/bin/python3", "/usr/local/bin/python3"}) {
    const std::string command = std::string(p) + " -c 'import ezdxf' 2>/dev/null";
    if (std::system(command.c_str()) == 0) return p;
  }
  return "";
}

// The import went through without a breach of the sending rules.
inline void expect_clean(const testhost::import_result& r) {
  EXPECT_EQ(r.init_status, 0) << r.error_text;
  EXPECT_EQ(r.action_status, 0) << r.error_text;
  EXPECT_TRUE(r.breaches.empty()) << (r.breaches.empty() ? "" : r.breaches.front());
}

}  // namespace dwgdxf_test
