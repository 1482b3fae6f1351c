/*
 * Guards the property names and type names that the engine's classes publish, since stored files
 * depend on them. Expected holds a hand-written table from class name to name and type pairs,
 * built from shared lists that Join extends. The test walks the registered classes, skips those
 * that RegisteredByTheEngine rejects, and turns both sides into sorted name:type strings, with
 * Published for the live class and Listed for the table. A mismatch, a class without an entry and
 * an entry without a class each make it fail. A deliberate change to a published property
 * therefore needs the same change in the table.
 */
#include <algorithm>
#include <map>

#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

using TProps = std::vector<std::pair<const char16_t*, const char16_t*>>;

// Takes a by value, so the shared list passed in stays as it is and the longer copy is returned.
// Nothing is merged: a name present in both lists would stand twice in the result and could not
// match Published, which reports a name once. That is why a class that redeclares a property of
// its base must not list it again.
TProps Join(TProps a, const TProps& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The published properties of the engine's classes with their Delphi type names: the writers store these names, and a file of another type name reads only through a conversion.
const std::map<String, TProps>& Expected() {
  // The lists below are function-local statics, built from top to bottom on the first call. Join
  // copies its arguments, so a shared list has to stand above the lists that extend it. This one
  // serves TZCBaseIterator and TZCForLoop; TStackQueueIteratorAction has three of the five
  // properties and spells them out in its own entry.
  static const TProps iterator = {{u"ZCVariable", u"TVariableName"},
                                  {u"IterationCount", u"Integer"},
                                  {u"CurrentIteration", u"Integer"},
                                  {u"VariableNotCompulsory", u"Boolean"},
                                  {u"FailIfNoIterations", u"Boolean"}};
  // The 29 properties expected of the action classes. Entries that add nothing use the list as it
  // is, others extend it, and so do multiExec, includeProject and exportLog, so one edit here
  // reaches all of them. A property published by a single action belongs in that action's own
  // entry, or the test fails for the rest.
  static const TProps action = {
      {u"ID", u"string"},
      {u"ActionTypeID", u"string"},
      {u"Description", u"string"},
      {u"IgnoreFailure", u"Boolean"},
      {u"Condition", u"IZCActionScript"},
      {u"Enabled", u"Boolean"},
      {u"Locked", u"Boolean"},
      {u"NodeCollapsed", u"Boolean"},
      {u"ActionLogTitle", u"string"},
      {u"PauseInterval", u"Cardinal"},
      {u"ChildActionCount", u"Integer"},
      {u"HasChildActions", u"Boolean"},
      {u"ActionName", u"string"},
      {u"ActionComment", u"string"},
      {u"SuppressStatusMessages", u"Boolean"},
      {u"LogToVariable", u"TVariableName"},
      {u"MaxRetryAttempts", u"Cardinal"},
      {u"RetryPauseInterval", u"Cardinal"},
      {u"ExpandActionLogTitle", u"Boolean"},
      {u"ActionTextColor", u"Cardinal"},
      {u"ActionDescription", u"string"},
      {u"InstanceID", u"string"},
      {u"LogActionProperties", u"Boolean"},
      {u"HideActionFromLog", u"Boolean"},
      {u"ActionPackage", u"string"},
      {u"ErrorCount", u"Integer"},
      {u"Errors", u"string"},
      {u"TimedOut", u"Boolean"},
      {u"RetryCount", u"Cardinal"},
  };
  // Adds 11 properties to the 29 of action, which makes 40 for TZCMultiExecAction;
  // TZCExecuteAbstractAction adds four more and reaches 44. TBaseWaitAction also has
  // EnableTimeout, but its length is called Timeout instead of TimeoutLength, so it does not share
  // this list.
  static const TProps multiExec = Join(action, {{u"EnableTimeout", u"Boolean"},
                                                 {u"TimeoutLength", u"Cardinal"},
                                                 {u"TerminateOnTimeout", u"Boolean"},
                                                 {u"ProcessPriority", u"TZCExecuteThreadPriority"},
                                                 {u"ProcessorAffinity", u"Cardinal"},
                                                 {u"ImpersonateUser", u"Boolean"},
                                                 {u"ImpersonateToken", u"string"},
                                                 {u"ImpersonateUserName", u"string"},
                                                 {u"ImpersonateUseNetCredOnly", u"Boolean"},
                                                 {u"ExpandImpersonationToken", u"Boolean"},
                                                 {u"UseErrorDialogMonitor", u"Boolean"}});
  // TCustomVariable and TVariable both use these twelve as they stand, so the test fails if
  // TVariable publishes something of its own. An enum property is listed by the name of its enum
  // type, such as TVariableScope, and not as a number or string type.
  static const TProps variable = {
      {u"Name", u"string"},          {u"GroupName", u"string"},       {u"DefaultValue", u"string"},
      {u"EncryptedValue", u"string"}, {u"VariableScope", u"TVariableScope"}, {u"IsMacro", u"Boolean"},
      {u"MakeEnv", u"Boolean"},      {u"IsPersistent", u"Boolean"},   {u"Comment", u"string"},
      {u"VariableType", u"TVariableType"}, {u"FormatString", u"string"}, {u"CanonicalizePath", u"Boolean"},
  };
  // The common part of the file set filters. TZCFileSetFilterBase has just this, and the concrete
  // filters extend it. TZCFileSetFilter has an empty entry, so FilterTypeName must not appear as
  // published there.
  static const TProps filter = {{u"FilterTypeName", u"string"}};
  // Eight properties, used alone by the number class and extended by 21 to 29 for
  // TZCWin32VersionInfoPropertySet.
  static const TProps win32Numbers = {
      {u"Name", u"string"},           {u"MajorVersion", u"Integer"},
      {u"MinorVersion", u"Integer"},  {u"ReleaseVersion", u"Integer"},
      {u"BuildVersion", u"Integer"},  {u"LinkProductVersion", u"Boolean"},
      {u"AutoUpdateFileVersionString", u"Boolean"}, {u"AutoUpdateProductVersionString", u"Boolean"},
  };
  // Kept apart from win32Numbers because the two agree on no more than Name, MajorVersion,
  // MinorVersion and BuildVersion: here the fourth number is RevisionVersion, there
  // ReleaseVersion, and the link flag has another name. The info class adds seven to these ten.
  static const TProps dotNetNumbers = {
      {u"Name", u"string"},
      {u"MajorVersion", u"Integer"},
      {u"MinorVersion", u"Integer"},
      {u"BuildVersion", u"Integer"},
      {u"RevisionVersion", u"Integer"},
      {u"FileMajorVersion", u"Integer"},
      {u"FileMinorVersion", u"Integer"},
      {u"FileBuildVersion", u"Integer"},
      {u"FileRevisionVersion", u"Integer"},
      {u"LinkFileVersion", u"Boolean"},
  };
  // TCustomIncludeProjectAction and TIncludeProjectAction share this list, 29 plus 6 properties,
  // so a property published by one of the two alone makes the test fail. A property that holds an
  // object is listed by its class name, as Parameters is with TStrings.
  static const TProps includeProject =
      Join(action, {{u"ProjectFile", u"string"}, {u"ShareHostVariableNameSpace", u"Boolean"},
                    {u"Parameters", u"TStrings"}, {u"RunActionList", u"string"}, {u"FailIfUndefinedVars", u"Boolean"},
                    {u"LogParameters", u"Boolean"}});
  // Shared by TCustomExportLogAction and TExportLogAction: 25 properties on top of the 29. The
  // spelling of type names counts, because the strings are compared as they are:
  // TLogExportHTMLStyle has HTML in capitals and TLogExportHtmlTheme does not.
  static const TProps exportLog = Join(
      action, {{u"OutputFile", u"string"}, {u"ExportFormat", u"TExportFormat"}, {u"IncludeOutput", u"Boolean"},
               {u"ErrorActionsOnly", u"Boolean"}, {u"IncludeActionType", u"Boolean"},
               {u"IncludeActionStartTime", u"Boolean"}, {u"IncludeActionEndTime", u"Boolean"},
               {u"IncludeActionRunTime", u"Boolean"}, {u"IncludeHiddenActions", u"Boolean"},
               {u"IncludeSummary", u"Boolean"}, {u"IncludeHeading", u"Boolean"}, {u"IncludeLineNumbers", u"Boolean"},
               {u"IncludeSearch", u"Boolean"}, {u"OtherParameters", u"TStrings"}, {u"TemplateFile", u"string"},
               {u"ExportFragment", u"TExportFragment"}, {u"ActionListID", u"string"}, {u"ActionID", u"string"},
               {u"FragmentActionID", u"string"}, {u"RecursiveActions", u"Boolean"},
               {u"NoHeaderForFragment", u"Boolean"}, {u"ExportFromRoot", u"Boolean"},
               {u"ExportFromParentTarget", u"Boolean"}, {u"HTMLStyle", u"TLogExportHTMLStyle"},
               {u"HTMLTheme", u"TLogExportHtmlTheme"}});
  // An empty list and a missing key mean different things: {} demands that the class publish
  // nothing, while an engine class without a key fails the test. Inherited properties have to be
  // listed as well, since nothing is taken over from the entry of a base class. The same name may
  // have another type elsewhere: Name is WideString in TZCFileSetObject and string in the other
  // entries, and ZCVariable is string in TZCDefineVariableAction but TVariableName in the rest.
  // The map sorts its keys, so entries may stand in any order.
  static const std::map<String, TProps> expected = {
      {u"TObject", {}},
      {u"TInterfacedObject", {}},
      {u"TWeakReferencedObject", {}},
      {u"TSerializableObject", {}},
      // Option objects and script wrappers publish nothing: their values live in the options files.
      {u"TZCOptionsObject", {}},
      {u"TCryptoOptionsObject", {}},
      {u"TZCUserOptionsObject", {}},
      {u"TZCVariableOptions", {}},
      {u"TZCValidateOptions", {}},
      {u"TZCScriptDebuggerOptions", {}},
      {u"TZCLogOptions", {}},
      {u"TGlobalWrapper", {}},
      {u"TOptionsAPIGlobalWrapper", {}},
      // Actions.
      {u"TZCAction", action},
      {u"TRootAction", action},
      {u"TZCBaseUserAction", action},
      {u"TZCScriptBasedAction", action},
      {u"TZCFlowControlAction", action},
      {u"TZCExceptionBlockAction", action},
      {u"TZCTryAction", action},  // its MaxRetryAttempts hides the one of every action
      {u"TZCExceptAction",
       Join(action, {{u"ErrorsVariableName", u"TVariableName"},
                     {u"ErrorActionVariableName", u"TVariableName"},
                     {u"AppendErrors", u"Boolean"}})},
      {u"TZCFinallyAction", action},
      {u"TZCEndBlockAction", action},
      {u"TZCRaiseExceptionAction", Join(action, {{u"ExceptionMessage", u"string"}})},
      {u"TZCExitActionListAction", action},
      {u"TZCStopBuildAction", Join(action, {{u"BuildResult", u"Boolean"}})},
      {u"TGroupAction", action},
      {u"TCustomCommentAction", action},
      {u"TCommentAction", action},
      {u"TZCDelayAction", Join(action, {{u"Delay", u"Cardinal"}})},
      {u"TBaseWaitAction",
       Join(action, {{u"PollInterval", u"Cardinal"},
                     {u"EnableTimeout", u"Boolean"},
                     {u"Timeout", u"Cardinal"},
                     {u"FailIfTimedOut", u"Boolean"}})},
      {u"TZCMultiExecAction", multiExec},
      {u"TZCExecuteAbstractAction",
       Join(multiExec, {{u"ExtraCmdLineParamsAtStart", u"string"},
                        {u"ExtraCmdLineParamsAtEnd", u"string"},
                        {u"LogProcessParameters", u"Boolean"},
                        {u"EnvironmentVariables", u"TStrings"}})},
      {u"TZCIfThenAction",
       Join(action, {{u"OperatorsStorageString", u"string"}, {u"LHSStorageString", u"string"},
                     {u"RHSStorageString", u"string"}, {u"LHSValues", u"TStrings"}, {u"RHSValues", u"TStrings"},
                     {u"Operator", u"TZCIfOperator"}, {u"Value1", u"string"}, {u"Value2", u"string"},
                     {u"TermJoiner", u"TZCIfTermJoiner"}, {u"ShortCircuitEvaluation", u"Boolean"},
                     {u"ResultInLogTitle", u"Boolean"}})},
      {u"TZCBaseIterator", Join(action, iterator)},
      {u"TZCForLoop",
       Join(Join(action, iterator),
            {{u"FromValue", u"Integer"}, {u"ToValue", u"Integer"}, {u"StepValue", u"Integer"},
             {u"UseFromVariable", u"Boolean"}, {u"UseToVariable", u"Boolean"}, {u"UseStepVariable", u"Boolean"},
             {u"FromVariable", u"TVariableName"}, {u"ToVariable", u"TVariableName"},
             {u"StepVariable", u"TVariableName"}, {u"SubtractOneFromVar", u"Boolean"},
             {u"LoopValueInLogTitle", u"Boolean"}})},
      {u"TWhileAction", action},
      {u"TExitLoopAction", action},
      {u"TRunActionListAction",
       Join(action, {{u"ActionListID", u"string"}, {u"Parameters", u"TStrings"},
                     {u"FailIfActionListEmpty", u"Boolean"}, {u"ResetDependencyChain", u"Boolean"}})},
      {u"TCustomIncludeProjectAction", includeProject},
      {u"TIncludeProjectAction", includeProject},
      {u"TProjectParameter",
       {{u"Name", u"string"}, {u"Value", u"TStrings"}, {u"StrValue", u"string"}, {u"OutOutVariableName", u"string"}}},
      {u"TProjectParameterCollection", {}},
      {u"TCustomExportLogAction", exportLog},
      {u"TExportLogAction", exportLog},
      {u"TZCOpaqueObject", Join(action, {{u"StoredName", u"string"}, {u"StoredProperties", u"string"}})},
      {u"TBuildScript",
       {{u"Name", u"string"}, {u"Script", u"TScriptProperty"}, {u"ScriptLanguage", u"string"},
        {u"BreakPointsStore", u"string"}}},
      {u"TActionBreakPoint",
       {{u"Enabled", u"Boolean"}, {u"Condition", u"string"}, {u"Language", u"string"}, {u"PassCount", u"Integer"},
        {u"ActionID", u"string"}}},
      {u"TZCActionOutputMonitor",
       {{u"MatchMode", u"TMonitorMatchMode"}, {u"Behaviour", u"TMonitorBehaviour"}, {u"MatchString", u"string"},
        {u"CaseSensitive", u"Boolean"}, {u"WholeWords", u"Boolean"}, {u"VariableName", u"TVariableName"}}},
      {u"TActionStatusMessageScriptImpl",
       {{u"Lines", u"TStringList"}, {u"MessageText", u"string"}, {u"MessageTitle", u"string"}, {u"StatusTag", u"TStatusTag"}}},
      // Action lists.
      {u"TTarget", {{u"TargetID", u"string"}, {u"Name", u"string"}}},
      {u"TZCProject",
       {{u"Name", u"string"}, {u"CryptoLevel", u"Integer"}, {u"ProjectID", u"string"},
        {u"EncryptedEditPassword", u"string"}, {u"ProjectAuthor", u"string"}, {u"ProjectNotes", u"string"}}},
      {u"TZCProjectGlobalScript", {{u"Script", u"TScriptProperty"}, {u"ScriptLanguage", u"string"}}},
      {u"TZCXMLObject", {{u"Name", u"string"}}},
      {u"TTargetCollection", {}},
      {u"TTargetParameter",
       {{u"Name", u"string"}, {u"AsVariant", u"Variant"}, {u"ParamType", u"TTargetParamType"},
        {u"ReturnValueTo", u"TVariableName"}, {u"DisplayOrder", u"Integer"}, {u"DefaultValue", u"string"}}},
      {u"TTargetParametersCollection", {{u"Name", u"string"}}},
      {u"TTargetDependency",
       {{u"TargetID", u"string"}, {u"Params", u"ITargetParamValueList"}, {u"Enabled", u"Boolean"},
        {u"ResetDependencyChain", u"Boolean"}}},
      {u"TTargetDependencies", {}},
      // Variables.
      {u"TCustomVariable", variable},
      {u"TVariable", variable},
      {u"TVariableNamespace", {{u"Name", u"string"}}},
      {u"TTargetParamValue", {{u"VariableName", u"string"}, {u"Value", u"string"}, {u"OutVariableName", u"string"}}},
      {u"TTargetParamValueList", {}},
      // File sets.
      {u"TZCFileSetObject",
       {{u"Name", u"WideString"},
        {u"BaseDirectory", u"string"},
        {u"ExpandedBaseDirectory", u"string"},
        {u"PatternList", u"IZCFileSetPatternList"},
        {u"ExcludePatternList", u"IZCFileSetPatternList"},
        {u"FilterList", u"IZCFileSetFilterList"},
        {u"OutputSeparator", u"TFileSetSepType"},
        {u"OutputQuoting", u"TFileSetQuoteType"},
        {u"Count", u"Integer"},
        {u"RecurseHiddenSystem", u"Boolean"},
        {u"SortBy", u"TFileSetSorting"},
        {u"SortAscending", u"Boolean"},
        {u"IncludePatterns", u"Variant"},
        {u"ExcludePatterns", u"Variant"},
        {u"Filters", u"Variant"}}},
      {u"TZCFileSetPattern",
       {{u"Item", u"string"}, {u"Comment", u"string"}, {u"Recurse", u"Boolean"}, {u"AsDispatch", u"IDispatch"},
        {u"DirectoriesOnly", u"Boolean"}, {u"IncludedAttributes", u"TIncludedAttributes"}}},
      {u"TZCFileSetPatternList", {{u"AsIDispatch", u"IDispatch"}, {u"Name", u"string"}, {u"Count", u"Integer"}}},
      {u"TZCFileSetFilter", {}},
      {u"TZCFileSetFilterBase", filter},
      {u"TZCFileSetFilterContains", Join(filter, {{u"CompareText", u"string"}, {u"CaseSensitive", u"Boolean"}})},
      {u"TZCFileSetFilterPathContains",
       Join(filter, {{u"CompareText", u"string"}, {u"CaseSensitive", u"Boolean"}, {u"IsRegExp", u"Boolean"}})},
      {u"TZCFileSetFilterAttribs", Join(filter, {{u"Attribs", u"string"}})},
      {u"TZCFileSetFilterDate",
       Join(filter, {{u"TheDateTime", u"TDateTime"},
                     {u"TheDateTimeAsStr", u"string"},
                     {u"When", u"TFilterWhen"},
                     {u"Granularity", u"Cardinal"},
                     {u"FileDateAttrib", u"TFileDateAttrib"}})},
      {u"TZCFileSetFilterSize",
       Join(filter, {{u"Size", u"Cardinal"}, {u"CompareBy", u"TSizeCompare"}, {u"Units", u"TFileSizeUnits"}})},
      {u"TZCFileSetFilterList", {{u"Count", u"Integer"}}},
      // Command lines.
      {u"TArgument",
       {{u"Sep", u"string"},
        {u"NameSep", u"string"},
        {u"Value", u"string"},
        {u"Name", u"string"},
        {u"Quoted", u"TQuoted"},
        {u"AsString", u"string"},
        {u"AsLogString", u"string"},
        {u"QuoteName", u"Boolean"}}},
      {u"TCommandLine",
       {{u"DefValueSep", u"string"},
        {u"DefArgSep", u"string"},
        {u"AsString", u"string"},
        {u"AsLogString", u"string"},
        {u"Count", u"Integer"}}},
      // Property sets.
      {u"TZCPropertySetObject", {{u"Name", u"string"}}},
      {u"TZCCustomPropertySetObject", {{u"Name", u"string"}, {u"CustomPropertySetTypeName", u"string"}}},
      {u"TZCWin32VersionNumberPropertySetObject", win32Numbers},
      {u"TZCWin32VersionInfoPropertySet",
       Join(win32Numbers, {{u"ProductVersion", u"string"},       {u"CompanyName", u"string"},
                           {u"FileDescription", u"string"},      {u"InternalName", u"string"},
                           {u"LegalCopyright", u"string"},       {u"LegalTrademarks", u"string"},
                           {u"OriginalFilename", u"string"},     {u"ProductName", u"string"},
                           {u"CompileDate", u"string"},          {u"FileVersionString", u"string"},
                           {u"ProductVersionString", u"string"}, {u"SpecialBuildDetails", u"string"},
                           {u"FileFlagDebug", u"Boolean"},       {u"FileFlagSpecial", u"Boolean"},
                           {u"FileFlagPrivate", u"Boolean"},     {u"FileFlagPreRelease", u"Boolean"},
                           {u"FileTypeDRV", u"Boolean"},         {u"FileTypeDLL", u"Boolean"},
                           {u"FileTypeVXD", u"Boolean"},         {u"FileSubType", u"Cardinal"},
                           {u"IncludeCompileDate", u"Boolean"}})},
      {u"TZCDotNetVersionNumberPropertySetObject", dotNetNumbers},
      {u"TZCDotNetVersionInfoPropertySetObject",
       Join(dotNetNumbers, {{u"Title", u"string"},
                            {u"Description", u"string"},
                            {u"Company", u"string"},
                            {u"Product", u"string"},
                            {u"Copyright", u"string"},
                            {u"Trademark", u"string"},
                            {u"InformationalVersion", u"string"}})},
      // Variable actions.
      {u"TSetVariableAction", Join(action, {{u"NewValue", u"string"},
                                            {u"Token", u"string"},
                                            {u"VariableName", u"TVariableName"},
                                            {u"Modifier", u"TZCSetVariableModifier"},
                                            {u"ApplyToExisting", u"Boolean"},
                                            {u"ForceType", u"TZCSetVariableForceType"},
                                            {u"DoExpandExpression", u"Boolean"}})},
      {u"TAppendToVariableAction", Join(action, {{u"NewValue", u"string"},
                                                 {u"VariableName", u"TVariableName"},
                                                 {u"Separator", u"TAppendSeparator"},
                                                 {u"ExpandVariables", u"Boolean"}})},
      {u"TZCResetVariableAction", Join(action, {{u"ZCVariable", u"TVariableName"}})},
      {u"TZCIfVariableDefined", Join(action, {{u"FailIfNotDefined", u"Boolean"},
                                              {u"ZCVariable", u"TVariableName"},
                                              {u"Invert", u"Boolean"}})},
      {u"TZCDefineVariableAction", Join(action, {{u"ZCVariable", u"string"},
                                                 {u"DefaultValue", u"string"},
                                                 {u"EnvironmentVariable", u"Boolean"},
                                                 {u"Macro", u"Boolean"},
                                                 {u"Persistent", u"Boolean"},
                                                 {u"FailIfAlreadyDefined", u"Boolean"},
                                                 {u"SetDefaultIfUndefined", u"Boolean"},
                                                 {u"SetOptionsIfDefined", u"Boolean"},
                                                 {u"ExpandExpressionBeforeSetting", u"Boolean"},
                                                 {u"BasicType", u"TVariableType"},
                                                 {u"FormatString", u"string"}})},
      // Stacks and queues.
      {u"TZCListObject", {{u"Name", u"string"}, {u"ListType", u"TZCListType"}}},
      {u"TZCListDefineAction",
       Join(action, {{u"ListName", u"string"}, {u"IsStack", u"Boolean"}, {u"IsQueue", u"Boolean"}})},
      {u"TListBaseAction", Join(action, {{u"ListName", u"string"}})},
      {u"TZCListLogItemsAction", Join(action, {{u"ListName", u"string"}})},
      {u"TZCListClearAction", Join(action, {{u"ListName", u"string"}})},
      {u"TZCListPushAction", Join(action, {{u"ListName", u"string"},
                                           {u"Item", u"string"},
                                           {u"ExpandVars", u"Boolean"},
                                           {u"AddMultipleItems", u"Boolean"}})},
      {u"TZCListPopAction", Join(action, {{u"ListName", u"string"},
                                          {u"SaveToVariable", u"TVariableName"},
                                          {u"ExpandVars", u"Boolean"},
                                          {u"WaitTime", u"Cardinal"}})},
      {u"TZCListPeekAction",
       Join(action, {{u"ListName", u"string"}, {u"SaveToVariable", u"TVariableName"}, {u"ExpandVars", u"Boolean"}})},
      {u"TZCListGetCountAction", Join(action, {{u"ListName", u"string"}, {u"SaveToVariable", u"TVariableName"}})},
      {u"TZCListInsertAction", Join(action, {{u"ListName", u"string"},
                                             {u"Item", u"string"},
                                             {u"Index", u"string"},
                                             {u"ExpandVars", u"Boolean"}})},
      {u"TZCListIsEmptyAction", Join(action, {{u"ListName", u"string"},
                                              {u"SaveToVariable", u"TVariableName"},
                                              {u"FailIfCondition", u"TListEmptyFailCondition"}})},
      {u"TZCListContainsAction", Join(action, {{u"ListName", u"string"},
                                               {u"SaveToVariable", u"TVariableName"},
                                               {u"ContainsValue", u"string"},
                                               {u"FailIfCondition", u"TListContainsFailCondition"}})},
      {u"TStackQueueIteratorAction", Join(action, {{u"ListName", u"string"},
                                                   {u"ExpandVariables", u"Boolean"},
                                                   {u"ZCVariable", u"TVariableName"},
                                                   {u"VariableNotCompulsory", u"Boolean"},
                                                   {u"FailIfNoIterations", u"Boolean"}})},
      // Property-set actions.
      {u"TZCPropertySetDefineAction",
       Join(action, {{u"PropertySetName", u"string"}, {u"ExcludedProperties", u"TStrings"}})},
      {u"TPropertySetBaseAction", Join(action, {{u"PropertySetName", u"string"}})},
      {u"TZCPropertySetSaveAction", Join(action, {{u"PropertySetName", u"string"}})},
      {u"TZCPropertySetSaveToZCDAction", Join(action, {{u"PropertySetName", u"string"}})},
      {u"TZCPropertySetLogAction", Join(action, {{u"PropertySetName", u"string"}})},
      {u"TZCPropertySetSaveToINIBaseAction",
       Join(action, {{u"PropertySetName", u"string"}, {u"INIFilename", u"string"}, {u"Section", u"string"}})},
      {u"TZCPropertySetSaveToINIAction",
       Join(action, {{u"PropertySetName", u"string"}, {u"INIFilename", u"string"}, {u"Section", u"string"}})},
      {u"TZCPropertySetSaveToRegAction",
       Join(action, {{u"PropertySetName", u"string"}, {u"RegRoot", u"HKEY"}, {u"RegKey", u"string"}})},
      {u"TZCPropertySetLoadAction",
       Join(action, {{u"PropertySetName", u"string"}, {u"ValuesToSet", u"TStrings"}, {u"SetValuesTo", u"TStrings"}})},
      {u"TZCPropertySetSetValuesAction",
       Join(action, {{u"PropertySetName", u"string"}, {u"ValuesToSet", u"TStrings"}, {u"SetValuesTo", u"TStrings"}})},
      {u"TZCPropertySetLoadFromINIBaseAction",
       Join(action, {{u"PropertySetName", u"string"}, {u"ValuesToSet", u"TStrings"}, {u"SetValuesTo", u"TStrings"},
                     {u"INIFilename", u"string"}, {u"Section", u"string"}, {u"FailIfFileMissing", u"Boolean"}})},
      {u"TZCPropertySetLoadFromINIAction",
       Join(action, {{u"PropertySetName", u"string"}, {u"ValuesToSet", u"TStrings"}, {u"SetValuesTo", u"TStrings"},
                     {u"INIFilename", u"string"}, {u"Section", u"string"}, {u"FailIfFileMissing", u"Boolean"}})},
      {u"TZCPropertySetLoadFromRegAction",
       Join(action, {{u"PropertySetName", u"string"}, {u"ValuesToSet", u"TStrings"}, {u"SetValuesTo", u"TStrings"},
                     {u"RegRoot", u"HKEY"}, {u"RegKey", u"string"}, {u"FailIfRegKeyMissing", u"Boolean"}})},
      {u"TZCPropertySetLoadFromZCDAction",
       Join(action, {{u"PropertySetName", u"string"}, {u"ValuesToSet", u"TStrings"}, {u"SetValuesTo", u"TStrings"},
                     {u"FailIfFileMissing", u"Boolean"}})},
      {u"TZCPropertySetIncAction",
       Join(action, {{u"PropertySetName", u"string"}, {u"TheProperty", u"string"}, {u"IncrementBy", u"Integer"}})},
      {u"TZCPropertySetToVariableAction",
       Join(action, {{u"PropertySetName", u"string"}, {u"ChosenProperties", u"TStrings"},
                     {u"ZCVariable", u"TVariableName"}, {u"Prefix", u"string"}, {u"Suffix", u"string"},
                     {u"Separator", u"string"}, {u"PadLength", u"string"}, {u"PadCharacter", u"string"}})},
      // File-set actions.
      {u"TZCFileSetDefineAction", Join(action, {{u"FileSetName", u"string"},
                                                {u"FailIfNoFiles", u"Boolean"},
                                                {u"BaseDirectory", u"string"},
                                                {u"IncludeDateSizeInLog", u"Boolean"},
                                                {u"FileSet", u"Variant"}})},
      {u"TFileSetBaseAction", Join(action, {{u"FileSetName", u"string"}})},
      {u"TZCFileSetLogFilesAction", Join(action, {{u"FileSetName", u"string"}})},
      {u"TZCFileSetRefreshAction", Join(action, {{u"FileSetName", u"string"}})},
      {u"TZCFileSetToVariableAction", Join(action, {{u"FileSetName", u"string"},
                                                    {u"ZCVariable", u"TVariableName"},
                                                    {u"QuoteType", u"TFileSetQuoteType"},
                                                    {u"UseDefaultQuote", u"Boolean"},
                                                    {u"SeparatorType", u"TFileSetSepType"},
                                                    {u"SeparatorChar", u"string"},
                                                    {u"UseDefaultSeparator", u"Boolean"}})},
      {u"TZCFileSetDeleteAction", Join(action, {{u"FileSetName", u"string"},
                                                {u"IgnoreDeleteFailures", u"Boolean"},
                                                {u"LogEachFileDelete", u"Boolean"},
                                                {u"PurgeFolders", u"Boolean"}})},
  };
  // The map is a static, so each call returns the same object, and the reference stays good until
  // the program ends; the caller can keep iterators into it.
  return expected;
}

// Whether the engine library registered the class, rather than a test or a plug-in a test loaded.
bool RegisteredByTheEngine(TClass cls) {
  // Goes by the source path recorded for the class, not by its name. The match needs the src
  // folder in front: a class from
  // tests/Kestrix.Core/Core/Serialization/SerializationRegistryTest.cpp has the same Kestrix.Core
  // part in its path but no /src/Kestrix.Core/, so it is left out. If the engine's sources moved
  // and the text stopped matching, the loop in the test would check nothing, and the count at its
  // end would report that.
  return std::string(cls->SourceFile()).find("/src/Kestrix.Core/") != std::string::npos;
}

// "Name:Type" of the published properties the writers see: the nearest of each name, sorted.
std::vector<String> Published(TClass cls) {
  std::vector<String> out;
  std::vector<String> seen;
  // The first property met under a name wins, so the result depends on GetProperties listing a
  // class's own properties ahead of the inherited ones. TZCTryAction is such a case: it redeclares
  // MaxRetryAttempts and the inherited one is passed over, so its list has 29 entries and not 30.
  for (const TPropInfo* p : cls->GetProperties()) {
    // SameText ignores case, as Delphi does for identifiers, so Count and a redeclared count are
    // one name. Without this check both could be reported, and the list would be longer than the
    // table's.
    if (std::find_if(seen.begin(), seen.end(), [&](const String& s) { return SameText(s, p->Name()); }) != seen.end())
      continue;
    // Recorded before the visibility is tested, and that order matters. If a class redeclares a
    // published Name with a lower visibility, its own Name goes into seen but not into out, and
    // the inherited one is then skipped. The other way round, the inherited Name would be reported
    // although the nearest one is not published.
    seen.push_back(p->Name());
    // Builds text such as Delay:Cardinal. Properties of other visibility are dropped without a
    // failure: the registry test finds ID and RootObject on a TSerializableObject descendant that
    // does not declare them, yet the entry of TSerializableObject is empty.
    if (p->Visibility() == TMemberVisibility::mvPublished) out.push_back(p->Name() + u":" + p->PropType()->Name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The table's side of the comparison. It has to format and sort exactly as Published does, or
// equal sets would compare as different. Case is kept, so the table needs the spelling the class
// declares. Duplicates are kept as well, so a pair entered twice in the table fails the test
// instead of going unnoticed.
std::vector<String> Listed(const TProps& props) {
  std::vector<String> out;
  // name and type are plain character pointers, so name is made a String first; a pointer and a
  // literal cannot be added with +. {Delay, Cardinal} becomes Delay:Cardinal.
  for (const auto& [name, type] : props) out.push_back(String(name) + u":" + type);
  std::sort(out.begin(), out.end());
  return out;
}

// Works from the classes to the table and then, by counting, back again. The loop finds published
// properties that differ and classes the table lacks. It cannot see an entry whose class is gone,
// and the count after it covers that. The checks inside are non-fatal, so one run reports all the
// classes that differ instead of stopping at the first.
TEST(StoredTypeNames, EveryEngineClassPublishesItsPropertiesUnderTheirDelphiTypeNames) {
  const auto& expected = Expected();
  Integer checked = 0;
  for (TClass cls : GetRegisteredClassInfos()) {
    // Test fixtures and plug-in classes are passed over before the lookup; otherwise each would
    // fail for want of an entry.
    if (!RegisteredByTheEngine(cls)) continue;
    // Adds the class name to failures reported in this pass; the comparison below prints just the
    // two lists, which would not tell which class they belong to. The trace ends with the loop
    // body, so the next class starts with its own.
    SCOPED_TRACE(StringToUTF8(cls->ClassName()));
    // operator[] would not do here: it cannot be called on a const map, and on another it would
    // insert an empty list, which reads as a class that publishes nothing.
    auto it = expected.find(cls->ClassName());
    if (it == expected.end()) {
      // A new engine class has to be entered by hand, even one that publishes nothing, which gets
      // {}. ADD_FAILURE marks the test as failed without leaving it, so the remaining classes are
      // still checked.
      ADD_FAILURE() << "no expected properties for this class: add its entry";
      continue;
    }
    // A property that is missing, added, renamed or given another type makes the lists differ. If
    // Delay became an Integer, for instance, the live list would hold Delay:Integer against
    // Delay:Cardinal in the table.
    EXPECT_EQ(Published(cls), Listed(it->second));
    // Reached after a failed comparison too, so a class with wrong properties does not also upset
    // the final count.
    ++checked;
  }
  // Each class counted has an entry, so with each class registered once, checked can at most equal
  // the size of the table, and reaching it means that no entry was left over. With three entries
  // and two of their classes registered, 2 >= 3 fails. Removing or renaming an engine class
  // therefore means doing the same to its entry. The cast is there because size() is unsigned and
  // checked is not.
  EXPECT_GE(checked, static_cast<Integer>(expected.size()));
}

}  // namespace
}  // namespace Kestrix::Testing
