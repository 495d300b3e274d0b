#pragma once
// Object: what every engine object (scene object, component, asset) shares — an instance id,
// a name, and liveness. Ref<T> is the handle everything holds across frames: it tests as absent
// once its object is destroyed, and dereferencing an absent handle raises MissingReferenceError.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "engine/core/ObjectMemory.h"
#include "engine/platform/Export.h"

namespace Engine {

class Object;

// Raised when code dereferences a Ref whose object is gone (or was never set).
class ORVANE_API MissingReferenceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Shared between an object and its Refs; `object` is cleared when the object is destroyed.
struct ORVANE_API Liveness {
  Object* object = nullptr;
};

class ORVANE_API Object {
 public:
  explicit Object(std::string name = {});
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Unique for the life of the process; never 0.
  int32_t GetInstanceID() const { return instanceId_; }
  const std::string& name() const { return name_; }
  void name(std::string value) { name_ = std::move(value); }

  // True from the moment the object is gone (DestroyImmediate, or the end of the frame of a
  // Destroy). A Destroy that is still pending does not count.
  bool destroyed() const { return !liveness_->object; }
  // True while a Destroy waits for the end of the frame.
  bool destroyPending() const { return destroyPending_; }

  const std::shared_ptr<Liveness>& liveness() const { return liveness_; }

  // Objects come from pools of their size (ObjectMemory.h), not straight from malloc. A type
  // aligned beyond 16 bytes takes the heap's aligned allocation.
  static void* operator new(size_t bytes) { return ObjectMemory::Allocate(bytes); }
  static void operator delete(void* block, size_t bytes) noexcept { ObjectMemory::Free(block, bytes); }
  static void* operator new(size_t bytes, std::align_val_t align) { return ::operator new(bytes, align); }
  static void operator delete(void* block, size_t, std::align_val_t align) noexcept {
    ::operator delete(block, align);
  }

 protected:
  // Marks the object gone: every Ref to it tests absent from now on.
  void MarkDestroyed() { liveness_->object = nullptr; }

 private:
  friend class Scene;
  friend class Transform;
  std::shared_ptr<Liveness> liveness_;
  int32_t instanceId_;
  bool destroyPending_ = false;
  // A Transform's change bits (Transform::changes()), kept in what would be padding here so that
  // noting changes makes no scene object larger.
  uint8_t transformChanges_ = 0;
  std::string name_;
};

template <class T>
class ORVANE_API Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}  // NOLINT: absent
  Ref(T* object) : live_(object ? object->liveness() : nullptr), ptr_(object) {}  // NOLINT
  Ref(T& object) : Ref(&object) {}  // NOLINT
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Ref(const Ref<U>& other) : live_(other.live_), ptr_(other.ptr_) {}  // NOLINT

  explicit operator bool() const { return live_ && live_->object; }
  // The object, or nullptr when absent.
  T* Get() const { return *this ? ptr_ : nullptr; }
  T* operator->() const { return &Checked(); }
  T& operator*() const { return Checked(); }

  // Refs compare by identity; an absent Ref equals nullptr (also once its object is gone).
  friend bool operator==(const Ref& a, const Ref& b) { return a.Get() == b.Get(); }
  friend bool operator==(const Ref& a, std::nullptr_t) { return !a; }

  // The same object seen as U, or absent when it is not a U.
  template <class U>
  Ref<U> As() const {
    return Ref<U>(dynamic_cast<U*>(Get()));
  }

 private:
  template <class U>
  friend class Ref;

  T& Checked() const {
    if (!*this) throw MissingReferenceError("MissingReferenceError: the object of type " + TypeLabel() +
                                            " has been destroyed or was never assigned");
    return *ptr_;
  }
  static std::string TypeLabel();

  std::shared_ptr<Liveness> live_;
  T* ptr_ = nullptr;
};

}  // namespace Engine

#include "engine/core/TypeName.h"

template <class T>
std::string Engine::Ref<T>::TypeLabel() {
  return std::string(Engine::SimpleTypeName<T>());
}
