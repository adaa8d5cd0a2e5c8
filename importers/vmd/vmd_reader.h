// The Varo model file reader: one pass from the front of the file to its
// end. It keeps the header, the nine blocks of every object, the object
// descriptors, the shader block and the current camera number, brings them
// into the machine's byte order, hands shaders, lights and cameras to the
// walker as it reads them and, once the whole file is read, walks every
// object in file order. Everything else is stepped over unread. Every size
// taken from the file is checked against what is left of it before anything
// is allocated or skipped.
#pragma once

#include "vmd_byte_order.h"
#include "vmd_model.h"
#include "vmd_status.h"
#include "vmd_stream.h"

#include <memory>
#include <vector>

namespace vmd {

// The oldest version read (Varo 5).
constexpr std::int16_t oldest_version = 0x508;

// The 512-byte header's fields.
struct vmd_header {
  const std::uint8_t* bytes;
  std::int16_t version() const { return load_s16(bytes); }
  bool optional_blocks() const { return bytes[6] != 0; }  // flag A
  bool has_extras() const { return bytes[7] == 1; }
  bool has_expo() const { return bytes[16] != 0; }  // flag B
  bool has_thumbnail() const { return load_u32(bytes + 20) != 0; }
};

// Where the reader's blocks come from: new[] unless a test makes
// allocations fail (NULL puts new[] back). The allocator returns NULL when
// memory is short; blocks are released with delete[].
typedef std::uint8_t* (*vmd_block_allocator)(std::size_t size);
void set_block_allocator(vmd_block_allocator allocator);

class vmd_reader {
 public:
  explicit vmd_reader(std::unique_ptr<original> stream) : stream_(std::move(stream)) {}
  // Opens path for reading; NULL and status 2 when it cannot be opened
  // (also for an empty path), 9 when memory is short.
  static std::unique_ptr<vmd_reader> open(const char* path, qlong* status);
  // A reader over bytes in memory (not copied).
  static std::unique_ptr<vmd_reader> over_memory(const unsigned char* bytes, std::size_t size);

  // Reads the whole file, then walks every object. Returns 0; 3 when the
  // file could not be read (what was sent before stays sent) or the walk
  // stopped on an entity it cannot convert; 9 when memory ran short. A walk
  // stopped by the host's answer ends with 0.
  qlong import_file(model_walker* walker);
  // The last import_file ended with 3 because a read of the file failed
  // (rather than the file being cut short or damaged).
  bool read_error() const { return read_error_; }

  std::uint16_t current_camera() const { return current_camera_; }
  std::size_t objects_read() const { return objects_.size(); }
  bool swapping() const { return order_.swap; }

 private:
  bool read_error_ = false;

  void read_header();
  void read_objects();
  bool read_object_arrays(vmd_object& object, const std::uint32_t* sizes);
  void read_document();
  void read_extras();
  void read_picz();
  void read_palettes();
  void read_pictures();
  void read_expo();
  void read_gdle();
  void read_thumbnail();

  std::uint16_t read_u16(int kind);
  std::uint32_t read_u32(int kind);
  // A tagged section's head: its tag bytes and its own swap flag.
  bool read_tag(std::size_t tag_length);
  std::uint32_t read_section_u32(bool swap);
  // Allocates and reads a block of size bytes (size checked first); NULL for 0.
  std::unique_ptr<std::uint8_t[]> read_block(std::uint64_t size, bool* no_memory);
  void skip_records(std::uint64_t count, std::uint64_t record);

  std::unique_ptr<original> stream_;
  model_walker* walker_ = nullptr;
  std::uint8_t header_[header_bytes] = {};
  byte_order order_;
  std::unique_ptr<std::uint8_t[]> shaders_;
  std::uint32_t shader_size_ = 0;
  std::uint16_t current_camera_ = 0;
  std::uint32_t object_count_ = 0;
  std::vector<std::unique_ptr<vmd_object>> objects_;
  bool memory_short_ = false;
};

}  // namespace vmd
