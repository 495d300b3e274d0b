#pragma once
// The sample module's on-screen log: from 1.0.1 on, the module collects the app's log with a
// ConsoleToScreen (launcher/widgets), so a device's log can be read on the device, and shows its
// newest lines in a band along the bottom of the screen, under the rest of its screen (the
// console itself would write the whole log over everything).

namespace HotUpdate {

// Lines of the log the band shows, and its height in canvas units of the 1080 × 1920 screen.
constexpr int ConsoleLines = 3;
constexpr float ConsoleBand = 150;

// Puts the console on a scene object "Console" that survives scene loads; 1.0.0 shows none.
void ShowConsole();

}  // namespace HotUpdate
