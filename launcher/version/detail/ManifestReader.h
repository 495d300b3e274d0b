#pragma once
// Reads a manifest text into a new VersionInfo: what GloablVersionTool's readers do (its header
// describes the text, the rows a read keeps, refuses and fails on).
//
// A large text whose rows hold no quote at all is read in parts side by side on the thread pool
// (each part a run of whole lines after the version line), with the result, the log lines and
// the error of the serial read: rows in file order, refused rows logged in order by the calling
// thread, the earliest bad row's error with its line number, nothing after an empty line. A text
// with a quote anywhere after its first line, a small one, and a build without threads are read
// line by line.

#include <cstddef>
#include <memory>
#include <string_view>

#include "engine/platform/Export.h"
#include "launcher/version/VersionInfo.h"
#include "launcher/version/storage/detail/RowStore.h"

namespace Orvane {

struct ORVANE_API ManifestReadOptions {
  size_t parallelFrom = size_t{1} << 20;  // text bytes from which a read may go in parts
  size_t partBytes = 0;                   // about how long a part is; 0: from the text and the pool
  size_t* partsRead = nullptr;            // when set, receives the parts read side by side (0: serial)
  // Cores the process must have to read in parts: on one, the parts would only take turns and
  // the line count before them would cost more than it saves. Tests set 1.
  int minCores = 2;
};

class ORVANE_API ManifestReader {
 public:
  ManifestReader() = delete;

  // Reads the text that `rows` holds (its rows are made in place there, so a text is read only
  // once) into a new manifest, stored in `field` as soon as its first line is read; `local`
  // gives three-field rows the manifest's version, else the empty one. Absent, and `field`
  // untouched, when there is no first record (logged with `source`). A bad row throws
  // std::runtime_error ("versions.csv line 7: ...") with `field` holding the rows before it.
  static std::shared_ptr<VersionInfo> Read(RowStore& rows, bool local,
                                           std::shared_ptr<VersionInfo>& field,
                                           std::string_view source,
                                           const ManifestReadOptions& options = {});
};

}  // namespace Orvane
