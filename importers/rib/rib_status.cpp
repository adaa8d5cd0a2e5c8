#include "rib_status.h"

#include <cstdint>

namespace rib {

[[noreturn]] void raise_error(qlong code, qlong reason) { throw rib_failure{code, reason}; }

void* check_alloc(void* pointer) {
  if (!pointer) raise_error(status_memory);
  return pointer;
}

qlong low_word(qlong answer) { return qlong(std::int16_t(std::uint16_t(std::uint32_t(answer) & 0xFFFFu))); }

void check_result(qlong answer, bool refused) {
  const qlong code = low_word(answer);
  if (code != 0) raise_error(code, refused ? reason_host_refusal : reason_none);
}

}  // namespace rib
