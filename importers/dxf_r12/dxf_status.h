// DXF statuses and the failure path. The import ends with 0, or with 6 after
// an "err " {6} request (a failed import); init gives 2 (not opened) or 9
// (memory). A failed import keeps its reason, whose text the plug-in gives
// for status 6.
//
// Failures unwind by exceptions to the import's entry: plug_exception for a
// host that stops the import, std::bad_alloc for memory (also a limit of the
// import passed), std::length_error for insertions that produce too many
// entities.
#pragma once

#include "host_records.h"

namespace dxf {

// A non-zero answer of the host to a progress report; leaves every reader and
// output routine and is caught by the import's entry.
struct plug_exception {
  qlong code;
};

// Why an import failed (it still ends with status 6 and "err " {6}): the
// first reason found is kept until the next import starts, and the plug-in
// gives the error text of that reason for status 6.
enum dxf_failure : int {
  failure_none = 0,
  failure_damaged = 1,         // a section or table the reader cannot follow
  failure_binary = 2,          // binary DXF
  failure_later_release = 3,   // $ACADVER above AC1009
  failure_cut_short = 4,       // the file ends inside a section
  failure_bad_code_line = 5,   // a group code line that holds no number
  failure_memory = 6,          // memory ran short, or a limit of the import was passed
  failure_cancelled = 7,       // the host answered a progress report with "stop"
  failure_read_error = 8,      // a read of the file failed
};
constexpr int dxf_failure_count = 9;
extern dxf_failure import_failure;
// Notes the reason of a failure unless one is known already.
void note_failure(dxf_failure reason);
// The status whose text explains `reason` (160 + reason): the plug-in keeps
// a text for each, and answers get_error_text(6) with the one that applies.
constexpr long failure_text_status(dxf_failure reason) { return 160 + long(reason); }

}  // namespace dxf
