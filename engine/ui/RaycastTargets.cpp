#include "engine/ui/RaycastTargets.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Scene.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/SkeletonGraphic.h"

namespace Engine {

namespace {

// Where an object's local points land on the screen: screen = m · p + t (only x and y are kept),
// composed down from the root canvas, which gives Canvas::ToScreenRect's rectangles without
// walking up the tree for each corner of each target.
struct Placement {
  float m[2][3] = {};
  float t[2] = {};
  Rect rect;            // the object's rectangle, for its children's anchors
  bool isRect = false;  // the object has a RectTransform
  bool valid = true;    // false under a root canvas without a RectTransform: nothing there is hit

  Rect Bounds(Rect r) const {
    if (m[0][1] == 0 && m[1][0] == 0) {  // axis-aligned: each axis from its own scale
      const float x0 = m[0][0] * r.x, x1 = m[0][0] * (r.x + r.width);
      const float y0 = m[1][1] * r.y, y1 = m[1][1] * (r.y + r.height);
      const float left = t[0] + std::min(x0, x1), bottom = t[1] + std::min(y0, y1);
      return {left, bottom, t[0] + std::max(x0, x1) - left, t[1] + std::max(y0, y1) - bottom};
    }
    auto span = [](float a, float lo, float hi, float& outLo, float& outHi) {
      float p = a * lo, q = a * hi;
      outLo += std::min(p, q);
      outHi += std::max(p, q);
    };
    float x0 = t[0], x1 = t[0], y0 = t[1], y1 = t[1];
    span(m[0][0], r.x, r.x + r.width, x0, x1);
    span(m[0][1], r.y, r.y + r.height, x0, x1);
    span(m[1][0], r.x, r.x + r.width, y0, y1);
    span(m[1][1], r.y, r.y + r.height, y0, y1);
    return {x0, y0, x1 - x0, y1 - y0};
  }
};

// A root canvas's placement: its rectangle's lower-left corner at the screen's, `factor` pixels
// per unit.
Placement PlaceRootCanvas(const RectTransform* rt, float factor) {
  Placement here;
  here.isRect = rt != nullptr;
  here.valid = rt != nullptr;
  here.rect = rt ? rt->rect() : Rect{};
  here.m[0][0] = factor, here.m[0][1] = 0, here.m[0][2] = 0;
  here.m[1][0] = 0, here.m[1][1] = factor, here.m[1][2] = 0;
  here.t[0] = -here.rect.x * factor;
  here.t[1] = -here.rect.y * factor;
  return here;
}

// An object's placement from its parent's: its local placement as RectTransform::localPosition
// and rect() compute it, from the parent's rectangle carried down.
Placement PlaceChild(const Transform& transform, const RectTransform* rt, const Placement& parent) {
  Placement here;
  Vector3 position;
  if (rt) {
    const Rect pr = parent.isRect ? parent.rect : Rect{};
    const Vector2 span = rt->anchorMax() - rt->anchorMin();
    const Vector2 size = Vector2::Scale(pr.size(), span) + rt->sizeDelta();
    here.rect = {-rt->pivot().x * size.x, -rt->pivot().y * size.y, size.x, size.y};
    here.isRect = true;
    const Vector2 anchor = rt->anchorMin() + Vector2::Scale(span, rt->pivot());
    const Vector2 p = pr.min() + Vector2::Scale(pr.size(), anchor) + rt->anchoredPosition();
    // Depth reaches the screen only through a parent turned out of the screen's plane.
    const float z = parent.m[0][2] != 0 || parent.m[1][2] != 0 ? rt->localPosition().z : 0.0f;
    position = {p.x, p.y, z};
  } else {
    position = transform.localPosition();
  }
  const Vector3 s = transform.localScale();
  const Quaternion q = transform.localRotation();
  if (q == Quaternion::identity()) {
    // Unrotated, the common case: the columns are the scale's axes, and the products with their
    // zeros (which add nothing) are left out.
    for (int r = 0; r < 2; ++r) {
      here.m[r][0] = parent.m[r][0] * s.x;
      here.m[r][1] = parent.m[r][1] * s.y;
      here.m[r][2] = parent.m[r][2] * s.z;
    }
  } else {
    Vector3 columns[3] = {q * Vector3{s.x, 0, 0}, q * Vector3{0, s.y, 0}, q * Vector3{0, 0, s.z}};
    for (int r = 0; r < 2; ++r)
      for (int j = 0; j < 3; ++j)
        here.m[r][j] = parent.m[r][0] * columns[j].x + parent.m[r][1] * columns[j].y + parent.m[r][2] * columns[j].z;
  }
  for (int r = 0; r < 2; ++r) {
    here.t[r] = position.z == 0
                    ? parent.m[r][0] * position.x + parent.m[r][1] * position.y + parent.t[r]
                    : parent.m[r][0] * position.x + parent.m[r][1] * position.y + parent.m[r][2] * position.z + parent.t[r];
  }
  here.valid = parent.valid;
  return here;
}

// Bounds of a run of screen rectangles, edges included: a point on an edge is tested against the
// rectangles themselves. A NaN edge is left out (its rectangle contains no point).
struct Box {
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  void Add(const Rect& r) {
    x0 = std::min(x0, r.x);
    y0 = std::min(y0, r.y);
    x1 = std::max(x1, r.x + r.width);
    y1 = std::max(y1, r.y + r.height);
  }
  void Add(const Box& b) {
    x0 = std::min(x0, b.x0);
    y0 = std::min(y0, b.y0);
    x1 = std::max(x1, b.x1);
    y1 = std::max(y1, b.y1);
  }
  bool Contains(Vector2 p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
};

// What the listing looks for in a component, by its dynamic type. A dynamic_cast per component and
// role would cost more than the rest of a listing (type names are compared as strings across the
// library's hidden-visibility boundary), so each type is classified once.
enum class Kind { Other, Canvas, Image, Skeleton, RectTransform };

Kind Classify(const Component& c) {
  if (dynamic_cast<const Canvas*>(&c)) return Kind::Canvas;
  if (dynamic_cast<const Image*>(&c)) return Kind::Image;
  if (dynamic_cast<const SkeletonGraphic*>(&c)) return Kind::Skeleton;
  if (dynamic_cast<const RectTransform*>(&c)) return Kind::RectTransform;
  return Kind::Other;
}

// The kinds of the types seen so far, by the address of their type_info: a small table indexed by
// that address's bits, so that a lookup is one or two compares whatever the number of types.
struct KindSlot {
  const std::type_info* type = nullptr;
  Kind kind = Kind::Other;
};
constexpr size_t KindTableSize = 64;  // a power of two, more than the component types of a scene
// At namespace scope: a function's static would cost a guard check on every lookup.
KindSlot kindTable[KindTableSize];
std::vector<KindSlot> kindOverflow;  // types whose probe found the table full

Kind KindOf(const Component& c) {
  const std::type_info* type = &typeid(c);
  const size_t start = (reinterpret_cast<uintptr_t>(type) >> 4) & (KindTableSize - 1);
  for (size_t probe = 0; probe < KindTableSize; ++probe) {
    KindSlot& slot = kindTable[(start + probe) & (KindTableSize - 1)];
    if (slot.type == type) return slot.kind;
    if (!slot.type) {
      slot = {type, Classify(c)};
      return slot.kind;
    }
  }
  for (const KindSlot& slot : kindOverflow)
    if (slot.type == type) return slot.kind;
  kindOverflow.push_back({type, Classify(c)});
  return kindOverflow.back().kind;
}

// Where a raycast target lies in the drawing order; a greater key is drawn later, on top.
struct DrawKey {
  int32_t sortingOrder = 0;  // of its canvas batch
  size_t root = 0;           // batches of equal order are drawn in the order they are found:
  int32_t batch = 0;         //   root by root, then in each root's tree
  bool skeleton = false;     // within a batch skeletal graphics are drawn after the images
  int32_t sequence = 0;      // then hierarchy order
  friend bool operator<(const DrawKey& a, const DrawKey& b) {
    if (a.sortingOrder != b.sortingOrder) return a.sortingOrder < b.sortingOrder;
    if (a.root != b.root) return a.root < b.root;
    if (a.batch != b.batch) return a.batch < b.batch;
    if (a.skeleton != b.skeleton) return !a.skeleton;
    return a.sequence < b.sequence;
  }
};

constexpr size_t ChunkSize = 32;  // targets per bounds box

// One active object of a tree that holds a canvas, in depth-first order.
struct Node {
  Transform* transform = nullptr;
  const RectTransform* rt = nullptr;  // its RectTransform, or nullptr
  Canvas* rootCanvas = nullptr;       // the root canvas on it, or nullptr
  int32_t parent = -1;                // node index of its parent; -1 for the tree's root
  int32_t end = 0;                    // one past its subtree's last node
  int32_t batch = -1;                 // its canvas batch in this tree; -1 above every canvas
  int32_t targets = 0, targetsEnd = 0;  // its raycast targets' indices
  float factor = 1;                   // a root canvas's scale factor when it was last placed
  bool canvas = false;                // a canvas is on it, enabled or not
  Placement placement;
};

struct Target {
  Behaviour* graphic = nullptr;  // an Image or a SkeletonGraphic
  GameObject* object = nullptr;
  int32_t batch = 0;
  int32_t node = 0;  // its object's node: hierarchy order
  bool skeleton = false;
};

// The state of a canvas as the tree was listed; another state now means listing it again.
struct CanvasState {
  Canvas* canvas = nullptr;
  bool enabled = false;
  bool overrideSorting = false;
};

// The placed copy of one root's tree.
struct Tree {
  int32_t rootId = 0;
  GameObject* root = nullptr;
  size_t place = 0;  // its index in the list of trees
  std::vector<Node> nodes;  // empty when the tree holds no canvas batch
  std::vector<Rect> rects;  // per target, its screen rectangle
  std::vector<Target> targets;
  std::vector<Box> chunks;  // the bounds of each ChunkSize run of targets
  Box bounds;
  std::vector<CanvasState> canvases;  // every canvas on an active object, enabled or not
  std::vector<Canvas*> batches;       // each batch's canvas, whose sortingOrder is read live
  std::vector<int32_t> rootCanvases;  // nodes with a root canvas
  size_t dirtyFrom = SIZE_MAX, dirtyTo = 0;  // targets whose rectangles changed since the bounds
};

// What a listing makes: a whole tree's copy, or one subtree's to take the place of its old range,
// numbered as it will be in the tree (its first node is `nodeBase`, its first target `targetBase`).
struct Listing {
  int32_t nodeBase = 0, targetBase = 0;
  std::vector<Node> nodes;
  std::vector<Target> targets;
  std::vector<Rect> rects;
  std::vector<CanvasState> canvases;
  std::vector<Canvas*> batches;
  std::vector<int32_t> rootCanvases;

  void Reset(int32_t firstNode, int32_t firstTarget) {
    nodeBase = firstNode;
    targetBase = firstTarget;
    nodes.clear();
    targets.clear();
    rects.clear();
    canvases.clear();
    batches.clear();
    rootCanvases.clear();
  }
};

// Puts `with` in place of v[from, to).
template <class T>
void Replace(std::vector<T>& v, size_t from, size_t to, const std::vector<T>& with) {
  const size_t old = to - from, now = with.size();
  if (now > old) v.insert(v.begin() + static_cast<ptrdiff_t>(to), now - old, T{});
  else if (now < old) v.erase(v.begin() + static_cast<ptrdiff_t>(from + now), v.begin() + static_cast<ptrdiff_t>(to));
  std::copy(with.begin(), with.end(), v.begin() + static_cast<ptrdiff_t>(from));
}

// Past this many listings of a subtree that change its size in one update, the tree is listed
// whole: each one shifts the rest of the copy, and a few shifts of it cost what a listing does.
constexpr int MaxResizingSplices = 8;

class Cache {
 public:
  GameObject* Raycast(Vector2 point) {
    Sync();
    return Find(point);
  }

 private:
  void Sync() {
    if (Scene::rootsVersion() != rootsVersion_) Remap();
    TakeChanges();
    Relist();
    // What has no setter: a canvas enabled, disabled or switched to its own sorting lists its tree
    // again; each root canvas follows the screen, and a new factor places it again.
    for (size_t i : canvasTrees_) {
      Tree& tree = *trees_[i];
      for (const CanvasState& c : tree.canvases) {
        if (c.canvas->enabled() != c.enabled || c.canvas->overrideSorting != c.overrideSorting) {
          Build(tree);
          break;
        }
      }
      for (int32_t n : tree.rootCanvases) {
        Node& node = tree.nodes[static_cast<size_t>(n)];
        node.rootCanvas->Refresh();
        const float factor = node.rootCanvas->scaleFactor();
        if (std::memcmp(&factor, &node.factor, sizeof factor) != 0) node.transform->NoteMoved();
      }
    }
    TakeChanges();  // what the refreshes moved
    Relist();
  }

  void Relist() {
    if (!listsChanged_) return;
    canvasTrees_.clear();
    for (size_t i = 0; i < trees_.size(); ++i)
      if (!trees_[i]->canvases.empty()) canvasTrees_.push_back(i);
    listsChanged_ = false;
  }

  // One tree per root, in the roots' order; a root kept from before keeps its copy. The roots
  // mostly keep their order (roots come and go, few move), so the old list is walked alongside
  // and the table of ids asked only where the two part.
  void Remap() {
    rootsVersion_ = Scene::rootsVersion();
    const std::vector<GameObject*>& roots = Scene::roots();
    std::vector<std::unique_ptr<Tree>> next;
    next.reserve(roots.size());
    canvasTrees_.clear();
    size_t old = 0;
    for (GameObject* root : roots) {
      const int32_t id = root->GetInstanceID();
      while (old < trees_.size() && !trees_[old]) ++old;  // taken already
      std::unique_ptr<Tree> tree;
      if (old < trees_.size() && trees_[old]->rootId == id && trees_[old]->root == root) {
        tree = std::move(trees_[old++]);
      } else if (auto it = byId_.find(id); it != byId_.end() && it->second->root == root) {
        const size_t place = it->second->place;
        tree = std::move(trees_[place]);
        old = std::max(old, place + 1);
      }
      if (tree) {
        // A root that was a child meanwhile may carry changes without being listed as changed.
        if (root->transform().changes()) Update(*tree);
      } else {
        tree = std::make_unique<Tree>();
        tree->rootId = id;
        tree->root = root;
        byId_[id] = tree.get();
        Build(*tree);
      }
      tree->place = next.size();
      if (!tree->canvases.empty()) canvasTrees_.push_back(tree->place);
      next.push_back(std::move(tree));
    }
    for (const std::unique_ptr<Tree>& gone : trees_)
      if (gone) byId_.erase(gone->rootId);
    trees_ = std::move(next);
    listsChanged_ = false;  // listed above, with what the builds there made
  }

  void TakeChanges() {
    bool all = false;
    Scene::TakeChangedRoots(changedRoots_, all);
    if (all) {
      for (const std::unique_ptr<Tree>& tree : trees_) Update(*tree);
    } else {
      for (int32_t id : changedRoots_) {
        auto it = byId_.find(id);
        if (it != byId_.end()) Update(*it->second);
      }
    }
    changedRoots_.clear();
  }

  // Brings a tree's copy up to date with the changes noted under its root, following the flagged
  // objects down: a moved one is placed again with its subtree; one whose children, components or
  // activation changed is listed again with its subtree; a child that is active but not listed
  // (made, moved in or activated since: an inactive object is not listed, so its change is seen at
  // its parent) is listed and put in among its siblings. A change at the root, or one that adds or
  // removes a canvas (batches would be numbered anew), lists the whole tree.
  //
  // Objects under an inactive one are not read and may keep their bits. That hides nothing: while
  // they are inactive nothing of theirs is listed, and the object whose activation makes them
  // active again is flagged itself (a flag goes up from the object whatever its own bits), which
  // lists its subtree again and clears it.
  void Update(Tree& tree) {
    Transform& root = tree.root->transform();
    const uint8_t changes = root.changes();
    if (tree.nodes.empty() || (changes & Transform::Restructured)) {
      if (changes & (Transform::Restructured | Transform::ChildRestructured)) return Build(tree);
      root.ClearChanges();  // nothing placed, so nothing to move
      return;
    }
    if (!(changes & (Transform::Moved | Transform::ChildMoved | Transform::ChildRestructured))) return;
    int64_t movedTop = -1;  // the outermost moved node over the walk's place: its subtree is placed again
    int resizing = 0;
    for (size_t i = 0; i < tree.nodes.size();) {
      const uint8_t c = tree.nodes[i].transform->changes();
      const bool moved = (c & Transform::Moved) ||
                         (movedTop >= 0 && i < static_cast<size_t>(tree.nodes[static_cast<size_t>(movedTop)].end));
      if (c & Transform::Restructured) {
        const Node& node = tree.nodes[i];
        size_t size = 0;
        if (!Splice(tree, i, static_cast<size_t>(node.end), node.parent, node.transform->gameObject(), size, resizing))
          return Build(tree);
        i += size;
        continue;
      }
      if (moved && !(c & Transform::ChildRestructured)) {
        for (size_t j = i, end = static_cast<size_t>(tree.nodes[i].end); j < end; ++j) {
          Place(tree, j);
          tree.nodes[j].transform->ClearChanges();
        }
        i = static_cast<size_t>(tree.nodes[i].end);
        continue;
      }
      if (moved) {
        Place(tree, i);  // before its new children are placed from it
        if (movedTop < 0 || i >= static_cast<size_t>(tree.nodes[static_cast<size_t>(movedTop)].end))
          movedTop = static_cast<int64_t>(i);
      }
      if ((c & Transform::ChildRestructured) && !ListNewChildren(tree, i, resizing)) return Build(tree);
      tree.nodes[i].transform->ClearChanges();
      i = c & (Transform::ChildMoved | Transform::ChildRestructured) ? i + 1 : static_cast<size_t>(tree.nodes[i].end);
    }
    Rebound(tree);
    root.ClearChanges();
  }

  // Lists node `i`'s children that are active but not listed, each put in after the listed child
  // before it. Its children keep their order unless it is flagged Restructured itself (a child
  // taken away or reordered flags it), so its listed children are a run of its children in order,
  // and the others lie between them. False when one could not be put in (see Splice).
  bool ListNewChildren(Tree& tree, size_t i, int& resizing) {
    auto listed = i + 1;
    for (Transform* child : tree.nodes[i].transform->children()) {
      if (listed < static_cast<size_t>(tree.nodes[i].end) && tree.nodes[listed].transform == child) {
        listed = static_cast<size_t>(tree.nodes[listed].end);
      } else if (child->gameObject().activeInHierarchy()) {
        size_t size = 0;
        if (!Splice(tree, listed, listed, static_cast<int32_t>(i), child->gameObject(), size, resizing)) return false;
        listed += size;
      }
    }
    return true;
  }

  // Lists `object` (a child of node `parent`) and its active subtree from the live objects, and
  // puts them in place of nodes [from, to), shifting the indices of what follows; `size` is the
  // new range's. False, with nothing changed in the copy, when the parent is none (the root), a
  // canvas is in the old or new range, or too many resizing splices came in this update.
  bool Splice(Tree& tree, size_t from, size_t to, int32_t parent, GameObject& object, size_t& size, int& resizing) {
    if (parent < 0) return false;
    for (size_t j = from; j < to; ++j)
      if (tree.nodes[j].canvas) return false;
    auto firstTarget = [&](size_t n) {
      return n < tree.nodes.size() ? tree.nodes[n].targets : static_cast<int32_t>(tree.targets.size());
    };
    const int32_t t0 = firstTarget(from), t1 = firstTarget(to);
    Listing& out = listing_;
    out.Reset(static_cast<int32_t>(from), t0);
    Visit(tree, out, object, parent, tree.nodes[static_cast<size_t>(parent)].batch);
    if (!out.canvases.empty()) return false;

    const auto dn = static_cast<int32_t>(out.nodes.size()) - static_cast<int32_t>(to - from);
    const auto dt = static_cast<int32_t>(out.targets.size()) - (t1 - t0);
    const size_t oldTargets = tree.targets.size();
    if (dn != 0 || dt != 0) {
      if (++resizing > MaxResizingSplices) return false;
      const auto at = static_cast<int32_t>(to);
      for (size_t j = to; j < tree.nodes.size(); ++j) {
        Node& later = tree.nodes[j];
        if (later.parent >= at) later.parent += dn;
        later.end += dn;
        later.targets += dt;
        later.targetsEnd += dt;
      }
      for (auto t = static_cast<size_t>(t1); t < tree.targets.size(); ++t) tree.targets[t].node += dn;
      for (int32_t p = parent; p >= 0; p = tree.nodes[static_cast<size_t>(p)].parent)
        tree.nodes[static_cast<size_t>(p)].end += dn;
      for (int32_t& r : tree.rootCanvases)
        if (r >= at) r += dn;
    }
    Replace(tree.nodes, from, to, out.nodes);
    Replace(tree.targets, static_cast<size_t>(t0), static_cast<size_t>(t1), out.targets);
    Replace(tree.rects, static_cast<size_t>(t0), static_cast<size_t>(t1), out.rects);
    // The chunks are runs by index: after a change of size, every one from the splice on.
    tree.dirtyFrom = std::min(tree.dirtyFrom, static_cast<size_t>(t0));
    tree.dirtyTo = std::max(tree.dirtyTo, dt != 0 ? std::max(oldTargets, tree.targets.size())
                                                  : static_cast<size_t>(t0) + out.targets.size());
    size = out.nodes.size();
    return true;
  }

  void Build(Tree& tree) {
    // Each listed object's changes are cleared as it is listed. A root canvas's refresh there may
    // flag its ancestors again, and list the root as changed: the next take of changes clears them.
    Listing& out = listing_;
    out.Reset(0, 0);
    Visit(tree, out, *tree.root, -1, -1);
    if (!tree.root->activeInHierarchy()) tree.root->transform().ClearChanges();
    tree.nodes.swap(out.nodes);
    tree.rects.swap(out.rects);
    tree.targets.swap(out.targets);
    tree.canvases.swap(out.canvases);
    tree.batches.swap(out.batches);
    tree.rootCanvases.swap(out.rootCanvases);
    if (tree.batches.empty()) tree.nodes = {};  // nothing placed: no node is needed until a canvas comes
    tree.dirtyFrom = 0;
    tree.dirtyTo = tree.targets.size();
    Rebound(tree);
    listsChanged_ = true;
  }

  // Lists `object` and its active subtree into `out`, as the drawing order walks them; `parent`
  // is in `out` or, before its first node, in the tree.
  void Visit(Tree& tree, Listing& out, GameObject& object, int32_t parent, int32_t batch) {
    // An inactive subtree is left out: its activation restructures the tree.
    if (!object.activeInHierarchy()) return;
    Transform& transform = object.transform();
    const RectTransform* rt = nullptr;
    Canvas* canvas = nullptr;
    bool anyCanvas = false;
    const size_t graphicsFrom = graphics_.size();
    for (const std::unique_ptr<Component>& c : object.components()) {
      const Kind kind = KindOf(*c);
      if (c.get() == &transform) {
        if (kind == Kind::RectTransform) rt = static_cast<const RectTransform*>(&transform);
      } else if (kind == Kind::Image || kind == Kind::Skeleton) {
        // Listed whatever their flags: those are read live on the targets under the point.
        graphics_.push_back({static_cast<Behaviour*>(c.get()), kind == Kind::Skeleton});
      } else if (kind == Kind::Canvas) {
        auto* found = static_cast<Canvas*>(c.get());
        out.canvases.push_back({found, found->enabled(), found->overrideSorting});
        anyCanvas = true;
        if (!canvas && found->enabled() && !found->destroyed()) canvas = found;
      }
    }

    const auto index = out.nodeBase + static_cast<int32_t>(out.nodes.size());
    out.nodes.emplace_back();
    Node& node = out.nodes.back();
    const Node* up = parent < 0 ? nullptr
                     : parent < out.nodeBase ? &tree.nodes[static_cast<size_t>(parent)]
                                             : &out.nodes[static_cast<size_t>(parent - out.nodeBase)];
    node.transform = &transform;
    node.rt = rt;
    node.parent = parent;
    node.canvas = anyCanvas;
    if (batch < 0 && canvas) {
      canvas->Refresh();  // as the renderer does: the root follows the screen first
      node.rootCanvas = canvas;
      out.rootCanvases.push_back(index);
    }
    if (canvas && (batch < 0 || canvas->overrideSorting)) {
      batch = static_cast<int32_t>(out.batches.size());
      out.batches.push_back(canvas);
    }
    node.batch = batch;
    node.targets = out.targetBase + static_cast<int32_t>(out.targets.size());
    if (batch >= 0 && rt && (node.rootCanvas ? true : up->placement.valid)) {
      for (size_t g = graphicsFrom; g < graphics_.size(); ++g) {
        out.targets.push_back({graphics_[g].first, &object, batch, index, graphics_[g].second});
        out.rects.emplace_back();
      }
    }
    node.targetsEnd = out.targetBase + static_cast<int32_t>(out.targets.size());
    graphics_.resize(graphicsFrom);
    PlaceNode(node, up, out.rects, out.targetBase);
    transform.ClearChanges();

    for (Transform* child : transform.children()) Visit(tree, out, child->gameObject(), index, batch);
    out.nodes[static_cast<size_t>(index - out.nodeBase)].end = out.nodeBase + static_cast<int32_t>(out.nodes.size());
  }

  // Places `node` from its parent's placement (nullptr for a tree's root), and its targets'
  // rectangles from it; `rects` holds the targets from `firstTarget` on.
  static void PlaceNode(Node& node, const Node* parent, std::vector<Rect>& rects, int32_t firstTarget) {
    if (node.batch < 0) return;  // above every canvas: not on the screen
    if (node.rootCanvas) {
      node.factor = node.rootCanvas->scaleFactor();
      node.placement = PlaceRootCanvas(node.rt, node.factor);
    } else {
      node.placement = PlaceChild(*node.transform, node.rt, parent->placement);
    }
    if (node.targets == node.targetsEnd) return;
    const Rect screen = node.placement.Bounds(node.placement.rect);
    for (auto t = static_cast<size_t>(node.targets - firstTarget); t < static_cast<size_t>(node.targetsEnd - firstTarget); ++t)
      rects[t] = screen;
  }

  // Places node `i` of the tree again from its parent (placed before it).
  static void Place(Tree& tree, size_t i) {
    Node& node = tree.nodes[i];
    PlaceNode(node, node.parent < 0 ? nullptr : &tree.nodes[static_cast<size_t>(node.parent)], tree.rects, 0);
    if (node.batch < 0 || node.targets == node.targetsEnd) return;
    tree.dirtyFrom = std::min(tree.dirtyFrom, static_cast<size_t>(node.targets));
    tree.dirtyTo = std::max(tree.dirtyTo, static_cast<size_t>(node.targetsEnd));
  }

  // The bounds of the runs whose rectangles changed, then of the tree.
  static void Rebound(Tree& tree) {
    const size_t count = tree.targets.size();
    tree.chunks.resize((count + ChunkSize - 1) / ChunkSize);
    if (tree.dirtyFrom < tree.dirtyTo) {
      for (size_t c = tree.dirtyFrom / ChunkSize; c * ChunkSize < std::min(tree.dirtyTo, count); ++c) {
        Box box;
        for (size_t t = c * ChunkSize, end = std::min(count, t + ChunkSize); t < end; ++t) box.Add(tree.rects[t]);
        tree.chunks[c] = box;
      }
      tree.bounds = Box{};
      for (const Box& box : tree.chunks) tree.bounds.Add(box);
    }
    tree.dirtyFrom = SIZE_MAX;
    tree.dirtyTo = 0;
  }

  static bool Eligible(const Target& t) {
    const bool target = t.skeleton ? static_cast<const SkeletonGraphic*>(t.graphic)->raycastTarget
                                   : static_cast<const Image*>(t.graphic)->raycastTarget;
    return target && t.graphic->enabled() && !t.graphic->destroyed() && t.object->activeInHierarchy();
  }

  GameObject* Find(Vector2 point) const {
    GameObject* hit = nullptr;
    DrawKey best;
    for (size_t r : canvasTrees_) {
      const Tree& tree = *trees_[r];
      if (tree.targets.empty() || !tree.bounds.Contains(point)) continue;
      for (size_t c = 0; c < tree.chunks.size(); ++c) {
        if (!tree.chunks[c].Contains(point)) continue;
        for (size_t t = c * ChunkSize, end = std::min(tree.targets.size(), t + ChunkSize); t < end; ++t) {
          if (!tree.rects[t].Contains(point)) continue;
          const Target& target = tree.targets[t];
          const DrawKey key{tree.batches[static_cast<size_t>(target.batch)]->sortingOrder, r, target.batch,
                            target.skeleton, target.node};
          if ((!hit || best < key) && Eligible(target)) {
            hit = target.object;
            best = key;
          }
        }
      }
    }
    return hit;
  }

  std::vector<std::unique_ptr<Tree>> trees_;  // one per root, in the roots' order
  std::unordered_map<int32_t, Tree*> byId_;    // by its root's instance id
  std::vector<size_t> canvasTrees_;            // trees with a canvas, in order
  uint64_t rootsVersion_ = ~uint64_t{0};
  bool listsChanged_ = true;
  std::vector<int32_t> changedRoots_;
  std::vector<std::pair<Behaviour*, bool>> graphics_;  // the object being listed: graphic, skeletal
  Listing listing_;  // reused, so that a listing allocates only as it grows past the last
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

}  // namespace

GameObject* RaycastTargets::Raycast(Vector2 screenPoint) { return TheCache().Raycast(screenPoint); }

}  // namespace Engine
