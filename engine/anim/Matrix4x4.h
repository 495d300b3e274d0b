#pragma once
// Matrix4x4: a 4 × 4 float matrix, column-major as glTF stores it (m[column * 4 + row]), acting on
// column vectors: world = parent * local, a point maps as M * (x, y, z, 1).

#include <array>

#include "engine/core/Math.h"
#include "engine/platform/Export.h"

namespace Engine {

struct ORVANE_API Matrix4x4 {
  std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  static Matrix4x4 identity() { return {}; }
  // Translation * rotation * scale, the order glTF composes a node's TRS in.
  static Matrix4x4 TRS(Vector3 t, Quaternion r, Vector3 s);

  float& at(int row, int column) { return m[static_cast<size_t>(column * 4 + row)]; }
  float at(int row, int column) const { return m[static_cast<size_t>(column * 4 + row)]; }

  friend ORVANE_API Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b);
  Vector3 MultiplyPoint(Vector3 p) const;
  // Adds other × weight, element by element (blends skinning matrices by vertex weight).
  Matrix4x4& AddScaled(const Matrix4x4& other, float weight);

  // Translation, rotation and scale of an affine matrix (scale made negative on x when the
  // matrix mirrors). A shear is lost.
  void Decompose(Vector3& t, Quaternion& r, Vector3& s) const;
};

}  // namespace Engine
