// The keyword table of the RIB importer and the reader of keywords and quoted
// string arguments over the tokenizer. A RIB file is a sequence of requests,
// each a keyword (an identifier) followed by its arguments (numbers, quoted
// strings, bracketed arrays); a request's arguments end at the next
// identifier, which is the next request.
#pragma once

#include "rib_lexer.h"

#include <cstddef>

namespace rib {

enum keyword : short {
  kw_end = 0,
  kw_Version = 1,
  kw_Attribute,
  kw_AttributeBegin,
  kw_AttributeEnd,
  kw_TransformBegin,
  kw_TransformEnd,
  kw_FrameBegin,
  kw_FrameEnd,
  kw_WorldBegin,
  kw_WorldEnd,
  kw_Transform,
  kw_Translate,
  kw_Scale,
  kw_Rotate,
  kw_Skew,
  kw_Projection,
  kw_Polygon,
  kw_Sphere,
  kw_Cylinder,
  kw_Cone,
  kw_Hyperboloid,
  kw_Torus,
  kw_Paraboloid,
  kw_GeneralPolygon,
  kw_PointsGeneralPolygons,
  kw_Patch,
  kw_PatchMesh,
  kw_Basis,
  kw_Color,
  kw_Surface,
  kw_ObjectBegin,
  kw_ObjectEnd,
  kw_ObjectInstance,
  kw_MATERIAL,
  kw_LightSource,
  kw_ConcatTransform,
  kw_none = 37,  // a word that is no keyword of the table
  kw_Identity,
  kw_MotionBegin,
  kw_MotionEnd
};

class keyword_reader {
 public:
  static constexpr int keyword_count = 40;  // entry kw_none included
  static constexpr int string_size = 100;

  explicit keyword_reader(rib_lexer& lexer);
  ~keyword_reader();
  keyword_reader(const keyword_reader&) = delete;
  keyword_reader& operator=(const keyword_reader&) = delete;

  rib_lexer& lexer() const { return lexer_; }

  short find_keyword(const char* text) const;
  // Reads tokens up to the next identifier and returns its keyword (0 at the
  // end of the input). Everything before it is dropped, quoted strings whole,
  // so that a keyword spelled inside a string starts nothing.
  short next_keyword();
  // next_keyword until it returns k or 0.
  void skip_to_keyword(short k);
  // The next token must open a quoted string (else -1997); reads it up to its
  // closing quote (an input that ends first is -1997) into the string buffer.
  void read_string_arg();
  void get_string(char* out, short n) const;
  const char* string() const { return string_buffer_; }
  // Name of a parameter: the last word of its string, so that the inline
  // declaration "vertex point P" names P.
  const char* parameter_name() const;

  // Whether a keyword of the table was read since the reader was made.
  bool keyword_seen() const { return keyword_seen_; }

  // Where the reading stands in a MotionBegin ... MotionEnd block.
  enum motion_state : short { motion_none, motion_first, motion_later };
  motion_state motion = motion_none;

  short current = kw_none;

 private:
  rib_lexer& lexer_;
  bool keyword_seen_ = false;
  char string_buffer_[string_size] = {};
  char* keywords_[keyword_count + 1] = {};
  std::size_t lengths_[keyword_count + 1] = {};
  // The keywords by first character: the first of each, and the next after
  // each one, in the order of the table (0 ends a chain).
  short first_with_[256] = {};
  short next_with_[keyword_count + 1] = {};
};

}  // namespace rib
