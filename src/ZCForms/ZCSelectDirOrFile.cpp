/*
 * Raises through NoDialogs at once, without touching any of its arguments.
 */
#include "ZCSelectDirOrFile.h"

#include "Core/Kestrix.Core.DesignUtils.h"

namespace ZCForms {

bool SelectFileOrDirectory(const String&, String&, const String&) {
  Kestrix::NoDialogs(u"SelectFileOrDirectory");
}

}  // namespace ZCForms
