/*
 * Matches the identifiers of the tokenizer against a fixed keyword table and keeps the last quoted
 * argument in a buffer of its own. The constructor copies the table and chains its entries by
 * first character; find_keyword then walks just one chain. next_keyword drives the lexer from
 * request to request, while read_string_arg fills the buffer that get_string and parameter_name
 * read, so it has to run before them.
 */
#include "rib_keywords.h"

#include "rib_arrays.h"
#include "rib_status.h"

#include <cstring>

namespace rib {

namespace {

// The position of a text is its value in the keyword enum, so both lists must keep the same order.
const char* const keyword_texts[keyword_reader::keyword_count + 1] = {
    "",           "Version",     "Attribute",      "AttributeBegin", "AttributeEnd",
    "TransformBegin", "TransformEnd", "FrameBegin", "FrameEnd",       "WorldBegin",
    "WorldEnd",   "Transform",   "Translate",      "Scale",          "Rotate",
    "Skew",       "Projection",  "Polygon",        "Sphere",         "Cylinder",
    "Cone",       "Hyperboloid", "Torus",          "Paraboloid",     "GeneralPolygon",
    "PointsGeneralPolygons", "Patch", "PatchMesh", "Basis",          "Color",
    "Surface",    "ObjectBegin", "ObjectEnd",      "ObjectInstance", "MATERIAL",
    "LightSource", "ConcatTransform", "Pas Mot Clef", "Identity", "MotionBegin", "MotionEnd"};

}  // namespace

// Entry kw_none, "Pas Mot Clef", is never compared: it stands for a word that is no keyword.
keyword_reader::keyword_reader(rib_lexer& lexer) : lexer_(lexer) {
  for (int i = 1; i <= keyword_count; ++i) {
    const std::size_t n = std::strlen(keyword_texts[i]) + 1;
    keywords_[i] = static_cast<char*>(allocate_bytes(n));
    if (!keywords_[i]) {
      for (char* k : keywords_) free_bytes(k);  // no destructor runs for a constructor that fails
      raise_error(status_memory);
    }
    std::memcpy(keywords_[i], keyword_texts[i], n);
    lengths_[i] = n - 1;
  }
  // Each entry is put at the head of its chain, so going backwards leaves the chains in table
  // order: for 'T' 5, 6, 11, 12, 22, then 0.
  for (int i = keyword_count; i >= 1; --i) {
    if (i == kw_none) continue;
    short& first = first_with_[static_cast<unsigned char>(keywords_[i][0])];
    next_with_[i] = first;
    first = short(i);
  }
}

keyword_reader::~keyword_reader() {
  for (char* k : keywords_) free_bytes(k);
}

// The text's first string_size - 1 characters, matched whole.
short keyword_reader::find_keyword(const char* text) const {
  // An empty text finds chain 0, which has no entries, and gives kw_none.
  const std::size_t n = strnlen(text, string_size - 1);
  for (short i = first_with_[static_cast<unsigned char>(text[0])]; i != 0; i = next_with_[i])
    if (lengths_[i] == n && std::memcmp(keywords_[i], text, n) == 0) return i;
  return kw_none;
}

short keyword_reader::next_keyword() {
  rib_lexer& lx = lexer_;
  for (;;) {
    const short k = lx.next_token();
    if (k == tk_end) return current = kw_end;
    if (k == tk_identifier) {
      current = find_keyword(lx.text);
      if (current != kw_none) keyword_seen_ = true;
      return current;
    }
    // read_string puts the closing quote back; left there, it would open a new string at the next
    // token. If the input ends inside the string, the next token ends the loop with kw_end.
    if (k == tk_quote) {
      // A string is dropped whole, its closing quote with it.
      if (lx.read_string('"')) lx.next_token();
    }
  }
}

void keyword_reader::skip_to_keyword(short k) {
  while (next_keyword() != k && current != kw_end) {
  }
}

void keyword_reader::read_string_arg() {
  rib_lexer& lx = lexer_;
  lx.expect_token(tk_quote);
  if (!lx.read_string('"')) raise_error(status_syntax);
  lx.next_token();  // the closing quote
  // Reading the quote token leaves the lexer's text untouched, so the string is still there to
  // copy, cut to 99 characters.
  lx.copy_text(string_buffer_, string_size);
}

void keyword_reader::get_string(char* out, short n) const {
  if (n <= 0) return;
  std::size_t len = strnlen(string_buffer_, string_size);
  // n counts the terminator: with n = 4, "plastic" gives "pla".
  if (len > std::size_t(n - 1)) len = std::size_t(n - 1);
  std::memcpy(out, string_buffer_, len);
  out[len] = '\0';
}

const char* keyword_reader::parameter_name() const {
  const char* s = string_buffer_;
  std::size_t end = std::strlen(s);
  while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\t' || s[end - 1] == '\n' || s[end - 1] == '\r')) --end;
  // For "vertex point P " end is 14 and begin stops at 13, giving "P"; a blank string gives an
  // empty name.
  std::size_t begin = end;
  while (begin > 0 && !(s[begin - 1] == ' ' || s[begin - 1] == '\t' || s[begin - 1] == '\n' || s[begin - 1] == '\r'))
    --begin;
  // Shared by all readers: the next call overwrites the name returned.
  static char name[string_size];
  std::memcpy(name, s + begin, end - begin);
  name[end - begin] = '\0';
  return name;
}

}  // namespace rib
