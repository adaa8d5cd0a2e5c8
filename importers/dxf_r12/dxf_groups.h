// Group pairs: the character stream of the reader turned into group pairs,
// each classified by its code and stored into the entity context as it is
// read; the keyword table; layers met by name (found, skipped, or created on
// demand outside the LAYER table).
//
// Every group consumes exactly its own lines: one code line and exactly one
// value line, however long or malformed that line is, so a damaged value
// never shifts the pairs that follow it.
#pragma once

#include "dxf_state.h"

namespace dxf {

// The class of a group code (0 to 3, or 5 for a code outside every class).
int group_class_of(long code);

// Reads one group into next_pair: its class, or 4 at the end of the input
// (input_ended set) or on a code line that holds no number.
int read_group();
// pair := next_pair, then the next stored group into next_pair: its class
// (0, 1, 2), or 4 when reading must stop. Extended data (codes 1000 and
// above), comments and codes of no class are dropped with their value.
int read_pair();
// Stores next_pair into current_entity; 0 when the layer limit is passed.
int store_group_value();

// Index of `text` in dxf_keywords (exact, case-sensitive), or -1.
long find_keyword(const char* text);

// Layers met by name: the slot, or -1.
qlong find_layer(const char* text);
// 1 when `text` (cut to 31 characters, as the list stores names) is a layer
// that is frozen or belongs to AME.
int is_skipped_layer(const char* text);
void add_skipped_layer(const char* text);
void clear_skipped_layers();
constexpr int skipped_name_size = 32;

// next_pair opens a new section or ends the drawing: a section loop that
// never met its ENDSEC stops before it.
bool section_break_ahead();
// Reads on to the next group 0 (r: the result of the read that opened the
// record) and keeps the text of its group 2 in name (pair_text_size bytes):
// the first group 2, or the last one when last_wins. Returns the last read's
// result; *named tells whether a group 2 came.
int read_record_name(int r, char* name, bool last_wins, bool* named);
// pair is (0, keyword).
inline bool pair_is(const dxf_pair& p, int keyword) { return p.code == 0 && p.keyword == keyword; }

}  // namespace dxf
