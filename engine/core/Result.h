#pragma once
// Result<T>: a recoverable failure as a value. Holds either the value or the text saying why there
// is none; the text names its owner ("Bundle: index entry missing").
//
//   Result<std::shared_ptr<AssetBundle>> loaded = AssetBundle::LoadFromMemory(bytes);
//   if (!loaded) return Log::Error(loaded.error);
//   Use(*loaded);

#include <optional>
#include <string>
#include <utility>

#include "engine/platform/Export.h"

namespace Engine {

template <class T>
struct ORVANE_API Result {
  std::optional<T> value;  // set on success
  std::string error;       // why there is no value; empty on success

  static Result Ok(T v) {
    Result r;
    r.value.emplace(std::move(v));
    return r;
  }
  static Result Fail(std::string why) {
    Result r;
    r.error = std::move(why);
    return r;
  }

  explicit operator bool() const { return value.has_value(); }
  // The value; only valid when the result holds one.
  T& operator*() { return *value; }
  const T& operator*() const { return *value; }
  T* operator->() { return &*value; }
  const T* operator->() const { return &*value; }
};

}  // namespace Engine
