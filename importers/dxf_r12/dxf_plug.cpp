// The DXF R12 plug-in object and its settings dialog.
#include "dxf_plug.h"

#include "dxf_session.h"
#include "settings_dialogs.h"

using namespace dxf;

namespace {

// The record of the dialog that runs now.
TDXF_Dialog* running_dialog = nullptr;

// The check boxes always open in these states, whatever the record holds.
void set_fixed_checks(dialog_items& items) {
  items.set_check(dxf_close_check, 0);
  items.set_check(dxf_layers_check, 1);
  items.set_check(dxf_lines_check, 0);
  items.set_check(dxf_shaders_check, 1);
}

// Both the opening of the dialog and the defaults button call this, so the two edits show the same
// record values in either case; the check boxes are left to set_fixed_checks.
void write_edits(dialog_items& items, const dxf_settings& s) {
  items.set_double(dxf_scale_edit, s.scale);
  items.set_short(dxf_segments_edit, s.segments);
}

}  // namespace

TDXF_Dialog* init_dialog_record(TDXF_Dialog* record, HWND parent, qlong dialog_id) {
  // A null record comes back untouched; otherwise result starts at 0, which init later reads as
  // not confirmed.
  if (!record) return record;
  record->head.parent = parent;
  record->head.dialog_id = dialog_id;
  record->head.proc = dialog_proc;
  record->head.result = 0;
  record->settings = default_dxf_settings();
  return record;
}

INT_PTR dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  dialog_items items;
  items.set_window(dialog);
  if (message == WM_INITDIALOG) {
    // Later messages carry no record, so its address is kept here. As head is the first member of
    // TDXF_Dialog, a pointer to the head also points to the whole record.
    running_dialog = reinterpret_cast<TDXF_Dialog*>(lparam);
    if (running_dialog) write_edits(items, running_dialog->settings);
    set_fixed_checks(items);
    return 0;
  }
  if (message != WM_COMMAND || !running_dialog) return 0;
  dxf_settings& s = running_dialog->settings;
  switch (LOWORD(wparam)) {
    case dxf_ok: {
      items.get_double(dxf_scale_edit, &s.scale);
      // get_short writes through a short pointer, so the value passes through a local; seeding it
      // with the current setting keeps that setting if nothing is stored.
      short segments = s.segments;
      items.get_short(dxf_segments_edit, &segments);
      s.segments = segments;
      s.close_polylines = items.get_check(dxf_close_check) ? 1 : 0;
      s.layers_by_blocks = items.get_check(dxf_layers_check) ? 1 : 0;
      s.read_lines = items.get_check(dxf_lines_check) ? 1 : 0;
      s.shaders_by_layers = items.get_check(dxf_shaders_check) ? 1 : 0;
      EndDialog(dialog, 0);
      // EndDialog only marks the dialog for closing once this procedure returns, so the result
      // still reaches the record before data_dialog reads it.
      running_dialog->head.result = 1;
      break;
    }
    case dxf_default_values:
      // The record changes only on OK: these are the values the dialog opened with.
      write_edits(items, s);
      set_fixed_checks(items);
      running_dialog->head.result = 0;
      break;
    default: break;
  }
  return 0;
}

// The return value is 0 in both outcomes; whether the user confirmed is told only through ok. The
// record must not be null, since its head is used without a test.
qlong DXF_plug::data_dialog(qlong* ok, TDXF_Dialog* record) {
  init_dialog_record(record, get_info_window(), 128);
  show_intl_dialog(&record->head);
  *ok = record->head.result;
  return 0;
}

qlong DXF_plug::init(std::uintptr_t record) {
  qlong r = base_init(record);
  if (r != 0) return r;
  TDXF_Dialog dialog{};
  qlong ok = 0;
  data_dialog(&ok, &dialog);
  // Without a confirmation init stops here with 13, before the path is taken or a session is
  // started.
  if (ok == 0) return 13;
  take_path(record);
  return noted(init_session(&dialog.settings, path, host_request(), host_object()));
}

qlong DXF_plug::action(qulong) { return noted(run_import_guarded()); }

// The status passes through unchanged, so init and action can wrap their last call in it; a reason
// is noted just for status 6 with a recorded failure.
qlong DXF_plug::noted(qlong status) {
  if (status == 6 && import_failure != failure_none) note_failure_reason(6, qlong(failure_text_status(import_failure)));
  return status;
}

qlong DXF_plug::terminate() {
  // The base class ends first; if it returns a nonzero status, that is the result and end_session
  // is not called.
  qlong r = quilan_plug::terminate();
  if (r != 0) return r;
  return end_session();
}

qulong DXF_plug::get_competence() { return four_cc(".dxf"); }

void DXF_plug::get_filter_type(qulong* type, qulong* extension) {
  // Either pointer may be null when the caller wants just one of the two codes.
  if (type) *type = four_cc("TEXT");
  if (extension) *extension = four_cc(".dxf");
}

PLUG_MAIN_ENTRY(DXF_plug)
