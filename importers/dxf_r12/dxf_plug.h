// The DXF R12 plug-in: the importer class, its settings dialog 128 and the
// record the dialog fills.
#pragma once

#include "dxf_state.h"
#include "plug_skeleton.h"

// Dialog record: the common head, then the settings of the import.
struct TDXF_Dialog {
  platform_dlogobj head;
  dxf::dxf_settings settings;
};

// Fills the head (procedure dialog_proc, result 0 until confirmed) and the
// default settings.
TDXF_Dialog* init_dialog_record(TDXF_Dialog* record, HWND parent, qlong dialog_id);
INT_PTR dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Control ids of dialog 128.
enum dxf_dialog_control : short {
  dxf_ok = 1,
  dxf_default_values = 2,
  dxf_scale_edit = 1002,
  dxf_close_check = 1003,
  dxf_segments_edit = 1004,
  dxf_layers_check = 1005,
  dxf_lines_check = 1007,
  dxf_shaders_check = 1008,
};

class PLUGBASE_API DXF_plug : public plug_skeleton {
 public:
  DXF_plug(HINSTANCE instance, quilan_callback* host) : plug_skeleton(instance, host) {}
  DXF_plug(const DXF_plug& other) = default;
  DXF_plug& operator=(const DXF_plug& other) = default;

  qlong init(std::uintptr_t record) override;
  qlong action(qulong unused) override;
  qlong terminate() override;
  qulong get_competence() override;
  void get_filter_type(qulong* type, qulong* extension) override;

 private:
  qlong data_dialog(qlong* ok, TDXF_Dialog* record);
  // Status 6 has several causes: notes the one found, so that its text is the
  // error text of 6.
  static qlong noted(qlong status);
};
