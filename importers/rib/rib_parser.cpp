#include "rib_parser.h"

#include "rib_export.h"
#include "rib_session.h"

#include <cmath>
#include <cstring>

namespace rib {

namespace {

const char* const keyword_texts[rib_parser::keyword_count + 1] = {
    "",           "Version",     "Attribute",      "AttributeBegin", "AttributeEnd",
    "TransformBegin", "TransformEnd", "FrameBegin", "FrameEnd",       "WorldBegin",
    "WorldEnd",   "Transform",   "Translate",      "Scale",          "Rotate",
    "Skew",       "Projection",  "Polygon",        "Sphere",         "Cylinder",
    "Cone",       "Hyperboloid", "Torus",          "Paraboloid",     "GeneralPolygon",
    "PointsGeneralPolygons", "Patch", "PatchMesh", "Basis",          "Color",
    "Surface",    "ObjectBegin", "ObjectEnd",      "ObjectInstance", "MATERIAL",
    "LightSource", "ConcatTransform", "Pas Mot Clef", "Identity", "MotionBegin", "MotionEnd"};

}  // namespace

rib_parser::rib_parser() {
  for (int i = 1; i <= keyword_count; ++i) {
    const std::size_t n = std::strlen(keyword_texts[i]) + 1;
    keywords_[i] = static_cast<char*>(allocate_bytes(n));
    if (!keywords_[i]) {
      for (char* k : keywords_) free_bytes(k);  // no destructor runs for a constructor that fails
      raise_error(status_memory);
    }
    std::memcpy(keywords_[i], keyword_texts[i], n);
  }
}

rib_parser::~rib_parser() {
  for (char* k : keywords_) free_bytes(k);
}

short rib_parser::find_keyword(const char* text) const {
  char word[string_size];
  std::size_t n = strnlen(text, string_size - 1);
  std::memcpy(word, text, n);
  word[n] = '\0';
  for (short i = 1; i <= keyword_count; ++i)
    if (i != kw_none && keywords_[i] && std::strcmp(keywords_[i], word) == 0) return i;
  return kw_none;
}

short rib_parser::next_keyword() {
  rib_lexer& lx = session_lexer();
  for (;;) {
    const short k = lx.next_token();
    if (k == tk_end) return current = kw_end;
    if (k == tk_identifier) {
      current = find_keyword(lx.text);
      if (current != kw_none) keyword_seen_ = true;
      return current;
    }
    if (k == tk_quote) {
      // A string is dropped whole, its closing quote with it.
      if (lx.read_string('"')) lx.next_token();
    }
  }
}

void rib_parser::skip_to_keyword(short k) {
  while (next_keyword() != k && current != kw_end) {
  }
}

void rib_parser::read_string_arg() {
  rib_lexer& lx = session_lexer();
  lx.expect_token(tk_quote);
  if (!lx.read_string('"')) raise_error(status_syntax);
  lx.next_token();  // the closing quote
  lx.copy_text(string_buffer_, string_size);
}

void rib_parser::get_string(char* out, short n) const {
  if (n <= 0) return;
  std::size_t len = strnlen(string_buffer_, string_size);
  if (len > std::size_t(n - 1)) len = std::size_t(n - 1);
  std::memcpy(out, string_buffer_, len);
  out[len] = '\0';
}

const char* rib_parser::parameter_name() const {
  const char* s = string_buffer_;
  std::size_t end = std::strlen(s);
  while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\t' || s[end - 1] == '\n' || s[end - 1] == '\r')) --end;
  std::size_t begin = end;
  while (begin > 0 && !(s[begin - 1] == ' ' || s[begin - 1] == '\t' || s[begin - 1] == '\n' || s[begin - 1] == '\r'))
    --begin;
  static char name[string_size];
  std::memcpy(name, s + begin, end - begin);
  name[end - begin] = '\0';
  return name;
}

// ---- argument readers ----------------------------------------------------------

void read_numbers(double* out, int n) {
  rib_lexer& lx = session_lexer();
  const bool bracketed = lx.peek_token() == tk_open_bracket;
  if (bracketed) lx.next_token();
  for (int i = 0; i < n; ++i) out[i] = lx.read_number_arg();
  if (bracketed && lx.next_token() != tk_close_bracket) raise_error(status_syntax);
}

bool all_finite(const double* values, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

bool finite_point(const host_point& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

void read_matrix(matrix4& m) { read_numbers(m.m, 16); }

qlong read_long_arg() { return to_long(session_lexer().read_number_arg()); }

void skip_value() {
  rib_lexer& lx = session_lexer();
  auto skip_one = [&](short k) {
    if (k == tk_number) return;
    if (k == tk_quote) {
      if (!lx.read_string('"')) raise_error(status_syntax);
      lx.next_token();
      return;
    }
    raise_error(status_syntax);
  };
  const short k = lx.next_token();
  if (k != tk_open_bracket) return skip_one(k);
  for (;;) {
    const short t = lx.next_token();
    if (t == tk_close_bracket) return;
    skip_one(t);
  }
}

long read_value_up_to(double* out, long n) {
  long i = 0;
  return read_value_numbers([&](double v) {
    if (i < n) out[i] = v;
    ++i;
  });
}

// ---- requests --------------------------------------------------------------------

rib_request::rib_request() : colour{0.5, 0.5, 0.5} { matrix_identity(&matrix); }

rib_request::rib_request(const matrix4& parent_matrix) : colour{0.5, 0.5, 0.5} { matrix_copy(&parent_matrix, &matrix); }

bool rib_request::ends(short keyword) const { return keyword == kw_end; }

void rib_request::set_colour(const double* values) {
  for (int i = 0; i < 3; ++i) colour[i] = values[i];
}

void rib_request::apply_child(std::unique_ptr<rib_request> child) {
  child->execute(*this);
  if (!child->delete_after_apply()) child.release();
}

void rib_request::execute(rib_request&) {}

void rib_request::run_block() {
  block_depth_guard depth;
  rib_parser& parser = session_parser();
  rib_lexer& lx = session_lexer();
  for (;;) {
    std::unique_ptr<rib_request> child = parser.make_request(*this);
    if (child) {
      session_exporter().set_info_file(lx.line, lx.progress_percent());
      child->parse();
      apply_child(std::move(child));
      continue;
    }
    const short k = parser.current;
    if (k == kw_end) return;
    if (ends(k)) {
      parser.current = kw_none;  // the closing keyword is this block's alone
      return;
    }
    // Another block's closing keyword: passed over.
  }
}

}  // namespace rib
