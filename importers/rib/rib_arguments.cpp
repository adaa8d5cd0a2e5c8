/*
 * Reads request arguments token by token, either into fixed arrays or just to get past them; a
 * wrong token raises status_syntax, so callers need no checks of their own.
 */
#include "rib_arguments.h"

namespace rib {

void read_numbers(rib_lexer& lx, double* out, int n) {
  // Peeking leaves a bare first number in place for read_number_arg.
  const bool bracketed = lx.peek_token() == tk_open_bracket;
  if (bracketed) lx.next_token();
  for (int i = 0; i < n; ++i) out[i] = lx.read_number_arg();
  if (bracketed && lx.next_token() != tk_close_bracket) raise_error(status_syntax);
}

void read_matrix(rib_lexer& lx, matrix4& m) { read_numbers(lx, m.m, 16); }

qlong read_long_arg(rib_lexer& lx) { return to_long(lx.read_number_arg()); }

void skip_value(rib_lexer& lx) {
  auto skip_one = [&](short k) {
    if (k == tk_number) return;
    if (k == tk_quote) {
      if (!lx.read_string('"')) raise_error(status_syntax);
      lx.next_token();
      return;
    }
    raise_error(status_syntax);
  };
  const short k = lx.next_token();
  if (k != tk_open_bracket) return skip_one(k);
  for (;;) {
    double run[list_run];
    // Runs of numbers are dropped in bulk; strings and the closing bracket go through next_token.
    if (lx.next_numbers_in_buffer(run, list_run) > 0) continue;
    const short t = lx.next_token();
    if (t == tk_close_bracket) return;
    skip_one(t);
  }
}

long read_value_up_to(rib_lexer& lx, double* out, long n) {
  long i = 0;
  return read_value_numbers(lx, [&](double v) {
    // Values past n are counted but not stored, so the result may exceed n.
    if (i < n) out[i] = v;
    ++i;
  });
}

}  // namespace rib
