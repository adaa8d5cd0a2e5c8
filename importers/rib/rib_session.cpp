#include "rib_session.h"

#include "rib_export.h"
#include "rib_lexer.h"
#include "rib_objects.h"
#include "rib_parser.h"

#include <memory>
#include <new>

namespace rib {

namespace {

struct session_state {
  std::unique_ptr<rib_lexer> lexer;
  std::unique_ptr<rib_parser> parser;
  ql_export* exporter = nullptr;  // the plug-in object's; never freed here
  std::unique_ptr<object_table> objects;
  std::unique_ptr<rib_request> top;
  int depth = 0;
  qlong reason = reason_none;  // of the failure that ended the last session call
};

session_state session;

void free_session() {
  session.objects.reset();
  session.lexer.reset();  // closes the file
  session.parser.reset();
  session.top.reset();
  session.depth = 0;
}

// Runs `step` inside the session frame: a failure frees the session and
// becomes the returned code.
template <class Step>
qlong guarded(Step step) {
  session.reason = reason_none;
  try {
    step();
    return 0;
  } catch (const rib_failure& f) {
    rib_error_cleanup(f.code);
    session.reason = f.reason;
    return f.code;
  } catch (const std::bad_alloc&) {
    rib_error_cleanup(status_memory);
    return status_memory;
  }
}

template <class Open>
qlong start_session(ql_export* exporter, Open open) {
  free_session();
  session.exporter = nullptr;
  return guarded([&] {
    open();
    session.parser.reset(static_cast<rib_parser*>(check_alloc(new (std::nothrow) rib_parser)));
    session.exporter = static_cast<ql_export*>(check_alloc(exporter));
    session.objects.reset(
        static_cast<object_table*>(check_alloc(new (std::nothrow) object_table(session.lexer->size))));
    session.top.reset(static_cast<rib_request*>(check_alloc(new (std::nothrow) rib_request)));
  });
}

}  // namespace

[[noreturn]] void raise_error(qlong code, qlong reason) { throw rib_failure{code, reason}; }

void* check_alloc(void* pointer) {
  if (!pointer) raise_error(status_memory);
  return pointer;
}

qlong low_word(qlong answer) { return qlong(std::int16_t(std::uint16_t(std::uint32_t(answer) & 0xFFFFu))); }

void check_result(qlong answer, bool refused) {
  const qlong code = low_word(answer);
  if (code != 0) raise_error(code, refused ? reason_host_refusal : reason_none);
}

qlong rib_session_init(const char* path, ql_export* exporter) {
  return start_session(exporter, [&] {
    session.lexer.reset(static_cast<rib_lexer*>(check_alloc(new (std::nothrow) rib_lexer(path))));
  });
}

qlong rib_session_init_stream(std::FILE* file, ql_export* exporter) {
  return start_session(exporter, [&] {
    rib_lexer* lexer = new (std::nothrow) rib_lexer(file);
    if (!lexer && file) std::fclose(file);
    session.lexer.reset(static_cast<rib_lexer*>(check_alloc(lexer)));
  });
}

qlong rib_session_run() {
  if (!session.lexer || !session.parser || !session.top || !session.exporter) {
    session.reason = reason_none;
    return status_not_opened;
  }
  session.depth = 0;
  return guarded([] {
    session.top->parse();
    // Not one request of the table: whatever the file is, it is no RIB scene.
    if (!session.parser->keyword_seen()) raise_error(status_not_rib, reason_not_rib);
  });
}

qlong rib_session_free() {
  free_session();
  session.exporter = nullptr;
  return 0;
}

void rib_error_cleanup(qlong code) {
  session.objects.reset();
  if (session.exporter) session.exporter->erreur(code);
  free_session();
}

bool rib_session_open() { return bool(session.lexer); }

qlong rib_failure_reason() { return session.reason; }

rib_lexer& session_lexer() { return *session.lexer; }
rib_parser& session_parser() { return *session.parser; }
ql_export& session_exporter() { return *session.exporter; }
object_table& session_objects() { return *session.objects; }

block_depth_guard::block_depth_guard() {
  if (session.depth >= max_block_depth) raise_error(status_syntax, reason_too_deep);
  ++session.depth;
}

block_depth_guard::~block_depth_guard() { --session.depth; }

// ---- object definitions -------------------------------------------------------------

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

object_replay::object_replay(object_table& table, long entry) : table_(table), entry_(entry) {
  rib_lexer& lx = session_lexer();
  saved_position_ = lx.tell();
  saved_limit_ = lx.limit();
  table_.entries[entry_].active = true;
  lx.set_limit(table_.entries[entry_].end);
  lx.seek(table_.entries[entry_].start);
  saved_motion_ = session.parser->motion;  // the object's requests are a motion block's no more
  session.parser->motion = rib_parser::motion_none;
}

object_replay::~object_replay() {
  if (!session.lexer) return;  // the session ended on a failure
  table_.entries[entry_].active = false;
  session.lexer->set_limit(saved_limit_);
  session.lexer->seek(saved_position_);
  session.parser->current = kw_none;  // whatever ended the object ends nothing here
  session.parser->motion = rib_parser::motion_state(saved_motion_);
}

}  // namespace rib
