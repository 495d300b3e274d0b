/*
 * Controls a skeletal graphic, its label and a flight, each through its own reference. Awake
 * searches for the label and the fly tool, while the graphic has to be assigned.
 * PlaySpineAnimation and PlayCurrent both write track 1, so the later call replaces the earlier
 * one. PlayCurrent takes its animation from track 0, which only PauseSpineAniamtion changes here.
 */
#include "launcher/widgets/SkelecionGraphicUtil.h"

#include <utility>

#include "engine/anim/AnimationState.h"
#include "engine/core/Fields.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/platform/Log.h"

namespace Orvane {

ORVANE_REGISTER_COMPONENT(SkelecionGraphicUtil);

namespace {

// The object's own component first, whether or not the object is active, then the first one on
// its active descendants.
template <class T>
T* OnObjectOrActiveDescendants(const Engine::GameObject& object) {
  if (T* own = object.GetComponent<T>()) return own;
  return object.GetComponentInChildren<T>();
}

}  // namespace

void SkelecionGraphicUtil::Fields(Engine::FieldVisitor& v) {
  v.Field("skelecionGraphic", skelecionGraphic);
  v.Field("times", times);
  v.Field("flyTool", flyTool);
}

void SkelecionGraphicUtil::Awake() {
  // Both searches overwrite the earlier reference, even with none when nothing is found.
  times = OnObjectOrActiveDescendants<Engine::TextLabel>(gameObject());
  flyTool = OnObjectOrActiveDescendants<FlyTool>(gameObject());
}

void SkelecionGraphicUtil::PlaySpineAnimation(const std::string& name) {
  if (!skelecionGraphic) {
    Engine::Log::Info("skelecionGraphic == null");
    return;
  }
  skelecionGraphic->animationState().SetAnimation(1, name, true);
}

void SkelecionGraphicUtil::PauseSpineAniamtion() {
  if (!skelecionGraphic) return;
  // Without skeleton data the graphic has no animations and no animation state: nothing plays.
  const auto& data = skelecionGraphic->skeletonData();
  if (!data) return;
  Engine::AnimationState& state = skelecionGraphic->animationState();
  const int count = static_cast<int>(data->animations().size());
  // The bound is inclusive: a skeleton with one animation clears tracks 0 and 1, so the track used
  // for playing is covered; with three, tracks 0 to 3 are cleared.
  for (int track = 0; track <= count; ++track) state.SetEmptyAnimation(track, 0);
}

void SkelecionGraphicUtil::PlayCurrent() {
  if (!skelecionGraphic || !skelecionGraphic->skeletonData()) return;
  Engine::AnimationState& state = skelecionGraphic->animationState();
  std::shared_ptr<Engine::TrackEntry> current = state.GetCurrent(0);
  // An empty entry, such as PauseSpineAniamtion sets, counts as nothing to play.
  if (!current || current->isEmpty()) return;
  state.SetAnimation(1, current->animationName(), false);
}

void SkelecionGraphicUtil::SetTimes(const std::string& content) {
  if (times) times->text = content;
}

void SkelecionGraphicUtil::FlyPos(Engine::Vector3 tarPos, float time, std::function<void()> oncomplate) {
  FlyTool& tool = *flyTool;
  const Engine::Vector3 from = tool.transform().position();
  Engine::Ref<Engine::TextLabel> label = times;
  // The callback holds its own copies of the label reference and oncomplate instead of this
  // component, so arrival reads no member. The label is reset first, so oncomplate may set a new
  // text without losing it.
  tool.FlyPos(from, tarPos, time, [label, oncomplate = std::move(oncomplate)] {
    if (label) {
      label->transform().localPosition(Engine::Vector3{});
      label->text.clear();
    }
    if (oncomplate) oncomplate();
  });
}

}  // namespace Orvane
