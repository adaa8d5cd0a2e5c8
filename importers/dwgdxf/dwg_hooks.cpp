// The file functions the kit reads the drawing with. The drawing is opened
// binary, once, and only when it is a regular file (a pipe or device is never
// waited on). The thirteen hooks the kit calls by name are defined here too.
#include "dwg_hooks.h"

#include "import_support.h"

namespace dwgdxf {

FILE* dwg_file_open(const char* path) {
  std::FILE* file = nullptr;
  if (import_support::open_import_file(path, &file) != import_support::open_result::ok) return nullptr;
  return file;
}
int dwg_file_getc(FILE* stream) { return kit_std_file_getc(stream); }
size_t dwg_file_read(void* buffer, size_t count, size_t size, FILE* stream) {
  return kit_std_file_read(buffer, count, size, stream);
}
int dwg_file_seek(FILE* stream, long offset, int origin) { return kit_std_file_seek(stream, offset, origin); }
int dwg_file_close(FILE* stream) { return kit_std_file_close(stream); }

// The kit fails the load itself on a critical error; nothing is shown here.
short on_kit_critical_error(short) { return 0; }

}  // namespace dwgdxf

// The hooks the kit calls by name: the kit's sound forms.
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
