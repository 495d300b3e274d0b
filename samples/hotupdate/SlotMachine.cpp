#include "samples/hotupdate/SlotMachine.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "engine/anim/Random.h"
#include "engine/core/RectTransform.h"
#include "engine/loop/Routine.h"
#include "engine/loop/Time.h"
#include "engine/platform/Log.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Image.h"
#include "engine/ui/SkeletonGraphic.h"
#include "launcher/boot/LoadHotDataDll.h"
#include "launcher/config/ReleaseFormat.h"
#include "launcher/fetch/RowFetch.h"
#include "launcher/slot/CommonSlotSymbol.h"
#include "launcher/slot/CommonSlotSymbolList.h"
#include "launcher/version/GloablVersionTool.h"
#include "launcher/widgets/SkelecionGraphicUtil.h"

#ifndef HOTUPDATE_VERSION
// Has to be a string literal, because Prefix joins it to its neighbours by literal concatenation.
#define HOTUPDATE_VERSION "0.0.0"
#endif

namespace HotUpdate {

using Engine::GameObject;
using Engine::Log;
using Engine::Ref;
namespace Layout = SlotLayout;

namespace {

const std::string Prefix = "HotUpdate " HOTUPDATE_VERSION ": slot machine: ";

// A cell of a reel's strip: which symbol, and the multiplier a themed symbol shows.
struct StripCell {
  // 0 to 5 index the machine's sprites; 6 is the themed symbol, which has no sprite there and is
  // shown by an object of its own.
  int symbol = 0;
  int multiplier = 1;
};

}  // namespace

// One reel's spin: the reel's cells run down a strip of symbols, `distance` cells in all, along
// the spin curve over `duration` seconds. The cells stand 0 to ReelCells cells above the reel's
// origin (the bottom cell, under the window); a cell that moves below it comes back in on top,
// hidden by the cabinet, showing the strip's next symbol. At rest the window shows strip cells
// distance + 1 … distance + Rows, bottom to top.
class ReelSpin : public Engine::Script {
 public:
  Ref<Orvane::CommonSlotSymbolList> reel;
  std::vector<StripCell> strip;
  // Borrowed from the SlotMachine that built the reel, so that list must outlive the spin.
  const std::vector<std::shared_ptr<Engine::Sprite>>* sprites = nullptr;
  std::shared_ptr<Engine::AnimationCurve> curve;
  int distance = 0;
  float duration = 1;

  void Begin() {
    running_ = true;
    elapsed_ = 0;
  }
  // Also true before the first Begin, so it means "finished" only once the reel has been started.
  bool resting() const { return !running_; }

  // Places the cells for `offset` cells run and gives each the symbol of the strip cell it shows.
  void Place(float offset) {
    // With 5 cells and offset 7, cell 1 gets k = 1 + 5 * ceil(6 / 5) = 11 and stands 4 cells up,
    // while cell 2 gets k = 7 and stands at 0. Together the five cells cover strip cells 7 to 11.
    // As soon as the offset passes 7, cell 2 jumps to k = 12, which is the wrap from bottom to
    // top.
    const int count = reel->GetLength();
    for (int s = 0; s < count; ++s) {
      Orvane::CommonSlotSymbol* cell = reel->GetItem(s).Get();
      if (!cell) continue;
      // The first strip cell at or above the offset among those this cell shows (s, s + count, ...).
      const int k = s + count * static_cast<int>(std::ceil((offset - static_cast<float>(s)) / static_cast<float>(count)));
      cell->transform().localPosition({0, (static_cast<float>(k) - offset) * Layout::CellSide, 0});
      // The clamp covers offsets that reach before the strip's start or past its end: the end cell
      // is repeated instead of indexing outside the vector.
      Show(s, *cell, strip[static_cast<size_t>(std::clamp(k, 0, static_cast<int>(strip.size()) - 1))]);
    }
  }

  // The symbol the cell at `row` of the window (0 on top) shows at rest.
  StripCell AtRest(int row) const { return strip[static_cast<size_t>(distance + Layout::Rows - row)]; }

 protected:
  void Update() override {
    if (!running_) return;
    elapsed_ += Engine::Time::deltaTime();
    const float f = std::min(elapsed_ / duration, 1.0f);
    // The last step uses `distance` itself and skips the curve, so the cells land exactly on the
    // strip cells that AtRest reports.
    if (f >= 1) {
      running_ = false;
      Place(static_cast<float>(distance));
      return;
    }
    Place(static_cast<float>(distance) * (curve ? curve->EvaluateAsEase(f) : f));
  }

 private:
  void Show(int slot, Orvane::CommonSlotSymbol& cell, StripCell shown) {
    // A new slot starts as symbol -1, which no strip cell has, so its first call gets past the
    // comparison below and sets the parts. Later calls return early until the slot's strip cell
    // differs, which spares the image and text from being set on every frame.
    if (shownSlots_.size() <= static_cast<size_t>(slot)) shownSlots_.resize(static_cast<size_t>(slot) + 1, {-1, 0});
    StripCell& was = shownSlots_[static_cast<size_t>(slot)];
    if (was.symbol == shown.symbol && was.multiplier == shown.multiplier) return;
    was = shown;
    Ref<Engine::Image> icon = cell.GetImage(Layout::SymbolIcon);
    Ref<GameObject> themed = cell.GetGameObject(Layout::SymbolThemed);
    const bool isThemed = shown.symbol == Layout::ThemedSymbol;
    if (icon) {
      icon->gameObject().SetActive(!isThemed);
      // The themed symbol must not get here: its number, 6, is one past the last of the six
      // sprites.
      if (!isThemed) icon->sprite((*sprites)[static_cast<size_t>(shown.symbol)]);
    }
    if (themed) themed->SetActive(isThemed);
    if (Ref<Engine::TextLabel> count = cell.GetTxt(Layout::SymbolCount); count && isThemed)
      count->text = "x" + std::to_string(shown.multiplier);
  }

  bool running_ = false;
  float elapsed_ = 0;
  std::vector<StripCell> shownSlots_;
};

Engine::GameObject& SlotMachine::CreateCanvas() {
  GameObject& object = GameObject::Create("SlotMachineCanvas", GameObject::Kind::UI);
  auto* canvas = object.AddComponent<Engine::Canvas>();
  canvas->sortingOrder = Layout::MachineOrder;
  auto* scaler = object.AddComponent<Engine::CanvasScaler>();
  scaler->uiScaleMode = Engine::CanvasScaler::ScaleMode::ScaleWithScreenSize;
  // The same size as the canvas SlotLayout measures in, so its lengths apply here without
  // conversion.
  scaler->referenceResolution = {1080, 1920};
  return object;
}

// Returns null after logging when a step fails, and destroys the instantiated object if there is
// one by then; a null bundle counts as a missing template. The order matters: loaders before
// Instantiate, sprites before the reels' first Place, and Create before the reels are looked up.
SlotMachine* SlotMachine::Build(std::shared_ptr<Engine::AssetBundle> bundle, Engine::Transform& parent, uint32_t seed) {
  std::shared_ptr<Engine::Template> machineTemplate = bundle ? bundle->LoadTemplate(Layout::MachineTemplate) : nullptr;
  if (!machineTemplate) {
    Log::Error(Prefix + "the bundle holds no template " + Layout::MachineTemplate);
    return nullptr;
  }
  // The pictures and the skeleton the template names, from this bundle, each read once.
  auto sprites = std::make_shared<std::map<std::string, std::shared_ptr<Engine::Sprite>>>();
  // The loaders stay registered after this call, so they hold the bundle weakly and leave its
  // lifetime to the machine's bundle_. Once the bundle is gone, names already read still resolve
  // from the map and new ones give null.
  std::weak_ptr<Engine::AssetBundle> from = bundle;
  Engine::Image::SetSpriteLoader([from, sprites](const std::string& name) -> std::shared_ptr<Engine::Sprite> {
    if (auto it = sprites->find(name); it != sprites->end()) return it->second;
    std::shared_ptr<Engine::AssetBundle> b = from.lock();
    std::optional<std::vector<uint8_t>> bytes = b ? b->LoadTextureBytes(name) : std::nullopt;
    auto texture = std::make_shared<Engine::Texture2D>();
    // A failure is not put in the map, so the next request for the same name tries the bundle
    // again.
    if (!bytes || !texture->LoadImage(*bytes)) return nullptr;
    auto sprite = Engine::Sprite::Create(texture, {0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())});
    (*sprites)[name] = sprite;
    return sprite;
  });
  auto skeletons = std::make_shared<std::map<std::string, std::shared_ptr<Engine::SkeletonData>>>();
  Engine::SkeletonGraphic::SetSkeletonDataLoader([from, skeletons](const std::string& name) -> std::shared_ptr<Engine::SkeletonData> {
    if (auto it = skeletons->find(name); it != skeletons->end()) return it->second;
    std::shared_ptr<Engine::AssetBundle> b = from.lock();
    std::optional<std::vector<uint8_t>> bytes = b ? b->LoadSkeletonBytes(name) : std::nullopt;
    if (!bytes) return nullptr;
    auto data = Engine::SkeletonData::Load(*bytes, name);
    if (!data) {
      Log::Error(Prefix + data.error);
      return nullptr;
    }
    (*skeletons)[name] = *data;
    return *data;
  });

  Engine::Result<Ref<GameObject>> made = machineTemplate->Instantiate(&parent);
  if (!made) {
    Log::Error(Prefix + made.error);
    return nullptr;
  }
  GameObject& root = **made;
  auto* creator = root.GetComponent<Orvane::SlotCommonCreator>();
  Engine::Transform* counter = root.transform().Find("Cabinet/Counter");
  Engine::Transform* winLabel = root.transform().Find("WinLabel");
  // The counter is checked here only as an object. Its TextLabel can still be missing, which
  // leaves counter_ null, so Rest and the flight's callback test it again.
  if (!creator || !creator->ReelParent || !counter || !winLabel || !winLabel->gameObject().GetComponent<Orvane::FlyTool>()) {
    Log::Error(Prefix + "the template lacks the builder, its reel parent, the counter or the win label");
    Engine::DestroyImmediate(root);
    return nullptr;
  }
  auto* machine = root.AddComponent<SlotMachine>();
  machine->bundle_ = bundle;
  machine->creator_ = creator;
  machine->counter_ = counter->gameObject().GetComponent<Engine::TextLabel>();
  machine->winLabel_ = winLabel->gameObject().GetComponent<Orvane::FlyTool>();
  // The position in sprites_ is the symbol's number: Show indexes by it and Shown returns it, so a
  // missing picture ends the build rather than shifting the ones after it. A picture the template
  // has already loaded is taken from the loader's map.
  for (int i = 0; i < Layout::Symbols; ++i) {
    const std::string name = "sym_" + std::to_string(i);
    std::shared_ptr<Engine::Sprite> sprite;
    if (auto it = sprites->find(name); it != sprites->end()) sprite = it->second;
    else if (std::optional<std::vector<uint8_t>> bytes = bundle->LoadTextureBytes(name)) {
      auto texture = std::make_shared<Engine::Texture2D>();
      if (texture->LoadImage(*bytes))
        sprite = Engine::Sprite::Create(texture, {0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())});
    }
    if (!sprite) {
      Log::Error(Prefix + "the bundle holds no picture " + name);
      Engine::DestroyImmediate(root);
      return nullptr;
    }
    machine->sprites_.push_back(sprite);
  }

  // Has to come before the loop below, which takes the reels from the children of ReelParent.
  creator->Create();

  // The strips: random symbols, with the middle row of the result set to pay: the same symbol
  // on the first three reels and the themed one on the fourth.
  Engine::RandomGenerator random(seed);
  // The first draw from the generator. Adding or reordering draws changes the strips a given seed
  // produces.
  const int paying = random.Range(0, Layout::Symbols);
  Engine::Transform& reels = *creator->ReelParent;
  for (int i = 0; i < reels.childCount() && static_cast<int>(machine->reels_.size()) < Layout::Reels; ++i) {
    auto* list = reels.GetChild(i)->gameObject().GetComponent<Orvane::CommonSlotSymbolList>();
    if (!list) continue;
    const int r = static_cast<int>(machine->reels_.size());
    auto* spin = list->gameObject().AddComponent<ReelSpin>();
    spin->reel = list;
    spin->sprites = &machine->sprites_;
    // The reels run 20, 22, 24, 26 and 28 cells, and each one's duration is reelTimeInterval
    // longer than the last, so a positive interval makes them stop from left to right.
    spin->distance = 4 * Layout::ReelCells + 2 * r;
    spin->duration = creator->showTimeLength + static_cast<float>(r) * creator->reelTimeInterval;
    // For the first reel this is 30 cells. At rest its top cell shows strip cell 24, and the cells
    // beyond leave room for an offset that runs past `distance`.
    spin->strip.resize(static_cast<size_t>(spin->distance + 2 * Layout::ReelCells));
    for (size_t k = 0; k < spin->strip.size(); ++k) {
      const bool themed = random.Range(0, 12) == 0;
      // Multipliers alternate between 2 and 3 along the strip. A plain cell carries one too, but
      // it is neither displayed nor counted.
      spin->strip[k] = {themed ? Layout::ThemedSymbol : random.Range(0, Layout::Symbols), 2 + static_cast<int>(k % 2)};
    }
    // The cell AtRest(1) reads: distance + 3 - 1.
    StripCell& middle = spin->strip[static_cast<size_t>(spin->distance + 2)];
    // If `paying` is 2, the run is three 2s and a themed ×3, and Rest pays 10 * 3 * 4 * 3 = 360.
    // The fifth reel is altered only when its cell would lengthen that run; for `paying` 5 the
    // replacement wraps round to symbol 0.
    if (r < 3) middle = {paying, 1};
    else if (r == 3) middle = {Layout::ThemedSymbol, 3};
    else if (middle.symbol == paying || middle.symbol == Layout::ThemedSymbol) middle = {(paying + 1) % Layout::Symbols, 1};
    // Gives the cells their places and symbols for the wait before the spin; it needs the strip
    // and sprites set above.
    spin->Place(0);
    machine->reels_.push_back(spin);
  }
  return machine;
}

SlotMachine::~SlotMachine() {
  // The loaders read this machine's bundle; they go with it.
  Engine::Image::SetSpriteLoader({});
  Engine::SkeletonGraphic::SetSkeletonDataLoader({});
}

// Reads the window from the cells' positions and active parts, not from the strips, so it reports
// what the cells display, even in mid-spin. A row with no recognised cell gives -1.
SlotMachine::Window SlotMachine::Shown() const {
  Window window{};
  for (size_t r = 0; r < reels_.size() && r < window.size(); ++r) {
    const ReelSpin& spin = *reels_[r];
    const int count = spin.reel->GetLength();
    for (int row = 0; row < Layout::Rows; ++row) {
      // The cell whose centre is in this row's band (row 0 is the top: Rows cells up).
      const float want = static_cast<float>(Layout::Rows - row) * Layout::CellSide;
      window[r][static_cast<size_t>(row)] = -1;
      for (int s = 0; s < count; ++s) {
        Orvane::CommonSlotSymbol* cell = spin.reel->GetItem(s).Get();
        // The rows want y = 540, 360 and 180. Cells are 180 apart, so at most one is strictly
        // within 90 of a row; when cells are exactly halfway between rows, none is.
        if (!cell || std::abs(cell->transform().localPosition().y - want) >= Layout::CellSide / 2) continue;
        Ref<GameObject> themed = cell->GetGameObject(Layout::SymbolThemed);
        // Tested before the icon, because Show only deactivates the icon for a themed symbol and
        // leaves its old sprite in place.
        if (themed && themed->activeSelf()) {
          window[r][static_cast<size_t>(row)] = Layout::ThemedSymbol;
          continue;
        }
        Ref<Engine::Image> icon = cell->GetImage(Layout::SymbolIcon);
        for (size_t i = 0; icon && i < sprites_.size(); ++i)
          if (icon->sprite() == sprites_[i]) window[r][static_cast<size_t>(row)] = static_cast<int>(i);
      }
    }
  }
  return window;
}

void SlotMachine::Spin() {
  if (phase_ != Phase::Waiting) return;
  for (ReelSpin* reel : reels_) reel->Begin();
  phase_ = Phase::Spinning;
  Log::Info(Prefix + "the reels spin");
}

void SlotMachine::Update() {
  elapsed_ += Engine::Time::deltaTime();
  switch (phase_) {
    case Phase::Waiting:
      if (!waitForSpin && elapsed_ >= spinDelay) Spin();
      return;
    case Phase::Spinning:
      if (std::all_of(reels_.begin(), reels_.end(), [](const ReelSpin* r) { return r->resting(); })) Rest();
      return;
    case Phase::Flying:
    case Phase::Done:
      return;
  }
}

// The round's end: count the middle row's run from the left (the themed symbol stands in for the
// run's symbol and multiplies), let the themed symbols in the window pulse, fly the win.
void SlotMachine::Rest() {
  const int middle = Layout::Rows / 2;
  int symbol = -1, run = 0, multiplier = 1;
  for (ReelSpin* reel : reels_) {
    const StripCell cell = reel->AtRest(middle);
    // A themed cell lengthens the run without choosing its symbol, so themed cells on the left
    // adopt the first plain symbol that follows them.
    if (cell.symbol == Layout::ThemedSymbol) multiplier *= cell.multiplier;
    else if (symbol < 0) symbol = cell.symbol;
    else if (cell.symbol != symbol) break;
    ++run;
  }
  // A run of themed cells alone leaves `symbol` at -1 and is paid as symbol 0. Three of symbol 0
  // with no multiplier pay 10 * 1 * 3 = 30.
  win_ = run >= 3 ? 10 * (std::max(symbol, 0) + 1) * run * multiplier : 0;
  for (ReelSpin* reel : reels_) {
    for (int s = 0; s < reel->reel->GetLength(); ++s) {
      Orvane::CommonSlotSymbol* cell = reel->reel->GetItem(s).Get();
      Ref<GameObject> themed = cell ? cell->GetGameObject(Layout::SymbolThemed) : nullptr;
      const float y = cell ? cell->transform().localPosition().y : 0;
      // At rest the window's rows stand at 180, 360 and 540. The bounds leave out the hidden cells
      // at 0 and 720, and the extra 1 allows for rounding at the top row.
      if (!themed || !themed->activeSelf() || y < Layout::CellSide / 2 || y > Layout::Rows * Layout::CellSide + 1) continue;
      if (auto* util = themed->GetComponent<Orvane::SkelecionGraphicUtil>()) util->PlaySpineAnimation("pulse");
    }
  }
  Log::Info(Prefix + "the reels rest; the round pays " + std::to_string(win_));
  if (win_ == 0 || !winLabel_ || !counter_) {
    phase_ = Phase::Done;
    return;
  }
  phase_ = Phase::Flying;
  GameObject& label = winLabel_->gameObject();
  label.SetActive(true);
  if (auto* text = label.GetComponent<Engine::TextLabel>()) text->text = "+" + std::to_string(win_);
  // The flight ends in a later frame, when the machine may already be destroyed, so the callback
  // holds a Ref and checks it before touching any member.
  Ref<SlotMachine> self(this);
  winLabel_->FlyPos(label.transform().position(), counter_->transform().position(), creator_->disappearTimeLength, [self] {
    if (!self) return;
    if (self->counter_) self->counter_->text = "WIN " + std::to_string(self->win_);
    if (self->winLabel_) self->winLabel_->gameObject().SetActive(false);
    self->phase_ = Phase::Done;
    Log::Info(Prefix + "the win reached the counter");
  });
}

// ---------------------------------------------------------------- the bundle

namespace {

std::shared_ptr<Orvane::VersionFileInfo> Row(const std::shared_ptr<Orvane::VersionInfo>& manifest) {
  return manifest ? manifest->GetVersionFileInfo(Layout::BundleFile) : nullptr;
}

// Fetches the bundle (the stored copy when it matches its manifest row, else a download checked
// against the remote row and stored), then builds the machine on its object's canvas.
class SlotContentFetch : public Engine::Script {
 public:
  std::function<void(SlotMachine*, bool)> built;  // called once, with the machine or none

 protected:
  void Start() override { StartCoroutine(Run()); }

 private:
  Engine::Routine Run() {
    SlotMachine* machine = nullptr;
    co_await Fetch(machine);
    if (built) std::exchange(built, {})(machine, machine || noContent_);
  }

  bool noContent_ = false;  // the manifests name no content bundle

  Engine::Routine Fetch(SlotMachine*& machine) {
    LoadHotDataDll* launcher = LoadHotDataDll::Instance();
    std::shared_ptr<Orvane::VersionInfo> remote =
        launcher && launcher->remoteVersionInfo ? launcher->remoteVersionInfo : Orvane::GloablVersionTool::remoteVersionInfo;
    std::shared_ptr<Orvane::VersionFileInfo> remoteRow = Row(remote);
    std::shared_ptr<Orvane::VersionFileInfo> row = remoteRow ? remoteRow : Row(Orvane::GloablVersionTool::localVersionInfo);
    if (!row) {
      Log::Warning(Prefix + "no \"" + std::string(Layout::BundleFile) + "\" row in the manifests; no machine");
      noContent_ = true;  // the release carries no content: nothing to wait for
      co_return;
    }
    // The launcher's own checked fetch: the stored copy when it matches the row, else a capped,
    // resumable download checked against the row, stored owner-only and recorded in the local
    // manifest. Offline (no remote row) only the stored copy will do.
    Orvane::RowFetch::Request request;
    request.row = row;
    if (remoteRow) {
      const std::string version = remoteRow->version.empty() ? launcher->latestVersion : remoteRow->version.str();
      if (!Orvane::ReleaseFormat::SafeVersion(version)) {
        Log::Error(Prefix + "refused row version");
        co_return;
      }
      request.address = launcher->GetRemotePlatformPath() + "/" +
                        Orvane::ReleaseFormat::VersionFile(version, Layout::BundleFile);
    }
    Orvane::RowFetch::Result fetched;
    co_await Orvane::RowFetch::Fetch(std::move(request), &fetched);
    if (!fetched.ok) {
      Log::Error(Prefix + fetched.error);
      co_return;
    }
    // How it came: a patch from the copy stored before, the compressed copy or the file itself.
    if (fetched.downloaded)
      Log::Info(Prefix + "downloaded " + std::string(Layout::BundleFile) + " (" + std::to_string(fetched.bytes.size()) +
                " bytes, " + std::to_string(fetched.transferred) + " transferred, as the " +
                Orvane::RowFetch::WayName(fetched.way) + ")");
    std::vector<uint8_t> bytes = std::move(fetched.bytes);
    Engine::Result<std::shared_ptr<Engine::AssetBundle>> opened = Engine::AssetBundle::LoadFromMemory(std::move(bytes));
    if (!opened) {
      Log::Error(Prefix + opened.error);
      co_return;
    }
    machine = SlotMachine::Build(*opened, transform(), 20261223);
    if (machine) Log::Info(Prefix + "built");
  }
};

}  // namespace

void StartSlotMachine(std::function<void(SlotMachine*, bool)> built) {
  SlotMachine::CreateCanvas().AddComponent<SlotContentFetch>()->built = std::move(built);
}

}  // namespace HotUpdate
