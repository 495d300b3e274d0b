#include "launcher/ui/start/StartLanguage.h"

#include <stdexcept>

#include "engine/core/Fields.h"
#include "engine/data/JsonRecord.h"

ORVANE_REGISTER_COMPONENT(StartLanguage);

std::string StartLanguage::GetContent(const std::string& key, int32_t languageId) {
  for (const StartLauangeConfig& entry : config) {
    // An entry without texts (its list absent, null or empty: our lists have no null state) is
    // passed over for a later one of the same key.
    if (entry.key != key || entry.contentList.empty()) continue;
    const std::vector<std::string>& texts = entry.contentList;
    if (languageId < 1) {
      throw std::out_of_range("StartLanguage: language " + std::to_string(languageId) + " is below 1");
    }
    // Languages the entry does not have fall back to the first one.
    if (static_cast<size_t>(languageId) > texts.size()) return texts.front();
    return texts[static_cast<size_t>(languageId) - 1];
  }
  return "";
}

void StartLanguage::Fields(Engine::FieldVisitor& v) {
  v.Field("config", Engine::JsonField{[this] { return Engine::ToJsonValue(config); },
                                      [this](const nlohmann::json& value) {
                                        std::vector<StartLauangeConfig> read;
                                        if (!Engine::FromJsonValue(value, read)) return false;
                                        config = std::move(read);
                                        return true;
                                      }});
}
