/*
 * Checks a store of keys and typed values that writes its changes to settings.json in the folder
 * set through Platform::persistentDataPath. SetUp points the platform at a fresh temporary folder
 * and reloads, which drops what an earlier test left in memory. The tests then set values, reload
 * to force a read from disk, and compare the getters' answers or the file's JSON with what they
 * expect. A log sink gathers the entries logged meanwhile, so that reported failures can be
 * counted.
 */
#include "engine/platform/StoredSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "support/TempFolder.h"
#include "engine/platform/Log.h"
#include "engine/platform/Platform.h"

namespace Engine {
namespace {

namespace fs = std::filesystem;

// The iterator's order is unspecified, so comparing the result with a list works for one expected
// name; more would need sorting.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

class StoredSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Platform::persistentDataPath(folder_.path());
    StoredSettings::Reload();
    // Added after the reload, so entries from that first load are not counted.
    sink_ = Log::AddSink([this](const LogEntry& e) { lines_.push_back(e); });
  }
  void TearDown() override {
    // The sink writes to lines_ through this, so it has to go before the fixture does.
    Log::RemoveSink(sink_);
    Platform::persistentDataPath("");
    StoredSettings::Reload();
  }
  std::string File() const { return folder_.path() + "/settings.json"; }
  int CountLines(LogType type) const {
    int n = 0;
    for (const LogEntry& e : lines_) n += e.type == type;
    return n;
  }

  TempFolder folder_;
  std::vector<LogEntry> lines_;
  int sink_ = 0;
};

TEST_F(StoredSettingsTest, ValuesPersistAcrossReload) {
  StoredSettings::SetInt("languageid", 2);
  StoredSettings::SetInt("negative", -7);
  StoredSettings::SetFloat("volume", 0.25f);
  StoredSettings::SetFloat("whole", 3.0f);
  StoredSettings::SetString("name", "Zoë");
  StoredSettings::Reload();

  EXPECT_EQ(StoredSettings::FilePath(), File());
  EXPECT_EQ(StoredSettings::GetInt("languageid", 1), 2);
  EXPECT_EQ(StoredSettings::GetInt("negative"), -7);
  EXPECT_FLOAT_EQ(StoredSettings::GetFloat("volume"), 0.25f);
  // The default -1 would come back had 3.0 been read as an integer, since GetFloat does not accept
  // one.
  EXPECT_FLOAT_EQ(StoredSettings::GetFloat("whole", -1.0f), 3.0f);
  EXPECT_EQ(StoredSettings::GetString("name"), "Zoë");
  EXPECT_TRUE(StoredSettings::HasKey("volume"));
  EXPECT_FALSE(StoredSettings::HasKey("missing"));
  EXPECT_EQ(CountLines(LogType::Warning) + CountLines(LogType::Error), 0);
}

TEST_F(StoredSettingsTest, MissingKeyOrOtherTypeGivesTheDefault) {
  StoredSettings::SetString("text", "5");
  StoredSettings::SetInt("number", 5);
  EXPECT_EQ(StoredSettings::GetInt("missing", 9), 9);
  EXPECT_EQ(StoredSettings::GetInt("text", 9), 9);
  EXPECT_FLOAT_EQ(StoredSettings::GetFloat("number", 1.5f), 1.5f);
  EXPECT_EQ(StoredSettings::GetString("number", "none"), "none");

  StoredSettings::SetString("number", "now a text");  // a Set replaces any type
  EXPECT_EQ(StoredSettings::GetInt("number", 9), 9);
  EXPECT_EQ(StoredSettings::GetString("number"), "now a text");
}

TEST_F(StoredSettingsTest, EveryChangeRewritesTheFileAndLeavesNoTemporaryFiles) {
  StoredSettings::SetInt("a", 1);
  StoredSettings::SetString("b", "x");
  StoredSettings::DeleteKey("a");
  EXPECT_TRUE(StoredSettings::Save());

  EXPECT_EQ(Names(folder_.path()), std::vector<std::string>{"settings.json"});
  nlohmann::json onDisk = nlohmann::json::parse(ReadText(File()));
  // Nothing of key a remains: a change replaces the file's content and does not append to it.
  EXPECT_EQ(onDisk, nlohmann::json({{"b", "x"}}));
}

TEST_F(StoredSettingsTest, DeleteKeyAndDeleteAllPersist) {
  StoredSettings::SetInt("keep", 1);
  StoredSettings::SetInt("drop", 2);
  StoredSettings::DeleteKey("drop");
  StoredSettings::Reload();
  EXPECT_TRUE(StoredSettings::HasKey("keep"));
  EXPECT_FALSE(StoredSettings::HasKey("drop"));

  StoredSettings::DeleteAll();
  StoredSettings::Reload();
  EXPECT_FALSE(StoredSettings::HasKey("keep"));
  EXPECT_EQ(nlohmann::json::parse(ReadText(File())), nlohmann::json::object());
}

TEST_F(StoredSettingsTest, CorruptFileIsReadAsEmptyAndKeptUntilTheNextChange) {
  using namespace std::string_literals;
  // An object cut short, valid JSON that is no object, an empty file, and a NUL with text after
  // it. The s suffix keeps the bytes behind the NUL, which a plain literal would lose.
  for (const std::string& corrupt :
       {"{\"languageid\": 2"s, "[1, 2]"s, ""s, "{\"languageid\": 2}\0garbage"s}) {
    SCOPED_TRACE(testing::PrintToString(corrupt));
    WriteText(File(), corrupt);
    lines_.clear();
    StoredSettings::Reload();

    EXPECT_FALSE(StoredSettings::HasKey("languageid"));
    EXPECT_EQ(StoredSettings::GetInt("languageid", 1), 1);
    EXPECT_EQ(CountLines(LogType::Warning), 1);
    // Save succeeds without a pending change but leaves the corrupt bytes as they are; the SetInt
    // below is what replaces them.
    EXPECT_TRUE(StoredSettings::Save());
    EXPECT_EQ(ReadText(File()), corrupt);

    StoredSettings::SetInt("languageid", 3);
    StoredSettings::Reload();
    EXPECT_EQ(StoredSettings::GetInt("languageid"), 3);
    EXPECT_EQ(nlohmann::json::parse(ReadText(File())), nlohmann::json({{"languageid", 3}}));
  }
}

TEST_F(StoredSettingsTest, FailedWriteIsLoggedAndTheValueStaysInMemory) {
  Platform::persistentDataPath(folder_.path() + "/not-there");
  StoredSettings::Reload();
  StoredSettings::SetInt("languageid", 2);
  EXPECT_EQ(StoredSettings::GetInt("languageid"), 2);
  // Counted before Save runs, so that the one error belongs to the failed write in SetInt.
  EXPECT_EQ(CountLines(LogType::Error), 1);
  EXPECT_FALSE(StoredSettings::Save());
  EXPECT_FALSE(fs::exists(folder_.path() + "/not-there"));
}

TEST_F(StoredSettingsTest, ReadsFromTheFolderCurrentAtLoad) {
  TempFolder other;
  WriteText(other.path() + "/settings.json", R"({"languageid": 2, "ratio": 0.5})");
  Platform::persistentDataPath(other.path());
  StoredSettings::Reload();
  EXPECT_EQ(StoredSettings::GetInt("languageid"), 2);
  EXPECT_FLOAT_EQ(StoredSettings::GetFloat("ratio"), 0.5f);
  EXPECT_EQ(StoredSettings::FilePath(), other.path() + "/settings.json");
}

}  // namespace
}  // namespace Engine
