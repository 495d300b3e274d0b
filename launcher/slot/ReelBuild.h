#pragma once
// The grid-building steps both reel builders share (SlotCommonCreator, VantorReelCreator). Each
// builder supplies its own templates and what it does to every clone it makes (the themed one
// links clones back to itself). Internal to the reel kit.

#include <cstdint>
#include <string>

#include "engine/core/Fields.h"
#include "engine/core/GameObject.h"
#include "engine/core/Object.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Transform.h"

namespace Orvane::ReelBuild {

// The UI rectangle `part` sits on; a template that is not a UI object cannot be measured.
inline const Engine::RectTransform& RectOf(const Engine::Component& part, const char* field) {
  const auto* rect = dynamic_cast<const Engine::RectTransform*>(&part.transform());
  if (!rect)
    throw Engine::MissingReferenceError(std::string("MissingReferenceError: ") + field +
                                        " has no UI rectangle to measure");
  return *rect;
}

// Clones, names, shows and places one object under `parent` (world placement kept while moving).
template <class T>
T& Place(const T& original, Engine::Transform* parent, const std::string& name, Engine::Vector3 local) {
  T& clone = Engine::Instantiate(original);
  clone.transform().SetParent(parent, true);
  clone.gameObject().name(name);
  clone.gameObject().SetActive(true);
  clone.transform().localPosition(local);
  return clone;
}

// Fills `reel` with `count` clones of `symbolTemplate`, Symbol_1 at the bottom. Each new symbol
// becomes the reel's first child, so lower symbols draw over higher ones; `list` runs bottom to
// top. `made` sees each clone before it is placed.
template <class Reel, class Sym, class Made>
void AddSymbols(Reel& reel, const Sym& symbolTemplate, int32_t count, float symbolHight, Made made) {
  for (int32_t j = 0; j < count; ++j) {
    Sym& clone = Engine::Instantiate(symbolTemplate);
    made(clone);
    clone.transform().SetParent(&reel.transform(), true);
    clone.transform().SetAsFirstSibling();
    clone.gameObject().name("Symbol_" + std::to_string(j + 1));
    clone.gameObject().SetActive(true);
    clone.transform().localPosition({0, static_cast<float>(j) * symbolHight, 0});
    reel.list.push_back(&clone);
  }
}

// The whole grid: the reel template goes under the builder as "Reel_1" at the origin, then
// `reelCount` clones of it are laid out left to right under `ReelParent`, W (the reel template's
// width) apart, each filled through the builder's AddSymbol with cells H (the symbol template's
// height) tall. `made` sees each reel clone before it is filled.
template <class Builder, class Made>
void Create(Builder& builder, Made made) {
  auto& reelTemplate = *builder.reelTemplate;
  reelTemplate.transform().SetParent(&builder.transform(), true);
  reelTemplate.gameObject().name("Reel_1");
  reelTemplate.transform().localPosition({0, 0, 0});
  const float h = RectOf(*builder.symbolTemplate, "symbolTemplate").rect().height;
  const float w = RectOf(reelTemplate, "reelTemplate").rect().width;
  for (int32_t i = 0; i < builder.reelCount; ++i) {
    auto& clone = Place(reelTemplate, builder.ReelParent.Get(), "Reel_" + std::to_string(i + 1),
                        {w * static_cast<float>(i), 0, 0});
    made(clone);
    builder.AddSymbol(&clone, h);
  }
}

}  // namespace Orvane::ReelBuild
