// The argument readers of the RIB requests, over the tokenizer (and, for
// parameter lists, the reader of string arguments). Every one raises -1997 on
// a missing or wrong value, and -1997 for a number beyond the range of a
// double.
#pragma once

#include "rib_keywords.h"
#include "rib_lexer.h"
#include "rib_math.h"
#include "rib_status.h"

#include <cmath>

namespace rib {

// n numbers, bare or all inside one pair of brackets.
void read_numbers(rib_lexer& lx, double* out, int n);
// A matrix of 16 numbers, row after row.
void read_matrix(rib_lexer& lx, matrix4& m);
// A count or index: a number truncated to a long (saturating).
qlong read_long_arg(rib_lexer& lx);
// A parameter's value whatever it holds (numbers, strings, a list), dropped.
void skip_value(rib_lexer& lx);
// A parameter's value as numbers, at most n kept in out (the rest dropped);
// returns how many were given.
long read_value_up_to(rib_lexer& lx, double* out, long n);

// How many numbers of a list are read from the buffer at a time.
constexpr long list_run = 48;

// A parameter's value: one number or a bracketed list of numbers, handed to
// take_run(values, n) in runs of one or more, in order. Returns how many
// there were.
template <class F>
long read_value_runs(rib_lexer& lx, F take_run) {
  const short k = lx.next_token();
  if (k == tk_number) {
    if (!std::isfinite(lx.number)) raise_error(status_syntax, reason_number_range);
    take_run(&lx.number, 1L);
    return 1;
  }
  if (k != tk_open_bracket) raise_error(status_syntax);
  long n = 0;
  for (;;) {
    // As many as the buffer holds first, then one token.
    double run[list_run];
    const long got = lx.next_numbers_in_buffer(run, list_run);
    if (got > 0) take_run(static_cast<const double*>(run), got);
    n += got;
    if (got == list_run) continue;
    const short t = lx.next_token();
    if (t == tk_close_bracket) return n;
    if (t != tk_number) raise_error(status_syntax);
    if (!std::isfinite(lx.number)) raise_error(status_syntax, reason_number_range);
    take_run(&lx.number, 1L);
    ++n;
  }
}

// read_value_runs, each number handed to `take`.
template <class F>
long read_value_numbers(rib_lexer& lx, F take) {
  return read_value_runs(lx, [&](const double* v, long n) {
    for (long i = 0; i < n; ++i) take(v[i]);
  });
}

// A list of counts: one number or a bracketed list, into `array`.
template <class A>
void read_long_list(rib_lexer& lx, A& array) {
  read_value_numbers(lx, [&](double v) { array.append(to_long(v)); });
}

// While the next token opens a string: reads the name and calls
// on_parameter(name); when it returns false, the value is skipped.
template <class F>
void read_parameters(keyword_reader& reader, F on_parameter) {
  rib_lexer& lx = reader.lexer();
  while (lx.peek_token() == tk_quote) {
    reader.read_string_arg();
    if (!on_parameter(reader.parameter_name())) skip_value(lx);
  }
}

}  // namespace rib
