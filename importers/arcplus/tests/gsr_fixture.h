// GSR text for tests: an entity header with every key, values overridable.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace arcplus_test {

// One vertex line of an entity: the flag, then the three coordinates, in file units.
struct gsr_v {
  int flag;
  double x, y, z;
};

// n is written as given and may differ from the vertices that follow. Entries in values apply only
// to keys of the table; other names are ignored without a message. A key in leave_out is missing
// altogether, which is not the same as an empty value. No line break is added at the end.
inline std::string gsr_header(int type, long long n, const std::map<std::string, std::string>& values = {},
                              const std::vector<std::string>& leave_out = {}) {
  static const char* const keys[] = {"VER",    "PATH",   "SCX",    "SCY",   "ORIGX", "ORIGY", "ORIGZ",
                                     "XDIRX",  "XDIRY",  "XDIRZ",  "YDIRX", "YDIRY", "YDIRZ", "TRANSR",
                                     "TRANSG", "TRANSB", "R",      "G",     "B",     "AUTO",  "TRPOL",
                                     "TRPIX",  "RELAT",  "REV",    "RGB",   "SOURCE", "ENT",  "PENT"};
  std::ostringstream o;
  o << "0 " << type << " 0 " << n;
  for (const char* k : keys) {
    bool skip = false;
    for (const auto& l : leave_out) skip = skip || l == k;
    if (skip) continue;
    auto it = values.find(k);
    // PATH defaults to the word NULL, meaning no texture, and the other keys to 0. With {"SCX",
    // "2"} the header holds SCX:2; and, for instance, SCY:0;.
    std::string v = it != values.end() ? it->second : (std::string(k) == "PATH" ? "NULL" : "0");
    o << " " << k << ":" << v << ";";
  }
  return o.str();
}

inline std::string gsr_vertices(const std::vector<gsr_v>& vs) {
  std::ostringstream o;
  for (const auto& v : vs) o << v.flag << " " << v.x << " " << v.y << " " << v.z << "\n";
  return o.str();
}

// Takes the count from the list, so header and vertices agree.
inline std::string gsr_entity_text(int type, const std::vector<gsr_v>& vs,
                                   const std::map<std::string, std::string>& values = {}) {
  return gsr_header(type, (long long)vs.size(), values) + "\n" + gsr_vertices(vs);
}

// A B C D A: the unit square.
inline std::vector<gsr_v> gsr_square(int flag = 0) {
  return {{flag, 0, 0, 0}, {flag, 1, 0, 0}, {flag, 1, 1, 0}, {flag, 0, 1, 0}, {flag, 0, 0, 0}};
}

}  // namespace arcplus_test
