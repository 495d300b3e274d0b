#pragma once
// Singleton<T>: one instance of a plain class, made on first use. For the code that takes over
// after launch; no class of the launcher derives from it. Main thread only: there is no lock.
//
//   class Store : public Singleton<Store> { ... };
//   Store::Instance()->Put(...);

#include <memory>

#include "engine/platform/Export.h"

template <class T>
class ORVANE_API Singleton {
 public:
  virtual ~Singleton() = default;

  // Creates the instance on first use and calls Init on it. Holders of an earlier instance keep
  // it alive after Release.
  static std::shared_ptr<T> Instance() {
    if (!m_instance) {
      m_instance = std::make_shared<T>();
      if (m_instance) m_instance->Init();
    }
    return m_instance;
  }
  // Forgets the instance without calling Dispose; the next Instance makes a new one.
  static void Release() { m_instance.reset(); }

  virtual void Init() {}
  virtual void Dispose() {}  // for subclasses; never called by the base

 private:
  static inline std::shared_ptr<T> m_instance;  // none at first
};
