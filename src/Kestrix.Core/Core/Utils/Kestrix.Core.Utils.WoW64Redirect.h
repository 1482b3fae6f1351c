// The guard that switches file-system redirection off for a 32-bit process on a 64-bit system. There is no
// such redirection here: Is64Bit is false and the other operations do nothing.
#pragma once

#include "RTL/System.h"

namespace Kestrix {

struct IWow64Redirect : virtual IInterface {
  KX_INTERFACE(IWow64Redirect, "{162FB7DA-03CA-4D61-B72F-C650C82B3A03}")
  virtual bool Is64Bit() = 0;
  virtual void DisableRedirection() = 0;
  virtual void RestoreRedirection() = 0;
};

class TWow64Redirect : public TInterfacedObject, public virtual IWow64Redirect {
 public:
  ~TWow64Redirect() override { RestoreRedirection(); }
  bool Is64Bit() override { return FIs64Bit; }
  // FIs64Bit is always false here, so there is never anything to switch.
  void DisableRedirection() override {}
  void RestoreRedirection() override {}
  bool IsRedirected() const { return FIsRedirected; }

 private:
  bool FIs64Bit = false;
  bool FIsRedirected = false;
};

Ref<IWow64Redirect> NewWow64Redirect();

}  // namespace Kestrix
