#pragma once
// ItemHeap: lays its object's children out as a heap, each child one fixed step further from the
// parent's origin than the one before, and removes all its children on request.
//
//   heap->xDistance = 30; heap->yDistance = -5;
//   heap->RefreshItem();   // children at (0,0,0), (30,-5,0), (60,-10,0), ...
//   heap->ClearChild();    // every child destroyed now, not at the end of the frame
//
// Main thread only.

#include "engine/loop/Script.h"
#include "engine/platform/Export.h"

class ORVANE_API ItemHeap : public Engine::Script {
 public:
  float xDistance = 0;  // horizontal step between consecutive children, parent's local units; scene data
  float yDistance = 0;  // vertical step between consecutive children; scene data

  // Sets child i (in child order) to the local position (xDistance × i, yDistance × i, 0): the
  // depth is reset, rotation, scale and order are left alone. No children: nothing happens.
  void RefreshItem();
  // Destroys every child object at once (with its subtree); the child count is 0 afterwards.
  void ClearChild();

  void Fields(Engine::FieldVisitor& v) override;
};
