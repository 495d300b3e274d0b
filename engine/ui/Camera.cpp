/*
 * Finds the camera a frame is seen through by searching the scene depth first, and works out the
 * screen's proportions; neither result is cached here, so both follow the current scene and
 * screen.
 */
#include "engine/ui/Camera.h"

#include "engine/core/Fields.h"
#include "engine/core/Scene.h"
#include "engine/platform/Screen.h"

namespace Engine {

ORVANE_REGISTER_COMPONENT(Camera);

float Camera::aspect() const {
  const int h = Screen::height();
  return h > 0 ? static_cast<float>(Screen::width()) / static_cast<float>(h) : 1.0f;
}

namespace {
// A parent is tried before its children, and an inactive object ends the search of its whole
// branch.
Camera* FirstCamera(GameObject& object) {
  if (!object.activeInHierarchy()) return nullptr;
  for (Camera* camera : object.GetComponents<Camera>())
    if (camera->enabled() && !camera->destroyed()) return camera;
  Transform& t = object.transform();
  for (int i = 0; i < t.childCount(); ++i)
    if (Camera* camera = FirstCamera(t.GetChild(i)->gameObject())) return camera;
  return nullptr;
}
}  // namespace

Camera* Camera::main() {
  std::vector<GameObject*> roots = Scene::roots();
  for (GameObject* root : roots)
    if (Camera* camera = FirstCamera(*root)) return camera;
  return nullptr;
}

void Camera::Fields(FieldVisitor& v) { v.Field("backgroundColor", backgroundColor); }

}  // namespace Engine
