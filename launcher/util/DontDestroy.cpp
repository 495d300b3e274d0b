/*
 * Hands its own game object to DontDestroyOnLoad when it starts.
 */
#include "launcher/util/DontDestroy.h"

#include "engine/core/Fields.h"
#include "engine/core/Scene.h"

void DontDestroy::Start() { Engine::DontDestroyOnLoad(gameObject()); }

ORVANE_REGISTER_COMPONENT(DontDestroy);
