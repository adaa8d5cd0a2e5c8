#include "rib_objects.h"

#include "rib_status.h"

namespace rib {

// What one replay costs besides its bytes, so that instances of tiny
// objects count too.
constexpr std::int64_t replay_overhead = 1024;

object_table::object_table(std::int64_t file_size)
    : entries(5), budget(std::int64_t(256) * 1024 * 1024 + 256 * (file_size > 0 ? file_size : 0)) {}

void object_table::add(qlong handle, std::int64_t start, std::int64_t end) {
  entries.append(object_entry{handle, start, end, false});
  first.emplace(handle, entries.get_count() - 1);
}

long object_table::find(qlong handle) const {
  const auto f = first.find(handle);
  return f == first.end() ? -1 : f->second;
}

void object_table::charge(std::int64_t bytes) {
  replayed += (bytes > 0 ? bytes : 0) + replay_overhead;
  if (replayed > budget) raise_error(status_memory, reason_instance_budget);
}

object_replay::object_replay(object_table& table, long entry, keyword_reader& reader)
    : table_(table), entry_(entry), reader_(reader) {
  rib_lexer& lx = reader_.lexer();
  saved_position_ = lx.tell();
  saved_limit_ = lx.limit();
  table_.entries[entry_].active = true;
  lx.set_limit(table_.entries[entry_].end);
  lx.seek(table_.entries[entry_].start);
  saved_motion_ = reader_.motion;  // the object's requests are a motion block's no more
  reader_.motion = keyword_reader::motion_none;
}

object_replay::~object_replay() {
  table_.entries[entry_].active = false;
  rib_lexer& lx = reader_.lexer();
  lx.set_limit(saved_limit_);
  lx.seek(saved_position_);
  reader_.current = kw_none;  // whatever ended the object ends nothing here
  reader_.motion = keyword_reader::motion_state(saved_motion_);
}

}  // namespace rib
