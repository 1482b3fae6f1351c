/*
 * Writes, reads and deletes entries of the Windows credential store as project actions. Each
 * Execute expands its properties first and touches the store only when all expansions succeed;
 * exceptions from the store become an error in the log and a failed action. The read action
 * delivers into variables that must already exist. Validate only checks that the required
 * properties are filled in.
 */
#include "Core/Actions/Kestrix.Core.Actions.CredentialActions.h"

#include <initializer_list>
#include <utility>

#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "RTL/Reflection.h"
#include "Windows/Kestrix.Windows.CredentialManager.h"

namespace Kestrix {

namespace {

// The enum counts from 0 and the store from 1: Generic goes from 0 to 1, DomainPassword from 1 to
// 2. A new enum value must keep this distance.
TCredentialType StoreType(TWinCredentialType type) { return static_cast<TCredentialType>(type) + 1; }

// Reports each empty property against its name; false when any was.
bool RequireAll(const Ref<IZCActionValidationError>& error,
                std::initializer_list<std::pair<const char16_t*, const String*>> properties) {
  // Does not stop at the first empty property: with Application and Secret both empty, two errors
  // are added and the result is false.
  bool ok = true;
  for (const auto& [name, value] : properties)
    if (value->empty()) {
      // The name serves both as the property the error belongs to and as the start of its text,
      // for example "Secret is required".
      error->AddError(name, String(name) + u" is required", nullptr);
      ok = false;
    }
  return ok;
}

}  // namespace

// ---- Write --------------------------------------------------------------------------------------------------

bool TWindowsCredentialWriteAction::Execute() {
  String target, user, secret;
  // Expansion stops at the first property that fails, and nothing has been written at that point.
  if (!TryExpandExpression(u"ApplicationName", FApplication, target, true) ||
      !TryExpandExpression(u"UserNameVariable", FUserName, user, true) ||
      !TryExpandExpression(u"SecretVariable", FSecret, secret, true))
    return false;
  try {
    // Persistence is shifted like the type: Session 0 to 1, LocalMachine 1 to 2, Enterprise 2 to
    // 3.
    TCredentialManager::WriteCredential(target, user, secret,
                                        static_cast<TCredentialPersistence>(static_cast<Cardinal>(FPersistence) + 1),
                                        StoreType(FCredentialType));
  } catch (const std::exception& e) {
    SendLogMessage(ActionExceptionText(e), TStatusTag::Error);
    return false;
  }
  // Names the target only. Neither the user name nor the secret belongs in this message.
  SendLogMessage(u"Wrote credentials for [" + target + u"] to credential manager", TStatusTag::Success);
  return true;
}

bool TWindowsCredentialWriteAction::Validate(const Ref<IZCActionValidationError>& error) {
  // Looks at the text as entered, before expansion, so an expression that later expands to nothing
  // still passes here.
  return RequireAll(error, {{u"Application", &FApplication}, {u"UserName", &FUserName}, {u"Secret", &FSecret}});
}

KX_REGISTER_CLASS(TWindowsCredentialWriteAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.windows.cred.write");
  c.Property(u"Application", &T::FApplication);
  c.Property(u"UserName", &T::FUserName);
  // The only property here marked for encryption. Without the attribute the secret would be saved
  // with the project like the other texts.
  c.Property(u"Secret", &T::FSecret).Attribute<SerializeEncryptedAttribute>(u"");
  c.Property(u"CredentialType", &T::FCredentialType);
  c.Property(u"Persistence", &T::FPersistence);
}
KX_ACTION_CLASS(TWindowsCredentialWriteAction,
                {.ActionName = u"Windows Cred Manager Write", .Keywords = u"credentials read windows"});

// ---- Read ---------------------------------------------------------------------------------------------------

bool TWindowsCredentialReadAction::Execute() {
  // The last two receive the names of variables, not values: the properties may themselves be
  // expressions that expand to a name.
  String target, userVariable, secretVariable;
  if (!TryExpandExpression(u"ApplicationName", FApplication, target, true) ||
      !TryExpandExpression(u"UserNameVariable", FUserNameVariable, userVariable, true) ||
      !TryExpandExpression(u"SecretVariable", FSecretVariable, secretVariable, true))
    return false;
  // Both variables are checked before the store is touched.
  for (const String* name : {&userVariable, &secretVariable})
    if (!IsVariableDefined(*name)) {
      // The name in the message is the expanded one, which shows what an expression in the
      // property came to.
      SendLogMessage(u"Variable not defined : " + *name, TStatusTag::Error);
      return false;
    }
  try {
    // The type is part of the lookup: an entry stored as DomainPassword is not found under the
    // same target as Generic.
    Ref<ICredential> credential = TCredentialManager::ReadCredential(target, StoreType(FCredentialType));
    if (!credential) return false;
    // The user name is set as an ordinary variable; only the secret takes the masked path below.
    SetVariable(userVariable, Variant(credential->GetUserName()));
    // The secret's change record is masked whatever the variable's type, so it never reaches the log in clear.
    if (Ref<IVariableNameSpace> ns = GetVariableNameSpace())
      ns->SetSecretVariableValue(secretVariable, Variant(credential->GetSecret()));
  } catch (const std::exception& e) {
    SendLogMessage(ActionExceptionText(e), TStatusTag::Error);
    return false;
  }
  SendLogMessage(u"Credential retrevied : " + target, TStatusTag::Success);
  return true;
}

bool TWindowsCredentialReadAction::Validate(const Ref<IZCActionValidationError>& error) {
  // Checks that variable names are given, not that the variables exist; Execute does that once the
  // names are expanded.
  return RequireAll(error, {{u"Application", &FApplication},
                            {u"UserNameVariable", &FUserNameVariable},
                            {u"SecretVariable", &FSecretVariable}});
}

KX_REGISTER_CLASS(TWindowsCredentialReadAction, TZCAction) {
  // The name the action is serialised under. Projects already saved with it depend on it staying
  // the same.
  c.Attribute<SerializeAsAttribute>(u"action.windows.cred.read");
  c.Property(u"Application", &T::FApplication);
  c.Property(u"UserNameVariable", &T::FUserNameVariable);
  c.Property(u"SecretVariable", &T::FSecretVariable);
  c.Property(u"CredentialType", &T::FCredentialType);
}
KX_ACTION_CLASS(TWindowsCredentialReadAction,
                {.ActionName = u"Windows Cred Manager Read", .Keywords = u"redentials read windows"});

// ---- Delete -------------------------------------------------------------------------------------------------

bool TWindowsCredentialDeleteAction::Execute() {
  String target;
  if (!TryExpandExpression(u"ApplicationName", FApplication, target, true)) return false;
  try {
    // Removes the entry of this target and type only; one of the other type under the same target
    // stays.
    TCredentialManager::DeleteCredential(target, StoreType(FCredentialType));
  } catch (const std::exception& e) {
    SendLogMessage(ActionExceptionText(e), TStatusTag::Error);
    return false;
  }
  SendLogMessage(u"Deleted credentials for [" + target + u"] from credential manager", TStatusTag::Success);
  return true;
}

bool TWindowsCredentialDeleteAction::Validate(const Ref<IZCActionValidationError>& error) {
  // CredentialType needs no check, since it starts as Generic and cannot be empty.
  return RequireAll(error, {{u"Application", &FApplication}});
}

KX_REGISTER_CLASS(TWindowsCredentialDeleteAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.windows.cred.delete");
  c.Property(u"Application", &T::FApplication);
  c.Property(u"CredentialType", &T::FCredentialType);
}
KX_ACTION_CLASS(TWindowsCredentialDeleteAction,
                {.ActionName = u"Windows Cred Manager Delete", .Keywords = u"credentials delete windows"});

namespace CredentialActions {

void RegisterActions() {
  // Fetched once and used for all three registrations, which share the "Windows" category.
  Ref<ICoreActionService> service = ActionService();
  service->RegisterAction(u"Windows", ActionClassOf<TWindowsCredentialReadAction>(), u"HWINCREDREAD");
  service->RegisterAction(u"Windows", ActionClassOf<TWindowsCredentialWriteAction>(), u"HWINCREDWRITE");
  service->RegisterAction(u"Windows", ActionClassOf<TWindowsCredentialDeleteAction>(), u"HWINCREDDELETE");
}

}  // namespace CredentialActions

}  // namespace Kestrix
