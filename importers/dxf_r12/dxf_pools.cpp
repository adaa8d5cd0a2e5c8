/*
 * Hands out zeroed records for the parse and owns their memory until release_pools drops
 * everything at once. A context is taken, given arrays by alloc_entity_arrays, enlarged by
 * grow_entity while points arrive, and may be copied by new_block_entity into a compact stored
 * record; after that its arrays are freed before it goes back to its pool. Pool blocks and stored
 * copies draw on one shared byte count, while the arrays of contexts are limited by their number
 * of elements. Running out of either, or of memory, ends in std::bad_alloc.
 */
#include "dxf_pools.h"

#include "dxf_state.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace dxf {

namespace {

// Points one context may hold; a larger entity fails the import instead of
// exhausting memory.
constexpr long max_entity_points = 4000000;
constexpr long max_entity_faces = 4000000;
// Memory the pools and stored block entities may take: a base plus a share
// proportional to the size of the file.
constexpr long long pool_budget_base = 256LL << 20;
// A file of 1 MiB adds 16 MiB to the base, which gives a budget of 272 MiB.
constexpr long long pool_budget_per_file_byte = 16;

long long pool_bytes = 0;

// Called before the allocation it pays for, so a refused request allocates nothing. The count only
// rises during a parse: records given back stay in their pool and are not credited.
void charge_pool(long long bytes) {
  long long budget = pool_budget_base + pool_budget_per_file_byte * (long long)std::max(0L, file_size);
  if (bytes < 0 || pool_bytes + bytes > budget) throw std::bad_alloc();
  pool_bytes += bytes;
}

// Pools of 50 records allocated together; the free list runs through
// `link`. Every block of the pool is kept until the end of the parse.
template <class T, T* T::*link>
struct record_pool {
  std::vector<std::unique_ptr<T[]>> blocks;
  T* free_list = nullptr;

  T* take() {
    if (!free_list) {
      charge_pool((long long)sizeof(T) * 50);
      std::unique_ptr<T[]> block(new T[50]());
      // Room for the new block is made before the free list points into it; otherwise a throwing
      // push_back would free the block and leave the list dangling.
      blocks.reserve(blocks.size() + 1);
      // Linking from the last record down to the first makes the list hand out block[0] first,
      // then block[1] and so on.
      for (int i = 49; i >= 0; --i) {
        block[i].*link = free_list;
        free_list = &block[i];
      }
      blocks.push_back(std::move(block));
    }
    T* r = free_list;
    free_list = r->*link;
    // A reused record still holds old data and its link, so it is cleared on every take. This also
    // wipes array pointers, which is why a context's arrays must be freed before it is given back.
    std::memset(static_cast<void*>(r), 0, sizeof(T));
    return r;
  }
  void give_back(T* r) {
    r->*link = free_list;
    free_list = r;
  }
  template <class F>
  void release_all(F&& each) {
    // Visits all 50 records of each block, in use or free, so the callback must cope with records
    // that were never taken; these are zero, and free accepts their null pointers.
    for (auto& b : blocks)
      for (int i = 0; i < 50; ++i) each(&b[i]);
    blocks.clear();
    free_list = nullptr;
  }
};

record_pool<dxf_entity, &dxf_entity::pool_next> context_pool;
record_pool<dxf_block, &dxf_block::next> block_pool;
record_pool<dxf_block_entity, &dxf_block_entity::next> stored_pool;

template <class T>
T* grow_array(T* old, long old_count, long new_count) {
  // If realloc fails, the old array stays valid and the caller's pointer is unchanged, so
  // release_pools can still free it. A null old array makes this a plain allocation.
  void* p = std::realloc(old, sizeof(T) * std::size_t(new_count));
  if (!p) throw std::bad_alloc();
  T* a = static_cast<T*>(p);
  if (new_count > old_count) std::memset(static_cast<void*>(a + old_count), 0, sizeof(T) * std::size_t(new_count - old_count));
  return a;
}

}  // namespace

void release_pools() {
  context_pool.release_all([](dxf_entity* c) {
    std::free(c->vertices);
    std::free(c->faces);
    c->vertices = nullptr;
    c->faces = nullptr;
  });
  stored_pool.release_all([](dxf_block_entity* s) {
    std::free(s->vertices);
    std::free(s->faces);
  });
  block_pool.release_all([](dxf_block*) {});
  // The next parse starts with its full budget again.
  pool_bytes = 0;
}

long points_in_use(const dxf_entity* c) {
  if (!c->vertices) return 0;
  // A last_vertex of -1 gives 0 points, and 20 with a capacity of 11 gives 11.
  return std::clamp(c->last_vertex + 1, 0L, c->vertex_capacity);
}

dxf_entity* new_entity_context() { return context_pool.take(); }

void free_entity_context(dxf_entity* context) {
  if (context) context_pool.give_back(context);
}

void free_entity_arrays(dxf_entity* c) {
  if (!c) return;
  std::free(c->vertices);
  std::free(c->faces);
  c->vertices = nullptr;
  c->faces = nullptr;
  c->vertex_capacity = 0;
  c->face_capacity = 0;
}

// A negative count leaves that array as it is. A count above the limit is cut to it here;
// grow_entity throws once an index really passes the limit.
void alloc_entity_arrays(dxf_entity* c, long vertices, long faces) {
  c->growth_step = 10;
  // Arrays large enough already are reused (cleared): block insertion loads
  // one context per stored entity, and reuse spares an allocation each time.
  if (vertices >= 0) {
    long n = std::min(vertices, max_entity_points) + 11;
    if (!c->vertices || c->vertex_capacity < n) {
      std::free(c->vertices);
      // Pointer and capacity are reset before the allocation, which may throw; a stale pointer
      // would be freed a second time by release_pools.
      c->vertices = nullptr;
      c->vertex_capacity = 0;
      c->vertices = grow_array<vec3>(nullptr, 0, n);
      c->vertex_capacity = n;
    } else {
      std::memset(static_cast<void*>(c->vertices), 0, sizeof(vec3) * std::size_t(n));
    }
  }
  if (faces >= 0) {
    long n = std::min(faces, max_entity_faces) + 11;
    if (!c->faces || c->face_capacity < n) {
      std::free(c->faces);
      c->faces = nullptr;
      c->face_capacity = 0;
      c->faces = grow_array<face_row>(nullptr, 0, n);
      c->face_capacity = n;
    } else {
      std::memset(static_cast<void*>(c->faces), 0, sizeof(face_row) * std::size_t(n));
    }
  }
}

void grow_entity(dxf_entity* c, long vertex_index, long face_index) {
  if (vertex_index >= 0 && vertex_index + 3 >= c->vertex_capacity) {
    if (vertex_index > max_entity_points) throw std::bad_alloc();
    // The step grows by 30 each time, and the array by half at least, so a
    // long polyline reallocates a logarithmic number of times.
    long n = std::max(vertex_index + 3 + c->growth_step + 1, c->vertex_capacity + c->vertex_capacity / 2);
    c->vertices = grow_array(c->vertices, c->vertex_capacity, n);
    c->vertex_capacity = n;
    c->growth_step += 30;
  }
  if (face_index >= 0 && face_index >= c->face_capacity) {
    if (face_index > max_entity_faces) throw std::bad_alloc();
    long n = std::max(face_index + c->growth_step + 1, c->face_capacity + c->face_capacity / 2);
    c->faces = grow_array(c->faces, c->face_capacity, n);
    c->face_capacity = n;
    c->growth_step += 30;
  }
}

dxf_block* new_block() { return block_pool.take(); }

dxf_block_entity* new_block_entity(const dxf_entity* e) {
  dxf_block_entity* s = stored_pool.take();
  s->type = e->type;
  if (e->type == kw_insert) bounded_copy(s->name, e->name, sizeof s->name);
  s->layer = e->layer;
  s->mesh_m = e->mesh_m;
  s->mesh_n = e->mesh_n;
  s->start_angle = e->start_angle;
  s->end_angle = e->end_angle;
  s->scale_x = e->scale_x;
  s->scale_y = e->scale_y;
  s->scale_z = e->scale_z;
  s->radius = e->radius;
  s->elevation = e->elevation;
  s->extrusion = e->extrusion;
  s->thickness = e->thickness;
  s->start_width = e->start_width;
  s->end_width = e->end_width;
  s->flags = e->flags;
  // The last index is held within the array, and at least one point is copied whenever an array
  // exists: last_vertex 3 copies 4 points, -1 copies 1.
  long nv = e->vertices ? std::clamp(e->last_vertex, 0L, std::max(0L, e->vertex_capacity - 1)) + 1 : 0;
  long nf = e->faces ? std::clamp(e->last_face, 0L, std::max(0L, e->face_capacity - 1)) + 1 : 0;
  charge_pool((long long)sizeof(vec3) * nv + (long long)sizeof(face_row) * nf);
  // At least one zeroed element is allocated, so a stored entity has non-null arrays and its index
  // 0 can be read even when the source had none.
  s->vertices = grow_array<vec3>(nullptr, 0, std::max(1L, nv));
  if (nv) std::memcpy(s->vertices, e->vertices, sizeof(vec3) * std::size_t(nv));
  s->last_vertex = std::max(0L, nv - 1);
  s->faces = grow_array<face_row>(nullptr, 0, std::max(1L, nf));
  if (nf) std::memcpy(s->faces, e->faces, sizeof(face_row) * std::size_t(nf));
  s->last_face = std::max(0L, nf - 1);
  s->next = nullptr;
  return s;
}

}  // namespace dxf
