/*
 * Turns keyed text entities from an open file into gsr_entity values, and each of those into
 * scaled contours for the host. gsr_read_entity takes one header line and the vertex lines it
 * counts, all through gsr_read_line; read_keys then searches the header once per key through
 * gsr_key_value. gsr_build_polygon works on the filled entity alone and needs no file. The file
 * position is the only state carried between entities, so they are read in file order. Both report
 * failure as 0, a lack of memory included.
 */
#include "gsr_reader.h"

#include "import_support.h"

#include "arcplus_numbers.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// Line ends count as blanks, so gsr_read_line passes over empty lines and the '\n' left behind by
// a "\r\n" pair with the same test.
bool is_line_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Keys of a header line; "PATH:" and "SOURCE:" carry text.
const char* const known_keys[] = {"VER",    "PATH",  "SCX",   "SCY",   "ORIGX", "ORIGY",  "ORIGZ", "XDIRX",
                                  "XDIRY",  "XDIRZ", "YDIRX", "YDIRY", "YDIRZ", "TRANSR", "TRANSG", "TRANSB",
                                  "R",      "G",     "B",     "AUTO",  "TRPOL", "TRPIX",  "RELAT", "REV",
                                  "RGB",    "SOURCE", "ENT",  "PENT"};

bool is_known_key(const std::string& name) {
  for (const char* k : known_keys)
    if (name == k) return true;
  return false;
}

std::string stripped(const std::string& text, std::size_t begin, std::size_t end) {
  while (begin < end && is_line_blank(text[begin])) ++begin;
  while (end > begin && is_line_blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool key_text(const std::string& line, const char* key, std::string& out) {
  return gsr_key_value(line, key, out) == 1;
}

// False means only that the key is missing. A key whose value cannot be parsed still counts as
// present and gives 0, so a bad number here does not refuse the header.
bool key_int(const std::string& line, const char* key, qlong& out) {
  std::string v;
  if (!key_text(line, key, v)) return false;
  std::size_t pos = 0;
  if (!arcplus::parse_integer(v.c_str(), &pos, true, &out)) out = 0;
  return true;
}

bool key_long(const std::string& line, const char* key, qlong& out) {
  std::string v;
  if (!key_text(line, key, v)) return false;
  std::size_t pos = 0;
  if (!arcplus::parse_integer(v.c_str(), &pos, false, &out)) out = 0;
  return true;
}

bool key_real(const std::string& line, const char* key, double& out) {
  std::string v;
  if (!key_text(line, key, v)) return false;
  std::size_t pos = 0;
  if (!arcplus::parse_real(v.c_str(), &pos, &out)) out = 0.0;
  return true;
}

// Keeps the low eight bits instead of clamping: 255 stays 255, 256 becomes 0 and -1 becomes 255.
bool key_byte(const std::string& line, const char* key, std::uint8_t& out) {
  qlong v;
  if (!key_int(line, key, v)) return false;
  out = std::uint8_t(std::uint32_t(v) & 0xFF);
  return true;
}

// The && chain makes every key compulsory and stops at the first one missing, with the later
// fields left at their defaults. Each lookup starts again at the front of the line, so the keys
// may come in another order than here.
bool read_keys(const std::string& line, gsr_entity& e) {
  return key_int(line, "VER:", e.ver) && key_text(line, "PATH:", e.tex_path) && key_real(line, "SCX:", e.scx) &&
         key_real(line, "SCY:", e.scy) && key_real(line, "ORIGX:", e.origx) && key_real(line, "ORIGY:", e.origy) &&
         key_real(line, "ORIGZ:", e.origz) && key_real(line, "XDIRX:", e.xdirx) &&
         key_real(line, "XDIRY:", e.xdiry) && key_real(line, "XDIRZ:", e.xdirz) &&
         key_real(line, "YDIRX:", e.ydirx) && key_real(line, "YDIRY:", e.ydiry) &&
         key_real(line, "YDIRZ:", e.ydirz) && key_real(line, "TRANSR:", e.transr) &&
         key_real(line, "TRANSG:", e.transg) && key_real(line, "TRANSB:", e.transb) &&
         key_byte(line, "R:", e.red) && key_byte(line, "G:", e.green) && key_byte(line, "B:", e.blue) &&
         key_byte(line, "AUTO:", e.auto_map) && key_byte(line, "TRPOL:", e.trpol) &&
         key_byte(line, "TRPIX:", e.trpix) && key_byte(line, "RELAT:", e.relat) && key_byte(line, "REV:", e.rev) &&
         key_byte(line, "RGB:", e.rgb_given) && key_text(line, "SOURCE:", e.source) &&
         key_long(line, "ENT:", e.ent) && key_long(line, "PENT:", e.pent);
}

}  // namespace

int gsr_read_line(std::FILE* file, std::string& text) {
  int c;
  while ((c = std::getc(file)) != EOF && is_line_blank(char(c))) {
  }
  if (c == EOF) return 0;
  text.clear();
  while (c != EOF && c != '\r' && c != '\n') {
    // Tested before the append, so a line of exactly 1048576 characters is accepted and one more
    // gives -1. The rest of such a line stays unread.
    if (text.size() >= gsr_max_line) return -1;
    text += char(c);
    c = std::getc(file);
  }
  return 1;
}

// Walks from key to key. For "PATH:x R:1;R:2" and "R:", the text of PATH runs to the first ';', so
// the R inside it is passed over and the value is "2". `value` is left as it was when the key is
// not found.
int gsr_key_value(const std::string& line, const char* key, std::string& value) {
  std::string wanted(key);
  if (!wanted.empty() && wanted.back() == ':') wanted.pop_back();
  const std::size_t n = line.size();
  std::size_t i = 0;
  while (i < n) {
    bool boundary = i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t' || line[i - 1] == ';';
    if (boundary && line[i] >= 'A' && line[i] <= 'Z') {
      std::size_t end = i;
      while (end < n && line[end] >= 'A' && line[end] <= 'Z') ++end;
      if (end < n && line[end] == ':') {
        std::string name = line.substr(i, end - i);
        if (is_known_key(name)) {
          std::size_t value_begin = end + 1;
          std::size_t value_end = line.find(';', value_begin);
          if (value_end == std::string::npos) value_end = n;
          if (name == wanted) {
            value = stripped(line, value_begin, value_end);
            return 1;
          }
          if (name == "PATH" || name == "SOURCE") {
            i = value_end;  // text: no keys inside
            continue;
          }
          i = value_begin;
          continue;
        }
      }
      i = end;
      continue;
    }
    ++i;
  }
  return 0;
}

int gsr_read_entity(std::FILE* file, gsr_entity& entity) {
  try {
    entity = gsr_entity();
    std::string line;
    if (gsr_read_line(file, line) != 1) return 0;
    qlong head[4];
    std::size_t pos = 0;
    // pos moves on through the line from one number to the next. The first of the four must parse
    // but is not stored.
    for (qlong& h : head)
      if (!arcplus::parse_integer(line.c_str(), &pos, true, &h)) return 0;
    const qlong n = head[3];
    if (n < 0) return 0;
    entity.type = head[1];
    entity.spare = head[2];
    if (!read_keys(line, entity)) return 0;
    for (qlong j = 0; j < n; ++j) {
      if (gsr_read_line(file, line) != 1) return 0;
      gsr_vertex v;
      pos = 0;
      const char* t = line.c_str();
      if (!arcplus::parse_integer(t, &pos, true, &v.flag) || !arcplus::parse_real(t, &pos, &v.x) ||
          !arcplus::parse_real(t, &pos, &v.y) || !arcplus::parse_real(t, &pos, &v.z))
        return 0;
      entity.vertices.push_back(v);  // grows with the lines actually read
    }
    entity.vertex_count = n;
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  } catch (const std::length_error&) {
    return 0;
  }
}

int gsr_build_polygon(const gsr_entity& entity, double scale, gsr_polygon& polygon) {
  try {
    polygon = gsr_polygon();
    const std::vector<gsr_vertex>& v = entity.vertices;
    const std::size_t n = v.size();
    std::vector<qlong>& sizes = polygon.contour_sizes;
    std::vector<host_point>& points = polygon.points;
    bool flag_found = false;
    auto same = [](const gsr_vertex& a, const gsr_vertex& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    // A separator is the first point of its contour (as the very first vertex
    // it only starts the first contour). A contour's closing vertex is
    // dropped when it repeats the first, with every further repeat of the
    // first at its end; a hole left with fewer than 3 points is dropped, an
    // outline left so means no polygon.
    std::size_t start = 0;
    // j == n closes the last contour. Take five outline vertices, the fifth repeating the first,
    // then a separator and three more, the last repeating the separator's point: the cuts fall at
    // 5 and 9 and the sizes are 4 and 3.
    for (std::size_t j = 1; j <= n; ++j) {
      if (j < n && v[j].flag != gsr_separator_flag) continue;
      const std::size_t len = import_support::closed_outline_length(v.data() + start, j - start, same);
      if (len >= 3) {
        for (std::size_t k = start; k < start + len; ++k) {
          points.push_back(host_point{v[k].x * scale, v[k].y * scale, v[k].z * scale});
          // Only kept vertices are looked at, so the flag of a dropped closing vertex or a dropped
          // hole does not count.
          if (!flag_found && v[k].flag != 0) {
            polygon.first_flag = v[k].flag;
            flag_found = true;
          }
        }
        sizes.push_back(qlong(len));
      } else if (sizes.empty()) {
        return 0;
      }
      start = j;
    }
    // A NaN or infinite point never reaches the host.
    if (!import_support::all_finite(points.data(), points.size())) return 0;
    // No sizes here means an entity without vertices; a short outline has already returned 0
    // above.
    return sizes.empty() ? 0 : 1;
  } catch (const std::bad_alloc&) {
    return 0;
  } catch (const std::length_error&) {
    return 0;
  }
}
