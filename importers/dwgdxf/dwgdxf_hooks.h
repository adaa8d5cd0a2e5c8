// The five file functions the kit reads the drawing with, and its critical
// error handler.
#pragma once

#include "kit.h"

namespace dwgdxf {

FILE* dwg_file_open(const char* path);
int dwg_file_getc(FILE* stream);
size_t dwg_file_read(void* buffer, size_t count, size_t size, FILE* stream);
int dwg_file_seek(FILE* stream, long offset, int origin);
int dwg_file_close(FILE* stream);
short on_kit_critical_error(short code);

}  // namespace dwgdxf
