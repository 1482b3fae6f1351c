// One reflected class that uses every property kind and every attribute, as later classes declare themselves:
// the serialization, KXXML and reflection tests work on it.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "Libraries/ScriptDispatch/Kestrix.Core.Attributes.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "RTL/Classes.h"
#include "RTL/Variants.h"

namespace Kestrix::Testing {

KX_ENUM(TExampleMode, Byte, emNone, emCopy, emMove)
KX_ENUM(TExampleOption, Byte, eoRecursive, eoHidden, eoOverwrite)
using TExampleOptions = TSet<TExampleOption>;
KX_SET_TYPEINFO(TExampleOptions)
KX_STRING_TYPE(TVariableName)

// "type TExampleFlag = type Boolean".
const TTypeInfo* TypeInfoExampleFlag();

class TExampleObject : public TSerializableObject, public virtual ICustomPropertyObject {
  KX_REFLECT(TExampleObject)

 public:
  TExampleObject();
  ~TExampleObject() override;

  // Children and extra values.
  std::vector<Ref<ISerializable>> Children;
  std::vector<std::pair<String, String>> Custom;  // name, value; written as strings unless named "count"
  Integer LoadedCalls = 0;
  void GetChildren(const TSerializeChildProc& proc) override;
  void AddChildObject(const Ref<ISerializable>& child) override;
  void Loaded() override;
  String GetRenamedProperty(const String& name) override;
  void UpdateProperty(const String& name, const String& value) override;
  bool HasProperty(const String& name) override;
  void WriteProperties(const Ref<ICustomPropertyWriter>& writer) override;

  // Published state (fields are public so the tests can set them directly).
  Integer Count = 3;
  Cardinal TextColour = 0;
  Int64 Big = 0;
  Char Letter = u'a';
  TExampleMode Mode = TExampleMode::emCopy;
  bool Enabled = true;
  bool Compact = false;  // ByteBool
  bool Wide = false;     // WordBool
  bool Long = false;     // LongBool
  bool Confirm = false;  // TExampleFlag
  double Ratio = 0;
  double Started = 0;  // TDateTime
  String Name;
  String Notes;
  String Password;
  TScriptProperty Script;
  TVariableName LogToVariable;
  TExampleOptions Options;
  Variant Extra;
  String Hidden;
  String Forced;
  String Legacy;
  Integer Internal = 0;

  TStrings* GetFiles() const { return FFiles.get(); }
  void SetFiles(TStrings* value);
  TObject* GetHelper() const { return FHelper.get(); }
  void SetHelper(TObject*) {}
  String GetDescription() const { return FDescription; }
  void SetDescription(const String& value) { FDescription = value; }
  bool IsDescriptionStored() const { return FDescription != u"automatic"; }
  Integer GetItemCount() const { return static_cast<Integer>(Children.size()); }
  Cardinal GetPause() const { return FPause; }
  // The setter clamps, so reading a project runs it.
  void SetPause(Cardinal value) { FPause = value > 18000000 ? 18000000 : value; }

  // Script-visible methods.
  Integer Add(Integer a, Integer b) const { return a + b; }
  void Rename(const String& name) { Name = name; }
  void Twice(Integer& value) const { value *= 2; }
  static String Describe(bool verbose) { return verbose ? u"example object" : u"example"; }
  void Hide() {}

 private:
  std::unique_ptr<TStringList> FFiles;
  std::unique_ptr<TObject> FHelper;
  String FDescription = u"automatic";
  Cardinal FPause = 0;
};

// A child class used in trees.
class TExampleChild : public TExampleObject {
  KX_REFLECT(TExampleChild)

 public:
  String Tag;
};

}  // namespace Kestrix::Testing
