// Template argument readers of rib_parser.h.
#pragma once

#include "rib_session.h"

#include <cmath>

namespace rib {

// Takes either a bare number or a bracketed list and returns how many numbers went to take: 5
// gives 1, [1 2 3] gives 3, [] gives 0. Numbers before a bad token have already been delivered
// when the error is raised.
template <class F>
long read_value_numbers(F take) {
  rib_lexer& lx = session_lexer();
  const short k = lx.next_token();
  if (k == tk_number) {
    if (!std::isfinite(lx.number)) raise_error(status_syntax, reason_number_range);
    take(lx.number);
    return 1;
  }
  if (k != tk_open_bracket) raise_error(status_syntax);
  long n = 0;
  for (;;) {
    const short t = lx.next_token();
    if (t == tk_close_bracket) return n;
    if (t != tk_number) raise_error(status_syntax);
    if (!std::isfinite(lx.number)) raise_error(status_syntax, reason_number_range);
    take(lx.number);
    ++n;
  }
}

// Appends without clearing first; to_long drops fractions, so 2.9 goes in as 2.
template <class A>
void read_long_list(A& array) {
  read_value_numbers([&](double v) { array.append(to_long(v)); });
}

// on_parameter must read the whole value before it returns true, and nothing before it returns
// false.
template <class F>
void read_parameters(F on_parameter) {
  rib_lexer& lx = session_lexer();
  rib_parser& p = session_parser();
  while (lx.peek_token() == tk_quote) {
    p.read_string_arg();
    if (!on_parameter(p.parameter_name())) skip_value();
  }
}

}  // namespace rib
