// The YAML and JSON library's interfaces: node kinds, the value model, documents, directives and the option
// objects of the parser and the writers. The classes behind them live in Kestrix.YAML.Classes.
#pragma once

#include <vector>

#include "RTL/SysUtils.h"
#include "RTL/Variants.h"

namespace Kestrix {

// Models YAML and JSON text as a tree of reference-counted nodes that share one value interface,
// with collections, sequences, sets and mappings layered on top of it. TYAML's static functions
// turn text into documents; a document ties a root node to its version, tag directives and writer
// options, and the write functions take either a bare node or whole documents. A typical path is
// load or create a document, narrow its root with AsMapping or AsSequence, read or edit nodes
// through the typed members, then write it. Parser and writer options are mutable objects passed
// by reference, so a change to one is seen by whoever else holds it.
class TEncoding;
class TStream;
class TStringList;
class TStrings;
// IYAMLValue returns references to these interfaces, while most of them derive from it, so the
// names have to be declared first. IYAMLTagInfo stays an incomplete type in this header:
// references to it can be passed along, but calling its members needs its definition.
struct IYAMLTagInfo;
struct IYAMLSequence;
struct IYAMLMapping;
struct IYAMLCollection;
struct IYAMLSet;

KX_DECLARE_EXCEPTION(EYAMLPathError)

enum class TYAMLValueType : Byte {
  // First and therefore zero, so a value-initialised TYAMLValueType reads as null.
  vtNull,
  vtBoolean,
  vtInteger,
  vtFloat,
  vtString,
  vtSequence,
  vtMapping,
  // A kind of its own although IYAMLSet derives from IYAMLSequence, so a switch over the kinds
  // that covers vtSequence does not cover sets.
  vtSet,
  vtTimestamp,
  vtAlias
};

// The first enumerator of this and the next three enums is zero, so a value-initialised setting
// means overwrite, block, no block scalar and clip. Reordering them would change those meanings.
enum class TYAMLDuplicateKeyBehavior : Byte { dkOverwrite, dkError };
enum class TYAMLOutputFormat : Byte { yofBlock, yofFlow, yofMixed };
// In YAML a literal scalar keeps its line breaks, while a folded one turns a single break between
// two text lines into a space: the lines "a" and "b" read back as "a b".
enum class TYAMLBlockScalarStyle : Byte { bssNone, bssLiteral, bssFolded };
// Decides what happens to the line breaks at the end of a block scalar. For content ending in two
// breaks, clip keeps one, strip keeps none and keep preserves both.
enum class TYAMLBlockChompingIndicator : Byte { bciClip, bciStrip, bciKeep };

// Every number and date the library turns into text or back uses these fixed settings, never the locale.
const TFormatSettings& YAMLFormatSettings();

// Virtual inheritance leaves one IYAMLValue and one IInterface inside a node class, however many
// of these interfaces it implements. The price is that static_cast cannot go from this base down
// to a derived interface; narrow with AsMapping, AsSequence and the like, or with an interface
// query.
struct IYAMLValue : virtual IInterface {
  KX_INTERFACE_NOGUID(IYAMLValue)
  virtual String GetComment() = 0;
  virtual void SetComment(const String& text) = 0;
  virtual String GetTag() = 0;
  virtual Ref<IYAMLTagInfo> GetTagInfo() = 0;
  virtual Ref<IYAMLValue> GetParent() = 0;
  virtual String GetRawValue() = 0;
  virtual TYAMLValueType GetValueType() = 0;
  // Declared on the value itself and not just on mappings, so a nested key can be followed without
  // narrowing each step to IYAMLMapping first.
  virtual Ref<IYAMLValue> GetValue(const String& key) = 0;
  virtual Integer GetCount() = 0;
  virtual bool IsNull() = 0;
  virtual bool IsBoolean() = 0;
  virtual bool IsInteger() = 0;
  virtual bool IsFloat() = 0;
  virtual bool IsString() = 0;
  virtual bool IsSequence() = 0;
  virtual bool IsMapping() = 0;
  virtual bool IsSet() = 0;
  // Asks about a group of kinds, as IsNumeric does: neither has a matching entry in
  // TYAMLValueType, so neither can be replaced by comparing GetValueType with one constant.
  virtual bool IsScalar() = 0;
  virtual bool IsAlias() = 0;
  virtual bool IsTimeStamp() = 0;
  virtual bool IsNumeric() = 0;
  virtual bool AsBoolean() = 0;
  // Signed 64 bits. This interface has no unsigned reader, and a UInt64 above 9223372036854775807
  // has no equal in this return type; the ULong members of sequences and mappings cover that
  // range.
  virtual Int64 AsInteger() = 0;
  virtual double AsFloat() = 0;
  virtual Currency AsCurrency() = 0;
  virtual String AsString() = 0;
  virtual Ref<IYAMLSequence> AsSequence() = 0;
  virtual Ref<IYAMLMapping> AsMapping() = 0;
  virtual Ref<IYAMLCollection> AsCollection() = 0;
  virtual Ref<IYAMLSet> AsSet() = 0;
  // Returns the same type as AsUTCDateTime, and a TDateTime carries no zone, so nothing in the
  // result tells the two apart. The caller has to remember which one it asked for.
  virtual TDateTime AsLocalDateTime() = 0;
  virtual TDateTime AsUTCDateTime() = 0;
  virtual String ToString() = 0;
  // Success comes back as the result and the node through the reference parameter, so test the
  // result before using value.
  virtual bool TryGetValue(const String& key, Ref<IYAMLValue>& value) = 0;
  virtual void SetTag(const String& tag) = 0;
  virtual void SetTagInfo(const Ref<IYAMLTagInfo>& info) = 0;
  virtual void ClearTag() = 0;
};

// The common ground of sequences, sets and mappings: code that just clears, comments or queries a
// node can take this type and need not know which of them it holds.
struct IYAMLCollection : virtual IYAMLValue {
  KX_INTERFACE_NOGUID(IYAMLCollection)
  virtual bool GetHasComments() = 0;
  // The collection owns the list; callers edit it in place.
  virtual TStringList* GetComments() = 0;
  // Takes the lines as a const TStrings, so the list that another collection's GetComments returns
  // can be passed straight in and is not edited through this parameter.
  virtual void SetComments(const TStrings* lines) = 0;
  virtual void AddComment(const String& text) = 0;
  virtual void ClearComments() = 0;
  virtual void Clear() = 0;
  virtual Ref<IYAMLSequence> Query(const String& path) = 0;
  // Unlike Query, which hands back a sequence of nodes, this reports by its result whether value
  // may be used.
  virtual bool QuerySingle(const String& path, Ref<IYAMLValue>& value) = 0;
};

struct IYAMLSequence : virtual IYAMLCollection {
  KX_INTERFACE_NOGUID(IYAMLSequence)
  virtual Ref<IYAMLValue> GetItem(Integer index) = 0;
  virtual String GetString(Integer index) = 0;
  // Narrower than the Int64 that AsInteger returns. An Integer ends at 2147483647, so read larger
  // numbers with GetLong or GetULong.
  virtual Integer GetInt(Integer index) = 0;
  virtual Int64 GetLong(Integer index) = 0;
  virtual UInt64 GetULong(Integer index) = 0;
  virtual double GetFloat(Integer index) = 0;
  virtual Currency GetCurrency(Integer index) = 0;
  virtual TDateTime GetDateTime(Integer index) = 0;
  virtual TDateTime GetUtcDateTime(Integer index) = 0;
  virtual bool GetBool(Integer index) = 0;
  virtual Ref<IYAMLSequence> GetArray(Integer index) = 0;
  // Pairs with SetObject. A member spelled GetObject would be renamed by the GetObject macro of
  // the Windows headers in any source that includes them.
  virtual Ref<IYAMLMapping> GetObj(Integer index) = 0;
  virtual void SetString(Integer index, const String& value) = 0;
  virtual void SetInt(Integer index, Integer value) = 0;
  virtual void SetLong(Integer index, Int64 value) = 0;
  virtual void SetULong(Integer index, UInt64 value) = 0;
  virtual void SetFloat(Integer index, double value) = 0;
  virtual void SetCurrency(Integer index, Currency value) = 0;
  virtual void SetDateTime(Integer index, TDateTime value) = 0;
  virtual void SetUtcDateTime(Integer index, TDateTime value) = 0;
  virtual void SetBool(Integer index, bool value) = 0;
  virtual void SetArray(Integer index, const Ref<IYAMLSequence>& value) = 0;
  virtual void SetObject(Integer index, const Ref<IYAMLMapping>& value) = 0;
  // Takes a node the caller already holds, hence no result. The other overloads take a plain value
  // and return its node, for instance to attach a comment to it.
  virtual void AddValue(const Ref<IYAMLValue>& value) = 0;
  // The tag has no default, so a one-argument AddValue call can match just the node overload
  // above. A class that overrides one of these overloads hides the rest, including the inline text
  // helper, for calls made on the class type itself; calls through IYAMLSequence still see them
  // all.
  virtual Ref<IYAMLValue> AddValue(bool value, const String& tag) = 0;
  virtual Ref<IYAMLValue> AddValue(bool value, const Ref<IYAMLTagInfo>& tagInfo) = 0;
  // The static type of the argument picks the overload, so a number's declared type matters as
  // well as its value. A type that matches none of them exactly can make the call ambiguous; cast
  // it first.
  virtual Ref<IYAMLValue> AddValue(Integer value, const String& tag) = 0;
  virtual Ref<IYAMLValue> AddValue(Integer value, const Ref<IYAMLTagInfo>& tagInfo) = 0;
  virtual Ref<IYAMLValue> AddValue(Cardinal value, const String& tag) = 0;
  virtual Ref<IYAMLValue> AddValue(Cardinal value, const Ref<IYAMLTagInfo>& tagInfo) = 0;
  virtual Ref<IYAMLValue> AddValue(Int64 value, const String& tag) = 0;
  virtual Ref<IYAMLValue> AddValue(Int64 value, const Ref<IYAMLTagInfo>& tagInfo) = 0;
  virtual Ref<IYAMLValue> AddValue(UInt64 value, const String& tag) = 0;
  virtual Ref<IYAMLValue> AddValue(UInt64 value, const Ref<IYAMLTagInfo>& tagInfo) = 0;
  // Separate from the double overload because widening loses information: 0.1f as a double is
  // 0.10000000149011612, and from that alone nobody can tell that 0.1 was meant.
  virtual Ref<IYAMLValue> AddValue(float value, const String& tag) = 0;
  virtual Ref<IYAMLValue> AddValue(float value, const Ref<IYAMLTagInfo>& tagInfo) = 0;
  virtual Ref<IYAMLValue> AddValue(double value, const String& tag) = 0;
  virtual Ref<IYAMLValue> AddValue(double value, const Ref<IYAMLTagInfo>& tagInfo) = 0;
  // Has its own name instead of being one more AddValue overload, so currency has to be chosen
  // explicitly; a double given to AddValue stays a double.
  virtual Ref<IYAMLValue> AddCurrencyValue(Currency value, const String& tag) = 0;
  virtual Ref<IYAMLValue> AddCurrencyValue(Currency value, const Ref<IYAMLTagInfo>& tagInfo) = 0;
  virtual Ref<IYAMLValue> AddValue(const String& value, const String& tag) = 0;
  virtual Ref<IYAMLValue> AddValue(const String& value, const Ref<IYAMLTagInfo>& tagInfo) = 0;
  // TDateTime holds no zone, so the flag has to say how to read it. Noon added with true and noon
  // added with false are two different moments wherever local time differs from UTC.
  virtual Ref<IYAMLValue> AddValue(TDateTime value, bool isUTC, const String& tag) = 0;
  virtual Ref<IYAMLValue> AddValue(TDateTime value, bool isUTC, const Ref<IYAMLTagInfo>& tagInfo) = 0;
  // Returns the nested node already typed as a mapping, so the caller can fill it at once without
  // AsMapping. AddSequence and AddSet do the same for their kinds.
  virtual Ref<IYAMLMapping> AddMapping(const String& tag) = 0;
  virtual Ref<IYAMLMapping> AddMapping(const Ref<IYAMLTagInfo>& tagInfo) = 0;
  virtual Ref<IYAMLSequence> AddSequence(const String& tag) = 0;
  virtual Ref<IYAMLSequence> AddSequence(const Ref<IYAMLTagInfo>& tagInfo) = 0;
  virtual Ref<IYAMLSet> AddSet(const String& tag) = 0;
  virtual Ref<IYAMLSet> AddSet(const Ref<IYAMLTagInfo>& tagInfo) = 0;

  // A text literal would otherwise pick the boolean adder.
  Ref<IYAMLValue> AddValue(const Char* value, const String& tag) { return AddValue(String(value), tag); }
};

// Adds no members; it exists so that sets have a type of their own. A set also converts to
// IYAMLSequence, so code that must tell the two apart has to test for the set first.
struct IYAMLSet : virtual IYAMLSequence {
  KX_INTERFACE_NOGUID(IYAMLSet)
};

// Everything but GetKey is addressed by key. To walk a mapping, use GetCount and GetKey for the
// positions and then read each value by its key.
struct IYAMLMapping : virtual IYAMLCollection {
  KX_INTERFACE_NOGUID(IYAMLMapping)
  virtual String GetKey(Integer index) = 0;
  virtual String GetObjectString(const String& key) = 0;
  virtual Integer GetObjectInt(const String& key) = 0;
  virtual Int64 GetObjectLong(const String& key) = 0;
  virtual UInt64 GetObjectULong(const String& key) = 0;
  virtual double GetObjectFloat(const String& key) = 0;
  virtual Currency GetObjectCurrency(const String& key) = 0;
  virtual TDateTime GetObjectDateTime(const String& key) = 0;
  virtual TDateTime GetObjectUtcDateTime(const String& key) = 0;
  virtual bool GetObjectBool(const String& key) = 0;
  virtual Ref<IYAMLSequence> GetArray(const String& key) = 0;
  virtual Ref<IYAMLMapping> GetObj(const String& key) = 0;
  virtual void SetObjectString(const String& key, const String& value) = 0;
  virtual void SetObjectInt(const String& key, Integer value) = 0;
  virtual void SetObjectLong(const String& key, Int64 value) = 0;
  virtual void SetObjectULong(const String& key, UInt64 value) = 0;
  virtual void SetObjectFloat(const String& key, double value) = 0;
  virtual void SetObjectCurrency(const String& key, Currency value) = 0;
  virtual void SetObjectDateTime(const String& key, TDateTime value) = 0;
  virtual void SetObjectUtcDateTime(const String& key, TDateTime value) = 0;
  virtual void SetObjectBool(const String& key, bool value) = 0;
  virtual void SetArray(const String& key, const Ref<IYAMLSequence>& value) = 0;
  virtual void SetObject(const String& key, const Ref<IYAMLMapping>& value) = 0;
  // One call covers both a new and an existing key, and the node comes back in either case. Call
  // ContainsKey beforehand if replacing a value would be wrong.
  virtual Ref<IYAMLValue> AddOrSetValue(const String& key, bool value, const String& tag) = 0;
  virtual Ref<IYAMLValue> AddOrSetValue(const String& key, bool value, const Ref<IYAMLTagInfo>& tagInfo) = 0;
  virtual Ref<IYAMLValue> AddOrSetValue(const String& key, Integer value, const String& tag) = 0;
  virtual Ref<IYAMLValue> AddOrSetValue(const String& key, Integer value, const Ref<IYAMLTagInfo>& tagInfo) = 0;
  virtual Ref<IYAMLValue> AddOrSetValue(const String& key, Cardinal value, const String& tag) = 0;
  virtual Ref<IYAMLValue> AddOrSetValue(const String& key, Cardinal value, const Ref<IYAMLTagInfo>& tagInfo) = 0;
  virtual Ref<IYAMLValue> AddOrSetValue(const String& key, Int64 value, const String& tag) = 0;
  virtual Ref<IYAMLValue> AddOrSetValue(const String& key, Int64 value, const Ref<IYAMLTagInfo>& tagInfo) = 0;
  virtual Ref<IYAMLValue> AddOrSetValue(const String& key, UInt64 value, const String& tag) = 0;
  virtual Ref<IYAMLValue> AddOrSetValue(const String& key, UInt64 value, const Ref<IYAMLTagInfo>& tagInfo) = 0;
  virtual Ref<IYAMLValue> AddOrSetValue(const String& key, float value, const String& tag) = 0;
  virtual Ref<IYAMLValue> AddOrSetValue(const String& key, float value, const Ref<IYAMLTagInfo>& tagInfo) = 0;
  virtual Ref<IYAMLValue> AddOrSetValue(const String& key, double value, const String& tag) = 0;
  virtual Ref<IYAMLValue> AddOrSetValue(const String& key, double value, const Ref<IYAMLTagInfo>& tagInfo) = 0;
  virtual Ref<IYAMLValue> AddOrSetCurrencyValue(const String& key, Currency value, const String& tag) = 0;
  virtual Ref<IYAMLValue> AddOrSetCurrencyValue(const String& key, Currency value,
                                                const Ref<IYAMLTagInfo>& tagInfo) = 0;
  virtual Ref<IYAMLValue> AddOrSetValue(const String& key, const String& value, const String& tag) = 0;
  virtual Ref<IYAMLValue> AddOrSetValue(const String& key, const String& value,
                                        const Ref<IYAMLTagInfo>& tagInfo) = 0;
  virtual Ref<IYAMLValue> AddOrSetValue(const String& key, TDateTime value, bool isUTC, const String& tag) = 0;
  virtual Ref<IYAMLValue> AddOrSetValue(const String& key, TDateTime value, bool isUTC,
                                        const Ref<IYAMLTagInfo>& tagInfo) = 0;
  virtual Ref<IYAMLSequence> AddOrSetSequence(const String& key, const String& tag) = 0;
  virtual Ref<IYAMLSequence> AddOrSetSequence(const String& key, const Ref<IYAMLTagInfo>& tagInfo) = 0;
  virtual Ref<IYAMLMapping> AddOrSetMapping(const String& key, const String& tag) = 0;
  virtual Ref<IYAMLMapping> AddOrSetMapping(const String& key, const Ref<IYAMLTagInfo>& tagInfo) = 0;
  virtual Ref<IYAMLSet> AddOrSetSet(const String& key, const String& tag) = 0;
  virtual Ref<IYAMLSet> AddOrSetSet(const String& key, const Ref<IYAMLTagInfo>& tagInfo) = 0;
  virtual bool ContainsKey(const String& key) = 0;
  virtual bool Contains(const String& key) = 0;

  // A text literal would otherwise pick the boolean adder.
  Ref<IYAMLValue> AddOrSetValue(const String& key, const Char* value, const String& tag) {
    // The explicit String selects the virtual text overload. Passing value on as it is would pick
    // this same function again and recurse without end.
    return AddOrSetValue(key, String(value), tag);
  }
};

// Inside the library only: the parser's insert of a ready node and the merge key.
struct IYAMLMappingPrivate : virtual IInterface {
  KX_INTERFACE_NOGUID(IYAMLMappingPrivate)
  virtual void AddOrSetValue(const String& key, const Ref<IYAMLValue>& value) = 0;
  // The source is taken through the public interface, so it need not offer this private one
  // itself.
  virtual void MergeMapping(const Ref<IYAMLMapping>& source) = 0;
};

// Major and minor are separate integers and have to be compared as a pair: 1.10 comes after 1.9,
// which a single decimal number would get wrong.
struct IYAMLVersionDirective : virtual IInterface {
  KX_INTERFACE_NOGUID(IYAMLVersionDirective)
  virtual Integer GetMajor() = 0;
  virtual Integer GetMinor() = 0;
  virtual String ToString() = 0;
  virtual bool IsCompatible(const Ref<IYAMLVersionDirective>& other) = 0;
};

// For the directive %TAG !e! tag:demo: the handle is !e! and the prefix is tag:demo:, so that
// !e!point in the text stands for tag:demo:point.
struct IYAMLTagDirective : virtual IInterface {
  KX_INTERFACE_NOGUID(IYAMLTagDirective)
  virtual String GetHandle() = 0;
  virtual String GetPrefix() = 0;
  virtual String ToString() = 0;
};

using TYAMLTagDirectiveList = std::vector<Ref<IYAMLTagDirective>>;

struct IYAMLParserOptions : virtual IInterface {
  KX_INTERFACE_NOGUID(IYAMLParserOptions)
  virtual TYAMLDuplicateKeyBehavior GetDuplicateKeyBehavior() = 0;
  virtual void SetDuplicateKeyBehavior(TYAMLDuplicateKeyBehavior value) = 0;
  virtual bool GetJSONMode() = 0;
  virtual void SetJSONMode(bool value) = 0;
};

struct IYAMLEmitOptions : virtual IInterface {
  KX_INTERFACE_NOGUID(IYAMLEmitOptions)
  virtual TYAMLOutputFormat GetFormat() = 0;
  virtual void SetFormat(TYAMLOutputFormat value) = 0;
  virtual Integer GetIndentSize() = 0;
  // Takes a Cardinal although the getter returns an Integer, so a negative argument is converted
  // before the call: -1 arrives as 4294967295. SetMaxLineLength has the same signature.
  virtual void SetIndentSize(Cardinal value) = 0;
  virtual bool GetQuoteStrings() = 0;
  virtual void SetQuoteStrings(bool value) = 0;
  virtual bool GetEmitDocumentMarkers() = 0;
  virtual void SetEmitDocumentMarkers(bool value) = 0;
  virtual Integer GetMaxLineLength() = 0;
  virtual void SetMaxLineLength(Cardinal value) = 0;
  virtual TEncoding* GetEncoding() = 0;
  // A standard encoding is shared and never freed; any other one is owned by the options objects that
  // refer to it and freed with the last of them.
  virtual void SetEncoding(TEncoding* value) = 0;
  virtual bool GetWriteBOM() = 0;
  virtual void SetWriteBOM(bool value) = 0;
  virtual bool GetEmitTags() = 0;
  virtual void SetEmitTags(bool value) = 0;
  virtual bool GetEmitExplicitNull() = 0;
  virtual void SetEmitExplicitNull(bool value) = 0;
  virtual bool GetEmitTagDirectives() = 0;
  virtual void SetEmitTagDirectives(bool value) = 0;
  virtual bool GetEmitYAMLDirective() = 0;
  virtual void SetEmitYAMLDirective(bool value) = 0;
  virtual bool GetPrettyPrint() = 0;
  virtual void SetPrettyPrint(bool value) = 0;
  virtual TYAMLBlockScalarStyle GetBlockScalarStyle() = 0;
  virtual void SetBlockScalarStyle(TYAMLBlockScalarStyle value) = 0;
  virtual TYAMLBlockChompingIndicator GetBlockChompingIndicator() = 0;
  virtual void SetBlockChompingIndicator(TYAMLBlockChompingIndicator value) = 0;
  // Setters change the object for everyone who holds a reference to it. Clone first when a single
  // write needs different settings, above all when starting from the shared defaults.
  virtual Ref<IYAMLEmitOptions> Clone() = 0;
};

struct IYAMLDocument : virtual IInterface {
  KX_INTERFACE_NOGUID(IYAMLDocument)
  virtual Ref<IYAMLVersionDirective> GetVersion() = 0;
  virtual Ref<IYAMLEmitOptions> GetOptions() = 0;
  virtual Ref<IYAMLValue> GetRoot() = 0;
  // The root need not be a collection, as the scalar and null tests below show, so ask before
  // narrowing the document with AsMapping, AsSequence or AsSet.
  virtual bool GetIsMapping() = 0;
  virtual bool GetIsSequence() = 0;
  virtual bool GetIsSet() = 0;
  virtual bool GetIsScalar() = 0;
  virtual bool GetIsNull() = 0;
  // Created empty on first call; callers may edit it.
  virtual TYAMLTagDirectiveList& GetTagDirectives() = 0;
  virtual Ref<IYAMLMapping> AsMapping() = 0;
  virtual Ref<IYAMLSequence> AsSequence() = 0;
  virtual Ref<IYAMLSet> AsSet() = 0;
  virtual Ref<IYAMLSequence> Query(const String& path) = 0;
  virtual bool QuerySingle(const String& path, Ref<IYAMLValue>& value) = 0;
  // YAML with the document's own options; the file is replaced only by a complete write.
  virtual void WriteToFile(const String& fileName) = 0;
  virtual String ToYAMLString() = 0;
};

using TYAMLDocumentArray = std::vector<Ref<IYAMLDocument>>;

// The library's entry points: loading and writing YAML and JSON, and the shared default options.
class TYAML {
 public:
  // Returns a document and not a bare node: fill it through AsMapping, then call ToYAMLString or
  // WriteToFile on the document.
  static Ref<IYAMLDocument> CreateMapping();
  static Ref<IYAMLDocument> CreateSequence();
  static Ref<IYAMLDocument> CreateSet();
  static Ref<IYAMLParserOptions> CreateParserOptions();
  static Ref<IYAMLEmitOptions> CreateWriterOptions();
  // The shared object, unlike the result of CreateParserOptions: a setter called on it reaches the
  // other users of the defaults as well. The same holds for DefaultWriterOptions and
  // CreateWriterOptions.
  static Ref<IYAMLParserOptions> DefaultParserOptions();
  static Ref<IYAMLEmitOptions> DefaultWriterOptions();

  static Ref<IYAMLDocument> LoadFromString(const String& text, const Ref<IYAMLParserOptions>& options = nullptr);
  static Ref<IYAMLDocument> LoadFromStream(TStream* stream, const Ref<IYAMLParserOptions>& options = nullptr);
  static Ref<IYAMLDocument> LoadFromFile(const String& fileName, const Ref<IYAMLParserOptions>& options = nullptr);
  // A YAML text can hold several documents separated by lines of three dashes; the LoadAll
  // functions return an array for that case, where the plain Load functions return a single
  // document.
  static TYAMLDocumentArray LoadAllFromString(const String& text, const Ref<IYAMLParserOptions>& options = nullptr);
  static TYAMLDocumentArray LoadAllFromStream(TStream* stream, const Ref<IYAMLParserOptions>& options = nullptr);
  static TYAMLDocumentArray LoadAllFromFile(const String& fileName, const Ref<IYAMLParserOptions>& options = nullptr);

  // Only the overloads for a bare node accept options, because a document carries its own in
  // GetOptions. Passing a document's root here therefore leaves the document's options out of the
  // call.
  static String WriteToString(const Ref<IYAMLValue>& value, const Ref<IYAMLEmitOptions>& options = nullptr);
  static String WriteToString(const Ref<IYAMLDocument>& document);
  static String WriteToString(const TYAMLDocumentArray& documents);
  static void WriteToStream(const Ref<IYAMLValue>& value, TStream* stream, const Ref<IYAMLEmitOptions>& options = nullptr);
  static void WriteToStream(const Ref<IYAMLDocument>& document, TStream* stream);
  static void WriteToStream(const TYAMLDocumentArray& documents, TStream* stream);
  static void WriteToFile(const Ref<IYAMLValue>& value, const String& fileName,
                          const Ref<IYAMLEmitOptions>& options = nullptr);
  static void WriteToFile(const Ref<IYAMLDocument>& document, const String& fileName);
  static void WriteToFile(const TYAMLDocumentArray& documents, const String& fileName);

  // JSON has no syntax for comments, tags or anchors, so a tree that uses them cannot be rebuilt
  // completely from this output.
  static String WriteToJSONString(const Ref<IYAMLValue>& value, const Ref<IYAMLEmitOptions>& options = nullptr);
  static String WriteToJSONString(const Ref<IYAMLDocument>& document);
  static String WriteToJSONString(const TYAMLDocumentArray& documents);
  static void WriteToJSONStream(const Ref<IYAMLValue>& value, TStream* stream,
                                const Ref<IYAMLEmitOptions>& options = nullptr);
  static void WriteToJSONStream(const Ref<IYAMLDocument>& document, TStream* stream);
  static void WriteToJSONStream(const TYAMLDocumentArray& documents, TStream* stream);
  static void WriteToJSONFile(const Ref<IYAMLValue>& value, const String& fileName,
                              const Ref<IYAMLEmitOptions>& options = nullptr);
  static void WriteToJSONFile(const Ref<IYAMLDocument>& document, const String& fileName);
  static void WriteToJSONFile(const TYAMLDocumentArray& documents, const String& fileName);
};

}  // namespace Kestrix
