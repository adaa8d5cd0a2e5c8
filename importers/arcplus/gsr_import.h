// The GSR import: every counted entity read, each entity of type 1 sent as
// one "gpgn" whose shader word is a material number ("mate",
// gsr_materials.h).
#pragma once

#include "gsr_materials.h"
#include "gsr_reader.h"

#include "quilan_callback.h"

#include <cstdio>

// One import: the file, the host and the material list.
struct gsr_import {
  std::FILE* file = nullptr;
  double scale = 100.0;
  request_function request = nullptr;
  quilan_callback* host = nullptr;
  gsr_material_list* materials = nullptr;
};

// 1 when all counted entities were read, 0 otherwise.
int gsr_read_all(gsr_import& import);
