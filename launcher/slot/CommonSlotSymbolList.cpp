/*
 * Holds a reel's symbols in order and looks up animation curves by name in a configuration two
 * levels up the tree. Start sets that configuration, and GetCurve then reads it.
 */
#include "launcher/slot/CommonSlotSymbolList.h"

#include <stdexcept>

#include "engine/core/Fields.h"
#include "engine/core/Transform.h"

namespace Orvane {

ORVANE_REGISTER_COMPONENT(CommonSlotSymbolList);

namespace {

void RefuseNegative(int32_t index) {
  if (index < 0) throw std::out_of_range("CommonSlotSymbolList: index " + std::to_string(index) + " is negative");
}

}  // namespace

void CommonSlotSymbolList::Start() {
  // A reel placed too high in the tree has no grandparent and so no curve configuration.
  Engine::Transform* parent = transform().parent();
  Engine::Transform* grandparent = parent ? parent->parent() : nullptr;
  // Replaces whatever Fields loaded into curveConfig, even with none when the lookup fails.
  curveConfig = grandparent ? grandparent->GetComponent<CommonSlotReelCurveConfig>() : nullptr;
}

void CommonSlotSymbolList::Add(Engine::Ref<CommonSlotSymbol> target) { list.push_back(std::move(target)); }

void CommonSlotSymbolList::RemoveAt(int32_t index) {
  // The sign check must come before the cast: as size_t, -1 becomes a huge number that would pass
  // for an index past the end and be silently ignored.
  RefuseNegative(index);
  if (static_cast<size_t>(index) < list.size()) list.erase(list.begin() + index);
}

Engine::Ref<CommonSlotSymbol> CommonSlotSymbolList::GetItem(int32_t index) const {
  RefuseNegative(index);
  if (static_cast<size_t>(index) >= list.size()) return nullptr;
  return list[static_cast<size_t>(index)];
}

std::shared_ptr<Engine::AnimationCurve> CommonSlotSymbolList::GetCurve(const std::string& name) const {
  if (!curveConfig) return nullptr;
  return curveConfig->GetAnimationCurve(name);
}

void CommonSlotSymbolList::Fields(Engine::FieldVisitor& v) {
  v.Field("list", list);
  v.Field("curveConfig", curveConfig);
}

}  // namespace Orvane
