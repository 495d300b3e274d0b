// inspect: what a bundle's templates hold, as the editor's property panel would show it.

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/Template.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "tools/publish/Commands.h"
#include "tools/publish/Inputs.h"
#include "tools/publish/PublishError.h"

namespace Orvane::Publish {
namespace {

void PrintNode(const Engine::Template::Node& node, int depth) {
  const std::string indent(static_cast<size_t>(depth) * 2, ' ');
  std::printf("%s%s\n", indent.c_str(), node.name.c_str());
  for (const auto& component : node.components) {
    std::unique_ptr<Engine::Component> made = Engine::ComponentRegistry::Create(component.type);
    if (!made) {
      // Without the type its hidden fields cannot be told apart, so none are shown.
      std::printf("%s  %s (type not known to this tool; fields not shown)\n", indent.c_str(), component.type.c_str());
      continue;
    }
    std::printf("%s  %s\n", indent.c_str(), component.type.c_str());
    const std::vector<std::string> listed = Engine::VisibleFieldNames(*made);
    const std::set<std::string, std::less<>> visible(listed.begin(), listed.end());
    if (!component.fields.is_object()) continue;
    for (const auto& [key, value] : component.fields.items()) {
      // A list of references is listed as "key.count" plus its elements and saved as one array.
      if (!visible.contains(key) && !visible.contains(key + ".count")) continue;
      std::printf("%s    %s = %s\n", indent.c_str(), key.c_str(), value.dump().c_str());
    }
  }
  for (const auto& child : node.children) PrintNode(child, depth + 1);
}

}  // namespace

void RunInspect(const InspectOptions& options) {
  auto opened = Engine::AssetBundle::LoadFromMemory(ReadInput("BUNDLE", options.bundle));
  if (!opened) throw PublishError("BUNDLE " + options.bundle.string() + ": " + opened.error);
  Engine::AssetBundle& bundle = **opened;
  for (const std::string& name : bundle.AllAssetNames()) {
    if (bundle.KindOf(name) != Engine::AssetKind::Template) continue;
    std::shared_ptr<Engine::Template> tpl = bundle.LoadTemplate(name);
    if (!tpl) throw PublishError("BUNDLE " + options.bundle.string() + ": template " + name + " could not be read");
    std::printf("template %s\n", name.c_str());
    PrintNode(tpl->root(), 1);
  }
  bundle.Unload(false);
}

}  // namespace Orvane::Publish
