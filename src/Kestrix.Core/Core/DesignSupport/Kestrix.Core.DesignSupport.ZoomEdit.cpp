#include "Core/DesignSupport/Kestrix.Core.DesignSupport.ZoomEdit.h"

namespace Kestrix {

TEditTextFieldFunc EditTextFieldFunc = nullptr;

bool EditTextField(TObject* owner, String& text, bool option1, bool option2, IStringExpand* expander,
                   Integer option3) {
  if (!EditTextFieldFunc) return false;
  return EditTextFieldFunc(owner, text, option1, option2, expander, option3);
}

}  // namespace Kestrix
