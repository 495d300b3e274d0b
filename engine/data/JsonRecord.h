#pragma once
// JSON record mapping: plain records read from and written to JSON documents by field name.
//
// A record lists its fields once, in a Map function that serves both directions:
//
//   struct ChannelVersion {
//     int32_t channel = 0;
//     std::string version;
//     template <class M> void Map(M& m) { m("channel", channel); m("version", version); }
//   };
//   std::optional<ChannelVersion> one = FromJson<ChannelVersion>(text, &error);
//   auto list = FromJson<std::vector<ChannelVersion>>(text);     // a top-level array
//   std::string text = ToJson(record);
//
// Reading rules:
//   - a document is exactly one JSON value (anything but white space after it fails);
//   - a document holding a NUL byte anywhere fails (the parser would take it for the end of
//     the text and accept whatever follows it);
//   - object keys match fields by exact, case-sensitive name; unknown keys are ignored;
//   - an absent key keeps the field's current value (the constructor's, for FromJson);
//     a duplicated key takes its last value;
//   - a value of the wrong JSON kind for its field fails the whole document: text or a
//     fraction (1.5, and also 1.0) for an integer, an integer outside the field's range,
//     a string for a bool, an object for a list, null for a number, bool or record;
//   - std::string fields take a string or null (null gives ""); std::vector fields take an
//     array, mapped element by element, or null (gives an empty vector);
//   - nesting deeper than MaxJsonDepth levels fails before parsing, so hostile input cannot
//     exhaust the stack.
// Errors are values: FromJson returns std::nullopt and, when asked, a text naming the failing
// path, e.g. "Json: key \"lauangeConfig[1].key\": expected string, got integer".
//
// Field types: bool, int32_t, int64_t, uint64_t, float, double, std::string, records (any type
// with a Map template), and std::vector of any of these.
//
// Writing emits every field in Map order; strings are always strings (never null); text that
// is not valid UTF-8 is written with U+FFFD in place of the bad bytes.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/platform/Export.h"

namespace Engine {

// Documents nested deeper than this (arrays and objects) are refused.
inline constexpr int MaxJsonDepth = 512;

// Fills `out` from `value` by the rules above. On failure returns false, sets *error (when
// given) and leaves `out` partly filled.
template <class T>
bool FromJsonValue(const nlohmann::json& value, T& out, std::string* error = nullptr);

// The JSON value of a record, list or scalar (object keys in nlohmann::json's sorted order).
template <class T>
nlohmann::json ToJsonValue(const T& value);

// Parses one document into a generic value, by the document rules above (one value, no NUL
// byte, nesting within MaxJsonDepth). On failure returns a discarded value (is_discarded()) and
// sets *error when given. Server and file JSON is parsed here rather than with
// nlohmann::json::parse, which accepts whatever follows a NUL byte.
ORVANE_API nlohmann::json ParseJson(std::string_view text, std::string* error = nullptr);

// Parses one document into a T that starts default-constructed; std::nullopt on any failure.
template <class T>
std::optional<T> FromJson(std::string_view text, std::string* error = nullptr);

// Compact JSON text of a record, list or scalar; object keys in Map order.
template <class T>
std::string ToJson(const T& value);

namespace JsonDetail {

// Accepts any field, to detect a Map template without knowing the visitors.
struct ORVANE_API Probe {
  template <class F>
  void operator()(const char*, F&) {}
};

template <class T>
concept Record = requires(T& t, Probe& p) { t.Map(p); };

template <class T>
struct ORVANE_API IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
inline constexpr bool IsScalar =
    std::is_same_v<T, bool> || std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t> ||
    std::is_same_v<T, uint64_t> || std::is_same_v<T, float> || std::is_same_v<T, double> ||
    std::is_same_v<T, std::string>;

template <class T>
inline constexpr bool Supported = IsScalar<T> || Record<T> || IsVector<T>::value;

// The document's depth check: counts open arrays and objects outside strings.
ORVANE_API bool NestingWithin(std::string_view text, int maxDepth);

// "integer", "number", "string", ... as an error text names a JSON value's kind.
ORVANE_API const char* KindName(const nlohmann::json& value);

// Fills *error with "Json: [key "path": ]what" when error is given; returns false.
ORVANE_API bool Fail(std::string* error, const std::string& path, const std::string& what);

ORVANE_API bool ExpectedKind(std::string* error, const std::string& path, const char* expected,
                  const nlohmann::json& value);

// Appends ".key" (or "key" at the top) to path; the caller truncates it back afterwards.
ORVANE_API void AppendKey(std::string& path, const char* key);
ORVANE_API void AppendIndex(std::string& path, size_t index);

template <class T>
bool ReadInteger(const nlohmann::json& value, T& out, std::string* error, const std::string& path) {
  if (value.is_number_unsigned()) {
    uint64_t v = value.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
      return Fail(error, path, "integer " + std::to_string(v) + " out of range");
    }
    out = static_cast<T>(v);
    return true;
  }
  if (value.is_number_integer()) {
    int64_t v = value.get<int64_t>();
    if constexpr (std::is_signed_v<T>) {
      if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
          v > static_cast<int64_t>(std::numeric_limits<T>::max())) {
        return Fail(error, path, "integer " + std::to_string(v) + " out of range");
      }
    } else if (v < 0) {
      return Fail(error, path, "integer " + std::to_string(v) + " out of range");
    }
    out = static_cast<T>(v);
    return true;
  }
  return ExpectedKind(error, path, "integer", value);
}

template <class T>
bool Read(const nlohmann::json& value, T& out, std::string* error, std::string& path);

// The visitor a record's Map sees while reading: one call per field.
class ORVANE_API Reader {
 public:
  Reader(const nlohmann::json& object, std::string* error, std::string& path)
      : object_(object), error_(error), path_(path) {}

  template <class F>
  void operator()(const char* key, F& field) {
    static_assert(Supported<F>, "JsonRecord: unsupported field type");
    if (!ok_) return;
    auto it = object_.find(key);
    if (it == object_.end()) return;
    size_t mark = path_.size();
    AppendKey(path_, key);
    ok_ = Read(*it, field, error_, path_);
    if (ok_) path_.resize(mark);
  }

  bool Ok() const { return ok_; }

 private:
  const nlohmann::json& object_;
  std::string* error_;
  std::string& path_;
  bool ok_ = true;
};

template <class T>
bool Read(const nlohmann::json& value, T& out, std::string* error, std::string& path) {
  static_assert(Supported<T>, "JsonRecord: unsupported field type");
  if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) return ExpectedKind(error, path, "boolean", value);
    out = value.get<bool>();
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (value.is_null()) {
      out.clear();
      return true;
    }
    if (!value.is_string()) return ExpectedKind(error, path, "string", value);
    out = value.get_ref<const std::string&>();
    return true;
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!value.is_number()) return ExpectedKind(error, path, "number", value);
    double v = value.get<double>();
    if constexpr (std::is_same_v<T, float>) {
      if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max()) {
        return Fail(error, path, "number out of range for float");
      }
    }
    out = static_cast<T>(v);
    return true;
  } else if constexpr (std::is_integral_v<T>) {
    return ReadInteger(value, out, error, path);
  } else if constexpr (IsVector<T>::value) {
    if (value.is_null()) {
      out.clear();
      return true;
    }
    if (!value.is_array()) return ExpectedKind(error, path, "array", value);
    T items;
    items.reserve(value.size());
    size_t mark = path.size();
    for (size_t i = 0; i < value.size(); ++i) {
      AppendIndex(path, i);
      typename T::value_type item{};
      if (!Read(value[i], item, error, path)) return false;
      items.push_back(std::move(item));
      path.resize(mark);
    }
    out = std::move(items);
    return true;
  } else {
    if (!value.is_object()) return ExpectedKind(error, path, "object", value);
    Reader reader(value, error, path);
    out.Map(reader);
    return reader.Ok();
  }
}

// The double whose shortest text is the float's shortest text, so 0.1f is written as 0.1.
ORVANE_API double FloatAsDouble(float value);

template <class Json, class T>
Json Write(const T& value);

// The visitor a record's Map sees while writing.
template <class Json>
class ORVANE_API Writer {
 public:
  explicit Writer(Json& object) : object_(object) {}

  template <class F>
  void operator()(const char* key, F& field) {
    static_assert(Supported<F>, "JsonRecord: unsupported field type");
    object_[key] = Write<Json>(static_cast<const F&>(field));
  }

 private:
  Json& object_;
};

template <class Json, class T>
Json Write(const T& value) {
  static_assert(Supported<T>, "JsonRecord: unsupported field type");
  if constexpr (std::is_same_v<T, float>) {
    return Json(FloatAsDouble(value));
  } else if constexpr (IsScalar<T>) {
    return Json(value);
  } else if constexpr (IsVector<T>::value) {
    Json array = Json::array();
    for (const typename T::value_type& item : value) array.push_back(Write<Json>(item));
    return array;
  } else {
    Json object = Json::object();
    Writer<Json> writer(object);
    // Map is one non-const template for both directions; the writer only reads the fields.
    const_cast<T&>(value).Map(writer);
    return object;
  }
}

// Compact text of a value, with bad UTF-8 replaced.
ORVANE_API std::string Dump(const nlohmann::ordered_json& value);

}  // namespace JsonDetail

template <class T>
bool FromJsonValue(const nlohmann::json& value, T& out, std::string* error) {
  std::string path;
  return JsonDetail::Read(value, out, error, path);
}

template <class T>
nlohmann::json ToJsonValue(const T& value) {
  return JsonDetail::Write<nlohmann::json>(value);
}

template <class T>
std::optional<T> FromJson(std::string_view text, std::string* error) {
  nlohmann::json document = ParseJson(text, error);
  if (document.is_discarded()) return std::nullopt;
  T value{};
  if (!FromJsonValue(document, value, error)) return std::nullopt;
  return value;
}

template <class T>
std::string ToJson(const T& value) {
  return JsonDetail::Dump(JsonDetail::Write<nlohmann::ordered_json>(value));
}

}  // namespace Engine
