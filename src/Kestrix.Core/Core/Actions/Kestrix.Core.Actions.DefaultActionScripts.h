// The default texts of action scripts, read from "DefaultActionScripts.xml" in the program folder: root
// "defaultscripts", then "scripts" by attribute "language", "action" by "type" and "script" by "name", whose
// text is a CDATA section.
#pragma once

#include <mutex>
#include <unordered_map>

#include "RTL/System.h"

namespace Kestrix {

struct IZCDefaultActionScriptProvider : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCDefaultActionScriptProvider)
  // The text for that language, action type and script name (exact); "" when the file has none.
  virtual String GetDefaultScript(const String& language, const String& actionType, const String& scriptName) = 0;
};

class TZCDefaultActionScriptProvider : public TInterfacedObject, public virtual IZCDefaultActionScriptProvider {
 public:
  // Raises "Error loading DefaultActionScripts.xml : " + the parser's reason.
  explicit TZCDefaultActionScriptProvider(const String& fileName);
  ~TZCDefaultActionScriptProvider() override;
  String GetDefaultScript(const String& language, const String& actionType, const String& scriptName) override;

 private:
  // Each text under its language, type and name (joined by NULs, which XML cannot hold), read from the file
  // once: action definitions ask for several texts each, thousands while packages load.
  std::unordered_map<String, String> FScripts;
};

// One provider for one file, made on first use under a lock; a failed load is not kept, so the next use
// tries again.
class TZCDefaultActionScriptProviderSlot {
 public:
  explicit TZCDefaultActionScriptProviderSlot(const String& fileName) : FFileName(fileName) {}
  Ref<IZCDefaultActionScriptProvider> Get();

 private:
  const String FFileName;
  std::mutex FLock;
  Ref<IZCDefaultActionScriptProvider> FProvider;
};

// The process-wide provider of the file beside the program.
Ref<IZCDefaultActionScriptProvider> ZCDefaultActionScriptProvider();

}  // namespace Kestrix
