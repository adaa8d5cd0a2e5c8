/*
 * Converts a model file in one forward pass, in the order import_file sets: header, objects,
 * document part, optional extras, and last the walk over the objects kept. The steps share one
 * stream position, so each must consume its whole part, even data it drops, or what follows is
 * misread. object_count_ and current_camera_ carry values from earlier parts to later ones.
 * Failures are thrown from the helpers up to import_file, which turns them into a status.
 */
#include "vmd_reader.h"

#include "import_support.h"

#include <new>

namespace vmd {

namespace {
struct older_version {};

vmd_block_allocator block_allocator = nullptr;

// Reports a shortage as null instead of throwing, so that read_block can step over the bytes and
// go on.
std::uint8_t* allocate_block(std::size_t size) {
  if (block_allocator) return block_allocator(size);
  return new (std::nothrow) std::uint8_t[size];
}
}  // namespace

void set_block_allocator(vmd_block_allocator allocator) { block_allocator = allocator; }

// Ownership of the open file passes to the stream and then to the reader. Until the stream exists
// a failure has to close the file by hand; afterwards the stream's destructor does it, also when
// the reader cannot be allocated.
std::unique_ptr<vmd_reader> vmd_reader::open(const char* path, qlong* status) {
  std::FILE* file = nullptr;
  if (import_support::open_import_file(path, &file) != import_support::open_result::ok) {
    *status = status_not_opened;
    return nullptr;
  }
  std::unique_ptr<original> stream(new (std::nothrow) original(file));
  if (!stream) {
    std::fclose(file);
    *status = status_no_memory;
    return nullptr;
  }
  std::unique_ptr<vmd_reader> reader(new (std::nothrow) vmd_reader(std::move(stream)));
  *status = reader ? status_ok : status_no_memory;
  return reader;
}

std::unique_ptr<vmd_reader> vmd_reader::over_memory(const unsigned char* bytes, std::size_t size) {
  return std::unique_ptr<vmd_reader>(new vmd_reader(std::unique_ptr<original>(new original(bytes, size))));
}

std::uint16_t vmd_reader::read_u16(int kind) {
  std::uint8_t b[2];
  stream_->lire(b, 2);
  order_.fix_byte_order(kind, 2, b);
  return load_u16(b);
}

std::uint32_t vmd_reader::read_u32(int kind) {
  std::uint8_t b[4];
  stream_->lire(b, 4);
  order_.fix_byte_order(kind, 4, b);
  return load_u32(b);
}

bool vmd_reader::read_tag(std::size_t tag_length) {
  stream_->skip(tag_length);  // the tag is not compared
  return stream_->read_u8() != 0;
}

std::uint32_t vmd_reader::read_section_u32(bool swap) {
  std::uint8_t b[4];
  stream_->lire(b, 4);
  if (swap) reverse_bytes(b, 4);
  return load_u32(b);
}

// A null result means either an empty block or a shortage of memory. Only no_memory tells them
// apart, so callers test it and not the pointer.
std::unique_ptr<std::uint8_t[]> vmd_reader::read_block(std::uint64_t size, bool* no_memory) {
  *no_memory = false;
  if (size == 0) return nullptr;
  // A size larger than what is left is a file cut short: nothing is allocated.
  if (size > stream_->remaining()) throw read_failure{"original::lire Read Error"};
  std::unique_ptr<std::uint8_t[]> block(allocate_block(std::size_t(size)));
  if (!block) {
    // Stepping over the block keeps the reader in step with the file.
    stream_->skip(size);
    *no_memory = true;
    return nullptr;
  }
  stream_->lire(block.get(), std::size_t(size));
  return block;
}

// Dividing what is left, instead of multiplying the count, keeps the check free of overflow. With
// 1000 bytes left and records of 381, 1000 / 381 is 2: 2 records skip 762 bytes, 3 throw.
void vmd_reader::skip_records(std::uint64_t count, std::uint64_t record) {
  if (count == 0 || record == 0) return;
  if (count > stream_->remaining() / record) throw read_failure{"original::lire Read Error"};
  stream_->skip(count * record);
}

void vmd_reader::read_header() {
  stream_->lire(header_, header_bytes);
  order_.fix_byte_order(kind_header, header_bytes, header_);
  // The walker gets a copy, so nothing it does to these bytes can change the flags that later
  // steps read from header_.
  std::uint8_t copy[header_bytes];
  std::memcpy(copy, header_, header_bytes);
  walker_->take_header(copy);
}

// Returns false when a block found no memory, but still goes through all nine, because the next
// object's size table follows the last block.
bool vmd_reader::read_object_arrays(vmd_object& object, const std::uint32_t* sizes) {
  bool kept = true, no_memory = false;
  for (int k = 0; k < 8; ++k) {
    object.blocks[k] = read_block(sizes[k], &no_memory);
    if (no_memory) kept = false;
    if (!object.blocks[k]) continue;
    object.sizes[k] = sizes[k];
    order_.fix_byte_order(kind_block0 + k, sizes[k], object.blocks[k].get());
  }
  if (sizes[8] != 0) {
    // A smaller size other than 0 still takes the minimum from the file. read_objects applies the
    // same rule when it skips an object; the two must agree.
    const std::uint32_t length = sizes[8] < block8_minimum ? std::uint32_t(block8_minimum) : sizes[8];
    object.blocks[8] = read_block(length, &no_memory);
    if (no_memory) kept = false;
    if (object.blocks[8]) {
      object.sizes[8] = length;
      object.block8 = order_.fix_block8(object.blocks[8].get(), length);
    }
  }
  // The emitted marks belong to the mesh being built, never to the file.
  if (std::uint8_t* v = object.block(5))
    for (std::size_t i = 0; i < object.vertices(); ++i) v[i * vertex_bytes + 29] &= std::uint8_t(~vertex_emitted);
  return kept;
}

void vmd_reader::read_objects() {
  // The count is an unsigned 16-bit number: 0x8000 and more are objects too.
  object_count_ = read_u16(kind_u16);
  if (object_count_ == 0) throw orateur_no_objects;
  for (std::uint32_t i = 0; i < object_count_; ++i) {
    std::uint8_t table[36];
    stream_->lire(table, sizeof table);
    order_.fix_byte_order(kind_size_table, sizeof table, table);
    std::uint32_t sizes[9];
    for (int k = 0; k < 9; ++k) sizes[k] = load_u32(table + 4 * k);
    std::unique_ptr<vmd_object> object(new (std::nothrow) vmd_object);
    if (!object) {
      // No room for the record: its blocks are stepped over.
      memory_short_ = true;
      for (int k = 0; k < 9; ++k)
        skip_records(k == 8 && sizes[8] != 0 && sizes[8] < block8_minimum ? block8_minimum : sizes[k], 1);
      continue;
    }
    // Dropped objects leave gaps in objects_, so the number in the file is kept for matching the
    // descriptors later.
    object->file_index = i;
    if (!read_object_arrays(*object, sizes)) {
      memory_short_ = true;  // the object is dropped; the reader stays in step
      continue;
    }
    // Only the vector's growth can fail here. The blocks have been read by then, so losing this
    // object leaves the stream at the next size table.
    try {
      objects_.push_back(std::move(object));
    } catch (const std::bad_alloc&) {
      memory_short_ = true;
    }
  }
}

void vmd_reader::read_document() {
  const vmd_header header{header_};
  // 1. Records of 381 bytes, none kept; their count is unsigned as well.
  const std::uint16_t n = read_u16(kind_u16);
  // n counts two tables: with n = 2 this passes over 762 bytes, and the end of this method over 2
  // x 56 = 112 more.
  skip_records(n, 381);

  // 2. Shaders.
  const std::uint16_t shader_size = read_u16(kind_u16_size);
  bool no_memory = false;
  shaders_ = read_block(shader_size, &no_memory);
  if (no_memory) throw orateur_no_memory;
  shader_size_ = shader_size;
  order_.fix_byte_order(kind_shaders, shader_size_, shaders_.get());
  walker_->send_shaders(shader_size_, shaders_.get());

  // 3. One descriptor per object of the file, dropped ones too.
  read_u32(kind_u32_size);
  std::size_t next = 0;
  for (std::uint32_t i = 0; i < object_count_; ++i) {
    std::uint8_t descriptor[descriptor_bytes];
    stream_->lire(descriptor, descriptor_bytes);
    order_.fix_byte_order(kind_descriptor, descriptor_bytes, descriptor);
    // Both sides ascend by file number, so one index is enough. If object 1 of 0, 1, 2 was
    // dropped, descriptor 1 matches nothing and next stays at 1 until descriptor 2 fills
    // objects_[1].
    if (next < objects_.size() && objects_[next]->file_index == i)
      std::memcpy(objects_[next++]->descriptor, descriptor, descriptor_bytes);
  }

  // 4. A sized block of 160-byte records, then the "PICZ" section.
  skip_records(read_u32(kind_u32_size), 1);
  read_picz();

  // 5. When flag A is clear the 16-byte records after n are absent: n is
  //    read and nothing follows it.
  skip_records(1 + 12, 1);
  const std::uint32_t records16 = read_u32(kind_u32);
  if (header.optional_blocks()) skip_records(records16, 16);
  skip_records(2, 1);
  skip_records(read_u32(kind_u32), 64);

  // 6. The view block with the current camera.
  skip_records(4, 1);
  // The flag decides how far ahead the view starts: 4 + 56 + 3 + 14 + 50 = 127 bytes when it is
  // set, 4 + 3 + 50 = 57 when clear.
  if (header.optional_blocks()) skip_records(56, 1);
  skip_records(2 + 1, 1);
  if (header.optional_blocks()) skip_records(14, 1);
  skip_records(48 + 2, 1);
  std::uint8_t view[584];
  stream_->lire(view, sizeof view);
  order_.fix_byte_order(kind_view, sizeof view, view);
  current_camera_ = load_u16(view + 548);

  // 7, 8.
  skip_records(read_u16(kind_u16_size), 1);
  skip_records(n, 56);
}

void vmd_reader::read_picz() {
  const bool swap = read_tag(4);
  const std::int32_t count = std::int32_t(read_section_u32(swap));
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint64_t a = read_section_u32(swap), b = read_section_u32(swap);
    // Testing a first avoids a division by zero. With 1000 bytes left and a = 10 the limit is 1000
    // / 4 / 10 = 25, so b = 26 throws.
    if (a != 0 && b > stream_->remaining() / 4 / a) throw read_failure{"original::lire Read Error"};
    skip_records(a * b, 4);
  }
}

void vmd_reader::read_palettes() {
  const bool swap = read_tag(12);
  const std::int32_t count = std::int32_t(read_section_u32(swap));
  // Without the test a negative count would become a huge unsigned one and throw.
  if (count > 0) skip_records(std::uint64_t(count), 7);
}

void vmd_reader::read_pictures() {
  read_tag(10);  // this section follows the header's byte order
  const std::uint32_t count = read_u32(kind_u32);
  // A false count cannot keep this going for long: each turn reads at least six bytes, and reading
  // past the end throws.
  for (std::uint32_t i = 0; i < count; ++i) {
    read_u16(kind_u16);
    skip_records(read_u32(kind_u32), 1);
  }
}

void vmd_reader::read_expo() {
  const bool swap = read_tag(4);
  read_section_u32(swap);
}

void vmd_reader::read_gdle() {
  const bool swap = read_tag(4);
  read_section_u32(swap);
  read_section_u32(swap);
  const std::uint32_t count = read_section_u32(swap);
  for (std::uint32_t i = 0; i < count; ++i) {
    const bool item_swap = read_tag(4);  // "GDLC"
    read_section_u32(item_swap);
    skip_records(read_section_u32(item_swap), 10);
  }
}

void vmd_reader::read_thumbnail() {
  const bool swap = read_tag(12);
  skip_records(read_section_u32(swap), 1);
}

void vmd_reader::read_extras() {
  const vmd_header header{header_};
  skip_records(read_u32(kind_u32), 1);
  skip_records(read_u32(kind_u32), 1);
  read_palettes();
  read_pictures();
  bool no_memory = false;
  {
    // The scope frees the lights before the cameras are allocated, so the pointer handed to the
    // walker is valid only during the call.
    const std::uint32_t size = read_u32(kind_u32);
    std::unique_ptr<std::uint8_t[]> lights = read_block(size, &no_memory);
    if (no_memory) throw orateur_no_memory;
    order_.fix_byte_order(kind_lights, size, lights.get());
    walker_->send_lights(size, lights.get());
  }
  {
    const std::uint32_t size = read_u32(kind_u32);
    std::unique_ptr<std::uint8_t[]> cameras = read_block(size, &no_memory);
    if (no_memory) throw orateur_no_memory;
    order_.fix_byte_order(kind_cameras, size, cameras.get());
    walker_->send_cameras(size, cameras.get(), current_camera_);
  }
  if (header.has_expo()) {
    read_expo();
    read_gdle();
  }
  if (header.has_thumbnail()) read_thumbnail();
}

qlong vmd_reader::import_file(model_walker* walker) {
  walker_ = walker;
  qlong status = status_ok;
  read_error_ = false;
  try {
    read_header();
    // The version is a signed 16-bit number, so 0x8000 and above come out negative and are refused
    // as older too.
    if (vmd_header{header_}.version() < oldest_version) throw older_version{};
    read_objects();
    read_document();
    if (vmd_header{header_}.has_extras()) read_extras();
    walk_result r = 0;
    // Reached only after every part has been read: a file cut short may have sent shaders, but no
    // objects.
    for (std::size_t i = 0; i < objects_.size() && r == 0; ++i) {
      r = walker_->walk_object(*objects_[i]);
      objects_[i].reset();  // released as soon as it is converted
    }
    if (r != 0) status = walker_->fault_status();
  } catch (const read_failure&) {
    status = status_unreadable;
    // Also where the size said nothing is left: a file may measure 0 bytes
    // and still fail to read.
    read_error_ = stream_->read_failed();
  } catch (orateur failure) {
    status = failure == orateur_no_memory ? status_no_memory : status_unreadable;
  } catch (const older_version&) {
    status = status_unreadable;
  } catch (const std::bad_alloc&) {
    status = status_no_memory;
  }
  // Objects dropped for lack of memory do not keep the others from being walked; the shortage is
  // reported here unless another failure already set the status.
  if (status == status_ok && memory_short_) status = status_no_memory;
  objects_.clear();
  shaders_.reset();
  shader_size_ = 0;
  return status;
}

}  // namespace vmd
