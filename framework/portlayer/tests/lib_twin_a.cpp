// One of two test plug-ins that export the same names with different
// values: loaded side by side, each must keep calling its own.
extern "C" __attribute__((visibility("default"))) int twin_value(void) { return 1; }
extern "C" __attribute__((visibility("default"))) void* main_entry(void*, void*) {
  return reinterpret_cast<void*>(static_cast<long>(twin_value()));
}
