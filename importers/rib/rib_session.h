// The parse session of the RIB importer: one import at a time per library,
// kept in module-level state, and the failure path through which anything
// deep inside the reader returns to the session entry with a status code.
//
// A failure is a C++ exception (rib_failure) caught at the two session
// entries, so the destructors of everything on the way run.
#pragma once

#include "host_records.h"
#include "plug_skeleton.h"

#include <cstdint>
#include <cstdio>

namespace rib {

constexpr qlong status_memory = -1999;      // out of memory
constexpr qlong status_not_opened = -1998;  // the file could not be opened
constexpr qlong status_syntax = -1997;      // a request's argument is missing or wrong
constexpr qlong status_not_rib = -2000;     // no request of the keyword table in the whole file
constexpr qlong status_no_exporter = 9;     // exporter not created, host allocation failed

// Why an import failed, where its status alone cannot say: each reason is a
// status the importer never returns, under which the plug-in keeps the text
// of that reason (180 + k). The host's refusal has the shared text status.
enum failure_reason : qlong {
  reason_none = 0,
  reason_not_regular = 180,  // -1998: a folder, pipe, device or socket
  reason_no_permission,      // -1998: it may not be read
  reason_open_failed,        // -1998: any other reason it could not be opened
  reason_read_error,         // -1998: a read failed
  reason_too_deep,           // -1997: blocks or instances nested past max_block_depth
  reason_number_range,       // -1997: a number beyond the range of a double
  reason_instance_budget,    // -1999: instances read the file again past the budget
  reason_not_rib,            // -2000: no request of the keyword table was found
  reason_host_refusal = host_refusal_text_status  // the host refused a request or progress report
};

// Deepest nesting of blocks (AttributeBegin, TransformBegin, WorldBegin and
// object instances together) that a file may ask for.
constexpr int max_block_depth = 500;

struct rib_failure {
  qlong code;
  qlong reason;
};

[[noreturn]] void raise_error(qlong code, qlong reason = reason_none);
// NULL raises -1999; otherwise the pointer.
void* check_alloc(void* pointer);
// The low 16 bits of a host's answer, as a signed number.
qlong low_word(qlong answer);
// A non-zero low word raises it; `refused` says the answer is the host's.
void check_result(qlong answer, bool refused = false);

class ql_export;
class rib_lexer;
class rib_parser;
class rib_request;
struct object_table;

// 0, or the code that ended it. The file is opened through the shared
// import-file opener: anything but a readable regular file is -1998.
qlong rib_session_init(const char* path, ql_export* exporter);
// The same on an open stream, which the session then owns (fuzz targets).
qlong rib_session_init_stream(std::FILE* file, ql_export* exporter);
// Reads the whole file; 0, or the code that ended it. Without a session
// (init failed, or an earlier run failed) it returns -1998.
qlong rib_session_run();
// Always 0.
qlong rib_session_free();
void rib_error_cleanup(qlong code);
bool rib_session_open();
// The reason of the failure that ended the last session call, or reason_none.
qlong rib_failure_reason();

// What the requests use while the session runs.
rib_lexer& session_lexer();
rib_parser& session_parser();
ql_export& session_exporter();
object_table& session_objects();

// Keeps the block nesting in bounds: -1997 past max_block_depth.
class block_depth_guard {
 public:
  block_depth_guard();
  ~block_depth_guard();
  block_depth_guard(const block_depth_guard&) = delete;
  block_depth_guard& operator=(const block_depth_guard&) = delete;
};

}  // namespace rib
