#pragma once
// CommonSlotSymbol: the symbol of the reels the builders make. Its parts (images, scene objects,
// texts) are listed in the scene data through small template records that pair a name with a
// part; when the component is created it registers them in one map per kind, and the game code
// looks them up by name. The maps hold references only; the parts belong to the symbol's tree.
//
// A name given twice within one kind is refused with std::invalid_argument when the component
// is created; the entries after it in this component are then not registered.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Object.h"
#include "engine/core/Transform.h"
#include "engine/loop/Script.h"
#include "engine/platform/Export.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextLabel.h"

namespace Orvane {

struct ORVANE_API SymbolIconTemplate {
  std::string iconName;
  Engine::Ref<Engine::Image> icon;
};

struct ORVANE_API SymbolGameObjectTemplate {
  std::string gameObjectName;
  Engine::Ref<Engine::GameObject> _gameoObject;
};

struct ORVANE_API SymbolTxtTemplate {
  std::string txtName;
  Engine::Ref<Engine::TextLabel> txt;  // the text renderer's UI text
};

struct ORVANE_API SymbolTextOldTemplate {
  std::string textOldName;
  Engine::Ref<Engine::Text> textOld;  // the legacy UI text
};

class ORVANE_API CommonSlotSymbol : public Engine::Script {
 public:
  int32_t commonSlotSymblId = 0;  // instance id of the symbol's scene object; set when created
  int32_t reelIndex = 0;          // the reel the symbol belongs to; game code only
  std::vector<SymbolIconTemplate> imagesConfig;          // scene data
  std::vector<SymbolGameObjectTemplate> gameObjectsConfig;  // scene data
  std::vector<SymbolTxtTemplate> txtsConfig;             // scene data
  std::vector<SymbolTextOldTemplate> textsOldConfig;     // scene data
  // Filled from the four arrays when the component is created; later changes to them are not seen.
  std::unordered_map<std::string, Engine::Ref<Engine::Image>> imageDict;
  std::unordered_map<std::string, Engine::Ref<Engine::GameObject>> gameObjectDict;
  std::unordered_map<std::string, Engine::Ref<Engine::TextLabel>> txtDict;
  std::unordered_map<std::string, Engine::Ref<Engine::Text>> textOldDict;

  // The part registered under `name`, or none.
  Engine::Ref<Engine::Image> GetImage(const std::string& name) const;
  Engine::Ref<Engine::TextLabel> GetTxt(const std::string& name) const;
  Engine::Ref<Engine::Text> GetTextOld(const std::string& name) const;
  Engine::Ref<Engine::GameObject> GetGameObject(const std::string& name) const;
  // The transform of the object registered under `name` in gameObjectDict, or nullptr.
  Engine::Transform* GetTransform(const std::string& name) const;
  int32_t GetId() const { return commonSlotSymblId; }
  void SetReelIndex(int32_t value) { reelIndex = value; }
  int32_t GetReelIndex() const { return reelIndex; }

  void Fields(Engine::FieldVisitor& v) override;

 protected:
  void Awake() override;
};

}  // namespace Orvane
