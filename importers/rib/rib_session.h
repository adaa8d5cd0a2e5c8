// The parse session of the RIB importer: one import at a time per library,
// kept in module-level state. Its entries catch the failures raised inside
// the reader and return their status codes.
#pragma once

#include "rib_export.h"
#include "rib_status.h"

#include <cstdio>

namespace rib {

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

}  // namespace rib
