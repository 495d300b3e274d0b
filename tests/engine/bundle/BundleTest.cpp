/*
 * Tests the bundle writer and reader against each other, and the reader against archives built or
 * altered by hand. Opening a bundle checks its index, entry names and stated sizes, and a refusal
 * comes back as the error text of the result. Content is checked only when an asset is loaded; a
 * failed load gives an empty value and logs an error, which the fixture gathers in errors_. The
 * helpers build zips directly with libzip, then find an entry's headers in the raw bytes and
 * overwrite the size stated there.
 */
#include "engine/bundle/AssetBundle.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/bundle/BundleWriter.h"
#include "engine/platform/Log.h"
#include "support/TempFolder.h"
#include "support/EngineFixture.h"

using namespace Engine;
using nlohmann::json;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// A zip made directly with libzip, for archives the writer would never make.
std::vector<uint8_t> RawZip(const Entries& entries, bool store = false) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  // The archive takes over one reference to the target and drops it in zip_close. This extra one
  // keeps the buffer alive so that the finished bytes can be read back below.
  zip_source_keep(target);
  zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
  for (const auto& [name, content] : entries) {
    // With a last argument of 0, libzip neither copies nor frees the content. It is read only in
    // zip_close, so `entries` must stay unchanged until then.
    zip_source_t* data = zip_source_buffer(archive, content.data(), content.size(), 0);
    // The name is passed as a C string and so ends at its first NUL byte.
    zip_int64_t at = zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8);
    EXPECT_GE(at, 0) << name;
    // Stored content appears unchanged in the archive's bytes, so a test can search for it there.
    // Without this, libzip deflates by default.
    if (store) zip_set_file_compression(archive, static_cast<zip_uint64_t>(at), ZIP_CM_STORE, 0);
  }
  // The entries are compressed and written to the target only now, so the bytes cannot be read any
  // earlier.
  EXPECT_EQ(zip_close(archive), 0);
  zip_source_open(target);
  // The position at the end gives the size to allocate; the second seek goes back to read from the
  // start.
  zip_source_seek(target, 0, SEEK_END);
  std::vector<uint8_t> out(static_cast<size_t>(zip_source_tell(target)));
  zip_source_seek(target, 0, SEEK_SET);
  zip_source_read(target, out.data(), out.size());
  zip_source_close(target);
  // Drops the extra reference taken at the top, which frees the buffer; its bytes have been copied
  // to `out` by now.
  zip_source_free(target);
  zip_error_fini(&error);
  return out;
}

// Makes a valid index around whatever assets it is given, without checking them, so a test can
// list duplicates or entries that do not exist. An empty list gives an empty array, not a missing
// one.
std::string Index(const std::vector<json>& assets) {
  json index = json::object();
  index["format"] = 1;
  index["assets"] = assets;
  return index.dump();
}
json Asset(const std::string& name, const std::string& entry, const std::string& kind = "text") {
  return {{"name", name}, {"kind", kind}, {"entry", entry}};
}

// Entry names of an archive, in its order, and the content of one of them.
std::vector<std::string> EntryNames(const std::vector<uint8_t>& bytes, std::string* indexText = nullptr) {
  // The source reads straight from `bytes` without copying, so the vector must outlive the
  // archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, nullptr);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, nullptr);
  std::vector<std::string> names;
  if (!archive) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
    names.emplace_back(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
  // The size comes from the entry's stated length, so the text is meant to be taken from archives
  // whose headers are true.
  if (indexText) {
    zip_stat_t st;
    zip_stat(archive, "bundle.json", 0, &st);
    indexText->resize(st.size);
    zip_file_t* f = zip_fopen(archive, "bundle.json", 0);
    zip_fread(f, indexText->data(), st.size);
    zip_fclose(f);
  }
  // Closes the archive without writing anything and frees its source as well.
  zip_discard(archive);
  return names;
}

// Zip fields are little-endian: the bytes 0x00 0x60 give 0x6000. The caller must make sure that at
// + 1 is within the vector.
uint16_t Read16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
// Overwrites four bytes in place, lowest first, so 0x50000000 is written as 00 00 00 50. The
// vector keeps its size and all other offsets stay valid.
void Write32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Offsets of the local headers (signature PK\3\4) and central headers (PK\1\2) of `name`.
std::vector<std::pair<size_t, bool>> HeadersOf(const std::vector<uint8_t>& b, const std::string& name) {
  std::vector<std::pair<size_t, bool>> out;
  // 46 is the length of a central header before its name. Stopping that far from the end keeps the
  // fixed fields in range and misses no header, since the name and the 22-byte end record still
  // follow the last central one.
  for (size_t i = 0; i + 46 < b.size(); ++i) {
    bool local = b[i] == 'P' && b[i + 1] == 'K' && b[i + 2] == 3 && b[i + 3] == 4;
    bool central = b[i] == 'P' && b[i + 1] == 'K' && b[i + 2] == 1 && b[i + 3] == 2;
    if (!local && !central) continue;
    // The two header kinds hold the name's length at different offsets, 26 and 28, and the name
    // itself starts at 30 and 46.
    size_t nameLength = Read16(b, i + (local ? 26 : 28));
    size_t nameAt = i + (local ? 30 : 46);
    // The scan looks at every byte, so a signature may turn up inside compressed data with a
    // meaningless length. The range check comes first to keep such a match from reading past the
    // end.
    if (nameAt + nameLength <= b.size() && std::string(b.begin() + nameAt, b.begin() + nameAt + nameLength) == name)
      out.emplace_back(i, local);
  }
  return out;
}

// Gathers the messages logged as errors during a test, so that a test can check both what was
// reported and that nothing else was.
class BundleTest : public EngineTest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // The sink captures this fixture, so TearDown must remove it before the fixture is destroyed.
    sink_ = Log::AddSink([this](const LogEntry& e) {
      if (e.type == LogType::Error) errors_.push_back(e.message);
    });
  }
  void TearDown() override {
    Log::RemoveSink(sink_);
    EngineFixture::TearDown();
  }
  std::vector<std::string> errors_;

 private:
  int sink_ = 0;
};

// Only the PNG signature and three more bytes, with no picture header. The bundle hands them out
// unchanged and logs nothing.
const std::vector<uint8_t> PngBytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2, 3};

TEST_F(BundleTest, AssetsComeBackByExactNameAndKind) {
  // Zero bytes and bytes above 0x7f show that a text asset carries binary data whole. The check on
  // text().size() would fail if the text were cut at the first zero.
  std::vector<uint8_t> module = {0x7f, 'E', 'L', 'F', 0, 0, 0xff, 0x80, 0};
  BundleWriter writer;
  writer.AddText("HotUpdate.dll", module);
  writer.AddTemplate("uigamestart", json{{"name", "uigamestart"}});
  writer.AddTexture("startLogo", PngBytes);
  writer.AddText("empty", std::string_view());
  std::vector<uint8_t> bytes = writer.Write();

  std::string indexText;
  // The index comes first, then the assets in the order they were added. Templates and textures
  // get an extension, while a text keeps its name as it is.
  EXPECT_EQ(EntryNames(bytes, &indexText),
            (std::vector<std::string>{"bundle.json", "assets/HotUpdate.dll", "assets/uigamestart.json",
                                      "assets/startLogo.png", "assets/empty"}));
  json index = json::parse(indexText);
  EXPECT_EQ(index["format"], 1);
  EXPECT_EQ(index["assets"][0], json::parse(R"({"name":"HotUpdate.dll","kind":"text","entry":"assets/HotUpdate.dll"})"));
  EXPECT_EQ(index["assets"][1]["kind"], "template");
  EXPECT_EQ(index["assets"][2]["kind"], "texture");

  auto opened = AssetBundle::LoadFromMemory(bytes);
  ASSERT_TRUE(opened) << opened.error;
  // The first star takes the value out of the result, the second follows the pointer it holds.
  AssetBundle& bundle = **opened;
  EXPECT_EQ(bundle.AllAssetNames(), (std::vector<std::string>{"HotUpdate.dll", "uigamestart", "startLogo", "empty"}));
  EXPECT_EQ(bundle.KindOf("startLogo"), AssetKind::Texture);

  std::optional<TextAsset> dll = bundle.LoadTextAsset("HotUpdate.dll");
  ASSERT_TRUE(dll);
  EXPECT_EQ(dll->name, "HotUpdate.dll");
  EXPECT_EQ(dll->bytes, module);
  EXPECT_EQ(dll->text().size(), module.size());
  EXPECT_EQ(bundle.LoadTextureBytes("startLogo"), PngBytes);
  ASSERT_TRUE(bundle.LoadTextAsset("empty"));
  EXPECT_TRUE(bundle.LoadTextAsset("empty")->bytes.empty());
  EXPECT_TRUE(bundle.LoadTemplate("uigamestart"));
  EXPECT_TRUE(errors_.empty());

  // Names are matched exactly; a name of another kind gives nothing (logged).
  EXPECT_FALSE(bundle.Contains("hotupdate.dll"));
  EXPECT_FALSE(bundle.LoadTextAsset("hotupdate.dll"));
  EXPECT_FALSE(bundle.LoadTextAsset("missing"));
  EXPECT_TRUE(errors_.empty()) << "a missing asset is just absent";
  // This name exists but with another kind, which counts as a caller's mistake. Each of the three
  // mismatched loads logs one error, while the lookups of absent names above logged none.
  EXPECT_FALSE(bundle.LoadTextAsset("uigamestart"));
  EXPECT_EQ(bundle.LoadTemplate("HotUpdate.dll"), nullptr);
  EXPECT_FALSE(bundle.LoadTextureBytes("HotUpdate.dll"));
  ASSERT_EQ(errors_.size(), 3u);
  EXPECT_EQ(errors_[0], "Bundle: asset uigamestart is a template, not a text");

  bundle.Unload(false);
  EXPECT_FALSE(bundle.loaded());
  // Unloading ends all access through the bundle, even to assets it had already given out.
  EXPECT_FALSE(bundle.LoadTextAsset("HotUpdate.dll"));
  EXPECT_FALSE(bundle.LoadTextureBytes("startLogo"));
}

TEST_F(BundleTest, WrittenFileIsAnOrdinaryZipArchive) {
  if (std::system("unzip -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is not installed";
  TempFolder folder;
  BundleWriter writer;
  writer.AddText("HotUpdate.dll", std::string_view("module bytes"));
  writer.AddTexture("startLogo", PngBytes);
  std::string path = folder.path() + "/hotupdatedll";
  writer.WriteFile(path);
  // Returns what the command prints to standard output. If the pipe cannot be opened the result is
  // empty, and the searches below then fail.
  auto run = [](const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    if (pipe) ::pclose(pipe);
    return out;
  };
  std::string listing = run("unzip -l '" + path + "'");
  EXPECT_NE(listing.find("bundle.json"), std::string::npos) << listing;
  EXPECT_NE(listing.find("assets/HotUpdate.dll"), std::string::npos) << listing;
  EXPECT_NE(listing.find("assets/startLogo.png"), std::string::npos) << listing;
  // unzip -t unpacks every entry and compares its CRC, so this checks the content and not just the
  // listing.
  std::string tested = run("unzip -t '" + path + "'");
  EXPECT_NE(tested.find("No errors detected"), std::string::npos) << tested;
}

TEST_F(BundleTest, AWriterThatDoesNotDeflateStoresEveryEntryAsItIs) {
  const std::string module(64 << 10, 'm');  // deflate would make it a few hundred bytes
  for (bool deflate : {true, false}) {
    SCOPED_TRACE(deflate ? "deflated" : "stored");
    BundleWriter writer;
    writer.deflate = deflate;
    writer.AddText("HotUpdate.dll", module);
    const std::vector<uint8_t> bytes = writer.Write();
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, nullptr);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, nullptr);
    ASSERT_TRUE(archive);
    // Goes through every entry, so the index must follow the deflate setting too.
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
      zip_stat_t st;
      zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
      EXPECT_EQ(st.comp_method, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE) << st.name;
    }
    zip_discard(archive);
    // Stored, the 65,536 content bytes plus the headers exceed the module's size; deflated, the
    // whole archive is far smaller. The comparison must therefore be true exactly when deflate is
    // off.
    EXPECT_EQ(bytes.size() > module.size(), !deflate);
    auto bundle = AssetBundle::LoadFromMemory(bytes);
    ASSERT_TRUE(bundle) << bundle.error;
    EXPECT_EQ((*bundle)->LoadTextAsset("HotUpdate.dll")->text(), module);
  }
}

TEST_F(BundleTest, BytesThatAreNotAGoodBundleAreRefusedWithTheReason) {
  std::vector<uint8_t> good = [] {
    BundleWriter w;
    w.AddText("a", std::string_view("x"));
    return w.Write();
  }();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string error;
  };
  auto text = [](std::string s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  // Puts an index in front of the given entries, by default the single entry assets/a. The index
  // and the entries are chosen separately, so a case can make them disagree.
  auto withIndex = [](const std::vector<json>& assets, Entries more = {{"assets/a", "x"}}) {
    more.insert(more.begin(), {"bundle.json", Index(assets)});
    return RawZip(more);
  };
  // Each case breaks one thing, so the message shows which check refused it. The first half of a
  // zip cannot be opened because the directory that lists its entries is at the end. Names are
  // matched by case, so Bundle.json does not count as the index.
  std::vector<Case> cases = {
      {"no bytes", {}, "Bundle: not a zip archive"},
      {"text", text("<html>not found</html>"), "Bundle: not a zip archive"},
      {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), "Bundle: not a zip archive"},
      {"no index", RawZip({{"assets/a", "x"}}), "Bundle: index entry missing"},
      {"index under another case", RawZip({{"Bundle.json", Index({})}}), "Bundle: index entry missing"},
      {"index not JSON", RawZip({{"bundle.json", "{\"format\":"}}), "Bundle: index is not valid JSON"},
      {"index with a NUL byte", RawZip({{"bundle.json", Index({}) + std::string("\0x", 2)}}),
       "Bundle: index is not valid JSON"},
      {"index not an object", RawZip({{"bundle.json", "[1]"}}), "Bundle: index is not a JSON object"},
      // Refused before it is parsed: reading it would recurse 100,000 levels deep.
      {"index nesting 100,000 arrays",
       RawZip({{"bundle.json", R"({"format":1,"assets":)" + std::string(100000, '[') + std::string(100000, ']') + "}"}}),
       "Bundle: index is not valid JSON (Json: nesting deeper than 512 levels)"},
      {"other format", RawZip({{"bundle.json", R"({"format":2,"assets":[]})"}}), "Bundle: unsupported format 2"},
      {"no asset list", RawZip({{"bundle.json", R"({"format":1})"}}), "Bundle: index has no asset list"},
      {"entry missing", withIndex({Asset("a", "assets/b")}), "Bundle: entry assets/b of asset a missing"},
      {"unknown kind", withIndex({Asset("a", "assets/a", "sound")}), "Bundle: asset a has unknown kind sound"},
      {"name twice", withIndex({Asset("a", "assets/a"), Asset("a", "assets/a")}),
       "Bundle: asset name a appears twice"},
      {"asset without entry", withIndex({json{{"name", "a"}, {"kind", "text"}}}),
       "Bundle: index asset {\"kind\":\"text\",\"name\":\"a\"} needs a name, a kind and an entry"},
  };
  // Entry names that could leave a folder or mean another file, named by the index and held by
  // the archive, or only held by the archive.
  for (const std::string& bad : std::vector<std::string>{"../x", "a//b", "a\\b", "/abs", "x/..", std::string("a\0b", 3)}) {
    cases.push_back({"index names a bad entry", withIndex({Asset("a", bad)}), "Bundle: bad entry name " + bad});
    // A name with a NUL byte can be tried only through the index: RawZip passes names as C
    // strings, so the archive would hold plain "a" instead.
    if (bad.find('\0') == std::string::npos)
      cases.push_back({"archive holds a bad entry", withIndex({Asset("a", "assets/a")}, {{"assets/a", "x"}, {bad, "y"}}),
                       "Bundle: bad entry name " + bad});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto opened = AssetBundle::LoadFromMemory(c.bytes);
    // Only the start is compared, as long as the expected text, so an empty or shorter message
    // still fails.
    EXPECT_FALSE(opened);
    // The parser's reason follows "index is not valid JSON" in parentheses.
    EXPECT_EQ(opened.error.substr(0, c.error.size()), c.error);
  }
  // A folder entry as zip tools write it is fine.
  auto folderEntry = AssetBundle::LoadFromMemory(withIndex({Asset("a", "assets/a")}, {{"assets/", ""}, {"assets/a", "x"}}));
  EXPECT_TRUE(folderEntry) << folderEntry.error;
}

TEST_F(BundleTest, AnEntryDeclaringMoreThanTheLimitIsRefused) {
  std::vector<uint8_t> bytes = RawZip({{"bundle.json", Index({Asset("big", "assets/big")})}, {"assets/big", "tiny"}});
  auto headers = HeadersOf(bytes, "assets/big");
  // One local and one central header are expected. With none found, the loop below would change
  // nothing and the test would prove nothing.
  ASSERT_EQ(headers.size(), 2u);
  constexpr uint32_t declared = 0x50000000;  // 1.25 GiB
  // The uncompressed size is at offset 22 in a local header and at 24 in a central one. Both are
  // changed so that they agree. The content is still the four bytes of "tiny", so the refusal
  // rests on the stated size alone.
  for (auto [at, local] : headers) Write32(bytes, at + (local ? 22 : 24), declared);
  auto opened = AssetBundle::LoadFromMemory(bytes);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error, "Bundle: entry assets/big too large (1342177280 bytes)");
}

// Sets the uncompressed size `name` states, in its local and its central header.
void StateSize(std::vector<uint8_t>& bytes, const std::string& name, uint32_t size) {
  auto headers = HeadersOf(bytes, name);
  // A failed ASSERT leaves only this function: the calling test goes on with its bytes unchanged.
  ASSERT_EQ(headers.size(), 2u) << name;
  for (auto [at, local] : headers) Write32(bytes, at + (local ? 22 : 24), size);
}

// A bundle's entries together inflate to at most 100 times its own size (4 MiB for any bundle),
// by what they state when it opens and by what they give when read: a small archive cannot make
// a reader take gigabytes.
TEST_F(BundleTest, EntriesInflateToAtMostAHundredTimesTheBundleWhateverTheyState) {
  auto one = [](const std::string& content, bool store = false) {
    return RawZip({{"bundle.json", Index({Asset("a", "assets/a")})}, {"assets/a", content}}, store);
  };
  // Stating 8 MiB in a bundle of a few hundred bytes.
  std::vector<uint8_t> lying = one("tiny");
  // A hundred times a few hundred bytes is well under 4 MiB, so the 4 MiB minimum is the bound
  // here, and 8 MiB is past it.
  StateSize(lying, "assets/a", 8u << 20);
  auto opened = AssetBundle::LoadFromMemory(lying, "lying");
  ASSERT_FALSE(opened);
  // The index counts towards the total as well, so its length is added to the 8,388,608 stated
  // bytes to get the sum in the message.
  const size_t indexSize = Index({Asset("a", "assets/a")}).size();
  EXPECT_EQ(opened.error, "Bundle lying: entry assets/a too large for the bundle (its entries would hold " +
                              std::to_string((8u << 20) + indexSize) + " bytes; a bundle of " +
                              std::to_string(lying.size()) + " bytes may hold 4194304)");
  // The index is held to the same bound.
  std::vector<uint8_t> bigIndex = one("tiny");
  // 5 MiB is over the 4 MiB bound by itself, so the index is refused before any asset is
  // considered.
  StateSize(bigIndex, "bundle.json", 5u << 20);
  opened = AssetBundle::LoadFromMemory(bigIndex);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error, "Bundle: entry bundle.json too large (5242880 bytes)");
  // Truly so: 6 MiB of zeros deflate to a few KiB.
  opened = AssetBundle::LoadFromMemory(one(std::string(6u << 20, '\0')), "zeros");
  ASSERT_FALSE(opened);
  // The total is 6,291,456 plus the short index, so only its first digits are compared. A result
  // of 0 from rfind at position 0 means that the message starts with this text.
  EXPECT_EQ(opened.error.rfind("Bundle zeros: entry assets/a too large for the bundle (its entries would hold 6291", 0), 0u)
      << opened.error;
  // Within the bound: 3 MiB of zeros.
  opened = AssetBundle::LoadFromMemory(one(std::string(3u << 20, '\0')));
  ASSERT_TRUE(opened) << opened.error;
  // 3,145,728 bytes are below the 4,194,304 allowed, although the archive is only a few KiB.
  EXPECT_EQ((*opened)->LoadTextAsset("a")->bytes.size(), 3u << 20);

  // Stating less than it inflates to: reading stops one byte past what it stated.
  std::vector<uint8_t> understated = one(std::string(1u << 16, '\0'));
  // The entry states 16 bytes but inflates to 65,536. The stated total is small, so the bundle
  // opens, and the mismatch shows only when the asset is read.
  StateSize(understated, "assets/a", 16);
  opened = AssetBundle::LoadFromMemory(understated, "short");
  ASSERT_TRUE(opened) << opened.error;
  EXPECT_FALSE((*opened)->LoadTextAsset("a"));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].rfind("Bundle short: entry assets/a is damaged (", 0), 0u) << errors_[0];
}

// A template is parsed whole into a tree several times its size: one entry may state 16 MiB.
TEST_F(BundleTest, ATemplateEntryStatingMoreThan16MiBIsRefused) {
  std::string noise(256u << 10, '\0');
  uint32_t state = 1;
  // A fixed generator gives the same noise on every run. Unsigned overflow wraps by definition,
  // and the top byte of the state is taken.
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  std::vector<uint8_t> bytes = RawZip({{"bundle.json", Index({Asset("t", "assets/t.json", "template"), Asset("n", "assets/n")})},
                                       {"assets/t.json", R"({"name": "t"})"},
                                       {"assets/n", noise}},
                                      true);
  // With the noise stored, the bundle is over 262,144 bytes and may hold over 26,214,400. The
  // 20,971,520 stated here pass that bound, so only the template limit can refuse the entry.
  StateSize(bytes, "assets/t.json", 20u << 20);  // within 100 times the bundle's 256 KiB
  auto opened = AssetBundle::LoadFromMemory(bytes, "screens");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error, "Bundle screens: template entry assets/t.json too large (20971520 bytes; a template may have 16777216)");
}

// The header of a PNG stating a size, which is all a bundle reads of a picture before it is
// handed out.
std::vector<uint8_t> PngStating(uint32_t width, uint32_t height) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // PNG numbers are big-endian: 8192 is written as 00 00 20 00.
  for (uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
  // Completes the header fields and leaves the chunk's checksum zero. No pixel data follows, so
  // the result is 33 bytes whatever size it states.
  b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
  return b;
}

// Pictures decode to 4 bytes a pixel: a bundle hands out pictures of 64 Mi pixels in all (by the
// size their headers state), each counted once, so a few kilobytes of them cannot take gigabytes.
TEST_F(BundleTest, PicturesHandedOutDecodeToAtMostTheBundlesPixelBudget) {
  BundleWriter writer;
  writer.AddTexture("a", PngStating(8192, 6144));  // 48 Mi pixels
  writer.AddTexture("b", PngStating(8192, 8192));  // 64 Mi: past what is left
  // The frame header states 0x1000 by 0x1000, which is 4096 x 4096 or 16,777,216 pixels. That is
  // exactly what remains after the first picture: 67,108,864 - 50,331,648.
  writer.AddTexture("c", std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8, 0x10, 0, 0x10, 0, 3});  // JPEG, 16 Mi
  writer.AddTexture("d", PngStating(1, 1));
  writer.AddTexture("e", std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a'});
  auto opened = AssetBundle::LoadFromMemory(writer.Write(), "pictures");
  ASSERT_TRUE(opened) << opened.error;
  AssetBundle& bundle = **opened;
  EXPECT_TRUE(bundle.LoadTextureBytes("a"));
  // A refused picture takes nothing from the budget, or the next one would not fit.
  EXPECT_FALSE(bundle.LoadTextureBytes("b"));
  EXPECT_TRUE(bundle.LoadTextureBytes("c")) << "what is left serves a smaller one";
  // The budget is now used up to the last pixel, so even a 1 x 1 picture is refused.
  EXPECT_FALSE(bundle.LoadTextureBytes("d"));
  EXPECT_TRUE(bundle.LoadTextureBytes("a")) << "a picture handed out again is not counted again";
  EXPECT_TRUE(bundle.LoadTextureBytes("e")) << "bytes no decoder takes cost no pixels";
  ASSERT_EQ(errors_.size(), 2u);
  EXPECT_EQ(errors_[0], "Bundle pictures: picture b (entry assets/b.png, 8192 x 8192) would take the bundle's pictures past "
                        "67108864 pixels (50331648 taken)");
  EXPECT_EQ(errors_[1], "Bundle pictures: picture d (entry assets/d.png, 1 x 1) would take the bundle's pictures past "
                        "67108864 pixels (67108864 taken)");

  // Eight pictures of 8192 x 8192 in a few kilobytes: one is handed out.
  BundleWriter eight;
  for (int i = 0; i < 8; ++i) eight.AddTexture("p" + std::to_string(i), PngStating(8192, 8192));
  std::vector<uint8_t> small = eight.Write();
  EXPECT_LT(small.size(), 9000u);
  opened = AssetBundle::LoadFromMemory(small);
  ASSERT_TRUE(opened) << opened.error;
  int handedOut = 0;
  // Each picture alone needs the whole budget of 67,108,864 pixels, so the first one loaded leaves
  // nothing for the other seven.
  for (const std::string& name : (*opened)->AllAssetNames()) handedOut += (*opened)->LoadTextureBytes(name).has_value();
  EXPECT_EQ(handedOut, 1);
}

TEST_F(BundleTest, ADamagedEntryIsCaughtByItsCrc) {
  const std::string content = "the module image, stored as it is";
  // Stored rather than deflated, so that the search below can find the content in the archive.
  std::vector<uint8_t> bytes = RawZip({{"bundle.json", Index({Asset("a", "assets/a")})}, {"assets/a", content}}, true);
  auto at = std::search(bytes.begin(), bytes.end(), content.begin(), content.end());
  ASSERT_NE(at, bytes.end());
  // Flips one bit and turns the "m" of "module" into "M". The length stays the same, so only the
  // checksum can tell.
  at[4] ^= 0x20;
  auto opened = AssetBundle::LoadFromMemory(bytes);
  // Opening does not read the asset's content, so the damage goes unnoticed until the load below.
  ASSERT_TRUE(opened) << opened.error;
  EXPECT_FALSE((*opened)->LoadTextAsset("a"));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "Bundle: entry assets/a is damaged (CRC error)");
}

TEST_F(BundleTest, WriterOutputDependsOnlyOnItsInput) {
  auto make = [](bool swapped) {
    BundleWriter w;
    std::vector<std::pair<std::string, std::string>> texts = {{"mscorlib.dll", "abc"}, {"System.dll", "defg"}};
    if (swapped) std::swap(texts[0], texts[1]);
    for (auto& [n, t] : texts) w.AddText(n, std::string_view(t));
    w.AddTemplate("uigamestart", json{{"name", "uigamestart"}, {"ui", true}});
    return w.Write();
  };
  std::vector<uint8_t> first = make(false);
  EXPECT_EQ(make(false), first);
  // The order of adding is part of the input: swapping the two texts must change the bytes.
  EXPECT_NE(make(true), first) << "assets keep the order they were added in";

  // The same bytes in another time zone.
  const char* before = std::getenv("TZ");
  // The value is copied because setenv may invalidate the pointer from getenv. After that,
  // `before` only tells whether the variable was set at all.
  std::string saved = before ? before : "";
  for (const char* zone : {"UTC0", "JST-9", "PST8PDT"}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    // Zip stamps hold local time without a zone, so a stamp converted through the local zone would
    // differ between these runs.
    EXPECT_EQ(make(false), first) << zone;
  }
  // The environment belongs to the whole process, so the old zone is put back for the tests that
  // run later. A variable that was not set is removed, not left empty.
  if (before) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();

  // Every entry carries the fixed stamp 2000-01-01 12:00:00 (DOS time 0x6000, date 0x2821).
  for (const std::string& name : EntryNames(first)) {
    for (auto [at, local] : HeadersOf(first, name)) {
      // The time is at offset 10 in a local header and 12 in a central one, with the date two
      // bytes after it. Hour 12 shifted left by 11 gives 0x6000; year 20 counted from 1980, month
      // 1 and day 1 pack to 0x2821.
      size_t stamp = at + (local ? 10 : 12);
      EXPECT_EQ(Read16(first, stamp), 0x6000) << name;
      EXPECT_EQ(Read16(first, stamp + 2), 0x2821) << name;
    }
  }
}

TEST_F(BundleTest, WriterMakesSafeUniqueEntryNamesFromAnyAssetName) {
  BundleWriter writer;
  writer.AddText("a/b", std::string_view("1"));
  // The slash in "a/b" has already become an underscore, so this entry name is taken and gets the
  // suffix ~2.
  writer.AddText("a_b", std::string_view("2"));
  writer.AddText("../up", std::string_view("3"));
  // Two dots alone would mean the parent folder, so an underscore goes in front. In "../up"
  // replacing the slash is enough.
  writer.AddText("..", std::string_view("4"));
  writer.AddTemplate("screen.json", json{{"name", "s"}});
  // The extension is recognised whatever its case, so no second .png is added, just as screen.json
  // gets no second .json.
  writer.AddTexture("pic.PNG", PngBytes);
  writer.AddText("C:\\win", std::string_view("5"));
  EXPECT_THROW(writer.AddText("", std::string_view("x")), std::invalid_argument);
  // Duplicates are judged by asset name, not by entry name: "a/b" and "a_b" were both accepted
  // above. The two refused calls leave no entry behind, as the list below shows.
  EXPECT_THROW(writer.AddText("a/b", std::string_view("again")), std::invalid_argument);
  std::vector<uint8_t> bytes = writer.Write();
  EXPECT_EQ(EntryNames(bytes), (std::vector<std::string>{"bundle.json", "assets/a_b", "assets/a_b~2", "assets/.._up",
                                                          "assets/_..", "assets/screen.json", "assets/pic.PNG",
                                                          "assets/C__win"}));
  auto opened = AssetBundle::LoadFromMemory(bytes);
  ASSERT_TRUE(opened) << opened.error;
  // Assets are looked up by the name they were added under, which the index keeps; the changed
  // entry names never reach the caller.
  EXPECT_EQ((*opened)->LoadTextAsset("a/b")->text(), "1");
  EXPECT_EQ((*opened)->LoadTextAsset("a_b")->text(), "2");
  EXPECT_EQ((*opened)->LoadTextAsset("../up")->text(), "3");
  EXPECT_EQ((*opened)->LoadTextAsset("C:\\win")->text(), "5");
}

}  // namespace
