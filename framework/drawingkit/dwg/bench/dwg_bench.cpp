// Loads the largest DWG drawings of the corpus repeatedly through the kit
// and prints the load rate and the memory held.
//   dwg_bench [corpus folder] [repeats]
// Memory: the peak of the bytes allocated through dwg_hook_alloc during one
// load (the file buffer included), and what the loaded drawing keeps, as
// counted by the kit's test hooks.
#include "dwg_file.h"
#include "dwg_loader.h"
#include "kit.h"
#include "kit_test_hooks.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "";
  if (dir.empty()) {
    const char* env = std::getenv("QUILAN_CORPUS_DIR");
    dir = env ? env : "../shared/corpus";
  }
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 200;
  const char* files[] = {"libredwg_example_2000.dwg", "libredwg_example_r13.dwg", "libredwg_example_r14.dwg",
                         "ixmilia_R14.dwg", "libredwg_2000_entities-3d.dwg"};

  if (!kit_test::start()) {
    std::fprintf(stderr, "the kit did not start with %s\n", kit_test::plugin_init_file().c_str());
    return 1;
  }

  std::printf("%-28s %9s %8s %8s %11s %11s %11s %9s %9s\n", "file", "bytes", "objects", "entities", "kit MB/s",
              "decode MB/s", "us/object", "peak/size", "kept/size");
  for (const char* name : files) {
    std::string path = dir + "/dwg/" + name;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
      std::printf("%-28s missing\n", name);
      continue;
    }
    std::vector<unsigned char> bytes;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    const double mb = static_cast<double>(bytes.size()) / 1e6;

    // One load through the kit for the memory figures.
    kit_test::reset_counts();
    kit_drawing* d = kit_load_drawing(path.c_str(), 1, 1);
    if (!d) {
      std::printf("%-28s load failed: %s\n", name, kit_error_text(kit_last_error()));
      continue;
    }
    const size_t kept = kit_test::count().live_bytes, top = kit_test::count().peak_bytes;
    size_t objects = 0;  // model-space entities
    kit_handle ms;
    if (kit_header_block_handle(d, &ms, KIT_MODEL_SPACE)) objects = static_cast<size_t>(kit_block_entity_count(d, ms));
    kit_unload_drawing(d);

    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) {
      kit_drawing* x = kit_load_drawing(path.c_str(), 1, 1);
      if (!x) return 1;
      kit_unload_drawing(x);
    }
    auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) {
      kit_drawing x;
      short e = 0;
      if (!dwgkit::dwg_load_memory(bytes.data(), bytes.size(), x, &e)) return 1;
    }
    auto t2 = std::chrono::steady_clock::now();
    const double kit_s = std::chrono::duration<double>(t1 - t0).count() / repeats;
    const double dec_s = std::chrono::duration<double>(t2 - t1).count() / repeats;
    dwgkit::dwg_file file;
    file.open(bytes.data(), bytes.size());
    const size_t in_map = file.map().size();
    std::printf("%-28s %9zu %8zu %8zu %11.1f %11.1f %11.3f %9.2f %9.2f\n", name, bytes.size(), in_map, objects,
                mb / kit_s, mb / dec_s, dec_s * 1e6 / static_cast<double>(in_map ? in_map : 1),
                static_cast<double>(top) / static_cast<double>(bytes.size()),
                static_cast<double>(kept) / static_cast<double>(bytes.size()));
  }
  kit_shutdown();
  return 0;
}
