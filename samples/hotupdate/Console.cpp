/*
 * Makes a new overlay object on each call without looking for an earlier one, unless the
 * compiled-in version is 1.0.0; the fallback 0.0.0 shows it too.
 */
#include "Console.h"

#include <string_view>

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "launcher/widgets/ConsoleToScreen.h"

#ifndef HOTUPDATE_VERSION
#define HOTUPDATE_VERSION "0.0.0"
#endif

namespace HotUpdate {

void ShowConsole() {
  if (std::string_view(HOTUPDATE_VERSION) == "1.0.0") return;
  Engine::GameObject& console = Engine::GameObject::Create("Console");
  console.AddComponent<ConsoleToScreen>();
  Engine::DontDestroyOnLoad(console);
}

}  // namespace HotUpdate
