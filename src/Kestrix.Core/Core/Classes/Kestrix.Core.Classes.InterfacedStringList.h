// A string list whose items carry interface references, handed around counted so that nobody has to decide
// who frees it.
#pragma once

#include "RTL/Classes.h"

namespace Kestrix {

struct IInterfacedStringList : virtual IInterface {
  KX_INTERFACE_NOGUID(IInterfacedStringList)
  virtual Integer GetCount() = 0;
  virtual Ref<IInterface> GetObject(Integer Index) = 0;
  virtual void SetObject(Integer Index, const Ref<IInterface>& Intf) = 0;
  virtual String GetString(Integer Index) = 0;
  virtual void SetString(Integer Index, StringView Value) = 0;
  virtual TDuplicates GetDuplicates() = 0;
  virtual void SetDuplicates(TDuplicates Value) = 0;
  virtual String GetText() = 0;
  virtual void SetText(StringView Value) = 0;
  virtual Integer Add(StringView S) = 0;
  virtual Integer AddObject(StringView S, const Ref<IInterface>& AObject) = 0;
  virtual void Clear() = 0;
  // An index outside the list is ignored.
  virtual void Delete(Integer Index) = 0;
  virtual void Remove(const Ref<IInterface>& AObject) = 0;
  virtual void Exchange(Integer Index1, Integer Index2) = 0;
  virtual void Move(Integer CurIndex, Integer NewIndex) = 0;
  virtual void Insert(Integer Index, StringView S) = 0;
  virtual void InsertObject(Integer Index, StringView S, const Ref<IInterface>& AObject) = 0;
  virtual void Sort() = 0;
  virtual bool Find(StringView S, Integer& Index) = 0;
  virtual Integer IndexOf(StringView S) = 0;
  virtual Integer IndexOfName(StringView Name) = 0;
  // Items are matched by reference (the same object), not by value.
  virtual Integer IndexOfObject(const Ref<IInterface>& AObject) = 0;
};

class TInterfaceWrapper : public TObject {
 public:
  explicit TInterfaceWrapper(Ref<IInterface> AIntf) : Intf(std::move(AIntf)) {}
  Ref<IInterface> Intf;
};

class TBaseInterfacedStringList;

class TInterfacedStringList {
 public:
  TInterfacedStringList() = delete;
  static Ref<IInterfacedStringList> Create();
  // The hashed form looks names and items up through hash tables.
  static Ref<IInterfacedStringList> Create(bool Hashed);
};

}  // namespace Kestrix
