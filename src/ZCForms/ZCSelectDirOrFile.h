// The picker of one file or folder: a shell tree and list, which only an IDE host shows.
#pragma once

#include "ZCFormsCommon.h"

namespace ZCForms {

// Raises here (never false, which would read as Cancel); selection stays as it was.
bool SelectFileOrDirectory(const String& caption, String& selection, const String& fileFilter);

}  // namespace ZCForms
