// The base of the disc actions: the burner alias turned into a recorder before the action's work and
// released after it, and one lock id shared by all of them.
#pragma once

#include <memory>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "ZCCDDisc.h"

namespace Kestrix {
class TStringList;
}

namespace ZCCDBurner {

inline constexpr const char16_t* cDiscActionLockID = u"VerodADUduvud";

class TZCCDBurnerBaseAction : public TZCAction {
  KX_REFLECT(TZCCDBurnerBaseAction)

 public:
  TZCCDBurnerBaseAction();
  ~TZCCDBurnerBaseAction() override;

  bool Execute() override;
  String GetObjectLockID() override { return cDiscActionLockID; }

  virtual bool InitBurner();
  virtual bool UseDrive() { return true; }
  virtual bool DoAction() = 0;
  void DoneWithBurner() { FRecorder = nullptr; }

  TStrings* GetFileListStr();
  void SetFileListStr(TStrings* value);

 protected:
  std::unique_ptr<TStringList> FFileListStr;
  bool FCloseDisc = false;
  bool FTestWrite = false;
  bool FJolietFS = true;
  bool FUDFFS = false;
  bool FEjectAfter = false;
  Ref<IZCDiscRecorder> FRecorder;
  String FCDBurner;
};

}  // namespace ZCCDBurner
