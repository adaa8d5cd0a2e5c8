// The scale-factor dialogs shared by several importers and dialog_items.

#include "settings_dialogs.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Size in bytes of the text buffers here, terminator included, so at most 511 characters of a
// control are read and a longer text is cut. It is ample for writing too: "%.2f" of the largest
// finite double needs 309 digits, a point, two decimals and perhaps a sign, 313 characters at
// most.
constexpr int text_room = 512;

// "%lf" on a bounded text, without the undefined behaviour of sscanf on
// out-of-range input. A value that is not finite counts as no number: it
// would turn every coordinate it scales into infinity or NaN.
bool parse_double_text(const char* text, double* value) {
  if (!text) return false;
  const char* p = text;
  while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
  char* end = nullptr;
  const double v = std::strtod(p, &end);
  // strtod leaves end at p when it converts nothing, and returns infinity for a number too large,
  // such as "1e999". Both leave *value untouched. Text after the number is ignored, so "2.5 mm"
  // gives 2.5.
  if (end == p || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool read_double(HWND dialog, int control, double* value) {
  char text[text_room];
  // Starts empty, so a call that copies nothing leaves a text that parses as no number.
  text[0] = '\0';
  GetDlgItemTextA(dialog, control, text, text_room);
  text[text_room - 1] = '\0';
  return parse_double_text(text, value);
}

void write_double(HWND dialog, int control, double value) {
  char text[text_room];
  std::snprintf(text, sizeof text, "%.2f", value);
  SetDlgItemTextA(dialog, control, text);
}

int command_id(WPARAM wparam) { return int(wparam & 0xFFFF); }

// The record of the dialog that runs now, one per procedure.
scale_record_v1* running_v1 = nullptr;
// lparam carries the record in WM_INITDIALOG, while in WM_COMMAND it is a control's handle, so the
// pointer has to be kept between messages. The record must therefore outlive its dialog.
scale_record_v2* running_v2 = nullptr;

}  // namespace

bool parse_int_text(const char* text, qlong* value) {
  if (!text) return false;
  const char* p = text;
  while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // A digit must follow the sign directly: "-" and "- 5" hold no number.
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  std::uint32_t v = 0;
  // Unsigned arithmetic wraps modulo 2^32 where signed would be undefined: "4294967297" ends as 1.
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) v = v * 10u + std::uint32_t(*p - '0');
  if (negative) v = 0u - v;
  // The upper half is shifted down before the cast and back in two steps, so nothing leaves the
  // signed range. For "-1", v is 0xFFFFFFFF, and 0x7FFFFFFF - 0x7FFFFFFF - 1 gives -1.
  if (value) *value = v <= 0x7FFFFFFFu ? qlong(v) : qlong(v - 0x80000000u) - 0x7FFFFFFF - 1;
  return true;
}

scale_record_v1* init_dialog_record(scale_record_v1* record, HWND parent, qlong dialog_id, DLGPROC proc) {
  if (!record) return record;
  record->head.parent = parent;
  record->head.dialog_id = dialog_id;
  record->head.proc = proc;
  record->head.result = 0;
  record->option = 1;
  record->scale = 1.0;
  return record;
}

scale_record_v2* init_dialog_record(scale_record_v2* record, HWND parent, qlong dialog_id) {
  if (!record) return record;
  record->head.parent = parent;
  record->head.dialog_id = dialog_id;
  record->head.proc = scale_dialog_proc_v2;
  record->head.result = 0;
  record->scale = 1.0;
  return record;
}

// The outcome travels in head.result; EndDialog gets 0 on both buttons, so its code cannot tell
// them apart.
INT_PTR scale_dialog_proc_v1(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    running_v1 = reinterpret_cast<scale_record_v1*>(lparam);
    if (running_v1) write_double(dialog, 1000, running_v1->scale);
  } else if (message == WM_COMMAND && running_v1) {
    const int id = command_id(wparam);
    if (id == IDOK) {
      // If the edit holds no usable number the scale keeps its earlier value, and the dialog is
      // still confirmed.
      read_double(dialog, 1000, &running_v1->scale);
      running_v1->head.result = 1;
      EndDialog(dialog, 0);
    } else if (id == IDCANCEL) {
      // Cancel ends the dialog unconfirmed, so the import stops with 13.
      running_v1->head.result = 0;
      EndDialog(dialog, 0);
    }
  }
  return 0;
}

INT_PTR scale_dialog_proc_v2(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  dialog_items items;
  items.set_window(dialog);
  if (message == WM_INITDIALOG) {
    running_v2 = reinterpret_cast<scale_record_v2*>(lparam);
    if (running_v2) items.set_double(1006, running_v2->scale);
  } else if (message == WM_COMMAND && running_v2) {
    const int id = command_id(wparam);
    if (id == 2) {
      // "Default values": the record still holds the starting value.
      items.set_double(1006, running_v2->scale);
      // The dialog stays open here, and a later "Convert" sets the result to 1.
      running_v2->head.result = 0;
    } else if (id == 1002) {
      items.get_double(1006, &running_v2->scale);
      running_v2->head.result = 1;
      EndDialog(dialog, 0);
    }
  }
  return 0;
}

dialog_items& dialog_items::set_window(HWND dialog) {
  window = dialog;
  return *this;
}

bool dialog_items::get_check(short control) {
  // BM_GETSTATE also reports the pushed and focus bits, so the check bit is masked out. An
  // indeterminate box reads as unchecked, and toggle_check then checks it.
  return (SendDlgItemMessageA(window, control, BM_GETSTATE, 0, 0) & BST_CHECKED) != 0;
}

void dialog_items::set_check(short control, unsigned char state) {
  SendDlgItemMessageA(window, control, BM_SETCHECK, state, 0);
}

void dialog_items::toggle_check(short control) {
  SendDlgItemMessageA(window, control, BM_SETCHECK, get_check(control) ? BST_UNCHECKED : BST_CHECKED, 0);
}

void dialog_items::get_double(short control, double* value) {
  if (value) read_double(window, control, value);
}

void dialog_items::get_short(short control, short* value) {
  if (!value) return;
  char text[text_room];
  text[0] = '\0';
  GetDlgItemTextA(window, control, text, text_room);
  text[text_room - 1] = '\0';
  qlong v = 0;
  if (!parse_int_text(text, &v)) return;
  // Keeps the low 16 bits and maps the upper half to negatives: 70000 becomes 4464, and 40000
  // becomes 40000 - 65536 = -25536.
  const std::uint16_t low = std::uint16_t(std::uint32_t(v) & 0xFFFFu);
  *value = low <= 0x7FFF ? short(low) : short(int(low) - 0x10000);
}

void dialog_items::set_double(short control, double value) { write_double(window, control, value); }

void dialog_items::set_short(short control, short value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", int(value));
  SetDlgItemTextA(window, control, text);
}
