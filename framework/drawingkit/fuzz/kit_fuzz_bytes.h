// The kit started for a fuzz target: the drawing it loads is a stream over
// the fuzzer's bytes (kit_fuzz_bytes), and the initialisation file a
// temporary one of its own.
#pragma once

#include "kit.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace kit_fuzz {

inline const uint8_t* bytes = nullptr;
inline size_t size = 0;

inline FILE* open_bytes(const char*) {
  // fmemopen refuses a zero-size buffer: an empty input is an empty file.
  static const char empty[1] = {0};
  return size ? fmemopen(const_cast<uint8_t*>(bytes), size, "rb") : fmemopen(const_cast<char*>(empty), 1, "r");
}

// Starts the kit once (DWG and DXF, R14 beta drawings accepted); false when
// it would not start.
inline bool started() {
  static bool ok = [] {
    char path[] = "/tmp/kit_fuzz_adinit_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return false;
    std::string line = KIT_INIT_FILE_SIGNATURE "\n";
    bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    kit_set_file_functions(open_bytes, kit_std_file_getc, kit_std_file_read, kit_std_file_seek, kit_std_file_close);
    short error;
    bool ok = written && kit_init(path, &error);
    unlink(path);
    kit_setup_dxf_read();
    kit_setup_dwg_read();
    kit_set_read_option();
    return ok;
  }();
  return ok;
}

// Loads the bytes as the drawing file; NULL with kit_last_error set.
inline kit_drawing* load(const uint8_t* data, size_t n, const char* path) {
  bytes = data;
  size = n;
  return kit_load_drawing(path, 1, 1);
}

}  // namespace kit_fuzz
