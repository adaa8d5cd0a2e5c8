// Registry of the headless stand-in: the few calls that read values of a key.
//
// The data is a plain text file, read again each time a key is opened:
//   $QUILAN_REGISTRY_FILE when set and not empty, else
//   $XDG_CONFIG_HOME/quilan/registry.txt when XDG_CONFIG_HOME is an absolute path, else
//   $HOME/.config/quilan/registry.txt.
// A missing or unreadable file is an empty registry; a file above 1 MiB is ignored.
//
// Format, one item a line (leading blanks ignored, CR before LF ignored):
//   ; comment            # comment
//   [HKEY_LOCAL_MACHINE\Software\Vendor]     a key: a root (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER,
//                                            HKEY_LOCAL_MACHINE or HKCR, HKCU, HKLM), then its path;
//                                            '\' or '/' separate the parts; letter case is ignored
//   "NAME"=sz:TEXT             REG_SZ, TEXT to the end of the line, as it is (no escapes)
//   "NAME"=expand_sz:TEXT      REG_EXPAND_SZ (not expanded)
//   "NAME"=dword:0000002a      REG_DWORD, hexadecimal
//   "NAME"=hex:01,02,ff        REG_BINARY
//   "NAME"=hex(N):41,42        raw bytes of type N (for example a REG_SZ without its NUL)
//   @=sz:TEXT                  the key's default value (empty name)
// Values keep the order of their lines; a name given twice in one key keeps its
// first place and its last data. Lines that do not parse are skipped. A key
// exists when a section names it or a key below it.
#pragma once

#include "winstandin.h"

struct standin_hkey;
typedef standin_hkey* HKEY;
typedef DWORD REGSAM;

#define HKEY_CLASSES_ROOT ((HKEY)(std::uintptr_t)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(std::uintptr_t)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(std::uintptr_t)0x80000002u)

#define KEY_QUERY_VALUE 0x0001
#define KEY_READ 0x20019

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4

#ifndef ERROR_INVALID_HANDLE
#define ERROR_INVALID_HANDLE 6
#endif
#ifndef ERROR_MORE_DATA
#define ERROR_MORE_DATA 234
#endif

// Opens `sub_key` (NULL or "" opens `key` itself) below an open key or a root.
// ERROR_FILE_NOT_FOUND when the key does not exist; ERROR_INVALID_HANDLE for a bad key.
STANDIN_API LONG RegOpenKeyExA(HKEY key, const char* sub_key, DWORD options, REGSAM access, HKEY* result);
// Value `index` of the key (in the order of the file). `name_size` holds the name buffer's
// size in characters with the NUL and gets the name's length without it; a name that does
// not fit gives ERROR_MORE_DATA. `data` may be NULL to learn the size; data that does not
// fit gives ERROR_MORE_DATA with the size needed in `data_size`. No value `index`:
// ERROR_NO_MORE_ITEMS.
STANDIN_API LONG RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* name_size, DWORD* reserved,
                               DWORD* type, unsigned char* data, DWORD* data_size);
// The value named `value_name` (letter case ignored; NULL or "" the default value).
STANDIN_API LONG RegQueryValueExA(HKEY key, const char* value_name, DWORD* reserved, DWORD* type,
                                  unsigned char* data, DWORD* data_size);
STANDIN_API LONG RegCloseKey(HKEY key);

// The file the registry is read from now ("" when no location can be found).
STANDIN_API const char* standin_registry_file(void);
// Keys opened and not yet closed.
STANDIN_API int standin_registry_open_keys(void);
