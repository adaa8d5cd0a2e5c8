// A library that a test plug-in depends on: it exports main_entry and
// resources of its own, which must not be taken for the plug-in's.
#include "standin_control.h"

namespace {
const standin_string strings[] = {{101, "dependency"}};
const standin_resources table{strings, 1, nullptr, 0};
}  // namespace

STANDIN_EXPORT_RESOURCES(table);
extern "C" __attribute__((visibility("default"))) void* main_entry(void*, void*) { return nullptr; }
extern "C" __attribute__((visibility("default"))) int dependency_marker(void) { return 7; }
