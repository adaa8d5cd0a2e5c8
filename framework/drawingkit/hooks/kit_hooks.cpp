// The kit's hooks over their sound forms, for programs that define none of
// their own (tools, benchmarks).
#include "kit.h"

int dwg_hook_eof(FILE* stream) { return kit_std_hook_eof(stream); }
int dwg_hook_getc(FILE* stream) { return kit_std_hook_getc(stream); }
char* dwg_hook_read_line(char* buffer, int n, FILE* stream) { return kit_std_hook_read_line(buffer, n, stream); }
long dwg_hook_file_length(FILE* stream) { return kit_std_hook_file_length(stream); }
FILE* dwg_hook_open(const char* path) { return kit_std_hook_open(path); }
size_t dwg_hook_read(void* buffer, size_t size, size_t count, FILE* stream) {
  return kit_std_hook_read(buffer, size, count, stream);
}
long dwg_hook_tell(FILE* stream) { return kit_std_hook_tell(stream); }
int dwg_hook_access(const char* path, int mode) { return kit_std_hook_access(path, mode); }
void* dwg_hook_alloc(size_t size) { return kit_std_hook_alloc(size); }
void dwg_hook_free(void* block) { kit_std_hook_free(block); }
short dwg_hook_release(void* block) { return kit_std_hook_release(block); }
short dwg_hook_move(void* destination, const void* source, size_t length) {
  return kit_std_hook_move(destination, source, length);
}
short dwg_hook_true() { return kit_std_hook_true(); }
