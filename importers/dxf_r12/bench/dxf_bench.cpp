// Import speed of the DXF importer on a large generated drawing: many layers,
// blocks, inserts, polylines, faces and circles, about 50 MB. The import runs
// through the importer's own entry points with a request sink that only
// counts, so the figure is the importer's, not the recording's.
//   dxf_bench [megabytes] [file]     (defaults: 50, a file in $TMPDIR)
//   dxf_bench --write PATH [megabytes]   only writes the drawing (for end-to-end runs)
#include "dxf_entities.h"
#include "dxf_reader.h"
#include "dxf_sections.h"
#include "dxf_session.h"
#include "dxf_state.h"
#include "testkit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void pair(std::FILE* f, int code, const char* value) { std::fprintf(f, "%3d\n%s\n", code, value); }
void real(std::FILE* f, int code, double value) { std::fprintf(f, "%3d\n%.6f\n", code, value); }
void integer(std::FILE* f, int code, long value) { std::fprintf(f, "%3d\n%6ld\n", code, value); }

void generate(const std::string& path, long long target_bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  const int layers = 5000, blocks = 2000;
  char name[64];
  pair(f, 0, "SECTION");
  pair(f, 2, "HEADER");
  pair(f, 9, "$ACADVER");
  pair(f, 1, "AC1009");
  pair(f, 0, "ENDSEC");
  pair(f, 0, "SECTION");
  pair(f, 2, "TABLES");
  pair(f, 0, "TABLE");
  pair(f, 2, "LAYER");
  integer(f, 70, layers);
  for (int i = 0; i < layers; ++i) {
    std::snprintf(name, sizeof name, "LAYER_%05d", i);
    pair(f, 0, "LAYER");
    pair(f, 2, name);
    integer(f, 70, i % 97 == 0 ? 1 : 0);  // some frozen
    integer(f, 62, 1 + i % 255);
    pair(f, 6, "CONTINUOUS");
  }
  pair(f, 0, "ENDTAB");
  pair(f, 0, "ENDSEC");
  pair(f, 0, "SECTION");
  pair(f, 2, "BLOCKS");
  for (int b = 0; b < blocks; ++b) {
    std::snprintf(name, sizeof name, "BLOCK_%05d", b);
    pair(f, 0, "BLOCK");
    pair(f, 8, "0");
    pair(f, 2, name);
    integer(f, 70, 0);
    real(f, 10, 0);
    real(f, 20, 0);
    real(f, 30, 0);
    pair(f, 0, "CIRCLE");
    pair(f, 8, "0");
    real(f, 10, b % 10);
    real(f, 20, 0);
    real(f, 30, 0);
    real(f, 40, 1.5);
    pair(f, 0, "3DFACE");
    pair(f, 8, "0");
    for (int k = 0; k < 4; ++k) {
      real(f, 10 + k, k & 1);
      real(f, 20 + k, k >> 1);
      real(f, 30 + k, 0);
    }
    if (b > 0) {  // nested: every block inserts the one before it
      std::snprintf(name, sizeof name, "BLOCK_%05d", b - 1);
      pair(f, 0, "INSERT");
      pair(f, 8, "0");
      pair(f, 2, name);
      real(f, 10, 1);
      real(f, 20, 1);
      real(f, 30, 0);
    }
    pair(f, 0, "ENDBLK");
    pair(f, 8, "0");
  }
  pair(f, 0, "ENDSEC");
  pair(f, 0, "SECTION");
  pair(f, 2, "ENTITIES");
  long long n = 0;
  while (std::ftell(f) < target_bytes) {
    const int layer = int(n % layers);
    std::snprintf(name, sizeof name, "LAYER_%05d", layer);
    switch (n % 8) {
      case 0: {  // a polyline of 50 vertices, some with bulges
        pair(f, 0, "POLYLINE");
        pair(f, 8, name);
        integer(f, 66, 1);
        integer(f, 70, n % 16 == 0 ? 1 : 0);
        for (int v = 0; v < 50; ++v) {
          pair(f, 0, "VERTEX");
          pair(f, 8, name);
          real(f, 10, v);
          real(f, 20, (v * 7) % 13);
          real(f, 30, 0);
          if (v % 10 == 3) real(f, 42, 0.5);
          integer(f, 70, 0);
        }
        pair(f, 0, "SEQEND");
        pair(f, 8, name);
        break;
      }
      case 1: {  // a shallow insert (the deep ones would multiply the output)
        std::snprintf(name, sizeof name, "BLOCK_%05d", int(n % 3));
        pair(f, 0, "INSERT");
        pair(f, 8, "0");
        pair(f, 2, name);
        real(f, 10, double(n % 1000));
        real(f, 20, double(n % 777));
        real(f, 30, 0);
        real(f, 50, 30);
        break;
      }
      case 2:
      case 3: {
        pair(f, 0, "CIRCLE");
        pair(f, 8, name);
        real(f, 10, double(n % 100));
        real(f, 20, 0);
        real(f, 30, 0);
        real(f, 40, 2);
        if (n % 3 == 0) real(f, 39, 1);
        break;
      }
      default: {
        pair(f, 0, "3DFACE");
        pair(f, 8, name);
        for (int k = 0; k < 4; ++k) {
          real(f, 10 + k, double(n % 1000) + (k & 1));
          real(f, 20 + k, double(k >> 1));
          real(f, 30 + k, double(n % 7));
        }
        break;
      }
    }
    ++n;
  }
  pair(f, 0, "ENDSEC");
  pair(f, 0, "EOF");
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--write") {
    if (argc < 3) {
      std::fprintf(stderr, "usage: dxf_bench --write PATH [megabytes]\n");
      return 2;
    }
    long long mb = argc > 3 ? std::atoll(argv[3]) : 50;
    if (mb <= 0) mb = 50;
    generate(argv[2], mb * 1000000);
    return 0;
  }
  long long megabytes = argc > 1 ? std::atoll(argv[1]) : 50;
  if (megabytes <= 0) megabytes = 50;
  const char* tmp = std::getenv("TMPDIR");
  std::string path = argc > 2 ? argv[2] : std::string(tmp && *tmp ? tmp : "/tmp") + "/dxf_bench_drawing.dxf";
  generate(path, megabytes * 1000000);

  testkit::bench_host host;
  dxf::dxf_settings settings = dxf::default_dxf_settings();
  using clock = std::chrono::steady_clock;

  // Each pass runs five times; the fastest run counts (the others lose time
  // to whatever else the machine does).
  constexpr int runs = 5;
  // The pair reader alone.
  long long pairs = 0;
  double reader_seconds = 1e30;
  for (int run = 0; run < runs; ++run) {
    auto t0 = clock::now();
    if (dxf::init_session(&settings, path.c_str(), testkit::bench_count_request, &host) != 0) {
      std::fprintf(stderr, "cannot open %s\n", path.c_str());
      return 1;
    }
    pairs = 0;
    dxf::begin_parse();  // a context for the pairs to be stored into
    while (dxf::read_pair() != dxf::group_end) ++pairs;
    dxf::end_parse();
    dxf::end_session();
    reader_seconds = std::min(reader_seconds, std::chrono::duration<double>(clock::now() - t0).count());
  }

  // The whole import.
  qlong status = 0;
  double size = 0, seconds = 1e30;
  for (int run = 0; run < runs; ++run) {
    testkit::bench_tally() = testkit::bench_counts{};
    auto t0 = clock::now();
    if (dxf::init_session(&settings, path.c_str(), testkit::bench_count_request, &host) != 0) return 1;
    status = dxf::run_import_guarded();
    size = double(dxf::file_size);
    dxf::end_session();
    seconds = std::min(seconds, std::chrono::duration<double>(clock::now() - t0).count());
  }

  std::printf("file       %s (%.1f MB)\n", path.c_str(), size / 1e6);
  std::printf("pairs      %lld in %.3f s: %.1f MB/s\n", pairs, reader_seconds, size / 1e6 / reader_seconds);
  std::printf("import     status %d, %lld requests, %lld points in %.3f s: %.1f MB/s\n", int(status),
              testkit::bench_tally().requests, testkit::bench_tally().points, seconds, size / 1e6 / seconds);
  if (argc <= 2) std::remove(path.c_str());
  return status == 0 ? 0 : 1;
}
