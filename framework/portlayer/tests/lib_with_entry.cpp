// A test plug-in with its own main_entry and string table.
#include "standin_control.h"

namespace {
const standin_string strings[] = {{101, "with entry"}};
const standin_resources table{strings, 1, nullptr, 0};
}  // namespace

STANDIN_EXPORT_RESOURCES(table);
extern "C" __attribute__((visibility("default"))) void* main_entry(void*, void*) {
  return const_cast<standin_resources*>(&table);
}
