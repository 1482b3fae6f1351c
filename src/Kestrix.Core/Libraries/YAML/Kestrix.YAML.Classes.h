// The classes of the YAML and JSON value model: scalars, sequences, sets, mappings, documents, directives
// and the option objects.
#pragma once

#include <memory>

#include "Libraries/YAML/Kestrix.YAML.h"

namespace Kestrix {

// Only pointers to the collection are needed before its definition, in TYAMLParentCell and
// TYAMLParentLink, so a forward declaration is enough.
class TYAMLCollection;
// Stays incomplete in this header. FExtra in TYAMLValue is a unique_ptr to it, and a unique_ptr
// can only delete a complete type, so the constructors and destructor of TYAMLValue must be
// defined where the full struct is visible, not inline here.
struct TYAMLNodeExtra;

// The node pool, which also holds the collections' small arrays.
void* YAMLPoolAllocate(size_t size);
// The caller has to hand back the same byte count it asked for. The allocator below does so by
// computing n * sizeof(T) on both sides.
void YAMLPoolFree(void* block, size_t size) noexcept;

// Stateless adapter that lets std::vector draw its array from the node pool. Since it holds no
// data, one instance can release what another allocated, and a moved vector can hand over its
// buffer instead of copying elements.
template <class T>
struct TYAMLPoolAllocator {
  using value_type = T;
  TYAMLPoolAllocator() noexcept = default;
  // Containers may rebind the allocator to another element type. There is no state to carry over,
  // so the argument is ignored.
  template <class U>
  TYAMLPoolAllocator(const TYAMLPoolAllocator<U>&) noexcept {}
  // Turns an element count into bytes: four elements of 8 bytes ask the pool for 32. The product
  // is not checked here, because a vector rejects lengths beyond its max_size before it allocates.
  T* allocate(size_t n) { return static_cast<T*>(YAMLPoolAllocate(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { YAMLPoolFree(p, n * sizeof(T)); }
  // Must stay true for every pair while all instances share one pool. A container that sees
  // unequal allocators on move assignment has to move its elements one by one.
  template <class U>
  bool operator==(const TYAMLPoolAllocator<U>&) const noexcept {
    return true;
  }
};

// Shared by a collection and every value that names it as parent; emptied when the collection dies, so a
// parent link never dangles, also for values the collection handed out without storing them.
struct TYAMLParentCell {
  // Starts at one for the creator of the cell, and each TYAMLParentLink adds one more. A
  // collection with three linked children thus has a count of four, and the cell outlives the
  // collection while a child still points at it.
  std::atomic<Integer> Refs{1};
  // A plain pointer that does not keep the collection alive. Collections hold their children by
  // counted Ref, so a counted pointer back up would form a cycle and the tree would never be
  // released.
  TYAMLCollection* Target;
  explicit TYAMLParentCell(TYAMLCollection* target) : Target(target) {}
  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size) noexcept;
};

// Counted handle on a TYAMLParentCell, held by each value as its link upwards. It keeps the cell
// alive but not the collection behind it, so every use has to go through Target() and be ready for
// null.
class TYAMLParentLink {
 public:
  // An empty link is the state of a value without a parent, such as a root.
  TYAMLParentLink() = default;
  // A null cell gives an empty link. Relaxed order is enough for the increment because the caller
  // already has a live cell; only giving up the last reference needs ordering against other
  // threads.
  explicit TYAMLParentLink(TYAMLParentCell* cell) : FCell(cell) {
    if (FCell) FCell->Refs.fetch_add(1, std::memory_order_relaxed);
  }
  // A memberwise copy would duplicate FCell without raising Refs, and the two destructors would
  // then drop the same count twice. Deleting the copy also means there is no implicit move.
  TYAMLParentLink(const TYAMLParentLink&) = delete;
  TYAMLParentLink& operator=(const TYAMLParentLink&) = delete;
  ~TYAMLParentLink() { Reset(); }
  // Runs a second time when a value whose parent was cleared is destroyed, so it has to leave the
  // link empty and accept an empty one.
  void Reset();
  // Null has two causes: the link has no cell, or the cell is still there but its collection is
  // gone. The pointer carries no reference, so it is good only while something else keeps the
  // collection alive.
  TYAMLCollection* Target() const { return FCell ? FCell->Target : nullptr; }

 private:
  TYAMLParentCell* FCell = nullptr;
};

// Base of every node. It holds a type, the raw text and a link to the parent, and the As...
// methods are the typed way to read it. The interface base is virtual, which rules out static_cast
// from IYAMLValue down to this class; going from an interface to the concrete node takes a
// dynamic_cast.
class TYAMLValue : public TInterfacedObject, public virtual IYAMLValue {
 public:
  // A parent link needs a cell, and only a TYAMLCollection has one, so a parent given as an
  // interface must first be resolved to its concrete collection. The overloads with a
  // TYAMLCollection pointer skip that step. The raw text comes by value so that it can be moved
  // into the node.
  TYAMLValue(const Ref<IYAMLValue>& parent, TYAMLValueType valueType, String rawValue, const String& tag);
  TYAMLValue(const Ref<IYAMLValue>& parent, TYAMLValueType valueType, String rawValue,
             const Ref<IYAMLTagInfo>& tagInfo);
  // The library's own path: the parent is a collection already at hand.
  TYAMLValue(TYAMLCollection* parent, TYAMLValueType valueType, String rawValue, const String& tag);
  TYAMLValue(TYAMLCollection* parent, TYAMLValueType valueType, String rawValue, const Ref<IYAMLTagInfo>& tagInfo);
  ~TYAMLValue() override;
  static Ref<IYAMLValue> CreateNull();
  // Nodes come from a pool of their own: a tree is a great many small objects made and freed together.
  static void* operator new(size_t size);
  // Because the destructor is virtual, the language passes the size of the object's real class
  // here, even when a mapping or set is deleted through a base pointer. That keeps the size equal
  // to the one given to operator new.
  static void operator delete(void* block, size_t size) noexcept;

  String GetComment() override;
  void SetComment(const String& text) override;
  String GetTag() override;
  Ref<IYAMLTagInfo> GetTagInfo() override;
  Ref<IYAMLValue> GetParent() override;
  String GetRawValue() override { return FRawValue; }
  TYAMLValueType GetValueType() override { return FValueType; }
  Ref<IYAMLValue> GetValue(const String& key) override;
  // Right for scalars, which have no children; sequences and mappings override it with the length
  // of their storage.
  Integer GetCount() override { return 0; }
  bool IsNull() override { return FValueType == TYAMLValueType::vtNull; }
  bool IsBoolean() override { return FValueType == TYAMLValueType::vtBoolean; }
  bool IsInteger() override { return FValueType == TYAMLValueType::vtInteger; }
  bool IsFloat() override { return FValueType == TYAMLValueType::vtFloat; }
  bool IsString() override { return FValueType == TYAMLValueType::vtString; }
  bool IsSequence() override { return FValueType == TYAMLValueType::vtSequence; }
  bool IsMapping() override { return FValueType == TYAMLValueType::vtMapping; }
  bool IsSet() override { return FValueType == TYAMLValueType::vtSet; }
  bool IsScalar() override;
  bool IsAlias() override { return FValueType == TYAMLValueType::vtAlias; }
  bool IsTimeStamp() override { return FValueType == TYAMLValueType::vtTimestamp; }
  // Looks at the node's type and not at its text: a vtString node with the text 12 is not numeric.
  bool IsNumeric() override { return IsInteger() || IsFloat(); }
  bool AsBoolean() override;
  Int64 AsInteger() override;
  double AsFloat() override;
  Currency AsCurrency() override;
  String AsString() override;
  Ref<IYAMLSequence> AsSequence() override;
  Ref<IYAMLMapping> AsMapping() override;
  Ref<IYAMLCollection> AsCollection() override;
  Ref<IYAMLSet> AsSet() override;
  TDateTime AsLocalDateTime() override;
  TDateTime AsUTCDateTime() override;
  String ToString() override;
  bool TryGetValue(const String& key, Ref<IYAMLValue>& value) override;
  void SetTag(const String& tag) override;
  void SetTagInfo(const Ref<IYAMLTagInfo>& info) override;
  void ClearTag() override;

  // Decided by the stored type and not by the C++ class, so it needs no cast. An alias node has
  // type vtAlias and therefore does not count as a collection.
  bool IsCollection() const {
    return FValueType == TYAMLValueType::vtSequence || FValueType == TYAMLValueType::vtMapping ||
           FValueType == TYAMLValueType::vtSet;
  }
  bool IsTaggedAs(const String& name);
  Ref<IYAMLValue> FindRoot();
  virtual Ref<IYAMLValue> GetNodes(Integer index);
  // What the Part's private interface does: the value reports no parent from now on.
  void ClearParent() { FParentLink.Reset(); }
  // Unlike GetParent it takes no reference. The result is null once the parent was cleared or has
  // died, so test it before use and do not keep it.
  TYAMLCollection* ParentCollection() const { return FParentLink.Target(); }
  // Refers to the node's own string without copying, so it must not be kept longer than the node;
  // GetRawValue gives an independent copy.
  const String& RawValue() const { return FRawValue; }
  TYAMLValueType ValueType() const { return FValueType; }

 protected:
  void ApplyTagConversion();
  // Returns a reference and so cannot express absence. To ask whether a node has a tag or comment
  // at all, test FExtra, which is null for plain nodes.
  TYAMLNodeExtra& Extra();

  TYAMLValueType FValueType;
  // Scalars are kept as text whatever their type. Native values should enter in the form
  // TYAMLCanonical gives, so that a boolean is stored as true or false.
  String FRawValue;
  // Cannot be copied, which makes the nodes themselves non-copyable; duplicating a tree means
  // building new nodes with their own links.
  TYAMLParentLink FParentLink;
  // Tag, tag information and comments, only for the nodes that have any.
  std::unique_ptr<TYAMLNodeExtra> FExtra;
};

// Common layer of sequences, sets and mappings. It adds comment lines, path queries and the cell
// that children link to, but stores no children itself; each subclass keeps its own.
class TYAMLCollection : public TYAMLValue, public virtual IYAMLCollection {
 public:
  using TYAMLValue::TYAMLValue;
  ~TYAMLCollection() override;

  bool GetHasComments() override;
  TStringList* GetComments() override;
  void SetComments(const TStrings* lines) override;
  void AddComment(const String& text) override;
  void ClearComments() override;
  // Nothing to do at this level, since the children live in the subclasses. A new kind of
  // collection has to override it.
  void Clear() override {}
  Ref<IYAMLSequence> Query(const String& path) override;
  bool QuerySingle(const String& path, Ref<IYAMLValue>& value) override;

  // The cell the children's parent links share; made when the first child names this collection.
  TYAMLParentCell* SelfCell();

 protected:
  // Null until a value names this collection as parent, which spares childless collections the
  // allocation. It is a raw pointer that stands for one of the cell's counts, so nothing releases
  // it automatically: the destructor has to empty Target first and then give up the count.
  TYAMLParentCell* FSelfCell = nullptr;
};

// Ordered list of nodes. AddNode is the virtual point where a subclass can apply its own rule, and
// AddParsed goes through it; AppendMatch deliberately writes to FItems directly. Code that adds
// another way in has to choose between the two paths.
class TYAMLSequence : public TYAMLCollection, public virtual IYAMLSequence {
 public:
  TYAMLSequence(const Ref<IYAMLValue>& parent, const String& tag);
  TYAMLSequence(const Ref<IYAMLValue>& parent, const Ref<IYAMLTagInfo>& tagInfo);
  TYAMLSequence(TYAMLCollection* parent, const String& tag);
  TYAMLSequence(TYAMLCollection* parent, const Ref<IYAMLTagInfo>& tagInfo);
  ~TYAMLSequence() override;

  // A list of query results: releasing it leaves its items' parents alone.
  static Ref<TYAMLSequence> CreateMatchList(const Ref<IYAMLValue>& root);

  // While the TYAMLSequence part of a set is being constructed, a virtual call still resolves to
  // this version and yields vtSequence, so a constructor cannot use it to learn the final type.
  virtual TYAMLValueType GetNodeValueType() { return TYAMLValueType::vtSequence; }
  Integer GetCount() override { return static_cast<Integer>(FItems.size()); }
  // Gives positional access through the base class, so code that walks a tree by index need not
  // know which collection it has.
  Ref<IYAMLValue> GetNodes(Integer index) override { return GetItem(index); }
  Ref<IYAMLValue> GetValue(const String& key) override;
  bool TryGetValue(const String& key, Ref<IYAMLValue>& value) override;
  void Clear() override;

  Ref<IYAMLValue> GetItem(Integer index) override;
  String GetString(Integer index) override;
  Integer GetInt(Integer index) override;
  Int64 GetLong(Integer index) override;
  UInt64 GetULong(Integer index) override;
  double GetFloat(Integer index) override;
  Currency GetCurrency(Integer index) override;
  TDateTime GetDateTime(Integer index) override;
  TDateTime GetUtcDateTime(Integer index) override;
  bool GetBool(Integer index) override;
  Ref<IYAMLSequence> GetArray(Integer index) override;
  Ref<IYAMLMapping> GetObj(Integer index) override;
  void SetString(Integer index, const String& value) override;
  void SetInt(Integer index, Integer value) override;
  void SetLong(Integer index, Int64 value) override;
  void SetULong(Integer index, UInt64 value) override;
  void SetFloat(Integer index, double value) override;
  void SetCurrency(Integer index, Currency value) override;
  void SetDateTime(Integer index, TDateTime value) override;
  void SetUtcDateTime(Integer index, TDateTime value) override;
  void SetBool(Integer index, bool value) override;
  void SetArray(Integer index, const Ref<IYAMLSequence>& value) override;
  void SetObject(Integer index, const Ref<IYAMLMapping>& value) override;
  // Accepts any implementation of the interface, while FItems stores TYAMLValue, so the concrete
  // object has to be recovered from the interface before it can be stored.
  void AddValue(const Ref<IYAMLValue>& value) override;
  Ref<IYAMLValue> AddValue(bool value, const String& tag) override;
  Ref<IYAMLValue> AddValue(bool value, const Ref<IYAMLTagInfo>& tagInfo) override;
  Ref<IYAMLValue> AddValue(Integer value, const String& tag) override;
  Ref<IYAMLValue> AddValue(Integer value, const Ref<IYAMLTagInfo>& tagInfo) override;
  Ref<IYAMLValue> AddValue(Cardinal value, const String& tag) override;
  Ref<IYAMLValue> AddValue(Cardinal value, const Ref<IYAMLTagInfo>& tagInfo) override;
  Ref<IYAMLValue> AddValue(Int64 value, const String& tag) override;
  Ref<IYAMLValue> AddValue(Int64 value, const Ref<IYAMLTagInfo>& tagInfo) override;
  Ref<IYAMLValue> AddValue(UInt64 value, const String& tag) override;
  Ref<IYAMLValue> AddValue(UInt64 value, const Ref<IYAMLTagInfo>& tagInfo) override;
  Ref<IYAMLValue> AddValue(float value, const String& tag) override;
  Ref<IYAMLValue> AddValue(float value, const Ref<IYAMLTagInfo>& tagInfo) override;
  Ref<IYAMLValue> AddValue(double value, const String& tag) override;
  Ref<IYAMLValue> AddValue(double value, const Ref<IYAMLTagInfo>& tagInfo) override;
  Ref<IYAMLValue> AddCurrencyValue(Currency value, const String& tag) override;
  Ref<IYAMLValue> AddCurrencyValue(Currency value, const Ref<IYAMLTagInfo>& tagInfo) override;
  Ref<IYAMLValue> AddValue(const String& value, const String& tag) override;
  Ref<IYAMLValue> AddValue(const String& value, const Ref<IYAMLTagInfo>& tagInfo) override;
  Ref<IYAMLValue> AddValue(TDateTime value, bool isUTC, const String& tag) override;
  Ref<IYAMLValue> AddValue(TDateTime value, bool isUTC, const Ref<IYAMLTagInfo>& tagInfo) override;
  Ref<IYAMLMapping> AddMapping(const String& tag) override;
  Ref<IYAMLMapping> AddMapping(const Ref<IYAMLTagInfo>& tagInfo) override;
  Ref<IYAMLSequence> AddSequence(const String& tag) override;
  Ref<IYAMLSequence> AddSequence(const Ref<IYAMLTagInfo>& tagInfo) override;
  Ref<IYAMLSet> AddSet(const String& tag) override;
  Ref<IYAMLSet> AddSet(const Ref<IYAMLTagInfo>& tagInfo) override;
  using IYAMLSequence::AddValue;

  // The walk of path queries.
  TYAMLValue* ItemAt(Integer index) const { return FItems[static_cast<size_t>(index)].get(); }
  // The parser's add: a value of this library, so no cast; a set still applies its rule.
  void AddParsed(Ref<TYAMLValue> value) { AddNode(std::move(value)); }
  // A match list takes its nodes as they come, without the set rule; the count is taken directly, not through
  // the interface (a query appends a great many).
  void AppendMatch(TYAMLValue* value) {
    // Adopt takes over a count that already exists, so the increment must come first; without it
    // the list would later release a reference that belongs to the tree. A node held once by its
    // parent goes to two here and back to one when the list is released. The node's parent link is
    // not touched.
    value->TInterfacedObject::_AddRef();
    FItems.push_back(Ref<TYAMLValue>::Adopt(value));
  }

 protected:
  // The set's rule runs here; the sequence appends.
  virtual void AddNode(Ref<TYAMLValue> value);
  // Returns a reference, so it has no way to answer a bad index with null. ItemAt, by contrast,
  // indexes FItems directly and needs 0 <= index < GetCount().
  TYAMLValue& CheckedItem(Integer index);
  void Replace(Integer index, Ref<TYAMLValue> value);
  // One body for both ways of tagging: Tag is either the tag text or the tag information. The raw
  // text must already be in its final form. The template is only declared here, so it can be used
  // only where its definition is visible.
  template <class Tag>
  Ref<IYAMLValue> AddScalar(TYAMLValueType type, String raw, const Tag& tag);

  // Counted references in document order, so an item that a caller still holds survives removal
  // from the list.
  std::vector<Ref<TYAMLValue>, TYAMLPoolAllocator<Ref<TYAMLValue>>> FItems;
  // An ordinary sequence is the parent of its items, but a match list only refers to nodes that
  // belong to other collections. Without this flag, releasing a query result would cut those nodes
  // off from their real parents.
  bool FIsMatchList = false;
};

// A sequence whose members are also recorded in FValues, so that repeated members can be
// recognised by their folded text while FItems keeps the order. The two stores have to change
// together. Although the class derives from TYAMLSequence, a node of type vtSet answers true to
// IsSet and false to IsSequence.
class TYAMLSet : public TYAMLSequence, public virtual IYAMLSet {
 public:
  TYAMLSet(const Ref<IYAMLValue>& parent, const String& tag);
  TYAMLSet(const Ref<IYAMLValue>& parent, const Ref<IYAMLTagInfo>& tagInfo);
  TYAMLSet(TYAMLCollection* parent, const String& tag);
  TYAMLSet(TYAMLCollection* parent, const Ref<IYAMLTagInfo>& tagInfo);
  // Has to be defined where TMembers is complete, because FValues deletes it.
  ~TYAMLSet() override;
  TYAMLValueType GetNodeValueType() override { return TYAMLValueType::vtSet; }
  // Declaring this one overload hides all inherited AddValue overloads by name, which is why the
  // using-declaration below brings them back.
  void AddValue(const Ref<IYAMLValue>& value) override;
  // The inherited version knows nothing of FValues. If the recorded texts stayed behind after the
  // items went, a former member would still look present and could not be added again.
  void Clear() override;
  using TYAMLSequence::AddValue;

 protected:
  // AddParsed reaches this override by virtual dispatch, so parsed members meet the same rule as
  // members added by other callers of AddNode.
  void AddNode(Ref<TYAMLValue> value) override;

 private:
  struct TMembers;
  std::unique_ptr<TMembers> FValues;  // the folded member texts
};

// Ordered dictionary. FEntries holds the pairs in insertion order, Find turns a key into a
// position in it, and KeyAt and ValueAt read that position. FIndex only speeds up Find and holds
// no data of its own, so it can be rebuilt from FEntries at any time.
class TYAMLMapping : public TYAMLCollection, public virtual IYAMLMapping, public IYAMLMappingPrivate {
 public:
  TYAMLMapping(const Ref<IYAMLValue>& parent, const String& tag);
  TYAMLMapping(const Ref<IYAMLValue>& parent, const Ref<IYAMLTagInfo>& tagInfo);
  TYAMLMapping(TYAMLCollection* parent, const String& tag);
  TYAMLMapping(TYAMLCollection* parent, const Ref<IYAMLTagInfo>& tagInfo);
  ~TYAMLMapping() override;

  Integer GetCount() override { return static_cast<Integer>(FEntries.size()); }
  Ref<IYAMLValue> GetNodes(Integer index) override;
  Ref<IYAMLValue> GetValue(const String& key) override;
  bool TryGetValue(const String& key, Ref<IYAMLValue>& value) override;
  // FIndex holds positions in FEntries, so both must be emptied together; leftover slots would
  // point past the end.
  void Clear() override;

  // Takes a position in insertion order, counted from zero, the same numbering GetNodes uses.
  String GetKey(Integer index) override;
  String GetObjectString(const String& key) override;
  Integer GetObjectInt(const String& key) override;
  Int64 GetObjectLong(const String& key) override;
  UInt64 GetObjectULong(const String& key) override;
  double GetObjectFloat(const String& key) override;
  Currency GetObjectCurrency(const String& key) override;
  TDateTime GetObjectDateTime(const String& key) override;
  TDateTime GetObjectUtcDateTime(const String& key) override;
  bool GetObjectBool(const String& key) override;
  Ref<IYAMLSequence> GetArray(const String& key) override;
  Ref<IYAMLMapping> GetObj(const String& key) override;
  void SetObjectString(const String& key, const String& value) override;
  void SetObjectInt(const String& key, Integer value) override;
  void SetObjectLong(const String& key, Int64 value) override;
  void SetObjectULong(const String& key, UInt64 value) override;
  void SetObjectFloat(const String& key, double value) override;
  void SetObjectCurrency(const String& key, Currency value) override;
  void SetObjectDateTime(const String& key, TDateTime value) override;
  void SetObjectUtcDateTime(const String& key, TDateTime value) override;
  void SetObjectBool(const String& key, bool value) override;
  void SetArray(const String& key, const Ref<IYAMLSequence>& value) override;
  void SetObject(const String& key, const Ref<IYAMLMapping>& value) override;
  Ref<IYAMLValue> AddOrSetValue(const String& key, bool value, const String& tag) override;
  Ref<IYAMLValue> AddOrSetValue(const String& key, bool value, const Ref<IYAMLTagInfo>& tagInfo) override;
  Ref<IYAMLValue> AddOrSetValue(const String& key, Integer value, const String& tag) override;
  Ref<IYAMLValue> AddOrSetValue(const String& key, Integer value, const Ref<IYAMLTagInfo>& tagInfo) override;
  Ref<IYAMLValue> AddOrSetValue(const String& key, Cardinal value, const String& tag) override;
  Ref<IYAMLValue> AddOrSetValue(const String& key, Cardinal value, const Ref<IYAMLTagInfo>& tagInfo) override;
  Ref<IYAMLValue> AddOrSetValue(const String& key, Int64 value, const String& tag) override;
  Ref<IYAMLValue> AddOrSetValue(const String& key, Int64 value, const Ref<IYAMLTagInfo>& tagInfo) override;
  Ref<IYAMLValue> AddOrSetValue(const String& key, UInt64 value, const String& tag) override;
  Ref<IYAMLValue> AddOrSetValue(const String& key, UInt64 value, const Ref<IYAMLTagInfo>& tagInfo) override;
  Ref<IYAMLValue> AddOrSetValue(const String& key, float value, const String& tag) override;
  Ref<IYAMLValue> AddOrSetValue(const String& key, float value, const Ref<IYAMLTagInfo>& tagInfo) override;
  Ref<IYAMLValue> AddOrSetValue(const String& key, double value, const String& tag) override;
  Ref<IYAMLValue> AddOrSetValue(const String& key, double value, const Ref<IYAMLTagInfo>& tagInfo) override;
  Ref<IYAMLValue> AddOrSetCurrencyValue(const String& key, Currency value, const String& tag) override;
  Ref<IYAMLValue> AddOrSetCurrencyValue(const String& key, Currency value,
                                        const Ref<IYAMLTagInfo>& tagInfo) override;
  Ref<IYAMLValue> AddOrSetValue(const String& key, const String& value, const String& tag) override;
  Ref<IYAMLValue> AddOrSetValue(const String& key, const String& value, const Ref<IYAMLTagInfo>& tagInfo) override;
  Ref<IYAMLValue> AddOrSetValue(const String& key, TDateTime value, bool isUTC, const String& tag) override;
  Ref<IYAMLValue> AddOrSetValue(const String& key, TDateTime value, bool isUTC,
                                const Ref<IYAMLTagInfo>& tagInfo) override;
  Ref<IYAMLSequence> AddOrSetSequence(const String& key, const String& tag) override;
  Ref<IYAMLSequence> AddOrSetSequence(const String& key, const Ref<IYAMLTagInfo>& tagInfo) override;
  Ref<IYAMLMapping> AddOrSetMapping(const String& key, const String& tag) override;
  Ref<IYAMLMapping> AddOrSetMapping(const String& key, const Ref<IYAMLTagInfo>& tagInfo) override;
  Ref<IYAMLSet> AddOrSetSet(const String& key, const String& tag) override;
  Ref<IYAMLSet> AddOrSetSet(const String& key, const Ref<IYAMLTagInfo>& tagInfo) override;
  // Position 0 is a valid hit, hence the test against zero and not for a non-zero result. Only the
  // key matters: an entry whose value is a null node still counts as present.
  bool ContainsKey(const String& key) override { return Find(key) >= 0; }
  bool Contains(const String& key) override { return Find(key) >= 0; }
  using IYAMLMapping::AddOrSetValue;

  // The central insert and the merge key.
  void AddOrSetValue(const String& key, const Ref<IYAMLValue>& value) override;
  void MergeMapping(const Ref<IYAMLMapping>& source) override;

  // Untagged builders.
  Ref<IYAMLValue> AddOrSetValue(const String& key, bool value);
  Ref<IYAMLValue> AddOrSetValue(const String& key, Integer value);
  Ref<IYAMLValue> AddOrSetValue(const String& key, Cardinal value);
  Ref<IYAMLValue> AddOrSetValue(const String& key, Int64 value);
  Ref<IYAMLValue> AddOrSetValue(const String& key, UInt64 value);
  Ref<IYAMLValue> AddOrSetValue(const String& key, float value);
  Ref<IYAMLValue> AddOrSetValue(const String& key, double value);
  Ref<IYAMLValue> AddOrSetCurrencyValue(const String& key, Currency value);
  Ref<IYAMLValue> AddOrSetValue(const String& key, const String& value);
  Ref<IYAMLValue> AddOrSetValue(const String& key, TDateTime value, bool isUTC);

  // Path queries walk the pairs in key order without copying.
  Integer Find(StringView key) const;
  // No range check. The reference points into FEntries, so adding a pair may reallocate the vector
  // and invalidate it; copy the key if the mapping can change meanwhile.
  const String& KeyAt(Integer index) const { return FEntries[static_cast<size_t>(index)].Key; }
  // Takes no reference and checks no range. Growth of FEntries moves the Ref and not the node, so
  // the pointer stays good until the entry is replaced or removed.
  TYAMLValue* ValueAt(Integer index) const { return FEntries[static_cast<size_t>(index)].Value.get(); }
  // Works on concrete nodes and needs no cast. Both arguments come by value so that callers can
  // move the key text and the reference in.
  void Put(String key, Ref<TYAMLValue> value);

 private:
  // FIndex refers to entries by number and not by address, so the vector may move them when it
  // grows without spoiling the index.
  struct TEntry {
    String Key;
    Ref<TYAMLValue> Value;
  };
  // Changing the number of buckets changes where keys land, so all entries have to be placed anew.
  // Open addressing ends a failed search at an empty slot, so buckets must stay larger than the
  // number of entries.
  void Rehash(size_t buckets);
  template <class Tag>
  Ref<IYAMLValue> PutScalar(const String& key, TYAMLValueType type, String raw, const Tag& tag);
  TYAMLValue* Stored(const String& key);

  std::vector<TEntry, TYAMLPoolAllocator<TEntry>> FEntries;  // insertion order
  // The shift by one frees zero to mark an unused slot: entry 0 is stored as 1 and entry 4 as 5,
  // so subtract one before indexing FEntries. While the vector is empty there is no table, and a
  // lookup has only FEntries to search.
  std::vector<Integer> FIndex;   // open addressing over FEntries (index + 1), built once lookups pay off
};

// Both numbers are set in the constructor and there are no setters, so an instance can be shared
// between documents without one changing the other's version.
class TYAMLVersionDirective : public TInterfacedObject, public IYAMLVersionDirective {
 public:
  TYAMLVersionDirective(Integer major, Integer minor) : FMajor(major), FMinor(minor) {}
  static Ref<IYAMLVersionDirective> YAML_1_1();
  static Ref<IYAMLVersionDirective> YAML_1_2();
  Integer GetMajor() override { return FMajor; }
  Integer GetMinor() override { return FMinor; }
  String ToString() override;
  bool IsCompatible(const Ref<IYAMLVersionDirective>& other) override;

 private:
  // Kept as two integers and not as a decimal, so that 1.1 and 1.10 remain different: minor 1
  // against minor 10.
  Integer FMajor, FMinor;
};

class TYAMLTagDirective : public TInterfacedObject, public IYAMLTagDirective {
 public:
  // Both parameters are strings, so swapped arguments would compile unnoticed. The first is what
  // GetPrefix returns, the second what GetHandle returns.
  TYAMLTagDirective(String prefix, String handle) : FPrefix(std::move(prefix)), FHandle(std::move(handle)) {}
  String GetHandle() override { return FHandle; }
  String GetPrefix() override { return FPrefix; }
  // Joins the two in constructor order with one space, so "a" and "b" give "a b". The directive's
  // own name is not part of the result.
  String ToString() override { return FPrefix + u" " + FHandle; }

 private:
  String FPrefix, FHandle;
};

// Two independent settings. The setters do not check one against the other: switching JSON mode on
// leaves the duplicate key behaviour as it was.
class TYAMLParserOptions : public TInterfacedObject, public IYAMLParserOptions {
 public:
  TYAMLDuplicateKeyBehavior GetDuplicateKeyBehavior() override { return FDuplicateKeyBehavior; }
  void SetDuplicateKeyBehavior(TYAMLDuplicateKeyBehavior value) override { FDuplicateKeyBehavior = value; }
  bool GetJSONMode() override { return FJSONMode; }
  void SetJSONMode(bool value) override { FJSONMode = value; }

 private:
  TYAMLDuplicateKeyBehavior FDuplicateKeyBehavior = TYAMLDuplicateKeyBehavior::dkOverwrite;
  bool FJSONMode = false;
};

// Mutable set of output settings. Most setters just store the value; those for indent size, line
// length and encoding are defined outside the class. Objects are shared by Ref, so changing one
// affects everybody who holds it; use Clone for settings of your own.
class TYAMLEmitOptions : public TInterfacedObject, public IYAMLEmitOptions {
 public:
  // FEncoding is the one field without an initialiser and would otherwise be null, so both
  // constructors have to give it a value. The other fields start from the initialisers below.
  TYAMLEmitOptions();
  // Reads the source through its interface, so each field needs its own copy step. An option added
  // later but not copied here would silently fall back to its initialiser.
  explicit TYAMLEmitOptions(const Ref<IYAMLEmitOptions>& options);
  TYAMLOutputFormat GetFormat() override { return FFormat; }
  void SetFormat(TYAMLOutputFormat value) override { FFormat = value; }
  Integer GetIndentSize() override { return FIndentSize; }
  // The parameter is unsigned, while the field and the getter use the signed Integer, so the value
  // must fit the signed range.
  void SetIndentSize(Cardinal value) override;
  bool GetQuoteStrings() override { return FQuoteStrings; }
  void SetQuoteStrings(bool value) override { FQuoteStrings = value; }
  bool GetEmitDocumentMarkers() override { return FEmitDocumentMarkers; }
  void SetEmitDocumentMarkers(bool value) override { FEmitDocumentMarkers = value; }
  Integer GetMaxLineLength() override { return FMaxLineLength; }
  void SetMaxLineLength(Cardinal value) override;
  // The options keep ownership. The pointer may become invalid when SetEncoding replaces the
  // encoding or the options are released.
  TEncoding* GetEncoding() override { return FEncoding.get(); }
  void SetEncoding(TEncoding* value) override;
  bool GetWriteBOM() override { return FWriteBOM; }
  void SetWriteBOM(bool value) override { FWriteBOM = value; }
  bool GetEmitTags() override { return FEmitTags; }
  void SetEmitTags(bool value) override { FEmitTags = value; }
  bool GetEmitExplicitNull() override { return FEmitExplicitNull; }
  void SetEmitExplicitNull(bool value) override { FEmitExplicitNull = value; }
  bool GetEmitTagDirectives() override { return FEmitTagDirectives; }
  void SetEmitTagDirectives(bool value) override { FEmitTagDirectives = value; }
  bool GetEmitYAMLDirective() override { return FEmitYAMLDirective; }
  void SetEmitYAMLDirective(bool value) override { FEmitYAMLDirective = value; }
  bool GetPrettyPrint() override { return FPrettyPrint; }
  void SetPrettyPrint(bool value) override { FPrettyPrint = value; }
  TYAMLBlockScalarStyle GetBlockScalarStyle() override { return FBlockScalarStyle; }
  void SetBlockScalarStyle(TYAMLBlockScalarStyle value) override { FBlockScalarStyle = value; }
  TYAMLBlockChompingIndicator GetBlockChompingIndicator() override { return FBlockChompingIndicator; }
  void SetBlockChompingIndicator(TYAMLBlockChompingIndicator value) override { FBlockChompingIndicator = value; }
  Ref<IYAMLEmitOptions> Clone() override;

 private:
  // Shared ownership lets several option objects refer to one encoding without duplicating it.
  std::shared_ptr<TEncoding> FEncoding;
  TYAMLOutputFormat FFormat = TYAMLOutputFormat::yofBlock;
  Integer FIndentSize = 2;
  bool FQuoteStrings = false;
  bool FEmitDocumentMarkers = false;
  Integer FMaxLineLength = 80;
  bool FWriteBOM = false;
  bool FEmitTags = true;
  bool FEmitExplicitNull = false;
  bool FEmitTagDirectives = false;
  bool FEmitYAMLDirective = false;
  bool FPrettyPrint = true;
  TYAMLBlockScalarStyle FBlockScalarStyle = TYAMLBlockScalarStyle::bssNone;
  TYAMLBlockChompingIndicator FBlockChompingIndicator = TYAMLBlockChompingIndicator::bciClip;
};

// Ties a root node to its version, tag directives and output options. Questions about the content
// are passed straight on to the root, without a null test, so FRoot must be set for the whole life
// of the document; an empty document needs a null node and not a null reference.
class TYAMLDocument : public TInterfacedObject, public IYAMLDocument {
 public:
  TYAMLDocument();
  // The list comes as a const pointer, so it can be left out with null and cannot be taken over:
  // its contents have to be copied into the document's own list.
  TYAMLDocument(const Ref<IYAMLValue>& root, const Ref<IYAMLVersionDirective>& version,
                const TYAMLTagDirectiveList* tagDirectives);
  Ref<IYAMLVersionDirective> GetVersion() override { return FYAMLVersion; }
  // Hands out the document's own options and not a copy, so changes made through the result apply
  // to this document.
  Ref<IYAMLEmitOptions> GetOptions() override { return FOptions; }
  Ref<IYAMLValue> GetRoot() override { return FRoot; }
  bool GetIsMapping() override { return FRoot->IsMapping(); }
  bool GetIsSequence() override { return FRoot->IsSequence(); }
  bool GetIsSet() override { return FRoot->IsSet(); }
  bool GetIsScalar() override { return FRoot->IsScalar(); }
  bool GetIsNull() override { return FRoot->IsNull(); }
  // Returns the document's own list by reference, so edits by the caller change the document, and
  // the reference ends with it.
  TYAMLTagDirectiveList& GetTagDirectives() override;
  Ref<IYAMLMapping> AsMapping() override { return FRoot->AsMapping(); }
  Ref<IYAMLSequence> AsSequence() override { return FRoot->AsSequence(); }
  Ref<IYAMLSet> AsSet() override { return FRoot->AsSet(); }
  Ref<IYAMLSequence> Query(const String& path) override;
  bool QuerySingle(const String& path, Ref<IYAMLValue>& value) override;
  void WriteToFile(const String& fileName) override;
  String ToYAMLString() override;

 private:
  // Keeps the whole tree alive, since parent links do not. Once the document is gone, a node that
  // a caller still holds survives, but its parent may not.
  Ref<IYAMLValue> FRoot;
  Ref<IYAMLEmitOptions> FOptions;
  Ref<IYAMLVersionDirective> FYAMLVersion;
  std::unique_ptr<TYAMLTagDirectiveList> FTagDirectives;
};

// The canonical raw texts of native values.
struct TYAMLCanonical {
  static String Bool(bool v) { return v ? u"true" : u"false"; }
  static String Float(double v);
  static String Int(Int64 v);
  // Separate from Int because the upper half of the range does not fit Int64: 18446744073709551615
  // would come out as -1.
  static String UInt(UInt64 v);
  static String Curr(Currency v);
};

// The fixed-point reading of a float text, to the nearest ten-thousandth; EConvertError when it is none.
Currency YAMLStrToCurr(StringView text);

}  // namespace Kestrix
