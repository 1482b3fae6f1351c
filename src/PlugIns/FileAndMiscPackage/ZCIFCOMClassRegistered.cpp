/*
 * Tests whether a COM class can be created and steers the action's children by the outcome.
 * Execute turns a ProgID or class id text into a GUID, tries to create the object and leaves the
 * result, inverted on request, in FTestResult. GetNextActionSource reads that field afterwards, so
 * Execute must have run first.
 */
#include "ZCIFCOMClassRegistered.h"

#include "RTL/ComObj.h"
#include "RTL/Reflection.h"

namespace ZCFile {

namespace {
// Any failure to make the object means the class is not there.
bool ComClassCreates(const TGUID& clsid) {
  try {
    // The result is only tested for null, not kept.
    return static_cast<bool>(CreateComObject(clsid, IInterface::IID));
  } catch (...) {
    return false;
  }
}
}  // namespace

bool TZCIfCOMClassRegistered::Execute() {
  FTestResult = true;
  String id;
  if (FUseProgID) {
    if (!TryExpandExpression(u"Programmatic ID", FProgID, id, true)) {
      SendMessage(u"Programmatic ID is invalid.", TStatusTag::Error);
      return false;
    }
    try {
      // A ProgID that cannot be resolved counts as not registered rather than as a failure of the
      // action.
      FRegistered = ComClassCreates(ProgIDToClassID(id));
    } catch (...) {
      FRegistered = false;
    }
  } else {
    if (!TryExpandExpression(u"Class ID (GUID)", FCLSID, id, false)) {
      SendMessage(u"Class ID (GUID) is invalid.", TStatusTag::Error);
      return false;
    }
    // Braces are added only when both are missing; text with just one goes to the parser
    // unchanged.
    if (!StartsStr(u"{", id) && !EndsStr(u"}", id)) id = u"{" + id + u"}";
    TGUID clsid;
    if (!TryStringToGUID(id, clsid)) {
      SendMessage(u"Class ID " + id + u" is not a valid GUID.", TStatusTag::Error);
      return false;
    }
    FRegistered = ComClassCreates(clsid);
  }
  SendMessage(u"COM Class " + id + (FRegistered ? u" is registered." : u" is not registered."),
              TStatusTag::Information);
  // With FInvert an absent class passes. The failure option follows the inverted result, so with
  // both set a registered class fails the action.
  FTestResult = FInvert ? !FRegistered : FRegistered;
  if (FFailIfNotRegistered) return FTestResult;
  if (!FTestResult) SetActionStatus(TZCActionStatus::bsCompletedSkipped);
  return true;
}

void TZCIfCOMClassRegistered::GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) {
  // Past the children to the parent's next step: the siblings after this action still run.
  if (state == TZCNextActionSourceState::nsBeforeChildren && !FTestResult) next = TZCNextAction::naDelegateToParent;
}

KX_REGISTER_CLASS(TZCIfCOMClassRegistered, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.comclass.registered");
  c.Property(u"CLSID", &T::FCLSID);
  c.Property(u"ProgID", &T::FProgID);
  c.Property(u"UseProgID", &T::FUseProgID).Default(true);
  c.Property(u"Invert", &T::FInvert).Default(false);
  c.Property(u"FailIfNotRegistered", &T::FFailIfNotRegistered).Default(false);
}
KX_ACTION_CLASS(TZCIfCOMClassRegistered, {.ActionName = u"If COM Class Registered"});

}  // namespace ZCFile
