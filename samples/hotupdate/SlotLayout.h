#pragma once
// The slot machine's names and measures, shared by the content generator (SlotContent.cpp, which
// makes the bundle) and the module (SlotMachine.cpp, which plays it). Lengths are canvas units of
// the machine's 1080 × 1920 portrait canvas, y up from the screen's centre.

namespace HotUpdate::SlotLayout {

constexpr const char* BundleFile = "slotmachine";       // the content file of the release and its manifest row
constexpr const char* MachineTemplate = "SlotMachine";  // the template asset of the machine
constexpr const char* SpinCurve = "spin";               // the reels' curve (CommonSlotReelCurveConfig)
constexpr const char* SymbolIcon = "icon";              // a cell's parts, by their CommonSlotSymbol names
constexpr const char* SymbolThemed = "themed";
constexpr const char* SymbolCount = "count";

constexpr int Reels = 5;
constexpr int Rows = 3;          // rows shown in the window
constexpr int ReelCells = Rows + 2;  // cells per reel: one under the window and one over it
constexpr int Symbols = 6;       // plain symbols sym_0 … sym_5; the themed symbol is the seventh
constexpr int ThemedSymbol = Symbols;
constexpr int PictureSide = 160;  // symbol pictures, pixels and canvas units
constexpr float CellSide = 180;

constexpr float WindowCentreY = 300;  // the upper middle of the screen
constexpr float WindowWidth() { return CellSide * Reels; }
constexpr float WindowHeight() { return CellSide * Rows; }
// The centre of the first reel's bottom cell (under the window): where the reels stand.
constexpr float FirstReelX() { return -WindowWidth() / 2 + CellSide / 2; }
constexpr float FirstCellY() { return WindowCentreY - WindowHeight() / 2 - CellSide / 2; }

// The cabinet around the window hides the cells outside it while they spin: a cell stands
// between 0 and ReelCells cells above the reel's bottom cell.
constexpr float CabinetMargin = 50;
constexpr float CabinetTop = 1.5f * CellSide + 150;    // covers the top cell and holds the title
constexpr float CabinetBottom = CellSide / 2 + 160;    // covers the bottom cell and holds the counter

// Sorting orders: the backdrop under everything on the screen (the module's effects, drawn at 0 on
// the launcher's canvas, stand over it beside the machine), the machine's canvas, the cabinet over
// the reels, the flying label over both.
constexpr int BackdropOrder = -1;
constexpr int MachineOrder = 10;
constexpr int CabinetOrder = 11;
constexpr int LabelOrder = 12;

}  // namespace HotUpdate::SlotLayout
