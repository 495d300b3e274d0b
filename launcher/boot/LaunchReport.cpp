/*
 * Holds the process-wide launch report, in which the first failure stays.
 */
#include "launcher/boot/detail/LaunchReport.h"

LaunchReport& LaunchReport::Get() {
  static LaunchReport report;
  return report;
}

void LaunchReport::Fail(std::string reason) {
  if (Get().failure.empty()) Get().failure = std::move(reason);
}
