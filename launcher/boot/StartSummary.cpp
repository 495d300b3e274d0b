#include "launcher/boot/detail/StartSummary.h"

namespace Orvane {

std::string StartSummary::Line(const std::string& ran, const std::string& failure) const {
  std::string line = "update check: " + (asked.empty() ? std::string("not run") : asked);
  if (!asked.empty()) {
    if (!checked) {
      line += ": not ended";
    } else if (!taken) {
      line += ": no update: " + (cause.empty() ? std::string("no release was taken") : cause);
    } else if (contentOnly) {
      line += ": took " + version + " (content only: code updates are off)";
    } else if (!moduleWanted) {
      line += ": took " + version + " (its module is the one in use)";
    } else if (!downloadError.empty()) {
      line += ": took " + version + ", but its module was not downloaded: " + downloadError;
    } else {
      line += ": took " + version;
    }
    if (taken && !rollout.empty()) line += " (" + rollout + ")";
    if (retries > 0) line += " (" + std::to_string(retries) + (retries == 1 ? " request" : " requests") + " asked again)";
  }
  if (!moduleNote.empty()) line += "; " + moduleNote;
  line += failure.empty() ? "; ran " + ran : "; no module ran: " + failure;
  return line;
}

Engine::LogType StartSummary::Level(bool ranDownloaded, bool moduleRan) const {
  if (!moduleRan) return Engine::LogType::Error;
  if (!taken || (moduleWanted && !ranDownloaded) || !moduleNote.empty()) return Engine::LogType::Warning;
  return Engine::LogType::Log;
}

}  // namespace Orvane
