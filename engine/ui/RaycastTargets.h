#pragma once
// RaycastTargets: the raycast targets of the scene, placed on the screen, and the event system's
// hit test over them (EventSystem::Raycast; the rules are in EventSystem.h).
//
// A pointer event must not walk the whole scene: reading every object and component, each in its
// own heap block, costs more than the test itself. So between events a placed copy of every tree
// is kept, one per scene root: each raycast target's screen rectangle and drawing key in dense
// arrays, with the bounds of each run of targets so that a point away from a run skips it. The
// copy follows the changes the transforms note (Transform::changes(), Scene::TakeChangedRoots): a
// moved object is placed again with its subtree; an object whose children, components or activation
// changed is listed again with its subtree, in place of its old listing (a change at a root, or one
// that adds or removes a canvas, lists the root's whole tree again). What code can change without
// a setter is read live instead: at each test the canvases' enabled flag, overrideSorting and
// sortingOrder (and each root canvas is refreshed from the screen, as the renderer does); for each
// target under the point whether its graphic is enabled, a raycast target and not destroyed, and
// its object active.
//
// One copy serves every event system: the transforms' change bits have a single reader.

#include "engine/core/Math.h"

namespace Engine {

class GameObject;

class RaycastTargets {
 public:
  // The top-most raycast target's object at `screenPoint`, or nullptr.
  static GameObject* Raycast(Vector2 screenPoint);
};

}  // namespace Engine
