// Compile-time check of the host records against the 32-bit host's layouts.
// Built with -m32 every offset and size is checked; in the 64-bit build the
// sizes and offsets that do not depend on pointer width are.
#include "host_records.h"

#include <cstddef>

// Pastes the type and field into the message, so a failed check reads camera_record::roll rather
// than a bare offset.
#define AT(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "::" #field)
#define SIZE(type, size) static_assert(sizeof(type) == (size), "sizeof " #type)

static_assert(sizeof(qlong) == 4 && sizeof(qulong) == 4, "qlong is 32 bits");
// The letters are 0x70, 0x6C, 0x79 and 0x64, so the code reads in order in the hex value whatever
// the machine's byte order.
static_assert(four_cc("plyd") == 0x706C7964u, "first letter in the most significant byte");
SIZE(host_point, 24);

// Records without pointers: the same on every pointer width.
SIZE(index_record, 4);
AT(index_record, index, 0);
SIZE(zul_shader, 40);
AT(zul_shader, rgb, 0);
// Five triplets fill bytes 0 to 14; this byte brings the doubles to offset 16 without padding
// added by the compiler.
AT(zul_shader, pad, 15);
AT(zul_shader, param, 16);
SIZE(shader_name_record, 28);
AT(shader_name_record, index, 0);
AT(shader_name_record, name, 4);
SIZE(camera_record, 200);
AT(camera_record, flags, 0);
// 4 bytes of flags plus these 12 put roll at 16, a multiple of 8, so builds that align doubles to
// 4 or to 8 agree.
AT(camera_record, reserved, 4);
AT(camera_record, roll, 16);
AT(camera_record, lens, 24);
AT(camera_record, eye, 32);
AT(camera_record, aux_a, 56);
AT(camera_record, target, 80);
AT(camera_record, up, 104);
AT(camera_record, aux_b, 128);
AT(camera_record, aux_c, 152);
AT(camera_record, name, 176);
// Depends on 1-byte packing: the fields end at 154, and with natural 8-byte alignment the size
// would be rounded up to 160.
SIZE(light_record, 154);
AT(light_record, kind, 0);
AT(light_record, name, 1);
AT(light_record, rgb, 25);
AT(light_record, reserved, 28);
AT(light_record, point_a, 32);
AT(light_record, point_b, 56);
AT(light_record, point_c, 80);
AT(light_record, cone_angle, 104);
AT(light_record, cone_cos, 112);
AT(light_record, param, 120);
AT(light_record, intensity, 128);
AT(light_record, range_a, 136);
AT(light_record, range_b, 144);
AT(light_record, state, 152);
AT(light_record, flags, 153);
SIZE(factored_light_record, 162);
AT(factored_light_record, value, 0);
AT(factored_light_record, light, 8);
SIZE(bicubic_patch_record, 388);
AT(bicubic_patch_record, points, 0);
// 16 points of 24 bytes end at 384. Packing keeps the size at 388, where 8-byte alignment would
// make it 392.
AT(bicubic_patch_record, shader, 384);
SIZE(patch_basis_record, 256);
AT(patch_basis_record, u_basis, 0);
AT(patch_basis_record, v_basis, 128);
SIZE(quadric_surface_record, 280);
AT(quadric_surface_record, point, 0);
AT(quadric_surface_record, sweep, 96);
AT(quadric_surface_record, radius, 104);
AT(quadric_surface_record, reserved, 112);
AT(quadric_surface_record, matrix, 144);
AT(quadric_surface_record, shader, 272);
// Fills bytes 276 to 279, so the size is a multiple of 8 and needs no hidden tail padding.
AT(quadric_surface_record, reserved2, 276);
SIZE(error_record, 4);
AT(error_record, code, 0);
SIZE(material_colour_layer, 48);
AT(material_colour_layer, kind, 0);
AT(material_colour_layer, rgb, 1);
AT(material_colour_layer, values, 16);

// The material record keeps its 32-bit offsets on 64 bits too: its two
// pointers sit in 8-byte slots.
SIZE(material_record, 624);
AT(material_record, byte0, 0);
AT(material_record, pad0, 1);
AT(material_record, one_a, 8);
AT(material_record, one_b, 16);
AT(material_record, texture_name, 24);
AT(material_record, text, 48);
// The slot runs from 72 to 80: an 8-byte pointer fills it, and a 4-byte one is followed by pad1,
// so texture starts at 80 either way.
AT(material_record, first_layer, 72);
AT(material_record, texture, 80);
AT(material_record, colour, 568);
AT(material_record, reserved, 616);
SIZE(material_texture_layer, 488);
AT(material_texture_layer, kind, 0);
AT(material_texture_layer, path, 1);
AT(material_texture_layer, origin, 256);
AT(material_texture_layer, zero0, 280);
AT(material_texture_layer, scale_u, 288);
AT(material_texture_layer, scale_v, 296);
AT(material_texture_layer, x_axis, 304);
AT(material_texture_layer, y_axis, 328);
AT(material_texture_layer, repeat_u, 352);
AT(material_texture_layer, repeat_v, 360);
AT(material_texture_layer, zero1, 368);
AT(material_texture_layer, reserved, 376);
AT(material_texture_layer, mapping, 396);
AT(material_texture_layer, white_a, 397);
AT(material_texture_layer, white_b, 400);
// Single bytes from 396 on: mapping, two triplets of 3, then 5 of padding, so the qlongs start at
// 408.
AT(material_texture_layer, pad0, 403);
AT(material_texture_layer, zero_longs, 408);
AT(material_texture_layer, byte0, 416);
AT(material_texture_layer, byte32, 417);
AT(material_texture_layer, rgb, 418);
AT(material_texture_layer, pad1, 433);
AT(material_texture_layer, values, 440);
// Five doubles from 440 end at 480; the pointer's 8-byte slot then closes the layer at 488.
AT(material_texture_layer, next, 480);

#if UINTPTR_MAX == 0xFFFFFFFFu
// The 32-bit host: pointers are one word.
AT(material_record, pad1, 76);
// This field exists only with 32-bit pointers, so the check has to stay inside this branch.
AT(material_texture_layer, pad2, 484);

SIZE(layer_record, 8);
AT(layer_record, name, 0);
AT(layer_record, rgb, 4);
AT(layer_record, pad, 7);
SIZE(polygon_record, 12);
AT(polygon_record, npoints, 0);
AT(polygon_record, points, 4);
AT(polygon_record, shader, 8);
SIZE(holed_polygon_record, 24);
AT(holed_polygon_record, ncontours, 0);
AT(holed_polygon_record, contour_sizes, 4);
AT(holed_polygon_record, npoints, 8);
AT(holed_polygon_record, points, 12);
AT(holed_polygon_record, flags, 16);
AT(holed_polygon_record, shader, 20);
// Ten 4-byte words, counts and pointers alike, so no field needs padding.
SIZE(polyhedron_record, 40);
AT(polyhedron_record, nfaces, 0);
AT(polyhedron_record, rings_per_face, 4);
AT(polyhedron_record, nrings, 8);
AT(polyhedron_record, points_per_ring, 12);
AT(polyhedron_record, nindices, 16);
AT(polyhedron_record, indices, 20);
AT(polyhedron_record, npoints, 24);
AT(polyhedron_record, points, 28);
AT(polyhedron_record, flags, 32);
AT(polyhedron_record, face_shaders, 36);
SIZE(face_flags_record, 8);
AT(face_flags_record, nfaces, 0);
AT(face_flags_record, face_flags, 4);
SIZE(nurbs_record, 32);
AT(nurbs_record, u_order, 0);
AT(nurbs_record, v_order, 4);
AT(nurbs_record, u_count, 8);
AT(nurbs_record, v_count, 12);
AT(nurbs_record, points, 16);
AT(nurbs_record, u_knots, 20);
AT(nurbs_record, v_knots, 24);
AT(nurbs_record, shader, 28);
SIZE(import_record, 4);
AT(import_record, path, 0);
#else
// Field order holds with widened pointers.
static_assert(offsetof(polyhedron_record, face_shaders) > offsetof(polyhedron_record, flags), "plyd order");
// Exact offsets differ here: each pointer must start on a multiple of 8, so shader moves from 20
// to 36.
static_assert(offsetof(holed_polygon_record, shader) > offsetof(holed_polygon_record, flags), "gpgn order");
#endif
