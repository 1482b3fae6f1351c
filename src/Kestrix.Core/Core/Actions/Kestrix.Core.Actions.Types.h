// Types of the actions framework that modules below it use: message tags, which entries a file walk lists,
// and the engine-side face of an action for which file sets, patterns and filters are prepared.
#pragma once

#include "RTL/TypInfo.h"

namespace Kestrix {

class Variant;

KX_ENUM(TStatusTag, Byte, Information, Success, Warning, Error, Debug)

KX_ENUM(TIncludedAttributes, Byte, FilesOnly, DirectoriesOnly, FilesAndDirectories)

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
