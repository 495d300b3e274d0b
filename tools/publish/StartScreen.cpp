/*
 * Builds the start-screen bundle, from a scene tree put together in code or from a folder's JSON
 * and pictures, and draws two stand-alone PNG pictures pixel by pixel. Both template sources end
 * as JSON, which must survive the same trial load before the bundle writer takes it. Scene objects
 * live under an inactive holder for the length of one call, so only JSON or bytes leave these
 * functions. The picture generators share no state with the bundle path; each fills an RGBA buffer
 * and hands it to the encoder.
 */
#include "tools/publish/StartScreen.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "engine/core/RectTransform.h"
#include "engine/core/Scene.h"
#include "engine/bundle/BundleWriter.h"
#include "engine/bundle/Template.h"
#include "engine/data/JsonRecord.h"
#include "engine/bundle/TemplateWriter.h"
#include "engine/ui/Image.h"
#include "engine/ui/Texture2D.h"
#include "launcher/config/ReleaseFormat.h"
#include "launcher/ui/start/StartLanguage.h"
#include "launcher/ui/start/UIGameStart.h"
#include "tools/publish/Inputs.h"
#include "tools/publish/PublishError.h"

namespace Orvane::Publish {
namespace {

using Engine::GameObject;
using Engine::RectTransform;
using Engine::Vector2;

// One name serves as the root object's name, the name the template is parsed under and its name in
// the bundle.
constexpr const char* TemplateName = ReleaseFormat::StartScreenBundle;

// An inactive root for trees the tool builds or checks: nothing under it wakes, and it is taken
// down with everything under it when the holder goes.
class InactiveHolder {
 public:
  InactiveHolder() : object_(&GameObject::Create("orvane-publish")) { object_->SetActive(false); }
  ~InactiveHolder() { Engine::DestroyImmediate(*object_); }
  // The destructor destroys the object, so a copy would destroy it a second time.
  InactiveHolder(const InactiveHolder&) = delete;
  InactiveHolder& operator=(const InactiveHolder&) = delete;
  Engine::Transform& transform() const { return object_->transform(); }

 private:
  GameObject* object_;
};

// The child comes back already parented, so components the caller adds to it are added under the
// inactive holder.
GameObject& UiChild(Engine::Transform& parent, const char* name) {
  GameObject& child = GameObject::Create(name, GameObject::Kind::UI);
  child.transform().SetParent(&parent, false);
  return child;
}

// The cast is unchecked: pass only objects created with Kind::UI, as UiChild does.
RectTransform& Rect(GameObject& object) { return static_cast<RectTransform&>(object.transform()); }

void Stretch(RectTransform& rect) {
  rect.anchorMin({0, 0});
  rect.anchorMax({1, 1});
  rect.anchoredPosition({0, 0});
  rect.sizeDelta({0, 0});
}

// Clamps before scaling, so a sum above 1 saturates instead of wrapping in the byte; 0.5 gives
// 127.5, which rounds to 128.
uint8_t Channel(float value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

nlohmann::json BuiltInStartScreen() {
  InactiveHolder holder;
  GameObject& root = UiChild(holder.transform(), TemplateName);
  Stretch(Rect(root));

  GameObject& bg = UiChild(root.transform(), "Bg");
  Stretch(Rect(bg));
  auto* bgImage = bg.AddComponent<Engine::Image>();
  bgImage->color = {0.06f, 0.09f, 0.22f, 1};
  bgImage->raycastTarget = false;

  GameObject& logo = UiChild(root.transform(), "Logo");
  RectTransform& logoRect = Rect(logo);
  // Both anchors are the same point, so sizeDelta below is the logo's size itself, not an offset
  // from the parent's size.
  logoRect.anchorMin({0.5f, 0.75f});
  logoRect.anchorMax({0.5f, 0.75f});
  logoRect.anchoredPosition({0, 0});
  logoRect.sizeDelta({400, 200});
  auto* logoImage = logo.AddComponent<Engine::Image>();
  logoImage->raycastTarget = false;

  auto* start = root.AddComponent<UIGameStart>();
  // CheckStartScreen rejects a UIGameStart that lacks either image, so both must be set here.
  start->logo = logoImage;
  start->bg = bgImage;
  auto* language = root.AddComponent<StartLanguage>();
  language->config = {{"welcome", {"Welcome", "欢迎"}}, {"loading", {"Loading...", "加载中..."}}};

  // The tree is written out while the holder still keeps it alive; the JSON does not depend on it
  // afterwards.
  Engine::Result<nlohmann::json> written = Engine::TemplateWriter::Write(root);
  if (!written) throw PublishError("start screen: " + written.error);
  return *written;
}

void CheckStartScreen(const nlohmann::json& tree, const std::string& source) {
  Engine::Result<std::shared_ptr<Engine::Template>> parsed = Engine::Template::FromJson(tree, TemplateName);
  if (!parsed) throw PublishError(source + ": " + parsed.error);
  // Declared before the instance, so the instance's reference is released first and the holder
  // then destroys the objects.
  InactiveHolder holder;
  Engine::Result<Engine::Ref<GameObject>> instance = (*parsed)->Instantiate(&holder.transform());
  if (!instance) throw PublishError(source + ": cannot be loaded: " + instance.error);
  const UIGameStart* start = (*instance)->GetComponent<UIGameStart>();
  // A root without UIGameStart is accepted with a note on stderr; one that has it but lacks an
  // image is an error.
  if (!start) {
    std::fprintf(stderr, "orvane-publish: note: %s: the root has no UIGameStart; startLogo.png and "
                 "startBg.png will not be shown\n", source.c_str());
  } else if (!start->logo || !start->bg) {
    throw PublishError(source + ": UIGameStart needs both \"logo\" and \"bg\" set to images of the tree");
  }
}

std::vector<uint8_t> MakeStartScreenBundle(const std::optional<std::filesystem::path>& folder) {
  Engine::BundleWriter writer;
  if (!folder) {
    nlohmann::json tree = BuiltInStartScreen();
    CheckStartScreen(tree, "built-in start screen");
    writer.AddTemplate(TemplateName, tree);
    return writer.Write();
  }

  std::error_code ec;
  // With an error code the test does not throw: a path that cannot be examined counts as no folder
  // and ends in the same PublishError.
  if (!std::filesystem::is_directory(*folder, ec))
    throw PublishError("--start-screen " + folder->string() + ": no such folder");
  const std::filesystem::path file = *folder / "uigamestart.json";
  const std::string source = "--start-screen " + file.string();
  std::string why;
  nlohmann::json tree = Engine::ParseJson(ReadInputText("--start-screen", file), &why);
  if (tree.is_discarded()) throw PublishError(source + ": not valid JSON (" + why + ")");
  CheckStartScreen(tree, source);
  try {
    writer.AddTemplate(TemplateName, tree);
  } catch (const std::invalid_argument& e) {
    throw PublishError(source + ": " + e.what());
  }

  std::vector<std::filesystem::path> pictures;
  // Looks at the folder's top level only; pictures in subfolders are not added.
  for (const auto& entry : std::filesystem::directory_iterator(*folder)) {
    if (!entry.is_regular_file()) continue;
    std::string ext = entry.path().extension().string();
    // The extension is compared in lower case, so Logo.PNG is taken, yet keeps its own spelling as
    // texture name. The unsigned char parameter matters because tolower is undefined for negative
    // values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") pictures.push_back(entry.path());
  }
  // Directory order is unspecified; sorting adds the textures in the same order for the same
  // folder.
  std::sort(pictures.begin(), pictures.end());
  for (const auto& picture : pictures) {
    std::vector<uint8_t> bytes = ReadInput("--start-screen", picture);
    // The content decides, not the extension: a JPEG named .png passes. The file's original bytes
    // go into the bundle, not a re-encoded picture.
    if (!IsPicture(bytes)) throw PublishError("--start-screen " + picture.string() + ": not a PNG or JPEG picture");
    writer.AddTexture(picture.filename().string(), std::move(bytes));
  }
  return writer.Write();
}

std::vector<uint8_t> GeneratedBackground() {
  // The layout stretches the background over the screen, so a smooth picture at half the screen's
  // resolution looks the same and decodes in a quarter of the time (it is decoded on the first
  // frame, and a full 1080 x 1920 one alone would take most of a 60 ms frame).
  constexpr int Width = 540, Height = 960;
  std::vector<uint8_t> rgba(static_cast<size_t>(Width) * Height * 4);
  const Engine::Color top{0.05f, 0.10f, 0.30f, 1}, bottom{0.32f, 0.08f, 0.42f, 1};
  for (int y = 0; y < Height; ++y) {
    // Dividing by Height - 1 makes the last row reach t = 1, exactly the bottom colour.
    const float t = static_cast<float>(y) / (Height - 1);
    const Engine::Color row = Engine::Color::Lerp(top, bottom, t);
    for (int x = 0; x < Width; ++x) {
      // A soft glow behind the logo's place.
      const float dx = (x - Width * 0.5f) / Width, dy = (y - Height * 0.25f) / Width;
      // Adds 0.25 at the centre and fades outwards: at the side edge level with the centre, dx is
      // -0.5 and the glow is 0.25 * exp(-1.5), about 0.056.
      const float glow = 0.25f * std::exp(-(dx * dx + dy * dy) * 6.0f);
      uint8_t* p = &rgba[(static_cast<size_t>(y) * Width + x) * 4];
      p[0] = Channel(row.r + glow);
      p[1] = Channel(row.g + glow);
      p[2] = Channel(row.b + glow);
      p[3] = 255;
    }
  }
  // Rows filtered by Up: Paeth rows, which the encoder would pick here, take three times as long
  // to decode for 3% less size.
  return Engine::Texture2D(Width, Height, std::move(rgba)).EncodeToPNGQuickToDecode();
}

std::vector<uint8_t> GeneratedLogo() {
  constexpr int Width = 400, Height = 200;
  constexpr float Radius = 40, Border = 8;
  // Zero-filled, so pixels the loop skips outside the rounded shape stay fully transparent.
  std::vector<uint8_t> rgba(static_cast<size_t>(Width) * Height * 4, 0);
  for (int y = 0; y < Height; ++y) {
    for (int x = 0; x < Width; ++x) {
      // Distance outside a rounded rectangle (negative inside).
      const float qx = std::max(std::fabs(x + 0.5f - Width / 2.0f) - (Width / 2.0f - Radius), 0.0f);
      const float qy = std::max(std::fabs(y + 0.5f - Height / 2.0f) - (Height / 2.0f - Radius), 0.0f);
      const float outside = std::sqrt(qx * qx + qy * qy) - Radius;
      if (outside > 0) continue;
      // The outermost 8 units inside the edge take the border colour: along the middle rows, x = 7
      // gives -7.5 (border) and x = 8 gives -8.5 (fill).
      Engine::Color c = outside > -Border ? Engine::Color{0.55f, 0.30f, 0.05f, 1} : Engine::Color{1.0f, 0.78f, 0.20f, 1};
      // Three dark rounds across the middle, like reel symbols.
      for (int k = 0; k < 3; ++k) {
        // Centres fall at x = 100, 200 and 300. With a radius of 36 the rounds neither overlap nor
        // touch the border, so their order does not matter.
        const float cx = Width * (0.25f + 0.25f * k), cy = Height * 0.5f;
        const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
        // Distances above 30 and below 36 form a rim in the border's brown; the rest of the round
        // is red.
        if (d < 36) c = d > 30 ? Engine::Color{0.55f, 0.30f, 0.05f, 1} : Engine::Color{0.75f, 0.10f, 0.12f, 1};
      }
      uint8_t* p = &rgba[(static_cast<size_t>(y) * Width + x) * 4];
      p[0] = Channel(c.r);
      p[1] = Channel(c.g);
      p[2] = Channel(c.b);
      p[3] = 255;
    }
  }
  return Engine::Texture2D(Width, Height, std::move(rgba)).EncodeToPNGQuickToDecode();
}

// Decodes into a throwaway texture, so the answer rests on a real decode rather than on a file
// name.
bool IsPicture(const std::vector<uint8_t>& bytes) {
  Engine::Texture2D probe;
  return probe.LoadImage(bytes);
}

}  // namespace Orvane::Publish
