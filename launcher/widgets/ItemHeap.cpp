/*
 * Places children by multiplying their index by a fixed step, and empties the parent by destroying
 * them one at a time.
 */
#include "launcher/widgets/ItemHeap.h"

#include "engine/core/Fields.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"

ORVANE_REGISTER_COMPONENT(ItemHeap);

void ItemHeap::Fields(Engine::FieldVisitor& v) {
  v.Field("xDistance", xDistance);
  v.Field("yDistance", yDistance);
}

void ItemHeap::RefreshItem() {
  Engine::Transform& self = transform();
  if (self.childCount() == 0) return;
  // The count is read before every step.
  for (int i = 0; i < self.childCount(); ++i) {
    const float step = static_cast<float>(i);
    self.GetChild(i)->localPosition({xDistance * step, yDistance * step, 0});
  }
}

// Takes child 0 each time, as the count shrinks with every immediate destruction; a deferred one
// would leave childCount unchanged and the loop would not end.
void ItemHeap::ClearChild() {
  Engine::Transform& self = transform();
  while (self.childCount() > 0) Engine::Scene::DestroyImmediate(self.GetChild(0)->gameObject());
}
