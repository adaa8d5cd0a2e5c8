// Strings, dialogs and version of the two DWG and DXF 2000 plug-ins.
#pragma once

#include "standin_control.h"

#include <cstdint>

// Controls of the settings dialog 128.
enum dwg_dialog_control : std::int32_t {
  dwg_ok = 1,
  dwg_cancel = 2,
  dwg_scale_edit = 1001,
  dwg_facet_edit = 1002,
};

// The resource table of dxfreader14 (dxf true) or dwgreader.
const standin_resources* dwg_plug_resources(bool dxf);

// The version resource a plug-in exports under the C name
// "quilan_version_resource".
struct dwg_version_resource {
  std::uint16_t file_version[4];
  std::uint16_t product_version[4];
  const char* comments;
  const char* file_description;
  const char* internal_name;
  const char* original_filename;
};
const dwg_version_resource* dwg_plug_version(bool dxf);

#define DWG_EXPORT_VERSION_RESOURCE(expr)                                                           \
  extern "C" __attribute__((visibility("default"))) const dwg_version_resource* quilan_version_resource; \
  const dwg_version_resource* quilan_version_resource = (expr)
