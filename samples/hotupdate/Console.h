#pragma once
// The sample module's on-screen log: from 1.0.1 on, the module shows the app's log over the scene
// with a ConsoleToScreen (launcher/widgets), so a device's log can be read on the device.

namespace HotUpdate {

// Puts the console on a scene object "Console" that survives scene loads; 1.0.0 shows none.
void ShowConsole();

}  // namespace HotUpdate
