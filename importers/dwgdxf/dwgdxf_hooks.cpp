// The file functions the kit reads the drawing with. The drawing is opened
// binary, once, and only when it is a regular file (a pipe or device is never
// waited on). The thirteen hooks the kit calls by name are defined here too.
#include "dwgdxf_hooks.h"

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
KIT_DEFINE_STD_HOOKS()
