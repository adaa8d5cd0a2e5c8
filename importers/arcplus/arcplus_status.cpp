#include "arcplus_status.h"

namespace gs1 {

qlong gs1_import_status(qlong read_result) {
  switch (read_result) {
    case read_ok:
      return 0;
    case read_truncated:  // the file ended inside a record: bad data
    case read_bad_data:
    case read_failed:
      return 3;
    default:
      return read_result;  // 2, 9
  }
}

}  // namespace gs1
