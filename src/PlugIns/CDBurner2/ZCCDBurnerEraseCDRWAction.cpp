/*
 * Blanks the disc in FRecorder; DoAction reports its outcome as messages and progress. Validate
 * asks only for a burner name, while DoAction checks the recorder and its medium, takes exclusive
 * access and runs the erase with EraseUpdate as its progress callback. Failures inside that
 * guarded part become exceptions, which end as one error message and a false result. The
 * registration at the end ties the property names to the fields.
 */
#include "ZCCDBurnerEraseCDRWAction.h"

#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace ZCCDBurner {

TZCCDEraseCDRWAction::TZCCDEraseCDRWAction() { SetCanTerminate(false); }

bool TZCCDEraseCDRWAction::Validate(const Ref<IZCActionValidationError>& error) {
  if (!FCDBurner.empty()) return true;
  error->AddError(u"CD/DVD Burner", u"A CD/DVD Burner has not been selected", nullptr);
  return false;
}

void TZCCDEraseCDRWAction::TerminateAction() {
  TZCCDBurnerBaseAction::TerminateAction();
  SendMessage(u"Waiting to abort...", TStatusTag::Information);
}

// Runs inside FRecorder->Erase. The percentage is the done count over the total, rounded, and 0
// while either is not yet positive: 1 of 3 gives 33.
void TZCCDEraseCDRWAction::EraseUpdate(const TDiscUpdate& update) {
  const Integer percent = DiscUpdatePercent(update);
  SendProgress(u"Erasing..", percent);
}

bool TZCCDEraseCDRWAction::DoAction() {
  if (!FRecorder->IsRecorderSupported()) {
    SendMessage(u"Selected recorder is not supported by IMAPI2!", TStatusTag::Error);
    return false;
  }
  // Also false for a drive that is not held and for emulated media that is already blank, so those
  // end here, before exclusive access is asked for.
  if (!FRecorder->IsMediaErasable()) {
    SendMessage(u"No supported media loaded in drive!", TStatusTag::Error);
    return false;
  }
  SendMessage(u"Media in drive is : [" + TIMAPI2Utils::GetMediaTypeString(FRecorder->GetCurrentMediaType()) + u"]",
              TStatusTag::Information);
  const bool fullErase = !FQuickErase;
  try {
    if (!FRecorder->AcquireExclusiveAccess(true, u"Lumacron"))
      throw EDiscError(0, u"Exclusive access to the recorder was refused");
    // Declared only after access was granted, so a refusal releases nothing. When the erase fails,
    // the release happens during unwinding, before the catch block sends its message.
    struct TAccessRelease {
      IZCDiscRecorder& Recorder;
      ~TAccessRelease() { Recorder.ReleaseExclusiveAccess(); }
    } release{*FRecorder};
    SendMessage(u"Erasing...", TStatusTag::Information);
    String error;
    if (!FRecorder->Erase(fullErase, [this](const TDiscUpdate& u) { EraseUpdate(u); }, error))
      throw EDiscError(0, error.empty() ? String(u"Erase failed") : error);
  } catch (const Exception& e) {
    SendMessage(u"Error erasing : " + DiscErrorText(e), TStatusTag::Error);
    return false;
  }
  SendMessage(u"Erasing done.", TStatusTag::Success);
  return true;
}

String TZCCDEraseCDRWAction::GetFormattedDescription() { return GetActionName() + u" [ " + FCDBurner + u" ]"; }

void TZCCDEraseCDRWAction::GetPropertyAlias(TStrings* list) {
  TZCCDBurnerBaseAction::GetPropertyAlias(list);
  for (const char16_t* line : {u"[Erase CDRW]", u"CDBurner=CD/DVD Burner Alias", u"QuickErase=Quick Erase"})
    list->Add(line);
}

void TZCCDEraseCDRWAction::GetPropertyHelp(TStrings* list) {
  TZCCDBurnerBaseAction::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"CDBurner=The alias of the CD/DVD Burner, see the CD/DVD Burner options",
        u"QuickErase=Quick erase will erase the media quickly i.e., data is still on the media, just the File and "
        u"Directory descriptor information is deleted."})
    list->Add(line);
}

KX_REGISTER_CLASS(TZCCDEraseCDRWAction, TZCCDBurnerBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.cd-dvd.erase");
  c.Property(u"EjectAfter", &T::FEjectAfter).Default(false);
  c.Property(u"CDBurner", &T::FCDBurner);
  // This default repeats the initialiser of FQuickErase; change both together.
  c.Property(u"QuickErase", &T::FQuickErase).Default(true);
}
KX_ACTION_CLASS(TZCCDEraseCDRWAction, {.ActionName = u"Erase CD/DVD RW disc"});

}  // namespace ZCCDBurner
