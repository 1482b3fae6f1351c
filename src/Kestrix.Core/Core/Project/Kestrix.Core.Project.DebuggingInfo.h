// The breakpoints side file (".lmpbrk" beside the project file): the breakpoints a user sets on actions.
#pragma once

#include <atomic>
#include <mutex>

#include "Core/Actions/Kestrix.Core.Actions.Interfaces.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Project/Kestrix.Core.Project.SideFiles.h"

namespace Kestrix {

// Counted, so that a caller's reference stays valid after the project drops the object on a reset.
class TProjectDebuggingInfo : public TInterfacedObject, public virtual IProjectDebuggingInfo {
 public:
  explicit TProjectDebuggingInfo(const String& AProjectFilename);
  ~TProjectDebuggingInfo() override;

  // A failure keeps the old file and the modified flag.
  void Save() override;
  // A malformed file raises and leaves the list as it was.
  void Load() override;
  void SetProjectFilename(const String& AFilename) override;
  bool GetModified() override { return FModified.load(); }
  void SetBreakpoints(const Ref<IActionBreakPointList>& ABreakPoints) override;
  Ref<IActionBreakPointList> GetBreakpoints() override { return FBreakPoints; }

  String FileName();

 private:
  std::mutex FLock;  // the path, and the list while it is read, written or replaced
  String FFilename;
  TSideFileLock FFileLock;
  std::atomic<bool> FModified{false};
  Ref<IActionBreakPointList> FBreakPoints;
};

}  // namespace Kestrix
