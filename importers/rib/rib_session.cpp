/*
 * Holds the one import in progress in a module-level session and turns failures raised during it
 * into returned status codes. An init frees whatever session was left, then builds lexer, parser,
 * tables and top request in that order, since each step needs earlier ones. A run drives the top
 * request over the file and leaves the session in place until it is freed or replaced, whereas a
 * failure in either call frees it at once.
 */
#include "rib_session.h"

#include "rib_export.h"
#include "rib_lexer.h"
#include "rib_objects.h"
#include "rib_parser.h"
#include "rib_request.h"
#include "rib_status.h"

#include <memory>
#include <new>

namespace rib {

namespace {

struct session_state {
  std::unique_ptr<rib_lexer> lexer;
  std::unique_ptr<rib_parser> parser;
  ql_export* exporter = nullptr;  // the plug-in object's; never freed here
  std::unique_ptr<object_table> objects;
  std::unique_ptr<leaf_arrays> arrays;
  rib_context context;  // what the requests use: points into the members above
  std::unique_ptr<rib_request> top;
  qlong reason = reason_none;  // of the failure that ended the last session call
};

session_state session;

void free_session() {
  session.objects.reset();
  session.arrays.reset();
  session.top.reset();
  session.parser.reset();
  // The parser was built on the lexer, so it has to go first.
  session.lexer.reset();  // closes the file
  session.context = rib_context{};
  release_request_memory();
}

// Runs `step` inside the session frame: a failure frees the session and
// becomes the returned code.
template <class Step>
qlong guarded(Step step) {
  session.reason = reason_none;
  try {
    import_support::error_frame frame;
    step();
    return 0;
  } catch (const rib_failure& f) {
    rib_error_cleanup(f.status);
    session.reason = f.tag;
    return f.status;
  } catch (const std::bad_alloc&) {
    rib_error_cleanup(status_memory);
    return status_memory;
  }
}

template <class Open>
qlong start_session(ql_export* exporter, Open open) {
  free_session();
  // Forgets the previous import's exporter, so that a failure in open() is not reported to it.
  session.exporter = nullptr;
  return guarded([&] {
    open();
    session.parser.reset(static_cast<rib_parser*>(check_alloc(new (std::nothrow) rib_parser(*session.lexer))));
    // From here on a failure also reaches the exporter through erreur; before it, only the
    // returned code tells. A null exporter ends the init with -1999.
    session.exporter = static_cast<ql_export*>(check_alloc(exporter));
    session.objects.reset(
        static_cast<object_table*>(check_alloc(new (std::nothrow) object_table(session.lexer->size))));
    session.arrays.reset(static_cast<leaf_arrays*>(check_alloc(new (std::nothrow) leaf_arrays)));
    rib_context& c = session.context;
    c.lexer = session.lexer.get();
    c.reader = session.parser.get();
    c.factory = session.parser.get();
    c.exporter = session.exporter;
    c.objects = session.objects.get();
    c.arrays = session.arrays.get();
    session.top.reset(static_cast<rib_request*>(check_alloc(new (std::nothrow) rib_request(c))));
  });
}

}  // namespace

qlong rib_session_init(const char* path, ql_export* exporter) {
  return start_session(exporter, [&] {
    session.lexer.reset(static_cast<rib_lexer*>(check_alloc(new (std::nothrow) rib_lexer(path))));
  });
}

qlong rib_session_init_stream(std::FILE* file, ql_export* exporter) {
  return start_session(exporter, [&] {
    rib_lexer* lexer = new (std::nothrow) rib_lexer(file);
    // Without a lexer nothing else would close the stream, and check_alloc raises on the next
    // line.
    if (!lexer && file) std::fclose(file);
    session.lexer.reset(static_cast<rib_lexer*>(check_alloc(lexer)));
  });
}

qlong rib_session_run() {
  // A failed init or run has already emptied these members, so running again ends here with -1998
  // and no call to the exporter.
  if (!session.lexer || !session.parser || !session.top || !session.exporter) {
    session.reason = reason_none;
    return status_not_opened;
  }
  session.context.depth = 0;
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

// The exporter pointer outlives the cleanup; the reason is untouched, and guarded sets it
// afterwards.
void rib_error_cleanup(qlong code) {
  session.objects.reset();
  if (session.exporter) session.exporter->erreur(code);
  free_session();
}

bool rib_session_open() { return bool(session.lexer); }

qlong rib_failure_reason() { return session.reason; }

}  // namespace rib
