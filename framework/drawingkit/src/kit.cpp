// The kit's operations (kit.h) over the drawing in memory (drawing.h),
// loaded by the DXF loader or the DWG loader through the file reader.
#include "drawing.h"
#include "dwg_loader.h"
#include "dxf_loader.h"
#include "kit_reader.h"

#include <climits>
#include <cstring>
#include <new>
#include <unistd.h>

using namespace drawingkit;

namespace {

// One state serves the whole kit, so the last error is shared by all drawings. The three read
// flags are looked at when a drawing is loaded, not when the kit starts.
struct kit_state {
  file_functions files;
  kit_critical_handler critical = nullptr;
  bool started = false;
  bool dwg_read = false, dxf_read = false, beta_read = false;
  short last_error = KIT_OK;
};
kit_state state;

// Indexed directly by error number in kit_error_text, so the order here must follow the KIT_ERR_
// values and the last entry must belong to KIT_ERR_LAST.
const char* const error_texts[] = {
    "No error.",
    "The drawing kit was not started, or reading this kind of drawing was not set up.",
    "The drawing kit's initialisation file (adinit.dat) is missing, unreadable or not the kit's own.",
    "The drawing could not be opened.",
    "The drawing could not be read: a read error occurred.",
    "The file is neither a DWG nor a DXF drawing.",
    "The drawing is of a release the kit does not read (DXF R12 to 2000, DWG R13 to 2000).",
    "The drawing is damaged: its structure or one of its values does not hold.",
    "The drawing is truncated: it ends in the middle of a section or an object.",
    "There is not enough memory to load the drawing.",
    "The drawing holds a count or a size larger than the kit can hold.",
    "A kit operation was given a drawing, list or reader it does not know.",
    "A critical error stopped the drawing kit.",
};

// Records the error and returns 0, the kit's failure result, so a caller can fail in one return
// statement. Functions returning pointers use it before a comma and nullptr.
short fail(short e) {
  state.last_error = e;
  return 0;
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The release of a DWG from its version string "AC10nn"; 0 when not read.
bool dwg_release_read(const unsigned char* v) {
  // The six bytes from the file have no terminator, hence memcmp on v. AC1013 is accepted only
  // after kit_set_read_option; the other three need no option.
  static const char* const releases[] = {"AC1012", "AC1013", "AC1014", "AC1015"};
  for (const char* r : releases)
    if (std::memcmp(v, r, 6) == 0) return std::strcmp(r, "AC1013") != 0 || state.beta_read;
  return false;
}

// Reports a critical failure to the installed handler (if any).
void report_critical(short code) {
  if (state.critical) state.critical(code);
}

// The destructor is called by hand because the storage goes back through dwg_hook_free rather than
// delete. Null is accepted, so a load that failed before a drawing existed can call this too.
void destroy(kit_drawing* d) {
  if (!d) return;
  d->~kit_drawing();
  dwg_hook_free(d);
}

}  // namespace

void kit_set_critical_error_handler(kit_critical_handler handler) { state.critical = handler; }

void kit_set_file_functions(kit_open_fn open, kit_getc_fn getc, kit_read_fn read, kit_seek_fn seek,
                            kit_close_fn close) {
  state.files = file_functions{open, getc, read, seek, close};
}

// Returns 1 on success. On failure it returns 0, the kit stays stopped even if it was running
// before, and the code goes both to error, when given, and to kit_last_error.
short kit_init(const char* init_file, short* error) {
  short dummy;
  if (!error) error = &dummy;
  *error = KIT_OK;
  state.started = false;
  const file_functions& f = state.files;
  // The file functions must be installed before this call. A missing getc does not stop the start;
  // the other four are required.
  if (!f.open || !f.read || !f.seek || !f.close) return *error = KIT_ERR_NOT_STARTED, fail(KIT_ERR_NOT_STARTED);
  if (!init_file || dwg_hook_access(init_file, R_OK) != 0) return *error = KIT_ERR_INIT_FILE, fail(KIT_ERR_INIT_FILE);
  FILE* s = dwg_hook_open(init_file);
  if (!s) return *error = KIT_ERR_INIT_FILE, fail(KIT_ERR_INIT_FILE);
  char line[128];
  bool ours = false;
  if (dwg_hook_read_line(line, sizeof line, s)) {
    // Strips the line ending, so a signature line ending in CR LF compares equal to one ending in
    // LF or in nothing. The rest of the line must match exactly.
    size_t n = std::strlen(line);
    while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
    ours = std::strcmp(line, KIT_INIT_FILE_SIGNATURE) == 0;
  }
  f.close(s);
  if (!ours) return *error = KIT_ERR_INIT_FILE, fail(KIT_ERR_INIT_FILE);
  state.started = true;
  state.last_error = KIT_OK;
  return 1;
}

// These switches may be set before or after kit_init, which leaves them alone, but must be set
// before the load that needs them. kit_shutdown clears all three.
void kit_setup_dwg_read() { state.dwg_read = true; }
void kit_setup_dxf_read() { state.dxf_read = true; }
void kit_set_read_option() { state.beta_read = true; }

// The two short arguments are ignored. The caller owns the returned drawing and releases it with
// kit_unload_drawing; null means failure, with the reason in kit_last_error.
kit_drawing* kit_load_drawing(const char* path, short, short) {
  state.last_error = KIT_OK;
  if (!state.started) return fail(KIT_ERR_NOT_STARTED), nullptr;
  const file_functions& f = state.files;
  FILE* s = path ? f.open(path) : nullptr;
  if (!s) return fail(KIT_ERR_NOT_OPENED), nullptr;
  short error = KIT_OK;
  kit_drawing* d = nullptr;
  long length = dwg_hook_file_length(s);
  if (length < 0) {
    error = KIT_ERR_READ;
  } else {
    kit_reader in(state.files, s, static_cast<uint64_t>(length));
    unsigned char head[6] = {};
    // A DWG is known by "AC" and four digits, and anything else, including a file under six bytes,
    // is tried as DXF. "AC1009" therefore counts as a DWG here and is then refused with
    // KIT_ERR_RELEASE, if DWG reading was set up.
    bool dwg = length >= 6 && in.read_at(0, head, 6) && head[0] == 'A' && head[1] == 'C' && is_digit(head[2]) &&
               is_digit(head[3]) && is_digit(head[4]) && is_digit(head[5]);
    if (in.read_failed()) {
      error = KIT_ERR_READ;
    } else if (f.seek(s, 0, SEEK_SET) != 0) {
      error = KIT_ERR_READ;
    } else if (dwg ? !state.dwg_read : !state.dxf_read) {
      error = KIT_ERR_NOT_STARTED;
    } else if (dwg && !dwg_release_read(head)) {
      error = KIT_ERR_RELEASE;
    } else if (!(d = kit_create_drawing())) {
      error = KIT_ERR_NO_MEMORY;
    } else {
      try {
        bool ok;
        if (dwg) {
          d->dwg = true;
          ok = dwgkit::dwg_load(in, *d, &error);
        } else {
          ok = dxf_load(in, *d, &error);
        }
        // A loader may fail without naming a reason; the file is then reported as damaged.
        if (!ok && error == KIT_OK) error = KIT_ERR_DAMAGED;
        // A loader can finish without noticing that a read failed. The reader remembers it, and
        // the result is rejected before finish() runs on incomplete data.
        if (ok && in.read_failed()) ok = false, error = KIT_ERR_READ;
        if (ok) d->finish();
      } catch (const std::bad_alloc&) {
        error = KIT_ERR_NO_MEMORY;
      }
    }
  }
  f.close(s);
  // A failed allocation or read in the middle of a load is critical.
  if (error == KIT_ERR_NO_MEMORY || error == KIT_ERR_READ) report_critical(error);
  // The error is stored only after the critical handler has returned, so a handler must go by the
  // code it is passed, not by kit_last_error.
  if (error != KIT_OK) {
    destroy(d);
    fail(error);
    return nullptr;
  }
  return d;
}

short kit_last_error() { return state.last_error; }

const char* kit_error_text(short number) {
  if (number >= 0 && number <= KIT_ERR_LAST) return error_texts[number];
  return "Unknown drawing kit error.";
}

short kit_header_block_handle(kit_drawing* d, kit_handle* handle, short which) {
  if (handle) *handle = kit_make_handle(0);
  if (!d || !handle) return fail(KIT_ERR_ARGUMENT);
  // The drawing keeps its two spaces as block indexes, not handles. An unknown value of which
  // becomes -1 and ends as a plain 0, with the handle zeroed and no error recorded.
  int64_t b = which == KIT_PAPER_SPACE ? d->paper_space : which == KIT_MODEL_SPACE ? d->model_space : -1;
  if (b < 0 || static_cast<size_t>(b) >= d->blocks.size()) return 0;
  *handle = kit_make_handle(d->blocks[b].handle);
  return 1;
}

// The list is part of the drawing: the caller must not free it, and it dies with the drawing. Each
// block has one list with one cursor, so two walks over the same block disturb each other.
kit_list* kit_block_entity_list(kit_drawing* d, kit_handle block) {
  if (!d) return fail(KIT_ERR_ARGUMENT), nullptr;
  int64_t b = d->block_by_handle(kit_handle_value(block));
  return b < 0 ? nullptr : &d->blocks[b].list;
}

void kit_rewind_list(kit_list* list) {
  if (list) list->cursor = 0;
}

// Gives 0 for an empty block, an unknown handle and a null drawing alike; only the null drawing
// records an error.
int32_t kit_block_entity_count(kit_drawing* d, kit_handle block) {
  if (!d) return fail(KIT_ERR_ARGUMENT);
  int64_t b = d->block_by_handle(kit_handle_value(block));
  if (b < 0) return 0;
  size_t n = d->blocks[b].entities.size();
  return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

namespace {

void fill_layer(const kit_drawing* d, const layer_entry& l, kit_table_record* r) {
  // Clearing the whole record first also supplies the name's terminator, since strncpy below
  // writes at most KIT_NAME_SIZE - 1 characters and adds none when it cuts a longer name.
  std::memset(r, 0, sizeof *r);
  r->layer.deleted = l.deleted;
  r->layer.frozen = l.frozen;
  r->layer.off = l.off;
  r->layer.locked = l.locked;
  r->layer.colour = l.colour;
  r->layer.handle = kit_make_handle(l.handle);
  std::strncpy(r->layer.name, d->name(l.name), KIT_NAME_SIZE - 1);
}

void fill_view(const kit_drawing* d, const view_entry& v, kit_table_record* r) {
  std::memset(r, 0, sizeof *r);
  r->view.deleted = v.deleted;
  r->view.handle = kit_make_handle(v.handle);
  std::memcpy(r->view.direction, v.direction, sizeof v.direction);
  std::memcpy(r->view.target, v.target, sizeof v.target);
  r->view.lens = v.lens;
  r->view.height = v.height;
  r->view.width = v.width;
  r->view.centre[0] = v.centre[0];
  r->view.centre[1] = v.centre[1];
  r->view.twist = v.twist;
  std::strncpy(r->view.name, d->name(v.name), KIT_NAME_SIZE - 1);
}

// Counts are returned as short, so 40000 layers are reported as 32767. The walks compare their
// cursor with the real size and still reach every entry.
short clamp_count(size_t n) { return n > 32767 ? 32767 : static_cast<short>(n); }

}  // namespace

void kit_rewind_layers(kit_drawing* d) {
  if (d) d->layer_cursor = 0;
}
short kit_layer_count(kit_drawing* d) { return d ? clamp_count(d->layers.size()) : fail(KIT_ERR_ARGUMENT); }
// At the end it returns 0 without recording an error, and keeps doing so until kit_rewind_layers.
short kit_next_layer(kit_drawing* d, kit_table_record* record) {
  if (!d || !record) return fail(KIT_ERR_ARGUMENT);
  if (d->layer_cursor >= d->layers.size()) return 0;
  fill_layer(d, d->layers[d->layer_cursor++], record);
  return 1;
}
// Leaves the layer cursor alone, so it can be used in the middle of a walk.
short kit_layer_by_handle(kit_drawing* d, kit_handle handle, kit_table_record* record) {
  if (!d || !record) return fail(KIT_ERR_ARGUMENT);
  int64_t i = d->layer_by_handle(kit_handle_value(handle));
  if (i < 0) return 0;
  fill_layer(d, d->layers[i], record);
  return 1;
}
void kit_rewind_views(kit_drawing* d) {
  if (d) d->view_cursor = 0;
}
short kit_view_count(kit_drawing* d) { return d ? clamp_count(d->views.size()) : fail(KIT_ERR_ARGUMENT); }
short kit_next_view(kit_drawing* d, kit_table_record* record) {
  if (!d || !record) return fail(KIT_ERR_ARGUMENT);
  if (d->view_cursor >= d->views.size()) return 0;
  fill_view(d, d->views[d->view_cursor++], record);
  return 1;
}

short kit_next_entity(kit_list* list, kit_entity_header* header, kit_entity_record* record) {
  if (!list || !list->drawing) return fail(KIT_ERR_ARGUMENT);
  const block_entry& b = list->drawing->blocks[list->block];
  if (list->cursor >= b.entities.size()) return 0;
  list->drawing->read_entity(list->block, list->cursor++, header, record);
  return 1;
}

// Shares its cursor with kit_next_entity, so calls to the two can be mixed in one walk.
short kit_next_entity_reusing(kit_list* list, kit_entity_header* header, kit_entity_record* record, size_t* dirty) {
  if (!list || !list->drawing || !dirty) return fail(KIT_ERR_ARGUMENT);
  const block_entry& b = list->drawing->blocks[list->block];
  if (list->cursor >= b.entities.size()) return 0;
  list->drawing->read_entity(list->block, list->cursor++, header, record, dirty);
  return 1;
}

short kit_read_entity_at(kit_drawing* d, kit_list* list, kit_handle handle, kit_entity_header* header,
                         kit_entity_record* record) {
  if (!d || !list || list->drawing != d) return fail(KIT_ERR_ARGUMENT);
  int64_t at = d->position_in(list->block, kit_handle_value(handle));
  if (at < 0) return 0;
  d->read_entity(list->block, static_cast<uint32_t>(at), header, record);
  // The walk resumes after the entity found: a hit at position 4 sets the cursor to 5. A handle
  // not in the block leaves the cursor where it was.
  list->cursor = static_cast<uint32_t>(at) + 1;
  return 1;
}

short kit_lwpolyline_type(kit_drawing*) { return KIT_TYPE_LWPOLYLINE; }

// Points into the data's bytes without copying them, so the data must outlive the reader. position
// never exceeds size, which keeps the unsigned subtraction in read_doubles from wrapping.
struct kit_data_reader {
  const unsigned char* bytes;
  uint32_t size, position;
};

kit_data_reader* kit_open_data_reader(kit_data data) {
  if (!data) return nullptr;
  void* p = dwg_hook_alloc(sizeof(kit_data_reader));
  if (!p) return nullptr;
  return new (p) kit_data_reader{data->bytes(), data->size, 0};
}

namespace {

short read_doubles(kit_data_reader* r, double* out, uint32_t n) {
  if (!r || !out) return 0;
  // All or nothing: with size 20 and position 8, 12 bytes remain, so a two-double point fails and
  // position stays 8, while a single double succeeds and moves it to 16.
  if (r->size - r->position < n * 8u) return 0;
  // Copied as bytes because position need not be aligned for a double.
  std::memcpy(out, r->bytes + r->position, n * 8u);
  r->position += n * 8u;
  return 1;
}

}  // namespace

short kit_read_double(kit_data_reader* r, double* value) { return read_doubles(r, value, 1); }
short kit_read_point2(kit_data_reader* r, double point[2]) { return read_doubles(r, point, 2); }
short kit_read_point3(kit_data_reader* r, double point[3]) { return read_doubles(r, point, 3); }
int32_t kit_reader_position(kit_data_reader* r) { return r ? static_cast<int32_t>(r->position) : -1; }
short kit_reader_seek(kit_data_reader* r, int32_t position) {
  // Seeking to exactly size is allowed; the next read then returns 0.
  if (!r || position < 0 || static_cast<uint32_t>(position) > r->size) return 0;
  r->position = static_cast<uint32_t>(position);
  return 1;
}
void kit_close_data_reader(kit_data_reader* r) {
  // The reader has no destructor work, so its storage is simply returned; the data it read from is
  // untouched.
  if (r) dwg_hook_free(r);
}

short kit_describe_drawing(kit_drawing* d, kit_drawing_info* info) {
  if (!d || !info) return fail(KIT_ERR_ARGUMENT);
  std::memset(info, 0, sizeof *info);
  std::memcpy(info->version, d->version, sizeof info->version);
  info->version[sizeof info->version - 1] = '\0';
  info->dwg = d->dwg ? 1 : 0;
  info->block_count = d->blocks.size() > INT32_MAX ? INT32_MAX : static_cast<int32_t>(d->blocks.size());
  info->memory = d->memory();
  return 1;
}

short kit_block_at(kit_drawing* d, int32_t index, kit_table_record* record) {
  if (!d || !record) return fail(KIT_ERR_ARGUMENT);
  // Indexes run from 0. Past the end the result is 0 with no error recorded and the record
  // unchanged, so a caller can count up until 0.
  if (index < 0 || static_cast<size_t>(index) >= d->blocks.size()) return 0;
  const block_entry& b = d->blocks[static_cast<size_t>(index)];
  std::memset(record, 0, sizeof *record);
  record->block.handle = kit_make_handle(b.handle);
  std::memcpy(record->block.base, b.base, sizeof b.base);
  record->block.flags = b.flags;
  std::strncpy(record->block.name, d->name(b.name), KIT_NAME_SIZE - 1);
  return 1;
}

void kit_unload_drawing(kit_drawing* d) { destroy(d); }

// The file functions, the critical handler and the last error survive, and loaded drawings are not
// freed. After a new kit_init the read switches must be set again.
void kit_shutdown() {
  state.started = false;
  state.dwg_read = state.dxf_read = state.beta_read = false;
}
