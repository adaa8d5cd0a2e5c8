#include "iges_sections.h"

#include "iges_entities.h"

#include <new>

namespace iges {

char iges_info_buffer[info_slots][info_slot_size];
int global_parameter = 1;

namespace {

// The Global reader's state between lines.
struct global_state {
  bool done = false;         // the record delimiter was met
  bool retried = false;      // a parameter is read again from the next line
  bool at_line_end = false;  // the last parameter ended in column 72
  char scratch[100] = {};    // parameters 1 and 2
};
global_state global;

void entity_fault(qlong code) { iges_error_hook(code); }

}  // namespace

// ---- line checks ------------------------------------------------------------------

line_check iges_check_line(iges_section_reader& r) {
  if (r.at_eof) return line_check::section_ends;
  if (r.letter == r.own) {
    iges_report_progress();
    return line_check::accepted;
  }
  const int own = iges_section_rank(r.own), seen = iges_section_rank(r.letter);
  if (r.own != 'T' && seen > own) {
    // A line of a later section ends this one; its reader reads it again.
    --r.lines_read;
    if (r.lines_read == 0) {
      if (r.own == 'S') iges_set_error(r, err_no_start);
      if (r.own == 'G') iges_set_error(r, err_no_global);
      if (r.own == 'D') iges_set_error(r, err_data_missing);
    }
    if (r.own == 'P' && session.source.count('P') == 0) iges_set_error(r, err_data_missing);
    iges_restore_position(r);
    return line_check::section_ends;
  }
  iges_set_error(r, err_not_iges);
  return line_check::section_ends;
}

namespace {

// The next line, when it is one of the reader's section.
bool read_accepted_line(iges_section_reader& r) {
  iges_save_position(r);
  iges_read_line(r);
  if (iges_check_line(r) == line_check::accepted) return true;
  iges_check_error(r);
  return false;
}

}  // namespace

// ---- Start ------------------------------------------------------------------------

void iges_read_start_section(iges_section_reader& r) {
  char scratch[100];
  do {
    iges_save_position(r);
    iges_read_line(r);
    if (iges_check_line(r) == line_check::accepted) {
      r.column = 1;
      iges_read_text(r, scratch, 72);
    } else {
      iges_check_error(r);
    }
  } while (r.letter == 'S' && !r.at_eof && r.error == 0);
  iges_check_error(r);
}

// ---- Global -----------------------------------------------------------------------

bool iges_global_next(iges_section_reader& r, int k) {
  if (global.done || k != global_parameter || k > 25) return false;
  if (r.column >= 72 || r.error == err_end_of_line) return false;
  if (r.column >= 1 && r.at(r.column) == session.record_delimiter) {
    global.done = true;
    return false;
  }
  global_parameter = k + 1;
  return true;
}

void iges_global_retry(iges_section_reader& r, int k) {
  if (r.error == err_end_of_line || r.error == err_string_continues) {
    // The parameter, or the rest of its string, is on the next line: the
    // normal way of free format, not a fault.
    global_parameter = k;
    global.retried = true;
    r.error = 0;
  }
  iges_check_error(r);
}

namespace {

// Global parameter, and the info slot its string goes to (-1: not kept).
int info_slot_of(int k) {
  switch (k) {
    case 3: return 0;
    case 4: return 1;
    case 5: return 2;
    case 6: return 3;
    case 12: return 4;
    case 15: return 5;
    case 18: return 6;
    case 21: return 7;
    case 22: return 8;
    case 25: return 9;
    default: return -1;
  }
}

bool real_parameter(int k) { return k == 13 || k == 17 || k == 19 || k == 20; }

void read_global_parameter(iges_section_reader& r, int k) {
  ++r.column;
  const char pd = session.parameter_delimiter, rd = session.record_delimiter;
  if (k == 1 || k == 2) {
    if (r.at(r.column) == pd) return;
    iges_read_hollerith(r, global.scratch);
    if (!r.continued && global.scratch[0] != '\0') {
      if (k == 1)
        session.parameter_delimiter = global.scratch[0];
      else
        session.record_delimiter = global.scratch[0];
    }
    return;
  }
  const int slot = info_slot_of(k);
  if (slot >= 0)
    iges_read_hollerith(r, iges_info_buffer[slot]);
  else if (real_parameter(k))
    iges_read_real(r, 72, pd, rd);
  else
    iges_read_integer(r, 72, pd, rd);
}

}  // namespace

void iges_read_global_section(iges_section_reader& r) {
  do {
    if (!read_accepted_line(r)) continue;
    // A delimiter in column 1 after a parameter that filled its line to
    // column 72 is that parameter's own, not an empty parameter.
    const char first = r.at(1);
    const bool own_delimiter = global.at_line_end && !r.continued &&
                               (first == session.parameter_delimiter || first == session.record_delimiter);
    r.column = own_delimiter ? 1 : 0;
    global.retried = false;
    for (int k = 1; k <= 25; ++k) {
      if (!iges_global_next(r, k)) continue;
      read_global_parameter(r, k);
      iges_global_retry(r, k);
    }
    global.at_line_end = !global.retried && r.column > 72;
  } while (r.letter == 'G' && !r.at_eof && r.error == 0);
  iges_check_error(r);
}

// ---- Directory --------------------------------------------------------------------

qlong iges_read_de_field(iges_section_reader& r, int first, int last) {
  r.column = first;
  const qlong v = iges_read_integer(r, last, session.parameter_delimiter, session.record_delimiter);
  // A blank fixed field is 0.
  if (r.error == err_end_of_line) r.error = 0;
  return v;
}

void iges_read_directory_section(iges_section_reader& r) {
  do {
    if (!read_accepted_line(r)) continue;
    de_record e;
    e.de_sequence = qlong(r.line_sequence());
    e.type = iges_read_de_field(r, 1, 8);
    e.param_pointer = iges_read_de_field(r, 9, 16);
    iges_read_de_field(r, 33, 40);  // level
    if (!read_accepted_line(r)) continue;
    if (iges_read_de_field(r, 1, 8) != e.type) {
      iges_set_error(r, err_incoherent);
      continue;
    }
    iges_read_de_field(r, 17, 24);  // colour
    e.param_lines = iges_read_de_field(r, 25, 32);
    e.form = iges_read_de_field(r, 33, 40);
    try {
      de_table.entries.push_back(std::move(e));
    } catch (const std::bad_alloc&) {
      iges_set_error(r, err_memory);
    }
  } while (r.letter == 'D' && !r.at_eof && r.error == 0);
  iges_check_error(r);
}

// ---- Parameter --------------------------------------------------------------------

void iges_read_parameter_section(iges_section_reader& r) {
  do {
    iges_save_position(r);
    iges_read_line(r);
    --r.lines_read;
    if (iges_check_line(r) != line_check::accepted) continue;
    r.lines_read = qlong(r.line_sequence());
    r.column = 66;
    const qlong p = iges_read_entity_pointer(r);
    if (r.error != 0) {
      // A line that names no entity is passed over.
      entity_fault(r.error);
      r.error = 0;
      continue;
    }
    if (!iges_select_entry(p)) {
      entity_fault(err_incoherent);
      continue;
    }
    de_record& e = de_table.entry();
    // Every entity is decoded once, from its first line; the lines after its
    // parameters are passed over.
    if (e.decoded || !iges_decodes(e)) continue;
    e.decoded = true;
    iges_restore_position(r);
    iges_decode_entity(p);
  } while (r.letter == 'P' && !r.at_eof && r.error == 0);
  iges_check_error(r);
}

// ---- Terminate --------------------------------------------------------------------

void iges_read_terminate_counts(iges_section_reader& r, qlong counts[4]) {
  static const int columns[4] = {2, 10, 18, 26};
  for (int i = 0; i < 4; ++i) {
    r.column = columns[i];
    counts[i] = iges_read_entity_pointer(r);
    iges_check_error(r);
  }
}

void iges_compare_counts(iges_section_reader& r, const qlong counts[4]) {
  static const char letters[4] = {'S', 'G', 'D', 'P'};
  for (int i = 0; i < 4; ++i)
    if (counts[i] != session.source.count(letters[i])) iges_set_error(r, err_line_counts);
}

void iges_read_terminate_section(iges_section_reader& r) {
  iges_read_line(r);
  --r.lines_read;
  if (iges_check_line(r) == line_check::accepted) {
    qlong counts[4];
    iges_read_terminate_counts(r, counts);
    iges_compare_counts(r, counts);
  }
  iges_check_error(r);
}

// ---- the import's start ---------------------------------------------------------

void iges_begin_global() { global = global_state{}; }

}  // namespace iges
