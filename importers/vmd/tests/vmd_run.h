// Runs the reader and the exporter over fixture bytes with a unit host.
#pragma once

#include "testkit.h"
#include "vmd_exporter.h"
#include "vmd_fixture.h"
#include "vmd_reader.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vmd_test {

struct outcome {
  qlong status = -1;
  testhost::import_result result;
  std::vector<std::string> codes;
  // The request lines of the transcript (progress and requests).
  std::vector<std::string> lines;
};

inline outcome run(const bytes& file, const testhost::options& opts = {}) {
  outcome out;
  testkit::unit_host host(opts);
  {
    auto reader = vmd::vmd_reader::over_memory(file.data(), file.size());
    vmd::model_exporter exporter(&host);
    out.status = reader->import_file(&exporter);
  }
  out.result = host.finish();
  for (const auto& r : out.result.requests) out.codes.push_back(r.code);
  out.lines = out.result.transcript;
  return out;
}

// Both byte orders of one fixture: the outcome of the little-endian file,
// checked to be the same as the big-endian one's.
inline outcome run_both(const vmd_file& f, std::string* difference, const testhost::options& opts = {}) {
  outcome little = run(f.write(false), opts);
  outcome big = run(f.write(true), opts);
  difference->clear();
  if (little.status != big.status)
    *difference = "status " + std::to_string(little.status) + " / " + std::to_string(big.status);
  else if (little.lines != big.lines) {
    for (std::size_t i = 0; i < little.lines.size() || i < big.lines.size(); ++i) {
      const std::string a = i < little.lines.size() ? little.lines[i] : "(none)";
      const std::string b = i < big.lines.size() ? big.lines[i] : "(none)";
      if (a != b) {
        *difference = "line " + std::to_string(i) + ": " + a + " / " + b;
        break;
      }
    }
  }
  return little;
}


// The object as the reader keeps it (little-endian blocks, visible).
inline std::unique_ptr<vmd::vmd_object> make_object(const object& o) {
  std::unique_ptr<vmd::vmd_object> out(new vmd::vmd_object);
  for (int k = 0; k < 9; ++k) {
    const bytes b = o.block(k).write(false);
    if (b.empty()) continue;
    out->blocks[k].reset(new std::uint8_t[b.size()]);
    std::memcpy(out->blocks[k].get(), b.data(), b.size());
    out->sizes[k] = std::uint32_t(b.size());
  }
  out->descriptor[30] = std::uint8_t(o.descriptor_flags);
  return out;
}

}  // namespace vmd_test
