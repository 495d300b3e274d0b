#pragma once
// Text: the legacy UI text component. Draws as every TextGraphic does; its font size defaults to 14.

#include "engine/platform/Export.h"
#include "engine/ui/TextGraphic.h"

namespace Engine {

class ORVANE_API Text : public TextGraphic {
 public:
  Text() : TextGraphic(14) {}
};

}  // namespace Engine
