/*
 * Keeps the object tree linked and converts between local and world space. World values are worked
 * out by recursing through parent_ at each call, so their cost grows with depth. Children sit in a
 * list that may have free places at its front, and each child stores its own slot there. Changes
 * to the tree are reported through NoteRestructured, while Flag carries change bits up to the root
 * and notes it with the scene.
 */
#include "engine/core/Transform.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

#include "engine/core/Fields.h"
#include "engine/core/Scene.h"
#include "engine/platform/Log.h"

namespace Engine {

Transform::~Transform() = default;

// slot_ is the absolute place in slots_, free front places included, so each move of children must
// be followed by this for the range that moved.
void Transform::ChildList::Renumber(size_t from, size_t to) {
  for (size_t at = from; at < to; ++at) slots_[at]->slot_ = at;
}

void Transform::ChildList::PushBack(Transform& child) {
  // Full, and at least half of it free places before the first child: move the children down
  // instead of growing (what a list used as a queue needs; paid for by the takes that freed them).
  if (first_ > 0 && slots_.size() == slots_.capacity() && first_ >= size()) {
    const size_t count = size();
    std::move(slots_.begin() + static_cast<ptrdiff_t>(first_), slots_.end(), slots_.begin());
    slots_.resize(count);
    first_ = 0;
    Renumber(0, count);
  }
  // Read only after the compaction above, which changes the size.
  child.slot_ = slots_.size();
  slots_.push_back(&child);
}

void Transform::ChildList::Insert(size_t index, Transform& child) {
  const size_t count = size();
  if (index >= count) {
    PushBack(child);
    return;
  }
  // Taking the front way needs a free place there. With two free places and children A B C D,
  // inserting X at 1 moves A down one place and puts X in A's old one, leaving one free.
  if (first_ > 0 && index < count / 2) {
    // The children before it move down one place, into the free one.
    --first_;
    std::move(slots_.begin() + static_cast<ptrdiff_t>(first_ + 1),
              slots_.begin() + static_cast<ptrdiff_t>(first_ + 1 + index),
              slots_.begin() + static_cast<ptrdiff_t>(first_));
    slots_[first_ + index] = &child;
    Renumber(first_, first_ + index + 1);
    return;
  }
  slots_.insert(slots_.begin() + static_cast<ptrdiff_t>(first_ + index), &child);
  Renumber(first_ + index, slots_.size());
}

void Transform::ChildList::Erase(Transform& child) {
  // The stored slot spares a search; a stale one would remove the wrong child.
  const size_t at = child.slot_;
  assert(at >= first_ && at < slots_.size() && slots_[at] == &child);
  // Moves the shorter side. Erasing B from A B C D E shifts only A and leaves a free place in
  // front; erasing the first or last child moves nothing.
  if (at - first_ < slots_.size() - 1 - at) {
    // Nearer the front: the children before it move up one place.
    std::move_backward(slots_.begin() + static_cast<ptrdiff_t>(first_), slots_.begin() + static_cast<ptrdiff_t>(at),
                       slots_.begin() + static_cast<ptrdiff_t>(at + 1));
    slots_[first_] = nullptr;
    ++first_;
    Renumber(first_, at + 1);
  } else {
    std::move(slots_.begin() + static_cast<ptrdiff_t>(at + 1), slots_.end(), slots_.begin() + static_cast<ptrdiff_t>(at));
    slots_.pop_back();
    Renumber(at, slots_.size());
  }
  if (size() == 0) Clear();
}

// Does not enter the object in the scene's root list; SetParent does that when there is no new
// parent.
void Transform::DetachFromParent() {
  if (!parent_) return;
  parent_->NoteRestructured();
  parent_->children_.Erase(*this);
  parent_ = nullptr;
}

// A transform counts as its own child here, so SetParent also refuses to parent one to itself.
bool Transform::IsChildOf(const Transform& other) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == &other) return true;
  return false;
}

void Transform::SetParent(Transform* value, bool worldPositionStays) {
  if (value == parent_) return;
  if (value && value->IsChildOf(*this)) {
    Log::Error("SetParent: " + gameObject().name() + " cannot become a child of its own descendant " +
               value->gameObject().name());
    return;
  }
  // Must be read before the links change, since all three go through parent_.
  Vector3 worldPos = position();
  Quaternion worldRot = rotation();
  Vector3 worldScale = lossyScale();

  if (parent_) DetachFromParent();
  else Scene::RemoveRoot(gameObject());
  parent_ = value;
  if (parent_) parent_->children_.PushBack(*this);
  else Scene::AddRoot(gameObject());
  NoteRestructured();

  if (worldPositionStays) {
    position(worldPos);
    rotation(worldRot);
    // Local scale is the world scale divided by the parent's: 6 under a parent of 2 becomes 3. A
    // zero parent axis gives 0 instead of a division by zero.
    Vector3 ps = parent_ ? parent_->lossyScale() : Vector3::one();
    auto div = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
    Set(localScale_, Vector3{div(worldScale.x, ps.x), div(worldScale.y, ps.y), div(worldScale.z, ps.z)});
  }
  // Comes last because it may run behaviour hooks, which should find the links and the pose
  // already settled.
  Scene::UpdateActive(gameObject());
}

Transform& Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return *t;
}

Transform* Transform::GetChild(int index) const {
  if (index < 0 || index >= childCount())
    throw std::out_of_range("Transform child out of bounds: " + std::to_string(index) + " of " +
                            std::to_string(childCount()));
  return children_[static_cast<size_t>(index)];
}

int Transform::GetSiblingIndex() const {
  // RootIndex gives -1 for an object outside the root list, which is reported as 0.
  if (!parent_) return std::max(Scene::RootIndex(gameObject()), 0);
  return static_cast<int>(parent_->children_.IndexOf(*this));
}

void Transform::SetSiblingIndex(int index) {
  if (!parent_) {
    // Roots keep their order in the scene's list.
    Scene::MoveRoot(gameObject(), index);
    return;
  }
  ChildList& list = parent_->children_;
  const auto from = static_cast<int>(list.IndexOf(*this));
  // The upper bound is size - 1 because the child is taken out before it is inserted again. Moving
  // A to 2 in A B C leaves B C, and inserting at 2 then appends.
  index = std::clamp(index, 0, static_cast<int>(list.size()) - 1);
  if (index == from) return;
  list.Erase(*this);
  list.Insert(static_cast<size_t>(index), *this);
  parent_->NoteRestructured();
}

// The index is far past the end on purpose; both branches of SetSiblingIndex clamp it to the last
// place.
void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }

// Each part of the path is matched against direct children, and the first match is final: if two
// children are named a and only the second has b, "a/b" finds nothing. An empty path gives
// nullptr.
Transform* Transform::Find(std::string_view path) const {
  const Transform* current = this;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    const Transform* next = nullptr;
    for (Transform* child : current->children_.view()) {
      if (child->gameObject().name() == part) { next = child; break; }
    }
    if (!next) return nullptr;
    current = next;
  }
  return current == this ? nullptr : const_cast<Transform*>(current);
}

// Scale, then rotation, then offset, from this transform outwards to the root;
// InverseTransformPoint must undo the same steps in reverse, starting at the root.
Vector3 Transform::TransformPoint(Vector3 p) const {
  Vector3 local = localPosition() + localRotation_ * Vector3::Scale(localScale_, p);
  return parent_ ? parent_->TransformPoint(local) : local;
}

Vector3 Transform::InverseTransformPoint(Vector3 world) const {
  Vector3 inParent = parent_ ? parent_->InverseTransformPoint(world) : world;
  Vector3 v = Quaternion::Inverse(localRotation_) * (inParent - localPosition());
  auto div = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
  // An axis scaled to zero cannot be inverted, so its coordinate becomes 0.
  return {div(v.x, localScale_.x), div(v.y, localScale_.y), div(v.z, localScale_.z)};
}

Vector3 Transform::position() const { return parent_ ? parent_->TransformPoint(localPosition()) : localPosition(); }

void Transform::position(Vector3 value) {
  // Goes through the virtual setter, so a RectTransform stores the result as its anchored
  // position.
  localPosition(parent_ ? parent_->InverseTransformPoint(value) : value);
}

Quaternion Transform::rotation() const { return parent_ ? parent_->rotation() * localRotation_ : localRotation_; }

void Transform::rotation(Quaternion value) {
  Set(localRotation_, parent_ ? Quaternion::Inverse(parent_->rotation()) * value : value);
}

// Multiplies axis by axis and ignores the rotations in between.
Vector3 Transform::lossyScale() const {
  return parent_ ? Vector3::Scale(parent_->lossyScale(), localScale_) : localScale_;
}

void Transform::Rotate(Vector3 axis, float angle, Space relativeTo) {
  Quaternion q = Quaternion::AngleAxis(angle, axis);
  // Multiplying on the right turns about the object's own axes, on the left about the world's.
  // Normalizing stops rounding errors from building up over many calls.
  if (relativeTo == Space::Self) Set(localRotation_, Quaternion::Normalize(localRotation_ * q));
  else rotation(Quaternion::Normalize(q * rotation()));
}

void Transform::Rotate(Vector3 eulers, Space relativeTo) {
  Quaternion q = Quaternion::Euler(eulers);
  if (relativeTo == Space::Self) Set(localRotation_, Quaternion::Normalize(localRotation_ * q));
  else rotation(Quaternion::Normalize(q * rotation()));
}

void Transform::LookAt(Vector3 worldPosition, Vector3 worldUp) {
  Vector3 dir = worldPosition - position();
  // Too short a vector has no usable direction, so the rotation is left as it is.
  if (dir.magnitude() < 1e-6f) return;
  rotation(Quaternion::LookRotation(dir, worldUp));
}

void Transform::Fields(FieldVisitor& v) {
  const Vector3 before = localPosition();
  Vector3 p = before;
  v.Field("localPosition", p);
  // Only a changed value is written back: a RectTransform derives its local position, and
  // writing an unchanged one would round its anchored position.
  if (!(p == before)) localPosition(p);
  Quaternion rotation = localRotation_;
  Vector3 scale = localScale_;
  v.Field("localRotation", rotation);
  v.Field("localScale", scale);
  Set(localRotation_, rotation);
  Set(localScale_, scale);
}

void Transform::Flag(uint8_t own, uint8_t above) {
  const bool wasClean = transformChanges_ == 0;
  transformChanges_ |= own;
  Transform* top = this;
  bool topWasClean = wasClean;
  for (Transform* p = parent_; p; p = p->parent_) {
    // Relies on a flagged ancestor having all those above it flagged too; clearing a higher one
    // while a lower stays flagged would stop later changes here, before they reach the root.
    if (p->transformChanges_ & above) return;  // flagged already, and so is the rest of the way up
    topWasClean = p->transformChanges_ == 0;
    p->transformChanges_ |= above;
    top = p;
  }
  // A top that already had bits set was not clean, so repeated changes don't note it again.
  if (topWasClean) Scene::NoteChangedRoot(top->gameObject());
}

}  // namespace Engine
