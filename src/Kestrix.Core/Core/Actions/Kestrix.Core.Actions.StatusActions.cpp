/*
 * Implements three actions that act on the run's display or on the project file, and registers
 * them with the action registry. The two status actions expand their text when they run and pass
 * the result to a hook that a host may have set; without a hook they still succeed. The save
 * action finds the real project behind any proxies, chooses a target path and writes the file.
 * Each class also describes its stored properties and display name through the registration
 * macros.
 */
#include "Core/Actions/Kestrix.Core.Actions.StatusActions.h"

#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Project/Kestrix.Core.Project.Utils.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.Functions.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Common.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Reflection.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

namespace {
// Shared by all three registrations so that the actions appear in the same category.
constexpr const char16_t* cCategory = u"Lumacron IDE";
// Gives the colour property a type name of its own on top of Integer, so reflection can tell it
// from a plain number. The alias is made once and every later call returns the same pointer.
const TTypeInfo* TColorTypeInfo() {
  static const TTypeInfo* const type = MakeAliasTypeInfo(u"TColor", TypeInfo<Integer>());
  return type;
}
}  // namespace

// ---- Set Estimated Progress Total ---------------------------------------------------------------------------

bool TZCSetEstimatedProgressTotalAction::Execute() {
  String text;
  if (!TryExpandExpression(u"Estimated Progress Total", FEstimatedProgressTotal, text, true)) return false;
  Integer total = 0;
  // The range is checked separately below: "250" passes both checks, "abc" fails here, and "0" or
  // "-5" converts but is then refused as less than 1.
  if (!TryStrToInt(text, total)) {
    SendMessage(u"Unable to convert new progress to integer: " + text, TStatusTag::Error);
    return false;
  }
  if (total < 1) {
    SendMessage(u"The new progress total must be greater than zero", TStatusTag::Error);
    return false;
  }
  // The hook is loaded once into a local, so the pointer tested is the pointer called even if the
  // host changes it meanwhile.
  if (TSetEstimatedProgressTotalMethod hook = SetEstimatedProgressTotalMethod.load()) {
    hook(total);
    SendMessage(u"Set estimated progress total to " + IntToStr(total), TStatusTag::Information);
  }
  return true;
}

String TZCSetEstimatedProgressTotalAction::GetFormattedDescription() {
  return GetActionName() + u" to " + FEstimatedProgressTotal;
}
String TZCSetEstimatedProgressTotalAction::GetQuickHelpFilename() { return u"Plugins\\SetEstimatedProgressTotal.html"; }
Integer TZCSetEstimatedProgressTotalAction::GetHelpTopicID() { return 6920; }

KX_REGISTER_CLASS(TZCSetEstimatedProgressTotalAction, TZCAction) {
  // The name that identifies this action in serialized projects; changing it would stop existing
  // files from matching the class.
  c.Attribute<SerializeAsAttribute>(u"action.setprogress");
  c.Property(u"EstimatedProgressTotal", &T::FEstimatedProgressTotal);
}
// The display name is also used in GetFormattedDescription and as the registry's name key, so a
// change here shows up in both.
KX_ACTION_CLASS(TZCSetEstimatedProgressTotalAction, {.ActionName = u"Set Estimated Progress Total (Deprecated)"});

// ---- Set Run Status Message ---------------------------------------------------------------------------------

bool TZCSetBuildStatusMessage::Execute() {
  String message;
  if (!TryExpandExpression(u"Status Message", FStatusMessage, message, false)) return false;
  if (TSetBuildStatusMethodEx hook = SetBuildStatusMethodEx.load()) {
    // Colour and bold settings are passed on as they are; what to do with each pair is left to the
    // hook.
    hook(message, FSetColour, FTheColour, FSetBold, FIsBold);
    SendMessage(u"Set status message to " + message, TStatusTag::Information);
  }
  // The log gets the status also when no host shows it.
  SendMetricString(u"Build_Info", u"Build_Status", message, true);
  return true;
}

String TZCSetBuildStatusMessage::GetFormattedDescription() {
  return GetActionName() + u" to \"" + FStatusMessage + u"\"";
}
String TZCSetBuildStatusMessage::GetQuickHelpFilename() { return u"Plugins\\SetRunStatusMessage.html"; }
Integer TZCSetBuildStatusMessage::GetHelpTopicID() { return 6910; }

KX_REGISTER_CLASS(TZCSetBuildStatusMessage, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.setstatus");
  c.Property(u"StatusMessage", &T::FStatusMessage);
  c.Property(u"SetColour", &T::FSetColour);
  c.Property(u"TheColour", &T::FTheColour).Type(TColorTypeInfo());
  c.Property(u"SetBold", &T::FSetBold);
  c.Property(u"IsBold", &T::FIsBold);
}
KX_ACTION_CLASS(TZCSetBuildStatusMessage, {.ActionName = u"Set Run Status Message"});

// ---- Save Project -------------------------------------------------------------------------------------------

bool TZCSaveProjectAction::Execute() {
  // A nested or selected run works on a proxy: the file belongs to the project behind it.
  Ref<IZCProject> project = GetProject();
  while (Ref<IZCProjectProxy> proxy = Supports<IZCProjectProxy>(project)) project = proxy->RootProject();
  // Checked after the unwrapping, so it also catches a proxy whose root project is nil.
  if (!project) {
    SendMessage(u"No project to save", TStatusTag::Error);
    return false;
  }
  String path;
  if (FSaveAs) {
    if (!TryExpandExpression(u"Project Save Path", FTargetPath, path, true)) return false;
    // Only a copy has its extension checked here; saving in place uses the project's current file
    // name as it is.
    const String ext = TPathUtils::ExtractFileExt(path);
    if (ext != u".lmp5" && ext != u".lmz5") {
      SendMessage(u"Error : The project file extension must be either .lmp5 or .lmz5", TStatusTag::Error);
      return false;
    }
  } else {
    path = project->GetFileName();
  }
  bool saved = false;
  try {
    // The writer is picked from the path, so a copy may be written by a different writer than the
    // project's own file.
    saved = TProjectWriterFactory::CreateWriter(path)->WriteToFile(project, path, GetDefaultFileEncoding());
    // Runs only after the project's own file was written; saving a copy leaves the project info
    // alone. It is inside the try, so its failure is also reported as a failed save.
    if (saved && !FSaveAs) project->SaveProjectInfo();
  } catch (const std::exception& e) {
    SendMessage(u"An error occured saving the project file to " + path + u":", TStatusTag::Error);
    SendMessage(ActionExceptionText(e), TStatusTag::Error);
    return false;
  }
  // The writer can also fail by returning false, in which case there is no exception text to add.
  if (!saved) {
    SendMessage(u"An error occured saving the project file to " + path, TStatusTag::Error);
    return false;
  }
  SendMessage(u"Saved project file to " + path, TStatusTag::Success);
  return true;
}

String TZCSaveProjectAction::GetFormattedDescription() {
  return FSaveAs ? u"Save copy of project as " + FTargetPath : GetActionName();
}
String TZCSaveProjectAction::GetQuickHelpFilename() { return u"SaveProject.html"; }
Integer TZCSaveProjectAction::GetHelpTopicID() { return 5200; }

KX_REGISTER_CLASS(TZCSaveProjectAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.saveproject");
  c.Property(u"SaveAs", &T::FSaveAs);
  c.Property(u"TargetPath", &T::FTargetPath);
}
KX_ACTION_CLASS(TZCSaveProjectAction, {.ActionName = u"Save Lumacron Project"});

namespace StatusActions {

// Registered apart from the status actions, so the caller decides where it falls in the category,
// which lists types in registration order.
void RegisterSaveProjectAction() {
  ActionService()->RegisterAction(cCategory, ActionClassOf<TZCSaveProjectAction>(), u"SAVEPROJECT");
}

// Needs the registry to be resolvable already. Calling it twice does no harm, since a class that
// is already registered is skipped.
void RegisterStatusActions() {
  ActionService()->RegisterAction(cCategory, ActionClassOf<TZCSetEstimatedProgressTotalAction>(),
                                  u"TOTALPROGRESSACTION");
  ActionService()->RegisterAction(cCategory, ActionClassOf<TZCSetBuildStatusMessage>(), u"BUILDMESSAGEACTION");
}

}  // namespace StatusActions

}  // namespace Kestrix
