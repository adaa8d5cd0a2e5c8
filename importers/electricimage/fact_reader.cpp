// The FACT chunk walk. The file is read 4 bytes at a time and skipped by
// seeks; coordinate and ELEM chunks are read whole. Every length is checked
// against what is left of the file (and of the enclosing group header) in
// 64-bit arithmetic before anything is skipped, allocated or read, so the walk
// only ever moves forward and no buffer is larger than the file.
#include "fact_reader.h"

#include "fact_byte_order.h"
#include "fact_polyhedron.h"
#include "import_support.h"
#include "progress_percent.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr qulong id_FORM = four_cc("FORM");
constexpr qulong id_3DFL = four_cc("3DFL");
constexpr qulong id_FHDR = four_cc("FHDR");
constexpr qulong id_FINF = four_cc("FINF");
constexpr qulong id_GRUP = four_cc("GRUP");
constexpr qulong id_GHDR = four_cc("GHDR");
constexpr qulong id_GINF = four_cc("GINF");
constexpr qulong id_CORD = four_cc("CORD");
constexpr qulong id_DCOR = four_cc("DCOR");
constexpr qulong id_ELEM = four_cc("ELEM");

constexpr std::size_t finf_read_size = 52;

struct reader_state {
  std::FILE* file = nullptr;
  bool open = false;
  std::uint64_t size = 0;      // measured when the import starts
  std::uint64_t position = 0;  // kept in step with every read and seek
};

reader_state state;

// ---- file access ----------------------------------------------------------------

std::uint64_t bytes_left() { return state.position < state.size ? state.size - state.position : 0; }

// A short read raises 5 at the end of the file and 32 on a stream error.
void fact_check_read(std::size_t items_read) {
  if (items_read != 0) return;
  if (import_support::read_failed(state.file)) fact_raise_error(import_support::read_error_status);
  fact_raise_end_of_file();
}

void read_exact(void* buffer, std::uint64_t n) {
  if (n == 0) return;
  if (n > bytes_left()) {
    // Read what there is, so that a stream error still tells itself apart
    // from the end of the file (also where the size said nothing is left).
    std::uint64_t left = bytes_left();
    if (left > 0) state.position += std::fread(buffer, 1, std::size_t(left), state.file);
    fact_check_read(0);
  }
  std::size_t items = std::fread(buffer, std::size_t(n), 1, state.file);
  if (items == 1) state.position += n;
  fact_check_read(items);
}

// Skips n bytes forward. A chunk whose data runs past the end of the file is
// a file cut off inside that chunk: the end of the file.
void skip(std::uint64_t n) {
  if (n == 0) return;
  if (n > bytes_left()) fact_check_read(0);
  if (fseeko(state.file, off_t(n), SEEK_CUR) != 0) fact_raise_error(-1);
  state.position += n;
}

qulong fact_read_id() {
  unsigned char b[4];
  read_exact(b, 4);
  return fact_big_endian(b, 4);  // byte for byte the same as the ASCII code
}

std::uint64_t fact_read_length() {
  unsigned char b[4];
  read_exact(b, 4);
  return fact_big_endian(b, 4);
}

void expect_id(qulong id) {
  if (fact_read_id() != id) fact_raise_error(3);
}

std::uint64_t read_required_length() {
  std::uint64_t length = fact_read_length();
  if (length == 0) fact_raise_error(3);
  return length;
}

std::uint64_t fact_file_size() {
  if (fseeko(state.file, 0, SEEK_END) != 0) fact_raise_error(-1);
  off_t end = ftello(state.file);
  if (end < 0) fact_raise_error(-1);
  if (fseeko(state.file, 0, SEEK_SET) != 0) fact_raise_error(-1);
  state.position = 0;
  return std::uint64_t(end);
}

// `need` more bytes must lie inside the structure ending at `end`: past the
// end of the file it is a cut-off file (5), otherwise a broken structure (3).
void check_within(std::uint64_t need, std::uint64_t end) {
  if (need <= end - std::min(end, state.position) && state.position <= end) return;
  if (need > bytes_left()) fact_check_read(0);
  fact_raise_error(3);
}

// A coordinate chunk read whole and converted in place.
void read_vertices(fact_vertex_list& list, std::uint64_t length, std::uint64_t vertex_size,
                   void (*swap)(void*, std::uint64_t)) {
  list.bytes.reset();
  list.count = 0;
  if (length == 0) return;
  if (length > bytes_left()) fact_check_read(0);  // cut off: never allocate past the file
  list.bytes.allocate(length);
  read_exact(list.bytes.get(), length);
  list.count = length / vertex_size;
  swap(list.bytes.get(), list.count);
}

// The group header: FORM GHDR with GINF among its sub-chunks. Leaves the
// file at the first chunk after the header.
void read_group_header(fact_group_info& info) {
  expect_id(id_FORM);
  const std::uint64_t length = read_required_length();
  if (length < 4) fact_raise_error(3);  // too short for its own type id
  off_t saved = ftello(state.file);
  if (saved < 0) fact_raise_error(-1);
  const std::uint64_t end = state.position + length;
  expect_id(id_GHDR);
  for (;;) {
    check_within(8, end);
    qulong id = fact_read_id();
    std::uint64_t sub_length = fact_read_length();
    if (id == id_GINF) {
      if (sub_length == 0) fact_raise_error(3);
      check_within(sub_length, end);
      fact_reset_group_info(info);
      read_exact(info.image, std::min<std::uint64_t>(sub_length, fact_group_info::size));
      // A GINF too short for the whole count gives a count of 0.
      info.vertex_count = sub_length < 4 ? 0 : fact_big_endian(info.image, 4);
      break;
    }
    check_within(sub_length, end);
    skip(sub_length);
  }
  if (fseeko(state.file, saved, SEEK_SET) != 0) fact_raise_error(-1);
  state.position = std::uint64_t(saved);
  skip(length);
}

}  // namespace

// ---- the import -------------------------------------------------------------------

qlong fact_open(const char* path, request_function request, quilan_callback* host) {
  // Opened once; anything but a regular file (a folder, pipe or device) is refused at once.
  std::FILE* file = nullptr;
  import_support::open_import_file(path, &file);
  return fact_open_stream(file, request, host);
}

qlong fact_open_stream(std::FILE* file, request_function request, quilan_callback* host) {
  fact_close();  // what an import without terminate left open
  fact_set_host(request, host);
  if (!file) return 2;
  state.file = file;
  state.open = true;
  return 0;
}

qlong fact_close() {
  if (!state.open) return 0;
  int r = std::fclose(state.file);
  state.file = nullptr;
  state.open = false;
  return r != 0 ? 7 : 0;
}

bool fact_is_open() { return state.open; }

// Not percent_of, which takes signed 64-bit numbers: this one is exact for
// every unsigned 64-bit position and size, INT64_MAX and past it.
qlong fact_percent(std::uint64_t position, std::uint64_t size) { return import_support::percent_of_unsigned(position, size); }

qlong fact_report_progress() {
  quilan_callback* host = fact_host_object();
  if (!host) return 0;
  return host->progress(fact_percent(state.position, state.size));
}

qlong fact_read_chunks() {
  if (!state.open) return 2;
  fact_clear_colours();
  fact_vertex_list singles, doubles;
  fact_buffer<unsigned char> element;
  fact_group_info info;
  fact_reset_group_info(info);
  qlong result = 0;
  bool header_read = false;  // the end of the file is a normal end only after FINF
  fact_clear_host_refusal();
  try {
    fact_error_frame_scope frame;
    state.size = fact_file_size();
    fact_report_progress();  // the answer to the first report is not used

    expect_id(id_FORM);
    read_required_length();  // a first FORM of length 0 is bad data too
    expect_id(id_3DFL);
    expect_id(id_FORM);
    read_required_length();
    expect_id(id_FHDR);

    qulong id = fact_read_id();
    while (id != id_FINF) {
      skip(fact_read_length());
      id = fact_read_id();
    }
    std::uint64_t finf_length = read_required_length();
    unsigned char scratch[finf_read_size] = {};
    read_exact(scratch, std::min<std::uint64_t>(finf_length, finf_read_size));
    if (finf_length > finf_read_size) skip(finf_length - finf_read_size);
    header_read = true;

    id = fact_read_id();
    while (id != id_FORM) {
      skip(fact_read_length());
      id = fact_read_id();
    }
    std::uint64_t length = read_required_length();

    for (;;) {
      if (const qlong answer = fact_report_progress()) {
        fact_note_host_refusal();
        fact_raise_error(answer);
      }
      if (id == id_CORD) {
        read_vertices(singles, length, 12, fact_swap_floats);
      } else if (id == id_DCOR) {
        read_vertices(doubles, length, 24, fact_swap_doubles);
      } else if (id == id_ELEM) {
        if (!singles.bytes.exists() && !doubles.bytes.exists()) {
          skip(length);
        } else {
          qlong r = 0;
          if (length != 0) {
            if (length > bytes_left()) fact_check_read(0);
            element.allocate(length);
            read_exact(element.get(), length);
            r = fact_send_polyhedron(info, singles, doubles, element.get(), length);
          }
          // Each ELEM needs its own coordinate chunk before it.
          singles.bytes.reset();
          singles.count = 0;
          doubles.bytes.reset();
          doubles.count = 0;
          element.reset();
          if (r != 0) {
            result = r;
            break;
          }
        }
      } else if (id == id_FORM) {
        if (length < 4) fact_raise_error(3);  // cannot even hold its type id
        if (fact_read_id() == id_GRUP)
          read_group_header(info);
        else
          skip(length - 4);
      } else {
        skip(length);
      }
      id = fact_read_id();
      length = fact_read_length();
    }
  } catch (const fact_raised& e) {
    // The end of the file ends a walk that got past the file header as a
    // success; a host's answer of 5 stays the status.
    result = e.tag == fact_end_of_file_tag ? (header_read ? 0 : 3) : e.status;
  } catch (const std::bad_alloc&) {
    result = 9;
  }
  fact_clear_colours();
  return result;
}
