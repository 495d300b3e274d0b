/*
 * Gives access by name to the parts of a slot symbol: images, scene objects and two kinds of text.
 * Fields exchanges the lists of named parts with the scene data, Awake copies them into one map
 * per kind, and the getters search only those maps. Lookups therefore find nothing before Awake
 * has run, and later changes to the lists go unseen.
 */
#include "launcher/slot/CommonSlotSymbol.h"

#include <stdexcept>

#include "engine/core/Fields.h"
#include "launcher/slot/SlotFields.h"

namespace Orvane {

ORVANE_REGISTER_COMPONENT(CommonSlotSymbol);

namespace {

// Uses find rather than operator[], so asking for an unknown name adds no entry and works on a
// const map. The result is then an empty reference.
template <class Map>
typename Map::mapped_type Lookup(const Map& map, const std::string& name) {
  auto found = map.find(name);
  if (found == map.end()) return nullptr;
  return found->second;
}

// emplace does not overwrite, so a repeated name is detected here and refused instead of hiding
// the first part.
template <class Map>
void Register(Map& map, const std::string& name, const typename Map::mapped_type& part) {
  if (!map.emplace(name, part).second)
    throw std::invalid_argument("CommonSlotSymbol: the name \"" + name + "\" is registered twice");
}

}  // namespace

// The order matters when a name repeats: the exception leaves the entries before it registered,
// and the kinds that follow stay empty. Names need to be unique only within a kind, so an image
// and a text may share one.
void CommonSlotSymbol::Awake() {
  // Replaces whatever value the field held with this object's instance id.
  commonSlotSymblId = gameObject().GetInstanceID();
  for (const SymbolIconTemplate& entry : imagesConfig) Register(imageDict, entry.iconName, entry.icon);
  for (const SymbolGameObjectTemplate& entry : gameObjectsConfig)
    Register(gameObjectDict, entry.gameObjectName, entry._gameoObject);
  for (const SymbolTxtTemplate& entry : txtsConfig) Register(txtDict, entry.txtName, entry.txt);
  for (const SymbolTextOldTemplate& entry : textsOldConfig) Register(textOldDict, entry.textOldName, entry.textOld);
}

Engine::Ref<Engine::Image> CommonSlotSymbol::GetImage(const std::string& name) const { return Lookup(imageDict, name); }
Engine::Ref<Engine::TextLabel> CommonSlotSymbol::GetTxt(const std::string& name) const { return Lookup(txtDict, name); }
Engine::Ref<Engine::Text> CommonSlotSymbol::GetTextOld(const std::string& name) const {
  return Lookup(textOldDict, name);
}
Engine::Ref<Engine::GameObject> CommonSlotSymbol::GetGameObject(const std::string& name) const {
  return Lookup(gameObjectDict, name);
}

// Both an unknown name and an entry whose reference is empty give nullptr, as the object is tested
// before its transform is taken.
Engine::Transform* CommonSlotSymbol::GetTransform(const std::string& name) const {
  Engine::Ref<Engine::GameObject> object = Lookup(gameObjectDict, name);
  return object ? &object->transform() : nullptr;
}

// The maps are not visited, since Awake builds them from these lists. `at` is the prefix that sets
// one list entry's fields apart from another's.
void CommonSlotSymbol::Fields(Engine::FieldVisitor& v) {
  v.Field("commonSlotSymblId", commonSlotSymblId);
  v.Field("reelIndex", reelIndex);
  RecordListField(v, "imagesConfig", imagesConfig, [](Engine::FieldVisitor& f, const std::string& at, SymbolIconTemplate& r) {
    f.Field(at + "iconName", r.iconName);
    f.Field(at + "icon", r.icon);
  });
  RecordListField(v, "gameObjectsConfig", gameObjectsConfig,
                  [](Engine::FieldVisitor& f, const std::string& at, SymbolGameObjectTemplate& r) {
                    f.Field(at + "gameObjectName", r.gameObjectName);
                    f.Field(at + "_gameoObject", r._gameoObject);
                  });
  RecordListField(v, "txtsConfig", txtsConfig, [](Engine::FieldVisitor& f, const std::string& at, SymbolTxtTemplate& r) {
    f.Field(at + "txtName", r.txtName);
    f.Field(at + "txt", r.txt);
  });
  RecordListField(v, "textsOldConfig", textsOldConfig,
                  [](Engine::FieldVisitor& f, const std::string& at, SymbolTextOldTemplate& r) {
                    f.Field(at + "textOldName", r.textOldName);
                    f.Field(at + "textOld", r.textOld);
                  });
}

}  // namespace Orvane
