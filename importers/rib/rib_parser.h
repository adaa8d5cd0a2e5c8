// Keyword table, request factory and blocks of the RIB importer. A RIB file
// is a sequence of requests, each a keyword (an identifier) followed by its
// arguments (numbers, quoted strings, bracketed arrays). A request's
// arguments end at the next identifier, which is the next request.
#pragma once

#include "rib_lexer.h"
#include "rib_math.h"

#include <memory>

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

class rib_request;

class rib_parser {
 public:
  static constexpr int keyword_count = 40;  // entry kw_none included
  static constexpr int string_size = 100;

  rib_parser();
  ~rib_parser();
  rib_parser(const rib_parser&) = delete;
  rib_parser& operator=(const rib_parser&) = delete;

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

  // The request of the next keyword, made on `parent`; NULL at the end of
  // the input or at a closing keyword. In a motion block only the first
  // request is made; the others, samples of the same object at later
  // times, are skipped with their arguments.
  std::unique_ptr<rib_request> make_request(rib_request& parent);

  // Whether a keyword of the table was read since the parser was made.
  bool keyword_seen() const { return keyword_seen_; }

  // Where the reading stands in a MotionBegin ... MotionEnd block.
  enum motion_state : short { motion_none, motion_first, motion_later };
  motion_state motion = motion_none;

  short current = kw_none;

 private:
  bool keyword_seen_ = false;
  char string_buffer_[string_size] = {};
  char* keywords_[keyword_count + 1] = {};
};

// ---- argument readers (every one raises -1997 on a missing or wrong value) ----
// n numbers, bare or all inside one pair of brackets.
void read_numbers(double* out, int n);
// false when a value is infinite or NaN (a transformation that overflowed).
bool all_finite(const double* values, std::size_t n);
bool finite_point(const host_point& p);
// A matrix of 16 numbers, row after row.
void read_matrix(matrix4& m);
// A count or index: a number truncated to a long (saturating).
qlong read_long_arg();
// A parameter's value: one number or a bracketed list of numbers; each is
// handed to `take`. Returns how many there were.
template <class F>
long read_value_numbers(F take);
// A parameter's value whatever it holds (numbers, strings, a list), dropped.
void skip_value();
// A parameter's value as numbers, at most n kept in out (the rest dropped);
// returns how many were given.
long read_value_up_to(double* out, long n);
// A list of counts: one number or a bracketed list, into `array`.
template <class A>
void read_long_list(A& array);
// While the next token opens a string: reads the name and calls
// on_parameter(name); when it returns false, the value is skipped.
template <class F>
void read_parameters(F on_parameter);

// ---- requests ----------------------------------------------------------------
class rib_request {
 public:
  rib_request();                         // a leaf: identity matrix
  explicit rib_request(const matrix4& parent_matrix);  // a block: a copy of its parent's matrix
  virtual ~rib_request() = default;
  rib_request(const rib_request&) = delete;
  rib_request& operator=(const rib_request&) = delete;

  virtual bool ends(short keyword) const;
  virtual bool delete_after_apply() const { return true; }
  virtual void set_colour(const double* values);
  virtual void parse() { run_block(); }
  void apply_child(std::unique_ptr<rib_request> child);
  virtual void execute(rib_request& parent);

  // Reads requests up to the end of the input or this block's own closing
  // keyword, which it consumes.
  void run_block();

  double colour[3];
  matrix4 matrix;
};

}  // namespace rib

#include "rib_parser_inl.h"
