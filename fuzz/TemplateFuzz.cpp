// Templates from JSON text: the shape check, then Instantiate with a component of every field
// kind (and the engine's own components, linked in with their folders). A tree that instantiates
// must write back (TemplateWriter) to a template that instantiates again.

#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "engine/bundle/Template.h"
#include "engine/bundle/TemplateWriter.h"
#include "engine/core/Fields.h"
#include "engine/core/Scene.h"
#include "engine/loop/Script.h"

namespace {

// The values have a gap: 1 and 2 lie between the enumerators and name neither.
enum class Mode { Idle = 0, Spin = 3 };

// Beside the plain values and lists, it holds references to an object, to its own type and to an
// engine component, so input can link the objects of a tree to each other.
class FuzzPanel : public Engine::Script {
 public:
  bool flag = false;
  int32_t count = 0;
  float speed = 0;
  double precise = 0;
  std::string label;
  Engine::Vector2 size;
  Engine::Vector3 offset;
  Engine::Quaternion turn;
  Engine::Color tint;
  std::vector<std::string> words;
  std::vector<float> weights;
  std::vector<int32_t> ids;
  Engine::Ref<Engine::GameObject> target;
  Engine::Ref<FuzzPanel> peer;
  Engine::Ref<Engine::Transform> place;
  std::vector<Engine::Ref<Engine::GameObject>> items;
  Mode mode = Mode::Idle;

  void Fields(Engine::FieldVisitor& v) override {
    v.Field("flag", flag);
    v.Field("count", count);
    v.Field("speed", speed);
    v.Field("precise", precise);
    v.Field("label", label);
    v.Field("size", size);
    v.Field("offset", offset);
    v.Field("turn", turn);
    v.Field("tint", tint);
    v.Field("words", words);
    v.Field("weights", weights);
    v.Field("ids", ids);
    v.Field("target", target);
    v.Field("peer", peer);
    v.Field("place", place);
    v.Field("items", items);
    v.Field("mode", mode);
  }
};

ORVANE_REGISTER_COMPONENT(FuzzPanel);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::QuietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = Engine::Template::Parse(Fuzz::Text(data, size), "fuzz");
  if (!parsed) {
    Fuzz::Check(parsed.error.starts_with("Template: "), "a refused template names no reason");
    return 0;
  }
  const Engine::Template& original = **parsed;
  auto again = Engine::Template::FromJson(original.ToJson(), "fuzz");
  // The comparison is between two ToJson results, not with the input, whose spacing and layout
  // need not survive parsing.
  Fuzz::Check(static_cast<bool>(again) && (*again)->ToJson() == original.ToJson(), "a template does not read back its own form");

  // A template that parsed may still be refused here; that is accepted as long as no object stays
  // behind.
  auto instance = original.Instantiate();
  if (instance) {
    Fuzz::Check(static_cast<bool>(*instance), "an instance that is gone at once");
    auto written = Engine::TemplateWriter::Write(**instance);
    // Write may refuse a tree too, but what it does write has to load and instantiate.
    if (written) {
      auto copy = Engine::Template::FromJson(*written, "copy");
      Fuzz::Check(static_cast<bool>(copy), "a written tree is refused");
      // The second tree is built while the first is still in the scene.
      auto second = (*copy)->Instantiate();
      Fuzz::Check(static_cast<bool>(second), "a written tree does not instantiate");
    }
  } else {
    // The count covers the whole scene, so zero can be expected only because each run that
    // instantiates ends with Clear.
    Fuzz::Check(Engine::Scene::objectCount() == 0, "a failed Instantiate leaves objects behind");
  }
  // The scene outlives this call; without clearing, objects of one input would be counted in the
  // next.
  Engine::Scene::Clear();
  return 0;
}
