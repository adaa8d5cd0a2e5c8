// The road of one DXF import apart from the plug-in object: settings and
// host kept, the file opened and measured, the binary test, the parse, and
// the release of everything at the end.
#pragma once

#include "dxf_state.h"

namespace dxf {

// Keeps the host, copies the settings (segments clamped, shared_vertex 1)
// and opens the file: 0, 9 (no memory for the settings; the file is opened
// all the same) or 2 (the file cannot be opened; wins over 9).
qlong init_session(const dxf_settings* chosen, const char* path, request_function request,
                   quilan_callback* host);
// 1 when the file is open for reading, 0 when not (missing, unreadable, or
// not a regular file: a folder, a FIFO, a device). The file is opened once.
int open_dxf_source(const char* path);
void close_dxf_source();
// 0 when the import succeeded, 3 when it failed.
qlong run_import();
// 1 success, 0 failure (a binary DXF file is refused).
int import_dxf();
// Runs the import with its failure handling: 0, or 6 after an "err " {6}
// request. A stopping progress answer, a failed allocation or any other
// failure during the import ends it as failed; the parse state is released.
qlong run_import_guarded();
// Frees the settings and closes the reader; 0.
qlong end_session();

}  // namespace dxf
