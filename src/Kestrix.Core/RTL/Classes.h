// Containers and streams of the class library: string lists with Delphi's rules for sorting, duplicates,
// name-value pairs and delimited text, and the byte streams everything reads and writes through.
#pragma once

#include <functional>
#include <unordered_map>
#include <vector>

#include "RTL/System.h"

namespace Kestrix {

class TEncoding;
class TStream;

using TNotifyEvent = std::function<void(TObject* sender)>;

// ---- Streams ------------------------------------------------------------------------------------------------

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };
using enum TSeekOrigin;
constexpr TSeekOrigin soFromBeginning = soBeginning;
constexpr TSeekOrigin soFromCurrent = soCurrent;
constexpr TSeekOrigin soFromEnd = soEnd;

// File open modes. Share modes are accepted and have no effect here.
constexpr Word fmCreate = 0xFF00;
constexpr Word fmOpenRead = 0x0000;
constexpr Word fmOpenWrite = 0x0001;
constexpr Word fmOpenReadWrite = 0x0002;
constexpr Word fmExclusive = 0x0004;  // with fmCreate: fail when the file exists
constexpr Word fmShareCompat = 0x0000;
constexpr Word fmShareExclusive = 0x0010;
constexpr Word fmShareDenyWrite = 0x0020;
constexpr Word fmShareDenyRead = 0x0030;
constexpr Word fmShareDenyNone = 0x0040;

using THandle = int;  // a file descriptor
constexpr THandle INVALID_HANDLE_VALUE = -1;

// A byte stream with 64-bit positions. Read and Write move as many bytes as they can and say how many;
// ReadBuffer and WriteBuffer move all or raise EReadError / EWriteError.
class KX_API TStream : public TObject {
 public:
  virtual Integer Read(void* buffer, Integer count) = 0;
  virtual Integer Write(const void* buffer, Integer count) = 0;
  virtual Int64 Seek(Int64 offset, TSeekOrigin origin) = 0;
  Integer Read(TBytes& buffer, Integer offset, Integer count);
  Integer Write(const TBytes& buffer, Integer offset, Integer count);

  void ReadBuffer(void* buffer, Int64 count);
  void ReadBuffer(TBytes& buffer, Integer offset, Integer count);
  void WriteBuffer(const void* buffer, Int64 count);
  void WriteBuffer(const TBytes& buffer) { WriteBuffer(buffer.data(), static_cast<Int64>(buffer.size())); }
  void WriteBuffer(const TBytes& buffer, Integer offset, Integer count);
  // Copies count bytes from source's position; a count of 0 or less copies all of source from its start.
  Int64 CopyFrom(TStream* source, Int64 count = 0, Integer bufferSize = 0);

  Int64 Position() { return Seek(0, soCurrent); }
  void SetPosition(Int64 position) { Seek(position, soBeginning); }
  Int64 Size() { return GetSize(); }
  virtual Int64 GetSize();
  virtual void SetSize(Int64 newSize) = 0;
};

// A stream over an open file descriptor, which it does not close.
class KX_API THandleStream : public TStream {
 public:
  explicit THandleStream(THandle handle) : FHandle(handle) {}
  using TStream::Read;
  using TStream::Write;
  Integer Read(void* buffer, Integer count) override;
  Integer Write(const void* buffer, Integer count) override;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  // Moves the position to the new size and cuts or extends the file there; EOSError on failure.
  void SetSize(Int64 newSize) override;
  THandle Handle() const { return FHandle; }

 protected:
  THandle FHandle;
};

// A file opened or created by name. Open failures raise EFOpenError or EFCreateError naming the file.
class KX_API TFileStream : public THandleStream {
 public:
  // rights: the permission bits of a created file (0: read and write for everyone, less the umask).
  TFileStream(const String& fileName, Word mode, Cardinal rights = 0);
  ~TFileStream() override;
  const String& FileName() const { return FFileName; }
  // Opens or creates a file as the constructor does and hands out the descriptor; raises on failure.
  static THandle OpenHandle(const String& fileName, Word mode, Cardinal rights = 0);

 private:
  String FFileName;
};

// A stream held in memory. Positions past the end are allowed; writing there fills the gap with zeros.
class KX_API TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  using TStream::Read;
  using TStream::Write;
  Integer Read(void* buffer, Integer count) override;
  Integer Write(const void* buffer, Integer count) override;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  Int64 GetSize() override { return static_cast<Int64>(FData.size()); }
  void SetSize(Int64 newSize) override;
  Int64 Capacity() const { return static_cast<Int64>(FData.capacity()); }
  void SetCapacity(Int64 value);

  Byte* Memory() { return FData.data(); }
  const Byte* Memory() const { return FData.data(); }
  void Clear();
  // Loads all of stream (from its start) and keeps this stream's position.
  void LoadFromStream(TStream* stream);
  void LoadFromFile(const String& fileName);
  // Writes the whole content, whatever the position.
  void SaveToStream(TStream* stream);
  void SaveToFile(const String& fileName);

 protected:
  TBytes FData;  // exactly Size bytes
  Int64 FPosition = 0;
};

// A memory stream whose content is a byte array.
class TBytesStream : public TMemoryStream {
 public:
  TBytesStream() = default;
  explicit TBytesStream(TBytes bytes) { FData = std::move(bytes); }
  const TBytes& Bytes() const { return FData; }
};

// A memory stream of encoded text: the default encoding is the ANSI code page.
class TStringStream : public TBytesStream {
 public:
  TStringStream();
  explicit TStringStream(StringView s);
  TStringStream(StringView s, TEncoding* encoding);
  explicit TStringStream(TEncoding* encoding) : TStringStream(StringView(), encoding) {}
  // The whole content decoded.
  String DataString() const;
  TEncoding* Encoding() const { return FEncoding; }
  // Decodes up to count bytes from the position and moves past them.
  String ReadString(Integer count);
  void WriteString(StringView s);

 private:
  TEncoding* FEncoding;
};

// The abstract reader of characters; -1 and an empty text mean the end of data. (TTextReader is the
// lexing framework's reader, hence the name.)
using TCharArray = std::vector<Char>;
class TTextReaderBase : public TObject {
 public:
  virtual void Close() = 0;
  virtual Integer Peek() = 0;
  virtual Integer Read() = 0;
  virtual Integer Read(TCharArray& buffer, Integer index, Integer count) = 0;
  virtual Integer ReadBlock(TCharArray& buffer, Integer index, Integer count) = 0;
  virtual String ReadLine() = 0;
  virtual String ReadToEnd() = 0;
};

// ---- String lists -------------------------------------------------------------------------------------------

enum class TDuplicates { dupIgnore, dupAccept, dupError };
using enum TDuplicates;

// The abstract list of strings with objects. Derived lists store the items; the text forms, name-value pairs
// and file operations are written once here on top of the item operations.
class KX_API TStrings : public TObject {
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
  virtual Integer CompareStrings(StringView s1, StringView s2) const;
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
  // Every item followed by the line break (CR LF unless set).
  String Text() const;
  // Clears the list and adds one item per line; lines end at CR LF, CR or LF, or at the list's own line break.
  void SetText(StringView text);
  const String& LineBreak() const { return FLineBreak; }
  void SetLineBreak(const String& value) { FLineBreak = value; }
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

  // ---- files and streams ----
  // Reads the text from the stream's position to its end. A byte-order mark picks the encoding (and WriteBOM
  // becomes true); without one the given encoding, else DefaultEncoding when one was set, else UTF-8 for
  // valid UTF-8 and the ANSI code page otherwise. Encoding() is then the encoding that was used.
  void LoadFromStream(TStream* stream, TEncoding* encoding = nullptr);
  void LoadFromFile(const String& fileName, TEncoding* encoding = nullptr);
  // Writes Text, preceded by the encoding's byte-order mark when WriteBOM is set. Without an encoding the one
  // found by the last load is used, else DefaultEncoding.
  void SaveToStream(TStream* stream) { SaveToStream(stream, FEncoding); }
  void SaveToStream(TStream* stream, TEncoding* encoding);
  void SaveToFile(const String& fileName) { SaveToFile(fileName, FEncoding); }
  void SaveToFile(const String& fileName, TEncoding* encoding);
  TEncoding* Encoding() const { return FEncoding; }
  // The ANSI code page unless set.
  TEncoding* DefaultEncoding() const;
  void SetDefaultEncoding(TEncoding* encoding) { FDefaultEncoding = encoding; }
  bool WriteBOM() const { return FWriteBOM; }
  void SetWriteBOM(bool value) { FWriteBOM = value; }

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
  String FLineBreak = u"\r\n";
  bool FStrictDelimiter = false;
  bool FWriteBOM = true;
  TEncoding* FEncoding = nullptr;
  TEncoding* FDefaultEncoding = nullptr;

 private:
  String GetDelimitedText(Char delimiter, Char quote, bool strict) const;
  void SetDelimitedText(StringView text, Char delimiter, Char quote, bool strict);
};

class TStringList;
using TStringListSortCompare = std::function<Integer(TStringList& list, Integer index1, Integer index2)>;

// The list of strings kept in one vector. Sorted lists keep their order on Add and reject Insert and Put;
// Duplicates applies to sorted lists only, as in Delphi.
class KX_API TStringList : public TStrings {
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
  Integer CompareStrings(StringView s1, StringView s2) const override;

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
