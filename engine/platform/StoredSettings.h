#pragma once
// The app's persistent key-value settings (for example "languageid"): whole numbers, decimals
// and texts by key. They live in Platform::persistentDataPath() + "/settings.json", a JSON object
// read on first use and rewritten atomically (flushed to disk) after every change, so a crash
// never leaves half a file. Main thread only.
//
//   StoredSettings::SetInt("languageid", 2);
//   int id = StoredSettings::GetInt("languageid", 1);
//
// A settings file that cannot be parsed is logged as a warning and read as empty; it stays on
// disk until the next change replaces it. Failing writes are logged as errors; the values stay
// in memory. With no persistent data folder set, settings are kept in memory only. In the
// browser the same JSON text is kept in the page's local storage, with the file's path as key.

#include <string>
#include <string_view>

#include "engine/platform/Export.h"

namespace Engine {

class ORVANE_API StoredSettings {
 public:
  static constexpr std::string_view FileName = "settings.json";

  // The value under `key`, or `defaultValue` if there is none or it has another type.
  static int GetInt(const std::string& key, int defaultValue = 0);
  static float GetFloat(const std::string& key, float defaultValue = 0.0f);
  static std::string GetString(const std::string& key, const std::string& defaultValue = "");

  // Stores the value (replacing any value of any type) and writes the file.
  static void SetInt(const std::string& key, int value);
  static void SetFloat(const std::string& key, float value);
  static void SetString(const std::string& key, const std::string& value);

  static bool HasKey(const std::string& key);
  // Removes the key (or every key) and writes the file.
  static void DeleteKey(const std::string& key);
  static void DeleteAll();

  // Writes the file now. False (and an error line) if it could not be written. A corrupt file
  // that nothing has changed since it was read is left as it is.
  static bool Save();

  // Forgets what is in memory and reads the file again from the current persistent data folder.
  static void Reload();

  // The file the settings are read from and written to ("" when no folder is set).
  static std::string FilePath();
};

}  // namespace Engine
