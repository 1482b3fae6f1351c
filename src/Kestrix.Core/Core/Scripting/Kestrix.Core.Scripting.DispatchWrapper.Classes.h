// The script wrapper of string lists: their methods and text forms, and the indexed properties Strings
// (the default: list(0)), Values, Names and ValueFromIndex.
#pragma once

#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.h"
#include "RTL/Classes.h"

namespace Kestrix {

class TStrings_Wrapper : public TBaseWrapper {
  KX_REFLECT(TStrings_Wrapper)

 public:
  TStrings_Wrapper(TStrings* list, bool ownsList) : FStrings(list), FOwnsList(ownsList) {}
  ~TStrings_Wrapper() override;
  static Ref<IDispatch> CreateWrapper(TObject* instance, const TMemberListFilter& filter, bool ownsObject);
  TObject* WrappedObject() override { return FStrings; }
  TStrings& List() { return *FStrings; }

 private:
  Integer Add(const String& value) { return FStrings->Add(value); }
  Integer IndexOf(const String& s) { return FStrings->IndexOf(s); }
  Integer IndexOfName(const String& name) { return FStrings->IndexOfName(name); }
  void Clear() { FStrings->Clear(); }
  void Delete(Integer index) { FStrings->Delete(index); }
  void Insert(Integer index, const String& s) { FStrings->Insert(index, s); }

  TStrings* FStrings;
  bool FOwnsList;
};

// Registers the list wrapper, its accessors and the string-list classes; runs once.
void RegisterWrappers();

}  // namespace Kestrix
