// The launcher's module download (ModuleFetch::Download) on its own, for
// module_download_vs_curl.sh:
//
//   bench_module_fetch make BUNDLE MIB          writes a module bundle of MIB MiB of random image
//                                               bytes; prints "<md5> <size>"
//   bench_module_fetch fetch BASE BUNDLE DATA [KEPT]
//       downloads BASE/hotupdatedll for a row describing BUNDLE (its MD5 and size) into the
//       persistent data folder DATA: transfer, MD5 and size check, bundle check, store (flushed,
//       renamed, folder flushed). KEPT > 0 first leaves the bundle's first KEPT bytes as an
//       interrupted download would. Prints "ms <wall-clock milliseconds of the download>" and
//       "md5 <MD5 of the stored file>".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
#include "launcher/version/storage/VersionFileInfo.h"

namespace {

class Host : public Engine::Script {};

int Make(const std::string& path, long mib) {
  std::string image(static_cast<size_t>(mib) << 20, '\0');
  std::mt19937_64 random(64);
  for (size_t i = 0; i + 8 <= image.size(); i += 8) {
    uint64_t v = random();
    std::memcpy(image.data() + i, &v, 8);
  }
  Engine::BundleWriter writer;
  writer.AddText("HotUpdate.dll", image);
  std::vector<uint8_t> bundle = writer.Write();
  Engine::WriteFileAtomic(path, bundle);
  std::printf("%s %zu\n", Engine::Digest::Md5Hex(bundle).c_str(), bundle.size());
  return 0;
}

int Fetch(const std::string& base, const std::string& bundlePath, const std::string& data, uint64_t kept) {
  const std::string bundle = Engine::ReadWholeFile(bundlePath);
  const std::string md5 = Engine::Digest::Md5Hex(bundle);
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data + "/package");
  Engine::Platform::persistentDataPath(data);
  Engine::Platform::packageDataPath(data + "/package");
  if (kept > 0)
    Engine::WriteFileAtomic(data + "/hotupdatedll." + md5 + ".part", std::string_view(bundle).substr(0, kept));
  Engine::Log::SetStderrMinimum(Engine::LogType::Warning);
  Engine::Application::UseManualClock();
  Host* host = Engine::GameObject::Create("Host").AddComponent<Host>();
  Orvane::ModuleFetch fetch;
  auto row = std::make_shared<Orvane::VersionFileInfo>("hotupdatedll", md5, bundle.size(), "");
  bool done = false;
  const auto start = std::chrono::steady_clock::now();
  host->StartCoroutine(fetch.Download(row, base, "", [&] { done = true; }));
  while (!done) {
    Engine::Transport::Instance().Wait(10);
    Engine::Application::Step(0.02);
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("ms %.1f\nmd5 %s\n", ms, Engine::Digest::Md5FileHex(data + "/hotupdatedll").c_str());
  Engine::Application::Reset();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "make") return Make(args[1], std::atol(args[2].c_str()));
  if ((args.size() == 4 || args.size() == 5) && args[0] == "fetch")
    return Fetch(args[1], args[2], args[3], args.size() == 5 ? std::strtoull(args[4].c_str(), nullptr, 10) : 0);
  std::fprintf(stderr, "usage: bench_module_fetch make BUNDLE MIB | fetch BASE BUNDLE DATA [KEPT]\n");
  return 2;
}
