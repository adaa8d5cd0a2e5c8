// The host of a FACT import: its request function and object, and whether
// it refused a request or a progress report.
#pragma once

#include "host_records.h"
#include "quilan_callback.h"

// Keeps the host's request function and object (also used without a file by
// the polyhedron tests).
void fact_set_host(request_function request, quilan_callback* host);
request_function fact_host_request();
quilan_callback* fact_host_object();
// The host answered a request or a progress report with a non-zero value,
// which ends the import as its status; cleared when an import starts.
void fact_note_host_refusal();
bool fact_host_refused();
// Clears the refusal (the start of an import).
void fact_clear_host_refusal();
