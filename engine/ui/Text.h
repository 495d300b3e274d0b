#pragma once
// Text: the legacy UI text component. Draws as every TextGraphic does; its font size defaults to 14.

#include "engine/ui/TextGraphic.h"

namespace Engine {

class Text : public TextGraphic {
 public:
  Text() : TextGraphic(14) {}
};

}  // namespace Engine
