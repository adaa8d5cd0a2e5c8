/*
 * Sits between the kit and the real file and memory calls, counting some of them and making reads
 * or allocations fail on demand. File calls arrive through the t_ functions once start() has
 * registered them; the dwg_hook_ functions are ordinary global functions. Both sides update the
 * one object c, which count() hands out by reference. A failure point is kept as an absolute call
 * number and compared with the running counter at each call. Nothing here locks, so use it from
 * one thread.
 */
#include "kit_test_hooks.h"

#include <cstdlib>
#include <cstring>

namespace kit_test {

namespace {

counters c;
long fail_alloc_at = -1;
long fail_read_at = -1;
long criticals = 0;
short critical_code = 0;
// Sizes of live blocks, held by malloc directly so that the map itself is
// not counted.
struct block_head {
  size_t size;
  // Makes the head two size_t long, 16 bytes where size_t is 8, so the address after it keeps
  // malloc's alignment.
  size_t pad;
};

short on_critical(short code) {
  ++criticals;
  critical_code = code;
  return 0;
}

FILE* t_open(const char* path) {
  ++c.file_opens;
  return kit_std_file_open(path);
}
int t_getc(FILE* f) { return kit_std_file_getc(f); }
size_t t_read(void* buffer, size_t count, size_t size, FILE* f) {
  // A failed read takes a number too, and returns 0 without touching the file.
  long n = c.file_reads++;
  if (fail_read_at >= 0 && n >= fail_read_at) return 0;
  return kit_std_file_read(buffer, count, size, f);
}
int t_seek(FILE* f, long offset, int origin) { return kit_std_file_seek(f, offset, origin); }
int t_close(FILE* f) {
  ++c.file_closes;
  return kit_std_file_close(f);
}

}  // namespace

counters& count() { return c; }
void reset_counts() {
  // Blocks held across a reset are freed later; starting from zero would drive live_blocks
  // negative and wrap the unsigned live_bytes.
  long live = c.live_blocks;
  size_t bytes = c.live_bytes;
  c = counters{};
  c.live_blocks = live;
  c.live_bytes = bytes;
  c.peak_bytes = bytes;
  fail_alloc_at = -1;
  fail_read_at = -1;
  criticals = 0;
  critical_code = 0;
}
// With 10 allocations made, n = 2 stores 12: numbers 10 and 11 succeed, 12 and later fail.
void fail_allocations_from(long n) { fail_alloc_at = n < 0 ? -1 : c.allocations + n; }
void fail_reads_from(long n) { fail_read_at = n < 0 ? -1 : c.file_reads + n; }
long critical_reports() { return criticals; }
short last_critical() { return critical_code; }

std::string plugin_init_file() { return std::string(KIT_PLUGIN_DIR) + "/adinit.dat"; }

bool start() {
  // Handler and file functions go in before kit_init, so that what it opens or reports through
  // them is counted.
  kit_set_critical_error_handler(on_critical);
  kit_set_file_functions(t_open, t_getc, t_read, t_seek, t_close);
  short error = 0;
  if (!kit_init(plugin_init_file().c_str(), &error)) return false;
  kit_setup_dwg_read();
  kit_setup_dxf_read();
  kit_set_read_option();
  return true;
}

}  // namespace kit_test

using kit_test::c;

int dwg_hook_eof(FILE* stream) { return kit_std_hook_eof(stream); }
int dwg_hook_getc(FILE* stream) { return kit_std_hook_getc(stream); }
char* dwg_hook_read_line(char* buffer, int n, FILE* stream) {
  ++c.hook_lines;
  return kit_std_hook_read_line(buffer, n, stream);
}
long dwg_hook_file_length(FILE* stream) { return kit_std_hook_file_length(stream); }
FILE* dwg_hook_open(const char* path) {
  ++c.hook_opens;
  return kit_std_hook_open(path);
}
size_t dwg_hook_read(void* buffer, size_t size, size_t count, FILE* stream) {
  return kit_std_hook_read(buffer, size, count, stream);
}
long dwg_hook_tell(FILE* stream) { return kit_std_hook_tell(stream); }
int dwg_hook_access(const char* path, int mode) { return kit_std_hook_access(path, mode); }
void* dwg_hook_alloc(size_t size) {
  long n = c.allocations++;
  if (kit_test::fail_alloc_at >= 0 && n >= kit_test::fail_alloc_at) return nullptr;
  auto* h = static_cast<kit_test::block_head*>(std::malloc(sizeof(kit_test::block_head) + size));
  if (!h) return nullptr;
  h->size = size;
  ++c.live_blocks;
  c.live_bytes += size;
  if (c.live_bytes > c.peak_bytes) c.peak_bytes = c.live_bytes;
  // The caller gets the address just past the head; dwg_hook_free steps back by one head, so it
  // may only be given pointers from here.
  return h + 1;
}
void dwg_hook_free(void* block) {
  if (!block) return;
  auto* h = static_cast<kit_test::block_head*>(block) - 1;
  ++c.frees;
  --c.live_blocks;
  c.live_bytes -= h->size;
  std::free(h);
}
short dwg_hook_release(void* block) {
  dwg_hook_free(block);
  return 1;
}
short dwg_hook_move(void* destination, const void* source, size_t length) {
  return kit_std_hook_move(destination, source, length);
}
short dwg_hook_true() { return kit_std_hook_true(); }
