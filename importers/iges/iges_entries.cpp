/*
 * Holds the global table of Directory entries and looks them up by DE pointer; index 0 is a head
 * entry that stays current when a lookup fails.
 */
#include "iges_entries.h"

namespace iges {

iges_de_table de_table;

// ---- the directory-entry table -----------------------------------------------------

void iges_make_table() {
  if (!de_table.entries.empty()) return;
  de_table.entries.emplace_back();
  de_record& head = de_table.entries.back();
  head.type = 0;
  head.state = state_undecoded;
  de_table.current = 0;
}

de_record* iges_entry_for(qlong p) {
  if (p <= 0) return nullptr;
  // DE pointers 1, 3 and 5 give indices 1, 2 and 3.
  const std::size_t index = std::size_t((std::int64_t(p) + 1) / 2);
  if (index >= de_table.entries.size()) return nullptr;
  return &de_table.entries[index];
}

bool iges_select_entry(qlong p) {
  de_record* e = iges_entry_for(p);
  de_table.current = e ? std::size_t(e - de_table.entries.data()) : 0;
  return e != nullptr;
}

}  // namespace iges
