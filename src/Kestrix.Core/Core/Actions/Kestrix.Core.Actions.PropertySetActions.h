// Property-set actions: the define action that holds a set, and the item actions that save it to an INI
// file, the registry or the project's info file, load it back with defaults, assign, increment and log its
// properties and join chosen ones into a variable.
#pragma once

#include <memory>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"
#include "RTL/Classes.h"

namespace Kestrix {

// Owns its set through FPropertySet and its excluded names through FExcludedProperties. The two
// are separate: a change to the list here reaches the set only through SetExcludedProps.
class KX_API TZCPropertySetDefineAction : public TZCAction {
  KX_REFLECT(TZCPropertySetDefineAction)

 public:
  TZCPropertySetDefineAction();
  ~TZCPropertySetDefineAction() override;
  bool Execute() override;
  String GetFormattedDescription() override;
  Integer GetHelpTopicID() override { return 4690; }
  String GetQuickHelpFilename() override { return u"PropertySets.html"; }
  void GetChildren(const TSerializeChildProc& proc) override;
  void AddChildObject(const Ref<ISerializable>& child) override;
  void Loaded() override;
  void BeforeDeletion() override;

  String GetPropertySetName() const { return FPropertySetName; }
  void SetPropertySetName(const String& value);
  // The list stays owned by the action, so the pointer must not be freed or kept beyond the
  // action's life.
  TStrings* GetExcludedProperties() { return FExcludedProperties.get(); }
  // Copies the lines into the action's own list, so the caller keeps ownership of value, which
  // must not be null. The set itself is not touched here; SetExcludedProps does that.
  void SetExcludedProperties(TStrings* value) { FExcludedProperties->Assign(*value); }
  // Hands out a counted reference to the same set, not a copy, so what the caller changes is seen
  // by this action too.
  Ref<IPropertySet> GetPropertySet() { return FPropertySet; }
  // Makes the excluded list of the set the action's.
  void SetExcludedProps();

 private:
  String FPropertySetName;
  std::unique_ptr<TStringList> FExcludedProperties;
  Ref<IPropertySet> FPropertySet;
  // Declared last, so it is destroyed first, while the name, the list and the set still exist.
  TProjectObjectRegistration FRegistration{cPropertySetObjectCategory};
};

// The base of the item actions: acquires the set by name for one execution.
class KX_API TPropertySetBaseAction : public TZCAction {
  KX_REFLECT(TPropertySetBaseAction)

 public:
  bool Execute() override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"PropertySets.html"; }
  // The step that item actions override. The set comes in as a parameter, so an override works on
  // what it is handed and need not look the name up again; its result tells whether the operation
  // succeeded.
  virtual bool DoPropertySetOperation(const Ref<IPropertySet>& set);

 protected:
  // Kept apart from FRunTimeSetName, so that expanding the name for a run leaves the configured
  // text as it is for the next one.
  String FPropertySetName;
  // The expanded set name of the running operation.
  String FRunTimeSetName;
};

// Adds no behaviour: it groups the save actions under one type. A class below it that does not
// override DoPropertySetOperation gets the base action's version.
class TZCPropertySetSaveAction : public TPropertySetBaseAction {
  KX_REFLECT(TZCPropertySetSaveAction)
};

// Holds the whole INI save, target fields included, so that a concrete action needs little more
// than its own registration and help topic.
class TZCPropertySetSaveToINIBaseAction : public TZCPropertySetSaveAction {
  KX_REFLECT(TZCPropertySetSaveToINIBaseAction)

 public:
  bool DoPropertySetOperation(const Ref<IPropertySet>& set) override;
  String GetFormattedDescription() override;

 protected:
  String FINIFilename;
  String FSection;
};

class TZCPropertySetSaveToINIAction : public TZCPropertySetSaveToINIBaseAction {
  KX_REFLECT(TZCPropertySetSaveToINIAction)
 public:
  Integer GetHelpTopicID() override { return 4700; }
};

class TZCPropertySetSaveToRegAction : public TZCPropertySetSaveAction {
  KX_REFLECT(TZCPropertySetSaveToRegAction)

 public:
  bool DoPropertySetOperation(const Ref<IPropertySet>& set) override;
  String GetFormattedDescription() override;
  Integer GetHelpTopicID() override { return 4710; }

 private:
  // The root is held as a number apart from the key path in FRegKey, and is 0 until one is
  // assigned.
  Cardinal FRegRoot = 0;
  String FRegKey;
};

// Has no target fields, unlike the INI and registry versions, so there is no destination to
// configure on the action itself.
class TZCPropertySetSaveToZCDAction : public TZCPropertySetSaveAction {
  KX_REFLECT(TZCPropertySetSaveToZCDAction)

 public:
  bool DoPropertySetOperation(const Ref<IPropertySet>& set) override;
  String GetFormattedDescription() override;
  Integer GetHelpTopicID() override { return 4720; }
};

// Shares the handling of defaults among the load actions. An empty text from GetDefaultValue has
// two possible causes, a disabled entry or an enabled one whose default expands to nothing, so
// callers cannot tell these apart by the result.
class TZCPropertySetLoadAction : public TPropertySetBaseAction {
  KX_REFLECT(TZCPropertySetLoadAction)

 public:
  TZCPropertySetLoadAction();
  ~TZCPropertySetLoadAction() override;
  // Gives the enabled entries of ValuesToSet their default texts; false when one fails.
  bool SetDefaultValues(const Ref<IPropertySet>& set);
  // The expanded default of the property when its entry is enabled, else empty.
  String GetDefaultValue(const String& propertyName);
  TStrings* GetValuesToSet() { return FValuesToSet.get(); }
  // Copies the lines, as SetSetValuesTo does for its own list; value must not be null. Setting one
  // of the two lists leaves the other unchanged.
  void SetValuesToSet(TStrings* value) { FValuesToSet->Assign(*value); }
  TStrings* GetSetValuesTo() { return FSetValuesTo.get(); }
  void SetSetValuesTo(TStrings* value) { FSetValuesTo->Assign(*value); }

 protected:
  // The missing-source rule: the defaults unless failIfMissing.
  bool MissingSource(const Ref<IPropertySet>& set, bool failIfMissing);
  std::unique_ptr<TStringList> FValuesToSet;
  std::unique_ptr<TStringList> FSetValuesTo;
};

class TZCPropertySetLoadFromINIBaseAction : public TZCPropertySetLoadAction {
  KX_REFLECT(TZCPropertySetLoadFromINIBaseAction)

 public:
  bool DoPropertySetOperation(const Ref<IPropertySet>& set) override;
  String GetFormattedDescription() override;

 protected:
  String FINIFilename;
  String FSection;
  // Passed through the missing-source rule, true means that an absent file fails the action and
  // false that the defaults are used. The project info file version starts at false, so the two
  // differ when left unconfigured.
  bool FFailIfFileMissing = true;
};

class TZCPropertySetLoadFromINIAction : public TZCPropertySetLoadFromINIBaseAction {
  KX_REFLECT(TZCPropertySetLoadFromINIAction)
 public:
  Integer GetHelpTopicID() override { return 4730; }
};

class TZCPropertySetLoadFromRegAction : public TZCPropertySetLoadAction {
  KX_REFLECT(TZCPropertySetLoadFromRegAction)

 public:
  bool DoPropertySetOperation(const Ref<IPropertySet>& set) override;
  String GetFormattedDescription() override;
  Integer GetHelpTopicID() override { return 4740; }

 private:
  Cardinal FRegRoot = 0;
  String FRegKey;
  bool FFailIfRegKeyMissing = true;
};

class TZCPropertySetLoadFromZCDAction : public TZCPropertySetLoadAction {
  KX_REFLECT(TZCPropertySetLoadFromZCDAction)

 public:
  bool DoPropertySetOperation(const Ref<IPropertySet>& set) override;
  String GetFormattedDescription() override;
  Integer GetHelpTopicID() override { return 4750; }

 private:
  bool FFailIfFileMissing = false;
};

class TZCPropertySetIncAction : public TPropertySetBaseAction {
  KX_REFLECT(TZCPropertySetIncAction)

 public:
  bool DoPropertySetOperation(const Ref<IPropertySet>& set) override;
  String GetFormattedDescription() override;
  Integer GetHelpTopicID() override { return 4760; }

 private:
  String FTheProperty;
  // Signed, so a negative step can be stored as well; an action left unconfigured has a step of 1.
  Integer FIncrementBy = 1;
};

// Does not override GetFormattedDescription, so it is listed with the description of the base
// action.
class TZCPropertySetLogAction : public TPropertySetBaseAction {
  KX_REFLECT(TZCPropertySetLogAction)

 public:
  bool DoPropertySetOperation(const Ref<IPropertySet>& set) override;
  Integer GetHelpTopicID() override { return 4770; }
};

// Derives from the load action to inherit ValuesToSet and SetDefaultValues, although it has no
// source to read and so no flag for a missing one.
class TZCPropertySetSetValuesAction : public TZCPropertySetLoadAction {
  KX_REFLECT(TZCPropertySetSetValuesAction)

 public:
  bool DoPropertySetOperation(const Ref<IPropertySet>& set) override;
  Integer GetHelpTopicID() override { return 4780; }
};

class TZCPropertySetToVariableAction : public TPropertySetBaseAction {
  KX_REFLECT(TZCPropertySetToVariableAction)

 public:
  TZCPropertySetToVariableAction();
  ~TZCPropertySetToVariableAction() override;
  bool DoPropertySetOperation(const Ref<IPropertySet>& set) override;
  String GetFormattedDescription() override;
  // The one action declared here with a validation of its own.
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  Integer GetHelpTopicID() override { return 4790; }
  TStrings* GetChosenProperties() { return FChosenProperties.get(); }
  void SetChosenProperties(TStrings* value) { FChosenProperties->Assign(*value); }

 private:
  std::unique_ptr<TStringList> FChosenProperties;
  TVariableName FZCVariable;
  String FPrefix;
  String FSuffix;
  String FSeparator;
  // Held as text, not as a number, so it must be converted before use and may contain something
  // that is no number.
  String FPadLength;
  String FPadCharacter;
};

// The registration routines, one per row of the core registration.
namespace PropertySetActions {
// RegisterCoreActions calls these seven in the order they are declared here, and that order is
// binding. A new routine has to be added there as well, or its action stays unregistered.
void RegisterDefineAction();
void RegisterLoadActions();
void RegisterSaveActions();
void RegisterIncAction();
void RegisterLogAction();
void RegisterSetValuesAction();
void RegisterToVariableAction();
}  // namespace PropertySetActions

}  // namespace Kestrix
