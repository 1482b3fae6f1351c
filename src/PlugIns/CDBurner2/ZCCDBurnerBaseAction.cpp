#include "ZCCDBurnerBaseAction.h"

#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "ZCCDBurnerUtils.h"

namespace ZCCDBurner {

TZCCDBurnerBaseAction::TZCCDBurnerBaseAction() : FFileListStr(std::make_unique<TStringList>()) {
  SetCanTerminate(true);
}

TZCCDBurnerBaseAction::~TZCCDBurnerBaseAction() = default;

TStrings* TZCCDBurnerBaseAction::GetFileListStr() { return FFileListStr.get(); }

void TZCCDBurnerBaseAction::SetFileListStr(TStrings* value) {
  if (value) FFileListStr->Assign(*value);
  else FFileListStr->Clear();
}

bool TZCCDBurnerBaseAction::Execute() {
  if (!InitBurner()) return false;
  struct TBurnerRelease {
    TZCCDBurnerBaseAction* Self;
    ~TBurnerRelease() { Self->DoneWithBurner(); }
  } release{this};
  return DoAction();
}

bool TZCCDBurnerBaseAction::InitBurner() {
  if (!UseDrive()) return true;
  const String burner = AliasToBurner(FCDBurner);
  if (!ParseBurnerString(burner).Valid) {
    SendMessage(u"Error : invalid Burner Alias format - please redefine your alias", TStatusTag::Error);
    return false;
  }
  Ref<IZCDiscMaster> master;
  try {
    master = DiscMaster();
  } catch (const Exception& e) {
    SendMessage(u"Error creating IMAPI2 objects - check the help for info on IMAP2 support!", TStatusTag::Error);
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
  if (MatchBurner(burner, *master, FRecorder) == TBurnerMatch::Matched) {
    SendMessage(u"Using burner [" + burner + u"]", TStatusTag::Information);
    return true;
  }
  SendMessage(u"Unabled to match Burner Alias : [" + FCDBurner +
                  u"] to a burner on this machine! Check your configured burner aliases in the options.",
              TStatusTag::Error);
  return false;
}

KX_REGISTER_CLASS(TZCCDBurnerBaseAction, TZCAction) {}

}  // namespace ZCCDBurner
