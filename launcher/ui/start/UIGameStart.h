#pragma once
// UIGameStart: the start screen's pictures. When the start-screen object is created it replaces
// the default logo and background with "startLogo.png" and "startBg.png", each taken from the
// persistent data folder when a file of that name is there (so an update can change them) and
// from the package data folder otherwise. A picture that cannot be read or decoded leaves its
// image as it was; nothing is logged, the start screen simply stays as the content made it.
//
// The two default pictures are decoded on pool threads from the player's first start-up point
// (StartPictureDecodes), while the scene loads; the start screen then takes them instead of
// reading and decoding them in its first frame, when they come from the path it would read.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Object.h"
#include "engine/loop/Script.h"
#include "engine/platform/Export.h"
#include "engine/ui/Image.h"
#include "launcher/config/ReleaseFormat.h"

namespace Engine {
class TextureDecode;
class WebRequest;
}

class ORVANE_API UIGameStart : public Engine::Script {
 public:
  Engine::Ref<Engine::Image> logo;  // shows the logo, at the picture's pixel size; scene data (none: no logo)
  Engine::Ref<Engine::Image> bg;    // shows the background, sized by its layout; scene data (none: no background)

  void Fields(Engine::FieldVisitor& v) override;

  // Shows the module download's progress as a bar along the bottom of the start screen (made on
  // the first call: a dark track, "ProgressBar", with the filled part, "Fill", over it), filled
  // to done / total. Nothing is shown while total is 0.
  void ShowProgress(uint64_t done, uint64_t total);
  // The filled part of the bar (0 to 1); none before the first ShowProgress.
  std::optional<float> progress() const { return progress_; }

  // Starts decoding "startLogo.png" and "startBg.png" from where the start screen will read
  // them (persistent copy first), each on a pool thread. The next start screen to wake takes
  // those whose path is the one it reads and drops the rest. Registered to run before the
  // splash screen; main thread.
  static void StartPictureDecodes();

 protected:
  // Starts Init (logo) and InitBg (background); they run side by side.
  void Awake() override;

 private:
  // Each shows its picture: the early decode's texture when there is one, else read and decoded
  // here.
  Engine::Routine Init(std::shared_ptr<Engine::TextureDecode> early);
  Engine::Routine InitBg(std::shared_ptr<Engine::TextureDecode> early);

  // Waits a frame first when this frame has already spent its time budget.
  static Engine::Routine DecodeTurn();
  // The picture `fileName` as a sprite, from its early decode when there is one, else read and
  // decoded now; nullptr when it cannot be had. The caller awaits it, so `sprite` outlives it.
  static Engine::Routine LoadPicture(std::shared_ptr<Engine::TextureDecode> early, std::string fileName,
                                     std::shared_ptr<Engine::Sprite>& sprite);

  struct PictureFile {
    std::string path;  // a plain path
    bool persistent;   // the copy in the persistent data folder, not the package's
  };
  // The file read for `fileName`: the persistent copy when that file exists, else the package's.
  static PictureFile PicturePath(const std::string& fileName);
  // The persistent copy's "file://" address, or the package path as it is.
  static std::string AddressOf(const PictureFile& file);
  // The address of PicturePath(fileName).
  static std::string PictureAddress(const std::string& fileName);
  // A centred sprite over the whole decoded picture, or nullptr when the request failed or its
  // bytes are not a PNG or JPEG picture.
  static std::shared_ptr<Engine::Sprite> PictureSprite(const Engine::WebRequest& request);
  // A centred sprite over the whole texture; nullptr for none.
  static std::shared_ptr<Engine::Sprite> WholeSprite(std::shared_ptr<Engine::Texture2D> texture);

  struct EarlyDecode {
    std::string address;  // what PictureAddress gave for the picture when its decode started
    std::shared_ptr<Engine::TextureDecode> decode;
  };
  // The decodes StartPictureDecodes started that no start screen has taken yet.
  static std::vector<EarlyDecode>& EarlyDecodes();

  Engine::Ref<Engine::Image> fill_;  // the bar's filled part, once made
  std::optional<float> progress_;
  std::string startImage = Orvane::ReleaseFormat::StartLogo;     // file name of the logo picture
  std::string bgImage = Orvane::ReleaseFormat::StartBackground;  // file name of the background picture
};
