/*
 * Puts the embedded Mono runtime behind the host interface and turns managed exceptions into
 * native ones. The host moves one way, from not started through started to stopped, and two flags
 * record where it is. Requests for the default domain or a domain setup raise unless it is
 * running. ECLRException copies the texts of a managed error when it is made and also keeps the
 * managed object for later questions.
 */
#include "Core/CLRHost/Kestrix.Core.CLRHost.Interfaces.h"

#include <mutex>

#include "Core/CLRHost/Kestrix.Core.CLRHost.Mono.h"

namespace Kestrix {

// ---- the host

bool TKXCLRHost::Start(const String& version, TCLRRuntimeType, Cardinal) {
  // Mono has a single flavour and no start-up flags: both are accepted and not passed on.
  if (FIsStarted || FUnloaded) return false;
  // A failure here or in MonoStart leaves FUnloaded false, so Start may be called again.
  if (!MonoBind()) return false;
  FIsStarted = MonoStart(version);
  return FIsStarted;
}

void TKXCLRHost::Stop() {
  if (!FIsStarted) return;
  MonoStop();
  FIsStarted = false;
  // This flag makes every later Start return false.
  FUnloaded = true;
}

void* TKXCLRHost::GetRuntimeHost() { return FIsStarted ? MonoRootDomain() : nullptr; }

void TKXCLRHost::CheckStarted() const {
  if (!FIsStarted) throw Exception(u"CLR not loaded!");
}

Ref<TCLRAppDomain> TKXCLRHost::GetDefaultDomain() {
  CheckStarted();
  return MonoDefaultDomain();
}

Ref<TCLRAppDomainSetup> TKXCLRHost::CreateDomainSetup() {
  CheckStarted();
  Ref<TCLRObject> setup;
  try {
    setup = MonoNewDomainSetup();
  } catch (const Exception& e) {
    throw Exception(u"Failed to Create AppDomain Setup : " + e.Message());
  }
  Ref<TCLRAppDomainSetup> result(dynamic_cast<TCLRAppDomainSetup*>(setup.get()));
  // The cast gives nil for a missing setup as well as for an object of another type, so both end
  // here.
  if (!result) throw Exception(u"CreateDomainSetup returned invalid interface type");
  return result;
}

Ref<TCLRObject> TKXCLRHost::CreateEvidence() { return MonoNewEvidence(); }

void TKXCLRHost::CreateDomainEx(const String& friendlyName, const Ref<TCLRAppDomainSetup>& setup,
                                const Ref<TCLRObject>& evidence, Ref<TCLRAppDomain>& domain) {
  domain = nullptr;
  try {
    // Only managed errors are absorbed below; any other exception still reaches the caller, with
    // domain already nil.
    domain = MonoCreateDomain(friendlyName, setup.get(), evidence.get());
  } catch (const ECLRException&) {
    // The runtime refused: no domain, and no error raised.
  }
}

HRESULT TKXCLRHost::UnloadDomain(const Ref<TCLRAppDomain>& domain) {
  return domain ? MonoUnloadDomain(*domain) : E_POINTER;
}

namespace {
std::once_flag gCLRHostOnce;
Ref<TKXCLRHost> gCLRHost;
}  // namespace

Ref<IKXCLRHost> CLRHost() {
  std::call_once(gCLRHostOnce, [] { gCLRHost = Make<TKXCLRHost>(); });
  return gCLRHost;
}

// ---- the exception

ECLRException::ECLRException(const String& message, const String& stackTrace, const String& source,
                             const String& toString)
    : Exception(message), FStackTrace(stackTrace), FSource(source), FToString(toString) {}

ECLRException ECLRException::CreateEx(const Ref<TCLRExceptionObject>& error) {
  if (!error) return ECLRException(String());
  String text, stack, source;
  // Each part is read on its own: a property that fails leaves only its own part empty.
  const auto read = [](String& into, auto&& get) {
    try {
      into = get();
    } catch (const Exception&) {
    }
  };
  read(text, [&] { return error->ToString(); });
  read(stack, [&] { return error->StackTrace(); });
  read(source, [&] { return error->Source(); });
  // The message grows with the inner error while text keeps the outer one alone: outer "A" with
  // inner "B" gives the message "A\r\nB" and ToString "A".
  String message = text;
  Ref<TCLRExceptionObject> inner;
  try {
    // If the inner exception cannot be read, the error is built as though it had none.
    inner = error->InnerException();
  } catch (const Exception&) {
  }
  if (inner) {
    String innerText, innerStack;
    read(innerText, [&] { return inner->ToString(); });
    read(innerStack, [&] { return inner->StackTrace(); });
    message += u"\r\n" + innerText;
    stack += u"\r\n" + innerStack;
  }
  ECLRException result(message, stack, source, text);
  // Held as a plain interface because the header only declares the managed type; GetException
  // casts it back.
  result.FException = Ref<IInterface>(error.get());
  return result;
}

Ref<TCLRExceptionObject> ECLRException::GetException() const {
  return Ref<TCLRExceptionObject>(dynamic_cast<TCLRExceptionObject*>(FException.get()));
}

Ref<TCLRExceptionObject> ECLRException::Get_InnerException() const {
  Ref<TCLRExceptionObject> error = GetException();
  return error ? error->InnerException() : nullptr;
}

ECLRException ECLRException::Clone(const String& AMessage) const {
  // The copy keeps the stack trace, the source and the managed exception, so only the message can
  // differ: "Load failed" cloned with "Try again" reads "Load failed Try again".
  ECLRException copy(*this);
  if (!AMessage.empty()) copy.SetMessage(Message() + u" " + AMessage);
  return copy;
}

}  // namespace Kestrix
