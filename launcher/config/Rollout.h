#pragma once
// Rollout: a release offered to a share of installs, as its release statement states it:
//
//   "rollout":{"percent":1,"over":"1.0.1","schedule":[{"at":1766591747,"percent":10},
//                                                     {"at":1766764547,"percent":100}]}
//
// Each install draws a random id once (install-id in its data folder). It takes the release when
// Bucket(id, version), a number from 0 to 9999 that the id and the version alone decide, is below
// the percentage times 100; otherwise it keeps, or goes back to, the release `over` names. The
// percentage is `percent` until the first step of the schedule whose time has come (the device's
// clock), then that step's: a rollout advances on a static server without anyone publishing
// again. Lowering it moves exactly the installs above it back to `over`: a downgrade the
// statement itself authorises, and the only one the rollback floor lets through.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/Export.h"

namespace Orvane {

struct ORVANE_API RolloutStep {
  int64_t at = 0;       // seconds since 1970 UTC
  int32_t percent = 0;  // 0 to 100 from then on

  template <class M>
  void Map(M& m) {
    m("at", at);
    m("percent", percent);
  }
};

struct ORVANE_API Rollout {
  static constexpr int32_t Buckets = 10000;

  int32_t percent = 100;              // 0 to 100: the share of installs that take the release now
  std::string over;                   // the release the others keep or go back to
  std::vector<RolloutStep> schedule;  // later shares, in time order

  template <class M>
  void Map(M& m) {
    m("percent", percent);
    m("over", over);
    m("schedule", schedule);
  }

  // The share at `now`.
  int32_t PercentAt(int64_t now) const;
  // An install's place among the buckets for a release: the first 8 bytes of SHA-256(id "/"
  // version), modulo Buckets.
  static int32_t Bucket(std::string_view installId, std::string_view version);
  // True when the install takes the release at `now`.
  bool Takes(std::string_view installId, std::string_view version, int64_t now) const {
    return Bucket(installId, version) < PercentAt(now) * (Buckets / 100);
  }
  // "" when the rollout is sound (percentages 0 to 100, a release to go back to, steps in time
  // order); the fault otherwise.
  std::string Fault(std::string_view version) const;
};

}  // namespace Orvane
