// Number parsing shared by the GS1 and GSR readers. Integers follow the
// scanf conversions ("%d" decimal, "%i" decimal, octal after 0, hexadecimal
// after 0x) but never overflow: the value kept is the number modulo 2^32,
// read as signed.
#pragma once

#include "host_records.h"

#include <cstddef>

namespace arcplus {

// Blanks as scanf skips them.
inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Parses an integer at text[*pos] (leading blanks skipped); `base_prefixes`
// selects "%i" (0, 0x) over "%d". On success *pos is past the number.
bool parse_integer(const char* text, std::size_t* pos, bool base_prefixes, qlong* value);
// Parses a real at text[*pos] as "%lf" does (leading blanks skipped).
bool parse_real(const char* text, std::size_t* pos, double* value);

}  // namespace arcplus
