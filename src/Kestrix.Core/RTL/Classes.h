// Containers and streams of the class library: string lists with Delphi's rules for sorting, duplicates,
// name-value pairs and delimited text, and the byte streams everything reads and writes through.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "RTL/System.h"

namespace Kestrix {

class TEncoding;
class TStream;

using TNotifyEvent = std::function<void(TObject* sender)>;

// ---- String lists -------------------------------------------------------------------------------------------

enum class TDuplicates { dupIgnore, dupAccept, dupError };
using enum TDuplicates;

// The abstract list of strings with objects. Derived lists store the items; the text forms, name-value pairs
// and file operations are written once here on top of the item operations.
class TStrings : public TObject {
 public:
  TStrings() = default;
  ~TStrings() override = default;

  // ---- item operations (implemented by the derived list) ----
  virtual Integer GetCount() const = 0;
  virtual const String& Get(Integer index) const = 0;
  virtual TObject* GetObject(Integer index) const = 0;
  virtual void Put(Integer index, const String& s) = 0;
  virtual void PutObject(Integer index, TObject* obj) = 0;
  virtual void Insert(Integer index, const String& s) { InsertObject(index, s, nullptr); }
  virtual void InsertObject(Integer index, const String& s, TObject* obj) = 0;
  virtual void Delete(Integer index) = 0;
  virtual void Clear() = 0;
  virtual void Exchange(Integer index1, Integer index2);
  virtual void Move(Integer curIndex, Integer newIndex);

  virtual Integer Add(const String& s) { return AddObject(s, nullptr); }
  virtual Integer AddObject(const String& s, TObject* obj);
  Integer AddPair(const String& name, const String& value);
  void Append(const String& s) { Add(s); }
  virtual void AddStrings(const TStrings& strings);
  void AddStrings(const std::vector<String>& strings);
  virtual void Assign(const TStrings& source);

  Integer Count() const { return GetCount(); }
  const String& operator[](Integer index) const { return Get(index); }
  const String& Strings(Integer index) const { return Get(index); }
  TObject* Objects(Integer index) const { return GetObject(index); }

  // Searches compare through CompareStrings: Unicode case folding unless the list is case-sensitive.
  virtual Integer IndexOf(const String& s) const;
  virtual Integer IndexOfName(const String& name) const;
  Integer IndexOfObject(const TObject* obj) const;
  virtual Integer CompareStrings(const String& s1, const String& s2) const;
  bool Equals(const TStrings& other) const;

  // ---- name-value pairs ----
  String Names(Integer index) const;
  String Values(const String& name) const;
  void SetValue(const String& name, const String& value);
  String ValueFromIndex(Integer index) const;
  void SetValueFromIndex(Integer index, const String& value);
  Char NameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(Char c) { FNameValueSeparator = c; }
  // The name part of "name=value"; an item without the separator has an empty name.
  String ExtractName(const String& s) const;

  // ---- text forms ----
  // Every item followed by CR LF.
  String Text() const;
  // Clears the list and adds one item per line; lines end at CR LF, CR or LF.
  void SetText(StringView text);
  String CommaText() const;
  void SetCommaText(StringView text);
  String DelimitedText() const;
  void SetDelimitedText(StringView text);
  Char Delimiter() const { return FDelimiter; }
  void SetDelimiter(Char c) { FDelimiter = c; }
  Char QuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(Char c) { FQuoteChar = c; }
  bool StrictDelimiter() const { return FStrictDelimiter; }
  void SetStrictDelimiter(bool v) { FStrictDelimiter = v; }
  TStringDynArray ToStringArray() const;

  // ---- update notifications ----
  void BeginUpdate();
  void EndUpdate();
  Integer UpdateCount() const { return FUpdateCount; }

 protected:
  // Derived lists call these around every change; the events fire only outside BeginUpdate/EndUpdate.
  virtual void SetUpdateState(bool updating);
  void Error(const char16_t* message, Integer data) const;  // raises EStringListError

  Integer FUpdateCount = 0;
  Char FDelimiter = u',';
  Char FQuoteChar = u'"';
  Char FNameValueSeparator = u'=';
  bool FStrictDelimiter = false;

 private:
  String GetDelimitedText(Char delimiter, Char quote, bool strict) const;
  void SetDelimitedText(StringView text, Char delimiter, Char quote, bool strict);
};

class TStringList;
using TStringListSortCompare = std::function<Integer(TStringList& list, Integer index1, Integer index2)>;

// The list of strings kept in one vector. Sorted lists keep their order on Add and reject Insert and Put;
// Duplicates applies to sorted lists only, as in Delphi.
class TStringList : public TStrings {
 public:
  TStringList() = default;
  explicit TStringList(bool ownsObjects) : FOwnsObjects(ownsObjects) {}
  TStringList(TDuplicates duplicates, bool sorted, bool caseSensitive)
      : FDuplicates(duplicates), FSorted(sorted), FCaseSensitive(caseSensitive) {}
  ~TStringList() override;

  Integer GetCount() const override { return static_cast<Integer>(FList.size()); }
  const String& Get(Integer index) const override;
  TObject* GetObject(Integer index) const override;
  void Put(Integer index, const String& s) override;
  void PutObject(Integer index, TObject* obj) override;
  void InsertObject(Integer index, const String& s, TObject* obj) override;
  Integer AddObject(const String& s, TObject* obj) override;
  void Delete(Integer index) override;
  void Clear() override;
  void Exchange(Integer index1, Integer index2) override;
  void Move(Integer curIndex, Integer newIndex) override;
  void Assign(const TStrings& source) override;

  Integer IndexOf(const String& s) const override;
  Integer CompareStrings(const String& s1, const String& s2) const override;

  // Binary search; meaningful on a sorted list. On a miss, index is where s would be inserted. With
  // dupAccept it finds the first of equal items.
  bool Find(const String& s, Integer& index) const;
  virtual void Sort();
  virtual void CustomSort(const TStringListSortCompare& compare);

  bool Sorted() const { return FSorted; }
  void SetSorted(bool value);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates value) { FDuplicates = value; }
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool value);
  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool value) { FOwnsObjects = value; }
  Integer Capacity() const { return static_cast<Integer>(FList.capacity()); }
  void SetCapacity(Integer value);

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  struct TStringItem {
    String FString;
    TObject* FObject = nullptr;
  };

  void SetUpdateState(bool updating) override;
  // Run around every change; they call the events when no update is in progress.
  virtual void Changing();
  virtual void Changed();
  void InsertItem(Integer index, const String& s, TObject* obj);
  void ExchangeItems(Integer index1, Integer index2) { std::swap(FList[index1], FList[index2]); }

  std::vector<TStringItem> FList;

 private:
  template <class Compare>
  void QuickSort(Integer l, Integer r, Compare&& compare);

  TDuplicates FDuplicates = dupIgnore;
  bool FSorted = false;
  bool FCaseSensitive = false;
  bool FOwnsObjects = false;
};

// A string list whose IndexOf and IndexOfName look items up in hash tables, rebuilt after a change.
class THashedStringList : public TStringList {
 public:
  using TStringList::TStringList;
  Integer IndexOf(const String& s) const override;
  Integer IndexOfName(const String& name) const override;

 protected:
  void Changed() override;

 private:
  String Key(StringView s) const;
  mutable std::unordered_map<String, Integer> FValueHash;
  mutable std::unordered_map<String, Integer> FNameHash;
  mutable bool FValueHashValid = false;
  mutable bool FNameHashValid = false;
  // The rules the tables were built with; a change of either rebuilds them.
  mutable bool FHashCaseSensitive = false;
  mutable Char FHashSeparator = u'=';
};

}  // namespace Kestrix
