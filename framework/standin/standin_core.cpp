// The stand-in's shared state, modules and libraries, string resources, file
// search, failure injection, the event log and reset.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include "standin_internal.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fnmatch.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace standin {

namespace {
// Each thread has its own code, so a failure in one never shows in another. Successful calls leave
// the old value in place, so it tells something only right after a call that failed.
thread_local DWORD last_error = 0;
constexpr std::size_t event_cap = 100000;  // oldest lines are dropped past it
}  // namespace

// Built on first use, so it also serves callers that run during static initialisation.
state& st() {
  static state* s = new state;  // never destroyed: handles outlive static destruction
  return *s;
}

void log_event(const std::string& line) {
  // Dropping from the front shifts the rest down: index 0 in standin_event is the oldest line
  // still held, not the first ever logged.
  auto& e = st().events;
  e.push_back(line);
  while (e.size() > event_cap) e.pop_front();
}

// True if at least one bit of the flag is set. Asking doesn't use the failure up; it stays in
// force until the flags are replaced or reset.
bool failing(unsigned flag) { return (st().failures & flag) != 0; }

std::string fmt_rect(const RECT& r) {
  // Four ints of at most 11 characters, five punctuation marks and the terminator need 50 bytes,
  // so nothing is cut.
  char b[80];
  std::snprintf(b, sizeof b, "(%d,%d,%d,%d)", int(r.left), int(r.top), int(r.right), int(r.bottom));
  return b;
}

std::string fmt_colour(COLORREF c) {
  char b[16];
  // The top byte is masked off to keep six digits: 0x12345678 prints as 0x345678.
  std::snprintf(b, sizeof b, "0x%06X", unsigned(c & 0xFFFFFFu));
  return b;
}

namespace {

void* link_map_of(void* dl) {
  struct link_map* lm = nullptr;
  if (!dl || dlinfo(dl, RTLD_DI_LINKMAP, &lm) != 0) return nullptr;
  return lm;
}

// A symbol of this module itself, not one found in its dependencies.
void* own_symbol(const standin_module* m, const char* name) {
  // A synthetic module has no library behind it, so it has no symbols and the loader isn't asked.
  if (!m->dl || !m->link_map || !name) return nullptr;
  dlerror();
  void* addr = dlsym(m->dl, name);
  if (!addr) return nullptr;
  Dl_info info;
  struct link_map* lm = nullptr;
  // dlsym on a handle also searches the library's dependencies. Mapping the address back to the
  // object that holds it, and comparing link maps, stops a library without a resource table from
  // taking over that of a library it links to.
  if (!dladdr1(addr, &info, reinterpret_cast<void**>(&lm), RTLD_DL_LINKMAP) || !lm) return nullptr;
  return lm == m->link_map ? addr : nullptr;
}

const standin_resources* own_resources(const standin_module* m) {
  void* p = own_symbol(m, STANDIN_RESOURCES_SYMBOL);
  // The symbol is a pointer variable, so its address is read through once more to get the table.
  // This happens once, when the module is registered.
  return p ? *static_cast<const standin_resources* const*>(p) : nullptr;
}

standin_module* add_module(std::unique_ptr<standin_module> m) {
  standin_module* raw = m.get();
  // The vector owns the record and the set answers validity checks, so both must be filled. When
  // the vector grows it moves the owning pointers, not the records, so raw stays good.
  st().modules.push_back(std::move(m));
  st().module_set.insert(raw);
  return raw;
}

std::string absolute_path(const char* path) {
  char buf[PATH_MAX];
  // realpath resolves links and needs the file to exist; an empty result means it failed.
  if (realpath(path, buf)) return buf;
  return std::string();
}

}  // namespace

standin_module* program_module() {
  // Runs once, on the first call. The functions that add modules call this first, so the program
  // is always the first entry. Nothing inside the lambda may call program_module again, as that
  // would re-enter the initialisation.
  static standin_module* program = [] {
    auto m = std::make_unique<standin_module>();
    m->program = true;
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink writes no terminator, so the length is passed on. If it fails the path stays empty.
    if (n > 0) m->path.assign(buf, std::size_t(n));
    m->dl = dlopen(nullptr, RTLD_NOW);
    m->link_map = link_map_of(m->dl);
    // The link map has to be set by now, because own_symbol compares against it.
    m->resources = own_resources(m.get());
    return add_module(std::move(m));
  }();
  return program;
}

standin_module* valid_module(HMODULE m) {
  program_module();
  if (!m) return nullptr;
  // The handle is looked up by value and not read through, so a stale or made-up one just yields
  // NULL. Callers for whom NULL means the program must choose that before calling.
  return st().module_set.count(m) ? m : nullptr;
}

}  // namespace standin

using namespace standin;

// ---- modules -------------------------------------------------------------------------

STANDIN_API DWORD GetLastError(void) { return last_error; }
STANDIN_API void SetLastError(DWORD code) { last_error = code; }

STANDIN_API HMODULE LoadLibraryExA(const char* path, void*, DWORD) {
  program_module();
  if (!path || !*path) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Different spellings of a path and links to one file come down to one name. A bare file name is
  // taken from the working directory, not from the loader's search path.
  std::string real = absolute_path(path);
  if (real.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Loading a library again returns the same handle, with no count kept. Synthetic modules are
  // passed over even if their path matches.
  for (auto& m : st().modules)
    if (m->dl && !m->program && m->path == real) return m.get();
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps this
  // library's symbols from resolving those of libraries loaded later.
  void* dl = dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  auto m = std::make_unique<standin_module>();
  m->path = real;
  m->dl = dl;
  m->link_map = link_map_of(dl);
  m->resources = own_resources(m.get());
  return add_module(std::move(m));
}

// Libraries stay loaded while the process lives, so that module handles and
// the resource tables they point to never dangle.
STANDIN_API BOOL FreeLibrary(HMODULE module) {
  if (!valid_module(module)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

STANDIN_API void* GetProcAddress(HMODULE module, const char* name) {
  standin_module* m = valid_module(module);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // By Win32 convention a value below 0x10000 is an ordinal, not a string, and must not be read as
  // one. Ordinals aren't supported here.
  if (!name || reinterpret_cast<std::uintptr_t>(name) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* p = own_symbol(m, name);
  if (!p) SetLastError(ERROR_PROC_NOT_FOUND);
  return p;
}

STANDIN_API DWORD GetModuleFileNameA(HMODULE module, char* out, DWORD size) {
  standin_module* m = module ? valid_module(module) : program_module();
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    if (out && size) out[0] = '\0';
    return 0;
  }
  if (failing(STANDIN_FAIL_MODULE_FILE_NAME)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    if (out && size) out[0] = '\0';
    return 0;
  }
  if (!out || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::size_t n = m->path.size();
  // The terminator needs a byte too. A 10-character path with size 10 gives 9 characters and
  // returns 10; with size 11 it fits and also returns 10. A result equal to size therefore means
  // it was cut.
  if (n >= size) {
    std::memcpy(out, m->path.data(), size - 1);
    out[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(out, m->path.c_str(), n + 1);
  return DWORD(n);
}

STANDIN_API HMODULE GetModuleHandleA(const char* path) {
  standin_module* program = program_module();
  if (!path) return program;
  std::string real = absolute_path(path);
  // The spelling as given is compared too, since a synthetic module's path needn't exist on disk.
  // The earliest match wins.
  for (auto& m : st().modules)
    if (m->path == path || (!real.empty() && m->path == real)) return m.get();
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

STANDIN_API void standin_set_module_resources(HMODULE module, const standin_resources* resources) {
  // The pointer is kept, not the table's contents, so the table must outlive its use. NULL takes
  // the strings and dialogs away; an unknown or NULL handle is ignored.
  if (standin_module* m = valid_module(module)) m->resources = resources;
}

// Each call makes a new module, even for a path already in use. With no library handle,
// GetProcAddress finds nothing in it.
STANDIN_API HMODULE standin_create_module(const char* path, const standin_resources* resources) {
  program_module();
  auto m = std::make_unique<standin_module>();
  if (path) m->path = path;
  m->resources = resources;
  return add_module(std::move(m));
}

STANDIN_API int LoadStringA(HINSTANCE module, UINT id, char* out, int size) {
  if (!out || size <= 0) return 0;
  // Emptied first, so the failures below leave a valid empty string.
  out[0] = '\0';
  standin_module* m = module ? valid_module(module) : program_module();
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const standin_resources* r = m->resources;
  if (r && r->strings) {
    for (std::size_t i = 0; i < r->nstrings; ++i) {
      const standin_string& s = r->strings[i];
      // An entry without text is skipped, so a later one with the same id can still match.
      if (UINT(s.id) != id || !s.text) continue;
      // Long text is cut without an error: "hello" with size 4 becomes "hel" and returns 3.
      std::size_t n = std::min<std::size_t>(std::strlen(s.text), std::size_t(size) - 1);
      std::memcpy(out, s.text, n);
      out[n] = '\0';
      if (n == 0) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return int(n);
    }
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return 0;
}

// ---- file search -------------------------------------------------------------------------

namespace {
void fill_find(const standin_find* f, WIN32_FIND_DATAA* data) {
  const std::string& name = f->names[f->next];
  std::memset(data, 0, sizeof *data);
  data->dwFileAttributes = f->attributes[f->next];
  // The zeroed buffer supplies the terminator. FindFirstFileA has already left out names too long
  // for the field.
  std::size_t n = std::min(name.size(), sizeof data->cFileName - 1);
  std::memcpy(data->cFileName, name.data(), n);
}
}  // namespace

STANDIN_API HANDLE_FIND FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) {
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FIND_HANDLE;
  }
  std::string all = pattern;
  std::size_t cut = all.rfind(OS_PATH_SEPARATOR);
  std::string folder = cut == std::string::npos ? std::string(".") : all.substr(0, cut);
  std::string name_pattern = cut == std::string::npos ? all : all.substr(cut + 1);
  if (folder.empty()) folder = std::string(1, OS_PATH_SEPARATOR);
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FIND_HANDLE;
  }
  std::vector<std::string> names;
  while (struct dirent* e = readdir(dir)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    if (std::strlen(e->d_name) >= sizeof data->cFileName) continue;
    if (fnmatch(name_pattern.c_str(), e->d_name, 0) == 0) names.push_back(e->d_name);
  }
  closedir(dir);
  // No match is a failure, so a find always holds at least one name and fill_find can read index
  // 0.
  if (names.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FIND_HANDLE;
  }
  // readdir has no set order; sorting makes results repeatable. The list is a snapshot, so files
  // created later don't appear.
  std::sort(names.begin(), names.end());  // char_traits<char> orders bytes as unsigned
  auto* f = new standin_find;
  f->names = std::move(names);
  for (const std::string& n : f->names) {
    struct stat sb;
    std::string full = folder + OS_PATH_SEPARATOR + n;
    // stat follows links, so a link to a folder counts as a folder. An entry that can't be
    // examined is reported as a normal file.
    bool dirent_is_dir = stat(full.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
    f->attributes.push_back(dirent_is_dir ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL);
  }
  st().finds.insert(f);
  fill_find(f, data);
  return f;
}

STANDIN_API BOOL FindNextFileA(HANDLE_FIND find, WIN32_FIND_DATAA* data) {
  if (!find || !st().finds.count(find) || !data) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // next is the entry last delivered. With three names it goes 0, 1, 2, then the next call fails
  // and parks it at 3, so further calls keep failing.
  if (find->next + 1 >= find->names.size()) {
    find->next = find->names.size();
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  ++find->next;
  fill_find(find, data);
  return TRUE;
}

STANDIN_API BOOL FindClose(HANDLE_FIND find) {
  // erase both checks and unregisters, so closing twice fails here and never reaches delete.
  if (!find || !st().finds.erase(find)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete find;
  return TRUE;
}

// ---- failures, events, reset ----------------------------------------------------------

STANDIN_API void standin_inject_failures(unsigned flags) { st().failures = flags; }

STANDIN_API int standin_event_count(void) { return int(st().events.size()); }

STANDIN_API const char* standin_event(int index) {
  auto& e = st().events;
  if (index < 0 || std::size_t(index) >= e.size()) return nullptr;
  // The text belongs to the log: the pointer holds until that line is dropped or the log is
  // cleared.
  return e[std::size_t(index)].c_str();
}

STANDIN_API void standin_clear_events(void) { st().events.clear(); }

STANDIN_API void standin_reset(void) {
  state& s = st();
  // Windows are only marked dead: no WM_DESTROY is sent and no procedure runs. Their pixels are
  // freed, since the records themselves stay. The desktop is kept.
  for (auto& w : s.windows) {
    if (w->desktop) continue;
    w->alive = false;
    w->canvas.clear();
    w->canvas.shrink_to_fit();
  }
  // Only the lookup by name is emptied; class_store still owns the records that dead windows point
  // to.
  s.classes.clear();
  s.queue.clear();
  for (auto& d : s.dcs) d->live = false;
  s.live_dcs = 0;
  for (auto& o : s.objects)
    if (!o->stock) o->live = false;
  s.live_objects = 0;
  s.scripts.clear();
  s.dialogs_run = 0;
  s.have_report = false;
  s.report = standin_dialog_report{};
  s.report_init.clear();
  s.report_end.clear();
  s.failures = 0;
  s.inset_l = 4;
  s.inset_t = 24;
  s.inset_r = 4;
  s.inset_b = 4;
  standin_set_screen(1024, 768);
  // Cleared last, so lines logged by the steps above go too. Modules and open finds are left as
  // they were.
  s.events.clear();
}
