/*
 * Keeps a host answer's low 16 bits, signed: 0x1FFFF gives -1.
 */
#include "rib_status.h"

#include <cstdint>

namespace rib {

qlong low_word(qlong answer) { return qlong(std::int16_t(std::uint16_t(std::uint32_t(answer) & 0xFFFFu))); }

}  // namespace rib
