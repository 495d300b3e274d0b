/*
 * Attaches an animated child to a reel symbol and forwards animation calls to the utility
 * component on that child. AddChild sets spine, and the calls that play, pause, time, fly or
 * reorder do nothing while it is unset. The utility is looked up again on each call, so nothing is
 * cached when the child changes.
 */
#include "launcher/slot/VantorSymbol.h"

#include <exception>
#include <utility>

#include "engine/core/Fields.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Canvas.h"
#include "launcher/slot/VantorReelCreator.h"
#include "launcher/widgets/SkelecionGraphicUtil.h"

namespace Orvane {

ORVANE_REGISTER_COMPONENT(VantorSymbol);

namespace {

// The child's utility; absent (so that using it raises MissingReferenceError) when it has none.
Engine::Ref<SkelecionGraphicUtil> Util(const Engine::Transform& spine) {
  return spine.gameObject().GetComponent<SkelecionGraphicUtil>();
}

}  // namespace

void VantorSymbol::AddChild(Engine::Ref<Engine::Transform> _child) {
  spine = _child;
  Engine::Transform& placed = *_child;
  // The parent is changed first because the position, scale and rotation set next are relative to
  // it.
  placed.SetParent(spineParent.Get(), true);
  placed.localPosition(Engine::Vector3{});
  placed.localScale(Engine::Vector3::one());
  placed.localRotation(Engine::Quaternion::identity());
}

void VantorSymbol::PlaySpineAnimation(const std::string& animationName) {
  if (!spine) return;
  try {
    Util(*spine)->PlaySpineAnimation(animationName);
  } catch (const std::exception&) {
    // A symbol that cannot animate just stays still.
  }
}

void VantorSymbol::PauseSpineAniamtion() {
  if (spine) Util(*spine)->PauseSpineAniamtion();
}

void VantorSymbol::SetTimes(const std::string& content) {
  if (spine) Util(*spine)->SetTimes(content);
}

void VantorSymbol::FlyPos(Engine::Vector3 tarPos, float time, std::function<void()> oncomplate) {
  if (spine) Util(*spine)->FlyPos(tarPos, time, std::move(oncomplate));
}

void VantorSymbol::SetOrder(int32_t order) {
  if (!spine) return;
  // The search starts at the symbol's own object, not at spine, so the canvas found need not
  // belong to the child.
  Engine::Canvas* canvas = gameObject().GetComponentInChildren<Engine::Canvas>();
  if (!canvas) return;
  canvas->overrideSorting = true;
  canvas->sortingOrder = order;
}

void VantorSymbol::Fields(Engine::FieldVisitor& v) {
  v.Field("creator", creator);
  v.Field("index", index);
  v.Field("symbolId", symbolId);
  v.Field("tool", tool);
  v.Field("spineParent", spineParent);
  v.Field("spine", spine);
  v.Field("icon", icon);
}

}  // namespace Orvane
