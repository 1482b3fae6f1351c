// The trigger files of the run: one process-wide list, created empty on first use, filled from a trigger
// file or from the build server's change sets, and shown to scripts as "ZCTriggerFiles".
#pragma once

#include <shared_mutex>
#include <vector>

#include "Core/Kestrix.Core.Interfaces.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"

namespace Kestrix {

class TZCTriggerFileInfo : public TZCTableDispatchWrapper<TZCTriggerFileInfo>, public virtual IZCTriggerFileInfo {
 public:
  TZCTriggerFileInfo(String fileName, String version, String userName, String action, String comment);
  static const TDispatchTable<TZCTriggerFileInfo>& DispatchMembers();
  String GetFileName() override { return FFileName; }
  String GetVersion() override { return FVersion; }
  String GetUserName() override { return FUserName; }
  String GetAction() override { return FAction; }
  String GetComment() override { return FComment; }
  String ToString() override;
  String ToXMLString() override;

 private:
  const String FFileName, FVersion, FUserName, FComment, FAction;
};

// Runs read the list while a load replaces it: readers share the lock and take counted entries, a load or
// an addition takes it alone.
class TZCTriggerFiles : public TZCTableDispatchWrapper<TZCTriggerFiles>, public virtual IZCTriggerFiles {
 public:
  static const TDispatchTable<TZCTriggerFiles>& DispatchMembers();
  Integer GetCount() override;
  Ref<IZCTriggerFileInfo> GetItem(Integer index) override;
  String GetFileName() override;
  String GetTriggerName() override;
  bool LoadFromFile(const String& fileName) override;
  bool LoadFromAmbrelContext(IAmbrelContext* context) override;
  void Add(const String& fileName, const String& version, const String& userName, const String& action,
           const String& comment) override;
  String ToString() override;

 private:
  std::shared_mutex FLock;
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
