#include "gs1_reader.h"

#include "arcplus_numbers.h"
#include "import_support.h"
#include "progress_percent.h"

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace gs1 {

qlong gs1_open(session& s, double scale, const char* path, request_function request, quilan_callback* host) {
  s.host = host;
  // Opened once; anything but a regular file (a folder, pipe or device) is refused at once.
  if (import_support::open_import_file(path, &s.file) != import_support::open_result::ok) return 2;
  const long long size = import_support::open_file_size(s.file);
  s.file_size = size > 0 ? size : 0;
  s.settings = new (std::nothrow) double(scale);
  if (!s.settings) return 9;
  s.request = request;
  return 0;
}

namespace {

// Reads the numbers of the stream as scanf's "%d" and "%lf" would, one
// character of look-ahead, without overflow.
class number_stream {
 public:
  explicit number_stream(std::FILE* f) : file_(f) {}

  // Skips blanks; true when the file ends there.
  bool at_end() {
    int c;
    while ((c = std::getc(file_)) != EOF && arcplus::is_blank(char(c))) {
    }
    if (c == EOF) return true;
    std::ungetc(c, file_);
    return false;
  }

  qlong read_int(qlong* value) {
    if (at_end()) return read_truncated;
    std::string token;
    take_sign(&token);
    if (!take_digits(&token) || too_long_) return read_bad_data;
    std::size_t pos = 0;
    return arcplus::parse_integer(token.c_str(), &pos, false, value) && pos == token.size() ? read_ok
                                                                                            : read_bad_data;
  }

  qlong read_real(double* value) {
    if (at_end()) return read_truncated;
    std::string token;
    take_sign(&token);
    if (take_word(&token)) {
      // "nan", "inf" and "infinity" are numbers to "%lf" too (the caller
      // keeps them from the host).
      std::size_t pos = 0;
      return arcplus::parse_real(token.c_str(), &pos, value) && pos == token.size() ? read_ok : read_bad_data;
    }
    bool digits = take_digits(&token);
    if (peek() == '.') {
      token += char(std::getc(file_));
      digits = take_digits(&token) || digits;
    }
    if (!digits) return read_bad_data;
    if (peek() == 'e' || peek() == 'E') {
      token += char(std::getc(file_));
      take_sign(&token);
      if (!take_digits(&token)) return read_bad_data;
    }
    if (too_long_) return read_bad_data;
    std::size_t pos = 0;
    return arcplus::parse_real(token.c_str(), &pos, value) && pos == token.size() ? read_ok : read_bad_data;
  }

  std::int64_t position() {
    off_t p = ftello(file_);
    return p < 0 ? 0 : std::int64_t(p);
  }

 private:
  static constexpr std::size_t max_token = 512;

  int peek() {
    int c = std::getc(file_);
    if (c != EOF) std::ungetc(c, file_);
    return c;
  }
  void take_sign(std::string* token) {
    int c = peek();
    if (c == '+' || c == '-') *token += char(std::getc(file_));
  }
  // Digits into the token; a number longer than max_token is bad data.
  bool take_digits(std::string* token) {
    bool any = false;
    int c;
    while ((c = peek()) >= '0' && c <= '9') {
      if (token->size() >= max_token) {
        too_long_ = true;
        return any;
      }
      *token += char(std::getc(file_));
      any = true;
    }
    return any;
  }

  // The letters of "nan", "inf" or "infinity" (any case) into the token;
  // false, with nothing taken, when no letter follows.
  bool take_word(std::string* token) {
    int c = peek();
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    std::string word;
    while (((c = peek()) >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      if (word.size() >= 8) return true;  // longer than any of them: bad data
      word += char(std::getc(file_));
    }
    std::string lower;
    for (char w : word) lower += char(w | 0x20);
    if (lower == "nan" || lower == "inf" || lower == "infinity") *token += word;
    else
      *token += "?";  // not a number: the parse stops before it
    return true;
  }

  std::FILE* file_;
  bool too_long_ = false;
};

struct vertex {
  qlong flag;
  host_point p;
};

// The colour of a record: the absolute value of its first flag of 1 to 15.
qlong record_colour(const std::vector<vertex>& vertices) {
  for (const vertex& v : vertices) {
    if (v.flag == separator_flag) continue;
    std::int64_t a = v.flag < 0 ? -std::int64_t(v.flag) : std::int64_t(v.flag);
    if (a >= 1 && a <= 15) return qlong(a);
  }
  return 0;
}

bool same_place(const vertex& a, const vertex& b) { return a.p.x == b.p.x && a.p.y == b.p.y && a.p.z == b.p.z; }

// Splits the vertices into contours. A separator starts a new contour only
// when the current one holds a vertex (a separator as the very first vertex
// simply starts the first contour). A contour's closing vertex is dropped
// when it repeats the first one, and so is every further repeat of the first
// at its end (the host takes outlines as closed). A hole left with fewer
// than 3 points is dropped; an outline left so sends nothing for the record.
void build_contours(const std::vector<vertex>& vertices, std::vector<host_point>* points,
                    std::vector<qlong>* sizes) {
  points->clear();
  sizes->clear();
  bool outline_lost = false;
  std::size_t start = 0;
  auto close_contour = [&](std::size_t end) {
    if (end == start || outline_lost) return;
    const std::size_t n = import_support::closed_outline_length(&vertices[start], end - start, same_place);
    if (n >= 3) {
      for (std::size_t i = start; i < start + n; ++i) points->push_back(vertices[i].p);
      sizes->push_back(qlong(n));
    } else if (sizes->empty()) {
      outline_lost = true;
    }
  };
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    if (vertices[i].flag == separator_flag && i > start) {
      close_contour(i);
      start = i;
    }
  }
  close_contour(vertices.size());
  if (outline_lost) {
    points->clear();
    sizes->clear();
  }
}

void send(session& s, void* record, qulong code) {
  if (s.request) s.request(record, code);
}

void report_progress(session& s, qlong percent) {
  if (s.host) s.host->progress(percent);
}

qlong read_records(session& s, number_stream& in) {
  qlong value;
  qlong r = in.read_int(&value);  // header, not used
  if (r != read_ok) return r;
  const double scale = *s.settings;
  std::vector<vertex> vertices;
  std::vector<host_point> points;
  std::vector<qlong> sizes;
  bool end = in.at_end();
  while (!end) {
    qlong head[4];
    for (qlong& h : head)
      if ((r = in.read_int(&h)) != read_ok) return r;
    const bool visible = head[1] >= 0;
    const qlong n = head[3];
    if (n < 0) return read_bad_data;
    vertices.clear();
    if (visible) {
      // Each vertex takes at least 8 bytes of the file: reserve no more than fits.
      std::int64_t left = s.file_size - in.position();
      std::int64_t fits = left > 0 ? left / 8 + 1 : 1;
      vertices.reserve(std::size_t(n < fits ? n : fits));
    }
    for (qlong j = 0; j < n; ++j) {
      vertex v;
      if ((r = in.read_int(&v.flag)) != read_ok) return r;
      if ((r = in.read_real(&v.p.x)) != read_ok || (r = in.read_real(&v.p.y)) != read_ok ||
          (r = in.read_real(&v.p.z)) != read_ok)
        return r;
      if (visible) {
        v.p.x = v.p.x * scale * 100.0;
        v.p.y = v.p.y * scale * 100.0;
        v.p.z = v.p.z * scale * 100.0;
        vertices.push_back(v);
      }
    }
    if (visible) {
      build_contours(vertices, &points, &sizes);
      // A record with a NaN or infinite point (also one the scale made so)
      // is not sent; the import goes on.
      if (!import_support::all_finite(points.data(), points.size())) sizes.clear();
      if (!sizes.empty()) {
        shader_entry& e = s.shaders[record_colour(vertices)];
        if (e.number < 0) {
          send(s, &e.shader, req::shad);
          e.number = s.shader_count++;
        }
        index_record select{e.number};
        send(s, &select, req::crsh);
        if (sizes.size() == 1) {
          polygon_record plgn{qlong(points.size()), points.data(), -1};
          send(s, &plgn, req::plgn);
        } else {
          holed_polygon_record gpgn{qlong(sizes.size()), sizes.data(), qlong(points.size()), points.data(), 1, -1};
          send(s, &gpgn, req::gpgn);
        }
      }
    }
    end = in.at_end();  // past the blanks behind the record, so the last report is 100
    // Without a measured size every record is reported as the whole file.
    report_progress(s, s.file_size > 0 ? import_support::percent_of(in.position(), s.file_size) : 100);
  }
  return read_ok;
}

}  // namespace

qlong gs1_read(session& s) {
  if (!s.file || !s.settings) return read_not_open;
  gs1_color_table(s.shaders);
  s.shader_count = 0;
  report_progress(s, 0);
  std::rewind(s.file);
  number_stream in(s.file);
  try {
    const qlong r = read_records(s, in);
    // A failed read also looks like the end of the file.
    if (r != read_no_memory && import_support::read_failed(s.file)) return read_failed;
    return r;
  } catch (const std::bad_alloc&) {
    return read_no_memory;
  } catch (const std::length_error&) {
    return read_no_memory;
  }
}

qlong gs1_close(session& s) {
  delete s.settings;
  s.settings = nullptr;
  qlong status = 0;
  if (s.file) {
    if (std::fclose(s.file) != 0) status = 7;
    s.file = nullptr;
  }
  return status;
}

}  // namespace gs1
