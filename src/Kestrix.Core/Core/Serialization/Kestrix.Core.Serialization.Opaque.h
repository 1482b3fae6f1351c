// Objects stored under a name no class is registered for (an action of a package that is not installed). A
// reader keeps such an object whole instead of dropping it: its stored name, its property lines as they were
// read and its children, known or not, so that writing the project gives them back unchanged.
//
// One class serves every place: under an action it is an action among the child actions, which cannot run
// (Execute fails, validation reports why); the project, action lists and variable namespaces keep it after
// their known children. It copies through CopyKXXMLObject like any other object.
#pragma once

#include <vector>

#include "Core/Serialization/Kestrix.Core.Serialization.Common.h"

namespace Kestrix {

// How a stored value was written: a plain word, a quoted value, or a script block.
enum class TOpaqueValueForm : Byte { ofPlain, ofQuoted, ofScript };

// One property line as it was read: the name as stored (lower case, "as." kept), the value as the reader
// took it (unescaped, segments joined with CR LF; a script's text with its final CR LF) and its form.
struct TOpaqueProperty {
  String Name;
  String Value;
  TOpaqueValueForm Form = TOpaqueValueForm::ofPlain;
  bool operator==(const TOpaqueProperty&) const = default;
};

struct IOpaqueObject : virtual IInterface {
  KX_INTERFACE_NOGUID(IOpaqueObject)
  // The name the object was stored under; writers write it in place of a class's serialize name.
  virtual String GetStoredName() = 0;
  // The property lines in the order they were read; writers write them in this order, before the children.
  virtual std::vector<TOpaqueProperty> GetStoredProperties() = 0;
  virtual void AddStoredProperty(const TOpaqueProperty& property) = 0;
  // The children are the object's ISerializable children: GetChildren yields them in the order they were
  // added by AddChildObject.
};

// The class name the opaque object is registered under (for KXXML, which stores class names).
inline constexpr const char16_t* cOpaqueObjectClassName = u"TZCOpaqueObject";

// A new opaque object for storedName, to be read into and added to parent like any child.
Ref<ISerializable> CreateOpaqueObject(const Ref<ISerializable>& parent, const String& storedName);

// The text of a Cannot run failure of an object stored under storedName.
KX_API String OpaqueObjectCannotRunMessage(const String& storedName);

}  // namespace Kestrix
