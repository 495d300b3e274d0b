// A module update as a patch beside the plain download (ModuleFetch::Download, the launcher's own
// path), for deltas_bench.sh:
//
//   bench_delta_fetch make DIR MIB
//       writes two module bundles of MIB MiB of code-like bytes, the second the first with a few
//       small changes: DIR/old (the module a launcher holds), and below DIR/www what a release
//       serves of the second: hotupdatedll, delta/hotupdatedll.<old md5>-<new md5>.patch and
//       delta/hotupdatedll.<new md5>.zst (orvane-publish's zstd settings). Prints
//       "new <md5> <size>", "patch <size>", "compressed <size>" and "made <seconds>".
//   bench_delta_fetch fetch BASE DIR DATA WAY
//       the data folder DATA holding DIR/old as its stored module (its local manifest row says
//       so), downloads the module of DIR/www (served at BASE) the way WAY: "patch" (the release's
//       patch index in use: the patch from the stored module, applied as it arrives) or "plain"
//       (no deltas: the file itself); checked (size, MD5, bundle), stored (flushed, renamed).
//       Prints "ms <wall-clock milliseconds>", "md5 <MD5 of the stored file>", "way <how it
//       came>" and "peak <MiB>": the most memory the process held during the download beyond
//       what it held before (peak resident set, reset just before), and "cap <MiB>": the
//       decoder's memory cap.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/bundle/BundleWriter.h"
#include "engine/core/GameObject.h"
#include "engine/data/Digest.h"
#include "engine/loop/Application.h"
#include "engine/loop/Script.h"
#include "engine/net/Transport.h"
#include "engine/platform/AtomicFile.h"
#include "engine/platform/File.h"
#include "engine/platform/Log.h"
#include "engine/platform/Platform.h"
#include "launcher/boot/detail/ModuleFetch.h"
#include "launcher/config/PatchIndex.h"
#include "launcher/config/ReleaseFormat.h"
#include "launcher/fetch/DeltaCodec.h"
#include "launcher/fetch/RowFetch.h"
#include "launcher/version/GloablVersionTool.h"
#include "launcher/version/storage/VersionFileInfo.h"

namespace {

namespace fs = std::filesystem;
namespace Format = Orvane::ReleaseFormat;

class Host : public Engine::Script {};

std::span<const uint8_t> Bytes(std::string_view text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }

// Code-like bytes: a few common instruction bytes, and every seventh byte anything.
std::string Code(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string code(size, '\0');
  for (char& c : code) {
    const uint32_t v = random();
    c = static_cast<char>(v % 7 == 0 ? v >> 8 : "\x48\x89\xe5\x0f\x1f\xc3\x90"[v % 7]);
  }
  return code;
}

std::string Bundle(const std::string& image) {
  Engine::BundleWriter writer;
  writer.deflate = false;  // as orvane-publish makes a module bundle
  writer.AddText(Format::ModuleAsset, image);
  std::vector<uint8_t> bytes = writer.Write();
  return std::string(bytes.begin(), bytes.end());
}

int Make(const fs::path& dir, long mib) {
  const std::string oldImage = Code(static_cast<size_t>(mib) << 20, 64);
  std::string newImage = oldImage;
  // A few small changes: a function grows, two constants change.
  newImage.insert(newImage.size() / 2, "\x48\x89\xe5\x90\x90\x90\xc3\x0f\x1f\x44\x00\x00\x48\x89\xe5\xc3");
  newImage[newImage.size() / 5] ^= 0x01;
  newImage[newImage.size() * 4 / 5] ^= 0x10;
  const std::string oldBundle = Bundle(oldImage), newBundle = Bundle(newImage);
  const std::string oldMd5 = Engine::Digest::Md5Hex(oldBundle), md5 = Engine::Digest::Md5Hex(newBundle);
  fs::create_directories(dir / "www" / Format::DeltaFolder);
  Engine::WriteFileAtomic((dir / "old").string(), oldBundle);
  Engine::WriteFileAtomic((dir / "www" / Format::ModuleBundle).string(), newBundle);
  const auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> patch = Orvane::DeltaCodec::MakePatch(Bytes(oldBundle), Bytes(newBundle));
  const double made = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::vector<uint8_t> copy = Orvane::DeltaCodec::Compress(Bytes(newBundle));
  Engine::WriteFileAtomic((dir / "www" / Format::PatchFile(Format::ModuleBundle, oldMd5, md5)).string(), patch);
  Engine::WriteFileAtomic((dir / "www" / Format::CompressedFile(Format::ModuleBundle, md5)).string(), copy);
  std::printf("new %s %zu\npatch %zu\ncompressed %zu\nmade %.1f\n", md5.c_str(), newBundle.size(), patch.size(),
              copy.size(), made);
  return 0;
}

// A line of /proc/self/status, in KiB.
long StatusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

int Fetch(const std::string& base, const fs::path& dir, const std::string& data, const std::string& way) {
  const std::string oldBundle = Engine::ReadWholeFile((dir / "old").string());
  const std::string newBundle = Engine::ReadWholeFile((dir / "www" / Format::ModuleBundle).string());
  const std::string oldMd5 = Engine::Digest::Md5Hex(oldBundle), md5 = Engine::Digest::Md5Hex(newBundle);
  fs::remove_all(data);
  fs::create_directories(data + "/package");
  Engine::Platform::persistentDataPath(data);
  Engine::Platform::packageDataPath(data + "/package");
  Engine::WriteFileAtomic(data + "/" + Format::ModuleBundle, oldBundle);
  Engine::WriteFileAtomic(data + "/" + Format::ManifestFile,
                          "1.0.1\n" + std::string(Format::ModuleBundle) + "," + oldMd5 + "," +
                              std::to_string(oldBundle.size()) + ",1.0.1\n");
  Orvane::GloablVersionTool::ReadLocalVersion(data);
  if (way == "patch") {
    Orvane::PatchIndex index;
    index.version = "1.0.2";
    index.rows.push_back({Format::ModuleBundle, md5, newBundle.size(),
                          fs::file_size(dir / "www" / Format::CompressedFile(Format::ModuleBundle, md5)),
                          {{oldMd5, fs::file_size(dir / "www" / Format::PatchFile(Format::ModuleBundle, oldMd5, md5))}}});
    Orvane::RowFetch::UseDeltas(std::make_shared<Orvane::PatchIndex>(*Orvane::PatchIndex::Read(index.Text())), base);
  }
  Engine::Log::SetStderrMinimum(Engine::LogType::Warning);
  std::string came = "plain file";
  const int sink = Engine::Log::AddSink([&](const Engine::LogEntry& e) {
    const std::string prefix = std::string(Format::ModuleBundle) + ": came as a ";
    if (e.message.rfind(prefix, 0) == 0) came = e.message.substr(prefix.size(), e.message.find(',') - prefix.size());
  });
  Engine::Application::UseManualClock();
  Host* host = Engine::GameObject::Create("Host").AddComponent<Host>();
  Orvane::ModuleFetch fetch;
  auto row = std::make_shared<Orvane::VersionFileInfo>(Format::ModuleBundle, md5, newBundle.size(), "");
  bool done = false;
  const long before = StatusKiB("VmRSS:");
  if (int fd = ::open("/proc/self/clear_refs", O_WRONLY); fd >= 0) {  // "5": the peak starts again from now
    if (::write(fd, "5", 1) != 1) std::fprintf(stderr, "bench_delta_fetch: the peak could not be reset\n");
    ::close(fd);
  }
  const auto start = std::chrono::steady_clock::now();
  host->StartCoroutine(fetch.Download(row, base, "", [&] { done = true; }));
  while (!done) {
    Engine::Transport::Instance().Wait(10);
    Engine::Application::Step(0.02);
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const long peak = StatusKiB("VmHWM:");
  Engine::Log::RemoveSink(sink);
  std::printf("ms %.1f\nmd5 %s\nway %s\npeak %.1f\ncap %d\n", ms,
              Engine::Digest::Md5FileHex(data + "/" + Format::ModuleBundle).c_str(), came.c_str(),
              (peak - before) / 1024.0, (1 << Orvane::DeltaDecoder::DefaultWindowLogMax) >> 20);
  Engine::Application::Reset();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "make") return Make(args[1], std::atol(args[2].c_str()));
  if (args.size() == 5 && args[0] == "fetch" && (args[4] == "patch" || args[4] == "plain"))
    return Fetch(args[1], args[2], args[3], args[4]);
  std::fprintf(stderr, "usage: bench_delta_fetch make DIR MIB | fetch BASE DIR DATA patch|plain\n");
  return 2;
}
