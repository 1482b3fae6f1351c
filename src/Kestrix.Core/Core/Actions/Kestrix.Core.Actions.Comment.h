// The Comment: it does nothing at run time and shows as a note in the action tree; what it shows comes from
// the description properties of every action.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace Kestrix {

class KX_API TCustomCommentAction : public TZCAction {
  KX_REFLECT(TCustomCommentAction)

 public:
  TCustomCommentAction();
  TZCActionType GetActionType() override;
  bool GetCanIgnoreFailure() override;
  bool GetCanHaveScripts() override;
  void GetHiddenProperties(TStrings* list) override;
  String GetQuickHelpFilename() override;
  Integer GetHelpTopicID() override;

 protected:
  bool Execute() override;
};

class TCommentAction : public TCustomCommentAction {
  KX_REFLECT(TCommentAction)
};

namespace CommentAction {
void RegisterActions();
}  // namespace CommentAction

}  // namespace Kestrix
