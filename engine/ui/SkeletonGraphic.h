#pragma once
// SkeletonGraphic: a UI graphic that shows a skinned, animated SkeletonData on a RectTransform
// object. It holds the data, an animation state that plays the data's animations on numbered
// tracks, and the current pose; each Update advances the state by the frame's time (× timeScale)
// and poses the skeleton. The renderer draws the skinned mesh's triangles, seen along -z (x right,
// y up), fitted into the object's rectangle: the mesh's rest-pose bounds scaled uniformly to fit
// and centred, so an animation may move parts beyond the rectangle. Each triangle is filled with
// its primitive's base colour (× the base-colour texture, nearest texel, when it has one) × `color`.
//
// Saved fields: "color"; "skeletonData", a reference to the SkeletonData asset (cloning keeps the
// same data; templates cannot name assets, so they leave it none); "skeletonDataName", the name of
// a skeleton asset loaded when the graphic wakes without data (the loader, installed by whoever
// opens the bundles, turns the name into data); "startingAnimation" and "startingLoop", played on
// track 0 when the graphic gets its data on waking ("" plays nothing); "timeScale";
// "raycastTarget".

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/anim/AnimationState.h"
#include "engine/anim/SkeletonData.h"
#include "engine/anim/SkeletonPose.h"
#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/platform/Export.h"
#include "engine/ui/Texture2D.h"

namespace Engine {

class RectTransform;

class ORVANE_API SkeletonGraphic : public Behaviour {
 public:
  Color color = Color::white();   // tint multiplied into the mesh's colours; scene data
  std::string skeletonDataName;   // skeleton asset loaded on waking without data; "" none
  std::string startingAnimation;  // played on track 0 on waking with data; "" none
  bool startingLoop = true;       // whether the starting animation loops
  float timeScale = 1;            // multiplies the frame's time in Update
  bool raycastTarget = true;      // whether pointer events may hit this graphic

  // Turns a skeleton asset's name into data, or nullptr when there is none of that name.
  using SkeletonDataLoader = std::function<std::shared_ptr<SkeletonData>(const std::string& name)>;
  // One for the process; empty (the default) loads nothing.
  static void SetSkeletonDataLoader(SkeletonDataLoader loader);

  const std::shared_ptr<SkeletonData>& skeletonData() const { return data_; }
  // New data: a fresh animation state (no tracks) and the rest pose. nullptr removes both.
  void skeletonData(std::shared_ptr<SkeletonData> data);
  // The animation state; throws MissingReferenceError when the graphic has no data.
  AnimationState& animationState();
  // The current pose, or nullptr without data.
  const SkeletonPose* pose() const { return pose_ ? &*pose_ : nullptr; }

  // The object's RectTransform, or nullptr on an object without one.
  RectTransform* rectTransform() const;
  // The mesh's bounds in its rest pose (x, y), or an empty rectangle without a mesh.
  Rect meshBounds() const { return bounds_; }
  // Where mesh point `p` (x, y) lands inside `drawing` (the rectangle the mesh is fitted to).
  Vector2 FitPoint(Vector3 p, Rect drawing) const;
  // The decoded base-colour image `index` of the data, or nullptr when it is absent or does not
  // decode (logged once as a warning).
  const Texture2D* BaseColorImage(int index);

  void Fields(FieldVisitor& v) override;

 protected:
  // Loads `skeletonDataName` when there is no data, then plays `startingAnimation`; a name that
  // loads nothing or an unknown animation is logged as a warning.
  void Awake() override;
  void Update() override;

 private:
  void Repose();

  std::shared_ptr<SkeletonData> data_;
  std::optional<AnimationState> state_;
  std::optional<SkeletonPose> pose_;
  Rect bounds_;
  std::vector<std::optional<std::shared_ptr<Texture2D>>> images_;  // decoded on first use
};

}  // namespace Engine
