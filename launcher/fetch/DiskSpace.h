#pragma once
// DiskSpace: room on the data folder's file system before a download starts, so that a full disk
// is a clear refusal up front rather than a write that fails half way (and a part file that
// fills what little was left).

#include <cstdint>
#include <optional>
#include <string>

#include "engine/platform/Export.h"

namespace Orvane::DiskSpace {

// What is kept free beside a download: the files the launcher writes after it (its manifest,
// its record) and the file system's own needs. 1 MiB plus a sixteenth of the download.
ORVANE_API uint64_t Margin(uint64_t bytes);
// Bytes an unprivileged writer may still use on the file system of `folder`; none when it
// cannot be asked.
ORVANE_API std::optional<uint64_t> Free(const std::string& folder);
// "" when `folder` has room for `bytes` and the margin (or its room cannot be asked: the write
// then tells); otherwise why not, with the figures.
ORVANE_API std::string Shortfall(const std::string& folder, uint64_t bytes);

}  // namespace Orvane::DiskSpace
