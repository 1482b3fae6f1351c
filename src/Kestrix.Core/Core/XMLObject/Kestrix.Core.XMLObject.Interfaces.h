// XML objects: run-time project objects of category "XMLObject" that carry an XML document, the registry of
// their classes by type name, the list they are handed out in, and the design-time list of the edited
// project's XML objects.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"

namespace Kestrix {

class TXMLDocument;

struct IZCXMLObject : virtual IProjectObject {
  KX_INTERFACE(IZCXMLObject, "{CFD23B90-9139-46FF-A472-95736F51C2D0}")
  virtual String TypeName() = 0;
  virtual String GetCategory() = 0;
  virtual String GetName() = 0;
  virtual void SetName(const String& value) = 0;
  virtual TObject* GetObject() = 0;
  // Nil until set.
  virtual Ref<TXMLDocument> GetXMLObject() = 0;
  virtual void SetXMLObject(const Ref<TXMLDocument>& document) = 0;
  virtual String GetSourceFile() = 0;
  virtual void SetSourceFile(const String& value) = 0;
};

struct IZCXMLObjectListPrivate : virtual IInterface {
  KX_INTERFACE(IZCXMLObjectListPrivate, "{9CC35888-B1AB-4474-B6FC-6A774F2B6F3B}")
  virtual void AddXMLObject(const Ref<IZCXMLObject>& AXMLObject) = 0;
};

struct IZCXMLObjectList : virtual IInterface {
  KX_INTERFACE(IZCXMLObjectList, "{1C5140A6-C5D1-41D9-94F5-9DA4DCD70102}")
  virtual Integer GetCount() = 0;
  // EListError for an index out of range.
  virtual Ref<IZCXMLObject> GetXMLObject(Integer index) = 0;
  // Ignoring case; nil when none.
  virtual Ref<IZCXMLObject> FindXMLObjectByName(const String& name) = 0;
};

// A class of XML objects: its class information and its type name (a class operation).
struct TZCXMLObjectClassData {
  const TClassInfo* ClassType = nullptr;
  String (*GetTypeName)() = nullptr;
};
using TZCXMLObjectClass = const TZCXMLObjectClassData*;
using TZCXMLObjectClassList = std::vector<std::pair<String, TZCXMLObjectClass>>;

struct IZCXMLObjectTypeRegistry : virtual IInterface {
  KX_INTERFACE(IZCXMLObjectTypeRegistry, "{C312EBC7-4FB5-4E32-AB09-AC2061341E16}")
  // A second class of a type name already registered (any case) is ignored.
  virtual void RegisterXMLObjectClass(TZCXMLObjectClass AClass) = 0;
  // AList becomes the type names in registration order, each with its class.
  virtual void GetClassList(TZCXMLObjectClassList& AList) = 0;
  // Nil when no class has that type name.
  virtual TZCXMLObjectClass GetClass(const String& AName) = 0;
};

struct IZCXMLObjectDesignServices : virtual IInterface {
  KX_INTERFACE(IZCXMLObjectDesignServices, "{EE5CF784-B281-4046-8909-E9750D0B596F}")
  // The edited project's XML objects whose type name is one of the comma-text types (all for an empty text);
  // empty while no project-object design service is installed.
  virtual Ref<IZCXMLObjectList> GetXMLObjectList(const String& ATypes) = 0;
};

// The XML object class: type name "BaseXMLObject", stored as "xmldoc".
class TZCXMLObject : public TSerializableObject, public virtual IZCXMLObject {
  KX_REFLECT(TZCXMLObject)

 public:
  static String GetTypeName() { return u"BaseXMLObject"; }

  HRESULT Get_Category(String& value) override;
  HRESULT Get_Name(String& value) override;
  HRESULT Set_Name(const String& value) override;
  // Keeps the document.
  HRESULT Reset() override;

  String TypeName() override { return InternalGetTypeName(); }
  String GetCategory() override;
  String GetName() override { return FName; }
  void SetName(const String& value) override { FName = value; }
  TObject* GetObject() override { return this; }
  Ref<TXMLDocument> GetXMLObject() override;
  void SetXMLObject(const Ref<TXMLDocument>& document) override;
  String GetSourceFile() override { return FSourceFile; }
  void SetSourceFile(const String& value) override { FSourceFile = value; }

 protected:
  // Derived classes give their own type name.
  virtual String InternalGetTypeName() { return GetTypeName(); }

 private:
  String FName;
  Ref<TXMLDocument> FXMLObject;
  String FSourceFile;
};

// The class record of an XML object class T (which has a static GetTypeName).
template <class T>
TZCXMLObjectClass XMLObjectClass() {
  static const TZCXMLObjectClassData data{ClassInfo<T>(), &T::GetTypeName};
  return &data;
}

class TZCXMLObjectList : public TInterfacedObject,
                         public virtual IZCXMLObjectListPrivate,
                         public virtual IZCXMLObjectList {
 public:
  void AddXMLObject(const Ref<IZCXMLObject>& AXMLObject) override { FList.push_back(AXMLObject); }
  Integer GetCount() override { return static_cast<Integer>(FList.size()); }
  Ref<IZCXMLObject> GetXMLObject(Integer index) override;
  Ref<IZCXMLObject> FindXMLObjectByName(const String& name) override;

 private:
  std::vector<Ref<IZCXMLObject>> FList;
};

class TZCXMLObjectTypeRegistry : public TInterfacedObject, public virtual IZCXMLObjectTypeRegistry {
 public:
  void RegisterXMLObjectClass(TZCXMLObjectClass AClass) override;
  void GetClassList(TZCXMLObjectClassList& AList) override;
  TZCXMLObjectClass GetClass(const String& AName) override;

 private:
  std::mutex FLock;
  TZCXMLObjectClassList FClasses;
};

class TZCXMLObjectDesignServices : public TInterfacedObject, public virtual IZCXMLObjectDesignServices {
 public:
  Ref<IZCXMLObjectList> GetXMLObjectList(const String& ATypes) override;
};

// The registered singletons' operations.
struct TXMLObjectTypeRegistry {
  static void RegisterXMLObjectClass(TZCXMLObjectClass AClass);
  static void GetClassList(TZCXMLObjectClassList& AList);
  static TZCXMLObjectClass GetClass(const String& AName);
};

struct TXMLObjectDesignService {
  static Ref<IZCXMLObjectList> GetXMLObjectList(const String& ATypes);
};

}  // namespace Kestrix
