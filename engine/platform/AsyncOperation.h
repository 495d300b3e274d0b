#pragma once
#include "engine/platform/Export.h"
// Something a frame routine can wait for: a transfer, a bundle load, a thread-pool task.
// `co_await op` inside a routine pauses until isDone(); an operation that is already done lets
// the routine continue at once while the frame's time budget lasts (see Application).

namespace Engine {

class ORVANE_API AsyncOperation {
 public:
  virtual ~AsyncOperation() = default;
  // True once the operation has finished, successfully or not. Read on the main thread.
  virtual bool isDone() const = 0;
};

}  // namespace Engine
