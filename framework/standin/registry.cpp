// Registry of the stand-in: keys and values kept in a per-user text file
// (format in winstandin_registry.h), read when a key is opened. An open key
// holds its own copy of the values, so later changes of the file do not
// disturb an enumeration.
#include "winstandin_registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

// Holds one value as raw bytes, whatever its type: for REG_SZ and REG_EXPAND_SZ lines the
// terminating NUL is part of data and counts in its size. An empty name marks the key's default
// value.
struct standin_registry_value {
  std::string name;
  DWORD type = REG_NONE;
  std::vector<unsigned char> data;
};

// What an HKEY points to unless it is one of the root constants. RegOpenKeyExA allocates it and
// RegCloseKey frees it; path serves as the base when a further key is opened relative to this one.
struct standin_hkey {
  std::string path;  // root name, '\', parts; upper case
  std::vector<standin_registry_value> values;
};

namespace {

constexpr long max_registry_file = 1 << 20;

// Guards open_keys and the key objects in it. It is not recursive, so the helpers below take no
// lock and rely on the exported functions to hold it.
std::mutex registry_mutex;
std::set<standin_hkey*> open_keys;

// Folds ASCII letters only, independent of the locale. Bytes of UTF-8 sequences pass unchanged, so
// accented letters must match exactly.
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool same_text_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// Compares the handle's numeric value and never reads through it, because the root constants are
// not pointers to a standin_hkey. Returns null for every other handle, which callers use to tell
// roots from opened keys.
const char* root_name(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
  if (key == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (key == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  return nullptr;
}

// Upper case, '/' as '\', no empty parts; the first part is the root's long name.
// Returns false for an unknown root.
bool normalise_key_path(const std::string& text, std::string* out) {
  // Splitting into parts makes different spellings compare equal: "HKLM/Software//Vendor\" becomes
  // "HKEY_LOCAL_MACHINE\SOFTWARE\VENDOR". load_key compares paths byte by byte and depends on both
  // sides having gone through here.
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += upper(c);
    }
  }
  if (!part.empty()) parts.push_back(part);
  if (parts.empty()) return false;
  if (parts[0] == "HKCR") parts[0] = "HKEY_CLASSES_ROOT";
  if (parts[0] == "HKCU") parts[0] = "HKEY_CURRENT_USER";
  if (parts[0] == "HKLM") parts[0] = "HKEY_LOCAL_MACHINE";
  if (parts[0] != "HKEY_CLASSES_ROOT" && parts[0] != "HKEY_CURRENT_USER" && parts[0] != "HKEY_LOCAL_MACHINE")
    return false;
  out->clear();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) *out += '\\';
    *out += parts[i];
  }
  return true;
}

// Picks a location by the environment alone, without checking that the file exists: a set
// QUILAN_REGISTRY_FILE naming a missing file does not fall through to the next choice. A relative
// XDG_CONFIG_HOME is passed over in favour of HOME.
std::string registry_file_path() {
  const char* file = std::getenv("QUILAN_REGISTRY_FILE");
  if (file && *file) return file;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::string(config) + "/quilan/registry.txt";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.config/quilan/registry.txt";
  return std::string();
}

// On false, text may hold part of the file, so the caller must not use it.
bool read_file(const std::string& path, std::string* text) {
  if (path.empty()) return false;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  text->clear();
  char buffer[4096];
  std::size_t got;
  bool ok = true;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    // Tested before appending, so text never grows past the limit; a file of exactly 1048576 bytes
    // is still accepted.
    if (text->size() + got > std::size_t(max_registry_file)) {
      ok = false;
      break;
    }
    text->append(buffer, got);
  }
  if (std::ferror(f)) ok = false;
  std::fclose(f);
  return ok;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = upper(c);
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "01,02,ff" (blanks allowed around the bytes); false on anything else.
bool parse_hex_bytes(const std::string& text, std::vector<unsigned char>* out) {
  out->clear();
  std::size_t i = 0, n = text.size();
  auto skip_blanks = [&] {
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  skip_blanks();
  // Nothing but blanks is valid and gives a value with zero bytes.
  if (i == n) return true;
  for (;;) {
    skip_blanks();
    // Reached at the end of the text only after a comma, so a trailing comma as in "01," is
    // rejected.
    if (i >= n) return false;
    int hi = i < n ? hex_digit(text[i]) : -1;
    int lo = i + 1 < n ? hex_digit(text[i + 1]) : -1;
    if (hi < 0) return false;
    // "1, 2f" gives the bytes 0x01 and 0x2f. A third digit is not absorbed: "123" reads 0x12, then
    // fails because '3' is not a comma.
    if (lo < 0) {  // a single digit
      out->push_back((unsigned char)hi);
      i += 1;
    } else {
      out->push_back((unsigned char)(hi * 16 + lo));
      i += 2;
    }
    skip_blanks();
    if (i == n) return true;
    if (text[i] != ',') return false;
    ++i;
  }
}

// The data part after '=': false when it does not parse.
bool parse_value_data(const std::string& text, standin_registry_value* value) {
  auto starts = [&](const char* prefix) { return text.compare(0, std::strlen(prefix), prefix) == 0; };
  if (starts("sz:") || starts("expand_sz:")) {
    value->type = starts("sz:") ? REG_SZ : REG_EXPAND_SZ;
    // The first ':' is the one that ends the prefix, so later colons stay in the text: "sz:a:b"
    // stores "a:b" and a NUL, 4 bytes.
    std::string s = text.substr(text.find(':') + 1);
    value->data.assign(s.begin(), s.end());
    value->data.push_back(0);
    return true;
  }
  if (starts("dword:")) {
    std::string digits = text.substr(6);
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.pop_back();
    // Eight hex digits fill 32 bits exactly, so the accumulation below cannot overflow.
    if (digits.empty() || digits.size() > 8) return false;
    std::uint32_t v = 0;
    for (char c : digits) {
      int d = hex_digit(c);
      if (d < 0) return false;
      v = v * 16 + std::uint32_t(d);
    }
    value->type = REG_DWORD;
    // Stored low byte first whatever the host's byte order: "dword:0000002a" gives 2a 00 00 00.
    value->data = {(unsigned char)(v & 0xFF), (unsigned char)((v >> 8) & 0xFF), (unsigned char)((v >> 16) & 0xFF),
                   (unsigned char)(v >> 24)};
    return true;
  }
  if (starts("hex:")) {
    value->type = REG_BINARY;
    return parse_hex_bytes(text.substr(4), &value->data);
  }
  if (starts("hex(")) {
    std::size_t close = text.find("):");
    // The type starts at index 4, right after "hex(", so close == 4 means no digits and close ==
    // 12 means eight, the most a DWORD holds. The number is read as hexadecimal: "hex(10):" is
    // type 16.
    if (close == std::string::npos || close == 4 || close > 12) return false;
    std::uint32_t type = 0;
    for (std::size_t i = 4; i < close; ++i) {
      int d = hex_digit(text[i]);
      if (d < 0) return false;
      type = type * 16 + std::uint32_t(d);
    }
    value->type = type;
    return parse_hex_bytes(text.substr(close + 2), &value->data);
  }
  return false;
}

// The values of the key `wanted` (normalised) in the file text; false when
// the key does not exist.
bool load_key(const std::string& text, const std::string& wanted, std::vector<standin_registry_value>* values) {
  values->clear();
  bool exists = false, in_key = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    line.erase(0, first);
    if (line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      std::size_t close = line.rfind(']');
      std::string path;
      // Cleared before the header is checked, so values under a malformed or unknown section are
      // not credited to the key before it.
      in_key = false;
      if (close == std::string::npos || !normalise_key_path(line.substr(1, close - 1), &path)) continue;
      if (path == wanted) {
        // A section below the wanted key proves that the key exists but contributes no values. The
        // separator test keeps "...\VENDOR2" from counting as a child of "...\VENDOR".
        exists = in_key = true;
      } else if (path.size() > wanted.size() && path.compare(0, wanted.size(), wanted) == 0 &&
                 path[wanted.size()] == '\\') {
        exists = true;
      }
      continue;
    }
    if (!in_key) continue;
    standin_registry_value value;
    std::size_t equals;
    if (line[0] == '@') {
      equals = 1;
    } else if (line[0] == '"') {
      // The name ends at the next quote, with no escapes, so a name cannot contain one.
      std::size_t quote = line.find('"', 1);
      if (quote == std::string::npos) continue;
      value.name = line.substr(1, quote - 1);
      equals = quote + 1;
    } else {
      continue;
    }
    while (equals < line.size() && (line[equals] == ' ' || line[equals] == '\t')) ++equals;
    if (equals >= line.size() || line[equals] != '=') continue;
    // Blanks between '=' and the type prefix are dropped here; blanks after "sz:" belong to the
    // text and are kept.
    std::size_t data = line.find_first_not_of(" \t", equals + 1);
    if (data == std::string::npos || !parse_value_data(line.substr(data), &value)) continue;
    bool replaced = false;
    // Overwrites in place so that the index RegEnumValueA uses follows the first appearance. The
    // spelling of the first name is kept too.
    for (auto& v : *values) {
      if (same_text_ignoring_case(v.name, value.name)) {
        v.type = value.type;
        v.data = value.data;
        replaced = true;
        break;
      }
    }
    if (!replaced) values->push_back(value);
  }
  return exists;
}

// Looks the pointer up without reading through it, so it can be asked about an arbitrary handle.
// The caller must hold registry_mutex.
bool is_open_key(HKEY key) { return open_keys.count(key) != 0; }

// Copies data into a caller's buffer with the usual size rules.
LONG give_data(const standin_registry_value& v, DWORD* type, unsigned char* data, DWORD* data_size) {
  if (data && !data_size) return ERROR_INVALID_PARAMETER;
  if (type) *type = v.type;
  // With neither buffer nor size pointer the caller learns just the type, or that the value
  // exists.
  if (!data_size) return ERROR_SUCCESS;
  DWORD needed = DWORD(v.data.size());
  if (!data) {
    *data_size = needed;
    return ERROR_SUCCESS;
  }
  // Nothing is copied when the buffer is short, but the type is already set and the needed size is
  // reported for a second call.
  if (*data_size < needed) {
    *data_size = needed;
    return ERROR_MORE_DATA;
  }
  if (needed) std::memcpy(data, v.data.data(), needed);
  *data_size = needed;
  return ERROR_SUCCESS;
}

}  // namespace

STANDIN_API LONG RegOpenKeyExA(HKEY key, const char* sub_key, DWORD, REGSAM, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::lock_guard<std::mutex> lock(registry_mutex);
  std::string base;
  if (const char* root = root_name(key)) {
    base = root;
  } else if (key && is_open_key(key)) {
    base = key->path;
  } else {
    return ERROR_INVALID_HANDLE;
  }
  std::string wanted;
  // An empty sub_key leaves a trailing separator, which the normalising drops, so the result is
  // the base key itself.
  if (!normalise_key_path(base + "\\" + (sub_key ? sub_key : ""), &wanted)) return ERROR_FILE_NOT_FOUND;
  std::string text;
  std::vector<standin_registry_value> values;
  // Roots get no special treatment: opening one fails too unless some section names it or a key
  // below it.
  if (!read_file(registry_file_path(), &text) || !load_key(text, wanted, &values)) return ERROR_FILE_NOT_FOUND;
  standin_hkey* opened = new (std::nothrow) standin_hkey;
  if (!opened) return ERROR_NOT_ENOUGH_MEMORY;
  opened->path = wanted;
  opened->values = std::move(values);
  open_keys.insert(opened);
  *result = opened;
  return ERROR_SUCCESS;
}

STANDIN_API LONG RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* name_size, DWORD*, DWORD* type,
                               unsigned char* data, DWORD* data_size) {
  std::lock_guard<std::mutex> lock(registry_mutex);
  if (!key || !is_open_key(key)) return ERROR_INVALID_HANDLE;
  if (!name || !name_size) return ERROR_INVALID_PARAMETER;
  if (index >= key->values.size()) return ERROR_NO_MORE_ITEMS;
  const standin_registry_value& v = key->values[index];
  // The size must cover the NUL: a 4-character name needs 5. On ERROR_MORE_DATA from here
  // name_size is left as it was.
  if (std::size_t(*name_size) < v.name.size() + 1) return ERROR_MORE_DATA;
  std::memcpy(name, v.name.c_str(), v.name.size() + 1);
  *name_size = DWORD(v.name.size());
  return give_data(v, type, data, data_size);
}

STANDIN_API LONG RegQueryValueExA(HKEY key, const char* value_name, DWORD*, DWORD* type, unsigned char* data,
                                  DWORD* data_size) {
  std::lock_guard<std::mutex> lock(registry_mutex);
  // Root constants are not in open_keys, so a root must first be opened with RegOpenKeyExA before
  // its values can be read.
  if (!key || !is_open_key(key)) return ERROR_INVALID_HANDLE;
  std::string wanted = value_name ? value_name : "";
  for (const auto& v : key->values)
    if (same_text_ignoring_case(v.name, wanted)) return give_data(v, type, data, data_size);
  return ERROR_FILE_NOT_FOUND;
}

STANDIN_API LONG RegCloseKey(HKEY key) {
  // Roots were never allocated, so closing one succeeds and does nothing.
  if (root_name(key)) return ERROR_SUCCESS;
  std::lock_guard<std::mutex> lock(registry_mutex);
  if (!key || !is_open_key(key)) return ERROR_INVALID_HANDLE;
  open_keys.erase(key);
  delete key;
  return ERROR_SUCCESS;
}

STANDIN_API const char* standin_registry_file(void) {
  // One string per thread keeps the returned pointer valid until the same thread calls again.
  static thread_local std::string path;
  path = registry_file_path();
  return path.c_str();
}

STANDIN_API int standin_registry_open_keys(void) {
  std::lock_guard<std::mutex> lock(registry_mutex);
  return int(open_keys.size());
}
