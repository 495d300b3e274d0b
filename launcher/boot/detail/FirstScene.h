#pragma once
#include "engine/platform/Export.h"
// The app's first scene: a canvas with its scaler and, on its own object, the launcher with its
// `scaler` set. The player loads it by the name "first".

namespace Orvane {

// Registers the scene builder under "first" (idempotent).
ORVANE_API void RegisterFirstScene();

}  // namespace Orvane
