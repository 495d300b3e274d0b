// bundle: files -> one asset bundle.

#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/bundle/BundleWriter.h"
#include "engine/data/JsonRecord.h"
#include "tools/publish/Commands.h"
#include "tools/publish/Inputs.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/StartScreen.h"

namespace Orvane::Publish {

// Items are split, read and checked one at a time, and the writer collects them in memory. Writing
// starts only after the last item has passed, so a bad item stops the command before the output
// folder or file is touched.
void RunBundle(const BundleOptions& options) {
  Engine::BundleWriter writer;
  for (const BundleItem& item : options.items) {
    const char* option = item.kind == BundleItem::Kind::Text      ? "--text"
                         : item.kind == BundleItem::Kind::Texture ? "--texture"
                                                                  : "--template";
    auto [name, path] = SplitNamePath(option, item.argument);
    const std::string source = std::string(option) + " " + item.argument;
    std::vector<uint8_t> bytes = ReadInput(option, path);
    try {
      switch (item.kind) {
        case BundleItem::Kind::Text:
          writer.AddText(name, std::move(bytes));
          break;
        case BundleItem::Kind::Texture:
          if (!IsPicture(bytes)) throw PublishError(source + ": not a PNG or JPEG picture");
          writer.AddTexture(name, std::move(bytes));
          break;
        case BundleItem::Kind::Template: {
          std::string why;
          nlohmann::json tree =
              Engine::ParseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &why);
          // A failed parse comes back as a discarded value with its cause in `why`, so it is
          // tested before the tree reaches the writer.
          if (tree.is_discarded()) throw PublishError(source + ": not valid JSON (" + why + ")");
          writer.AddTemplate(name, tree);
          break;
        }
      }
    } catch (const std::invalid_argument& e) {
      // PublishError derives from std::runtime_error, so the ones thrown above pass this handler
      // unchanged. A std::invalid_argument gets the option and argument put in front.
      throw PublishError(source + ": " + e.what());
    }
  }
  // A bare file name such as "ui.bundle" has no parent path, so there is no folder to make.
  if (options.out.has_parent_path()) MakeFolder("--out", options.out.parent_path());
  writer.WriteFile(options.out.string());
  std::printf("bundle: wrote %s (%zu assets)\n", options.out.c_str(), writer.size());
}

}  // namespace Orvane::Publish
