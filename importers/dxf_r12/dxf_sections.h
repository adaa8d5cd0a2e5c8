// Sections and the LAYER table: the sections of the file walked (HEADER,
// CLASSES and OBJECTS skipped, TABLES read for its LAYER table, BLOCKS and
// ENTITIES given to the entity readers) and layers created from the table.
// Between sections, pairs are skipped up to the next SECTION or EOF.
#pragma once

#include "dxf_groups.h"

namespace dxf {

// The whole file: 1 success, 0 failure.
int parse_sections();
// One section: 7 at the end of the drawing, 4 on failure, otherwise the
// class of the last pair read.
int parse_section();
int skip_section();
// A $ACADVER value of a release after 12 ("AC1012" and above).
bool is_later_release(const char* version);
int parse_tables();
int parse_layer_table();
// Entered with next_pair = (0, LAYER), an entry of the LAYER table.
int parse_layer_entry();

}  // namespace dxf
