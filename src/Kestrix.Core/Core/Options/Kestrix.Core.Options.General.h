// The engine's general option groups: variables, validation and scripting.
#pragma once

#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "RTL/TypInfo.h"

namespace Kestrix {

// Which kinds of names reference completion lists.
KX_ENUM(TZCVariableSenseListType, Byte, vsLocal, vsParameters, vsProject, vsSystem, vsEnvironment, vsPropertySet,
        vsFileSet, vsActionListParameters)
using TZCVariableSenseListTypes = TSet<TZCVariableSenseListType>;
// Gives SetToString and TryStringToSet the type information with which they turn the set into text
// and back for the options file.
KX_SET_TYPEINFO(TZCVariableSenseListTypes)

struct IZCVariableOptions : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCVariableOptions)
  virtual Integer GetVariablesEditDlgProjectWidth() = 0;
  virtual void SetVariablesEditDlgProjectWidth(Integer value) = 0;
  virtual Integer GetVariablesEditDlgSystemWidth() = 0;
  virtual void SetVariablesEditDlgSystemWidth(Integer value) = 0;
  // A section without this value loads as 85.
  virtual Integer GetVariablesEditDlgCommentPos() = 0;
  virtual void SetVariablesEditDlgCommentPos(Integer value) = 0;
  virtual void SetResetVarsOnRunSelected(bool value) = 0;
  virtual bool GetResetVarsOnRunSelected() = 0;
  virtual void SetResetVarsOnRunSelectedAndChild(bool value) = 0;
  virtual bool GetResetVarsOnRunSelectedAndChild() = 0;
  virtual void SetResetVarsOnRunFromCurrent(bool value) = 0;
  virtual bool GetResetVarsOnRunFromCurrent() = 0;
  virtual TZCVariableSenseListTypes GetVariableSenseListTypes() = 0;
  // Replaces the whole set; to add one member, a caller reads the set, changes its copy and passes
  // that back. Two threads doing so at once can overwrite each other, as the lock covers each call
  // and not the pair.
  virtual void SetVariableSenseListTypes(TZCVariableSenseListTypes value) = 0;
  virtual bool GetEnableVariableSense() = 0;
  virtual void SetEnableVariableSense(bool value) = 0;
  virtual void SetShowCurrentValueInTooltips(bool value) = 0;
  virtual bool GetShowCurrentValueInTooltips() = 0;
};

// The virtual base IInterface is shared with the one TZCOptionsObject brings in, so an object has
// a single IInterface part however many of these interfaces it implements.
struct IZCValidateOptions : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCValidateOptions)
  virtual bool GetAutoValidation() = 0;
  virtual bool GetValidateOnRun() = 0;
  // LoadOptions leaves this setting alone, so a reload does not put it back to true.
  virtual bool GetValidateOnRunFrom() = 0;
  virtual bool GetValidateOnRunSel() = 0;
  virtual void SetAutoValidation(bool value) = 0;
  virtual void SetValidateOnRun(bool value) = 0;
  virtual void SetValidateOnRunFrom(bool value) = 0;
  virtual void SetValidateOnRunSel(bool value) = 0;
};

struct IZCScriptOptions : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCScriptOptions)
  virtual bool GetOptionExplicit() = 0;
  virtual void SetOptionExplicit(bool value) = 0;
  virtual void SetScriptDebugging(bool value) = 0;
  virtual bool GetScriptDebugging() = 0;
  // Gives a copy, which stays valid when another thread sets a new directory.
  virtual String GetPythonLibraryDir() = 0;
  virtual bool GetAddVariablesToGlobalScope() = 0;
  virtual void SetAddVariablesToGlobalScope(bool value) = 0;
  virtual void SetPythonLibraryDir(const String& value) = 0;
};

// Holds the variables group. A new persistent setting needs a field, a write in SaveOptions and a
// read in LoadOptions under the same value name; its accessors go through Get and Set, which do
// the locking and the modified flag.
class TZCVariableOptions : public TZCOptionsObject, public virtual IZCVariableOptions {
 public:
  TZCVariableOptions();

  // Static because OptionsClassOf stores the address of the function and calls it without an
  // object. Category and name together make the registration key "Lumacron\Variables", which
  // VariableOptions searches for.
  static String GetName() { return u"Variables"; }
  static String GetCategory() { return u"Lumacron"; }
  // The base gets the name, category and search words through this record, so each subclass has to
  // answer with its own class; another class here would make the object report that class's names.
  TZCOptionsObjectClass ClassType() const override { return OptionsClassOf<TZCVariableOptions>(); }
  // Names the section in the options file. Changing it leaves values saved earlier behind unless
  // GetOldVersionOptionKey names the former section.
  String GetOptionKey() override { return u"Variables"; }
  void SaveOptions(const Ref<IZCOptionsWriter>& writer) override;
  void LoadOptions(const Ref<IZCOptionsReader>& reader) override;

  Integer GetVariablesEditDlgProjectWidth() override { return Get(FProjectWidth); }
  // Setting the value it already has changes nothing: from 0, a call with 120 marks the object
  // modified, and a second call with 120 leaves the flag as it is.
  void SetVariablesEditDlgProjectWidth(Integer value) override { Set(FProjectWidth, value); }
  Integer GetVariablesEditDlgSystemWidth() override { return Get(FSystemWidth); }
  void SetVariablesEditDlgSystemWidth(Integer value) override { Set(FSystemWidth, value); }
  Integer GetVariablesEditDlgCommentPos() override { return Get(FCommentPos); }
  void SetVariablesEditDlgCommentPos(Integer value) override { Set(FCommentPos, value); }
  void SetResetVarsOnRunSelected(bool value) override { Set(FResetOnRunSelected, value); }
  bool GetResetVarsOnRunSelected() override { return Get(FResetOnRunSelected); }
  void SetResetVarsOnRunSelectedAndChild(bool value) override { Set(FResetOnRunSelectedAndChild, value); }
  bool GetResetVarsOnRunSelectedAndChild() override { return Get(FResetOnRunSelectedAndChild); }
  void SetResetVarsOnRunFromCurrent(bool value) override { Set(FResetOnRunFromCurrent, value); }
  bool GetResetVarsOnRunFromCurrent() override { return Get(FResetOnRunFromCurrent); }
  // The set is copied under the lock, so a reader gets either the old set or the new one, not a
  // mixture.
  TZCVariableSenseListTypes GetVariableSenseListTypes() override { return Get(FListTypes); }
  void SetVariableSenseListTypes(TZCVariableSenseListTypes value) override { Set(FListTypes, value); }
  bool GetEnableVariableSense() override { return Get(FEnableVariableSense); }
  void SetEnableVariableSense(bool value) override { Set(FEnableVariableSense, value); }
  void SetShowCurrentValueInTooltips(bool value) override { Set(FShowInTooltips, value); }
  bool GetShowCurrentValueInTooltips() override { return Get(FShowInTooltips); }

 private:
  // The initial values of this class last only until LoadOptions, which assigns every field from
  // the file or from the default given there.
  bool FResetOnRunSelected = true;
  bool FResetOnRunSelectedAndChild = true;
  bool FResetOnRunFromCurrent = false;
  bool FShowInTooltips = false;
  Integer FProjectWidth = 0;
  Integer FSystemWidth = 0;
  Integer FCommentPos = 0;
  bool FEnableVariableSense = true;
  // Filled in the constructor's initializer list.
  TZCVariableSenseListTypes FListTypes;
};

// Holds the validation group, with the same split as the other groups: the base does the locking
// and change tracking, this class supplies names, section and values.
class TZCValidateOptions : public TZCOptionsObject, public virtual IZCValidateOptions {
 public:
  TZCValidateOptions();

  // Makes the key "Lumacron\Validation". Here name and section happen to read the same, yet they
  // serve different ends: one finds the object, the other its stored values.
  static String GetName() { return u"Validation"; }
  static String GetCategory() { return u"Lumacron"; }
  TZCOptionsObjectClass ClassType() const override { return OptionsClassOf<TZCValidateOptions>(); }
  String GetOptionKey() override { return u"Validation"; }
  void SaveOptions(const Ref<IZCOptionsWriter>& writer) override;
  void LoadOptions(const Ref<IZCOptionsReader>& reader) override;

  bool GetAutoValidation() override { return Get(FAutoValidation); }
  bool GetValidateOnRun() override { return Get(FValidateOnRun); }
  bool GetValidateOnRunFrom() override { return Get(FValidateOnRunFrom); }
  bool GetValidateOnRunSel() override { return Get(FValidateOnRunSel); }
  void SetAutoValidation(bool value) override { Set(FAutoValidation, value); }
  void SetValidateOnRun(bool value) override { Set(FValidateOnRun, value); }
  void SetValidateOnRunFrom(bool value) override { Set(FValidateOnRunFrom, value); }
  void SetValidateOnRunSel(bool value) override { Set(FValidateOnRunSel, value); }

 private:
  bool FAutoValidation = true;
  bool FValidateOnRun = true;
  bool FValidateOnRunSel = true;
  bool FValidateOnRunFrom = true;  // neither loaded nor saved
};

// Holds the script group. Its lookup name, "Script Options", differs from its section,
// "Scripting", so neither can stand in for the other.
class TZCScriptDebuggerOptions : public TZCOptionsObject, public virtual IZCScriptOptions {
 public:
  TZCScriptDebuggerOptions();

  // Scripts see this name too: the base turns it into "|Script Options|", so a change affects
  // scripts as well as the lookup in ScriptOptions.
  static String GetName() { return u"Script Options"; }
  static String GetCategory() { return u"Lumacron"; }
  TZCOptionsObjectClass ClassType() const override { return OptionsClassOf<TZCScriptDebuggerOptions>(); }
  String GetOptionKey() override { return u"Scripting"; }
  // Values from an installation that still used this section are taken over from here; new saves
  // use the section of GetOptionKey.
  String GetOldVersionOptionKey() override { return u"Lumacron_General"; }
  void SaveOptions(const Ref<IZCOptionsWriter>& writer) override;
  void LoadOptions(const Ref<IZCOptionsReader>& reader) override;

  bool GetOptionExplicit() override { return Get(FOptionExplicit); }
  void SetOptionExplicit(bool value) override { Set(FOptionExplicit, value); }
  void SetScriptDebugging(bool value) override { Set(FScriptDebugging, value); }
  bool GetScriptDebugging() override { return Get(FScriptDebugging); }
  String GetPythonLibraryDir() override { return Get(FPythonLibraryDir); }
  bool GetAddVariablesToGlobalScope() override { return Get(FAddVariablesToGlobalScope); }
  void SetAddVariablesToGlobalScope(bool value) override { Set(FAddVariablesToGlobalScope, value); }
  void SetPythonLibraryDir(const String& value) override { Set(FPythonLibraryDir, value); }

 private:
  bool FScriptDebugging = false;
  bool FOptionExplicit = false;
  // A string cannot be copied while another thread assigns it, so this field in particular must
  // not be read or written outside FFieldLock.
  String FPythonLibraryDir;
  bool FAddVariablesToGlobalScope = true;
};

// Nil when the group is not registered.
Ref<IZCVariableOptions> VariableOptions();
// Callers have to test the result before using it, as with the other two functions.
Ref<IZCValidateOptions> ValidateOptions();
Ref<IZCScriptOptions> ScriptOptions();

}  // namespace Kestrix
