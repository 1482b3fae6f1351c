// A process-wide list of locks identified by name: actions that must not run at the same time as another
// action using the same resource take the resource's named lock around their work.
#pragma once

#include "RTL/SysUtils.h"

namespace Kestrix {

struct IZCLockList : virtual IInterface {
  KX_INTERFACE(IZCLockList, "{BBEC0620-6834-48A5-A7DF-17F9806CB9F8}")
  // Blocks until the calling thread holds the lock of name; names differing in letter case are one lock.
  // A thread may lock a name it holds again and must then unlock it as many times.
  virtual void Lock(const String& name) = 0;
  // Releases one hold of name; a name nobody locked is ignored. Raises EInvalidOperation, leaving the lock
  // as it is, when the calling thread does not hold the name.
  virtual void Unlock(const String& name) = 0;
};

// The single instance.
Ref<IZCLockList> LockList();

}  // namespace Kestrix
