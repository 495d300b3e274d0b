/*
 * Collects log messages as wrapped lines of text and draws them with immediate-mode GUI calls. The
 * listener added in OnEnable passes messages to HandleLog, which splits them; AppendPiece wraps
 * each piece into _logStr, measuring it with CodePoint, and Trim then drops the oldest lines. Trim
 * counts line feeds, so it depends on AppendPiece ending every line with one. OnGUI only reads
 * that text.
 */
#include "launcher/widgets/ConsoleToScreen.h"

#include <cstring>
#include <limits>

#include "engine/core/Fields.h"
#include "engine/platform/Screen.h"
#include "engine/ui/GUI.h"

ORVANE_REGISTER_COMPONENT(ConsoleToScreen);

namespace {

bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length in bytes of the code point at p (at most `left` bytes), and its UTF-16 units. A byte
// that does not start a well-formed sequence is one byte of one unit.
size_t CodePoint(const unsigned char* p, size_t left, int& units) {
  units = 1;
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  // Second-byte ranges of well-formed sequences: no overlong forms, no surrogates, nothing past U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  size_t length = 0;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of values below 0x80;
  // they keep length 0.
  if (c >= 0xC2 && c <= 0xDF) length = 2;
  else if (c >= 0xE0 && c <= 0xEF) length = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
  else if (c >= 0xF0 && c <= 0xF4) length = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
  // The test of `left` comes before p[1] is read, so a sequence cut off at the end of the text is
  // never read past.
  if (length == 0 || left < length || p[1] < lo || p[1] > hi) return 1;
  for (size_t i = 2; i < length; ++i)
    if (!Continuation(p[i])) return 1;
  if (length == 4) units = 2;
  return length;
}

}  // namespace

void ConsoleToScreen::Fields(Engine::FieldVisitor& v) { v.Field("fontSize", fontSize); }

void ConsoleToScreen::OnEnable() {
  // A token of 0 or more means a listener is already registered; a second one would append every
  // message twice.
  if (listener_ >= 0) return;
  listener_ = Engine::Log::AddMessageListener(
      [this](const std::string& message, const std::string& stackTrace, Engine::LogType type) {
        HandleLog(message, stackTrace, type);
      });
}

void ConsoleToScreen::OnDisable() {
  if (listener_ < 0) return;
  Engine::Log::RemoveMessageListener(listener_);
  listener_ = -1;
}

void ConsoleToScreen::Update() { _scrollPosition.y = std::numeric_limits<float>::infinity(); }

void ConsoleToScreen::OnGUI() {
  using namespace Engine;
  GUILayout::BeginArea({10, 10, static_cast<float>(Screen::width() - 20), static_cast<float>(Screen::height() - 20)});
  _scrollPosition = GUILayout::BeginScrollView(_scrollPosition);
  GUIStyle style = GUI::skin().label;
  style.normal.textColor = Color::black();
  style.fontSize = fontSize;
  GUILayout::Label(_logStr, style);
  GUILayout::EndScrollView();
  GUILayout::EndArea();
}

void ConsoleToScreen::HandleLog(const std::string& logString, const std::string&, Engine::LogType type) {
  if (type == Engine::LogType::Exception) return;
  std::string_view text = logString;
  if (size_t trace = text.find("stack traceback:"); trace != std::string_view::npos) text = text.substr(0, trace);
  // A line feed at the very end leaves an empty last piece, which becomes a blank line: "a\n"
  // gives "a" and "".
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    AppendPiece(piece);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  Trim();
}

void ConsoleToScreen::AppendPiece(std::string_view piece) {
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  const size_t size = piece.size();
  size_t chunkStart = 0;
  int32_t units = 0;  // in the chunk so far
  for (size_t i = 0; i < size;) {
    // Plain ASCII, the common case, a run at a time.
    if (p[i] < 0x80) {
      size_t run = 0;
      // Never negative, since units stays at or below maxLineLength. It is 0 when a non-ASCII
      // character has just filled the line; the run is then empty and the general path below makes
      // the break.
      const size_t room = static_cast<size_t>(maxLineLength - units);
      while (run < room && i + run < size && p[i + run] < 0x80) ++run;
      if (run > 0) {
        i += run;
        units += static_cast<int32_t>(run);
        // Without the `i < size` test, a piece of exactly 120 characters would be followed by an
        // extra blank line.
        if (units == maxLineLength && i < size) {
          _logStr.append(piece.substr(chunkStart, i - chunkStart)).push_back('\n');
          chunkStart = i;
          units = 0;
        }
        continue;
      }
    }
    int cp = 0;
    const size_t length = CodePoint(p + i, size - i, cp);
    // With 119 units in the chunk, a two-unit character would make 121, so the line ends at 119
    // and the character opens the next.
    if (units + cp > maxLineLength) {
      _logStr.append(piece.substr(chunkStart, i - chunkStart)).push_back('\n');
      chunkStart = i;
      units = 0;
    }
    i += length;
    units += cp;
  }
  _logStr.append(piece.substr(chunkStart)).push_back('\n');
}

void ConsoleToScreen::Trim() {
  // Every line ends in a line feed: the text keeps what follows the maxLines-th one from the end.
  size_t at = _logStr.size();
  for (int32_t seen = 0; seen < maxLines; ++seen) {
    if (at == 0) return;
    // The search covers only the bytes before `at`, so each pass finds the preceding line feed.
    const void* found = memrchr(_logStr.data(), '\n', at);
    if (!found) return;
    at = static_cast<size_t>(static_cast<const char*>(found) - _logStr.data());
  }
  // With 50 lines, `at` is the first line's feed; erasing through it leaves 49.
  _logStr.erase(0, at + 1);
}
