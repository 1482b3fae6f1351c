/*
 * Adapts an owning string list, plain or hashed, to counted interface references. The list's
 * object slots take plain objects, so each reference is stored inside a heap wrapper that the list
 * frees with its item, which drops the reference. Methods that deal only in text or order pass
 * straight through to the list, while those that take or return references wrap and unwrap them.
 */
#include "Core/Classes/Kestrix.Core.Classes.InterfacedStringList.h"

#include <memory>

#include "RTL/WeakReference.h"

namespace Kestrix {

class TBaseInterfacedStringList : public TWeakReferencedObject, public virtual IInterfacedStringList {
 public:
  explicit TBaseInterfacedStringList(bool Hashed)
      : FList(Hashed ? std::unique_ptr<TStringList>(New<THashedStringList>(true))
                     : std::unique_ptr<TStringList>(New<TStringList>(true))) {}
  ~TBaseInterfacedStringList() override { Clear(); }

  Integer GetCount() override { return FList->GetCount(); }
  Ref<IInterface> GetObject(Integer Index) override {
    // The cast relies on this class putting nothing but wrappers into the object slots. An item
    // without one yields a null reference.
    auto* wrapper = static_cast<TInterfaceWrapper*>(FList->GetObject(Index));
    return wrapper ? wrapper->Intf : nullptr;
  }
  void SetObject(Integer Index, const Ref<IInterface>& Intf) override {
    auto* wrapper = static_cast<TInterfaceWrapper*>(FList->GetObject(Index));
    if (wrapper)
      wrapper->Intf = Intf;
    else
      FList->PutObject(Index, New<TInterfaceWrapper>(Intf));
  }
  String GetString(Integer Index) override { return FList->Get(Index); }
  void SetString(Integer Index, StringView Value) override { FList->Put(Index, String(Value)); }
  TDuplicates GetDuplicates() override { return FList->Duplicates(); }
  void SetDuplicates(TDuplicates Value) override { FList->SetDuplicates(Value); }
  String GetText() override { return FList->Text(); }
  void SetText(StringView Value) override { FList->SetText(Value); }
  Integer Add(StringView S) override { return FList->Add(String(S)); }
  Integer AddObject(StringView S, const Ref<IInterface>& AObject) override {
    // Held here until the list is known to have taken it, so that an exception or an ignored
    // duplicate frees it. In the duplicate case the index names the existing item, which keeps its
    // own reference, and AObject is not attached.
    auto wrapper = std::unique_ptr<TInterfaceWrapper>(New<TInterfaceWrapper>(AObject));
    const Integer index = FList->AddObject(String(S), wrapper.get());
    // A duplicate the list ignored did not take the wrapper.
    if (index >= 0 && FList->GetObject(index) == wrapper.get()) wrapper.release();
    return index;
  }
  void Clear() override { FList->Clear(); }  // the list owns the wrappers, which hold the references
  void Delete(Integer Index) override {
    if (Index >= 0 && Index < FList->GetCount()) FList->Delete(Index);
  }
  void Remove(const Ref<IInterface>& AObject) override {
    const Integer index = IndexOfObject(AObject);
    // Only the first item holding the reference goes; later ones with the same object stay.
    if (index >= 0) FList->Delete(index);
  }
  void Exchange(Integer Index1, Integer Index2) override { FList->Exchange(Index1, Index2); }
  void Move(Integer CurIndex, Integer NewIndex) override { FList->Move(CurIndex, NewIndex); }
  void Insert(Integer Index, StringView S) override { FList->Insert(Index, String(S)); }
  void InsertObject(Integer Index, StringView S, const Ref<IInterface>& AObject) override {
    auto wrapper = std::unique_ptr<TInterfaceWrapper>(New<TInterfaceWrapper>(AObject));
    FList->InsertObject(Index, String(S), wrapper.get());
    // Given up only after the insertion has succeeded; if it raises, the wrapper is freed here.
    wrapper.release();
  }
  void Sort() override { FList->Sort(); }
  bool Find(StringView S, Integer& Index) override { return FList->Find(String(S), Index); }
  Integer IndexOf(StringView S) override { return FList->IndexOf(String(S)); }
  Integer IndexOfName(StringView Name) override { return FList->IndexOfName(String(Name)); }
  Integer IndexOfObject(const Ref<IInterface>& AObject) override {
    for (Integer i = 0; i < FList->GetCount(); ++i) {
      auto* wrapper = static_cast<TInterfaceWrapper*>(FList->GetObject(i));
      // Searching for null finds a wrapper that holds null, not an item without a wrapper.
      if (wrapper && wrapper->Intf == AObject) return i;
    }
    return -1;
  }

 private:
  std::unique_ptr<TStringList> FList;
};

Ref<IInterfacedStringList> TInterfacedStringList::Create() { return Create(false); }

Ref<IInterfacedStringList> TInterfacedStringList::Create(bool Hashed) {
  return Ref<IInterfacedStringList>(New<TBaseInterfacedStringList>(Hashed));
}

}  // namespace Kestrix
