/*
 * Answers an action's questions about the project it sits in and prepares what it needs for its
 * work: variable values, expanded and encrypted texts, saved property values and a configured
 * process. Most of it goes through GetProject, and an action outside a project gets a neutral
 * answer, such as null, -1 or the unexpanded text, instead of an error. Reading a variable's value
 * tries the action's local values first, then the namespace reached through its parents. Texts
 * pass through ActionExpandExpression before the namespace expander sees them. The status message
 * object at the end carries a message into a script and back.
 */
#include "Core/Actions/Kestrix.Core.Actions.Base.h"

// The action base: its project and variables, encryption, persisted values and the status message object.

#include <algorithm>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

#include "Core/Actions/Kestrix.Core.Actions.BreakPoint.h"
#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.ImageManager.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.Internal.h"
#include "Core/Classes/Kestrix.Core.Classes.IStringBuilder.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Service.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Utils.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.Functions.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Common.h"
#include "Core/Utils/Kestrix.Core.Utils.Crypto.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Core/Kestrix.Core.ActionScript.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Attributes.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "Core/Process/Kestrix.Core.Process.Environment.h"
#include "Core/Process/Kestrix.Core.Process.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"
#include "Core/Variables/Kestrix.Core.Variables.AntiRecursion.h"
#include "Core/Variables/Kestrix.Core.Variables.Namespace.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"
#include "RTL/Reflection.h"

namespace Kestrix {

// ---- Project and variables ----------------------------------------------------------------------------------

Ref<IZCProject> TZCAction::GetProject() { return Supports<IZCProject>(GetRootObject()); }

Ref<IProjectObjectService> TZCAction::GetProjectObjectService() {
  Ref<IZCProject> project = GetProject();
  return project ? project->GetProjectObjectService() : nullptr;
}

Ref<IPropertySetService> TZCAction::GetPropertySetService() {
  Ref<IZCProject> project = GetProject();
  return project ? project->GetPropertySetService() : nullptr;
}

Ref<IFileSetService> TZCAction::GetFileSetService() {
  Ref<IZCProject> project = GetProject();
  return project ? project->GetFileSetService() : nullptr;
}

Integer TZCAction::GetPropSetID(const String& name) {
  Ref<IPropertySetService> service = GetPropertySetService();
  return service ? service->GetPropertySetIndex(name) : -1;
}

// The id comes from GetPropSetID, and the name is compared again, ignoring case, because the index
// may belong to another set by now. On a mismatch, a missing set or no service, value stays as the
// caller passed it, so the caller has to give it a start value. GetFileSetValue makes the same
// check but sets value to Null first.
void TZCAction::GetPropSetValue(const String& name, Integer id, Variant& value) {
  Ref<IPropertySetService> service = GetPropertySetService();
  if (!service) return;
  Ref<IPropertySet> set = service->GetPropertySetByIndex(id);
  if (set && AnsiSameText(ProjectObjectName(set.get()), name))
    value = Variant::FromDispatch(Ref<IInterface>(set->GetObject().get()));
}

Integer TZCAction::GetFileSetID(const String& name) {
  Ref<IFileSetService> service = GetFileSetService();
  return service ? service->GetFileSetIndex(name) : -1;
}

void TZCAction::GetFileSetValue(const String& name, Integer id, Variant& value) {
  value = Variant::Null();
  Ref<IFileSetService> service = GetFileSetService();
  if (!service) return;
  Ref<IFileSet> set = service->GetFileSetByIndex(id);
  if (set && AnsiSameText(set->Get_Name(), name)) value = Variant::FromDispatch(Ref<IInterface>(set.get()));
}

String TZCAction::GetProjectFileName() {
  Ref<IZCProject> project = GetProject();
  return project ? project->GetFileName() : String();
}

TCryptoAlgorithm TZCAction::GetProjectCryptoAlgorithm() {
  Ref<IZCProject> project = GetProject();
  return project ? project->GetCryptoAlgorithm() : TCryptoAlgorithm::Blowfish;
}

// Reaches the application through the run context, which StartAction sets and EndAction clears.
// Outside a run the call does nothing.
void TZCAction::SetProjectModified() {
  Ref<IZCActionContext> context = FContext.Get();
  Ref<IZCApplicationInstance> app = context ? context->GetApplicationInstance() : nullptr;
  if (app) app->SetModified(true);
}

// An undefined variable arrives as an empty string, not as an empty Variant, so it takes the
// string branch and, being no boolean text, answers false. Any text that does not parse counts as
// not interactive; a value of another type is converted directly.
bool TZCAction::GetIsInteractive() {
  const Variant value = GetVariableValue(u"ISINTERACTIVE");
  if (value.IsEmpty()) return false;
  if (value.VType() == varUString) {
    bool b = false;
    return TryStrToBool(value.AsString(), b) && b;
  }
  return value.AsBoolean();
}

// The parent's namespace comes first, and a parent running this same method asks its own parent,
// so the search climbs to the outermost action, which takes the project's variables. The answer
// can be null, and callers have to test for it.
Ref<IVariableNameSpace> TZCAction::GetVariableNameSpace() {
  if (Ref<IZCAction> parent = GetParent()) return parent->GetVariableNameSpace();
  Ref<IZCProject> project = GetProject();
  return project ? project->GetVariables() : nullptr;
}

bool TZCAction::ActionHasVariables() { return false; }

bool TZCAction::IsVariableDefined(const String& name) {
  if (name.empty()) return false;
  Ref<IVariableNameSpace> ns = GetVariableNameSpace();
  return ns && ns->IsVariableDefined(name);
}

// A local value hides a namespace variable of the same name. An unknown name gives an empty string
// rather than an error, so a caller that must tell unknown from blank has to ask
// IsVariableDefined, which looks at the namespace only.
Variant TZCAction::GetVariableValue(const String& name) {
  Variant value;
  if (GetLocalVariableValue(name, value)) return value;
  if (IsVariableDefined(name))
    if (Ref<IVariableNameSpace> ns = GetVariableNameSpace()) return ns->GetVariableValue(name);
  return Variant(String());
}

String TZCAction::GetVariableAsString(const String& name) {
  String value;
  if (GetLocalVariableValueAsString(name, value)) return value;
  // One resolution: a name is defined exactly when it resolves.
  if (name.empty()) return String();
  if (Ref<IVariableNameSpace> ns = GetVariableNameSpace())
    if (Ref<IVariable> v = ns->ResolveVariable(name)) return v->GetAsString();
  return String();
}

TVariableType TZCAction::GetVariableType(const String& name) {
  Ref<IVariableNameSpace> ns = GetVariableNameSpace();
  return ns ? ns->GetVariableType(name) : TVariableType::btVariant;
}

String TZCAction::GetVariableDefaultValue(const String& name) {
  Ref<IVariableNameSpace> ns = GetVariableNameSpace();
  Ref<IVariable> v;
  return ns && ns->TryResolveVariable(name, v) && v ? v->GetDefaultValue() : String();
}

void TZCAction::SetVariableDefaultValue(const String& name, const String& value) {
  Ref<IVariableNameSpace> ns = GetVariableNameSpace();
  Ref<IVariable> v;
  if (ns && ns->TryResolveVariable(name, v) && v) v->SetDefaultValue(value);
}

void TZCAction::SetVariable(const String& name, const Variant& value) {
  if (Ref<IVariableNameSpace> ns = GetVariableNameSpace()) ns->SetVariableValue(name, value);
}

// The value is cleared before the lookup, so a stale text cannot be taken for a result when the
// answer is false. Unlike GetVariableAsString, this asks the namespace alone and lets the caller
// tell an unknown name from a blank variable.
bool TZCAction::ResolveVariable(const String& name, String& value) {
  value.clear();
  Ref<IVariableNameSpace> ns = GetVariableNameSpace();
  Ref<IVariable> v;
  if (!ns || !ns->TryResolveVariable(name, v) || !v) return false;
  value = v->GetAsString();
  return true;
}

std::unique_ptr<TStringList> TZCAction::GetDefinedVariables() { return std::make_unique<TStringList>(); }

namespace {
const TVariableScopes cEditableScopes{TVariableScope::vtLocal, TVariableScope::vtParameters,
                                      TVariableScope::vtProject, TVariableScope::vtEnvironment};
}

// The scope and macro tests apply only with editableVarsOnly; otherwise updatableScopes has no
// effect. An empty updatableScopes stands for cEditableScopes and an empty typeFilter for every
// type, not for nothing. With editableVarsOnly and updatableScopes holding just vtProject, a plain
// project variable is listed, while a vtLocal one and a project macro are left out.
void TZCAction::GetVariablesList(TStrings* list, bool editableVarsOnly, TVariableScopes updatableScopes,
                                 bool includeTypeInfo, TVariableTypes typeFilter) {
  if (!list) throw EArgumentNilException(u"List must not be nil");
  // Cleared before the namespace test, so that without a namespace the caller gets an empty list
  // and not its old entries.
  list->Clear();
  Ref<IVariableNameSpace> ns = GetVariableNameSpace();
  if (!ns) return;
  const TVariableScopes scopes = updatableScopes.IsEmpty() ? cEditableScopes : updatableScopes;
  for (const Ref<IVariable>& v : ns->AllVariables({})) {
    if (editableVarsOnly && (!scopes.Contains(v->GetVariableScope()) || v->GetIsMacro())) continue;
    if (!typeFilter.IsEmpty() && !typeFilter.Contains(v->GetVariableType())) continue;
    list->Add(includeTypeInfo ? v->GetName() + u"=" + TVariableTypeHelper::Name(v->GetVariableType()) : v->GetName());
  }
}

// Adds to what the list already holds: there is no Clear as in GetVariablesList, so a caller that
// reuses a list has to empty it first.
void TZCAction::GetDateTimeVariables(TStrings* list, bool editableVarsOnly) {
  if (!list) throw EArgumentNilException(u"List must not be nil");
  Ref<IVariableNameSpace> ns = GetVariableNameSpace();
  if (!ns) return;
  for (const Ref<IVariable>& v : ns->AllVariables({})) {
    if (v->GetVariableType() != TVariableType::btDateTime) continue;
    if (editableVarsOnly && (!cEditableScopes.Contains(v->GetVariableScope()) || v->GetIsMacro())) continue;
    list->Add(v->GetName() + u"=" + TVariableTypeHelper::Name(TVariableType::btDateTime));
  }
}

// Each pair holds the current value; the default stands in only when that is empty and the
// variable is no macro. With default 1, a value of 5 gives name=5 and an empty value gives name=1.
// The pairs are gathered in a sorted list of their own, so the caller's list stays untouched until
// Assign if reading a variable throws.
void TZCAction::GetVariablesNameDefaultValuePairs(TStrings* list) {
  if (!list) throw EArgumentNilException(u"List must not be nil");
  TStringList pairs(dupIgnore, true, false);
  if (Ref<IVariableNameSpace> ns = GetVariableNameSpace())
    for (const Ref<IVariable>& v : ns->AllVariables({})) {
      String value = v->GetAsString();
      if (!v->GetIsMacro() && value.empty()) value = v->GetDefaultValue();
      pairs.Add(v->GetName() + u"=" + value);
    }
  list->Assign(pairs);
}

bool TZCAction::GetLocalVariableValue(const String&, Variant&) { return false; }
bool TZCAction::GetLocalVariableValueAsString(const String&, String&) { return false; }
String TZCAction::ActionExpandExpression(const String& text) { return text; }

namespace {

// As the expander has it: a text without a reference or an escape comes back as it is. Most log titles and
// descriptions hold none, and asking the expander would still cost a project, a namespace and a guard each.
bool MayReference(const String& text) { return text.find_first_of(u"%$") != String::npos; }

}  // namespace

String TZCAction::ExpandWith(bool defaults, const String& text, bool raiseExceptions) {
  if (text.empty()) return String();
  return ExpandExpressionFunc(defaults, GetVariableNameSpace(), Make<TVariableAntiRecursion>(), text, raiseExceptions);
}

String TZCAction::ExpandExpressionFunc(bool useDefaults, const Ref<IVariableNameSpace>& nameSpace,
                                       const Ref<IVariableAntiRecursion>& antiRecursion, const String& text,
                                       bool raiseExceptions) {
  // The action's own step runs first, and the tests below look at its result, so a reference it
  // adds is still expanded. It runs even where there is no expander or namespace.
  const String own = ActionExpandExpression(text);
  TNamespaceExpressionExpander expander = TVariableNamespaceExpansion::Expander.load();
  if (!expander || !nameSpace) return own;  // outside a project nothing can be referenced
  if (!MayReference(own)) return own;
  return expander(useDefaults, Ref<IInterface>(GetProject().get()), nameSpace, own, antiRecursion, raiseExceptions);
}

String TZCAction::ExpandExpression(const String& text, bool raiseExceptions) {
  return ExpandWith(false, text, raiseExceptions);
}

String TZCAction::ExpandExpressionDefaults(const String& text, bool raiseExceptions) {
  return ExpandWith(true, text, raiseExceptions);
}

// Goes through SafeExpander instead of Expander and so cannot share ExpandExpressionFunc. The
// action's own step still comes first, and a text without % or $ returns before the project or the
// namespace is looked up.
String TZCAction::SafeExpandExpression(const String& text, bool raiseExceptions) {
  if (text.empty()) return String();
  String own = ActionExpandExpression(text);  // handed back as it is (moved) when nothing in it can expand
  if (!MayReference(own)) return own;
  TNamespaceMaskedExpander expander = TVariableNamespaceExpansion::SafeExpander.load();
  Ref<IVariableNameSpace> ns = GetVariableNameSpace();
  if (!expander || !ns) return own;
  bool masked = false;
  return expander(Ref<IInterface>(GetProject().get()), ns, own, Make<TVariableAntiRecursion>(), raiseExceptions, masked);
}
String TZCAction::ExpandString(const String& text, bool raiseExceptions) { return ExpandExpression(text, raiseExceptions); }

String TZCAction::ExpandStringWithDefaultValues(const String& text, bool raiseExceptions) {
  return ExpandExpressionDefaults(text, raiseExceptions);
}

Variant TZCAction::ExpandExpressionFromScript(const TScriptMethodArgs& args) {
  if (args.size() == 1) return Variant(ExpandExpression(args[0].AsString(), true));
  if (args.size() == 2) return Variant(ExpandExpression(args[0].AsString(), args[1].AsBoolean()));
  return Variant(String());
}

// Turns a failed expansion into an error message and a false answer, so callers need no handler
// for it. When the expansion throws, result keeps what the caller had in it; when failIfBlank
// refuses a blank text, result is already empty. A reference to a blank variable therefore gives
// false with failIfBlank and true without it.
bool TZCAction::TryExpandExpression(const String& propertyName, const String& text, String& result, bool failIfBlank) {
  try {
    result = ExpandExpression(text, true);
  } catch (const std::exception& e) {
    SendMessage(u"Error expanding " + propertyName + u" : " + ActionExceptionText(e), TStatusTag::Error);
    return false;
  }
  if (failIfBlank && result.empty()) {
    SendMessage(propertyName + u" is empty", TStatusTag::Error);
    return false;
  }
  return true;
}

// ---- Encryption ---------------------------------------------------------------------------------------------

String TZCAction::EncryptStringWithKey(const String& text, const String& key) {
  // An empty text stays empty in both directions and does not reach the cipher, so callers need no
  // special case for a blank field. An empty key selects the built-in key of the project's
  // algorithm, which is what EncryptString and DecryptString rely on.
  if (text.empty()) return String();
  const TCryptoAlgorithm algorithm = GetProjectCryptoAlgorithm();
  return TCryptoUtils::EncryptStringWithKey(algorithm, text, key.empty() ? TCryptoUtils::GetBuiltInKey(algorithm) : key);
}

String TZCAction::DecryptStringWithKey(const String& text, const String& key) {
  if (text.empty()) return String();
  const TCryptoAlgorithm algorithm = GetProjectCryptoAlgorithm();
  return TCryptoUtils::DecryptStringWithKey(algorithm, text, key.empty() ? TCryptoUtils::GetBuiltInKey(algorithm) : key);
}

String TZCAction::EncryptString(const String& text) { return EncryptStringWithKey(text, String()); }
String TZCAction::DecryptString(const String& text) { return DecryptStringWithKey(text, String()); }

// ---- Persisted values ---------------------------------------------------------------------------------------

void TZCAction::RegisterDynamicProperty(const String& name) {
  // typeid gives the class of the whole object, so published properties of a derived class are
  // found. Called from a constructor, it gives only the class being constructed, and a property of
  // a class derived from that would be reported as missing.
  TClass info = FindClassInfo(typeid(*this));
  const TPropInfo* prop = info ? info->FindProperty(name) : nullptr;
  if (!prop || prop->Visibility() != TMemberVisibility::mvPublished)
    throw Exception(u"Cannot register dynamic property " + name + u". Property does not exist.");
  if (!FDynamicProperties) FDynamicProperties = std::make_unique<TStringList>();
  if (FDynamicProperties->IndexOf(name) < 0) FDynamicProperties->Add(name);
}

void TZCAction::UnRegisterDynamicProperty(const String& name) {
  if (!FDynamicProperties) return;
  const Integer i = FDynamicProperties->IndexOf(name);
  if (i >= 0) FDynamicProperties->Delete(i);
}

void TZCAction::ClearDynamicProperties() { FDynamicProperties.reset(); }

bool TZCAction::SaveDynamicProperties() {
  if (!FDynamicProperties || FDynamicProperties->Count() == 0) return true;
  for (Integer i = 0; i < FDynamicProperties->Count(); ++i) {
    const String name = FDynamicProperties->Strings(i);
    String error;
    // The description goes along with the first property only: PersistValue stores it under a name
    // of its own and skips an empty one, so once per save is enough. The first failure ends the
    // loop, and the properties written before it stay written.
    if (!PersistValue(i == 0 ? GetDescription() : String(), name, error, GetPropAsString(this, name))) {
      SendMessage(u"Unable to persist property : " + name + u" : " + error, TStatusTag::Error);
      return false;
    }
  }
  return true;
}

void TZCAction::LoadDynamicProperties() {
  if (!FDynamicProperties) return;
  for (Integer i = 0; i < FDynamicProperties->Count(); ++i) {
    const String name = FDynamicProperties->Strings(i);
    // The current value serves as the default, so a property with nothing stored keeps what it
    // has: at 5 with no stored value, it is set to 5 again. RetrieveValue treats an empty stored
    // text as nothing stored.
    SetPropAsString(this, name, RetrieveValue(name, GetPropAsString(this, name)));
  }
}

// Values are filed in the project under the original action id, so without an id or a project
// nothing is written and the answer is false.
bool TZCAction::PersistValue(const String& description, const String& name, String&, const String& value) {
  const String id = GetOriginalActionID();
  if (id.empty()) return false;
  Ref<IZCProject> project = GetProject();
  if (!project) return false;
  if (!description.empty()) project->ProjectInfoActionPersistValue(id, u"Description", description);
  project->ProjectInfoActionPersistValue(id, name, value);
  return true;
}

String TZCAction::RetrieveValue(const String& name, const String& defaultValue) {
  Ref<IZCProject> project = GetProject();
  const String value = project ? project->ProjectInfoActionRetrieveValue(GetOriginalActionID(), name) : String();
  return value.empty() ? defaultValue : value;
}

String TZCAction::GetObjectLockID() { return String(); }
String TZCAction::GetActionPackage() {
  // The flag, not an empty name, marks the lookup as done, so a type whose package name comes back
  // empty is not looked up on every call. The type id is preferred, with the class name as a
  // fallback. A later change of FActionTypeID does not by itself renew the kept answer.
  if (!FActionPackageKnown) {
    const TZCActionClass cls = GetActionClass();
    const String id = !FActionTypeID.empty() ? FActionTypeID : cls ? cls->ClassName() : String();
    FActionPackage = ActionServiceInternal()->GetPackageByActionTypeID(id);
    FActionPackageKnown = true;
  }
  return FActionPackage;
}
Ref<IEnvironmentBlock> TZCAction::GetEnvironmentBlock() { return nullptr; }
// Returns a process that is set up for the impersonated user but not started here. The user name
// is expanded in every impersonated case, the password only with FExpandImpersonationToken, as a
// password may hold % or $ as ordinary characters. Expansion errors are thrown again with the name
// of the field that failed. Without impersonation, expandedUserName receives an empty text.
Ref<IProcess> TZCAction::CreateProcess(String* expandedUserName) {
  Ref<IProcess> process = TProcess::NewProcess();
  process->SetImpersonateUser(FImpersonateUser);
  process->SetImpersonateUserNetCredsOnly(FImpersonateUseNetCredOnly);
  String userName;
  if (FImpersonateUser) {
    try {
      userName = ExpandExpression(FImpersonateUserName, true);
    } catch (const std::exception& e) {
      throw Exception(u"Could not expand variables in the impersonation username: " + ActionExceptionText(e));
    }
    process->SetImpersonateUserName(userName);
    String password = GetImpersonateUserPassword();
    if (FExpandImpersonationToken) {
      try {
        password = ExpandExpression(password, true);
      } catch (const std::exception& e) {
        // An expansion error may quote the text it could not expand: the password itself.
        throw Exception(u"Could not expand variables in the impersonation password: " +
                        MaskedExpansionError(ActionExceptionText(e), GetImpersonateUserPassword()));
      }
    }
    process->SetImpersonateUserPassword(password);
  }
  if (expandedUserName) *expandedUserName = userName;
  return process;
}

bool TZCAction::CanImpersonateUser() { return false; }
String TZCAction::GetImpersonateUserPassword() { return FImpersonateToken; }
void TZCAction::SetImpersonateUserPassword(const String& value) { FImpersonateToken = value; }

// ---- The status message object ------------------------------------------------------------------------------

TActionStatusMessageScriptImpl::TActionStatusMessageScriptImpl(const String& text, const String& title, TStatusTag tag)
    : FLines(std::make_unique<TStringList>()), FMessageTitle(title), FStatusTag(tag) {
  FLines->SetText(text);
}

TActionStatusMessageScriptImpl::~TActionStatusMessageScriptImpl() = default;

TStringList* TActionStatusMessageScriptImpl::GetLines() { return FLines.get(); }

String TActionStatusMessageScriptImpl::GetMessageText() {
  // The list's Text ends every line with a line break, the last one too, so a message set as Done
  // would read back as Done plus CR LF. Exactly one line ending is cut off; further blank lines
  // before it remain.
  String text = FLines->Text();
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, u"\r\n") == 0)
    text.resize(text.size() - 2);
  else if (!text.empty() && (text.back() == u'\n' || text.back() == u'\r'))
    text.pop_back();
  return text;
}

void TActionStatusMessageScriptImpl::SetMessageText(const String& value) { FLines->SetText(value); }

// What an OnStatusMessage script can reach. Lines is read-only as a property, so the list cannot
// be swapped, but its content can be edited and shows in MessageText, since both work on FLines.
// ProcessStatusMessage reads MessageText and StatusTag back once the script has run.
KX_REGISTER_CLASS(TActionStatusMessageScriptImpl, TObject) {
  c.ReadOnly(u"Lines", &T::GetLines);
  c.Property(u"MessageText", &T::GetMessageText, &T::SetMessageText);
  c.Property(u"MessageTitle", &T::GetMessageTitle, &T::SetMessageTitle);
  c.Property(u"StatusTag", &T::GetStatusTag, &T::SetStatusTag);
}

}  // namespace Kestrix
