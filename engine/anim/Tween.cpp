/*
 * Animates values through getter and setter callbacks, with all running tweens held in one
 * process-wide store. A Tween handle carries an id that is looked up again on every call, so a
 * handle to a finished tween does nothing. Each frame pass reads the start value on a tween's
 * first advance, applies the eased progress and, once the duration is over, runs the completion.
 * Callbacks may create, complete or kill tweens during a pass, so ending a tween just sets a flag
 * and removal waits for the outermost pass. The store takes no lock, so its calls belong on one
 * thread.
 */
#include "engine/anim/Tween.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/core/RectTransform.h"
#include "engine/loop/Application.h"
#include "engine/loop/Time.h"
#include "engine/platform/Log.h"

namespace Engine {
namespace {

// What every tween has; the typed part reads and writes the value.
struct TweenCore {
  uint64_t id = 0;
  Ref<Object> target;
  int64_t madeNs = 0;        // Time::timeNs() when made
  float duration = 0;        // seconds
  Ease ease = Tween::DefaultEase;
  std::shared_ptr<const AnimationCurve> curve;  // the ease when set
  bool relative = false;
  bool started = false;      // has advanced (or completed) at least once
  bool ended = false;        // removed from the store once no pass is running
  std::function<void()> onComplete;

  virtual ~TweenCore() = default;
  virtual void Begin() = 0;            // reads the start value (absolute mode)
  virtual void Apply(float progress) = 0;

  // A tween whose target has gone counts as dead even before a pass has flagged it as ended.
  bool Alive() const { return !ended && target; }
  float Progress(float fraction) const {
    return curve ? curve->EvaluateAsEase(fraction) : Evaluate(ease, fraction);
  }
};

template <class T>
constexpr int Components = std::is_same_v<T, float> ? 1 : (std::is_same_v<T, Vector2> ? 2 : 3);

template <class T>
float& At(T& v, int i) {
  if constexpr (std::is_same_v<T, float>) {
    (void)i;
    return v;
  } else {
    return v[i];
  }
}

template <class T>
struct TypedTween final : TweenCore {
  std::function<T()> get;
  std::function<void(T)> set;
  T start{};
  T end{};                        // the end value, or the change (relative)
  double applied[Components<T>]{};  // relative: the change written so far, as actually stored

  void Begin() override {
    if (!relative) start = get();
  }
  void Apply(float p) override {
    if (!relative) {
      T v{};
      // In this form p = 1 gives exactly the end value, whereas start + (end - start) * p could
      // miss it by rounding.
      for (int i = 0; i < Components<T>; ++i) At(v, i) = At(start, i) * (1.0f - p) + At(end, i) * p;
      set(v);
      return;
    }
    // Adds what is due by now minus what was really added so far (after float rounding), so the
    // last advance brings this tween's whole change to exactly end·p.
    T v = get();
    // With end = 10 and p going from 0.25 to 0.5, the first step adds 2.5 and the second 5 - 2.5 =
    // 2.5. Since v is read afresh each time, changes that other code makes in between are kept.
    for (int i = 0; i < Components<T>; ++i) {
      double due = static_cast<double>(At(end, i)) * p;
      float before = At(v, i);
      At(v, i) = static_cast<float>(before + (due - applied[i]));
      applied[i] += static_cast<double>(At(v, i)) - before;
    }
    set(v);
  }
};

class Store {
 public:
  static Store& Get() {
    static Store store;
    return store;
  }

  uint64_t Add(std::unique_ptr<TweenCore> tween) {
    // The first id is 1, which leaves 0 to mean no tween in Find.
    tween->id = ++lastId_;
    tween->madeNs = Time::timeNs();
    uint64_t id = tween->id;
    tweens_.push_back(std::move(tween));
    return id;
  }

  TweenCore* Find(uint64_t id) {
    if (id == 0) return nullptr;
    // Ids grow with creation and the store keeps creation order.
    auto it = std::lower_bound(tweens_.begin(), tweens_.end(), id,
                               [](const std::unique_ptr<TweenCore>& t, uint64_t v) { return t->id < v; });
    return it != tweens_.end() && (*it)->id == id ? it->get() : nullptr;
  }
  TweenCore* FindAlive(uint64_t id) {
    TweenCore* t = Find(id);
    if (!t || t->ended) return nullptr;
    // Flags the tween here, so a handle call on a lost target has no effect even if no pass has
    // noticed the loss yet.
    if (!t->target) {
      End(*t);
      return nullptr;
    }
    return t;
  }

  // The object itself stays valid for callers further up the stack and is destroyed by a later
  // Compact.
  void End(TweenCore& t) { t.ended = true; }

  // Ends the tween at its end value and runs the completion (moved out first, so nothing the
  // completion does can destroy it while it runs).
  void Finish(TweenCore& t, float progress) {
    t.Apply(progress);
    // Comes before the callback, so the completion sees its own tween as inactive and calling
    // Complete from inside it does not run it again.
    End(t);
    std::function<void()> done = std::move(t.onComplete);
    // A moved-from std::function is in an unspecified state, so it is emptied explicitly.
    t.onComplete = nullptr;
    if (done) done();
  }

  void Complete(TweenCore& t) {
    // Keeps t from being destroyed while its setter or completion runs, even when Complete is
    // called outside a pass.
    Busy busy(*this);
    try {
      // A tween completed before its first pass still has to read its start value, because Apply
      // uses it.
      if (!t.started) {
        t.started = true;
        t.Begin();
      }
      Finish(t, t.Progress(1.0f));
    } catch (...) {
      End(t);  // a getter or setter that failed: the tween ends all the same
      throw;
    }
  }

  void Update() {
    Busy busy(*this);
    const int64_t now = Time::timeNs();
    // Tweens made during this pass wait for the next one.
    const size_t count = tweens_.size();
    // Goes by index because a callback may add tweens and make the vector reallocate. The
    // reference t survives that, as the tweens sit behind unique_ptr, and Busy keeps elements from
    // being erased, so count stays in range.
    for (size_t i = 0; i < count; ++i) {
      TweenCore& t = *tweens_[i];
      if (t.ended) continue;
      if (!t.target) {
        End(t);  // its target is gone: ends silently
        continue;
      }
      // A failing tween ends alone and the pass goes on to the next one; Complete hands the
      // exception to its caller instead.
      try {
        Advance(t, now);
      } catch (const std::exception& e) {
        End(t);
        Log::Exception(e, "tween");
      }
    }
  }

  void KillAll() {
    // Completions are not run. Within a pass Compact returns at once, and the flags make the loop
    // skip the remaining tweens.
    for (auto& t : tweens_) End(*t);
    Compact();
  }

  size_t active() const {
    // The vector's size would be too high, since ended tweens may still be waiting there for
    // removal.
    return static_cast<size_t>(std::count_if(tweens_.begin(), tweens_.end(),
                                             [](const std::unique_ptr<TweenCore>& t) { return t->Alive(); }));
  }

 private:
  // Marks a span in which user code may run; ended tweens are only destroyed outside of one.
  struct Busy {
    // A counter and not a flag, because spans nest: a completion that completes another tween
    // during Update raises it to 2, and the inner destructor brings it to 1 without compacting.
    explicit Busy(Store& s) : s(s) { ++s.busy_; }
    ~Busy() {
      if (--s.busy_ == 0) s.Compact();
    }
    Store& s;
  };

  Store() {
    Application::SetPhaseHandler(FramePhase::Tweens, [] { Store::Get().Update(); });
  }

  void Advance(TweenCore& t, int64_t now) {
    if (!t.started) {
      t.started = true;
      t.Begin();
    }
    // Time runs from creation, not from the first pass: a 2 s tween first advanced 0.5 s after it
    // was made starts at fraction 0.25.
    double elapsed = static_cast<double>(now - t.madeNs) * 1e-9;
    // A zero or negative duration gives fraction 1, so the tween finishes on its first advance.
    float fraction = t.duration > 0 ? static_cast<float>(std::min(elapsed / t.duration, 1.0)) : 1.0f;
    if (fraction >= 1.0f) return Finish(t, t.Progress(1.0f));
    t.Apply(t.Progress(fraction));
  }

  void Compact() {
    if (busy_ != 0) return;
    // The survivors keep their order, on which the binary search in Find depends.
    std::erase_if(tweens_, [](const std::unique_ptr<TweenCore>& t) { return t->ended; });
  }

  std::vector<std::unique_ptr<TweenCore>> tweens_;
  uint64_t lastId_ = 0;
  int busy_ = 0;
};

}  // namespace

// type_identity_t keeps the getter and setter out of type deduction, so lambdas can be passed and
// T follows from endValue or is named explicitly.
template <TweenValue T>
Tween Tween::To(Ref<Object> target, std::type_identity_t<std::function<T()>> getter,
                std::type_identity_t<std::function<void(T)>> setter, T endValue, float duration) {
  auto t = std::make_unique<TypedTween<T>>();
  t->target = std::move(target);
  t->get = std::move(getter);
  t->set = std::move(setter);
  t->end = endValue;
  t->duration = duration;
  return Tween(Store::Get().Add(std::move(t)));
}

// The template's body is visible in this file alone, so a further value type needs its own
// instantiation here.
template Tween Tween::To<float>(Ref<Object>, std::function<float()>, std::function<void(float)>, float, float);
template Tween Tween::To<Vector2>(Ref<Object>, std::function<Vector2()>, std::function<void(Vector2)>, Vector2, float);
template Tween Tween::To<Vector3>(Ref<Object>, std::function<Vector3()>, std::function<void(Vector3)>, Vector3, float);

Tween Tween::Move(Transform& transform, Vector3 endValue, float duration) {
  // The store tests the target before it starts an advance or a completion, so the lambdas are not
  // entered for a transform that is already gone.
  Ref<Transform> t(transform);
  return To<Vector3>(t, [t] { return t->position(); }, [t](Vector3 v) { t->position(v); }, endValue, duration);
}

Tween Tween::LocalMove(Transform& transform, Vector3 endValue, float duration) {
  Ref<Transform> t(transform);
  return To<Vector3>(t, [t] { return t->localPosition(); }, [t](Vector3 v) { t->localPosition(v); }, endValue,
                     duration);
}

namespace {
Tween LocalMoveAxis(Transform& transform, int axis, float endValue, float duration) {
  Ref<Transform> t(transform);
  return Tween::To<float>(
      t, [t, axis] { return t->localPosition()[axis]; },
      [t, axis](float v) {
        // Reads the current vector and replaces one component, so tweens on different axes of the
        // same transform can run side by side.
        Vector3 p = t->localPosition();
        p[axis] = v;
        t->localPosition(p);
      },
      endValue, duration);
}
}  // namespace

Tween Tween::LocalMoveX(Transform& transform, float endValue, float duration) {
  return LocalMoveAxis(transform, 0, endValue, duration);
}
Tween Tween::LocalMoveY(Transform& transform, float endValue, float duration) {
  return LocalMoveAxis(transform, 1, endValue, duration);
}
Tween Tween::LocalMoveZ(Transform& transform, float endValue, float duration) {
  return LocalMoveAxis(transform, 2, endValue, duration);
}

Tween Tween::Scale(Transform& transform, Vector3 endValue, float duration) {
  Ref<Transform> t(transform);
  return To<Vector3>(t, [t] { return t->localScale(); }, [t](Vector3 v) { t->localScale(v); }, endValue, duration);
}
Tween Tween::Scale(Transform& transform, float endValue, float duration) {
  return Scale(transform, Vector3{endValue, endValue, endValue}, duration);
}

Tween Tween::AnchorPos(RectTransform& transform, Vector2 endValue, float duration) {
  Ref<RectTransform> t(transform);
  return To<Vector2>(t, [t] { return t->anchoredPosition(); }, [t](Vector2 v) { t->anchoredPosition(v); }, endValue,
                     duration);
}
Tween Tween::SizeDelta(RectTransform& transform, Vector2 endValue, float duration) {
  Ref<RectTransform> t(transform);
  return To<Vector2>(t, [t] { return t->sizeDelta(); }, [t](Vector2 v) { t->sizeDelta(v); }, endValue, duration);
}

Tween& Tween::SetEase(Ease ease) {
  if (TweenCore* t = Store::Get().FindAlive(id_)) {
    t->ease = ease;
    // Progress prefers a curve over the ease, so an earlier curve has to go for the new ease to
    // count.
    t->curve.reset();
  }
  return *this;
}

Tween& Tween::SetEase(const AnimationCurve& curve) {
  // The tween owns a copy, so the caller's curve may change or go away afterwards.
  if (TweenCore* t = Store::Get().FindAlive(id_)) t->curve = std::make_shared<const AnimationCurve>(curve);
  return *this;
}

Tween& Tween::SetRelative(bool relative) {
  // Ignored after the first advance, because the two modes keep different state: a start value in
  // one, the change applied so far in the other.
  if (TweenCore* t = Store::Get().FindAlive(id_); t && !t->started) t->relative = relative;
  return *this;
}

Tween& Tween::OnComplete(std::function<void()> callback) {
  // Replaces an earlier callback. On a tween that has already ended the new one is dropped without
  // being called.
  if (TweenCore* t = Store::Get().FindAlive(id_)) t->onComplete = std::move(callback);
  return *this;
}

void Tween::Kill(bool complete) {
  if (complete) return Complete();
  // The value stays where the last advance left it, and the completion does not run.
  if (TweenCore* t = Store::Get().FindAlive(id_)) Store::Get().End(*t);
}

void Tween::Complete() {
  if (TweenCore* t = Store::Get().FindAlive(id_)) Store::Get().Complete(*t);
}

bool Tween::IsActive() const {
  TweenCore* t = Store::Get().Find(id_);
  return t && t->Alive();
}

bool Tween::IsPlaying() const {
  TweenCore* t = Store::Get().Find(id_);
  // A new tween is active at once but counts as playing only from its first advance.
  return t && t->Alive() && t->started;
}

void Tween::Update() { Store::Get().Update(); }
void Tween::KillAll() { Store::Get().KillAll(); }
size_t Tween::activeCount() { return Store::Get().active(); }

}  // namespace Engine
