// IGES sections: the readers of the Start, Global, Directory, Parameter and
// Terminate sections, the line checks they share, and the file-information
// texts of the Global section. The Parameter reader hands each entity to its
// decoder (iges_entities.h).
#pragma once

#include "iges_reader.h"

namespace iges {

// The file-information texts: ten slots of at most 99 characters.
constexpr int info_slots = 10;
constexpr int info_slot_size = 100;
extern char iges_info_buffer[info_slots][info_slot_size];
// The number of the next Global parameter to read.
extern int global_parameter;

enum class line_check { accepted, section_ends };
line_check iges_check_line(iges_section_reader& r);
qlong iges_read_de_field(iges_section_reader& r, int first, int last);
bool iges_global_next(iges_section_reader& r, int k);
void iges_global_retry(iges_section_reader& r, int k);

void iges_read_start_section(iges_section_reader& r);
void iges_read_global_section(iges_section_reader& r);
void iges_read_directory_section(iges_section_reader& r);
void iges_read_parameter_section(iges_section_reader& r);
void iges_read_terminate_section(iges_section_reader& r);
void iges_read_terminate_counts(iges_section_reader& r, qlong counts[4]);
void iges_compare_counts(iges_section_reader& r, const qlong counts[4]);
// Starts the Global reader afresh (at the start of every import).
void iges_begin_global();

}  // namespace iges
