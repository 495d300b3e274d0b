#include "launcher/version/detail/ManifestReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "engine/platform/Log.h"

namespace {

using Orvane::ManifestReader;
using Orvane::ManifestReadOptions;
using Orvane::RowStore;
using Orvane::VersionInfo;

// Everything a read leaves behind: the manifest (also the partial one a bad row leaves in the
// field), the log and the error.
struct Outcome {
  bool absent = false;
  std::string version;
  std::vector<std::tuple<std::string, std::string, uint64_t, std::string>> rows;
  std::vector<std::string> log;
  std::string error;
  size_t parts = 0;  // read side by side; not compared

  bool operator==(const Outcome& other) const {
    return std::tie(absent, version, rows, log, error) ==
           std::tie(other.absent, other.version, other.rows, other.log, other.error);
  }
  friend std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    out << (o.absent ? "absent" : "version \"" + o.version + "\"") << ", error \"" << o.error << "\"\n";
    for (const auto& [path, md5, size, version] : o.rows)
      out << "  row " << path << " | " << md5 << " | " << size << " | " << version << "\n";
    for (const auto& line : o.log) out << "  log " << line << "\n";
    return out;
  }
};

class ManifestReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Log::SetStderr(false);
    sink_ = Engine::Log::AddSink([this](const Engine::LogEntry& e) { log_.push_back(e.message); });
  }
  void TearDown() override {
    Engine::Log::RemoveSink(sink_);
    Engine::Log::SetStderr(true);
  }

  Outcome Read(std::string_view text, bool local, ManifestReadOptions options) {
    Outcome outcome;
    size_t parts = 0;
    options.partsRead = &parts;
    log_.clear();
    std::shared_ptr<VersionInfo> field;
    {
      // The store goes before the rows are looked at: they must keep their texts alive.
      RowStore store(0, text);
      try {
        outcome.absent = ManifestReader::Read(store, local, field, "test", options) == nullptr;
      } catch (const std::runtime_error& e) {
        outcome.error = e.what();
      }
    }
    if (field) {
      outcome.version = field->version;
      for (const auto& row : field->infoList)
        outcome.rows.emplace_back(row->path.str(), row->md5.str(), row->size, row->version.str());
    }
    outcome.log = log_;
    outcome.parts = parts;
    return outcome;
  }
  Outcome Serial(std::string_view text, bool local) {
    return Read(text, local, {.parallelFrom = std::numeric_limits<size_t>::max()});
  }

  std::vector<std::string> log_;
  int sink_ = 0;
};

struct Case {
  const char* name;
  std::string text;
  bool parallel;  // whether it must be read in parts (no quote after its first line)
};

// Each text is read in parts cut after every possible line feed (parts of 1 to 40 bytes and a
// few larger), as the local and as a remote manifest, and must give what the serial read gives.
TEST_F(ManifestReaderTest, PartsReadAsTheSerialReadDoes) {
  const std::vector<Case> cases = {
      {"plain rows, three and four fields", "1.0\na/b.png,m1,10,0.9\nc,m2,20\nd/e,m3,30,1.1\nf,m4,40\n", true},
      {"CRLF", "1.0\r\na,m1,1\r\nb,m2,2,0.5\r\nc,m3,3\r\nd,m4,4\r\n", true},
      {"lone CR among LF and CRLF", "1.0\ra,m1,1\rb,m2,2\nc,m3,3\r\nd,m4,4\re,m5,5\nf,m6,6\r", true},
      {"empty line in a later part", "1.0\na,m,1\nb,m,2\nc,m,3\n\nd,m,4\ne,m,5\n", true},
      {"empty CRLF line", "1.0\r\na,m,1\r\nb,m,2\r\n\r\nc,m,3\r\n", true},
      {"CR opening a line is an empty line", "1.0\na,m,1\n\rb,m,2\nc,m,3\n", true},
      {"empty line right after the version", "1.0\n\na,m,1\nb,m,2\n", true},
      {"bad row after an empty line", "1.0\na,m,1\nb,m,2\n\nc,m,x\nd,m\n", true},
      {"short row with refused rows around it",
       "1.0\na,m,1\n../x,m,2\nb,m,3\nc,m\n/abs,m,4\nd,m,5\n", true},
      {"bad size in the last part", "1.0\na,m,1\nb,m,2\nc,m,3\nz,m,-1", true},
      {"earliest of two bad rows", "1.0\na,m,1\nb,m,+2\nc,m,3\nd\ne,m,5\n", true},
      {"refused paths in several parts",
       "1.0\n../a,m,1\nok,m,2\nb\\c,m,3\n/x,m,4\nok2,m,5\na//b,m,6\n./c,m,7\nok3,m,8\n", true},
      {"NUL in a path", std::string("1.0\na\0b,m,1\nc,m,2\nd,m,3\n", 20), true},
      {"BOM bytes opening later lines",
       "\xEF\xBB\xBF" "1.0\n\xEF\xBB\xBF" "a,m,1\nb,m,2\n\xEF\xBB\xBF" "c,m,3\n\xEF\xBB\xBF\n", true},
      {"last line without a line end", "1.0\na,m,1\nb,m,2\nc,m,3", true},
      {"last line ended by a lone CR", "1.0\na,m,1\nb,m,2\nc,m,3\r", true},
      {"duplicate paths across parts", "1.0\na,m1,1\nb,m,2\nc,m,3\na,m2,4\nb,m3,5,2.0\n", true},
      {"odd commas", "1.0\na,m,1,,\n,b,m,2\nc,m,3,v,extra\nd,m,4\n", true},
      {"quote in the version line only", "\"1,0\"\na,m,1\nb,m,2\nc,m,3\n", true},
      {"quoted field in a row", "1.0\na,m,1\nb,\"m,2\",3\nc,m,4\nd,m,5\n", false},
      {"lone quote in the last row", "1.0\na,m,1\nb,m,2\nc,m,3\nd\",m,4\n", false},
      {"version line only", "1.0\n", false},
      {"no text", "", false},
      {"opening empty line", "\na,m,1\nb,m,2\n", false},
  };
  std::vector<size_t> partBytes;
  for (size_t bytes = 1; bytes <= 40; ++bytes) partBytes.push_back(bytes);
  partBytes.insert(partBytes.end(), {64, 100, 1000});
  for (const Case& c : cases) {
    for (bool local : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (local ? " (local)" : " (remote)"));
      const Outcome serial = Serial(c.text, local);
      bool inParts = false;
      for (size_t bytes : partBytes) {
        const Outcome parts = Read(c.text, local, {.parallelFrom = 0, .partBytes = bytes, .minCores = 1});
        ASSERT_EQ(parts, serial) << "parts of " << bytes << " bytes";
        if (!c.parallel) {
          EXPECT_EQ(parts.parts, 0u) << "parts of " << bytes << " bytes";
        }
        inParts = inParts || parts.parts > 1;
      }
      EXPECT_EQ(inParts, c.parallel);
    }
  }
}

// A text of some megabytes is read in the parts the reader picks for itself, with the rows its
// serial read gives (several row blocks per part, refused rows and a version shared by blocks).
TEST_F(ManifestReaderTest, LargeTextReadInItsOwnPartsAsSerially) {
  std::string text = "2.5\r\n";
  for (int i = 0; i < 40000; ++i) {
    text += (i % 997 == 5 ? "../" : "assets/pack_") + std::to_string(i % 97) + "/file_" + std::to_string(i) +
            ".png,0123456789abcdef0123456789abcdef," + std::to_string(i * 7);
    text += i % 3 == 0 ? ",1.0." + std::to_string(i % 40) + "\r\n" : "\n";
  }
  ASSERT_GT(text.size(), size_t{2} << 20);
  for (bool local : {true, false}) {
    const Outcome serial = Serial(text, local);
    const Outcome parts = Read(text, local, {.minCores = 1});
    EXPECT_GT(parts.parts, 1u);
    EXPECT_EQ(parts.rows.size(), 40000u - 41u);
    EXPECT_EQ(parts.log.size(), local ? 41u : 42u);
    EXPECT_TRUE(parts == serial) << "the reads differ";
  }
}

}  // namespace
