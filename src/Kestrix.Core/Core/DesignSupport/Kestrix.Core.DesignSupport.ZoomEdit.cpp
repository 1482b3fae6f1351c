/*
 * Passes an edit request on to whichever editor the host installed. The hook is read once, so its
 * test and its call use the same function.
 */
#include "Core/DesignSupport/Kestrix.Core.DesignSupport.ZoomEdit.h"

namespace Kestrix {

TLockedValue<TEditTextFieldFunc> EditTextFieldFunc;

bool EditTextField(TObject* owner, String& text, bool option1, bool option2, IStringExpand* expander,
                   Integer option3) {
  const TEditTextFieldFunc editor = EditTextFieldFunc.Get();
  if (!editor) return false;
  return editor(owner, text, option1, option2, expander, option3);
}

}  // namespace Kestrix
