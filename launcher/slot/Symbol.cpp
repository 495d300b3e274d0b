/*
 * Runs one reel cell that shows either its icon or an attached child. AddChild swaps the icon for
 * the child and looks up the child's skeletal graphic, which the two animation methods then drive;
 * RemoveChild undoes this. The `child` reference decides whether another can be attached, and
 * without a graphic the animation methods return early.
 */
#include "launcher/slot/Symbol.h"

#include <stdexcept>

#include "engine/core/Fields.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"
#include "engine/ui/Canvas.h"

namespace Orvane {

ORVANE_REGISTER_COMPONENT(Symbol);

void Symbol::SetHight(float /*xParam*/, float yParam) {
  // With symbolMultpl 3 and yParam 100 the rectangle becomes 300 high.
  rect->SetSizeWithCurrentAnchors(Engine::RectTransform::Axis::Vertical, static_cast<float>(symbolMultpl) * yParam);
}

Engine::Vector3 Symbol::LocalPosition() const { return transform().localPosition(); }

void Symbol::SetImage(std::shared_ptr<Engine::Sprite> _sprite) {
  icon->sprite(std::move(_sprite));
  // Must follow the sprite assignment, since the size is taken from the sprite the icon holds now.
  icon->SetNativeSize();
}

void Symbol::SetBlur(std::shared_ptr<Engine::Material> blur) { icon->material(std::move(blur)); }

bool Symbol::ChildIsNull() const { return !child; }

void Symbol::AddChild(Engine::Ref<Engine::GameObject> _child, int32_t layer) {
  if (!_child) throw std::invalid_argument("Symbol: AddChild needs a child object");
  if (child) return;
  child = _child;
  Engine::Transform& placed = _child->transform();
  // Keeping the world placement gives the child an offset and scale relative to the symbol, so
  // both are reset right after.
  placed.SetParent(&transform(), true);
  placed.localPosition(Engine::Vector3{});
  placed.localScale(Engine::Vector3::one());
  icon->gameObject().SetActive(false);

  // The child's own graphic even while it is inactive, else the first on its active descendants.
  Engine::SkeletonGraphic* graphic = _child->GetComponent<Engine::SkeletonGraphic>();
  if (!graphic) graphic = _child->GetComponentInChildren<Engine::SkeletonGraphic>();
  skelecionGraphic = graphic;

  Engine::Canvas* canvas = _child->GetComponentInChildren<Engine::Canvas>();
  if (layer != 0) {
    if (!canvas) canvas = _child->AddComponent<Engine::Canvas>();
    canvas->overrideSorting = true;
    canvas->sortingOrder = layer;
    return;
  }
  if (canvas) Engine::Destroy(*canvas);
}

void Symbol::RemoveChild() {
  // Runs before the child test, so a call with nothing attached still brings the icon back.
  icon->gameObject().SetActive(true);
  skelecionGraphic = nullptr;
  if (!child) return;
  Engine::DestroyImmediate(*child);
  child = nullptr;
}

void Symbol::PauseSpineAniamtion() {
  if (!skelecionGraphic) return;
  // A graphic without skeleton data has no animations and no animation state to clear.
  const auto& data = skelecionGraphic->skeletonData();
  if (!data) return;
  const int animations = static_cast<int>(data->animations().size());
  Engine::AnimationState& state = skelecionGraphic->animationState();
  // The bound is inclusive: one animation clears tracks 0 and 1, which covers track 1 where
  // PlaySpineAnimation plays; no animations still clears track 0.
  for (int track = 0; track <= animations; ++track) state.SetEmptyAnimation(track, 0);
}

void Symbol::PlaySpineAnimation(const std::string& name) {
  if (!skelecionGraphic) return;
  // Has to come first, as clearing afterwards would wipe the animation just set on track 1.
  PauseSpineAniamtion();
  skelecionGraphic->animationState().SetAnimation(1, name, true);
}

void Symbol::SetChildLayer() {}

void Symbol::SetBgShowState(bool isShow) { bg->SetActive(isShow); }

void Symbol::ShowChild(const std::string& childName) {
  if (Engine::Transform* found = transform().Find(childName)) found->gameObject().SetActive(true);
}

void Symbol::HideChild(const std::string& childName) {
  if (Engine::Transform* found = transform().Find(childName)) found->gameObject().SetActive(false);
}

void Symbol::Fields(Engine::FieldVisitor& v) {
  v.Field("skelecionGraphic", skelecionGraphic);
  v.Field("rect", rect);
  v.Field("symbolMultpl", symbolMultpl);
  v.Field("icon", icon);
  v.Field("bg", bg);
  v.Field("symbolId", symbolId);
  v.Field("child", child);
}

}  // namespace Orvane
