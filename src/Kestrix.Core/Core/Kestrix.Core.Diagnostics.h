// The process-wide diagnostic logger slot. A host may install its own logger; until then (and after it
// removes its own) a logger that does nothing fills the slot, so callers never test for one.
#pragma once

#include "RTL/SysUtils.h"

namespace Kestrix {

struct ILogger : virtual IInterface {
  KX_INTERFACE(ILogger, "{A717A040-4493-458F-91B2-6F6E2AFB496F}")
  virtual void Debug(StringView message) = 0;
  virtual void Verbose(StringView message) = 0;
  virtual void Info(StringView message) = 0;
  virtual void Warning(StringView message) = 0;
  virtual void Error(StringView message) = 0;
  virtual void Fatal(StringView message) = 0;
  virtual void EnterMethod(StringView methodName) = 0;
  virtual void ExitMethod(StringView methodName) = 0;
};

class TNullLogger : public TInterfacedObject, public virtual ILogger {
 public:
  void Debug(StringView) override {}
  void Verbose(StringView) override {}
  void Info(StringView) override {}
  void Warning(StringView) override {}
  void Error(StringView) override {}
  void Fatal(StringView) override {}
  void EnterMethod(StringView) override {}
  void ExitMethod(StringView) override {}
};

struct TDiagnostics {
  // The installed logger, never nil.
  static Ref<ILogger> Log();
  // Installs a logger; nil puts the logger that does nothing back.
  static void SetLog(Ref<ILogger> logger);
};

}  // namespace Kestrix
