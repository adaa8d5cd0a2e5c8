/*
 * Holds the import's failure reason; note_failure never replaces one already noted.
 */
#include "dxf_status.h"

namespace dxf {

dxf_failure import_failure = failure_none;

void note_failure(dxf_failure reason) {
  if (import_failure == failure_none) import_failure = reason;
}

}  // namespace dxf
