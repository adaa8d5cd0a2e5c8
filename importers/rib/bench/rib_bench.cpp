// Import speed and memory of the RIB importer on a large generated scene:
// bicubic and bilinear patch meshes, polygons, general polygons, patches,
// surfaces and transformations in attribute blocks, about 50 MB. The import
// runs through the importer's own entry points with a host that only counts,
// so the figures are the importer's.
//   rib_bench [megabytes] [file]     (defaults: 50, a file in $TMPDIR)
//   rib_bench --write PATH [megabytes]   only writes the scene
#include "rib_export.h"
#include "rib_session.h"
#include "testkit.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Measures how fast the RIB importer reads a scene and how much memory it takes. generate writes
// attribute blocks, cycling through five kinds of geometry, until the file reaches the target
// size; main then imports that file through session init, run and free with a counting host, and
// prints the size, the tallies, the speed and the peak memory. The size is tested before each
// block, so the file ends somewhat past the target, but with its last block and the world closed.
void generate(const std::string& path, long long target) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fprintf(f, "##RenderMan RIB\nProjection \"perspective\" \"fov\" [40]\nTranslate 0 0 10\nWorldBegin\n");
  std::fprintf(f, "LightSource \"distantlight\" 1 \"intensity\" [0.8] \"from\" [0 10 0] \"to\" [0 0 0]\n");
  std::fprintf(f, "ObjectBegin 1\nSphere 1 -1 1 360\nPolygon \"P\" [0 0 0 1 0 0 1 1 0 0 1 0]\nObjectEnd\n");
  long long n = 0;
  while (std::ftell(f) < target) {
    // Colour and surface repeat every 70 blocks: 10 and 7 share no factor, and n % 2 follows from
    // n % 10. The exporter therefore meets few distinct shaders, however large the file.
    std::fprintf(f, "AttributeBegin\nColor [%.3f %.3f 0.5]\nSurface \"%s\" \"Kd\" [0.8]\n", (n % 10) / 10.0,
                 (n % 7) / 7.0, n % 2 ? "plastic" : "matte");
    // The enclosing attribute block undoes these transformations, so they don't pile up from one
    // block to the next.
    std::fprintf(f, "Translate %lld 0 %.2f\nRotate %lld 0 1 0\n", n % 100, (n % 13) * 0.5, n % 360);
    switch (n % 5) {
      case 0: {  // bicubic mesh of 13 x 10 points: 12 patches
        // With step 3 the windows number (13 - 4) / 3 + 1 = 4 across and (10 - 4) / 3 + 1 = 3
        // down, hence 12 patches.
        std::fprintf(f, "Basis \"bezier\" 3 \"bezier\" 3\nPatchMesh \"bicubic\" 13 \"nonperiodic\" 10 \"nonperiodic\" \"P\" [");
        for (int v = 0; v < 10; ++v)
          for (int u = 0; u < 13; ++u) std::fprintf(f, "%.4f %.4f %.4f ", u * 0.25, v * 0.25, ((u * v) % 7) * 0.1);
        std::fprintf(f, "]\n");
        break;
      }
      case 1: {  // bilinear mesh of 20 x 20 points: 361 quads
        std::fprintf(f, "PatchMesh \"bilinear\" 20 \"nonperiodic\" 20 \"periodic\" \"vertex point P\" [");
        for (int v = 0; v < 20; ++v)
          for (int u = 0; u < 20; ++u) std::fprintf(f, "%d %d %.3f ", u, v, ((u + v) % 5) * 0.2);
        std::fprintf(f, "] \"Cs\" [1 0 0]\n");
        break;
      }
      case 2:  // polygons
        for (int i = 0; i < 40; ++i)
          std::fprintf(f, "Polygon \"P\" [%d 0 0  %d.5 0 0  %d.5 1 0  %d 1 %d] \"N\" [0 0 1 0 0 1 0 0 1 0 0 1]\n", i,
                       i, i, i, i % 3);
        break;
      case 3:  // polygons with holes and a bicubic patch
        // The counts 4 and 3 call for seven points, the outline first and then the hole, all at
        // height i.
        for (int i = 0; i < 20; ++i)
          std::fprintf(f, "GeneralPolygon [4 3] \"P\" [0 0 %d 4 0 %d 4 4 %d 0 4 %d 1 1 %d 2 1 %d 1 2 %d]\n", i, i, i, i,
                       i, i, i);
        std::fprintf(f, "Patch \"bicubic\" \"P\" [");
        for (int i = 0; i < 16; ++i) std::fprintf(f, "%d %d 0 ", i % 4, i / 4);
        std::fprintf(f, "]\n");
        break;
      default:
        // This replays object 1, which is why the heading defines it before the loop.
        std::fprintf(f, "ObjectInstance 1\nMotionBegin [0 1]\nDisk 0 1 360\nMotionEnd\n");
        break;
    }
    std::fprintf(f, "AttributeEnd\n");
    ++n;
  }
  std::fprintf(f, "WorldEnd\n");
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--write") {
    generate(argv[2], (argc > 3 ? std::atoll(argv[3]) : 50) * 1024 * 1024);
    return 0;
  }
  // Only plain digits pass as a size. A lone --write without a path also ends here and gets the
  // usage text.
  if (argc > 1 && (!*argv[1] || std::string(argv[1]).find_first_not_of("0123456789") != std::string::npos)) {
    std::fprintf(stderr, "usage: rib_bench [megabytes] [file] | rib_bench --write PATH [megabytes]\n");
    return 2;
  }
  const long long mb = argc > 1 ? std::atoll(argv[1]) : 50;
  const char* tmp = std::getenv("TMPDIR");
  const std::string path =
      argc > 2 ? argv[2] : std::string(tmp ? tmp : "/tmp") + "/rib_bench_" + std::to_string(mb) + ".rib";
  generate(path, mb * 1024 * 1024);
  // The real size is measured, since the generator runs past its target and the speed is worked
  // out from the bytes in the file.
  std::FILE* probe = std::fopen(path.c_str(), "rb");
  std::fseek(probe, 0, SEEK_END);
  const double bytes = double(std::ftell(probe));
  std::fclose(probe);

  struct rusage before;
  getrusage(RUSAGE_SELF, &before);
  // The exporter keeps only a pointer to the host, so the host is declared first and outlives it.
  testkit::bench_host host;
  rib::host_export exporter(&host);
  // The clock covers opening, import and release, but not the writing of the scene.
  const auto t0 = std::chrono::steady_clock::now();
  qlong status = rib::rib_session_init(path.c_str(), &exporter);
  // The run needs a successful init, while the release follows in either case.
  if (status == 0) status = rib::rib_session_run();
  rib::rib_session_free();
  const auto t1 = std::chrono::steady_clock::now();
  struct rusage after;
  getrusage(RUSAGE_SELF, &after);
  const double seconds = std::chrono::duration<double>(t1 - t0).count();
  std::printf("file %s: %.1f MB\n", path.c_str(), bytes / 1048576.0);
  std::printf("status %d, %lld requests, %lld points\n", int(status), testkit::bench_tally().requests,
              testkit::bench_tally().points);
  std::printf("import %.2f s, %.1f MB/s\n", seconds, bytes / 1048576.0 / seconds);
  // ru_maxrss is a high-water mark, in kilobytes on Linux, so the second figure includes the
  // generator and the first can't be lower.
  std::printf("peak memory %.1f MB (%.1f MB before the import)\n", after.ru_maxrss / 1024.0, before.ru_maxrss / 1024.0);
  // Only the temporary scene is removed; a file named on the command line stays for another run.
  if (argc <= 2) std::remove(path.c_str());
  return status == 0 ? 0 : 1;
}
