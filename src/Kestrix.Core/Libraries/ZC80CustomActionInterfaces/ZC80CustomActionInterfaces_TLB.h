// The interfaces that user-defined actions implement or are given, as their type library declares them: the
// ids of all, the members of those the action-context objects serve (ZC80ActionCtx_TLB.h), in slot order, and
// the three an action's object implements.
// This header and ZC80ActionCtx_TLB.h are installed as the package authors' contract. Each object also serves
// IDispatch, where member i of an interface is number 200 + i (counting from 0, names ignoring case).
#pragma once

#include "RTL/Variants.h"

namespace Kestrix {

// One interface of a type library: its parent and how many operations it adds to the parent's. An interface
// whose parent is IDispatch is dual and has a dispatch-only twin, named with the suffix Disp, of the same IID.
struct TTypeLibInterface {
  const char16_t* Name;
  TGUID IID;
  const char16_t* Parent;
  Integer Operations;
};

constexpr TGUID IID_IVariablesList = TGUID::Parse("{768C7FBD-7593-4E1F-B56C-96484BBD501E}");
constexpr TGUID IID_IActionInfo = TGUID::Parse("{1A0CF56B-1E22-4D24-AF59-583C0AA8E369}");
constexpr TGUID IID_IStringsObject = TGUID::Parse("{744A67B8-42FD-4D8D-B251-078EA288810A}");
constexpr TGUID IID_IProperty = TGUID::Parse("{A8C6129E-923C-4B8D-B9D2-4901C2C86FD4}");
constexpr TGUID IID_IPropertyStore = TGUID::Parse("{AEF39A7D-3246-4B4B-8C79-7382B24E2067}");
constexpr TGUID IID_IOptionsObject = TGUID::Parse("{17BE65B5-E54C-44B2-8146-9C4B739149E7}");
constexpr TGUID IID_ICustomActionEvent = TGUID::Parse("{4FA18152-0F33-4B79-9A7B-6B753B2F476C}");
constexpr TGUID IID_ICustomActionEvents = TGUID::Parse("{123A8485-A741-4C8C-A607-FA3FC8E71137}");
constexpr TGUID IID_ICustomActionExecuteContext = TGUID::Parse("{D7CC8AE5-90FF-4C23-B6E6-08BC29B9E642}");
constexpr TGUID IID_ICustomActionValidateContext = TGUID::Parse("{7FD264E4-34B3-4B67-B7F5-490124E8B9C3}");
// The COM argument and builder; the engine's own IArgument and ICommandLineBuilder are other interfaces.
constexpr TGUID IID_IArgument = TGUID::Parse("{AE6482D8-A524-403A-B8AE-8D1B780815C8}");
constexpr TGUID IID_ICommandLineBuilder = TGUID::Parse("{CFE10396-C161-436C-8603-B5890E13515F}");
constexpr TGUID IID_ICustomAction = TGUID::Parse("{EF147EEB-EB08-43E3-8985-1FF14E06525D}");
constexpr TGUID IID_ICustomExecuteAction = TGUID::Parse("{2EFED35B-92A4-4AA8-92B1-E98399DD4A4B}");
constexpr TGUID IID_ICustomPropertyPage = TGUID::Parse("{764E1DBC-E4C4-4D51-98BA-8546A16EA6B0}");
constexpr TGUID IID_ICustomIteratorAction = TGUID::Parse("{C1908797-E1EF-4E43-B032-B849C5566B6C}");
constexpr TGUID IID_ICustomActionContextEx = TGUID::Parse("{D824D21F-061A-4440-B12F-37C1848A31F1}");
constexpr TGUID IID_IProjectObject = TGUID::Parse("{3908EEEB-4859-4FFF-BB1E-0684CCD6B356}");
constexpr TGUID IID_IProjectObjectList = TGUID::Parse("{1CB84F2C-98F3-4978-A27B-0480176E5B4B}");
constexpr TGUID IID_IProjectObjectService = TGUID::Parse("{F1BA2AB9-6D41-4777-B8C3-4DDB39214158}");
constexpr TGUID IID_IPropertySet = TGUID::Parse("{D836BDF4-78EE-43C9-8F98-D83FD7A81961}");
constexpr TGUID IID_IPropertySetList = TGUID::Parse("{F22F6469-E48E-4FBD-9651-394799A72EC4}");
constexpr TGUID IID_IPropertySetService = TGUID::Parse("{E51CEAE0-5E6A-4E16-A009-EDA22493A232}");
constexpr TGUID IID_IFileSet = TGUID::Parse("{91F29CAD-A421-49DA-B6E7-CC8A6A6E954C}");
constexpr TGUID IID_IFileSetList = TGUID::Parse("{961B5190-8197-4926-8B25-474BDC2BA616}");
constexpr TGUID IID_IFileSetService = TGUID::Parse("{87C3892A-2F97-4ABC-B974-79155E313BB3}");
constexpr TGUID IID_ICustomActionDesignTime = TGUID::Parse("{204E4C5A-C6D3-4769-BE15-4E90379AB889}");
constexpr TGUID IID_ICustomActionDesignTimeContext = TGUID::Parse("{4D380A71-A3FD-43EA-A0CF-810784CF3BBD}");
constexpr TGUID IID_ICustomActionDesignTimeCleanup = TGUID::Parse("{309C8DF2-9C4F-4194-A931-1BA055338DB5}");
constexpr TGUID IID_ICustomActionRenameVariables = TGUID::Parse("{EAF32312-5C97-4890-8520-03625B633C34}");
constexpr TGUID IID_ICustomActionMessage = TGUID::Parse("{ACAE455D-07E0-49DF-A40C-DDFB54F36366}");
constexpr TGUID IID_ICustomActionMailbox = TGUID::Parse("{13A9654A-DEB4-4568-A8E6-D781FD4F7ECE}");
constexpr TGUID IID_ICustomActionMailboxContext = TGUID::Parse("{B604CA56-AAB0-45FB-81ED-9CC5DDFC9933}");
constexpr TGUID IID_ICustomEnvironmentBlock = TGUID::Parse("{00B49375-B2DA-40C2-9CFA-391A88449EA0}");
constexpr TGUID IID_IStringsObjectEx = TGUID::Parse("{71224A19-151F-4297-AF45-460CB479E5DB}");
constexpr TGUID IID_IFileReader = TGUID::Parse("{C4B1887E-8304-4489-82C1-1E326F13D665}");

// The library's interfaces in its order.
inline constexpr TTypeLibInterface cCustomActionInterfaces[] = {
    {u"IVariablesList", IID_IVariablesList, u"IDispatch", 2},
    {u"IActionInfo", IID_IActionInfo, u"IDispatch", 29},
    {u"IStringsObject", IID_IStringsObject, u"IDispatch", 15},
    {u"IProperty", IID_IProperty, u"IDispatch", 31},
    {u"IPropertyStore", IID_IPropertyStore, u"IDispatch", 16},
    {u"IOptionsObject", IID_IOptionsObject, u"IDispatch", 4},
    {u"ICustomActionEvent", IID_ICustomActionEvent, u"IDispatch", 5},
    {u"ICustomActionEvents", IID_ICustomActionEvents, u"IDispatch", 3},
    {u"ICustomActionExecuteContext", IID_ICustomActionExecuteContext, u"IDispatch", 24},
    {u"ICustomActionValidateContext", IID_ICustomActionValidateContext, u"IDispatch", 13},
    {u"IArgument", IID_IArgument, u"IDispatch", 16},
    {u"ICommandLineBuilder", IID_ICommandLineBuilder, u"IDispatch", 18},
    {u"ICustomAction", IID_ICustomAction, u"IInterface", 4},
    {u"ICustomExecuteAction", IID_ICustomExecuteAction, u"IInterface", 10},
    {u"ICustomPropertyPage", IID_ICustomPropertyPage, u"IInterface", 5},
    {u"ICustomIteratorAction", IID_ICustomIteratorAction, u"IInterface", 4},
    {u"ICustomActionContextEx", IID_ICustomActionContextEx, u"IInterface", 1},
    {u"IProjectObject", IID_IProjectObject, u"IInterface", 4},
    {u"IProjectObjectList", IID_IProjectObjectList, u"IDispatch", 3},
    {u"IProjectObjectService", IID_IProjectObjectService, u"IDispatch", 6},
    {u"IPropertySet", IID_IPropertySet, u"IProjectObject", 12},
    {u"IPropertySetList", IID_IPropertySetList, u"IDispatch", 3},
    {u"IPropertySetService", IID_IPropertySetService, u"IDispatch", 4},
    {u"IFileSet", IID_IFileSet, u"IDispatch", 12},
    {u"IFileSetList", IID_IFileSetList, u"IDispatch", 3},
    {u"IFileSetService", IID_IFileSetService, u"IDispatch", 7},
    {u"ICustomActionDesignTime", IID_ICustomActionDesignTime, u"IDispatch", 2},
    {u"ICustomActionDesignTimeContext", IID_ICustomActionDesignTimeContext, u"IDispatch", 9},
    {u"ICustomActionDesignTimeCleanup", IID_ICustomActionDesignTimeCleanup, u"IDispatch", 1},
    {u"ICustomActionRenameVariables", IID_ICustomActionRenameVariables, u"IInterface", 1},
    {u"ICustomActionMessage", IID_ICustomActionMessage, u"IDispatch", 4},
    {u"ICustomActionMailbox", IID_ICustomActionMailbox, u"IDispatch", 3},
    {u"ICustomActionMailboxContext", IID_ICustomActionMailboxContext, u"IDispatch", 9},
    {u"ICustomEnvironmentBlock", IID_ICustomEnvironmentBlock, u"IDispatch", 4},
    {u"IStringsObjectEx", IID_IStringsObjectEx, u"IStringsObject", 1},
    {u"IFileReader", IID_IFileReader, u"IDispatch", 10},
};

// ---- Members of the interfaces the action-context objects serve -------------------------------------------

struct IActionInfoPrivate;
struct IPropertySetService;
struct IProjectObjectService;
struct IFileSetService;

// An ordered list of texts; an index outside 0 .. count-1 raises EListError. Searches ignore case.
struct IStringsObject : virtual IInterface {
  KX_INTERFACE(IStringsObject, "{744A67B8-42FD-4D8D-B251-078EA288810A}")
  virtual Integer Get_Count() = 0;
  virtual String Get_Item(Integer index) = 0;
  virtual void Set_Item(Integer index, const String& value) = 0;
  virtual void Add(const String& value) = 0;
  virtual void Insert(Integer index, const String& value) = 0;
  virtual void Delete(Integer index) = 0;
  virtual void Clear() = 0;
  // The first position of value; -1 when absent.
  virtual Integer IndexOf(const String& value) = 0;
  // Every item followed by CR LF; setting splits at CR LF, CR or LF.
  virtual String Get_Text() = 0;
  virtual void Set_Text(const String& value) = 0;
  virtual String Get_CommaText() = 0;
  virtual void Set_CommaText(const String& value) = 0;
  // Items of the form name=value.
  virtual String Get_Names(Integer index) = 0;
  virtual String Get_Values(const String& name) = 0;
  virtual void Set_Values(const String& name, const String& value) = 0;
};

struct IStringsObjectEx : virtual IStringsObject {
  KX_INTERFACE(IStringsObjectEx, "{71224A19-151F-4297-AF45-460CB479E5DB}")
  // Replaces the items with the lines of a text file; an error names the file.
  virtual void LoadFromFile(const String& fileName) = 0;
};

// One property of a store. Values are kept as text; the typed reads convert it (EConvertError when it does
// not convert), the typed writes store the value's text.
struct IProperty : virtual IInterface {
  KX_INTERFACE(IProperty, "{A8C6129E-923C-4B8D-B9D2-4901C2C86FD4}")
  virtual String Get_Name() = 0;
  virtual Integer Get_PropType() = 0;
  virtual String Get_ValueAsString() = 0;
  virtual void Set_ValueAsString(const String& value) = 0;
  // The value typed by the type code when the text converts (an empty text is Empty), else the text.
  virtual Variant Get_Value() = 0;
  virtual void Set_Value(const Variant& value) = 0;
  virtual Integer Get_ValueAsInteger() = 0;
  virtual void Set_ValueAsInteger(Integer value) = 0;
  virtual bool Get_ValueAsBoolean() = 0;
  virtual void Set_ValueAsBoolean(bool value) = 0;
  virtual double Get_ValueAsFloat() = 0;
  virtual void Set_ValueAsFloat(double value) = 0;
  virtual double Get_ValueAsDateTime() = 0;
  virtual void Set_ValueAsDateTime(double value) = 0;
  virtual String Get_DefaultValue() = 0;
  virtual bool Get_Hidden() = 0;
  virtual void Set_Hidden(bool value) = 0;
  virtual bool Get_ReadOnly() = 0;
  virtual void Set_ReadOnly(bool value) = 0;
  virtual String Get_Category() = 0;
  virtual void Set_Category(const String& value) = 0;
  virtual String Get_Alias() = 0;
  virtual void Set_Alias(const String& value) = 0;
  virtual String Get_Description() = 0;
  virtual void Set_Description(const String& value) = 0;
  virtual Integer Get_StringSubType() = 0;
  virtual void Set_StringSubType(Integer value) = 0;
  virtual String Get_FileFilter() = 0;
  virtual void Set_FileFilter(const String& value) = 0;
  virtual bool Get_Encrypted() = 0;
  virtual void Set_Encrypted(bool value) = 0;
};

// Properties in the order added; names compare ignoring case. By name: EListError naming a property the store
// does not have.
struct IPropertyStore : virtual IInterface {
  KX_INTERFACE(IPropertyStore, "{AEF39A7D-3246-4B4B-8C79-7382B24E2067}")
  virtual Integer Get_Count() = 0;
  // EListError for an index out of range.
  virtual Ref<IProperty> Get_Item(Integer index) = 0;
  // Nil / -1 when absent.
  virtual Ref<IProperty> Get_ItemByName(const String& name) = 0;
  virtual Integer IndexOf(const String& name) = 0;
  virtual Variant Get_ValueByName(const String& name) = 0;
  virtual void Set_ValueByName(const String& name, const Variant& value) = 0;
  virtual String Get_ValueAsStringByName(const String& name) = 0;
  virtual void Set_ValueAsStringByName(const String& name, const String& value) = 0;
  virtual Integer Get_ValueAsIntegerByName(const String& name) = 0;
  virtual bool Get_ValueAsBooleanByName(const String& name) = 0;
  virtual double Get_ValueAsFloatByName(const String& name) = 0;
  virtual double Get_ValueAsDateTimeByName(const String& name) = 0;
  virtual bool HasProperty(const String& name) = 0;
  // A new strings object of the names in order.
  virtual Ref<IStringsObject> Get_Names() = 0;
  // name=value lines, each followed by CR LF.
  virtual String Get_Text() = 0;
  // Sets each property that both stores have to the other's value.
  virtual void AssignValues(const Ref<IPropertyStore>& source) = 0;
};

struct IVariablesList : virtual IInterface {
  KX_INTERFACE(IVariablesList, "{768C7FBD-7593-4E1F-B56C-96484BBD501E}")
  virtual Integer Get_Count() = 0;
  // EListError for an index out of range.
  virtual String Get_Item(Integer index) = 0;
};

// What the context hands to user code while it is set; afterwards (and before) every member but
// Get_IsContextValid raises "Context is no longer valid".
struct ICustomActionExecuteContext : virtual IInterface {
  KX_INTERFACE(ICustomActionExecuteContext, "{D7CC8AE5-90FF-4C23-B6E6-08BC29B9E642}")
  virtual void SendLogMessage(const String& text, Integer statusTag) = 0;
  virtual void SendProgressMessage(const String& text, Integer percent) = 0;
  virtual bool ExecuteScriptEvent(const String& eventName) = 0;
  virtual String ExpandExpression(const String& expression, bool flag) = 0;
  virtual bool TryExpandExpression(const String& propertyName, const String& expression, bool required,
                                   String& text) = 0;
  virtual Ref<IInterface> ScriptEvents() = 0;
  virtual Ref<IVariablesList> GetVariablesList(bool flag) = 0;
  virtual void SetVariable(const String& name, const Variant& value) = 0;
  virtual Ref<IInterface> GetOptionsObject(const String& category, const String& name) = 0;
  virtual String DecryptString(const String& text) = 0;
  virtual String EncryptString(const String& text) = 0;
  virtual Variant GetVariable(const String& name) = 0;
  virtual bool Get_IsStopSignalled() = 0;
  virtual void StartMessageGroup(const String& title) = 0;
  virtual void EndMessageGroup() = 0;
  virtual void SendStringMetric(const String& category, const String& metric, const String& value) = 0;
  virtual void SendIntegerMetric(const String& category, const String& metric, Integer value) = 0;
  virtual void SetLogTitle(const String& title) = 0;
  virtual Ref<IActionInfoPrivate> ActionInfo() = 0;
  virtual Ref<IPropertyStore> Properties() = 0;
  virtual Ref<IPropertySetService> PropertySetService() = 0;
  virtual Ref<IProjectObjectService> ProjectObjectService() = 0;
  virtual Ref<IFileSetService> FileSetService() = 0;
  virtual bool Get_IsContextValid() = 0;
};

struct ICustomActionValidateContext : virtual IInterface {
  KX_INTERFACE(ICustomActionValidateContext, "{7FD264E4-34B3-4B67-B7F5-490124E8B9C3}")
  // Records a validation error of the action.
  virtual void AddError(const String& propertyText, const String& message) = 0;
  virtual bool TryExpandExpressionValidate(const String& propertyName, const String& expression, bool required,
                                           String& text) = 0;
  virtual void SendOptionsValidationError(const String& message) = 0;
  virtual String ExpandExpression(const String& expression, bool flag) = 0;
  virtual Variant GetVariable(const String& name) = 0;
  virtual Ref<IVariablesList> GetVariablesList(bool flag) = 0;
  virtual String DecryptString(const String& text) = 0;
  virtual Ref<IActionInfoPrivate> ActionInfo() = 0;
  virtual Ref<IPropertyStore> Properties() = 0;
  virtual Ref<IPropertySetService> PropertySetService() = 0;
  virtual Ref<IProjectObjectService> ProjectObjectService() = 0;
  virtual Ref<IFileSetService> FileSetService() = 0;
  virtual bool Get_IsContextValid() = 0;
};

struct ICustomActionDesignTimeContext : virtual IInterface {
  KX_INTERFACE(ICustomActionDesignTimeContext, "{4D380A71-A3FD-43EA-A0CF-810784CF3BBD}")
  virtual String ExpandExpression(const String& expression, bool flag) = 0;
  virtual Variant GetVariable(const String& name) = 0;
  virtual Ref<IVariablesList> GetVariablesList(bool flag) = 0;
  virtual Ref<IActionInfoPrivate> ActionInfo() = 0;
  virtual Ref<IPropertyStore> Properties() = 0;
  virtual Ref<IPropertySetService> PropertySetService() = 0;
  virtual Ref<IProjectObjectService> ProjectObjectService() = 0;
  virtual Ref<IFileSetService> FileSetService() = 0;
  virtual bool Get_IsContextValid() = 0;
};

// The variables a program started for a user action gets. Names compare exactly.
struct ICustomEnvironmentBlock : virtual IInterface {
  KX_INTERFACE(ICustomEnvironmentBlock, "{00B49375-B2DA-40C2-9CFA-391A88449EA0}")
  virtual void Clear() = 0;
  virtual void LoadCurrentEnvironmentBlock() = 0;
  virtual void AddOrSet(const String& name, const String& value) = 0;
  virtual void RemoveVariable(const String& name) = 0;
};

struct ICustomActionMessage : virtual IInterface {
  KX_INTERFACE(ICustomActionMessage, "{ACAE455D-07E0-49DF-A40C-DDFB54F36366}")
  virtual String Get_Name() = 0;
  virtual void Set_Name(const String& value) = 0;
  virtual String Get_Params() = 0;
  virtual void Set_Params(const String& value) = 0;
};

// What a mail call of an action's object is handed: what the design-time context gives.
struct ICustomActionMailboxContext : virtual IInterface {
  KX_INTERFACE(ICustomActionMailboxContext, "{B604CA56-AAB0-45FB-81ED-9CC5DDFC9933}")
  virtual String ExpandExpression(const String& expression, bool flag) = 0;
  virtual Variant GetVariable(const String& name) = 0;
  virtual Ref<IVariablesList> GetVariablesList(bool flag) = 0;
  virtual Ref<IActionInfoPrivate> ActionInfo() = 0;
  virtual Ref<IPropertyStore> Properties() = 0;
  virtual Ref<IPropertySetService> PropertySetService() = 0;
  virtual Ref<IProjectObjectService> ProjectObjectService() = 0;
  virtual Ref<IFileSetService> FileSetService() = 0;
  virtual bool Get_IsContextValid() = 0;
};

// An action's mailbox, as the action's object holds it once the mailbox is opened to it: mail put into it
// reaches the action's received-mail handler. (The object answers to the same interface id with its side of
// the exchange: opening, mail from the action, closing.)
struct ICustomActionMailbox : virtual IInterface {
  KX_INTERFACE(ICustomActionMailbox, "{13A9654A-DEB4-4568-A8E6-D781FD4F7ECE}")
  // Delivers the message to the action; a closed mailbox raises "The action mailbox is closed".
  virtual void SendMessage(const Ref<ICustomActionMessage>& message) = 0;
  // A new message of that name with no parameters, for mail of the object's own.
  virtual Ref<ICustomActionMessage> NewMessage(const String& name) = 0;
  // Open from the hand-over to the object until the action takes it back.
  virtual bool Get_IsOpen() = 0;
};

// A text file read whole (its encoding found from its mark or its bytes); an error names the file.
struct IFileReader : virtual IInterface {
  KX_INTERFACE(IFileReader, "{C4B1887E-8304-4489-82C1-1E326F13D665}")
  virtual void LoadFromFile(const String& fileName) = 0;
  virtual String Get_FileName() = 0;
  virtual String Get_Text() = 0;
  virtual Integer Get_LineCount() = 0;
  // EListError for an index out of range.
  virtual String Get_Line(Integer index) = 0;
  // A new strings object of the lines.
  virtual Ref<IStringsObject> Get_Lines() = 0;
  // "ANSI", "UTF-8", "UTF-16" or "UTF-16BE".
  virtual String Get_Encoding() = 0;
  virtual bool Get_HasByteOrderMark() = 0;
  virtual Integer Get_Length() = 0;
  virtual void Clear() = 0;
};

// The type library's own command-line builder, apart from the engine's ICommandLineBuilder: arguments are
// found by name (case-sensitive, the first), quoting as the engine's TQuoted ordinals.
namespace ZC80CustomActionInterfaces {
// One argument, rendered as the engine's builder renders it: the name, and when the value is not empty the
// name separator and the value quoted by the mode; the separator goes before it in a whole line.
struct IArgument : virtual IInterface {
  KX_INTERFACE(IArgument, "{AE6482D8-A524-403A-B8AE-8D1B780815C8}")
  virtual String Get_Name() = 0;
  virtual void Set_Name(const String& value) = 0;
  virtual String Get_Value() = 0;
  virtual void Set_Value(const String& value) = 0;
  virtual Integer Get_Quoted() = 0;
  // EOleSysError E_INVALIDARG for a mode outside the engine's TQuoted.
  virtual void Set_Quoted(Integer value) = 0;
  virtual String Get_NameSep() = 0;
  virtual void Set_NameSep(const String& value) = 0;
  virtual String Get_Sep() = 0;
  virtual void Set_Sep(const String& value) = 0;
  virtual bool Get_QuoteName() = 0;
  virtual void Set_QuoteName(bool value) = 0;
  // A password's value shows as "****" in the log form.
  virtual bool Get_IsPassword() = 0;
  virtual void Set_IsPassword(bool value) = 0;
  virtual String GetAsString() = 0;
  virtual String GetAsLogString() = 0;
};

struct ICommandLineBuilder : virtual IInterface {
  KX_INTERFACE(ICommandLineBuilder, "{CFE10396-C161-436C-8603-B5890E13515F}")
  virtual String Get_DefValueSep() = 0;
  virtual void Set_DefValueSep(const String& value) = 0;
  virtual String Get_DefArgSep() = 0;
  virtual void Set_DefArgSep(const String& value) = 0;
  // The command line to run, and the same with passwords masked for the log.
  virtual String GetAsString() = 0;
  virtual String GetAsLogString() = 0;
  virtual void AddArgument(const String& name, const String& value, Integer quoted) = 0;
  virtual void AddPasswordArgument(const String& name, const String& value, Integer quoted) = 0;
  // False when there is no argument of that name to place it by.
  virtual bool AddArgumentBefore(const String& beforeName, const String& name, const String& value,
                                 Integer quoted) = 0;
  virtual bool AddArgumentAfter(const String& afterName, const String& name, const String& value,
                                Integer quoted) = 0;
  virtual void RemoveArgument(const String& name) = 0;
  virtual Integer Get_Count() = 0;
  // EListError for an index out of range.
  virtual String Get_ArgumentName(Integer index) = 0;
  virtual String Get_ArgumentValue(Integer index) = 0;
  virtual void Set_ArgumentValue(Integer index, const String& value) = 0;
  virtual Integer IndexOfArgument(const String& name) = 0;
  virtual void Clear() = 0;
  virtual bool Get_IsPassword(Integer index) = 0;
};
}  // namespace ZC80CustomActionInterfaces

// ---- The interfaces user-defined actions implement ------------------------------------------------------------
// A method that raises is the call's failure: the action reports "Error executing action : " + its message.
// TerminateAction and live output (OnStdOut, OnStdErr) reach the object from another thread than the one
// that runs Execute, while Execute runs: an object must accept those calls then.

// The standard and decision kinds. Execute's answer is the action's success, or for a decision its answer.
struct ICustomAction : virtual IInterface {
  KX_INTERFACE(ICustomAction, "{EF147EEB-EB08-43E3-8985-1FF14E06525D}")
  virtual bool Validate(const Ref<ICustomActionValidateContext>& context) = 0;
  virtual bool Execute(const Ref<ICustomActionExecuteContext>& context) = 0;
  // False: the action cannot be stopped and Terminate is never called.
  virtual bool GetCanTerminate() = 0;
  virtual void Terminate(const Ref<ICustomActionExecuteContext>& context) = 0;
};

// The flags BeforeExecute receives, preset as the engine hands them over; the object may change each.
// LiveCapture starts as the object left it at its previous run (false at first).
struct TCustomExecuteFlags {
  bool RedirectStdOut = true;
  bool RedirectStdErr = false;
  bool LiveCapture = false;
  bool HideWindow = true;
  // Without it the program runs on and the action receives no output.
  bool WaitForCompletion = true;
};

// The execute-program kind: the engine runs the program the object names and hands it the output.
struct ICustomExecuteAction : virtual IInterface {
  KX_INTERFACE(ICustomExecuteAction, "{2EFED35B-92A4-4AA8-92B1-E98399DD4A4B}")
  // Expanded as an expression afterwards; empty after trimming fails the action.
  virtual String GetExecutablePath(const Ref<ICustomActionExecuteContext>& context) = 0;
  // False ends the run without a message.
  virtual bool GetCommandLine(const Ref<ICustomActionExecuteContext>& context,
                              const Ref<ZC80CustomActionInterfaces::ICommandLineBuilder>& builder) = 0;
  // False ends the run without a message.
  virtual bool BeforeExecute(const Ref<ICustomActionExecuteContext>& context,
                             const Ref<ZC80CustomActionInterfaces::ICommandLineBuilder>& builder,
                             bool& redirectStdOut, bool& redirectStdErr, bool& liveCapture, bool& hideWindow,
                             bool& waitForCompletion) = 0;
  virtual bool Validate(const Ref<ICustomActionValidateContext>& context) = 0;
  // Whether the program succeeded; then OnSuccess or OnFailure gives the action's answer.
  virtual bool InterpretResult(const Ref<ICustomActionExecuteContext>& context, Integer exitCode) = 0;
  virtual bool OnSuccess(const Ref<ICustomActionExecuteContext>& context, Integer exitCode) = 0;
  virtual bool OnFailure(const Ref<ICustomActionExecuteContext>& context, Integer exitCode) = 0;
  // With live capture one line per call, from the program's reading thread; else the whole output at the end.
  virtual void OnStdOut(const Ref<ICustomActionExecuteContext>& context, const String& text) = 0;
  virtual void OnStdErr(const Ref<ICustomActionExecuteContext>& context, const String& text) = 0;
  // Empty: the program's own folder.
  virtual String GetStartDir(const Ref<ICustomActionExecuteContext>& context) = 0;
};

// The iterator kind: the object fills the (empty) item list once per run and names each iteration's value.
struct ICustomIteratorAction : virtual IInterface {
  KX_INTERFACE(ICustomIteratorAction, "{C1908797-E1EF-4E43-B032-B849C5566B6C}")
  virtual bool Validate(const Ref<ICustomActionValidateContext>& context) = 0;
  virtual bool OnInitialiseIterator(const Ref<ICustomActionExecuteContext>& context,
                                    const Ref<IStringsObject>& items) = 0;
  // iteration counts from 1.
  virtual String OnGetCurrentValue(const Ref<ICustomActionExecuteContext>& context,
                                   const Ref<IStringsObject>& items, Integer iteration) = 0;
  virtual bool IsVariableCompulsory(const Ref<ICustomActionExecuteContext>& context) = 0;
};

}  // namespace Kestrix
