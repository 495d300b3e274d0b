/*
 * Loads small shared libraries from memory through a module loader and calls their static methods
 * by type and method name. Bytes go from ReadBytes into Load; on success the test looks up types
 * and methods in the module and invokes them, and on failure it gets a Result with a null module
 * and an error text. The fixture gives each of its tests a new loader, so the loads within one
 * test decide what the module list and Find return. The last test uses the process-wide loader
 * instead.
 */
#include "engine/code/ModuleLoader.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace Engine {
namespace {

std::vector<uint8_t> ReadBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes of an ELF image up to the end of its last loaded segment (debug sections may follow).
size_t LoadedPartSize(const std::vector<uint8_t>& image) {
  ElfW(Ehdr) header;
  std::memcpy(&header, image.data(), sizeof header);
  size_t end = 0;
  for (size_t i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment;
    std::memcpy(&segment, image.data() + header.e_phoff + i * sizeof segment, sizeof segment);
    // p_filesz counts bytes stored in the file, unlike p_memsz, which also covers zero-filled
    // memory that has none there. Taking the largest end makes the order of the segments
    // irrelevant.
    if (segment.p_type == PT_LOAD) end = std::max<size_t>(end, segment.p_offset + segment.p_filesz);
  }
  return end;
}

// Listing the directory needs a descriptor of its own, which is counted too. It adds the same to
// each call, so compare two results rather than reading one as an exact count.
size_t OpenFileCount() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

// The type must match exactly, with no conversion: a method that returned a long would fail
// As<int>. The mismatch is reported first, then any_cast throws and ends the test.
template <typename T>
T As(const ModuleValue& value) {
  EXPECT_EQ(value.type(), typeid(T));
  return std::any_cast<T>(value);
}

class ModuleLoaderTest : public ::testing::Test {
 protected:
  const Module& LoadOk(const char* path) {
    ModuleLoader::Result result = loader.Load(ReadBytes(path));
    EXPECT_TRUE(result) << result.error;
    EXPECT_EQ(result.error, "");
    // ASSERT_TRUE works only in functions that return void, so a throw stops the test before the
    // null module is dereferenced.
    if (!result) throw std::runtime_error("load failed: " + result.error);
    return *result.module;
  }

  NativeModuleLoader loader;
};

TEST_F(ModuleLoaderTest, LoadsFromBytesAndInvokesEveryKindOfStaticMethod) {
  const Module& module = LoadOk(TEST_MODULE_A);
  EXPECT_EQ(module.Name(), "TestModule");

  EXPECT_FALSE(InvokeStatic(module, "Entry", "Run").has_value());  // void()
  InvokeStatic(module, "Entry", "Record", {1, std::string("x")});  // void(const ModuleArgs&)
  // One from Run plus the two arguments counted by Record gives 3.
  EXPECT_EQ(As<int>(InvokeStatic(module, "Entry", "RunCount")), 3);  // ModuleValue(const ModuleArgs&)
  EXPECT_EQ(As<int>(InvokeStatic(module, "Math", "Add", {2, 40})), 42);  // int(int, int)
  EXPECT_EQ(As<std::string>(InvokeStatic(module, "Entry", "Repeat", {std::string("ab"), 3})),
            "ababab");
  // A std::string parameter also takes a C string.
  EXPECT_EQ(As<std::string>(InvokeStatic(module, "Entry", "Repeat", {"c", 2})), "cc");
}

TEST_F(ModuleLoaderTest, MethodsRegisteredInEveryFileOfTheModuleAreListed) {
  const Module& module = LoadOk(TEST_MODULE_A);
  std::vector<std::string> types;
  for (const Module::Type& type : module.Types()) types.push_back(type.Name());
  EXPECT_EQ(types, (std::vector<std::string>{"Entry", "Math"}));

  const Module::Type* entry = module.FindType("Entry");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Methods().size(), 7u);
  const Module::Method* version = entry->FindMethod("Version");  // from the module's second file
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(As<int>(version->Invoke()), 7);
}

TEST_F(ModuleLoaderTest, ListsModulesInLoadOrderAndFindsTheFirstByExactSimpleName) {
  const Module& first = LoadOk(TEST_MODULE_A);
  const Module& other = LoadOk(TEST_MODULE_B);
  const Module& second = LoadOk(TEST_MODULE_A);  // the same image again is a module of its own

  EXPECT_EQ(loader.LoadedModules(), (std::vector<const Module*>{&first, &other, &second}));
  EXPECT_EQ(other.Name(), "OtherModule");
  EXPECT_EQ(loader.Find("TestModule"), &first);
  EXPECT_EQ(loader.Find("OtherModule"), &other);
  EXPECT_EQ(loader.Find("testmodule"), nullptr);
  EXPECT_EQ(loader.Find("Test"), nullptr);
  EXPECT_EQ(loader.Find(""), nullptr);

  // Each load is its own copy, with its own state.
  InvokeStatic(second, "Entry", "Run");
  // Run was called on the second copy alone. If both loads shared one mapped library, both counts
  // would be 1.
  EXPECT_EQ(As<int>(InvokeStatic(first, "Entry", "RunCount")), 0);
  EXPECT_EQ(As<int>(InvokeStatic(second, "Entry", "RunCount")), 1);
}

TEST_F(ModuleLoaderTest, ModulesWithTheSameTypeNamesKeepTheirOwnCode) {
  const Module& a = LoadOk(TEST_MODULE_A);
  const Module& b = LoadOk(TEST_MODULE_B);
  // Both modules define a global Entry::Name, so the linker symbol is the same in each. If one
  // library's reference were bound to the other's definition, both calls would return the same
  // text.
  EXPECT_EQ(As<std::string>(InvokeStatic(a, "Entry", "Name")), "TestModule entry");
  EXPECT_EQ(As<std::string>(InvokeStatic(b, "Entry", "Name")), "OtherModule entry");
}

TEST_F(ModuleLoaderTest, MissingTypeOrMethodIsAnErrorForTheCaller) {
  const Module& module = LoadOk(TEST_MODULE_A);
  EXPECT_EQ(module.FindType("Nope"), nullptr);
  EXPECT_EQ(module.FindType("entry"), nullptr);
  EXPECT_EQ(module.FindType("Entry")->FindMethod("run"), nullptr);

  struct Case {
    const char* type;
    const char* method;
    const char* error;
  };
  for (const Case& c : {
           Case{"Nope", "Run", "ModuleLoader: type Nope not found in TestModule"},
           Case{"Entry", "Nope", "ModuleLoader: method Entry.Nope not found in TestModule"},
           Case{"Math", "Run", "ModuleLoader: method Math.Run not found in TestModule"},
       }) {
    // A failed lookup throws runtime_error, while bad arguments throw invalid_argument, which is a
    // logic_error. Neither catch takes the other kind, so an error of the wrong category escapes
    // and fails the test.
    try {
      InvokeStatic(module, c.type, c.method);
      ADD_FAILURE() << c.type << "." << c.method << " did not throw";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

TEST_F(ModuleLoaderTest, WrongArgumentsAreArgumentErrorsAndMethodErrorsPassUnchanged) {
  const Module& module = LoadOk(TEST_MODULE_A);
  struct Case {
    const char* type;
    const char* method;
    ModuleArgs args;
    const char* error;
  };
  // Argument numbers in the texts start at 1: in {1, 2.0} the double is argument 2.
  for (const Case& c : {
           Case{"Math", "Add", {1}, "ModuleLoader: Math.Add expects 2 arguments, got 1"},
           Case{"Math", "Add", {1, 2, 3}, "ModuleLoader: Math.Add expects 2 arguments, got 3"},
           Case{"Math", "Add", {1, 2.0}, "ModuleLoader: Math.Add argument 2 has the wrong type"},
           Case{"Entry", "Repeat", {5, 1}, "ModuleLoader: Entry.Repeat argument 1 has the wrong type"},
           Case{"Entry", "Run", {1}, "ModuleLoader: Entry.Run expects 0 arguments, got 1"},
       }) {
    try {
      InvokeStatic(module, c.type, c.method, c.args);
      ADD_FAILURE() << c.type << "." << c.method << " did not throw";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
  EXPECT_EQ(As<int>(InvokeStatic(module, "Entry", "RunCount")), 0);  // Run was not called

  try {
    InvokeStatic(module, "Entry", "Fail");
    ADD_FAILURE() << "Fail did not throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "TestModule: failing on purpose");
  }
}

TEST_F(ModuleLoaderTest, RefusesImagesThatAreNotModulesAndKeepsNoFileOpen) {
  std::vector<uint8_t> random(4096);
  std::mt19937 generator(1234);
  for (uint8_t& byte : random) byte = static_cast<uint8_t>(generator());
  std::vector<uint8_t> truncated = ReadBytes(TEST_MODULE_A);
  // Halving the whole file might cut only debug data. With segments ending at 16000 in a file of
  // 90000 bytes, this keeps 8000, whereas half the file would be 45000 and still hold every
  // segment.
  truncated.resize(LoadedPartSize(truncated) / 2);  // a cut inside what dlopen would map
  std::vector<uint8_t> header(truncated.begin(), truncated.begin() + sizeof(ElfW(Ehdr)));

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string error;  // the whole text, or its start when it ends in ": "
  };
  // The plain library links a module that exports a table. A dlsym lookup on a handle also
  // searches its dependencies, so finding a table is not enough: it has to belong to the loaded
  // image itself.
  std::vector<Case> cases = {
      {"empty", {}, "ModuleLoader: empty module image"},
      {"random bytes", random, "ModuleLoader: dlopen failed: "},
      {"truncated module", truncated, "ModuleLoader: truncated module image"},
      {"ELF header only", header, "ModuleLoader: truncated module image"},
      {"plain library", ReadBytes(TEST_MODULE_PLAIN), "ModuleLoader: no module table"},
      {"method twice", ReadBytes(TEST_MODULE_TWICE),
       "ModuleLoader: method Entry.Run registered twice in TwiceModule"},
  };
  size_t filesBefore = OpenFileCount();
  for (const Case& c : cases) {
    ModuleLoader::Result result = loader.Load(c.bytes);
    EXPECT_FALSE(result) << c.name;
    EXPECT_EQ(result.module, nullptr) << c.name;
    // The rest of a dlopen message depends on the system's dynamic linker, so only its start is
    // compared.
    if (c.error.ends_with(": "))
      EXPECT_TRUE(result.error.starts_with(c.error)) << c.name << ": " << result.error;
    else
      EXPECT_EQ(result.error, c.error) << c.name;
  }
  EXPECT_TRUE(loader.LoadedModules().empty());
  EXPECT_EQ(OpenFileCount(), filesBefore);
}

TEST_F(ModuleLoaderTest, RefusesAnotherAbiVersionAndLoadsTheNextImageCorrectly) {
  // This image stays mapped after the refusal. dlopen returns a library it already has when the
  // new file looks like the same one, and the second load would then meet ABI 3 again.
  ModuleLoader::Result result = loader.Load(ReadBytes(TEST_MODULE_ABI));
  EXPECT_FALSE(result);
  EXPECT_EQ(result.error, "ModuleLoader: ABI 3 not supported (expects 1)");
  EXPECT_TRUE(loader.LoadedModules().empty());

  // The refused image cannot be unloaded; a later image must not be taken for it.
  EXPECT_EQ(LoadOk(TEST_MODULE_A).Name(), "TestModule");
}

TEST(ModuleLoaderInstanceTest, TheProcessLoaderIsOneLoader) {
  ModuleLoader& loader = ModuleLoader::Instance();
  EXPECT_EQ(&loader, &ModuleLoader::Instance());
  ModuleLoader::Result result = loader.Load(ReadBytes(TEST_MODULE_B));
  ASSERT_TRUE(result) << result.error;
  // Find returns the first module of that name, so this holds only if no OtherModule was loaded
  // into the shared loader earlier in the process.
  EXPECT_EQ(ModuleLoader::Instance().Find("OtherModule"), result.module);
}

}  // namespace
}  // namespace Engine
