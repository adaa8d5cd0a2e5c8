// Small IGES files for the tests: Start, Global, Directory, Parameter and
// Terminate sections laid out in their columns from a list of entities, and a
// driver that imports a text through the reader with a unit host.
#pragma once

#include "iges_import.h"

#include "testkit.h"

#include <cstdio>
#include <string>
#include <vector>

namespace iges_test {

struct entity {
  int type = 0;
  int form = 0;
  // Parameters in free format, ending with ";"; a "\n" starts a new line.
  std::string params;
  int line_count = -1;  // the Directory entry's line count; -1: the lines written
};

inline std::string columns(std::string data, int width) {
  data.resize(std::size_t(width), ' ');
  return data;
}

inline std::string numbered(char letter, int seq) {
  char tail[16];
  std::snprintf(tail, sizeof tail, "%c%7d", letter, seq);
  return tail;
}

inline std::string field8(long v) {
  char f[32];
  std::snprintf(f, sizeof f, "%8ld", v);
  return f;
}

const std::vector<std::string> default_global = {
    "1H,,1H;,4HTEST,8Hfile.igs,6HWriter,3H1.0,32,38,6,308,15,4HRECV,1.,2,",
    "2HMM,1,1.,15H20261227.120000,0.001,1000.,6HAuthor,3HOrg,11,0,",
    "15H20261227.120000;",
};

// Parameter lines of one entity: at most 64 columns each, cut after a delimiter.
inline std::vector<std::string> parameter_lines(const std::string& params) {
  std::vector<std::string> lines;
  std::string line, token;
  auto flush_token = [&] {
    if (!line.empty() && line.size() + token.size() > 64) {
      lines.push_back(line);
      line.clear();
    }
    line += token;
    token.clear();
  };
  for (char c : params) {
    if (c == '\n') {
      flush_token();
      lines.push_back(line);
      line.clear();
      continue;
    }
    token += c;
    if (c == ',' || c == ';') flush_token();
  }
  flush_token();
  if (!line.empty()) lines.push_back(line);
  return lines;
}

struct file_parts {
  std::vector<std::string> start = {"IGES test file"};
  std::vector<std::string> global = default_global;
  // A line (110), not decoded: a file without entities has no data lines.
  std::vector<entity> entities = {{110, 0, "110,0.,0.,0.,1.,0.,0.;"}};
  bool terminate = true;
  std::string line_end = "\n";
};

inline std::string iges_text(const file_parts& f) {
  std::string out;
  auto put = [&](const std::string& data, int width, char letter, int seq, const std::string& mid = "") {
    out += columns(data, width) + mid + numbered(letter, seq) + f.line_end;
  };
  int seq = 0;
  for (const auto& s : f.start) put(s, 72, 'S', ++seq);
  const int s_count = seq;
  seq = 0;
  for (const auto& g : f.global) put(g, 72, 'G', ++seq);
  const int g_count = seq;
  std::vector<std::vector<std::string>> plines;
  for (const auto& e : f.entities) plines.push_back(parameter_lines(e.params));
  int pd = 1;
  seq = 0;
  for (std::size_t i = 0; i < f.entities.size(); ++i) {
    const entity& e = f.entities[i];
    const long count = e.line_count >= 0 ? e.line_count : long(plines[i].size());
    put(field8(e.type) + field8(pd) + field8(0) + field8(0) + field8(0) + field8(0) + field8(0) + field8(0) +
            "00000000",
        72, 'D', ++seq);
    put(field8(e.type) + field8(0) + field8(0) + field8(count) + field8(e.form), 72, 'D', ++seq);
    pd += int(plines[i].size());
  }
  const int d_count = seq;
  seq = 0;
  for (std::size_t i = 0; i < f.entities.size(); ++i) {
    char de[16];
    std::snprintf(de, sizeof de, " %7d", int(2 * i + 1));
    for (const auto& l : plines[i]) put(l, 64, 'P', ++seq, de);
  }
  const int p_count = seq;
  if (f.terminate) {
    char t[80];
    std::snprintf(t, sizeof t, "S%7dG%7dD%7dP%7d", s_count, g_count, d_count, p_count);
    put(t, 72, 'T', 1);
  }
  return out;
}

// What one import through the reader gave.
struct run_result {
  qlong open_status = 0;
  qlong status = 0;
  testhost::import_result host;
  iges::iges_error_log errors;
  std::vector<std::string> info;  // the ten slots
  std::vector<const testhost::received*> of(const std::string& code) const { return host.of(code); }
  std::vector<std::string> codes() const {
    std::vector<std::string> c;
    for (const auto& r : host.requests) c.push_back(r.code);
    return c;
  }
};

inline run_result run_text(const std::string& text, double scale = 1.0) {
  run_result out;
  testkit::unit_host host;
  out.open_status = iges::iges_open_memory(scale, text.data(), text.size(), host.request_fn(), &host);
  if (out.open_status == 0) out.status = iges::iges_import();
  out.errors = iges::iges_errors;
  for (int i = 0; i < iges::info_slots; ++i) out.info.push_back(iges::iges_info_buffer[i]);
  iges::iges_close();
  out.host = host.finish();
  return out;
}

inline run_result run_parts(const file_parts& f, double scale = 1.0) { return run_text(iges_text(f), scale); }

}  // namespace iges_test
