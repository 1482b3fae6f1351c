// A stack of names that refuses a name it already holds (ignoring case): the guard of callers that must not
// enter the same named thing twice.
#pragma once

#include <vector>

#include "RTL/WeakReference.h"

namespace Kestrix {

struct IZCAntiRecursionStack : virtual IInterface {
  KX_INTERFACE(IZCAntiRecursionStack, "{F3CD465B-7A22-443F-8D8A-C1AC47243560}")
  virtual bool TryPush(const String& name) = 0;
  // The top name, removed; the empty text when the stack is empty.
  virtual String Pop() = 0;
  virtual void Clear() = 0;
};

class TZCAntiRecursionStack : public TWeakReferencedObject, public virtual IZCAntiRecursionStack {
 public:
  bool TryPush(const String& name) override;
  String Pop() override;
  void Clear() override;

 private:
  std::vector<String> FStack;  // the last entry is the top
};

struct TAntiRecursionStack {
  // A new stack from the service registry.
  static Ref<IZCAntiRecursionStack> CreateStack();
};

}  // namespace Kestrix
