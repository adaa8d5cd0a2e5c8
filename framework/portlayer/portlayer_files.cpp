// portlayer: resource strings, string conversions, paths held in an os_spec,
// plug-in discovery and loading, the file-dialog filter list, and the
// resource_focus class. Every copy into a caller's buffer is bounded by the
// size that buffer is documented to have.
#include "portlayer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t path_size = 260;   // full paths: 259 characters and a NUL
constexpr std::size_t name_size = 512;   // names and texts: 511 characters and a NUL
constexpr std::size_t filter_size = 2048;
constexpr std::size_t folder_limit = 254;  // longest folder path searched, exclusive

// The part of path after its last separator; the whole path when it has none.
const char* file_part(const char* path) {
  const char* cut = std::strrchr(path, OS_PATH_SEPARATOR);
  return cut ? cut + 1 : path;
}

// Copies at most size - 1 characters of s and fills the rest of `size` bytes with NULs.
void copy_filled(char* out, const char* s, std::size_t size) {
  std::size_t n = std::min(std::strlen(s), size - 1);
  std::memcpy(out, s, n);
  std::memset(out + n, 0, size - n);
}

// The module's full path, or "" when it cannot be read whole.
std::string module_path(HMODULE module) {
  char buf[4096];
  DWORD n = GetModuleFileNameA(module, buf, sizeof buf);
  if (n == 0 || n >= sizeof buf) return std::string();
  return std::string(buf, n);
}

}  // namespace

// ---- strings ------------------------------------------------------------------------

PORTLAYER_API qlong os_get_ind_string(HINSTANCE instance, qlong id, qlong index, char* text) {
  if (!text) return 11;
  text[0] = '\0';
  // Resource ids have 16 bits: a sum beyond them names no string (it is not wrapped).
  const std::int64_t which = std::int64_t(id) + index;
  if (which < 0 || which > 0xFFFF) return 11;
  int n = LoadStringA(instance, UINT(which), text, int(name_size));
  return n > 0 ? 0 : 11;
}

PORTLAYER_API qlong os_get_string_255(HINSTANCE instance, qlong id, char* text) {
  return os_get_ind_string(instance, id, 0, text);
}

PORTLAYER_API char* os_copy_c2cstr(char* destination, const char* source) {
  if (!destination) return destination;
  if (!source) {
    destination[0] = '\0';
    return destination;
  }
  std::memmove(destination, source, std::strlen(source) + 1);
  return destination;
}

PORTLAYER_API char* os_name(char* destination, const char* source) { return os_copy_c2cstr(destination, source); }

PORTLAYER_API void os_copy_p2cstr(char* destination, const unsigned char* source, qulong size) {
  if (!destination || size == 0) return;
  std::size_t n = source ? std::min<std::size_t>(source[0], std::size_t(size) - 1) : 0;
  if (n) std::memmove(destination, source + 1, n);
  destination[n] = '\0';
}

PORTLAYER_API unsigned char* os_copy_c2pstr(unsigned char* destination, const char* source, qlong size) {
  if (!destination || size <= 0) return destination;
  std::size_t limit = std::min<std::size_t>(std::size_t(size) - 1, 255);
  std::size_t n = 0;
  if (source)
    while (n < limit && source[n]) ++n;
  if (n) std::memmove(destination + 1, source, n);
  destination[0] = static_cast<unsigned char>(n);
  return destination;
}

// ---- paths --------------------------------------------------------------------------

PORTLAYER_API qlong os_full_path_name(os_spec* spec, char* out) {
  if (!out) return 11;
  std::memset(out, 0, path_size);
  if (!spec || !spec->path) return 11;
  std::size_t n = std::strlen(spec->path);
  if (n >= path_size) return 11;  // a cut path would name another file
  std::memcpy(out, spec->path, n);
  return 0;
}

PORTLAYER_API char* os_full_name_from_spec(qlong, os_spec* spec, char* out) {
  if (!out) return out;
  out[0] = '\0';
  if (!spec || !spec->path) return out;
  std::size_t n = std::strlen(spec->path);
  if (n >= path_size) return out;
  std::memcpy(out, spec->path, n + 1);
  return out;
}

PORTLAYER_API void os_short_name_from_spec(os_spec* spec, char* out) {
  if (!out || !spec || !spec->path) return;
  const char* cut = std::strrchr(spec->path, OS_PATH_SEPARATOR);
  if (!cut) return;
  copy_filled(out, cut + 1, name_size);
}

PORTLAYER_API void os_get_module_file_name(HMODULE module, char* out) {
  if (!out) return;
  std::memset(out, 0, name_size);
  std::string path = module_path(module);
  if (path.empty()) return;
  copy_filled(out, file_part(path.c_str()), name_size);
}

PORTLAYER_API qlong os_get_plug_folder_spec(HMODULE module, const char* sub_path, os_spec* out) {
  if (!out) return 11;
  out->path = nullptr;
  std::string path = module_path(module);
  if (path.empty()) return 11;
  std::string joined;
  std::size_t cut = path.rfind(OS_PATH_SEPARATOR);
  if (cut != std::string::npos) joined = path.substr(0, cut + 1) + (sub_path ? sub_path : "");
  if (joined.size() >= path_size) return 11;  // would not fit a full path buffer
  char* copy = static_cast<char*>(std::malloc(joined.size() + 1));
  if (!copy) return 11;
  std::memcpy(copy, joined.c_str(), joined.size() + 1);
  out->path = copy;
  return 0;
}

PORTLAYER_API qlong os_build_path(void) { return 1; }
PORTLAYER_API qlong os_get_appli_dir_id(void) { return 0; }
PORTLAYER_API qlong os_get_folder_dir_id(void) { return 0; }

// ---- plug-in discovery and loading ------------------------------------------------------

PORTLAYER_API void os_folder_browser(os_spec* folder, os_folder_callback callback, qlong user) {
  if (!folder || !folder->path || !callback) return;
  std::string base = folder->path;
  if (base.size() >= folder_limit) return;
  std::string pattern = base + OS_PATH_SEPARATOR + "*.plg";
  WIN32_FIND_DATAA data;
  HANDLE_FIND find = FindFirstFileA(pattern.c_str(), &data);
  if (find == INVALID_FIND_HANDLE) return;
  do {
    std::string joined = base + OS_PATH_SEPARATOR + data.cFileName;
    os_spec* spec = nullptr;
    if (joined.size() < path_size) {
      spec = static_cast<os_spec*>(std::malloc(sizeof(os_spec)));
      char* copy = static_cast<char*>(std::malloc(joined.size() + 1));
      if (spec && copy) {
        std::memcpy(copy, joined.c_str(), joined.size() + 1);
        spec->path = copy;
      } else {
        std::free(spec);
        std::free(copy);
        spec = nullptr;
      }
    }
    callback(spec, user);
  } while (FindNextFileA(find, &data));
  FindClose(find);
}

PORTLAYER_API qlong os_get_dll(os_spec* file, void** entry, HINSTANCE* module, char* error_text) {
  if (entry) *entry = nullptr;
  if (module) *module = nullptr;
  HMODULE m = nullptr;
  void* e = nullptr;
  if (file && file->path) {
    m = LoadLibraryExA(file->path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (m) e = GetProcAddress(m, "main_entry");
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
  }
  if (module) *module = m;
  if (entry) *entry = e;
  if (m && e) return 0;
  if (error_text) std::snprintf(error_text, OS_ERROR_TEXT_SIZE, "%u", unsigned(GetLastError()));
  return 8;
}

PORTLAYER_API void os_add_filter(char* list, qlong* count, qulong, qulong extension, const char* description) {
  if (!list || !description) return;
  // The end is the NUL that follows the last string; a list not ended inside
  // its buffer is left alone.
  std::size_t end = 0;
  while (end < filter_size && list[end]) {
    const void* nul = std::memchr(list + end, '\0', filter_size - end);
    if (!nul) return;
    end = std::size_t(static_cast<const char*>(nul) - list) + 1;
  }
  if (end >= filter_size) return;
  std::int64_t length = std::int64_t(std::strlen(description));
  if (std::int64_t(end) >= std::int64_t(filter_size - 8) - length) return;
  char* p = list + end;
  std::memcpy(p, description, std::size_t(length) + 1);
  p += length + 1;
  *p++ = '*';
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = char((extension >> shift) & 0xFF);
    if (!c) break;  // a NUL inside the pattern would end the list early
    *p++ = c;
  }
  *p++ = '\0';
  *p = '\0';
  if (count) ++*count;
}

// ---- resource_focus and the module entry ------------------------------------------------

resource_focus::resource_focus(HINSTANCE) {}
resource_focus::resource_focus(const resource_focus& other) : field_a(other.field_a), field_b(other.field_b) {}
resource_focus& resource_focus::operator=(const resource_focus& other) {
  field_a = other.field_a;
  field_b = other.field_b;
  return *this;
}
resource_focus::~resource_focus() {}
qlong resource_focus::has_resource(qulong, qlong) { return 1; }

PORTLAYER_API void main_entry(void) {}
