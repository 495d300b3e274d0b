/*
 * Builds, multiplies, applies and takes apart affine transforms. TRS and Decompose are opposites:
 * one scales the columns of a rotation, the other reads the scale back from the column lengths.
 */
#include "engine/anim/Matrix4x4.h"

#include <cmath>

namespace Engine {

// q must be of unit length, as it is not normalised here. Each column takes one scale factor, so
// scale acts before rotation; the bottom row stays 0, 0, 0, 1.
Matrix4x4 Matrix4x4::TRS(Vector3 t, Quaternion q, Vector3 s) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  Matrix4x4 r;
  r.at(0, 0) = (1 - 2 * (y * y + z * z)) * s.x;
  r.at(1, 0) = (2 * (x * y + z * w)) * s.x;
  r.at(2, 0) = (2 * (x * z - y * w)) * s.x;
  r.at(0, 1) = (2 * (x * y - z * w)) * s.y;
  r.at(1, 1) = (1 - 2 * (x * x + z * z)) * s.y;
  r.at(2, 1) = (2 * (y * z + x * w)) * s.y;
  r.at(0, 2) = (2 * (x * z + y * w)) * s.z;
  r.at(1, 2) = (2 * (y * z - x * w)) * s.z;
  r.at(2, 2) = (1 - 2 * (x * x + y * y)) * s.z;
  r.at(0, 3) = t.x;
  r.at(1, 3) = t.y;
  r.at(2, 3) = t.z;
  return r;
}

Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b) {
  Matrix4x4 r;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a.at(row, k) * b.at(k, col);
      r.at(row, col) = sum;
    }
  return r;
}

// The bottom row is ignored and nothing is divided by w, so this suits affine matrices only.
Vector3 Matrix4x4::MultiplyPoint(Vector3 p) const {
  return {at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
          at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
          at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
}

// Adds to what is already there. A default matrix is the identity, so a weighted sum must start
// from a zeroed one.
Matrix4x4& Matrix4x4::AddScaled(const Matrix4x4& other, float weight) {
  for (size_t i = 0; i < 16; ++i) m[i] += other.m[i] * weight;
  return *this;
}

void Matrix4x4::Decompose(Vector3& t, Quaternion& r, Vector3& s) const {
  t = {at(0, 3), at(1, 3), at(2, 3)};
  Vector3 c0{at(0, 0), at(1, 0), at(2, 0)}, c1{at(0, 1), at(1, 1), at(2, 1)}, c2{at(0, 2), at(1, 2), at(2, 2)};
  s = {c0.magnitude(), c1.magnitude(), c2.magnitude()};
  // A negative determinant means a mirror. Dividing c0 by the negated s.x below then leaves a
  // proper rotation.
  if (Vector3::Dot(Vector3::Cross(c0, c1), c2) < 0) s.x = -s.x;
  // A column of zero length has no direction to recover, and dividing by it would fail.
  if (s.x == 0 || s.y == 0 || s.z == 0) {
    r = Quaternion::identity();
    return;
  }
  c0 = c0 / s.x;
  c1 = c1 / s.y;
  c2 = c2 / s.z;
  // Rotation matrix to quaternion (Shepperd's method, the largest diagonal term first).
  const float m00 = c0.x, m11 = c1.y, m22 = c2.z;
  const float trace = m00 + m11 + m22;
  // Each branch makes k four times the largest quaternion component, which keeps the divisor well
  // away from zero.
  if (trace > 0) {
    float k = std::sqrt(trace + 1) * 2;
    r = {(c1.z - c2.y) / k, (c2.x - c0.z) / k, (c0.y - c1.x) / k, k / 4};
  } else if (m00 > m11 && m00 > m22) {
    float k = std::sqrt(1 + m00 - m11 - m22) * 2;
    r = {k / 4, (c1.x + c0.y) / k, (c2.x + c0.z) / k, (c1.z - c2.y) / k};
  } else if (m11 > m22) {
    float k = std::sqrt(1 + m11 - m00 - m22) * 2;
    r = {(c1.x + c0.y) / k, k / 4, (c2.y + c1.z) / k, (c2.x - c0.z) / k};
  } else {
    float k = std::sqrt(1 + m22 - m00 - m11) * 2;
    r = {(c2.x + c0.z) / k, (c2.y + c1.z) / k, k / 4, (c0.y - c1.x) / k};
  }
  r = Quaternion::Normalize(r);
}

}  // namespace Engine
