// Sound forms of the file functions and hooks (kit.h).
#include "kit.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

const size_t stream_buffer_size = 8192;

// Opened binary, with a fully buffered stream buffer of its own (the C
// library allocates it per stream and frees it on close).
FILE* open_binary(const char* path) {
  if (!path) return nullptr;
  FILE* f = std::fopen(path, "rb");
  if (f) std::setvbuf(f, nullptr, _IOFBF, stream_buffer_size);
  return f;
}

}  // namespace

FILE* kit_std_file_open(const char* path) { return open_binary(path); }
int kit_std_file_getc(FILE* stream) { return stream ? std::fgetc(stream) : EOF; }
size_t kit_std_file_read(void* buffer, size_t count, size_t size, FILE* stream) {
  if (!stream || !buffer) return 0;
  return std::fread(buffer, size, count, stream);
}
int kit_std_file_seek(FILE* stream, long offset, int origin) {
  return stream ? fseeko(stream, static_cast<off_t>(offset), origin) : -1;
}
int kit_std_file_close(FILE* stream) { return stream ? std::fclose(stream) : EOF; }

int kit_std_hook_eof(FILE* stream) { return stream ? std::feof(stream) : 1; }
int kit_std_hook_getc(FILE* stream) { return stream ? std::fgetc(stream) : EOF; }

// Reads one line into buffer (n bytes, NUL included): stops after a CR or an
// LF (kept in the buffer), when n - 1 bytes are stored, or at the end of the
// file; every byte read is kept, the unread rest of a long line stays in the
// stream. A CR LF or LF CR pair counts as one line end.
char* kit_std_hook_read_line(char* buffer, int n, FILE* stream) {
  if (!buffer || !stream || n <= 0) return nullptr;
  int c = std::fgetc(stream);
  if (c == EOF) return nullptr;
  int stored = 0;
  while (c != EOF) {
    if (stored >= n - 1) {
      std::ungetc(c, stream);
      break;
    }
    buffer[stored++] = static_cast<char>(c);
    if (c == '\r' || c == '\n') {
      int d = std::fgetc(stream);
      if (d != EOF && !((c == '\r' && d == '\n') || (c == '\n' && d == '\r'))) std::ungetc(d, stream);
      break;
    }
    c = std::fgetc(stream);
  }
  buffer[stored] = '\0';
  return buffer;
}

long kit_std_hook_file_length(FILE* stream) {
  if (!stream) return -1;
  off_t here = ftello(stream);
  if (here < 0 || fseeko(stream, 0, SEEK_END) != 0) return -1;
  off_t end = ftello(stream);
  if (fseeko(stream, here, SEEK_SET) != 0) return -1;
  return static_cast<long>(end);
}

FILE* kit_std_hook_open(const char* path) { return open_binary(path); }
size_t kit_std_hook_read(void* buffer, size_t size, size_t count, FILE* stream) {
  if (!stream || !buffer) return 0;
  return std::fread(buffer, size, count, stream);
}
long kit_std_hook_tell(FILE* stream) { return stream ? static_cast<long>(ftello(stream)) : -1; }
int kit_std_hook_access(const char* path, int mode) { return path ? ::access(path, mode) : -1; }
void* kit_std_hook_alloc(size_t size) { return std::malloc(size ? size : 1); }
void kit_std_hook_free(void* block) { std::free(block); }
short kit_std_hook_release(void* block) {
  std::free(block);
  return 1;
}
short kit_std_hook_move(void* destination, const void* source, size_t length) {
  if (length && destination && source) std::memmove(destination, source, length);
  return 1;
}
short kit_std_hook_true() { return 1; }
