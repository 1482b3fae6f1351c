// The hosted .NET runtime (Mono, embedded): the host that starts it and makes application domains, and the
// exception that carries a managed error back into native code.
#pragma once

#include "RTL/SysUtils.h"
#include "RTL/System.h"

namespace Kestrix {

class TCLRObject;
class TCLRExceptionObject;
class TCLRAppDomain;
class TCLRAppDomainSetup;

// The runtime's build flavour; Mono has one, so it only travels with the call.
enum TCLRRuntimeType : Byte { rtWorkstation, rtServer };

struct IKXCLRHost : virtual IInterface {
  KX_INTERFACE(IKXCLRHost, "{6BB3E9C6-2455-458C-8598-F633E141EA70}")
  virtual bool GetIsStarted() = 0;
  // False once stopped: a stopped runtime never starts again in the process.
  virtual bool GetCanStart() = 0;
  // False when already started, stopped before, the runtime library is missing or the runtime refuses.
  virtual bool Start(const String& version, TCLRRuntimeType runtimeType, Cardinal startupFlags) = 0;
  virtual void Stop() = 0;
  // The root domain of the runtime (opaque); nil before Start.
  virtual void* GetRuntimeHost() = 0;
  virtual Ref<TCLRAppDomain> GetDefaultDomain() = 0;
  virtual Ref<TCLRAppDomainSetup> CreateDomainSetup() = 0;
  virtual Ref<TCLRObject> CreateEvidence() = 0;
  // Domain is nil when the runtime cannot make it; nothing is raised then.
  virtual void CreateDomainEx(const String& friendlyName, const Ref<TCLRAppDomainSetup>& setup,
                              const Ref<TCLRObject>& evidence, Ref<TCLRAppDomain>& domain) = 0;
  virtual HRESULT UnloadDomain(const Ref<TCLRAppDomain>& domain) = 0;
};

class TKXCLRHost : public TInterfacedObject, public virtual IKXCLRHost {
 public:
  bool GetIsStarted() override { return FIsStarted; }
  bool GetCanStart() override { return !FUnloaded; }
  bool Start(const String& version, TCLRRuntimeType runtimeType, Cardinal startupFlags) override;
  void Stop() override;
  void* GetRuntimeHost() override;
  Ref<TCLRAppDomain> GetDefaultDomain() override;
  Ref<TCLRAppDomainSetup> CreateDomainSetup() override;
  Ref<TCLRObject> CreateEvidence() override;
  void CreateDomainEx(const String& friendlyName, const Ref<TCLRAppDomainSetup>& setup,
                      const Ref<TCLRObject>& evidence, Ref<TCLRAppDomain>& domain) override;
  HRESULT UnloadDomain(const Ref<TCLRAppDomain>& domain) override;

 private:
  void CheckStarted() const;
  std::atomic<bool> FIsStarted{false};
  std::atomic<bool> FUnloaded{false};
};

// The process-wide host, made (not started) on the first call.
Ref<IKXCLRHost> CLRHost();

// A managed-code error: its message (the managed ToString when nothing else is known), the managed stack
// trace (the inner exception's appended), the managed source and the managed ToString.
class ECLRException : public Exception {
 public:
  explicit ECLRException(const String& message, const String& stackTrace = String(), const String& source = String(),
                         const String& toString = String());
  // From a managed exception: its ToString, followed by CR LF and the first inner exception's ToString; the
  // stack traces joined alike.
  static ECLRException CreateEx(const Ref<TCLRExceptionObject>& error);
  const char16_t* ClassName() const noexcept override { return u"ECLRException"; }

  const String& StackTrace() const noexcept { return FStackTrace; }
  const String& Source() const noexcept { return FSource; }
  const String& ToString() const noexcept { return FToString; }
  // The managed exception; nil when the error did not come from one.
  Ref<TCLRExceptionObject> GetException() const;
  Ref<TCLRExceptionObject> Get_InnerException() const;
  // The same error with " " + AMessage after its message (nothing added for an empty AMessage).
  ECLRException Clone(const String& AMessage) const;

 private:
  String FStackTrace;
  String FSource;
  String FToString;
  Ref<IInterface> FException;  // a TCLRExceptionObject
};

}  // namespace Kestrix
