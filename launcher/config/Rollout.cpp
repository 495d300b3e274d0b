/*
 * Places each install in a fixed bucket per release and works out the share due at a given time;
 * Takes compares the two.
 */
#include "launcher/config/Rollout.h"

#include "engine/data/Digest.h"

namespace Orvane {

int32_t Rollout::PercentAt(int64_t now) const {
  int32_t share = percent;
  // The last step due wins, which is right only while the steps are in time order, as Fault
  // requires.
  for (const RolloutStep& step : schedule)
    if (step.at <= now) share = step.percent;
  return share;
}

int32_t Rollout::Bucket(std::string_view installId, std::string_view version) {
  std::string input(installId);
  input += "/";
  input += version;
  const std::string hex = Engine::Digest::Sha256Hex(input);
  uint64_t value = 0;
  // Sixteen hex digits are 8 bytes and fill the 64 bits exactly.
  for (size_t i = 0; i < 16; ++i) {
    const char c = hex[i];
    value = value * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  return static_cast<int32_t>(value % Buckets);
}

std::string Rollout::Fault(std::string_view version) const {
  auto share = [](int32_t p) { return p >= 0 && p <= 100; };
  if (!share(percent)) return "rollout percent " + std::to_string(percent) + " is not 0 to 100";
  if (over.empty()) return "the rollout names no release to go back to";
  if (over == version) return "the rollout goes back to its own release";
  int64_t last = 0;
  for (const RolloutStep& step : schedule) {
    if (!share(step.percent)) return "a rollout step of " + std::to_string(step.percent) + " % is not 0 to 100";
    // Equal times pass, the later entry then winning in PercentAt; a negative first time fails.
    if (step.at < last) return "the rollout's steps are not in time order";
    last = step.at;
  }
  return "";
}

}  // namespace Orvane
