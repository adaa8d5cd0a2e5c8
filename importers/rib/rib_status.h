// Statuses of the RIB importer, the reasons kept beside them, and the failure
// path through which anything deep inside the reader returns to the session
// entry with a status code.
//
// A failure is the framework's raised_error (rib_failure here: the status
// and the reason as its tag), caught at the session entries, so the
// destructors of everything on the way run.
#pragma once

#include <cstdint>
#include "error_frame.h"
#include "host_records.h"
#include "plug_skeleton.h"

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

using rib_failure = import_support::raised_error;  // status, and the reason as tag

[[noreturn]] inline void raise_error(qlong code, qlong reason = reason_none) {
  import_support::raise_error(code, int(reason));
}
// NULL raises -1999; otherwise the pointer.
inline void* check_alloc(void* pointer) { return import_support::check_alloc(pointer, status_memory); }
// The low 16 bits of a host's answer, as a signed number.
inline qlong low_word(qlong answer) { return qlong(std::int16_t(std::uint16_t(std::uint32_t(answer) & 0xFFFFu))); }
// A non-zero low word raises it; `refused` says the answer is the host's.
inline void check_result(qlong answer, bool refused = false) {
  if (refused && low_word(answer) != 0) raise_error(low_word(answer), reason_host_refusal);
  import_support::check_result(low_word(answer));
}

}  // namespace rib
