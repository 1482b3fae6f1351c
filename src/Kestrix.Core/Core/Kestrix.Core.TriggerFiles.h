// The trigger files of the run: one process-wide list, created empty on first use.
#pragma once

#include <vector>

#include "Core/Kestrix.Core.Interfaces.h"

namespace Kestrix {

// What loads the list (a trigger file, the build server) comes with the scripting hosts.
class TZCTriggerFiles : public TInterfacedObject, public virtual IZCTriggerFiles {
 public:
  Integer GetCount() override { return static_cast<Integer>(FItems.size()); }
  Ref<IZCTriggerFileInfo> GetItem(Integer index) override;
  String GetFileName() override { return FFileName; }
  String GetTriggerName() const { return FTriggerName; }

 private:
  std::vector<Ref<IZCTriggerFileInfo>> FItems;
  String FFileName;
  String FTriggerName;
};

namespace Core::TriggerFiles {
// The process-wide list of the run; the same object on every call, created empty by the first (also when
// two threads ask at once). Never fails.
Ref<IZCTriggerFiles> TriggerFiles();
}  // namespace Core::TriggerFiles

}  // namespace Kestrix
