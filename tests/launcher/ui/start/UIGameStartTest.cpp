#include "launcher/ui/start/UIGameStart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Fields.h"
#include "engine/core/RectTransform.h"
#include "engine/loop/Application.h"
#include "engine/platform/Log.h"
#include "engine/platform/Platform.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Texture2D.h"
#include "support/EngineFixture.h"
#include "support/RunFrames.h"
#include "support/TempDir.h"

using namespace Engine;

namespace {

// PNG bytes of a w × h picture of one colour.
std::string Png(int w, int h, Color color = Color::white()) {
  std::vector<uint8_t> bytes = Texture2D(w, h, color).EncodeToPNG();
  return std::string(bytes.begin(), bytes.end());
}

// Sets one text field of a component by its saved name, as scene data would.
class SetTextField final : public FieldVisitor {
 public:
  SetTextField(std::string_view name, std::string value) : name_(name), value_(std::move(value)) {}
  void Field(std::string_view name, std::string& v) override {
    if (name == name_) v = value_;
  }
  void Field(std::string_view, bool&) override {}
  void Field(std::string_view, int32_t&) override {}
  void Field(std::string_view, float&) override {}
  void Field(std::string_view, double&) override {}
  void Field(std::string_view, Vector2&) override {}
  void Field(std::string_view, Vector3&) override {}
  void Field(std::string_view, Quaternion&) override {}
  void Field(std::string_view, Color&) override {}
  void Field(std::string_view, std::vector<std::string>&) override {}
  void Field(std::string_view, std::vector<float>&) override {}
  void Field(std::string_view, std::vector<int32_t>&) override {}
  void Field(std::string_view, ObjectField) override {}
  void Field(std::string_view, JsonField) override {}

 private:
  std::string name_;
  std::string value_;
};

// The start-screen object as the content makes it: a 400 × 300 root, a 100 × 100 logo in its
// middle and a background stretched over it, each showing a default picture.
struct StartScreen {
  GameObject* root = nullptr;
  Image* logo = nullptr;
  Image* bg = nullptr;
  std::shared_ptr<Sprite> defaultLogo;
  std::shared_ptr<Sprite> defaultBg;
  UIGameStart* component = nullptr;
};

Image& AddImage(const char* name, Transform& parent, std::shared_ptr<Sprite> sprite) {
  auto& object = GameObject::Create(name, GameObject::Kind::UI);
  object.transform().SetParent(&parent, false);
  auto* image = object.AddComponent<Image>();
  image->sprite(std::move(sprite));
  return *image;
}

// Builds the object inactive, so the component wakes only when `wake` (with its fields set).
StartScreen MakeStartScreen(bool wake = true) {
  StartScreen s;
  s.root = &GameObject::Create("uigamestart", GameObject::Kind::UI);
  static_cast<RectTransform&>(s.root->transform()).sizeDelta({400, 300});
  s.root->SetActive(false);
  s.defaultBg = Sprite::Create(std::make_shared<Texture2D>(4, 4), {0, 0, 4, 4});
  s.defaultLogo = Sprite::Create(std::make_shared<Texture2D>(2, 2), {0, 0, 2, 2});
  s.bg = &AddImage("bg", s.root->transform(), s.defaultBg);
  auto& bgRect = *s.bg->rectTransform();
  bgRect.anchorMin({0, 0});
  bgRect.anchorMax({1, 1});
  bgRect.sizeDelta({0, 0});
  s.logo = &AddImage("logo", s.root->transform(), s.defaultLogo);
  s.component = s.root->AddComponent<UIGameStart>();
  s.component->logo = s.logo;
  s.component->bg = s.bg;
  if (wake) s.root->SetActive(true);
  return s;
}

class UIGameStartTest : public EngineTest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    savedPackage_ = Platform::packageDataPath();
    savedPersistent_ = Platform::persistentDataPath();
    Platform::packageDataPath(package.path().string());
    Platform::persistentDataPath(persistent.path().string());
    sink_ = Log::AddSink([this](const LogEntry& entry) { logLines.push_back(entry.message); });
  }
  void TearDown() override {
    Log::RemoveSink(sink_);
    Platform::packageDataPath(savedPackage_);
    Platform::persistentDataPath(savedPersistent_);
    EngineFixture::TearDown();
  }

  // Runs frames until both picture routines have ended.
  static void Finish(const StartScreen& s) {
    ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return s.component->runningRoutines() == 0; }));
  }

  TestSupport::TempDir package{"orvane-package"};
  TestSupport::TempDir persistent{"orvane-persistent"};
  std::vector<std::string> logLines;

 private:
  std::string savedPackage_;
  std::string savedPersistent_;
  int sink_ = 0;
};

TEST_F(UIGameStartTest, LogoComesFromPackageUntilPersistentFolderHasOne) {
  TestSupport::WriteFile(package / "startLogo.png", Png(30, 20, Color{1, 0, 0, 1}));

  StartScreen first = MakeStartScreen();
  Finish(first);
  const Sprite& fromPackage = *first.logo->sprite();
  EXPECT_EQ(fromPackage.rect(), (Rect{0, 0, 30, 20}));
  EXPECT_EQ(fromPackage.pivot(), (Vector2{0.5f, 0.5f}));
  EXPECT_EQ(fromPackage.texture()->GetPixel32(29, 19), (Color32{255, 0, 0, 255}));

  // The next start, with a copy in writable storage: that one is shown.
  TestSupport::WriteFile(persistent / "startLogo.png", Png(12, 8, Color{0, 0, 1, 1}));
  StartScreen second = MakeStartScreen();
  Finish(second);
  EXPECT_EQ(second.logo->sprite()->rect(), (Rect{0, 0, 12, 8}));
  EXPECT_EQ(second.logo->sprite()->texture()->GetPixel32(0, 0), (Color32{0, 0, 255, 255}));
  EXPECT_EQ(logLines, std::vector<std::string>{});
}

TEST_F(UIGameStartTest, LogoTakesPixelSizeWhileBackgroundKeepsLayout) {
  TestSupport::WriteFile(package / "startLogo.png", Png(30, 20));
  TestSupport::WriteFile(persistent / "startBg.png", Png(64, 48));

  StartScreen s = MakeStartScreen();
  Finish(s);
  EXPECT_EQ(s.logo->rectTransform()->rect().size(), (Vector2{30, 20}));
  EXPECT_EQ(s.bg->sprite()->rect(), (Rect{0, 0, 64, 48}));
  EXPECT_EQ(s.bg->sprite()->pivot(), (Vector2{0.5f, 0.5f}));
  EXPECT_EQ(s.bg->rectTransform()->rect().size(), (Vector2{400, 300}));
  EXPECT_EQ(s.bg->rectTransform()->sizeDelta(), (Vector2{0, 0}));
}

TEST_F(UIGameStartTest, PicturesLoadFromAPersistentFolderWhosePathLooksEncoded) {
  // "%41" decodes to "A": the folder "data A" does not exist, so a path taken decoded loses both.
  std::filesystem::path folder = persistent / "data %41 x%2";
  TestSupport::WriteFile(folder / "startLogo.png", Png(12, 8));
  TestSupport::WriteFile(folder / "startBg.png", Png(64, 48));
  TestSupport::WriteFile(package / "startLogo.png", Png(30, 20));
  Platform::persistentDataPath(folder.string());

  StartScreen s = MakeStartScreen();
  Finish(s);
  ASSERT_NE(s.logo->sprite(), s.defaultLogo);
  EXPECT_EQ(s.logo->sprite()->rect(), (Rect{0, 0, 12, 8}));
  ASSERT_NE(s.bg->sprite(), s.defaultBg);
  EXPECT_EQ(s.bg->sprite()->rect(), (Rect{0, 0, 64, 48}));
}

TEST_F(UIGameStartTest, PersistentBackgroundThatIsNotAPictureKeepsTheDefault) {
  // The package's picture is not taken instead: the persistent file wins, and fails.
  TestSupport::WriteFile(package / "startBg.png", Png(64, 48));
  TestSupport::WriteFile(persistent / "startBg.png", "not a picture");
  TestSupport::WriteFile(package / "startLogo.png", Png(30, 20));

  StartScreen s = MakeStartScreen();
  Finish(s);
  EXPECT_EQ(s.bg->sprite(), s.defaultBg);
  EXPECT_EQ(s.logo->sprite()->rect(), (Rect{0, 0, 30, 20}));  // the other routine is not held up
  EXPECT_EQ(logLines, std::vector<std::string>{});
}

TEST_F(UIGameStartTest, MissingPicturesLeaveBothImagesAsTheyWere) {
  StartScreen s = MakeStartScreen();
  Finish(s);
  EXPECT_EQ(s.logo->sprite(), s.defaultLogo);
  EXPECT_EQ(s.bg->sprite(), s.defaultBg);
  EXPECT_EQ(s.logo->rectTransform()->rect().size(), (Vector2{100, 100}));
  EXPECT_EQ(logLines, std::vector<std::string>{});
}

// Content may make a start screen of a logo alone: with both pictures at hand, the logo shows
// at its pixel size and the background picture, having no image to go to, is left alone without
// an error; the download's bar still shows on it.
TEST_F(UIGameStartTest, AStartScreenWithOnlyALogoShowsTheLogoAndIgnoresTheBackground) {
  TestSupport::WriteFile(package / "startLogo.png", Png(30, 20, Color{1, 0, 0, 1}));
  TestSupport::WriteFile(package / "startBg.png", Png(64, 48));
  TestSupport::WriteFile(persistent / "startBg.png", Png(16, 16));
  for (bool early : {false, true}) {
    SCOPED_TRACE(early ? "decoded before the scene" : "read by the start screen");
    logLines.clear();
    if (early) {
      Application::SetBudgetClock([] { return 0.0; });
      UIGameStart::StartPictureDecodes();
    }
    StartScreen s = MakeStartScreen(/*wake=*/false);
    DestroyImmediate(s.bg->gameObject());
    s.component->bg = nullptr;
    s.root->SetActive(true);
    Finish(s);
    ASSERT_NE(s.logo->sprite(), s.defaultLogo);
    EXPECT_EQ(s.logo->sprite()->texture()->GetPixel32(0, 0), (Color32{255, 0, 0, 255}));
    EXPECT_EQ(s.logo->rectTransform()->rect().size(), (Vector2{30, 20}));
    EXPECT_EQ(logLines, std::vector<std::string>{});

    s.component->ShowProgress(1, 2);
    ASSERT_TRUE(s.component->progress());
    EXPECT_FLOAT_EQ(*s.component->progress(), 0.5f);
    EXPECT_EQ(s.root->transform().childCount(), 2) << "the logo and the bar";
    DestroyImmediate(*s.root);
  }
}

TEST_F(UIGameStartTest, CloneKeepsFieldsAndShowsPicturesInItsOwnImages) {
  TestSupport::WriteFile(package / "customLogo.png", Png(7, 5));
  TestSupport::WriteFile(package / "startBg.png", Png(64, 48));
  StartScreen original = MakeStartScreen(/*wake=*/false);
  SetTextField rename("startImage", "customLogo.png");
  original.component->Fields(rename);

  GameObject& copy = Instantiate(*original.root);
  auto* component = copy.GetComponent<UIGameStart>();
  ASSERT_NE(component, nullptr);
  ASSERT_TRUE(component->logo);
  ASSERT_TRUE(component->bg);
  EXPECT_EQ(&component->logo->gameObject().transform().parent()->gameObject(), &copy);
  EXPECT_EQ(&component->bg->gameObject().transform().parent()->gameObject(), &copy);

  copy.SetActive(true);
  ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return component->runningRoutines() == 0; }));
  EXPECT_EQ(component->logo->sprite()->rect(), (Rect{0, 0, 7, 5}));
  EXPECT_EQ(component->bg->sprite()->rect(), (Rect{0, 0, 64, 48}));
  EXPECT_EQ(original.logo->sprite(), original.defaultLogo);
  EXPECT_EQ(original.bg->sprite(), original.defaultBg);
}

// The pictures decoded on pool threads before the start screen exists: it shows them in its
// first frame, from the early decodes of the paths it reads; a path that changed since (a
// persistent copy that appeared) is read afresh, and a later start screen reads for itself.
TEST_F(UIGameStartTest, EarlyDecodesShowInTheFirstFrameUnlessThePathChanged) {
  Application::SetBudgetClock([] { return 0.0; });  // a slow machine does not push them to frame 2
  TestSupport::WriteFile(package / "startLogo.png", Png(30, 20, Color{1, 0, 0, 1}));
  TestSupport::WriteFile(package / "startBg.png", Png(64, 48, Color{0, 1, 0, 1}));
  UIGameStart::StartPictureDecodes();
  // A persistent logo appears after the early decode of the package's: the start screen must
  // show the persistent one.
  TestSupport::WriteFile(persistent / "startLogo.png", Png(12, 8, Color{0, 0, 1, 1}));

  StartScreen first = MakeStartScreen();
  Application::Step(0.02);
  ASSERT_NE(first.bg->sprite(), first.defaultBg);
  EXPECT_EQ(first.bg->sprite()->rect(), (Rect{0, 0, 64, 48}));
  EXPECT_EQ(first.bg->sprite()->texture()->GetPixel32(63, 47), (Color32{0, 255, 0, 255}));
  Finish(first);
  EXPECT_EQ(first.logo->sprite()->rect(), (Rect{0, 0, 12, 8})) << "the persistent copy, read afresh";

  TestSupport::WriteFile(package / "startBg.png", Png(16, 16, Color{0, 0, 1, 1}));
  StartScreen second = MakeStartScreen();
  Finish(second);
  EXPECT_EQ(second.bg->sprite()->rect(), (Rect{0, 0, 16, 16})) << "no early decode is taken twice";
  EXPECT_EQ(logLines, std::vector<std::string>{});
}

// An early decode that finds no picture leaves the image as it was, as the read would.
TEST_F(UIGameStartTest, EarlyDecodeOfMissingOrDamagedPictureKeepsTheDefault) {
  Application::SetBudgetClock([] { return 0.0; });
  TestSupport::WriteFile(package / "startBg.png", "not a picture");
  UIGameStart::StartPictureDecodes();
  StartScreen s = MakeStartScreen();
  Finish(s);
  EXPECT_EQ(s.bg->sprite(), s.defaultBg);
  EXPECT_EQ(s.logo->sprite(), s.defaultLogo);
  EXPECT_EQ(logLines, std::vector<std::string>{});
}

}  // namespace

namespace {

TEST_F(UIGameStartTest, ProgressBarFillsToTheFractionDoneAlongTheBottom) {
  StartScreen s = MakeStartScreen();
  Finish(s);
  s.component->ShowProgress(10, 0);
  EXPECT_FALSE(s.component->progress()) << "no size yet: nothing shown";
  EXPECT_EQ(s.root->transform().childCount(), 2);

  struct Case {
    uint64_t done, total;
    float fraction;
  };
  const Case cases[] = {{0, 400, 0.f}, {100, 400, 0.25f}, {400, 400, 1.f}, {500, 400, 1.f}};
  for (const Case& c : cases) {
    s.component->ShowProgress(c.done, c.total);
    ASSERT_TRUE(s.component->progress());
    EXPECT_FLOAT_EQ(*s.component->progress(), c.fraction) << c.done;
    GameObject* bar = GameObject::Find("ProgressBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(&bar->transform().parent()->gameObject(), s.root) << "one bar, on the start screen";
    // The bar spans 60 % of the 400-unit screen; the fill the fraction of it.
    Image* fill = bar->transform().GetChild(0)->gameObject().GetComponent<Image>();
    ASSERT_NE(fill, nullptr);
    EXPECT_NEAR(fill->GetDrawingRect().width, 240.f * c.fraction, 0.01f) << c.done;
    EXPECT_NEAR(fill->GetDrawingRect().height, 24.f, 0.01f);
  }
  EXPECT_EQ(s.root->transform().childCount(), 3) << "the bar is made once";
}

}  // namespace
