/*
 * Holds the shared rules for writing floats and for naming objects inside a template tree.
 * IndexSuffix is the single parser of a trailing "[k]": SplitIndexed and ListElement take names
 * apart with it, and JoinIndexed uses it to see when a plain name would be misread. Resolve walks
 * child names from the root, one part at a time, and leaves a component type after "#" to
 * FindComponent.
 */
#include "engine/bundle/TemplateForm.h"

#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstdlib>

#include "engine/core/GameObject.h"

namespace Engine::TemplateForm {
namespace {

// Reads "[digits]" at the end of `text`; the position of '[' or npos.
size_t IndexSuffix(std::string_view text, size_t& index) {
  // The shortest match is "[0]". For "Logo[2]" the bracket is at 4 and the digits are "2";
  // "Logo[]", "Logo[-1]", "Logo[1x]" and a number too large for size_t count as plain names.
  if (text.size() < 3 || text.back() != ']') return std::string_view::npos;
  size_t open = text.rfind('[');
  if (open == std::string_view::npos || open + 2 > text.size() - 1) return std::string_view::npos;
  std::string_view digits = text.substr(open + 1, text.size() - open - 2);
  size_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::string_view::npos;
  index = value;
  return open;
}

Object* FindComponent(GameObject& object, std::string_view typePart) {
  IndexedPart type = SplitIndexed(typePart);
  // Answered from the object itself, since a RectTransform would not match by the type name
  // "Transform".
  if (type.name == "Transform" && type.index == 0) return &object.transform();
  size_t seen = 0;
  for (const auto& c : object.components()) {
    if (c->destroyed() || c->TypeName() != type.name) continue;
    // The counter moves only on a live component of the right type, so "Image[1]" is the second
    // live Image.
    if (seen++ == type.index) return c.get();
  }
  return nullptr;
}

}  // namespace

nlohmann::json FloatJson(float value) {
  char buffer[64];
#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
  // libc++ before 14 (the browser toolchain's) has no floating-point to_chars: the fewest
  // significant digits that read back as the same float, which is what to_chars gives.
  if (!std::isfinite(value)) return static_cast<double>(value);
  char* end = buffer;
  // Nine significant digits are enough to tell any two floats apart, so the loop ends with a text
  // that reads back exactly.
  for (int digits = 1; digits <= 9; ++digits) {
    end = buffer + std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(value));
    if (std::strtof(buffer, nullptr) == value) break;
  }
#else
  // to_chars writes no terminator, so one is added for the strtod call at the end.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return static_cast<double>(value);
  *end = '\0';
#endif
  // Integral values stay integers in the JSON ("1", not "1.0"); both read back the same.
  std::string_view text(buffer, static_cast<size_t>(end - buffer));
  if (text.find_first_of(".eE") == std::string_view::npos) {
    long long whole = 0;
    auto [e2, ec2] = std::from_chars(text.data(), text.data() + text.size(), whole);
    // "-0" is kept out, because as an integer it would lose its sign.
    if (ec2 == std::errc() && e2 == text.data() + text.size() && !(whole == 0 && text[0] == '-'))
      return whole;
  }
  return std::strtod(buffer, nullptr);
}

IndexedPart SplitIndexed(std::string_view part) {
  size_t index = 0;
  size_t open = IndexSuffix(part, index);
  if (open == std::string_view::npos) return {std::string(part), 0};
  return {std::string(part.substr(0, open)), index};
}

std::string JoinIndexed(std::string_view name, size_t index, bool later) {
  size_t ignored = 0;
  // A first item named "A[1]" is written "A[1][0]"; bare, it would be read as the second "A". Only
  // the last bracket pair is split off, so the name comes back whole.
  bool ambiguous = later || name.empty() || IndexSuffix(name, ignored) != std::string_view::npos;
  if (index == 0 && !ambiguous) return std::string(name);
  return std::string(name) + "[" + std::to_string(index) + "]";
}

Object* Resolve(GameObject& root, std::string_view reference) {
  std::string_view path = reference;
  std::optional<std::string_view> type;
  // "Panel/Logo[1]#Image" splits into the path "Panel/Logo[1]" and the type "Image"; "#Image" has
  // an empty path and stays on the root.
  if (size_t hash = reference.rfind('#'); hash != std::string_view::npos) {
    path = reference.substr(0, hash);
    type = reference.substr(hash + 1);
  }
  GameObject* current = &root;
  while (!path.empty()) {
    size_t slash = path.find('/');
    IndexedPart part = SplitIndexed(path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    GameObject* next = nullptr;
    size_t seen = 0;
    Transform& t = current->transform();
    for (int i = 0; i < t.childCount() && !next; ++i) {
      GameObject& child = t.GetChild(i)->gameObject();
      // The index counts only children with this name, not all siblings.
      if (child.name() == part.name && seen++ == part.index) next = &child;
    }
    if (!next) return nullptr;
    current = next;
    // A trailing "/" names nothing.
    if (slash != std::string_view::npos && path.empty()) return nullptr;
  }
  if (!type || type->empty()) return current;
  return FindComponent(*current, *type);
}

std::optional<IndexedPart> ListElement(std::string_view fieldName) {
  size_t index = 0;
  size_t open = IndexSuffix(fieldName, index);
  // A bare "[3]" is refused here for lack of a list name, while SplitIndexed accepts it as an
  // empty name.
  if (open == std::string_view::npos || open == 0) return std::nullopt;
  return IndexedPart{std::string(fieldName.substr(0, open)), index};
}

}  // namespace Engine::TemplateForm
