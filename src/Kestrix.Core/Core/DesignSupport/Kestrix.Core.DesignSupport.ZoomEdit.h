// The hook through which a host supplies its large text editor; the engine shows nothing of its own.
#pragma once

#include "RTL/SyncObjs.h"

namespace Kestrix {

struct IStringExpand;

// owner, text (changed in place), two editor options, the expander for variable look-ups, an integer option.
// The options belong to the host's editor and are passed through unchanged. Returns true when the text changed.
using TEditTextFieldFunc = bool (*)(TObject* owner, String& text, bool option1, bool option2,
                                    IStringExpand* expander, Integer option3);

// Any thread may call the editor while a host replaces it.
extern TLockedValue<TEditTextFieldFunc> EditTextFieldFunc;

// Calls the installed editor; false when the host installed none.
bool EditTextField(TObject* owner, String& text, bool option1, bool option2, IStringExpand* expander,
                   Integer option3);

}  // namespace Kestrix
