/*
 * Lays out a reel's symbols around the middle one and slides the whole reel down by one symbol.
 * Init places the symbols within the reel, while Play moves only the reel's own transform. Play
 * relies on the cell height, duration and curve that Init copies, so Init normally comes first.
 */
#include "launcher/slot/SlotReelConfig.h"

#include <stdexcept>
#include <string>

#include "engine/anim/Tween.h"
#include "engine/core/Fields.h"
#include "engine/core/Transform.h"
#include "launcher/slot/SlotFields.h"

namespace Orvane {

ORVANE_REGISTER_COMPONENT(SlotReelConfig);

namespace {

void Place(Symbol& symbol, float y, float width, float height) {
  symbol.transform().localPosition(Engine::Vector3{0, y, 0});
  symbol.SetHight(width, height);
}

}  // namespace

void SlotReelConfig::Init() {
  if (!reelMgr) throw Engine::MissingReferenceError("SlotReelConfig: Init needs reelMgr");
  if (symbls.empty()) throw std::out_of_range("SlotReelConfig: Init needs at least one symbol");
  const SlotReelMgr& mgr = *reelMgr;
  // The curves are shared with the manager, while the numbers below are separate copies.
  startCurve = mgr.startCurve;
  loopCurve = mgr.loopCurve;
  wild3Curve = mgr.wild3Curve;
  startSpeed = mgr.startSpeed;
  loopSpeed = mgr.loopSpeed;
  endSpeed = mgr.endSpeed;
  symbolHeight = mgr.symbolHeight;
  symbolWidth = mgr.symbolWidth;

  // Integer division: 5 symbols and 4 symbols both give 2, so an even count has one more symbol
  // below the middle than above.
  const size_t m = symbls.size() / 2;
  const float h = symbolHeight;
  Place(*symbls[m], 0, symbolWidth, h);
  // The cell counts are summed in floats in the order of each loop, then scaled by h.
  float cells = 0;
  // Testing before decrementing lets the unsigned index stop after 0 without wrapping. Going down,
  // each symbol is offset by its own cells as well as those between it and the middle.
  for (size_t i = m; i-- > 0;) {
    cells += static_cast<float>(symbls[i]->symbolMultpl);
    Place(*symbls[i], -h * cells, symbolWidth, h);
  }
  cells = 0;
  // Going up, the offset grows by the cells of the symbol beneath. With h 100 and symbolMultpl 1,
  // 2, 1, the positions are -100, 0 and 200.
  for (size_t i = m + 1; i < symbls.size(); ++i) {
    cells += static_cast<float>(symbls[i - 1]->symbolMultpl);
    Place(*symbls[i], h * cells, symbolWidth, h);
  }
}

void SlotReelConfig::Play() {
  if (symbls.size() < 2)
    throw std::out_of_range("SlotReelConfig: Play needs at least two symbols, has " + std::to_string(symbls.size()));
  const float distance = -(static_cast<float>(symbls[1]->symbolMultpl) * symbolHeight);
  if (!startCurve || startCurve->keys().empty()) return;
  // Written as a negation so that a NaN duration also takes this branch.
  if (!(startSpeed > 0)) {
    // No time to ease over: the reel lands where the curve ends.
    Engine::Transform& reel = transform();
    Engine::Vector3 at = reel.localPosition();
    at.y += distance * startCurve->Evaluate(startCurve->lastKeyTime());
    reel.localPosition(at);
    return;
  }
  // Relative, so distance is added to the reel's current height instead of being a target.
  Engine::Tween::LocalMoveY(transform(), distance, startSpeed).SetRelative().SetEase(*startCurve);
}

void SlotReelConfig::Fields(Engine::FieldVisitor& v) {
  v.Field("reelMgr", reelMgr);
  v.Field("symbls", symbls);
  v.Field("symbolHeight", symbolHeight);
  v.Field("symbolWidth", symbolWidth);
  v.Field("startSpeed", startSpeed);
  v.Field("loopSpeed", loopSpeed);
  v.Field("endSpeed", endSpeed);
  v.Field("startCurve", SharedCurveField(startCurve));
  v.Field("loopCurve", SharedCurveField(loopCurve));
  v.Field("wild3Curve", SharedCurveField(wild3Curve));
  v.Field("endCurve", SharedCurveField(endCurve));
  v.Field("index", index);
}

}  // namespace Orvane
