// A test plug-in without main_entry or resources of its own; its dependency
// has both.
extern "C" int dependency_marker(void);
extern "C" __attribute__((visibility("default"))) int without_entry_marker(void) { return dependency_marker() + 1; }
