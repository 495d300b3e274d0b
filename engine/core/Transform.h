#pragma once
// Transform: placement of a scene object (local position, rotation, scale) and its place in the
// hierarchy. World placement is composed from the parents on each read; nothing is cached here.
// What changed is noted instead (changes()), for a reader that keeps placed copies of trees.

#include <cstdint>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/platform/Export.h"

namespace Engine {

enum class Space { World, Self };

class ORVANE_API Transform : public Component {
 public:
  Transform() = default;
  ~Transform() override;

  // ---- hierarchy
  Transform* parent() const { return parent_; }
  void parent(Transform* value) { SetParent(value, true); }
  // `worldPositionStays`: keep world position, rotation and scale (else keep the local values).
  // A parent inside this object's own subtree is refused (logged).
  void SetParent(Transform* value, bool worldPositionStays = true);
  Transform& root();
  int childCount() const { return static_cast<int>(children_.size()); }
  // Throws std::out_of_range for an index outside [0, childCount()).
  Transform* GetChild(int index) const;
  // The children in order, for walks over many objects (the list changes when the hierarchy does).
  std::span<Transform* const> children() const { return children_.view(); }
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling();
  // Descendant by path of child names ("a/b"), inactive ones included; nullptr if none.
  Transform* Find(std::string_view path) const;
  bool IsChildOf(const Transform& other) const;

  // ---- local placement
  virtual Vector3 localPosition() const { return localPosition_; }
  virtual void localPosition(Vector3 value) { Set(localPosition_, value); }
  Quaternion localRotation() const { return localRotation_; }
  void localRotation(Quaternion value) { Set(localRotation_, value); }
  Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
  void localEulerAngles(Vector3 value) { Set(localRotation_, Quaternion::Euler(value)); }
  Vector3 localScale() const { return localScale_; }
  void localScale(Vector3 value) { Set(localScale_, value); }

  // ---- world placement
  Vector3 position() const;
  void position(Vector3 value);
  Quaternion rotation() const;
  void rotation(Quaternion value);
  Vector3 eulerAngles() const { return rotation().eulerAngles(); }
  void eulerAngles(Vector3 value) { rotation(Quaternion::Euler(value)); }
  Vector3 lossyScale() const;
  Vector3 up() const { return rotation() * Vector3::up(); }
  Vector3 right() const { return rotation() * Vector3::right(); }
  Vector3 forward() const { return rotation() * Vector3::forward(); }

  Vector3 TransformPoint(Vector3 local) const;
  Vector3 InverseTransformPoint(Vector3 world) const;
  Vector3 TransformDirection(Vector3 local) const { return rotation() * local; }

  // Rotates by `angle` degrees about `axis`, taken in local (Self) or world axes.
  void Rotate(Vector3 axis, float angle, Space relativeTo = Space::Self);
  void Rotate(Vector3 eulers, Space relativeTo = Space::Self);
  // Turns the forward axis toward a world point, keeping `worldUp` as near up as possible.
  void LookAt(Vector3 worldPosition, Vector3 worldUp = Vector3::up());
  void LookAt(const Transform& target, Vector3 worldUp = Vector3::up()) { LookAt(target.position(), worldUp); }

  void Fields(FieldVisitor& v) override;

  // ---- change tracking
  // What changed since the reader last cleared it (the event system's hit test keeps placed copies
  // of the UI trees). A change flags every ancestor up to the root, stopping at one already
  // flagged, and a root's first flag lists it in Scene::TakeChangedRoots(); so the reader finds
  // every change by following flagged objects down from the listed roots, and clears what it read.
  enum Change : uint8_t {
    Moved = 1,              // this object's placement (so its subtree's) changed
    ChildMoved = 2,         // a descendant was moved
    Restructured = 4,       // its children, its components or its activation changed
    ChildRestructured = 8,  // a descendant was restructured
  };
  uint8_t changes() const { return transformChanges_; }
  void ClearChanges() { transformChanges_ = 0; }
  // Placement setters note their change here; a value set again unchanged notes nothing.
  void NoteMoved() {
    if (!(transformChanges_ & Moved)) Flag(Moved, ChildMoved);
  }
  void NoteRestructured() { Flag(Restructured, ChildRestructured); }

 protected:
  // Sets a placement field; a change of any bit counts (so -0 for 0 does, a NaN set again does not).
  template <class T>
  void Set(T& field, const T& value) {
    if (std::memcmp(&field, &value, sizeof(T)) == 0) return;
    field = value;
    NoteMoved();
  }

 private:
  friend class Scene;
  friend class GameObject;
  void DetachFromParent();
  void Flag(uint8_t own, uint8_t above);

  Vector3 localPosition_;
  Quaternion localRotation_;
  Vector3 localScale_{1, 1, 1};
  Transform* parent_ = nullptr;

  // The children in sibling order. Each child keeps its place in the storage (slot_), so it is
  // found at once. Taking out the first or the last child costs constant time, any other the move
  // of the shorter side (whose children are renumbered): a long list cleared child by child, from
  // either end, costs time in proportion to its length.
  class ChildList {
   public:
    size_t size() const { return slots_.size() - first_; }
    Transform* operator[](size_t index) const { return slots_[first_ + index]; }
    std::span<Transform* const> view() const { return {slots_.data() + first_, size()}; }
    size_t IndexOf(const Transform& child) const { return child.slot_ - first_; }
    void PushBack(Transform& child);
    // At `index` (at most size()).
    void Insert(size_t index, Transform& child);
    void Erase(Transform& child);
    void Clear() {
      slots_.clear();
      first_ = 0;
    }

   private:
    void Renumber(size_t from, size_t to);

    std::vector<Transform*> slots_;  // the children are [first_, end); the places before are free
    size_t first_ = 0;
  };
  ChildList children_;
  size_t slot_ = 0;  // this transform's place in its parent's ChildList
};

}  // namespace Engine
