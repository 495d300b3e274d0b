#pragma once
// TextLabel: the text renderer's UI text component (labels of symbols and effects). Draws as every
// TextGraphic does; its font size defaults to 36.

#include "engine/platform/Export.h"
#include "engine/ui/TextGraphic.h"

namespace Engine {

class ORVANE_API TextLabel : public TextGraphic {
 public:
  TextLabel() : TextGraphic(36) {}
};

}  // namespace Engine
