// Writes examples/model.vmd: the small sample model of the tests, big-endian
// as a big-endian Varo writes it.
//   vmd_make_example importers/vmd/examples/model.vmd [--little]
#include "vmd_sample.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const bool little = argc == 3 && std::strcmp(argv[2], "--little") == 0;
  if (argc != 2 && !little) {
    std::fprintf(stderr, "usage: vmd_make_example FILE [--little]\n");
    return 2;
  }
  const vmd_test::bytes file = vmd_test::sample_file().write(!little);
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) return 1;
  const bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  return std::fclose(out) == 0 && ok ? 0 : 1;
}
