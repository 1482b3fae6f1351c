/*
 * Gives the comment action its fixed answers: its Execute succeeds without doing anything, it
 * takes no scripts, and settings that would have no effect are hidden. The behaviour sits in
 * TCustomCommentAction; TCommentAction adds the serialised name and is the class registered with
 * the action service.
 */
#include "Core/Actions/Kestrix.Core.Actions.Comment.h"

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace Kestrix {

namespace {
// The bytes are blue, green, red from the top: 0x80, 0x80, 0x00. Read as RGB the same number would
// be olive.
constexpr Cardinal cTeal = 0x808000;
}  // namespace

TCustomCommentAction::TCustomCommentAction() { SetActionTextColor(cTeal); }

TZCActionType TCustomCommentAction::GetActionType() { return TZCActionType::atCommentAction; }
bool TCustomCommentAction::GetCanIgnoreFailure() { return false; }
bool TCustomCommentAction::GetCanHaveScripts() { return false; }

void TCustomCommentAction::GetHiddenProperties(TStrings* list) {
  TZCAction::GetHiddenProperties(list);
  // The base already hides IgnoreFailure of an action that cannot ignore a failure: once is enough.
  for (const char16_t* name : {u"IgnoreFailure", u"PauseInterval", u"Enabled"})
    if (list->IndexOf(name) < 0) list->Add(name);
}

String TCustomCommentAction::GetQuickHelpFilename() { return u"Comment.html"; }
Integer TCustomCommentAction::GetHelpTopicID() { return 1580; }

// True, so a comment between two steps never fails the sequence.
bool TCustomCommentAction::Execute() { return true; }

KX_REGISTER_CLASS(TCustomCommentAction, TZCAction) {}
KX_ACTION_CLASS(TCustomCommentAction, {.ActionName = u"Comment", .IsComment = true});

KX_REGISTER_CLASS(TCommentAction, TCustomCommentAction) { c.Attribute<SerializeAsAttribute>(u"action.comment"); }
KX_ACTION_CLASS(TCommentAction, {.ActionName = u"Comment", .IsComment = true});

namespace CommentAction {
void RegisterActions() { ActionService()->RegisterAction(u"Misc", ActionClassOf<TCommentAction>(), u"HCOMMENT"); }
}  // namespace CommentAction

}  // namespace Kestrix
