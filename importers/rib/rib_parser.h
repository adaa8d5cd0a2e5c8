// The parser of the RIB importer: the keyword reader and the factory that
// makes a request of each keyword it knows.
#pragma once

#include "rib_keywords.h"
#include "rib_lexer.h"
#include "rib_request.h"

#include <memory>

namespace rib {

class rib_parser final : public keyword_reader, public request_factory {
 public:
  explicit rib_parser(rib_lexer& lexer) : keyword_reader(lexer) {}

  // The request of the next keyword, made on `parent`; NULL at the end of
  // the input or at a closing keyword. In a motion block only the first
  // request is made; the others, samples of the same object at later
  // times, are skipped with their arguments.
  std::unique_ptr<rib_request> make_request(rib_request& parent) override;
};

}  // namespace rib
