// What every stored object and every project format shares: the object contract (ISerializable), the
// interfaces of objects that name themselves or carry extra values, the serialization attributes, and the
// module-level settings of the formats.
#pragma once

#include <functional>

#include "RTL/TypInfo.h"

namespace Kestrix {

class TEncoding;

KX_ENUM(TObjectState, Byte, osReading, osWriting, osDestroying)
using TObjectStates = TSet<TObjectState>;
KX_SET_TYPEINFO(TObjectStates)

// The type tag of an extra value written through ICustomPropertyWriter.
KX_ENUM(TCustomPropType, Byte, ptString, ptInteger, ptBoolean, ptDouble, ptDateTime, ptStrings)

// A string property declared with this type holds script text; the writers give it a block form.
KX_STRING_TYPE(TScriptProperty)

// The value type of a variable (ordinals are stored: keep them).
KX_ENUM(TVariableType, Byte, btVariant, btString, btInteger, btDouble, btDateTime, btBoolean, btPassword)

struct TVariableTypeHelper {
  // "Variant", "String", "Integer", "Double", "DateTime", "Boolean", "Password"; any other value raises
  // "Invalid Variable Type".
  static String Name(TVariableType value);
};

// Property kinds as the writers see them: texts, and the ordinals whose declared default is not written
// (integers, characters, enumerations and Booleans).
bool IsStringKind(const TTypeInfo* t);
bool IsDefaultableOrdinal(const TTypeInfo* t);

// The project file format version this system writes.
constexpr Integer cCurrentProjectFileVersion = 5;

// The encoding the project writers use: "UTF-16" at start-up, "UTF-8" switches to UTF-8.
String FileEncoding();
void SetFileEncoding(const String& value);
// The encoding of written project files: UTF-8 when FileEncoding is exactly "UTF-8", else UTF-16 LE.
TEncoding* GetDefaultFileEncoding();

struct ISerializable;
struct ICustomPropertyWriter;

// Called once for each child of an object, in stored order.
using TSerializeChildProc = std::function<void(const Ref<ISerializable>& child)>;

struct ISerializable : virtual IInterface {
  KX_INTERFACE(ISerializable, "{8BEAA198-A97D-45BB-8E3C-FE8B2DB00BDB}")
  virtual void GetChildren(const TSerializeChildProc& proc) = 0;
  virtual void AddChildObject(const Ref<ISerializable>& child) = 0;
  virtual TObject* GetImplementation() = 0;
  virtual Ref<ISerializable> GetRootObject() = 0;
  virtual void SetRootObject(const Ref<ISerializable>& value) = 0;
  virtual String GetObjectID() = 0;
  virtual void SetObjectID(const String& value) = 0;
  virtual void SetObjectStates(TObjectStates value) = 0;
  virtual TObjectStates GetObjectStates() = 0;
  virtual void Loaded() = 0;
  virtual void ResetID() = 0;
  virtual void RestoreID() = 0;
  virtual void ResetAllIDs() = 0;
  virtual String GetRenamedProperty(const String& name) = 0;
};

// An object that chooses its stored name itself instead of the registry's name for its class.
struct ISerializeAs : virtual IInterface {
  KX_INTERFACE(ISerializeAs, "{CF8342D8-6E07-4495-BBF3-9E86A8CEFB2A}")
  virtual String GetSerializeAs() = 0;
};

// An object that stores extra name-value pairs beside its published properties.
struct ICustomPropertyObject : virtual IInterface {
  KX_INTERFACE(ICustomPropertyObject, "{A5988986-651E-4ABB-95BB-90F5E1BBC3DA}")
  virtual void UpdateProperty(const String& name, const String& value) = 0;
  virtual bool HasProperty(const String& name) = 0;
  virtual void WriteProperties(const Ref<ICustomPropertyWriter>& writer) = 0;
};

struct ICustomPropertyWriter : virtual IInterface {
  KX_INTERFACE(ICustomPropertyWriter, "{00131901-0EC2-4EAE-A5D7-5353A5033DC0}")
  virtual void WriteProperty(const String& name, TCustomPropType propType, const String& value) = 0;
};

// ---- Serialization attributes -------------------------------------------------------------------------------

// On a class: its serialize name.
class SerializeAsAttribute : public TCustomAttribute {
 public:
  explicit SerializeAsAttribute(String name) : FName(std::move(name)) {}
  const String& Name() const { return FName; }

 private:
  String FName;
};

// On a class: stored under its own class name although it has no serialize name (the bases of the object
// formats: TSerializableObject and the action base TZCAction). Its subclasses do not inherit it.
class SerializeAsClassNameAttribute : public TCustomAttribute {};

// On a class, any number of times: a further name the class is found under when reading; never written.
class SerializeAsAliasAttribute : public TCustomAttribute {
 public:
  explicit SerializeAsAliasAttribute(String name) : FName(std::move(name)) {}
  const String& Name() const { return FName; }

 private:
  String FName;
};

// On a class: an old class name (as the legacy format stored class names) that now means this class.
class SerializeClassAliasAttribute : public TCustomAttribute {
 public:
  explicit SerializeClassAliasAttribute(String name) : FName(std::move(name)) {}
  const String& Name() const { return FName; }

 private:
  String FName;
};

// On a property: the legacy-format writer writes it even when not stored and even when it equals the default.
class SerializeIfForced : public TCustomAttribute {};

// On a string property: the text and XML writers store the value encrypted, with this password when it is
// not empty and with the writer's default key otherwise.
class SerializeEncryptedAttribute : public TCustomAttribute {
 public:
  explicit SerializeEncryptedAttribute(String password = String()) : FPassword(std::move(password)) {}
  const String& Password() const { return FPassword; }

 private:
  String FPassword;
};

// Part of the family; nothing consults it (properties are left out through their stored rule).
class NoSerializeAttribute : public TCustomAttribute {};

}  // namespace Kestrix
