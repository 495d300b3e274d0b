#pragma once
// TextureDecode: a picture file read and decoded on a pool thread, so that a picture the first
// frames need is ready by then instead of costing them its decode. Start it as early as the
// file's path is known; take the texture when it is needed (waiting for what is left, if
// anything).
//
//   auto decode = std::make_shared<TextureDecode>(path);   // the job starts here
//   ...
//   std::shared_ptr<Texture2D> texture = decode->Take();   // nullptr: unreadable, not a picture
//
// The job holds its own state: dropping the TextureDecode before it is done is safe (the job
// finishes and its texture is let go). A browser build without threads decodes in the
// constructor.

#include <memory>
#include <string>

#include "engine/platform/Export.h"
#include "engine/platform/ThreadPool.h"
#include "engine/ui/Texture2D.h"

namespace Engine {

class ORVANE_API TextureDecode {
 public:
  // Queues the read and decode of the local file `path`, a plain path, not an address, on the
  // thread pool.
  explicit TextureDecode(std::string path);

  const std::string& path() const { return path_; }
  // True once the job has finished, with a texture or without. Any thread.
  bool isDone() const { return task_.isDone(); }
  // Blocks until the job has finished; then the texture as Texture2D::LoadImage makes it, or
  // nullptr when the file could not be read or LoadImage refused its bytes. The first call
  // hands the texture over; later calls return nullptr. Main thread.
  std::shared_ptr<Texture2D> Take();

 private:
  struct Result {
    std::shared_ptr<Texture2D> texture;  // written by the job before its task is done
  };

  std::string path_;
  std::shared_ptr<Result> result_;
  Task task_;
};

}  // namespace Engine
