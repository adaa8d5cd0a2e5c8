#include "rib_parser.h"

#include "rib_requests.h"

namespace rib {

namespace {

// Keywords that a motion block never holds: one of them ends a motion
// block left open.
bool opens_or_closes_a_block(short k) {
  switch (k) {
    case kw_end:
    case kw_AttributeBegin:
    case kw_AttributeEnd:
    case kw_TransformBegin:
    case kw_TransformEnd:
    case kw_FrameBegin:
    case kw_FrameEnd:
    case kw_WorldBegin:
    case kw_WorldEnd:
    case kw_ObjectBegin:
    case kw_ObjectEnd: return true;
    default: return false;
  }
}

}  // namespace

std::unique_ptr<rib_request> rib_parser::make_request(rib_request& parent) {
  for (;;) {
    const short k = next_keyword();
    if (k == kw_MotionBegin || k == kw_MotionEnd) {  // the times are dropped as arguments
      motion = k == kw_MotionBegin ? motion_first : motion_none;
      continue;
    }
    if (motion != motion_none) {
      if (opens_or_closes_a_block(k)) {
        motion = motion_none;
      } else if (motion == motion_later) {
        continue;  // a later time of the object already read
      } else {
        motion = motion_later;
      }
    }
    switch (k) {
      case kw_end:
      case kw_AttributeEnd:
      case kw_TransformEnd:
      case kw_FrameEnd:
      case kw_WorldEnd:
      case kw_ObjectEnd: return nullptr;
      default: break;
    }
    std::unique_ptr<rib_request> request = new_request(k, parent);
    if (request) return request;
  }
}

}  // namespace rib
