#pragma once
// Staged rollouts as orvane-publish writes them into release statements (launcher/config/Rollout.h).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/config/ConfigData.h"
#include "launcher/config/Rollout.h"
#include "tools/publish/Commands.h"

namespace Orvane::Publish {

// The rollout of `version` (released at `released`) on `channel` a command line asks for: its
// share now, later shares at times from `now`, over the release given or, by default, the
// channel's entry of `list` after `version` (its first, when the list does not name `version`).
// That release must be listed (the timestamp names only listed statements), hold a statement of
// this channel signed by one of `publicKeys`, and be released before `version`. A PublishError
// names what is wrong.
Rollout MakeRollout(const RolloutPlan& plan, const std::filesystem::path& platformFolder,
                    const std::vector<ChannelVersion>& list, int32_t channel, const std::string& version,
                    int64_t released, const std::vector<std::string>& publicKeys, int64_t now);

// "rollout: 1 % over 1.0.1, then 10 % from 2026-01-02 10:00 UTC, 100 % from ...".
std::string DescribeRollout(const Rollout& rollout);

}  // namespace Orvane::Publish
