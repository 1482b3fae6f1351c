// The serializable object base, the registry of stored names, and the cached property lists the formats walk.
#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "RTL/WeakReference.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Common.h"
#include "RTL/SyncObjs.h"

namespace Kestrix {

// Everything stored in a project file derives from this class. The default constructor is the virtual
// constructor Create (a new GUID id, no states); readers create objects with CreateEx.
class KX_API TSerializableObject : public TWeakReferencedObject, public virtual ISerializable {
  KX_REFLECT(TSerializableObject)

 public:
  TSerializableObject();
  ~TSerializableObject() override;

  // The readers' virtual constructor: Create of the class, then InitCreateEx (parent, originalClass).
  // Raises when the class is not a creatable serializable class.
  static Ref<ISerializable> CreateEx(TClass cls, const Ref<ISerializable>& parentObject, const String& originalClass);

  void GetChildren(const TSerializeChildProc& proc) override;
  void AddChildObject(const Ref<ISerializable>& child) override;
  TObject* GetImplementation() override;
  Ref<ISerializable> GetRootObject() override;
  void SetRootObject(const Ref<ISerializable>& value) override;
  String GetObjectID() override;
  void SetObjectID(const String& value) override;
  void SetObjectStates(TObjectStates value) override;
  TObjectStates GetObjectStates() override;
  void Loaded() override;
  void ResetID() override;
  void RestoreID() override;
  void ResetAllIDs() override;
  String GetRenamedProperty(const String& name) override;

  // The class name the object was stored under, as a reader passed it to CreateEx.
  const String& OriginalClass() const;

  // A stored value a reader could not take (an encrypted value that does not decrypt), kept by property
  // name so that a writer writes it back unchanged while the property stays empty.
  void KeepStoredValue(const String& propName, const String& storedText);
  bool KeptStoredValue(const String& propName, String& storedText) const;

 protected:
  // The work of CreateEx after Create: the base keeps the original class name; the parent is there for
  // subclasses that override this.
  virtual void InitCreateEx(const Ref<ISerializable>& parentObject, const String& originalClass);

 private:
  // A new object's ID is made when first asked for: most objects read from a file are given theirs.
  void MakeObjectID();
  // What many objects never need (a variable made at run time needs none of it) lives apart, made by the
  // first that needs it, on any thread.
  struct TStoredFields {
    String Id;
    String OriginalClass;
    std::vector<std::pair<String, String>> KeptValues;  // property name, stored text
  };
  TStoredFields& Stored();

  Ref<IWeakReference<ISerializable>> FRootObject;
  std::atomic<TStoredFields*> FStored{nullptr};
  TObjectStates FObjectStates;
  std::atomic<bool> FIdMade{false};
};

using TSerializableClass = TClass;

struct TSerializationInfo {
  TSerializableClass ClassType = nullptr;
  String ID;  // empty except for proxy registrations
};

using TTypeConversionFunc = std::function<String(const String& value)>;
// Asked when a stored name is unknown; sets raiseException to ask the reader for an error.
using TClassNotFoundProc = std::function<void(const String& AClassName, bool& raiseException)>;

// The readers call this hook (empty unless a host sets it) when a stored class or serialize name is unknown.
// Any thread may read it while a host replaces it.
extern TLockedValue<TClassNotFoundProc> ClassNotFoundProc;
// Whether ClassNotFoundProc, when set, asks for an error for this name.
bool ClassNotFoundAsksForError(const String& className);

class ESerializableClassNotFound : public Exception {
 public:
  ESerializableClassNotFound(String classType, String message)
      : Exception(std::move(message)), FClassType(std::move(classType)) {}
  const char16_t* ClassName() const noexcept override { return u"ESerializableClassNotFound"; }
  const String& ClassType() const { return FClassType; }

 private:
  String FClassType;
};

// Which class is stored under which serialize name; old names, old class names, renamed enumeration values
// and converted property types. Names and aliases are found whatever their letter case. Filled during
// start-up and package loading, read afterwards.
class KX_API TSerializationRegistry {
 public:
  static void RegisterClass(TClass cls, const String& serializeName = String());
  template <class T>
  static void RegisterClass(const String& serializeName = String()) {
    RegisterClass(RequireClass(ClassInfo<T>(), typeid(T)), serializeName);
  }
  static void RegisterClasses(std::initializer_list<TClass> classes);
  static void RegisterClassAlias(TClass cls, const String& AOldClassName);
  static void RegisterEnumValueAlias(const TTypeInfo* enumType, const String& oldName, const String& newName);
  static void RegisterTypeConversion(const String& oldTypeName, const String& newTypeName, TTypeConversionFunc fn);
  // Raises "Serialization type name : <name> is already registered!" when the name is taken.
  static void RegisterProxy(TClass proxyClass, const String& serializeName, const String& id);

  static TClass FindClass(const String& serializeName, String& id);
  static TClass FindClass(const String& serializeName);
  static TClass FindClassByClassName(const String& className);
  static String GetClassAlias(const String& name);
  static String FindSerializeName(TClass cls);
  static String GetEnumValueAlias(const TTypeInfo* enumType, const String& oldName);
  static TTypeConversionFunc GetTypeConvertor(const String& oldTypeName, const String& newTypeName);

  static TClassNotFoundProc GetClassNotFoundProc();
  static void SetClassNotFoundProc(TClassNotFoundProc proc);

  // For tests: whatever is registered, aliased or converted within the scope is undone when it ends.
  class TScopedRegistrations {
   public:
    TScopedRegistrations();
    ~TScopedRegistrations();
    TScopedRegistrations(const TScopedRegistrations&) = delete;
    TScopedRegistrations& operator=(const TScopedRegistrations&) = delete;

   private:
    struct TSnapshot;
    std::unique_ptr<TSnapshot> FSaved;
  };

 private:
  static TClass RequireClass(TClass cls, const std::type_info& type);
};

// The stored name of an object: its own when it implements ISerializeAs, else its class's.
KX_API String GetSerializeName(TObject* object);

// The cached property list of one class under one serialize name: public and published properties, own
// first then the ancestors', a redeclared property hiding the ancestor's, sorted by name (ASCII case ignored).
struct TRttiCacheItem {
  TClass rType = nullptr;
  std::vector<const TPropInfo*> props;
  String typeName;
};

// Computed once and shared by every thread that reads or writes objects; never nil for a registered class.
KX_API const TRttiCacheItem* GetObjectTypeInfo(TObject* object);

}  // namespace Kestrix
