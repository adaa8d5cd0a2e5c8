// The requests of the RIB importer, made one keyword at a time.
#pragma once

#include "rib_request.h"

#include <memory>

namespace rib {

// The request of keyword k made on `parent`, or NULL for a keyword that
// makes none (skipped with its arguments) or a closing keyword. Patch and
// PatchMesh read their type string first: a type other than "bilinear" and
// "bicubic" makes none.
std::unique_ptr<rib_request> new_request(short k, rib_request& parent);

}  // namespace rib
