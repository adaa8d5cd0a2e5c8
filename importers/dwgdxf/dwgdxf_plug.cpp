// The DWG and DXF 2000 plug-in object and its settings dialog. Built twice:
// dxfreader14 (DWG_PLUG_DXF 1, extension ".dxf") and dwgreader
// (DWG_PLUG_DXF 0, extension ".dwg"); both read DWG and DXF files alike.
#include "dwgdxf_plug_resources.h"
#include "dwgdxf_session.h"

#include "plug_skeleton.h"
#include "settings_dialogs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef DWG_PLUG_DXF
#error "DWG_PLUG_DXF must be 1 (dxfreader14) or 0 (dwgreader)"
#endif

namespace {

// The settings dialog's record: the dialog's head (parent, id, result) and its values.
typedef scale_record_v1 Tdwg_dlog;

// The dialog record being shown.
Tdwg_dlog* shown_record = nullptr;

void write_settings(HWND dialog) {
  const dwgdxf::dwg_settings& s = dwgdxf::library_settings();
  char text[20];
  std::snprintf(text, sizeof text, "%#.3g", s.scale_factor);
  SetDlgItemTextA(dialog, dwg_scale_edit, text);
  std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(static_cast<qulong>(s.facet_count)));
  SetDlgItemTextA(dialog, dwg_facet_edit, text);
}

void read_settings(HWND dialog) {
  dwgdxf::dwg_settings& s = dwgdxf::library_settings();
  char text[20] = {};
  GetDlgItemTextA(dialog, dwg_scale_edit, text, sizeof text);
  double scale = std::strtod(text, nullptr);
  // A scale that is no number, 0, or not finite keeps the drawing's units.
  s.scale_factor = (scale == 0 || !std::isfinite(scale)) ? 1.0 : scale;
  std::memset(text, 0, sizeof text);
  GetDlgItemTextA(dialog, dwg_facet_edit, text, sizeof text);
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  qlong facets = 0;
  if (*p >= '0' && *p <= '9') {
    // Read as unsigned 32 bits, as the field shows it, then taken as signed.
    unsigned long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) v = (v * 10 + unsigned(*p - '0')) & 0xFFFFFFFFull;
    facets = qlong(qulong(v));
  }
  if (facets < 8) facets = 12;
  if (facets > dwgdxf::max_facet_count) facets = dwgdxf::max_facet_count;
  s.facet_count = facets;
}

INT_PTR dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    shown_record = reinterpret_cast<Tdwg_dlog*>(lparam);
    write_settings(dialog);
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wparam)) {
    case 1:
      read_settings(dialog);
      EndDialog(dialog, 1);
      if (shown_record) shown_record->head.result = 1;
      break;
    case 2:
      EndDialog(dialog, 0);
      if (shown_record) shown_record->head.result = 0;
      break;
    default: break;
  }
  return FALSE;
}

}  // namespace

// The plug-in object the host makes through main_entry: one per loaded plug-in.
class PLUGBASE_API dwg_plug : public plug_skeleton {
 public:
  dwg_plug(HINSTANCE instance, quilan_callback* host) : plug_skeleton(instance, host), module(instance) {}
  // A copy shares no converter: it converts nothing until its own init.
  dwg_plug(const dwg_plug& other) : plug_skeleton(other), module(other.module) {}
  dwg_plug& operator=(const dwg_plug& other) {
    plug_skeleton::operator=(other);
    module = other.module;
    return *this;
  }

  qlong init(std::uintptr_t record) override;
  qlong action(qulong) override { return converter ? dwgdxf::run_converter(converter) : dwgdxf::status_failed; }
  qlong terminate() override {
    quilan_plug::terminate();
    dwgdxf::destroy_converter(&converter);
    return 0;
  }
  qulong get_competence() override { return four_cc("TEXT"); }
  void get_filter_type(qulong* type, qulong* extension) override {
    if (type) *type = four_cc("TEXT");
    if (extension) *extension = DWG_PLUG_DXF ? four_cc(".dxf") : four_cc(".dwg");
  }

  qlong control_dialog(qlong* ok, Tdwg_dlog* record) {
    init_dialog_record(record, get_info_window(), 128, dialog_proc);
    show_intl_dialog(&record->head);
    *ok = record->head.result;
    return 0;
  }

 private:
  HINSTANCE module;
  dwgdxf::dwg_converter* converter = nullptr;  // this import's, from init to terminate
};

qlong dwg_plug::init(std::uintptr_t record) {
  // A converter left by an init without its terminate goes first.
  dwgdxf::destroy_converter(&converter);
  qlong r = base_init(record);
  if (r != 0) return r;
  Tdwg_dlog dialog{};
  qlong ok = 0;
  control_dialog(&ok, &dialog);
  if (ok == 0) return dwgdxf::status_cancelled;
  if (!take_path(record)) return dwgdxf::status_not_opened;
  return dwgdxf::create_converter(dwgdxf::library_settings(), path, module, host_request(), host_object(),
                                  &converter);
}

PLUG_MAIN_ENTRY(dwg_plug)

STANDIN_EXPORT_RESOURCES_PTR(dwg_plug_resources(DWG_PLUG_DXF != 0));
DWG_EXPORT_VERSION_RESOURCE(dwg_plug_version(DWG_PLUG_DXF != 0));
