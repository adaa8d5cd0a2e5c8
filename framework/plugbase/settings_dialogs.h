// Settings dialogs shared by several importers: the scale-factor records and
// their two dialog procedures, and dialog_items, which reads and writes
// dialog controls through a 512-byte text buffer. Compiled into each plug-in
// that uses it (static library plugin_skeleton), not part of plugbase.
#pragma once

#include "portlayer.h"

// Variant 1 (OK / Cancel, edit 1000): head, option (always 1), scale.
struct scale_record_v1 {
  platform_dlogobj head;
  qlong option;
  double scale;
};

// Variant 2 ("Convert" / "Default values", edit 1006): head, scale.
struct scale_record_v2 {
  platform_dlogobj head;
  double scale;
};

// OK (1) reads edit 1000 and ends the dialog confirmed; Cancel (2, also
// Escape) ends it unconfirmed.
INT_PTR scale_dialog_proc_v1(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// "Convert" (1002) reads edit 1006 and ends the dialog confirmed; "Default
// values" (2, also Escape) shows the starting scale again and keeps it open.
INT_PTR scale_dialog_proc_v2(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Fill the head, option 1 and scale 1.0; `result` starts at 0 (not confirmed).
scale_record_v1* init_dialog_record(scale_record_v1* record, HWND parent, qlong dialog_id,
                                    DLGPROC proc = scale_dialog_proc_v1);
// Fill the head with scale_dialog_proc_v2 and scale 1.0; `result` starts at 0.
scale_record_v2* init_dialog_record(scale_record_v2* record, HWND parent, qlong dialog_id);

class dialog_items {
 public:
  dialog_items& set_window(HWND dialog);
  bool get_check(short control);
  void set_check(short control, unsigned char state);
  void toggle_check(short control);
  // "%lf" on at most 511 characters; value unchanged when the text holds no
  // number or one that is not finite
  void get_double(short control, double* value);
  // "%d", stored as its low 16 bits read as signed; unchanged without a number
  void get_short(short control, short* value);
  void set_double(short control, double value);  // "%.2f"
  void set_short(short control, short value);    // "%d"

 private:
  HWND window = nullptr;
};

// Parses text as a decimal integer the way "%d" would (leading blanks, sign,
// digits), without overflow: the value kept is the number modulo 2^32 read as
// signed. Returns false when the text holds no number.
bool parse_int_text(const char* text, qlong* value);
