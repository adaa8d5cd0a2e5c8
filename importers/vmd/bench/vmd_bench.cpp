// Benchmark (not a test): a generated model of 100,000 faces (50,000 single
// faces and one mesh of 50,000), written big-endian so that every number is
// reversed, imported through the reader and the exporter with a host that
// only counts what it receives.
//   vmd_bench [faces]
//   vmd_bench --write PATH [megabytes]   only writes such a model of about that size
#include "quilan_callback.h"
#include "vmd_exporter.h"
#include "vmd_fixture.h"
#include "vmd_reader.h"
#include "testkit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

}  // namespace

int main(int argc, char** argv) {
  const bool write_only = argc > 2 && std::string(argv[1]) == "--write";
  // About 87 bytes of file per face.
  const int faces = write_only ? int((argc > 3 ? std::atof(argv[3]) : 50) * 1e6 / 87)
                               : argc > 1 ? std::atoi(argv[1]) : 100000;
  using namespace vmd_test;
  vmd_file f;
  f.shaders = {plain_shader("a"), plain_shader("b")};
  object o;
  const int side = 1000;
  std::vector<std::uint32_t> grid;
  for (int y = 0; y <= faces / side / 2 + 1; ++y)
    for (int x = 0; x <= side; ++x) grid.push_back(o.vertex_at(x, y, 0));
  auto at = [&](int x, int y) { return grid[std::size_t(y) * (side + 1) + std::size_t(x)]; };
  // Even faces stand alone; odd ones are hidden and go into meshes.
  std::vector<std::uint32_t> mesh_faces;
  for (int i = 0; i < faces; ++i) {
    const int cell = i / 2, x = cell % side, y = cell / side;
    const std::uint32_t list = o.lists.ring({{0, at(x, y)}, {0, at(x + 1, y)}, {0, at(x + 1, y + 1)}, {0, at(x, y + 1)},
                                            {0, at(x, y)}});
    const bool in_mesh = i % 2 == 1;
    const std::uint32_t e = o.entities.face(list, unsigned(i % 2), in_mesh ? 0x10 : 0);
    if (in_mesh) mesh_faces.push_back(e);
  }
  // A child list holds at most 65535 entries: meshes of up to 50,000 faces.
  for (std::size_t start = 0; start < mesh_faces.size(); start += 50000) {
    const std::size_t end = std::min(mesh_faces.size(), start + 50000);
    o.entities.group(13, o.lists.children(std::vector<std::uint32_t>(mesh_faces.begin() + long(start),
                                                                     mesh_faces.begin() + long(end))));
  }
  f.objects.push_back(o);
  const bytes file = f.write(true);
  if (write_only) {
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) return 1;
    return 0;
  }

  testkit::bench_host host;
  auto import = [&](std::unique_ptr<vmd::vmd_reader> reader, const char* from) {
    testkit::bench_tally() = testkit::bench_counts{};
    const auto start = std::chrono::steady_clock::now();
    qlong status;
    {
      vmd::model_exporter exporter(&host);
      status = reader->import_file(&exporter);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("vmd_bench: %d faces, %.1f MB big-endian file from %s: status %ld, %lld requests, %lld points, %.3f s\n",
                faces, double(file.size()) / 1e6, from, long(status), testkit::bench_tally().requests, testkit::bench_tally().points, seconds);
    return status;
  };
  qlong status = import(vmd::vmd_reader::over_memory(file.data(), file.size()), "memory");
  char path[] = "/tmp/vmd_bench_XXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0) {
    std::FILE* out = fdopen(fd, "wb");
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    qlong open_status = 0;
    auto reader = vmd::vmd_reader::open(path, &open_status);
    if (reader) status |= import(std::move(reader), "disk");
    std::remove(path);
  }
  return status == 0 ? 0 : 1;
}
