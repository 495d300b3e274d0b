#pragma once
// StartLanguage: the start-up texts in every language, looked up by key and language number.
// The texts come with the start screen's content; the start screen's content and the downloaded
// code ask for them.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/loop/Script.h"
#include "engine/platform/Export.h"
#include "launcher/config/ConfigData.h"

class ORVANE_API StartLanguage : public Engine::Script {
 public:
  std::vector<StartLauangeConfig> config;  // the start-up texts, one entry per key; scene data

  // The text of the first entry with this key that has texts, in language `languageId`
  // (counting from 1); the first text when the entry has fewer languages; "" when no entry with
  // texts has the key. Throws std::out_of_range when such an entry is found and languageId is
  // below 1.
  std::string GetContent(const std::string& key, int32_t languageId);

  void Fields(Engine::FieldVisitor& v) override;
};
