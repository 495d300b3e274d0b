/*
 * Checks the binary image format for assembly metadata from both ends, the writer and the runtime
 * that loads images. Images are built either by the real writer or by a second, independent
 * builder that can set a field wrong and still compute a matching checksum. Loading returns 0 or
 * an error code, and a refused image must leave the list of loaded assemblies as it was. Most
 * cases use a runtime of their own; one goes through the list shared by the whole process and
 * therefore compares against its earlier state.
 */
#include "engine/code/MetadataRuntime.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Engine {
namespace {

// A plain literal passed here ends at its first NUL, because the string_view is built from a C
// string.
std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Load returns a plain int, so the enum value has to be cast before the two can be compared.
int Code(MetadataError error) { return static_cast<int>(error); }

// Builds an image field by field, as the format describes it, so that a case can set any field
// to a wrong value and still have a correct checksum unless it asks otherwise.
struct RawImage {
  std::string magic = "OVMD";
  uint16_t version = 1;
  uint16_t flags = 0;
  // Defaults to the tag of the running build, so an unchanged image is accepted.
  std::string abiTag{MetadataAbiTag()};
  std::string name = "mscorlib.dll";
  std::vector<uint8_t> payload = Bytes("metadata of mscorlib");
  // Signed and wider than the field it changes. The default payload has 20 bytes, so -1 declares
  // 19 and 0xFFFFFF00 declares 0xFFFFFF14, which still fits in 32 bits.
  int64_t payloadLengthDelta = 0;        // added to the declared payload length
  std::optional<uint32_t> checksum;      // instead of the correct one
  std::vector<uint8_t> after;            // bytes after the checksum

  // Appends the parts in file order: magic, version, flags, tag, name, payload and checksum. Tag
  // and name have one length byte in front, the payload has four. A changed tag or name must stay
  // within 255 bytes, or its length byte would wrap.
  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> out(magic.begin(), magic.end());
    // Low byte first, whatever the byte order of the host: version 1 becomes 01 00.
    auto u16 = [&](uint16_t v) {
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
      for (int s = 0; s < 32; s += 8) out.push_back(static_cast<uint8_t>(v >> s));
    };
    u16(version);
    u16(flags);
    out.push_back(static_cast<uint8_t>(abiTag.size()));
    out.insert(out.end(), abiTag.begin(), abiTag.end());
    out.push_back(static_cast<uint8_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    u32(static_cast<uint32_t>(static_cast<int64_t>(payload.size()) + payloadLengthDelta));
    out.insert(out.end(), payload.begin(), payload.end());
    // The checksum is computed before its own bytes are appended, so it covers everything from the
    // magic to the end of the payload. The bytes in "after" come later and are not covered.
    u32(checksum.value_or(MetadataChecksum(out)));
    out.insert(out.end(), after.begin(), after.end());
    return out;
  }
};

TEST(MetadataRuntimeTest, ChecksumIsTheStandardCrc32) {
  // 0xCBF43926 is the published check value of CRC-32 for these nine digits.
  EXPECT_EQ(MetadataChecksum(Bytes("123456789")), 0xCBF43926u);
  EXPECT_EQ(MetadataChecksum({}), 0u);
}

TEST(MetadataRuntimeTest, WrittenImageHasTheDocumentedLayoutAndIsAccepted) {
  std::vector<uint8_t> payload = Bytes("metadata of mscorlib");
  std::vector<uint8_t> image = WriteMetadataImage("mscorlib.dll", MetadataAbiTag(), payload);
  // The two builders share no code for the layout, so a change of field order or width in the
  // writer shows here.
  EXPECT_EQ(image, RawImage{}.Build());

  MetadataRuntime runtime;
  EXPECT_EQ(runtime.Load(image, HomologousImageMode::SuperSet), 0);
  EXPECT_EQ(runtime.Loaded(), (std::vector<std::string>{"mscorlib.dll"}));
  // Fatal, because the next line dereferences the pointer.
  ASSERT_NE(runtime.Find("mscorlib.dll"), nullptr);
  EXPECT_EQ(*runtime.Find("mscorlib.dll"), payload);
  EXPECT_EQ(runtime.Find("System.dll"), nullptr);

  EXPECT_EQ(runtime.Load(WriteMetadataImage("System.Core.dll", MetadataAbiTag(), {}),
                         HomologousImageMode::Consistent),
            0);  // an empty payload is a valid image
  EXPECT_EQ(runtime.Loaded(), (std::vector<std::string>{"mscorlib.dll", "System.Core.dll"}));
}

TEST(MetadataRuntimeTest, EachKindOfFaultHasItsCodeAndChangesNothing) {
  std::vector<uint8_t> good = RawImage{}.Build();
  // Takes a default image, lets the case alter it, then builds it. The checksum is made after the
  // change, so the altered field is the reason for the refusal and not a stale checksum.
  auto raw = [](auto change) {
    RawImage image;
    change(image);
    return image.Build();
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    MetadataError code;
  };
  // Magic, version and flags take 8 bytes, so 7 bytes are too short while exactly 8 pass as a
  // header and fail on the missing lengths. The literal "\x7f" is split from "ELF" because E is a
  // hex digit and would be read as part of the escape. The name with a NUL is given its length of
  // 7, or the string would end after "a".
  std::vector<Case> cases = {
      {"empty", {}, MetadataError::TooShort},
      {"magic, version and one flag byte", std::vector<uint8_t>(good.begin(), good.begin() + 7),
       MetadataError::TooShort},
      {"other magic", raw([](RawImage& i) { i.magic = "OVMX"; }), MetadataError::BadMagic},
      {"not an image", Bytes("\x7f" "ELF and so on, far longer than a header"),
       MetadataError::BadMagic},
      {"version 2", raw([](RawImage& i) { i.version = 2; }), MetadataError::UnsupportedVersion},
      {"version 0", raw([](RawImage& i) { i.version = 0; }), MetadataError::UnsupportedVersion},
      {"a flag", raw([](RawImage& i) { i.flags = 0x8000; }), MetadataError::UnsupportedFlags},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 8),
       MetadataError::BadLength},
      {"payload longer than declared", raw([](RawImage& i) { i.payloadLengthDelta = -1; }),
       MetadataError::BadLength},
      {"payload shorter than declared", raw([](RawImage& i) { i.payloadLengthDelta = 1; }),
       MetadataError::BadLength},
      {"huge payload length", raw([](RawImage& i) { i.payloadLengthDelta = 0xFFFFFF00; }),
       MetadataError::BadLength},
      {"checksum cut off", std::vector<uint8_t>(good.begin(), good.end() - 1),
       MetadataError::BadLength},
      {"bytes after the checksum", raw([](RawImage& i) { i.after = {0}; }),
       MetadataError::BadLength},
      {"wrong checksum", raw([](RawImage& i) { i.checksum = 0x12345678; }),
       MetadataError::ChecksumMismatch},
      {"payload changed after writing",
       [&] {
         std::vector<uint8_t> changed = good;
         // The last 4 bytes are the checksum and the one before them ends the payload, so size - 6
         // is the second to last payload byte.
         changed[changed.size() - 6] ^= 0x01;
         return changed;
       }(),
       MetadataError::ChecksumMismatch},
      {"name changed after writing",
       [&] {
         std::vector<uint8_t> changed = good;
         // 8 header bytes, the tag's length byte, the tag and the name's length byte come first,
         // hence 10 plus the tag size. "Mscorlib.dll" is itself an acceptable name, which leaves
         // the checksum to catch the change.
         changed[10 + MetadataAbiTag().size()] = 'M';  // first byte of "mscorlib.dll"
         return changed;
       }(),
       MetadataError::ChecksumMismatch},
      {"empty ABI tag", raw([](RawImage& i) { i.abiTag = ""; }), MetadataError::BadAbiTag},
      {"empty name", raw([](RawImage& i) { i.name = ""; }), MetadataError::BadAssemblyName},
      {"name with a folder", raw([](RawImage& i) { i.name = "../mscorlib.dll"; }),
       MetadataError::BadAssemblyName},
      {"name with a backslash", raw([](RawImage& i) { i.name = "a\\b.dll"; }),
       MetadataError::BadAssemblyName},
      {"name with a blank", raw([](RawImage& i) { i.name = "my lib.dll"; }),
       MetadataError::BadAssemblyName},
      {"name with a NUL", raw([](RawImage& i) { i.name = std::string("a\0b.dll", 7); }),
       MetadataError::BadAssemblyName},
      {"name not ASCII", raw([](RawImage& i) { i.name = "b\xC3\xA4r.dll"; }),
       MetadataError::BadAssemblyName},
      {"other ABI", raw([](RawImage& i) { i.abiTag += "x"; }), MetadataError::AbiMismatch},
  };
  for (const Case& c : cases) {
    // Both modes must give the same code, since the mode concerns assemblies already loaded and
    // not the form of the image.
    for (HomologousImageMode mode : {HomologousImageMode::Consistent, HomologousImageMode::SuperSet}) {
      // A new runtime for each load, so an image wrongly accepted in one case cannot affect the
      // next.
      MetadataRuntime runtime;
      EXPECT_EQ(runtime.Load(c.image, mode), Code(c.code)) << c.name;
      EXPECT_TRUE(runtime.Loaded().empty()) << c.name;
    }
  }
}

TEST(MetadataRuntimeTest, SuperSetReplacesAnAssemblyConsistentRefusesIt) {
  auto image = [](std::string_view name, std::string_view payload) {
    return WriteMetadataImage(name, MetadataAbiTag(), Bytes(payload));
  };
  MetadataRuntime runtime;
  ASSERT_EQ(runtime.Load(image("mscorlib.dll", "first"), HomologousImageMode::Consistent), 0);
  ASSERT_EQ(runtime.Load(image("System.dll", "system"), HomologousImageMode::Consistent), 0);

  EXPECT_EQ(runtime.Load(image("mscorlib.dll", "second"), HomologousImageMode::Consistent),
            Code(MetadataError::AlreadyLoaded));
  // The refused load must leave the first payload in place.
  EXPECT_EQ(*runtime.Find("mscorlib.dll"), Bytes("first"));

  EXPECT_EQ(runtime.Load(image("mscorlib.dll", "third"), HomologousImageMode::SuperSet), 0);
  EXPECT_EQ(*runtime.Find("mscorlib.dll"), Bytes("third"));
  // Replacing keeps the assembly at its old position; it is not moved to the end.
  EXPECT_EQ(runtime.Loaded(), (std::vector<std::string>{"mscorlib.dll", "System.dll"}));

  // Names are exact: another spelling is another assembly.
  EXPECT_EQ(runtime.Load(image("MSCorlib.dll", "x"), HomologousImageMode::Consistent), 0);
  EXPECT_EQ(runtime.Loaded().size(), 3u);
}

TEST(MetadataRuntimeTest, ProcessRuntimeListsWhatItAccepted) {
  // This list belongs to the process and may hold entries from elsewhere, so the test compares
  // against a copy taken first.
  std::vector<std::string> before = LoadedMetadata();
  EXPECT_EQ(LoadMetadataForAOTAssembly(WriteMetadataImage("Process.Test.dll", MetadataAbiTag(),
                                                          Bytes("p")),
                                       HomologousImageMode::SuperSet),
            0);
  // "nonsense" has 8 bytes, just enough for the header, so it is refused for its magic and not as
  // too short.
  EXPECT_EQ(LoadMetadataForAOTAssembly(Bytes("nonsense"), HomologousImageMode::SuperSet),
            Code(MetadataError::BadMagic));
  // The accepted image is expected at the end of the list, and the refused one nowhere.
  before.push_back("Process.Test.dll");
  EXPECT_EQ(LoadedMetadata(), before);
}

// The writer throws where the loader returns a code. Names and tags are stored behind a single
// length byte, so 256 characters cannot be expressed and 255 is the limit.
TEST(MetadataRuntimeTest, WriterRefusesWhatTheFormatCannotHold) {
  struct Case {
    const char* what;
    std::string name;
    std::string abiTag;
  };
  for (const Case& c : {
           Case{"empty name", "", "x86_64-linux-gnu"},
           Case{"long name", std::string(256, 'a'), "x86_64-linux-gnu"},
           Case{"name with a folder", "a/b.dll", "x86_64-linux-gnu"},
           Case{"empty ABI tag", "a.dll", ""},
           Case{"long ABI tag", "a.dll", std::string(256, 'x')},
       }) {
    EXPECT_THROW(WriteMetadataImage(c.name, c.abiTag, {}), std::invalid_argument) << c.what;
  }
  // The longest name and tag fit and read back.
  MetadataRuntime runtime;
  std::string longest(255, 'n');
  EXPECT_EQ(runtime.Load(WriteMetadataImage(longest, MetadataAbiTag(), {}),
                         HomologousImageMode::Consistent),
            0);
  EXPECT_EQ(runtime.Loaded(), (std::vector<std::string>{longest}));
  // The writer accepts a tag of another ABI. That the loader answers AbiMismatch, and not a length
  // or tag error, shows that it read all 255 bytes of the tag.
  EXPECT_EQ(runtime.Load(WriteMetadataImage("a.dll", std::string(255, 'x'), {}),
                         HomologousImageMode::Consistent),
            Code(MetadataError::AbiMismatch));
}

}  // namespace
}  // namespace Engine
