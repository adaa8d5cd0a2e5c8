// Benchmark (not a test): generates a large R2000 DXF drawing, then loads it
// with the kit and converts it for a host that only counts the requests, and
// prints the load's and the conversion's MB/s and the drawing's memory.
//   dwgdxf_bench [MB]                  (default 50)
//   dwgdxf_bench --write PATH [MB]     only writes the drawing to PATH
#include "dwgdxf_converter.h"
#include "dwgdxf_session.h"
#include "standin_control.h"
#include "testhost.h"
#include "testkit.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Writes the header, three layers, a block B of one line and one circle, and then entities until
// the file reaches the wanted size. Ends the whole program if the file cannot be created.
void write_drawing(const std::string& path, double megabytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::exit(1);
  std::fputs("0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n3\n", f);
  // The layers take handles 20 to 22 (hex); entities start at 100 (hex), so the two do not
  // collide.
  for (int l = 0; l < 3; ++l) std::fprintf(f, "0\nLAYER\n5\n%X\n2\nL%d\n70\n0\n62\n%d\n6\nCONTINUOUS\n", 0x20 + l, l, l + 1);
  std::fputs("0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nB\n70\n0\n10\n0\n20\n0\n30\n0\n3\nB\n", f);
  std::fputs("0\nLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n1\n21\n1\n31\n0\n0\nCIRCLE\n8\n0\n10\n0\n20\n0\n30\n0\n40\n0.5\n", f);
  std::fputs("0\nENDBLK\n8\n0\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n", f);
  const long long target = static_cast<long long>(megabytes * 1e6);
  unsigned handle = 0x100;
  // The size is checked before each entity, so the file ends slightly above the target. A target
  // of 0 gives a drawing with no entities.
  for (long long i = 0; std::ftell(f) < target; ++i) {
    // Places the entities on a grid of 1000 to a row: i = 2503 lands at x = 503, y = 2.
    const double x = double(i % 1000), y = double(i / 1000);
    switch (i % 5) {
      case 0:
        std::fprintf(f, "0\nLINE\n5\n%X\n8\nL0\n10\n%.6f\n20\n%.6f\n30\n0.0\n11\n%.6f\n21\n%.6f\n31\n0.0\n", handle++, x, y,
                     x + 0.75, y + 0.25);
        break;
      case 1:
        // Colours stay within 1 to 255. As only every fifth i comes here, 51 of them occur: 2, 7,
        // up to 252.
        std::fprintf(f, "0\nCIRCLE\n5\n%X\n8\nL1\n62\n%d\n10\n%.6f\n20\n%.6f\n30\n0.0\n40\n0.4\n", handle++,
                     int(i % 255) + 1, x, y);
        break;
      case 2:
        std::fprintf(f, "0\nARC\n5\n%X\n8\nL2\n10\n%.6f\n20\n%.6f\n30\n0.0\n40\n0.3\n50\n10.0\n51\n200.0\n", handle++, x, y);
        break;
      case 3:
        std::fprintf(f, "0\nLWPOLYLINE\n5\n%X\n8\nL0\n90\n4\n70\n1\n43\n0.05\n", handle++);
        // The corners run (0, 0), (0.5, 0), (0.5, 0.5), (0, 0.5); the closed flag 70 = 1 supplies
        // the last side.
        for (int k = 0; k < 4; ++k)
          std::fprintf(f, "10\n%.6f\n20\n%.6f\n", x + (k == 1 || k == 2 ? 0.5 : 0), y + (k >= 2 ? 0.5 : 0));
        break;
      default:
        // Here i % 360 takes 72 different values, so the same rotations return again and again.
        std::fprintf(f, "0\nINSERT\n5\n%X\n8\nL1\n2\nB\n10\n%.6f\n20\n%.6f\n30\n0.0\n50\n%.1f\n", handle++, x, y,
                     double(i % 360));
        break;
    }
  }
  std::fputs("0\nENDSEC\n0\nEOF\n", f);
  std::fclose(f);
}

// Uses the steady clock, so that setting the system time during a run cannot distort the result.
double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--write") {
    write_drawing(argv[2], argc > 3 ? std::atof(argv[3]) : 50);
    return 0;
  }
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 50;
  // The process number keeps runs at the same time from writing to one file.
  const std::string path = "/tmp/dwgdxf_bench_" + std::to_string(getpid()) + ".dxf";
  write_drawing(path, megabytes);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // The real size is measured, because the written file overshoots the target and the rates are
  // worked out from it.
  std::fseek(f, 0, SEEK_END);
  const double size = double(std::ftell(f));
  std::fclose(f);

  // The converter looks for its adinit.dat in the folder of this module's path.
  HMODULE module = standin_create_module((testhost::plugin_dir() + "/dwgdxf_bench.plg").c_str(), nullptr);
  dwgdxf::dwg_settings settings;
  // A host that keeps nothing: the conversion's progress reports are timed too.
  testkit::bench_host host;
  auto t0 = std::chrono::steady_clock::now();
  dwgdxf::dwg_converter* c = nullptr;
  const qlong status = dwgdxf::create_converter(settings, path.c_str(), module, testkit::bench_count_request, &host, &c);
  const double load = seconds_since(t0);
  if (status != 0) {
    std::printf("load failed: %d\n", int(status));
    std::remove(path.c_str());
    return 1;
  }
  kit_drawing_info info{};
  // Must come before destroy_converter, whose converter unloads the drawing.
  kit_describe_drawing(c->drawing, &info);
  const double memory = double(info.memory);
  t0 = std::chrono::steady_clock::now();
  const qlong run = dwgdxf::run_converter(c);
  const double convert = seconds_since(t0);
  dwgdxf::destroy_converter(&c);
  std::remove(path.c_str());
  std::printf("file %.1f MB; load %.3f s (%.0f MB/s); drawing in memory %.1f MB (%.2f x the file)\n", size / 1e6, load,
              size / 1e6 / load, memory / 1e6, memory / size);
  std::printf("conversion %.3f s (%.0f MB/s of file), %lld requests, status %d; whole import %.0f MB/s\n", convert,
              size / 1e6 / convert, testkit::bench_tally().requests, int(run), size / 1e6 / (load + convert));
  // A conversion that ended early still returns 0; its status is only printed.
  return 0;
}
