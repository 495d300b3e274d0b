/*
 * Turns the curve list from the scene data into a map by name at creation, which lookups then
 * read.
 */
#include "launcher/slot/CommonSlotReelCurveConfig.h"

#include <stdexcept>

#include "engine/core/Fields.h"
#include "launcher/slot/SlotFields.h"

namespace Orvane {

ORVANE_REGISTER_COMPONENT(CommonSlotReelCurveConfig);

void CommonSlotReelCurveConfig::Awake() {
  for (const CurVeConfig& entry : curveConfig) {
    // emplace keeps the first entry and reports a repeat: for names a, b, a the third throws, with
    // a and b already registered.
    if (!dict.emplace(entry.curveName, entry.curve).second)
      throw std::invalid_argument("CommonSlotReelCurveConfig: the curve \"" + entry.curveName +
                                  "\" is registered twice");
  }
}

std::shared_ptr<Engine::AnimationCurve> CommonSlotReelCurveConfig::GetAnimationCurve(const std::string& curveName) const {
  auto found = dict.find(curveName);
  // A name registered without a curve also gives none, just like an unknown name.
  return found == dict.end() ? nullptr : found->second;
}

void CommonSlotReelCurveConfig::Fields(Engine::FieldVisitor& v) {
  RecordListField(v, "curveConfig", curveConfig, [](Engine::FieldVisitor& f, const std::string& at, CurVeConfig& r) {
    f.Field(at + "curveName", r.curveName);
    f.Field(at + "curve", SharedCurveField(r.curve));
  });
}

}  // namespace Orvane
