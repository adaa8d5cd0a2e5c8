// The ElectricImage FACT reader: a single walk over big-endian chunks
// (FORM/3DFL, FHDR/FINF, GRUP/GHDR/GINF, CORD or DCOR, ELEM) that turns every
// ELEM chunk following a coordinate chunk into one polyhedron request.
//
// The reader state is module-level: one import runs at a time per library.
#pragma once

#include "fact_host.h"
#include "fact_records.h"
#include "fact_status.h"

#include "host_records.h"
#include "quilan_callback.h"

#include <cstdint>
#include <cstdio>

// ---- the import -------------------------------------------------------------------
// Opens the file in binary read mode: 2 when it cannot (missing, not a
// regular file, not readable), else 0.
qlong fact_open(const char* path, request_function request, quilan_callback* host);
// The same with a stream already open (the fuzz target's memory file); the
// reader closes it.
qlong fact_open_stream(std::FILE* file, request_function request, quilan_callback* host);
// 7 when the file was open and closing it failed, else 0.
qlong fact_close();
bool fact_is_open();
// The whole import: the status of the walk.
qlong fact_read_chunks();

// Percentage of the file consumed, sent as progress; the host's answer.
qlong fact_report_progress();
// Percentage for a position in a file of `size` bytes (0 when size is 0).
qlong fact_percent(std::uint64_t position, std::uint64_t size);
