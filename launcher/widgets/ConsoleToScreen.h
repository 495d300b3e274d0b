#pragma once
// ConsoleToScreen: shows the app's log as black text over the screen, so that the log can be read
// on the device itself. While enabled it collects every message the log reports on the main
// thread except exceptions; each frame its OnGUI draws the newest lines in a scroll view kept at
// the end, inside a 10-pixel margin.
//
// A message is cut before its first "stack traceback:", then split at line feeds; each piece
// (without a carriage return that ends it) becomes one line, or, when longer than maxLineLength
// UTF-16 code units, lines of at most that many (the last holds the rest). Cuts fall between code
// points: a character outside the Basic Multilingual Plane (two units) that would straddle a cut
// starts the next line. The text is UTF-8; a byte that is not part of a well-formed sequence
// counts as one unit. Once the text holds maxLines lines or more, the oldest go, leaving
// maxLines − 1.
//
// Disabling stops the collection and keeps the text; it is not saved.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/Math.h"
#include "engine/loop/Script.h"
#include "engine/platform/Export.h"
#include "engine/platform/Log.h"

class ORVANE_API ConsoleToScreen : public Engine::Script {
 public:
  int32_t fontSize = 15;  // pixels; scene data

  // The collected text: lines, each ending in a line feed (read by tests and tools).
  const std::string& logStr() const { return _logStr; }

  void Fields(Engine::FieldVisitor& v) override;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void OnGUI() override;

 private:
  static constexpr int32_t maxLines = 50;        // the text is trimmed when it holds this many lines
  static constexpr int32_t maxLineLength = 120;  // UTF-16 code units on one line

  void HandleLog(const std::string& logString, const std::string& stackTrace, Engine::LogType type);
  // Appends one piece of a message as one or more lines.
  void AppendPiece(std::string_view piece);
  // Keeps the last maxLines − 1 lines once there are maxLines or more.
  void Trim();

  std::string _logStr;
  Engine::Vector2 _scrollPosition;
  int listener_ = -1;  // the log listener's token while enabled
};
