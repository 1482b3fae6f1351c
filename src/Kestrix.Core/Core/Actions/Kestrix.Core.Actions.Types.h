// Types of the actions framework that other subsystems share.
#pragma once

#include "Core/Serialization/Kestrix.Core.Serialization.Common.h"

namespace Kestrix {

class Variant;
struct IPropertyStore;

// Property-store type code (0 to 7) to the type written for a custom property.
inline constexpr TCustomPropType ConstToXMLPropType[] = {
    TCustomPropType::ptString,   TCustomPropType::ptStrings, TCustomPropType::ptInteger, TCustomPropType::ptString,
    TCustomPropType::ptDateTime, TCustomPropType::ptDouble,  TCustomPropType::ptString,  TCustomPropType::ptString};

// An object whose values live in a property store of the action-context library.
struct IHasPropertyStore : virtual IInterface {
  KX_INTERFACE_NOGUID(IHasPropertyStore)
  virtual Ref<IPropertyStore> GetPropertyStore() = 0;
};

// The tag of an action's status message; a message group takes the greatest tag sent in it.
KX_ENUM(TStatusTag, Byte, Information, Success, Warning, Error, Debug)

KX_ENUM(TMessageGroupType, Byte, gtMessages, gtConsole, gtActionProperties, gtTestResults, gtExecuteCondition, gtOther)

// An action's run status. The ordinals are logged: the two removed values keep their places.
KX_ENUM(TZCActionStatus, Byte, bsReady, bsBreak, bsDoNotUseRemoved_CheckCondition, bsRunning, bsSkipped, bsCompleted,
        bsError, bsErrorIgnored, bsDoNotUseRemoved_SwitchingList, bsCompletedSkipped)

// How a value passes into an event script: a constant, or by reference so the script can change it.
KX_ENUM(TScriptParamType, Byte, ptConst, ptVar)
KX_ENUM(TScriptType, Byte, stProcedure, stFunction)

// The flow kind that tells the runner how to treat an action.
KX_ENUM(TZCActionType, Byte, atStandardAction, atCommentAction, atTryAction, atCatchAction, atFinallyAction,
        atEndAction, atIfThenAction, atSwitchAction, atCaseAction, atElseAction, atAsyncAction, atStopAction,
        atExitActionListAction, atRunActionListAction, atIteratorAction, atCheckIfAction, atCustomAction,
        atExitLoop, atIncludeProjectAction)

// What an output monitor looks for, and what it does with what it finds.
KX_ENUM(TMonitorMatchMode, Byte, mmString, mmWildcard, mmRegex)
KX_ENUM(TMonitorBehaviour, Byte, mbFailIfFound, mbFailIfNotFound, mbSucceedIfFound, mbSucceedIfNotFound, mbSuppress,
        mbSuppressNonMatching, mbTerminateIfFound, mbFirstMatchToVariable, mbLastMatchToVariable,
        mbAllMatchesToVariable, mbMatchCountToVariable)

// What an Export Log action exports: the whole run, one action list or one action.
KX_ENUM(TExportFragment, Byte, expFull, expActionList, expAction)

// A string property holding a variable name; the property inspector offers the variables for it.
KX_STRING_TYPE(TVariableName)

// Stands for a line break inside values stored on one line.
inline constexpr const char16_t* CRLFToken = u"@@-^-@@";

// Which entries a file walk lists.
KX_ENUM(TIncludedAttributes, Byte, FilesOnly, DirectoriesOnly, FilesAndDirectories)

// The engine-side face of an action for which file sets, patterns and filters are prepared.
struct IZCActionInternal : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCActionInternal)
  // Expands the references in text into result. On an expansion error it sends "Error expanding " + label +
  // " : " + the message as an error and returns false; with failIfEmpty an empty result sends label +
  // " is empty" as an error and returns false.
  virtual bool TryExpandExpression(const String& label, const String& text, String& result, bool failIfEmpty) = 0;
  virtual void SendMessage(const String& text, TStatusTag tag) = 0;
  // Set from another thread; read without a lock.
  virtual bool IsStopSignalled() = 0;
  // The value of the action's variable of that name; an empty text when there is none.
  virtual Variant GetVariableValue(const String& name) = 0;
};

}  // namespace Kestrix
