// Small vector and matrix library of the Varo importer. A matrix4 is 16
// doubles in row-major order; points are column vectors multiplied on the
// right, a translation sits in elements 3, 7 and 11.
#pragma once

namespace vmd {

struct vector3 {
  double x = 0, y = 0, z = 0;
};

struct matrix4 {
  double m[16];
};

void matrix_copy(matrix4& destination, const matrix4& source);
void matrix_identity(matrix4& m);
void matrix_translation(matrix4& m, double x, double y, double z);
void matrix_multiply(const matrix4& a, const matrix4& b, matrix4& out);  // out = a x b
void matrix_transpose(const matrix4& source, matrix4& destination);
void matrix_premultiply(const matrix4& a, matrix4& b);                   // b = a x b
void matrix_pretranslate(double x, double y, double z, matrix4& m);      // m = translation x m
void matrix_apply(double out[4], const double v[4], const matrix4& m);   // out = m x v

void vector_set(vector3& out, double x, double y, double z);
void vector_cross(vector3& out, const vector3& a, const vector3& b);
double vector_dot(const vector3& a, const vector3& b);
double vector_length(const vector3& v);
// Divides v by its length when v . v exceeds 0.00001 (a single-precision constant).
void vector_normalize(vector3& v);
// a . b over the product of the lengths; 1.0 when either length is below 0.00001.
double vector_cosine(const vector3& a, const vector3& b);
// Arc cosine in radians; c within 0.00005 of +-1 (or beyond) counts as +-1.
double clamped_acos(double c);

}  // namespace vmd
