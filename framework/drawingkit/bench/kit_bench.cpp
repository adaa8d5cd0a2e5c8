// Loads a large generated R2000 drawing, ASCII and binary, and prints the
// speed (MB of file per second) and the memory the loaded drawing holds
// against the file's size.
//   kit_bench [megabytes of ASCII DXF, default 100]
#include "kit.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>

namespace {

// The allocation hooks below keep both counters: live_bytes sums the requested sizes not yet
// freed, peak_bytes is its highest value since seconds_to_load last reset it. Block heads and
// malloc's own overhead are not counted. Nothing synchronises them, so allocation has to stay on
// one thread.
size_t live_bytes = 0, peak_bytes = 0;
// Sits in front of each block so that dwg_hook_free can learn its size. With an 8-byte size_t the
// pad makes it 16 bytes, which keeps malloc's 16-byte alignment for the pointer handed out.
struct block_head {
  size_t size, pad;
};

// Writes a DXF group by group, as ASCII or as binary (two-byte codes).
class writer {
 public:
  explicit writer(bool binary) : binary_(binary) {
    // The text, CR, LF and 0x1A are 21 bytes; with the NUL the signature is 22 bytes long.
    if (binary_) out_.append("AutoCAD Binary DXF\r\n\x1a", 21), out_.push_back('\0');
  }
  // The value ends at a NUL in binary and at a newline in ASCII, so it must contain neither.
  void s(int code, const char* v) {
    if (binary_) {
      put_code(code);
      out_ += v;
      out_.push_back('\0');
    } else {
      char b[32];
      std::snprintf(b, sizeof b, "%3d\n", code);
      out_ += b;
      out_ += v;
      out_ += '\n';
    }
  }
  // Handles are hexadecimal text in both forms, hence the detour through s(): 31 is written as
  // "1F".
  void h(int code, unsigned long long v) {
    char b[32];
    std::snprintf(b, sizeof b, "%llX", v);
    s(code, b);
  }
  // Binary keeps the double's bytes in machine order, which fits the format on a little-endian
  // machine. ASCII rounds to ten significant digits.
  void r(int code, double v) {
    if (binary_) {
      put_code(code);
      char b[8];
      std::memcpy(b, &v, 8);
      out_.append(b, 8);
    } else {
      char b[48];
      std::snprintf(b, sizeof b, "%3d\n%.10g\n", code, v);
      out_ += b;
    }
  }
  void i(int code, int v) {
    if (binary_) {
      put_code(code);
      // Codes 90 to 99 carry 32-bit integers, the other codes passed here 16-bit ones: i(90, 8)
      // writes 08 00 00 00, i(70, 1) writes 01 00.
      int n = (code >= 90 && code <= 99) ? 4 : 2;
      for (int k = 0; k < n; ++k) out_.push_back(static_cast<char>((v >> (8 * k)) & 255));
    } else {
      char b[48];
      std::snprintf(b, sizeof b, "%3d\n%6d\n", code, v);
      out_ += b;
    }
  }
  // DXF numbers y and z 10 and 20 above x, so p(11, ...) writes groups 11, 21 and 31.
  void p(int code, double x, double y, double z) {
    r(code, x);
    r(code + 10, y);
    r(code + 20, z);
  }
  std::string& text() { return out_; }

 private:
  // Low byte first: 330 is 0x14A and becomes 4A 01.
  void put_code(int code) {
    out_.push_back(static_cast<char>(code & 255));
    out_.push_back(static_cast<char>(code >> 8));
  }
  bool binary_;
  std::string out_;
};

// Writes the groups common to the entities and uses up one handle through the reference. The owner
// is the model space record 0x1F that drawing() declares; the caller must add the type's own
// groups next, under the subclass marker.
void entity(writer& w, const char* type, unsigned long long& handle, const char* subclass, const char* layer) {
  w.s(0, type);
  w.h(5, handle++);
  w.h(330, 0x1F);
  w.s(100, "AcDbEntity");
  w.s(8, layer);
  w.s(100, subclass);
}

// Generates until the text reaches target bytes and reports the entities written. The seed is
// fixed, so repeated runs of one build load the same drawing.
std::string drawing(bool binary, size_t target, size_t* entities) {
  writer w(binary);
  std::mt19937 random(1);
  std::uniform_real_distribution<double> u(-5000.0, 5000.0);
  const char* layers[] = {"0", "WALLS", "DOORS", "FURNITURE", "TEXT", "DIMENSIONS"};
  // The seed handle has to be written before any handle is given out, so it is a fixed value far
  // above the first entity handle, 0x1000.
  w.s(0, "SECTION"), w.s(2, "HEADER"), w.s(9, "$ACADVER"), w.s(1, "AC1015"), w.s(9, "$HANDSEED"), w.h(5, 0xFFFFFF);
  w.s(0, "ENDSEC");
  w.s(0, "SECTION"), w.s(2, "TABLES");
  w.s(0, "TABLE"), w.s(2, "LAYER"), w.h(5, 2), w.i(70, 6);
  unsigned long long handle = 0x100;
  for (const char* l : layers) {
    w.s(0, "LAYER"), w.h(5, handle++), w.s(100, "AcDbSymbolTableRecord"), w.s(100, "AcDbLayerTableRecord");
    // The handle has already moved on here: the first layer has 0x100, and 257 % 7 = 5 gives
    // colour 6. The result stays within 1 to 7, and a positive colour means the layer is on.
    w.s(2, l), w.i(70, 0), w.i(62, 1 + static_cast<int>(handle % 7)), w.s(6, "CONTINUOUS");
  }
  w.s(0, "ENDTAB");
  w.s(0, "TABLE"), w.s(2, "BLOCK_RECORD"), w.h(5, 1);
  w.s(0, "BLOCK_RECORD"), w.h(5, 0x1F), w.s(2, "*Model_Space");
  w.s(0, "BLOCK_RECORD"), w.h(5, 0x20), w.s(2, "CHAIR");
  w.s(0, "ENDTAB"), w.s(0, "ENDSEC");
  w.s(0, "SECTION"), w.s(2, "BLOCKS");
  w.s(0, "BLOCK"), w.h(5, 0x21), w.h(330, 0x20), w.s(8, "0"), w.s(2, "CHAIR"), w.i(70, 0), w.p(10, 0, 0, 0);
  w.s(0, "LINE"), w.h(5, 0x22), w.h(330, 0x20), w.s(8, "0"), w.p(10, 0, 0, 0), w.p(11, 1, 1, 0);
  w.s(0, "ENDBLK"), w.h(5, 0x23), w.h(330, 0x20), w.s(8, "0");
  w.s(0, "ENDSEC");
  w.s(0, "SECTION"), w.s(2, "ENTITIES");
  // Starts clear of the layers' 0x100 to 0x105 and the block handles 0x1F to 0x23.
  handle = 0x1000;
  size_t n = 0;
  // Tested between entities, so the text passes the target by at most one entity, with its
  // vertices, plus the closing groups.
  while (w.text().size() < target) {
    const char* layer = layers[n % 6];
    switch (n % 10) {
      case 0:
      case 1:
      case 2:
        entity(w, "LINE", handle, "AcDbLine", layer);
        w.p(10, u(random), u(random), 0), w.p(11, u(random), u(random), 0);
        break;
      case 3:
        entity(w, "CIRCLE", handle, "AcDbCircle", layer);
        w.p(10, u(random), u(random), 0), w.r(40, std::fabs(u(random)));
        break;
      case 4:
        entity(w, "ARC", handle, "AcDbCircle", layer);
        w.p(10, u(random), u(random), 0), w.r(40, std::fabs(u(random))), w.s(100, "AcDbArc");
        w.r(50, 10), w.r(51, 200);
        break;
      case 5: {
        entity(w, "LWPOLYLINE", handle, "AcDbPolyline", layer);
        w.i(90, 8), w.i(70, 1), w.r(43, 0);
        // Vertices 0, 3 and 6 get a bulge, so the outline mixes arcs with straight segments.
        for (int k = 0; k < 8; ++k) w.r(10, u(random)), w.r(20, u(random)), w.r(42, k % 3 ? 0.0 : 0.4);
        break;
      }
      case 6:
        entity(w, "TEXT", handle, "AcDbText", layer);
        w.p(10, u(random), u(random), 0), w.r(40, 2.5), w.s(1, "A room label"), w.s(100, "AcDbText");
        break;
      case 7:
        entity(w, "INSERT", handle, "AcDbBlockReference", layer);
        w.s(2, "CHAIR"), w.p(10, u(random), u(random), 0), w.r(41, 2), w.r(42, 2), w.r(43, 2), w.r(50, 45);
        break;
      case 8: {
        entity(w, "POLYLINE", handle, "AcDb2dPolyline", layer);
        w.i(66, 1), w.p(10, 0, 0, 0), w.i(70, 0);
        for (int k = 0; k < 4; ++k) {
          entity(w, "VERTEX", handle, "AcDbVertex", layer);
          w.s(100, "AcDb2dVertex"), w.p(10, u(random), u(random), 0);
        }
        // The owner is the POLYLINE: it, four vertices and this SEQEND took six handles. A
        // polyline at 0x1008 has its SEQEND at 0x100D, leaving handle at 0x100E, and 0x100E - 6 =
        // 0x1008.
        w.s(0, "SEQEND"), w.h(5, handle++), w.h(330, handle - 6), w.s(100, "AcDbEntity"), w.s(8, layer);
        // The four vertices and the SEQEND count as entities as well; the polyline itself is added
        // by the shared ++n.
        n += 5;
        break;
      }
      case 9:
        entity(w, "3DFACE", handle, "AcDbFace", layer);
        for (int k = 0; k < 4; ++k) w.p(10 + k, u(random), u(random), u(random));
        break;
    }
    ++n;
  }
  w.s(0, "ENDSEC"), w.s(0, "EOF");
  *entities = n;
  // text() returns a reference, so without the move the whole drawing would be copied.
  return std::move(w.text());
}

// Returns the fastest of three loads, which filters out disturbance by other work on the machine.
// The memory figures and the count come from the last round. A failed load ends the program.
double seconds_to_load(const char* path, size_t* memory, size_t* peak, size_t* count) {
  double best = 1e30;
  for (int round = 0; round < 3; ++round) {
    // Pulls the peak down to the present level, or an earlier round's peak would hide this one's.
    peak_bytes = live_bytes;
    size_t before = live_bytes;
    auto t0 = std::chrono::steady_clock::now();
    kit_drawing* d = kit_load_drawing(path, 1, 1);
    auto t1 = std::chrono::steady_clock::now();
    if (!d) {
      std::fprintf(stderr, "load failed: %s\n", kit_error_text(kit_last_error()));
      std::exit(1);
    }
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    *memory = live_bytes - before;
    *peak = peak_bytes - before;
    kit_handle ms;
    kit_header_block_handle(d, &ms, KIT_MODEL_SPACE);
    *count = static_cast<size_t>(kit_block_entity_count(d, ms));
    // Unloading must wait until the memory and the count are taken, as it frees what they measure.
    kit_unload_drawing(d);
  }
  return best;
}

}  // namespace

int dwg_hook_eof(FILE* s) { return kit_std_hook_eof(s); }
int dwg_hook_getc(FILE* s) { return kit_std_hook_getc(s); }
char* dwg_hook_read_line(char* b, int n, FILE* s) { return kit_std_hook_read_line(b, n, s); }
long dwg_hook_file_length(FILE* s) { return kit_std_hook_file_length(s); }
FILE* dwg_hook_open(const char* p) { return kit_std_hook_open(p); }
size_t dwg_hook_read(void* b, size_t size, size_t count, FILE* s) { return kit_std_hook_read(b, size, count, s); }
long dwg_hook_tell(FILE* s) { return kit_std_hook_tell(s); }
int dwg_hook_access(const char* p, int m) { return kit_std_hook_access(p, m); }
// Counts only after malloc has succeeded, so a failed request leaves the counters as they were.
// The caller gets the address just behind the head.
void* dwg_hook_alloc(size_t size) {
  auto* h = static_cast<block_head*>(std::malloc(sizeof(block_head) + size));
  if (!h) return nullptr;
  h->size = size;
  live_bytes += size;
  if (live_bytes > peak_bytes) peak_bytes = live_bytes;
  return h + 1;
}
// Takes only pointers from dwg_hook_alloc, as it steps back to the head for the size.
void dwg_hook_free(void* block) {
  if (!block) return;
  auto* h = static_cast<block_head*>(block) - 1;
  live_bytes -= h->size;
  std::free(h);
}
short dwg_hook_release(void* b) {
  dwg_hook_free(b);
  return 1;
}
short dwg_hook_move(void* d, const void* s, size_t n) { return kit_std_hook_move(d, s, n); }
short dwg_hook_true() { return 1; }

int main(int argc, char** argv) {
  size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  kit_set_file_functions(kit_std_file_open, kit_std_file_getc, kit_std_file_read, kit_std_file_seek,
                         kit_std_file_close);
  std::string init = std::string(KIT_PLUGIN_DIR) + "/adinit.dat";
  short error;
  if (!kit_init(init.c_str(), &error)) {
    std::fprintf(stderr, "kit_init: %s\n", kit_error_text(error));
    return 1;
  }
  kit_setup_dxf_read();
  kit_setup_dwg_read();
  for (bool binary : {false, true}) {
    size_t entities = 0;
    // The shift makes the unit 2^20 bytes: 100 becomes 104857600. Both forms aim at the same size,
    // so their entity counts may differ.
    std::string text = drawing(binary, megabytes << 20, &entities);
    // mkstemp overwrites the X's in place, which needs a writable array and a new template for
    // each round.
    char path[] = "/tmp/kit_bench_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 1;
    close(fd);
    size_t memory = 0, peak = 0, count = 0;
    double s = seconds_to_load(path, &memory, &peak, &count);
    double mb = text.size() / 1048576.0;
    std::printf("%s DXF R2000: %.1f MB, %zu entities (%zu loaded): %.3f s, %.0f MB/s; drawing %.1f MB = %.2f x the file "
                "(peak while loading %.2f x)\n",
                binary ? "binary" : "ASCII ", mb, entities, count, s, mb / s, memory / 1048576.0,
                memory / static_cast<double>(text.size()), peak / static_cast<double>(text.size()));
    std::remove(path);
  }
  kit_shutdown();
  return 0;
}
