/*
 * Plays a skeleton's animations and supplies the renderer with the current pose, the fitting of
 * mesh points into a rectangle, and decoded textures. Assigning data rebuilds the animation state,
 * pose, image slots and rest bounds together, so they always belong to the same data. On waking,
 * the data is loaded by name if needed before the starting animation is set. After that each
 * update advances the state and applies it to the pose.
 */
#include "engine/ui/SkeletonGraphic.h"

#include <algorithm>
#include <limits>

#include "engine/core/Fields.h"
#include "engine/core/RectTransform.h"
#include "engine/loop/Time.h"
#include "engine/platform/Log.h"

namespace Engine {

ORVANE_REGISTER_COMPONENT(SkeletonGraphic);

namespace {
SkeletonGraphic::SkeletonDataLoader& Loader() {
  static SkeletonGraphic::SkeletonDataLoader loader;
  return loader;
}
}  // namespace

void SkeletonGraphic::SetSkeletonDataLoader(SkeletonDataLoader loader) { Loader() = std::move(loader); }

// Drops everything derived from the old data before building anew. The bounds are measured here,
// before any animation touches the pose, so the fit does not change while parts move.
void SkeletonGraphic::skeletonData(std::shared_ptr<SkeletonData> data) {
  data_ = std::move(data);
  state_.reset();
  pose_.reset();
  images_.clear();
  bounds_ = {};
  if (!data_) return;
  state_.emplace(data_);
  pose_.emplace(*data_);
  // One slot per image, all empty, meaning not yet decoded.
  images_.resize(data_->images().size());
  std::vector<Vector3> rest = pose_->SkinnedPositions();
  if (rest.empty()) return;
  float x0 = std::numeric_limits<float>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const Vector3& p : rest) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  bounds_ = {x0, y0, x1 - x0, y1 - y0};
}

AnimationState& SkeletonGraphic::animationState() {
  if (!state_) throw MissingReferenceError("SkeletonGraphic: " + gameObject().name() + " has no skeleton data");
  return *state_;
}

RectTransform* SkeletonGraphic::rectTransform() const { return dynamic_cast<RectTransform*>(&transform()); }

Vector2 SkeletonGraphic::FitPoint(Vector3 p, Rect drawing) const {
  // A flat mesh (no width or no height) is fitted by its other side alone.
  const float sx = bounds_.width > 0 ? drawing.width / bounds_.width : std::numeric_limits<float>::infinity();
  const float sy = bounds_.height > 0 ? drawing.height / bounds_.height : std::numeric_limits<float>::infinity();
  float scale = std::min(sx, sy);
  // Bounds with neither width nor height give two infinite ratios; scale 1 then centres the single
  // point in the rectangle.
  if (!std::isfinite(scale)) scale = 1;
  // Bounds 2 × 4 at the origin fitted into 100 × 100 at the origin give ratios 50 and 25, so the
  // scale is 25 and left is 25. The point (1, 2) lands at (50, 50).
  const float left = drawing.x + (drawing.width - bounds_.width * scale) / 2;
  const float bottom = drawing.y + (drawing.height - bounds_.height * scale) / 2;
  return {left + (p.x - bounds_.x) * scale, bottom + (p.y - bounds_.y) * scale};
}

const Texture2D* SkeletonGraphic::BaseColorImage(int index) {
  if (!data_ || index < 0 || static_cast<size_t>(index) >= images_.size()) return nullptr;
  auto& slot = images_[static_cast<size_t>(index)];
  if (!slot) {
    auto texture = std::make_shared<Texture2D>();
    if (texture->LoadImage(data_->images()[static_cast<size_t>(index)].bytes)) {
      slot = texture;
    } else {
      // A filled slot holding null records the failure, which differs from an empty slot: later
      // calls return nullptr without decoding or warning again.
      slot = std::shared_ptr<Texture2D>();
      Log::Warning("SkeletonGraphic: image " + std::to_string(index) + " of " + data_->name() + " does not decode");
    }
  }
  return slot->get();
}

void SkeletonGraphic::Awake() {
  if (!data_ && !skeletonDataName.empty()) {
    std::shared_ptr<SkeletonData> loaded = Loader() ? Loader()(skeletonDataName) : nullptr;
    if (!loaded) Log::Warning("SkeletonGraphic: no skeleton data \"" + skeletonDataName + "\" on " + gameObject().name());
    skeletonData(std::move(loaded));
  }
  if (!state_ || startingAnimation.empty()) return;
  try {
    state_->SetAnimation(0, startingAnimation, startingLoop);
    // Applies the animation's start at once, so the pose does not stay at rest until the first
    // Update.
    Repose();
  } catch (const std::invalid_argument& e) {
    Log::Warning(std::string("SkeletonGraphic: ") + e.what() + " on " + gameObject().name());
  }
}

void SkeletonGraphic::Update() {
  if (!state_) return;
  state_->Update(Time::deltaTime() * timeScale);
  Repose();
}

// Needs data: state_ and pose_ are set and cleared together, so callers check state_ alone.
void SkeletonGraphic::Repose() { state_->Apply(*pose_); }

void SkeletonGraphic::Fields(FieldVisitor& v) {
  v.Field("color", color);
  v.Field("skeletonData", ObjectField{[this]() -> Object* { return data_.get(); },
                                      [this](Object* o) {
                                        if (!o) {
                                          skeletonData(nullptr);
                                          return true;
                                        }
                                        auto* d = dynamic_cast<SkeletonData*>(o);
                                        if (!d) return false;
                                        // The reference arrives as a raw pointer, but data_ shares
                                        // ownership. An object that no shared_ptr owns cannot be
                                        // held and is refused.
                                        std::shared_ptr<SkeletonData> held = d->weak_from_this().lock();
                                        if (!held) return false;
                                        // Assigning the data already in use leaves the running
                                        // tracks and pose alone.
                                        if (held != data_) skeletonData(std::move(held));
                                        return true;
                                      }});
  v.Field("skeletonDataName", skeletonDataName);
  v.Field("startingAnimation", startingAnimation);
  v.Field("startingLoop", startingLoop);
  v.Field("timeScale", timeScale);
  v.Field("raycastTarget", raycastTarget);
}

}  // namespace Engine
