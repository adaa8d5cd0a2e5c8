// Imports of small RIB texts through the test host, and what the tests read
// back from them.
#pragma once

#include "testhost.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rib_test {

inline std::string plugin() { return testhost::plugin_dir() + "/RIB.plg"; }

// Imports `text` as a .rib file of its own.
inline testhost::import_result import(const std::string& text, const testhost::options& o = {}) {
  static int n = 0;
  testkit::fixture_file f("rib_case_" + std::to_string(++n) + ".rib", text);
  return testhost::run_import(plugin(), f.path, o);
}

inline std::vector<std::string> codes(const testhost::import_result& r) {
  std::vector<std::string> out;
  for (const auto& q : r.requests) out.push_back(q.code);
  return out;
}

inline std::size_t count(const testhost::import_result& r, const std::string& code) { return r.of(code).size(); }

inline bool near(const testhost::point3& p, double x, double y, double z, double eps = 1e-9) {
  return std::abs(p.x - x) <= eps && std::abs(p.y - y) <= eps && std::abs(p.z - z) <= eps;
}

}  // namespace rib_test
