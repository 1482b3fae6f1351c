#include "Core/Logging/Kestrix.Core.Logging.History.h"

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Logging/Kestrix.Core.Logging.Archive.h"
#include "Core/Logging/Kestrix.Core.Logging.HistoryItem.h"

namespace Kestrix {

namespace {

class TZCBuildHistoryCollection : public TInterfacedObject, public virtual IZCBuildHistoryCollection {
 public:
  Ref<IZCLogArchive> GetLogArchive() override { return ReadLocked(FLock, FLogArchive); }
  void SetLogArchive(const Ref<IZCLogArchive>& value) override { WriteLocked(FLock, FLogArchive, value); }
  void DeleteBuildLog(const String& BuildLogID) override { Archive()->DeleteBuildLog(BuildLogID); }
  Integer GetCount() override { return Archive()->GetLogCount(); }
  Ref<IZCBuildHistoryItem> GetBuildHistoryItemByID(const String& index) override {
    return Archive()->GetBuildHistoryItemByID(index);
  }
  void ClearHistory() override { Archive()->Clear(); }

 private:
  Ref<IZCLogArchive> Archive() {
    Ref<IZCLogArchive> archive = GetLogArchive();
    if (!archive) throw EAssertionFailed(u"The build history has no log archive");
    return archive;
  }
  TCriticalSection FLock;
  Ref<IZCLogArchive> FLogArchive;
};

void RegisterTypes() { TCoreIoCRegister::RegisterType<IZCBuildHistoryCollection, TZCBuildHistoryCollection>(false); }
KX_STARTUP_STEP(TStartupStep::LogArchive, RegisterTypes);

}  // namespace

}  // namespace Kestrix
