/*
 * Implements the in-memory YAML node tree: scalars keep their raw text and convert it only when
 * read, while sequences, sets and mappings hold their children by reference count. A child finds
 * its parent through a small shared cell that the parent empties when it dies, so children never
 * keep a parent alive. Tags given at construction can change a node's type and check its text.
 * Node memory comes from a pool with per-thread free lists, and collections release children
 * through a scope that limits recursion. The last part holds the emit options and the document,
 * which ties a root node to its options, version and tag directives.
 */
#include "Libraries/YAML/Kestrix.YAML.Classes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_set>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "Libraries/YAML/Kestrix.YAML.Path.h"
#include "Libraries/YAML/Kestrix.YAML.TagInfo.h"
#include "Libraries/YAML/Kestrix.YAML.Utils.h"
#include "RTL/Classes.h"
#include "RTL/DateUtils.h"
#include "RTL/Encoding.h"

namespace Kestrix {

using VT = TYAMLValueType;

// Built once on first use and then shared, so number and date texts made with it do not depend on
// the machine's regional settings. Callers get a const reference that stays valid until the
// program's static objects are destroyed.
const TFormatSettings& YAMLFormatSettings() {
  static const TFormatSettings settings = [] {
    TFormatSettings s;
    s.CurrencyString.clear();
    s.CurrencyFormat = 0;
    s.NegCurrFormat = 0;
    s.CurrencyDecimals = 0;
    s.ThousandSeparator = 0;
    s.DecimalSeparator = u'.';
    s.DateSeparator = u'-';
    s.TimeSeparator = u':';
    s.ListSeparator = 0;
    s.ShortDateFormat = u"YYYY-MM-DD";
    s.LongDateFormat = u"YYYY-MM-DD";
    s.ShortTimeFormat = u"hh:nn:ss";
    s.LongTimeFormat = u"hh:nn:ss";
    s.TimeAMString.clear();
    s.TimePMString.clear();
    for (auto& n : s.ShortMonthNames) n.clear();
    for (auto& n : s.LongMonthNames) n.clear();
    for (auto& n : s.ShortDayNames) n.clear();
    for (auto& n : s.LongDayNames) n.clear();
    s.TwoDigitYearCenturyWindow = 0;
    return s;
  }();
  return settings;
}

// The rarely used parts of a node, allocated by Extra() when first needed, so a plain untagged,
// uncommented node pays for one pointer only. Tag and TagInfo describe the same tag and must be
// set and cleared together.
struct TYAMLNodeExtra {
  String Tag;
  Ref<IYAMLTagInfo> TagInfo;
  String Comment;
  std::unique_ptr<TStringList> Comments;
};

// ---- canonical texts and number readers ---------------------------------------------------------------------

String TYAMLCanonical::Float(double v) {
  // Where 15 significant digits in plain notation are the general format's own text, skip its longer path.
  if (std::isfinite(v) && v != 0) {
    // Zero is kept out of this path because to_chars writes negative zero as "-0". The buffer has
    // room for a sign, 15 digits, a point, leading zeros and an exponent.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    // Any 'e' in the text means to_chars chose scientific notation, and the general formatter
    // decides instead. With 15 digits, 1e14 comes out as "100000000000000" and is returned here,
    // while 1e15 comes out as "1e+15" and falls through.
    if (r.ec == std::errc() && std::find(buf, r.ptr, 'e') == r.ptr) return String(buf, r.ptr);
  }
  return FloatToStr(v, YAMLFormatSettings());
}

String TYAMLCanonical::Int(Int64 v) {
  // The longest Int64 text, "-9223372036854775808", has 20 characters, so the conversion cannot
  // run out of room and r.ec needs no check.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return String(buf, r.ptr);
}

String TYAMLCanonical::UInt(UInt64 v) {
  // The largest UInt64 has 20 digits, so 24 characters are enough.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return String(buf, r.ptr);
}

String TYAMLCanonical::Curr(Currency v) { return CurrToStr(v); }

namespace {

// Shared by the error paths of Hex32. Being noreturn, it can end an else chain without leaving the
// digit variable unset in the compiler's eyes.
[[noreturn]] void RaiseNotInteger(StringView text) {
  throw EConvertError(u"'" + String(text) + u"' is not a valid integer value");
}

// "$" and up to eight hexadecimal digits as a 32-bit pattern, sign-extended.
Int64 Hex32(const String& digits) {
  // Errors quote the number with "$" in front, whatever prefix the YAML text used.
  const String text = u"$" + digits;
  if (digits.empty() || digits.size() > 8) RaiseNotInteger(text);
  uint32_t v = 0;
  for (Char c : digits) {
    uint32_t d;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else RaiseNotInteger(text);
    // Each digit moves the earlier ones up four bits. The limit of eight digits keeps the first
    // one from being shifted out of the 32 bits.
    v = (v << 4) | d;
  }
  // The step through int32_t extends the sign: FFFFFFFF gives -1, while 7FFFFFFF gives 2147483647.
  return static_cast<Int64>(static_cast<int32_t>(v));
}

// True for the space and every code below it, so tabs and line breaks count as well.
bool IsBlankOrControl(Char c) { return c <= 32; }

}  // namespace

// Reads decimal text as whole ten-thousandths in integer arithmetic, so no binary rounding creeps
// in. Digits past the fourth decimal are rounded half to even: "1.23455" becomes 12345 with round
// digit 5, and since 12345 is odd it goes up to 12346, or 1.2346. "1.23445" stays at 12344.
Currency YAMLStrToCurr(StringView text) {
  const String s = Trim(text);
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  __int128 whole = 0;
  size_t digits = 0;
  bool exact = true;
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i, ++digits) {
    whole = whole * 10 + (s[i] - u'0');
    if (whole > static_cast<__int128>(std::numeric_limits<Int64>::max())) exact = false;
  }
  __int128 frac = 0;
  int fracDigits = 0;
  // roundDigit is the fifth decimal, or -1 when there is none. sticky records whether anything
  // non-zero follows it, which tells an exact half from slightly more than a half.
  bool roundUp = false, sticky = false;
  int roundDigit = -1;
  if (i < s.size() && s[i] == YAMLFormatSettings().DecimalSeparator) {
    for (++i; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i, ++digits) {
      const int d = s[i] - u'0';
      if (fracDigits < 4) {
        frac = frac * 10 + d;
        ++fracDigits;
      } else if (roundDigit < 0) {
        roundDigit = d;
      } else if (d != 0) {
        sticky = true;
      }
    }
  }
  // digits counts both sides of the point, so ".5" and "5." are accepted but a lone sign, a lone
  // point or empty text is refused here.
  if (digits == 0) throw EConvertError(u"'" + String(text) + u"' is not a valid floating point value");
  if (i != s.size() || !exact) {
    // Exponents and huge values go through the float reader.
    return DoubleToCurrency(StrToFloat(text, YAMLFormatSettings()));
  }
  // Pads to four decimals: "1.5" has frac 5 after one digit, which becomes 5000, and scaled is
  // then 15000.
  for (; fracDigits < 4; ++fracDigits) frac *= 10;
  __int128 scaled = whole * 10000 + frac;
  // An exact half rounds up only when scaled is odd. With sticky set it is more than a half and
  // always rounds up, so "1.234451" gives 12345 where "1.23445" gives 12344.
  if (roundDigit > 5 || (roundDigit == 5 && (sticky || (scaled & 1)))) roundUp = true;
  if (roundUp) ++scaled;
  // The sign comes after rounding, so a negative amount rounds to the mirror image of its positive
  // one.
  if (negative) scaled = -scaled;
  // Checked in 128 bits, where the scaled value still fits. Whole parts up to the Int64 limit pass
  // the digit loop but can exceed the range once multiplied by 10000.
  if (scaled > std::numeric_limits<Int64>::max() || scaled < std::numeric_limits<Int64>::min())
    throw EConvertError(u"'" + String(text) + u"' is not a valid floating point value");
  return Currency::FromScaled(static_cast<Int64>(scaled));
}

// ---- the node pool ---------------------------------------------------------------------------------------

namespace {

// Blocks of a few sizes carved from large slabs. Each thread keeps its own free lists, so making and freeing
// nodes takes no lock; a block freed on another thread joins that thread's lists. Slabs stay for the life of
// the process and are reused; a thread that ends hands its free blocks to the shared lists.
constexpr size_t NodePoolGranule = 16;
constexpr size_t NodePoolClasses = 32;  // blocks up to 512 bytes
constexpr size_t NodePoolSlabBytes = 64 * 1024;  // below the threshold where malloc maps memory of its own

// The link of a free block lives in the block's own first bytes. The smallest block is 16 bytes,
// so the pointer always fits, and a free block needs no bookkeeping outside itself.
struct TNodePoolBlock {
  TNodePoolBlock* Next;
};

// Lock guards both Free and Slabs. Threads come here only when their own lists and slab cannot
// serve a request, or when they are ending.
struct TNodePoolShared {
  std::mutex Lock;
  TNodePoolBlock* Free[NodePoolClasses] = {};
  std::vector<void*> Slabs;  // never released: their blocks may be in use on any thread
};

TNodePoolShared& NodePoolShared() {
  static TNodePoolShared* shared = new TNodePoolShared;  // outlives every static that may still free nodes
  return *shared;
}

// Plain data, so it stays usable while thread-local and static objects are destroyed.
struct TNodePoolCache {
  // Free[c] is a stack of free blocks of (c + 1) * 16 bytes. Blocks of different classes must
  // never mix, because a block is handed out again by its class alone.
  TNodePoolBlock* Free[NodePoolClasses];
  // Bump to BumpEnd is the part of the thread's current slab that has not yet been cut into
  // blocks.
  char* Bump;
  char* BumpEnd;
  bool Armed;    // the thread's end will hand the blocks back
  bool Retired;  // the thread is ending: blocks go to the shared lists
};
// Zero-initialised: the lists are empty and Bump equals BumpEnd, so a thread's first allocation
// falls through to NodePoolRefill.
thread_local TNodePoolCache tNodePool{};

// Under AddressSanitizer, marks free pool memory as off limits, so that use of a freed node is
// reported although the memory never goes back to the heap. In other builds it does nothing.
void NodePoolPoison(void* block, size_t size) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_POISON_MEMORY_REGION(block, size);
#else
  (void)block;
  (void)size;
#endif
}

void NodePoolUnpoison(void* block, size_t size) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_UNPOISON_MEMORY_REGION(block, size);
#else
  (void)block;
  (void)size;
#endif
}

// The block may already be poisoned, so its link bytes are opened for the write and closed again
// afterwards.
void NodePoolPush(TNodePoolBlock*& list, TNodePoolBlock* block) {
  NodePoolUnpoison(block, sizeof(TNodePoolBlock));
  block->Next = list;
  NodePoolPoison(block, sizeof(TNodePoolBlock));
  list = block;
}

// Returns null for an empty list. Only the link bytes of the block are unpoisoned here; a caller
// that hands the block out must unpoison the rest, as NodePoolAllocate does.
TNodePoolBlock* NodePoolPop(TNodePoolBlock*& list) {
  TNodePoolBlock* block = list;
  if (block) {
    NodePoolUnpoison(block, sizeof(TNodePoolBlock));
    list = block->Next;
  }
  return block;
}

// A thread-local object whose destructor runs at the thread's end and moves the thread's free
// blocks to the shared lists, where other threads can pick them up.
struct TNodePoolRetire {
  bool Made = false;
  ~TNodePoolRetire() {
    TNodePoolCache& cache = tNodePool;
    TNodePoolShared& shared = NodePoolShared();
    std::lock_guard<std::mutex> lock(shared.Lock);
    // From here on NodePoolFree sends blocks straight to the shared lists. Without this mark,
    // nodes freed by later thread-local destructors would land in lists that nobody empties any
    // more.
    cache.Retired = true;
    for (size_t c = 0; c < NodePoolClasses; ++c)
      while (TNodePoolBlock* b = NodePoolPop(cache.Free[c])) NodePoolPush(shared.Free[c], b);
    // The rest of the slab is left unused.
    cache.Bump = cache.BumpEnd = nullptr;
  }
};
thread_local TNodePoolRetire tNodePoolRetire;

// A thread must pass here before it keeps any block, otherwise its lists would be lost at its end.
// Both allocation and release call it, since a thread may free nodes without ever having made one.
void NodePoolArm(TNodePoolCache& cache) {
  tNodePoolRetire.Made = true;  // registers its end with the thread
  cache.Armed = true;
}

// The slow path of allocation, under the shared lock: first a block that another thread handed
// back, then a new slab. It returns one block and leaves the rest of a new slab to the calling
// thread.
void* NodePoolRefill(TNodePoolCache& cache, size_t cls, size_t blockSize) {
  TNodePoolShared& shared = NodePoolShared();
  std::lock_guard<std::mutex> lock(shared.Lock);
  // Only one block is taken, and the thread's Bump range stays as it was.
  if (TNodePoolBlock* b = NodePoolPop(shared.Free[cls])) return b;
  // An ending thread takes plain blocks, so no slab is left behind with it.
  if (cache.Retired) return ::operator new(blockSize);
  void* slab = ::operator new(NodePoolSlabBytes);
  shared.Slabs.push_back(slab);
  NodePoolPoison(slab, NodePoolSlabBytes);
  // The slab's first block is the one returned, so carving goes on behind it. This replaces the
  // old Bump range, whose remainder was smaller than blockSize and is not carved further.
  cache.Bump = static_cast<char*>(slab) + blockSize;
  cache.BumpEnd = static_cast<char*>(slab) + NodePoolSlabBytes;
  return slab;
}

// Tries the thread's free list, then the thread's slab, and only then the locked refill. The first
// two need no lock because no other thread touches this cache.
void* NodePoolAllocate(size_t size) {
  if (size == 0 || size > NodePoolGranule * NodePoolClasses) return ::operator new(size);
  // Rounds up to whole granules: 40 bytes gives class 39 / 16 = 2 and a block of 48 bytes, while
  // 48 bytes gives the same class and 49 the next one.
  const size_t cls = (size - 1) / NodePoolGranule;
  const size_t blockSize = (cls + 1) * NodePoolGranule;
  TNodePoolCache& cache = tNodePool;
  void* block = NodePoolPop(cache.Free[cls]);
  if (!block) {
    // Also false when both pointers are null, which is the state before the first slab and after
    // the thread has retired.
    if (static_cast<size_t>(cache.BumpEnd - cache.Bump) >= blockSize) {
      block = cache.Bump;
      cache.Bump += blockSize;
    } else {
      if (!cache.Armed && !cache.Retired) NodePoolArm(cache);
      block = NodePoolRefill(cache, cls, blockSize);
    }
  }
  // Covers the whole block, whichever of the three ways it came, since slabs and free blocks are
  // otherwise poisoned.
  NodePoolUnpoison(block, blockSize);
  return block;
}

// size must be the one given to NodePoolAllocate: it decides again between heap and pool and picks
// the class. A different size could put a block in the wrong list.
void NodePoolFree(void* block, size_t size) noexcept {
  if (!block) return;
  if (size == 0 || size > NodePoolGranule * NodePoolClasses) {
    ::operator delete(block);
    return;
  }
  const size_t cls = (size - 1) / NodePoolGranule;
  NodePoolPoison(block, (cls + 1) * NodePoolGranule);
  TNodePoolCache& cache = tNodePool;
  if (!cache.Armed && !cache.Retired) NodePoolArm(cache);
  if (!cache.Retired) {
    NodePoolPush(cache.Free[cls], static_cast<TNodePoolBlock*>(block));
    return;
  }
  // The thread's own lists have already been emptied, so a late block goes to the shared ones
  // under the lock.
  TNodePoolShared& shared = NodePoolShared();
  std::lock_guard<std::mutex> lock(shared.Lock);
  NodePoolPush(shared.Free[cls], static_cast<TNodePoolBlock*>(block));
}

}  // namespace

// Makes the pool, which is private to this file, usable from elsewhere. The size passed on release
// must match the size allocated.
void* YAMLPoolAllocate(size_t size) { return NodePoolAllocate(size); }
void YAMLPoolFree(void* block, size_t size) noexcept { NodePoolFree(block, size); }
void* TYAMLParentCell::operator new(size_t size) { return NodePoolAllocate(size); }
void TYAMLParentCell::operator delete(void* block, size_t size) noexcept { NodePoolFree(block, size); }
// Classes that inherit this pair pass the full size of the object being made, so larger node kinds
// get blocks of a fitting class.
void* TYAMLValue::operator new(size_t size) { return NodePoolAllocate(size); }
void TYAMLValue::operator delete(void* block, size_t size) noexcept { NodePoolFree(block, size); }

// ---- parent links and release ------------------------------------------------------------------------------

void TYAMLParentLink::Reset() {
  // The link is emptied before the count drops, so a second Reset does nothing. Whoever takes the
  // count from 1 to 0, a child's link or the collection itself, deletes the cell. The
  // acquire-release order makes earlier uses of the cell on other threads visible before that
  // deletion.
  TYAMLParentCell* c = FCell;
  FCell = nullptr;
  if (c && c->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete c;
}

namespace {

// Releasing deep trees: below a small depth children go at once; deeper ones wait in the outermost release,
// so a long chain of nested collections never overflows the stack.
thread_local Integer tReleaseDepth = 0;
// Points at the waiting list of the outermost TReleaseScope on this thread; null means that no
// release is running.
thread_local std::vector<Ref<TYAMLValue>>* tPending = nullptr;

// Placed around the release of a collection's children. Scopes nest as destructors call each
// other, and from the 65th level on children are queued instead of freed. In a chain of 1000
// nested sequences the 65th destructor queues its child, the stack unwinds to the outermost scope,
// and that scope frees the child, which starts again from a shallow depth.
class TReleaseScope {
 public:
  // The depth is read once: every release within the scope returns to it, whatever it frees.
  TReleaseScope() : FOuter(tPending == nullptr), FDeep(++tReleaseDepth > 64) {
    if (FOuter) tPending = &FPending;
  }
  ~TReleaseScope() {
    // Lowered before the queue is drained, so that queued nodes start counting near zero and are
    // not deferred again at once.
    --tReleaseDepth;
    if (!FOuter) return;
    while (!FPending.empty()) {
      // Moved out and popped before it is released, because the release can push more nodes and
      // reallocate this same vector.
      Ref<TYAMLValue> r = std::move(FPending.back());
      FPending.pop_back();
      r.reset();
    }
    // Cleared last, since the scopes opened while draining still need the queue.
    tPending = nullptr;
  }
  // Leaves r empty either way; the node itself dies only if this was its last reference.
  void Release(Ref<TYAMLValue>& r) {
    if (FDeep)
      tPending->push_back(std::move(r));
    else
      r.reset();
  }

 private:
  bool FOuter;
  bool FDeep;
  // Filled only in the outermost scope; inner scopes push into that one through tPending and leave
  // their own empty.
  std::vector<Ref<TYAMLValue>> FPending;
};

// A null parent, or one that is not a collection of this library, yields null, and the new node is
// then simply parentless. No error is raised.
TYAMLCollection* AsOwnCollection(const Ref<IYAMLValue>& parent) {
  return parent ? dynamic_cast<TYAMLCollection*>(parent.get()) : nullptr;
}

TYAMLParentCell* CellOf(TYAMLCollection* parent) { return parent ? parent->SelfCell() : nullptr; }

// Turns an interface into the library's own node type before it is stored. Null fails the cast too
// and raises the same exception. The node's parent link is not touched, so a node made under
// another parent goes on naming that one.
Ref<TYAMLValue> Own(const Ref<IYAMLValue>& v) {
  auto* p = dynamic_cast<TYAMLValue*>(v.get());
  if (!p) throw EArgumentException(u"Only values of the YAML library can be stored");
  return Ref<TYAMLValue>(p);
}

}  // namespace

// ---- TYAMLValue --------------------------------------------------------------------------------------------

TYAMLValue::TYAMLValue(TYAMLCollection* parent, VT valueType, String rawValue, const String& tag)
    : FValueType(valueType), FRawValue(std::move(rawValue)), FParentLink(CellOf(parent)) {
  // Untagged nodes skip the extra block altogether. With a tag, the parsed info must be in place
  // before ApplyTagConversion, which reads it, and the constructor throws if the text does not
  // suit the tag.
  if (!tag.empty()) {
    Extra().Tag = tag;
    Extra().TagInfo = TYAMLTagInfoFactory::ParseTag(tag);
    ApplyTagConversion();
  }
}

// As above for a tag that is already parsed; its original text becomes the node's tag text.
TYAMLValue::TYAMLValue(TYAMLCollection* parent, VT valueType, String rawValue, const Ref<IYAMLTagInfo>& tagInfo)
    : FValueType(valueType), FRawValue(std::move(rawValue)), FParentLink(CellOf(parent)) {
  if (tagInfo) {
    Extra().TagInfo = tagInfo;
    Extra().Tag = tagInfo->GetOriginalText();
    ApplyTagConversion();
  }
}

TYAMLValue::TYAMLValue(const Ref<IYAMLValue>& parent, VT valueType, String rawValue, const String& tag)
    : TYAMLValue(AsOwnCollection(parent), valueType, std::move(rawValue), tag) {}

TYAMLValue::TYAMLValue(const Ref<IYAMLValue>& parent, VT valueType, String rawValue,
                       const Ref<IYAMLTagInfo>& tagInfo)
    : TYAMLValue(AsOwnCollection(parent), valueType, std::move(rawValue), tagInfo) {}

// Defined here, where TYAMLNodeExtra is a complete type, as a std::unique_ptr needs that to delete
// its object.
TYAMLValue::~TYAMLValue() = default;

// A null node without a parent, for results that belong to no collection.
Ref<IYAMLValue> TYAMLValue::CreateNull() {
  return Ref<IYAMLValue>(New<TYAMLValue>(static_cast<TYAMLCollection*>(nullptr), VT::vtNull, String(), String()));
}

// After this call FExtra is set, and callers rely on that by using FExtra directly in their next
// line. Readers test FExtra instead, so that looking at a plain node allocates nothing.
TYAMLNodeExtra& TYAMLValue::Extra() {
  if (!FExtra) FExtra = std::make_unique<TYAMLNodeExtra>();
  return *FExtra;
}

String TYAMLValue::GetComment() { return FExtra ? FExtra->Comment : String(); }
void TYAMLValue::SetComment(const String& text) {
  // Clearing the comment of a node that has no extra block does not create one.
  if (FExtra || !text.empty()) Extra().Comment = text;
}
String TYAMLValue::GetTag() { return FExtra ? FExtra->Tag : String(); }
Ref<IYAMLTagInfo> TYAMLValue::GetTagInfo() { return FExtra ? FExtra->TagInfo : nullptr; }

// Null for a root, and also once the parent has been destroyed, because its destructor empties the
// shared cell.
Ref<IYAMLValue> TYAMLValue::GetParent() {
  TYAMLCollection* p = FParentLink.Target();
  return p ? Ref<IYAMLValue>(static_cast<IYAMLValue*>(p)) : nullptr;
}

Ref<IYAMLValue> TYAMLValue::GetValue(const String&) {
  throw Exception(u"Cannot access Values on non-mapping type");
}

bool TYAMLValue::TryGetValue(const String&, Ref<IYAMLValue>& value) {
  value = nullptr;
  throw Exception(u"Cannot access values on non-mapping type");
}

Ref<IYAMLValue> TYAMLValue::GetNodes(Integer) { throw Exception(u"Cannot access Nodes on non-sequence type"); }

// Collections and aliases are not scalars.
bool TYAMLValue::IsScalar() {
  switch (FValueType) {
    case VT::vtNull:
    case VT::vtBoolean:
    case VT::vtInteger:
    case VT::vtFloat:
    case VT::vtString:
    case VT::vtTimestamp:
      return true;
    default:
      return false;
  }
}

// Compares without regard to case against both the resolved tag and the text as written, so a
// short form such as "!!int" is recognised if either matches.
bool TYAMLValue::IsTaggedAs(const String& name) {
  if (FExtra && FExtra->TagInfo)
    return AnsiSameText(FExtra->TagInfo->GetResolvedTag(), name) ||
           AnsiSameText(FExtra->TagInfo->GetOriginalText(), name);
  return AnsiSameText(GetTag(), name);
}

// Applies the standard scalar tags when a node is constructed: the tag overrides the given type,
// and text that cannot be read as that type raises an exception. With any other tag the type and
// text stay as they are.
void TYAMLValue::ApplyTagConversion() {
  const TFormatSettings& fs = YAMLFormatSettings();
  if (IsTaggedAs(u"!!str")) {
    FValueType = VT::vtString;
  } else if (IsTaggedAs(u"!!int")) {
    FValueType = VT::vtInteger;
    // v serves only as a check; the node keeps its raw text and converts it again on each read.
    Integer v;
    if (!TryStrToInt(FRawValue, v))
      throw Exception(Format(u"Invalid integer value \"%s\" for !!int tag", {FRawValue}));
  } else if (IsTaggedAs(u"!!float")) {
    FValueType = VT::vtFloat;
    double v;
    if (!TryStrToFloat(FRawValue, v, fs))
      throw Exception(Format(u"Invalid float value \"%s\" for !!float tag", {FRawValue}));
  } else if (IsTaggedAs(u"!!bool")) {
    FValueType = VT::vtBoolean;
    static const Char* words[] = {u"true", u"false", u"yes", u"no", u"on", u"off"};
    bool ok = false;
    for (const Char* w : words) ok = ok || SameText(FRawValue, w);
    if (!ok) throw Exception(Format(u"Invalid boolean value \"%s\" for !!bool tag", {FRawValue}));
  } else if (IsTaggedAs(u"!!timestamp")) {
    FValueType = VT::vtTimestamp;
    try {
      // The result is dropped: the parser is called for the exception it raises on bad text, which
      // is replaced by one that names the tag.
      TYAMLDateUtils::ISO8601StrToUTCDateTime(FRawValue);
    } catch (const Exception&) {
      throw Exception(Format(u"Invalid timestamp value \"%s\" for !!timestamp tag", {FRawValue}));
    }
  } else if (IsTaggedAs(u"!!null")) {
    FValueType = VT::vtNull;
    // Text under a !!null tag is discarded, so it cannot come back through ToString or AsString.
    FRawValue.clear();
  }
}

bool TYAMLValue::AsBoolean() {
  if (FValueType != VT::vtBoolean) throw Exception(u"Value is not a boolean");
  // Case is ignored, so the "True" that MergeMapping writes reads as true. Any other text, such as
  // "no" or "off", reads as false.
  return SameText(FRawValue, u"true") || SameText(FRawValue, u"yes") || SameText(FRawValue, u"on");
}

// Handles blanks at the ends, the prefixes 0x, 0o and 0b, signs, and unsigned values above the
// Int64 range. Each call parses the raw text anew.
Int64 TYAMLValue::AsInteger() {
  if (FValueType != VT::vtInteger) throw Exception(u"Value is not an integer");
  size_t b = 0, e = FRawValue.size();
  while (b < e && IsBlankOrControl(FRawValue[b])) ++b;
  while (e > b && IsBlankOrControl(FRawValue[e - 1])) --e;
  const String t = FRawValue.substr(b, e - b);
  if (t.empty()) return 0;
  // Needs at least one character after the prefix; a bare "0x" goes on to the decimal reader.
  if (t.size() >= 3 && t[0] == u'0') {
    const Char k = t[1];
    // Hexadecimal is read as a 32-bit pattern, so "0xFFFFFFFF" is -1 and more than eight digits
    // raise an error.
    if (k == u'x' || k == u'X') return Hex32(t.substr(2));
    if (k == u'o' || k == u'O' || k == u'b' || k == u'B') {
      const bool octal = k == u'o' || k == u'O';
      // Wraps like the original's unchecked arithmetic; unsigned, so the wrap is defined.
      UInt64 v = 0;
      for (size_t i = 2; i < t.size(); ++i) {
        const Char c = t[i];
        if (octal ? (c < u'0' || c > u'7') : (c != u'0' && c != u'1'))
          throw Exception(Format(octal ? u"Invalid octal digit \"%s\" in value \"%s\""
                                       : u"Invalid binary digit \"%s\" in value \"%s\"",
                                 {String(1, c), FRawValue}));
        // "0o17" gives 1 * 8 + 7 = 15, and "0b101" gives 5.
        v = v * (octal ? 8u : 2u) + static_cast<UInt64>(c - u'0');
      }
      return static_cast<Int64>(v);
    }
  }
  if (t[0] == u'+' || t[0] == u'-') return StrToInt64(t);
  UInt64 u;
  // Values above the Int64 range keep their bits: "18446744073709551615" returns -1, and GetULong
  // casts that back to the full unsigned value. Shorter texts cannot exceed Int64, so they skip
  // the attempt.
  if (t.size() >= 13 && TryStrToUInt64(t, u)) return static_cast<Int64>(u);
  return StrToInt64(t);
}

// YAML writes the special values with a leading point; they are matched without regard to case
// before the float reader sees the text.
double TYAMLValue::AsFloat() {
  if (FValueType != VT::vtFloat) throw Exception(u"Value is not a float");
  const String t = Trim(FRawValue);
  if (SameText(t, u".nan")) return std::numeric_limits<double>::quiet_NaN();
  if (SameText(t, u".inf") || SameText(t, u"+.inf")) return std::numeric_limits<double>::infinity();
  if (SameText(t, u"-.inf")) return -std::numeric_limits<double>::infinity();
  return StrToFloat(t, YAMLFormatSettings());
}

// A currency has no infinity or not-a-number, so those words return a default Currency. Other text
// goes through the exact decimal reader and not through a double.
Currency TYAMLValue::AsCurrency() {
  if (FValueType != VT::vtFloat) throw Exception(u"Value is not a float");
  const String t = Trim(FRawValue);
  if (SameText(t, u".nan") || SameText(t, u".inf") || SameText(t, u"+.inf") || SameText(t, u"-.inf"))
    return Currency{};
  return YAMLStrToCurr(t);
}

// Unlike ToString, returns an empty text for null, and no tag or alias mark is added.
String TYAMLValue::AsString() { return FValueType == VT::vtNull ? String() : FRawValue; }

// Only the exact type passes: a TYAMLSet is built on TYAMLSequence, but its type is vtSet, so it
// is refused here and has to be read with AsSet or AsCollection.
Ref<IYAMLSequence> TYAMLValue::AsSequence() {
  if (FValueType != VT::vtSequence) throw Exception(u"Value is not a sequence");
  return Ref<IYAMLSequence>(dynamic_cast<IYAMLSequence*>(this));
}

Ref<IYAMLMapping> TYAMLValue::AsMapping() {
  if (FValueType != VT::vtMapping) throw Exception(u"Value is not a mapping : ");
  return Ref<IYAMLMapping>(dynamic_cast<IYAMLMapping*>(this));
}

Ref<IYAMLCollection> TYAMLValue::AsCollection() {
  auto* c = dynamic_cast<IYAMLCollection*>(this);
  if (!IsCollection() || !c) throw Exception(u"Value is not a collection");
  return Ref<IYAMLCollection>(c);
}

Ref<IYAMLSet> TYAMLValue::AsSet() {
  if (FValueType != VT::vtSet) throw Exception(u"Value is not a set");
  return Ref<IYAMLSet>(dynamic_cast<IYAMLSet*>(this));
}

// The node stores only the ISO 8601 text; this and AsUTCDateTime read the same text and differ in
// the time zone of the result.
TDateTime TYAMLValue::AsLocalDateTime() {
  if (FValueType != VT::vtTimestamp) throw Exception(u"Value is not a timestamp");
  return TYAMLDateUtils::ISO8601StrToLocalDateTime(FRawValue);
}

TDateTime TYAMLValue::AsUTCDateTime() {
  if (FValueType != VT::vtTimestamp) throw Exception(u"Value is not a timestamp");
  return TYAMLDateUtils::ISO8601StrToUTCDateTime(FRawValue);
}

// A description and not YAML output: collections show only their kind, and a tag goes in front, so
// a node tagged "!!int" with the text 5 gives "!!int 5".
String TYAMLValue::ToString() {
  String text;
  switch (FValueType) {
    case VT::vtNull: text = u"null"; break;
    case VT::vtBoolean:
    case VT::vtInteger:
    case VT::vtFloat:
    case VT::vtString:
    case VT::vtTimestamp: text = FRawValue; break;
    case VT::vtSequence: text = u"[Sequence]"; break;
    case VT::vtMapping: text = u"[Mapping]"; break;
    case VT::vtSet: text = u"[Set]"; break;
    case VT::vtAlias: text = u"*" + FRawValue; break;
    default: text = u"[Unknown]";
  }
  const String tag = GetTag();
  return tag.empty() ? text : tag + u" " + text;
}

// Changes the label only. Unlike the constructors it does not run ApplyTagConversion, so the
// node's type and raw text stay as they are.
void TYAMLValue::SetTag(const String& tag) {
  if (tag.empty()) {
    if (FExtra) {
      FExtra->Tag.clear();
      FExtra->TagInfo = nullptr;
    }
    return;
  }
  // Parsed before anything is stored, so a tag that fails to parse leaves the old one in place.
  Ref<IYAMLTagInfo> info = TYAMLTagInfoFactory::ParseTag(tag);
  Extra().Tag = tag;
  FExtra->TagInfo = std::move(info);
}

// A null info removes the tag; otherwise the tag text is taken from the info, which keeps the two
// in step.
void TYAMLValue::SetTagInfo(const Ref<IYAMLTagInfo>& info) {
  if (!info) {
    ClearTag();
    return;
  }
  Extra().TagInfo = info;
  FExtra->Tag = info->GetOriginalText();
}

void TYAMLValue::ClearTag() {
  if (!FExtra) return;
  FExtra->Tag.clear();
  FExtra->TagInfo = nullptr;
}

// Follows the parent links upwards; a node without a parent is its own root. The reference held in
// current keeps each node alive during the step.
Ref<IYAMLValue> TYAMLValue::FindRoot() {
  Ref<IYAMLValue> current(static_cast<IYAMLValue*>(this));
  for (Ref<IYAMLValue> p = current->GetParent(); p; p = p->GetParent()) current = p;
  return current;
}

// ---- TYAMLCollection ---------------------------------------------------------------------------------------

TYAMLCollection::~TYAMLCollection() {
  // Children held elsewhere may outlive the collection. Target is emptied first, so that their
  // GetParent returns null, and then the collection gives up its own count on the cell.
  if (FSelfCell) {
    FSelfCell->Target = nullptr;
    if (FSelfCell->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete FSelfCell;
  }
}

// Made when the first child is constructed and then shared by all children, so childless
// collections have no cell. The creation is not locked, so threads adding to one collection must
// be synchronised by the caller.
TYAMLParentCell* TYAMLCollection::SelfCell() {
  if (!FSelfCell) FSelfCell = new TYAMLParentCell(this);
  return FSelfCell;
}

// Tests without creating the list, which GetComments would do.
bool TYAMLCollection::GetHasComments() { return FExtra && FExtra->Comments && FExtra->Comments->Count() > 0; }

// Creates an empty list on demand, so the result is never null. The collection keeps ownership,
// and SetComments(nullptr) or ClearComments make the pointer invalid.
TStringList* TYAMLCollection::GetComments() {
  if (!Extra().Comments) FExtra->Comments = std::make_unique<TStringList>();
  return FExtra->Comments.get();
}

// Copies the lines into the collection's own list; null removes that list.
void TYAMLCollection::SetComments(const TStrings* lines) {
  if (!lines) {
    if (FExtra) FExtra->Comments.reset();
    return;
  }
  GetComments()->Assign(*lines);
}

void TYAMLCollection::AddComment(const String& text) { GetComments()->Add(text); }

void TYAMLCollection::ClearComments() {
  if (FExtra) FExtra->Comments.reset();
}

// The path is evaluated with this collection as its starting node.
Ref<IYAMLSequence> TYAMLCollection::Query(const String& path) {
  return TYAMLPathProcessor::Query(Ref<IYAMLValue>(static_cast<IYAMLValue*>(this)), path);
}

bool TYAMLCollection::QuerySingle(const String& path, Ref<IYAMLValue>& value) {
  return TYAMLPathProcessor::QuerySingle(Ref<IYAMLValue>(static_cast<IYAMLValue*>(this)), path, value);
}

// ---- TYAMLSequence -----------------------------------------------------------------------------------------

TYAMLSequence::TYAMLSequence(TYAMLCollection* parent, const String& tag)
    : TYAMLCollection(parent, VT::vtSequence, String(), tag) {
  // The type comes from the node kind unless a tag turned it into a scalar.
  if (FValueType == VT::vtSequence) FValueType = GetNodeValueType();
}

TYAMLSequence::TYAMLSequence(TYAMLCollection* parent, const Ref<IYAMLTagInfo>& tagInfo)
    : TYAMLCollection(parent, VT::vtSequence, String(), tagInfo) {}

TYAMLSequence::TYAMLSequence(const Ref<IYAMLValue>& parent, const String& tag)
    : TYAMLSequence(AsOwnCollection(parent), tag) {}

TYAMLSequence::TYAMLSequence(const Ref<IYAMLValue>& parent, const Ref<IYAMLTagInfo>& tagInfo)
    : TYAMLSequence(AsOwnCollection(parent), tagInfo) {}

TYAMLSequence::~TYAMLSequence() {
  // The items of a match list belong to another tree, so their parent links must survive the list.
  if (FIsMatchList) {
    // A match list leaves its items' parents alone and releases them directly, as their counts were taken:
    // a node it frees defers its own children's releases, so the stack stays bounded.
    for (auto& item : FItems) item.detach()->TInterfacedObject::_Release();
    return;
  }
  TReleaseScope scope;
  for (auto& item : FItems) {
    // An item that is still referenced elsewhere lives on as a node without a parent. The link has
    // to be cleared before the release, as the item may be gone afterwards.
    item->ClearParent();
    scope.Release(item);
  }
}

// The list gets root as its parent but is not added to root's items. The flag makes the destructor
// leave the parents of the matched nodes alone.
Ref<TYAMLSequence> TYAMLSequence::CreateMatchList(const Ref<IYAMLValue>& root) {
  Ref<TYAMLSequence> list(New<TYAMLSequence>(root, String()));
  list->FIsMatchList = true;
  return list;
}

Ref<IYAMLValue> TYAMLSequence::GetValue(const String&) {
  throw Exception(u"Cannot access Values on sequence type. Use Nodes[index] instead.");
}

bool TYAMLSequence::TryGetValue(const String&, Ref<IYAMLValue>& value) {
  value = nullptr;
  throw Exception(u"Cannot access values on non-mapping type");
}

void TYAMLSequence::Clear() {
  TReleaseScope scope;
  for (auto& item : FItems) scope.Release(item);
  FItems.clear();
  ClearComments();
}

// Reading outside the range is not an error here: it returns a new null node that names this
// sequence as its parent but is not stored in it. The typed getters below raise an exception
// instead.
Ref<IYAMLValue> TYAMLSequence::GetItem(Integer index) {
  if (index >= 0 && index < GetCount()) return Ref<IYAMLValue>(FItems[static_cast<size_t>(index)]);
  return Ref<IYAMLValue>(New<TYAMLValue>(static_cast<TYAMLCollection*>(this), VT::vtNull, String(), String()));
}

// The common range check of the typed getters and setters. The reference is valid only as long as
// the item stays in the sequence.
TYAMLValue& TYAMLSequence::CheckedItem(Integer index) {
  if (index < 0 || index >= GetCount()) throw EArgumentOutOfRangeException(u"Index > " + IntToStr(GetCount()));
  return *FItems[static_cast<size_t>(index)];
}

String TYAMLSequence::GetString(Integer index) { return CheckedItem(index).AsString(); }
// Narrows to 32 bits without a range check; GetLong returns the full value.
Integer TYAMLSequence::GetInt(Integer index) { return static_cast<Integer>(CheckedItem(index).AsInteger()); }
Int64 TYAMLSequence::GetLong(Integer index) { return CheckedItem(index).AsInteger(); }
// Undoes the wrap made by AsInteger for values above the Int64 range.
UInt64 TYAMLSequence::GetULong(Integer index) { return static_cast<UInt64>(CheckedItem(index).AsInteger()); }
double TYAMLSequence::GetFloat(Integer index) { return CheckedItem(index).AsFloat(); }
Currency TYAMLSequence::GetCurrency(Integer index) { return CheckedItem(index).AsCurrency(); }
TDateTime TYAMLSequence::GetDateTime(Integer index) { return CheckedItem(index).AsLocalDateTime(); }
TDateTime TYAMLSequence::GetUtcDateTime(Integer index) { return CheckedItem(index).AsUTCDateTime(); }
bool TYAMLSequence::GetBool(Integer index) { return CheckedItem(index).AsBoolean(); }
Ref<IYAMLSequence> TYAMLSequence::GetArray(Integer index) { return CheckedItem(index).AsSequence(); }
Ref<IYAMLMapping> TYAMLSequence::GetObj(Integer index) { return CheckedItem(index).AsMapping(); }

// Putting a new node in the slot drops the sequence's reference to the old one, which lives on
// only if someone else holds it.
void TYAMLSequence::Replace(Integer index, Ref<TYAMLValue> value) {
  CheckedItem(index);
  FItems[static_cast<size_t>(index)] = std::move(value);
}

namespace {
// An untagged node that already names its parent; the caller still has to store it.
Ref<TYAMLValue> NewScalar(TYAMLCollection* parent, VT type, String raw) {
  return Ref<TYAMLValue>(New<TYAMLValue>(parent, type, std::move(raw), String()));
}
}  // namespace

void TYAMLSequence::SetString(Integer index, const String& value) {
  // The setters check the index before building the node, so a bad index costs no allocation. They
  // replace an item and never extend the sequence.
  CheckedItem(index);
  Replace(index, NewScalar(this, VT::vtString, value));
}
void TYAMLSequence::SetInt(Integer index, Integer value) { SetLong(index, value); }
void TYAMLSequence::SetLong(Integer index, Int64 value) {
  CheckedItem(index);
  Replace(index, NewScalar(this, VT::vtInteger, TYAMLCanonical::Int(value)));
}
void TYAMLSequence::SetULong(Integer index, UInt64 value) {
  CheckedItem(index);
  Replace(index, NewScalar(this, VT::vtInteger, TYAMLCanonical::UInt(value)));
}
void TYAMLSequence::SetFloat(Integer index, double value) {
  CheckedItem(index);
  Replace(index, NewScalar(this, VT::vtFloat, TYAMLCanonical::Float(value)));
}
void TYAMLSequence::SetCurrency(Integer index, Currency value) {
  CheckedItem(index);
  Replace(index, NewScalar(this, VT::vtFloat, TYAMLCanonical::Curr(value)));
}
// Takes local time, while SetUtcDateTime takes UTC; both store the value as ISO 8601 text.
void TYAMLSequence::SetDateTime(Integer index, TDateTime value) {
  CheckedItem(index);
  Replace(index, NewScalar(this, VT::vtTimestamp, TYAMLDateUtils::LocalDateToISO8601Str(value)));
}
void TYAMLSequence::SetUtcDateTime(Integer index, TDateTime value) {
  CheckedItem(index);
  Replace(index, NewScalar(this, VT::vtTimestamp, TYAMLDateUtils::UTCDateToISO8601Str(value)));
}
void TYAMLSequence::SetBool(Integer index, bool value) {
  CheckedItem(index);
  Replace(index, NewScalar(this, VT::vtBoolean, TYAMLCanonical::Bool(value)));
}
void TYAMLSequence::SetArray(Integer index, const Ref<IYAMLSequence>& value) {
  CheckedItem(index);
  // Stores the given node itself and not a copy, so later changes through value show up in this
  // sequence.
  Replace(index, Own(value));
}
void TYAMLSequence::SetObject(Integer index, const Ref<IYAMLMapping>& value) {
  CheckedItem(index);
  Replace(index, Own(value));
}

// Null is an error here, whereas TYAMLSet::AddValue ignores it.
void TYAMLSequence::AddValue(const Ref<IYAMLValue>& value) {
  if (!value) throw EArgumentNilException(u"cannot add nil to sequence");
  AddNode(Own(value));
}

void TYAMLSequence::AddNode(Ref<TYAMLValue> value) { FItems.push_back(std::move(value)); }


// Tag is either a text or a parsed tag info and selects the matching TYAMLValue constructor. A tag
// that does not suit the text throws there, before anything is added.
template <class Tag>
Ref<IYAMLValue> TYAMLSequence::AddScalar(VT type, String raw, const Tag& tag) {
  Ref<TYAMLValue> v(New<TYAMLValue>(static_cast<TYAMLCollection*>(this), type, std::move(raw), tag));
  AddNode(v);
  return Ref<IYAMLValue>(v);
}

using TTagInfoRef = Ref<IYAMLTagInfo>;

// Each use defines two AddValue overloads for one argument type, one with a tag text and one with
// a parsed tag. RAW is an expression over value that yields the stored text.
#define KX_SEQ_ADDER(ARG, TYPE, RAW)                                                                \
  Ref<IYAMLValue> TYAMLSequence::AddValue(ARG value, const String& tag) {                           \
    return AddScalar(TYPE, RAW, tag);                                                               \
  }                                                                                                 \
  Ref<IYAMLValue> TYAMLSequence::AddValue(ARG value, const TTagInfoRef& tagInfo) {                  \
    return AddScalar(TYPE, RAW, tagInfo);                                                           \
  }
// A float is widened to double before it is formatted, so 0.1f is stored as "0.100000001490116".
KX_SEQ_ADDER(bool, VT::vtBoolean, TYAMLCanonical::Bool(value))
KX_SEQ_ADDER(Integer, VT::vtInteger, TYAMLCanonical::Int(value))
KX_SEQ_ADDER(Cardinal, VT::vtInteger, TYAMLCanonical::UInt(value))
KX_SEQ_ADDER(Int64, VT::vtInteger, TYAMLCanonical::Int(value))
KX_SEQ_ADDER(UInt64, VT::vtInteger, TYAMLCanonical::UInt(value))
KX_SEQ_ADDER(float, VT::vtFloat, TYAMLCanonical::Float(static_cast<double>(value)))
KX_SEQ_ADDER(double, VT::vtFloat, TYAMLCanonical::Float(value))
KX_SEQ_ADDER(const String&, VT::vtString, value)
#undef KX_SEQ_ADDER

Ref<IYAMLValue> TYAMLSequence::AddCurrencyValue(Currency value, const String& tag) {
  return AddScalar(VT::vtFloat, TYAMLCanonical::Curr(value), tag);
}
Ref<IYAMLValue> TYAMLSequence::AddCurrencyValue(Currency value, const TTagInfoRef& tagInfo) {
  return AddScalar(VT::vtFloat, TYAMLCanonical::Curr(value), tagInfo);
}

namespace {
// isUTC says how to read value: as UTC or as local time.
String DateText(TDateTime value, bool isUTC) {
  return isUTC ? TYAMLDateUtils::UTCDateToISO8601Str(value) : TYAMLDateUtils::LocalDateToISO8601Str(value);
}
}  // namespace

Ref<IYAMLValue> TYAMLSequence::AddValue(TDateTime value, bool isUTC, const String& tag) {
  return AddScalar(VT::vtTimestamp, DateText(value, isUTC), tag);
}
Ref<IYAMLValue> TYAMLSequence::AddValue(TDateTime value, bool isUTC, const TTagInfoRef& tagInfo) {
  return AddScalar(VT::vtTimestamp, DateText(value, isUTC), tagInfo);
}


// The new mapping is stored while still empty, and the result refers to the stored node, so the
// caller fills it in place.
Ref<IYAMLMapping> TYAMLSequence::AddMapping(const String& tag) {
  Ref<TYAMLMapping> m(New<TYAMLMapping>(static_cast<TYAMLCollection*>(this), tag));
  AddNode(m);
  return Ref<IYAMLMapping>(m);
}
Ref<IYAMLMapping> TYAMLSequence::AddMapping(const TTagInfoRef& tagInfo) {
  Ref<TYAMLMapping> m(New<TYAMLMapping>(static_cast<TYAMLCollection*>(this), tagInfo));
  AddNode(m);
  return Ref<IYAMLMapping>(m);
}
Ref<IYAMLSequence> TYAMLSequence::AddSequence(const String& tag) {
  Ref<TYAMLSequence> s(New<TYAMLSequence>(static_cast<TYAMLCollection*>(this), tag));
  AddNode(s);
  return Ref<IYAMLSequence>(s);
}
Ref<IYAMLSequence> TYAMLSequence::AddSequence(const TTagInfoRef& tagInfo) {
  Ref<TYAMLSequence> s(New<TYAMLSequence>(static_cast<TYAMLCollection*>(this), tagInfo));
  AddNode(s);
  return Ref<IYAMLSequence>(s);
}
Ref<IYAMLSet> TYAMLSequence::AddSet(const String& tag) {
  Ref<TYAMLSet> s(New<TYAMLSet>(static_cast<TYAMLCollection*>(this), tag));
  AddNode(s);
  return Ref<IYAMLSet>(s);
}
Ref<IYAMLSet> TYAMLSequence::AddSet(const TTagInfoRef& tagInfo) {
  Ref<TYAMLSet> s(New<TYAMLSet>(static_cast<TYAMLCollection*>(this), tagInfo));
  AddNode(s);
  return Ref<IYAMLSet>(s);
}

// ---- TYAMLSet ----------------------------------------------------------------------------------------------

struct TYAMLSet::TMembers {
  // The texts of the members after case folding, used only to detect duplicates; the members and
  // their order are in the base class.
  std::unordered_set<String> Folded;
};

TYAMLSet::TYAMLSet(TYAMLCollection* parent, const String& tag) : TYAMLSequence(parent, tag) {
  // Only a type that is still vtSequence becomes vtSet; a type forced by a tag such as !!str is
  // kept.
  if (FValueType == VT::vtSequence) FValueType = VT::vtSet;
}
TYAMLSet::TYAMLSet(TYAMLCollection* parent, const Ref<IYAMLTagInfo>& tagInfo) : TYAMLSequence(parent, tagInfo) {
  if (FValueType == VT::vtSequence) FValueType = VT::vtSet;
}
TYAMLSet::TYAMLSet(const Ref<IYAMLValue>& parent, const String& tag) : TYAMLSet(AsOwnCollection(parent), tag) {}
TYAMLSet::TYAMLSet(const Ref<IYAMLValue>& parent, const Ref<IYAMLTagInfo>& tagInfo)
    : TYAMLSet(AsOwnCollection(parent), tagInfo) {}
// Defined here because TMembers is complete only in this file.
TYAMLSet::~TYAMLSet() = default;

void TYAMLSet::AddValue(const Ref<IYAMLValue>& value) {
  if (!value) return;
  AddNode(Own(value));
}

// Members are compared by their text without regard to case. After "Apple", a new "apple" is
// dropped silently and the first one stays.
void TYAMLSet::AddNode(Ref<TYAMLValue> value) {
  if (!FValues) FValues = std::make_unique<TMembers>();
  // insert reports false in second when the folded text was already there.
  if (!FValues->Folded.insert(AnsiFoldCase(value->AsString())).second) return;
  TYAMLSequence::AddNode(std::move(value));
}

// Items and folded texts must be emptied together, otherwise values added again after a Clear
// would be taken for duplicates and dropped.
void TYAMLSet::Clear() {
  TYAMLSequence::Clear();
  FValues.reset();
}

// ---- TYAMLMapping ------------------------------------------------------------------------------------------

TYAMLMapping::TYAMLMapping(TYAMLCollection* parent, const String& tag)
    : TYAMLCollection(parent, VT::vtMapping, String(), tag) {}
TYAMLMapping::TYAMLMapping(TYAMLCollection* parent, const Ref<IYAMLTagInfo>& tagInfo)
    : TYAMLCollection(parent, VT::vtMapping, String(), tagInfo) {}
TYAMLMapping::TYAMLMapping(const Ref<IYAMLValue>& parent, const String& tag)
    : TYAMLMapping(AsOwnCollection(parent), tag) {}
TYAMLMapping::TYAMLMapping(const Ref<IYAMLValue>& parent, const Ref<IYAMLTagInfo>& tagInfo)
    : TYAMLMapping(AsOwnCollection(parent), tagInfo) {}

TYAMLMapping::~TYAMLMapping() {
  // As in the sequence's destructor, values that are still held elsewhere lose their parent, and
  // deep nesting is released in steps.
  TReleaseScope scope;
  for (auto& e : FEntries) {
    e.Value->ClearParent();
    scope.Release(e.Value);
  }
}

namespace {
// Up to this many entries a key is found by scanning the entries; FIndex is built when the ninth
// is added.
constexpr size_t IndexThreshold = 8;
size_t HashKey(StringView key) { return std::hash<StringView>{}(key); }
}  // namespace

// Builds the hash index anew. A slot holds an entry's position plus one, and 0 marks a free slot.
// buckets must be a power of two, because the mask replaces a division: with 32 buckets a hash of
// 40 starts at slot 8, and if that is taken the next slots are tried, wrapping around at the end.
void TYAMLMapping::Rehash(size_t buckets) {
  FIndex.assign(buckets, 0);
  const size_t mask = buckets - 1;
  for (size_t i = 0; i < FEntries.size(); ++i) {
    size_t h = HashKey(FEntries[i].Key) & mask;
    while (FIndex[h] != 0) h = (h + 1) & mask;
    FIndex[h] = static_cast<Integer>(i + 1);
  }
}

// Returns the position of the entry or -1. Keys must match exactly, including case.
Integer TYAMLMapping::Find(StringView key) const {
  if (FIndex.empty()) {
    for (size_t i = 0; i < FEntries.size(); ++i)
      if (FEntries[i].Key == key) return static_cast<Integer>(i);
    return -1;
  }
  const size_t mask = FIndex.size() - 1;
  // The loop needs a free slot to end on for a missing key. Put guarantees one by keeping the
  // table at most half full.
  for (size_t h = HashKey(key) & mask;; h = (h + 1) & mask) {
    const Integer slot = FIndex[h];
    if (slot == 0) return -1;
    if (FEntries[static_cast<size_t>(slot - 1)].Key == key) return slot - 1;
  }
}

// All changes of entries by key end here. An existing key keeps its position and only its value is
// replaced, so the order of the keys is that of their first insertion.
void TYAMLMapping::Put(String key, Ref<TYAMLValue> value) {
  const Integer at = Find(key);
  if (at >= 0) {
    FEntries[static_cast<size_t>(at)].Value = std::move(value);
    return;
  }
  if (FEntries.capacity() == 0) FEntries.reserve(4);  // small mappings are the common case
  // The index stores positions and not pointers, so it stays valid when the vector moves its
  // entries.
  FEntries.push_back(TEntry{std::move(key), std::move(value)});
  if (FEntries.size() > IndexThreshold) {
    // Keeps at least two slots for each entry: the ninth entry creates 32 slots, 16 entries still
    // fit, and the seventeenth doubles the table to 64. Rehash also covers the entry just added.
    if (FIndex.size() < FEntries.size() * 2) {
      Rehash(FIndex.empty() ? 32 : FIndex.size() * 2);
    } else {
      const size_t mask = FIndex.size() - 1;
      size_t h = HashKey(FEntries.back().Key) & mask;
      while (FIndex[h] != 0) h = (h + 1) & mask;
      // The size after the push is the new entry's position plus one, which is the form that Find
      // expects.
      FIndex[h] = static_cast<Integer>(FEntries.size());
    }
  }
}

void TYAMLMapping::AddOrSetValue(const String& key, const Ref<IYAMLValue>& value) { Put(key, Own(value)); }

// Returns a borrowed pointer, or null for a missing key. It is valid only until the entry is
// replaced or removed.
TYAMLValue* TYAMLMapping::Stored(const String& key) {
  const Integer at = Find(key);
  return at >= 0 ? FEntries[static_cast<size_t>(at)].Value.get() : nullptr;
}

Ref<IYAMLValue> TYAMLMapping::GetNodes(Integer) {
  throw Exception(u"Cannot access Nodes on mapping type. Use Values[\"key\"] instead.");
}

// A missing key yields a new null node that is not stored, so this read leaves the mapping
// unchanged. The GetObject getters, GetArray and GetObj add the key instead.
Ref<IYAMLValue> TYAMLMapping::GetValue(const String& key) {
  if (TYAMLValue* v = Stored(key)) return Ref<IYAMLValue>(v);
  return Ref<IYAMLValue>(New<TYAMLValue>(static_cast<TYAMLCollection*>(this), VT::vtNull, String(), String()));
}

// For a missing key, value receives a parentless null node and not a null reference, so the caller
// can use it either way.
bool TYAMLMapping::TryGetValue(const String& key, Ref<IYAMLValue>& value) {
  if (TYAMLValue* v = Stored(key)) {
    value = Ref<IYAMLValue>(v);
    return true;
  }
  value = TYAMLValue::CreateNull();
  return false;
}

void TYAMLMapping::Clear() {
  TReleaseScope scope;
  for (auto& e : FEntries) scope.Release(e.Value);
  FEntries.clear();
  // Slots left behind would point at entries that no longer exist. With an empty index, Find goes
  // back to scanning.
  FIndex.clear();
  if (FExtra) {
    if (FExtra->Comments) FExtra->Comments->Clear();
    FExtra->Comment.clear();
  }
}

// Positions follow the order of first insertion.
String TYAMLMapping::GetKey(Integer index) {
  if (index < 0 || index >= GetCount()) throw EArgumentOutOfRangeException(u"Argument out of range");
  return FEntries[static_cast<size_t>(index)].Key;
}

String TYAMLMapping::GetObjectString(const String& key) {
  if (TYAMLValue* v = Stored(key)) return v->AsString();
  // Reading a missing key stores a default value under it, as the getters below do too. NewScalar
  // is used because AddOrSetValue would turn the empty text into null.
  Put(key, NewScalar(this, VT::vtString, String()));
  return String();
}
Integer TYAMLMapping::GetObjectInt(const String& key) { return static_cast<Integer>(GetObjectLong(key)); }
Int64 TYAMLMapping::GetObjectLong(const String& key) {
  // A stored value of another type raises an exception; the default 0 is only for a missing key.
  if (TYAMLValue* v = Stored(key)) return v->AsInteger();
  AddOrSetValue(key, Integer(0));
  return 0;
}
UInt64 TYAMLMapping::GetObjectULong(const String& key) { return static_cast<UInt64>(GetObjectLong(key)); }
double TYAMLMapping::GetObjectFloat(const String& key) {
  if (TYAMLValue* v = Stored(key)) return v->AsFloat();
  AddOrSetValue(key, 0.0);
  return 0;
}
Currency TYAMLMapping::GetObjectCurrency(const String& key) {
  const double f = GetObjectFloat(key);
  return Currency::FromScaled(static_cast<Int64>(std::nearbyint(f * 10000.0)));
}
namespace {
// 0001-01-01 00:00:00, the smallest date-time.
constexpr TDateTime MinDateTime = -693593.0;
}  // namespace
TDateTime TYAMLMapping::GetObjectDateTime(const String& key) {
  if (TYAMLValue* v = Stored(key)) return v->AsLocalDateTime();
  // The default is stored as timestamp text, taken as local time here and as UTC in
  // GetObjectUtcDateTime.
  AddOrSetValue(key, MinDateTime, false);
  return MinDateTime;
}
TDateTime TYAMLMapping::GetObjectUtcDateTime(const String& key) {
  if (TYAMLValue* v = Stored(key)) return v->AsUTCDateTime();
  AddOrSetValue(key, MinDateTime, true);
  return MinDateTime;
}
bool TYAMLMapping::GetObjectBool(const String& key) {
  if (TYAMLValue* v = Stored(key)) return v->AsBoolean();
  AddOrSetValue(key, false);
  return false;
}
// A missing key gets a new empty sequence, and the caller works on the stored node. In the same
// way a chain of GetObj calls builds the nested mappings it walks through.
Ref<IYAMLSequence> TYAMLMapping::GetArray(const String& key) {
  if (TYAMLValue* v = Stored(key)) return v->AsSequence();
  return AddOrSetSequence(key, String());
}
Ref<IYAMLMapping> TYAMLMapping::GetObj(const String& key) {
  if (TYAMLValue* v = Stored(key)) return v->AsMapping();
  return AddOrSetMapping(key, String());
}

// Keeps an empty text as a string, whereas AddOrSetValue with a text stores null for it.
void TYAMLMapping::SetObjectString(const String& key, const String& value) {
  Put(key, NewScalar(this, VT::vtString, value));
}
void TYAMLMapping::SetObjectInt(const String& key, Integer value) { AddOrSetValue(key, value); }
void TYAMLMapping::SetObjectLong(const String& key, Int64 value) { AddOrSetValue(key, value); }
void TYAMLMapping::SetObjectULong(const String& key, UInt64 value) { AddOrSetValue(key, value); }
void TYAMLMapping::SetObjectFloat(const String& key, double value) { AddOrSetValue(key, value); }
void TYAMLMapping::SetObjectCurrency(const String& key, Currency value) { AddOrSetCurrencyValue(key, value); }
// Adds an explicit !!timestamp tag, which AddOrSetValue without a tag does not, so the constructor
// also parses the generated text once as a check.
void TYAMLMapping::SetObjectDateTime(const String& key, TDateTime value) {
  AddOrSetValue(key, value, false, String(u"!!timestamp"));
}
void TYAMLMapping::SetObjectUtcDateTime(const String& key, TDateTime value) {
  AddOrSetValue(key, value, true, String(u"!!timestamp"));
}
void TYAMLMapping::SetObjectBool(const String& key, bool value) { AddOrSetValue(key, value); }
// Stores the node itself and not a copy; null raises an exception in Own.
void TYAMLMapping::SetArray(const String& key, const Ref<IYAMLSequence>& value) { Put(key, Own(value)); }
void TYAMLMapping::SetObject(const String& key, const Ref<IYAMLMapping>& value) { Put(key, Own(value)); }

// The counterpart of TYAMLSequence::AddScalar. The node is complete, tag check included, before
// Put runs, so a failing tag leaves the old value in place.
template <class Tag>
Ref<IYAMLValue> TYAMLMapping::PutScalar(const String& key, VT type, String raw, const Tag& tag) {
  Ref<TYAMLValue> v(New<TYAMLValue>(static_cast<TYAMLCollection*>(this), type, std::move(raw), tag));
  Put(key, v);
  return Ref<IYAMLValue>(v);
}

// Each use defines three overloads for one argument type: with a tag text, with a parsed tag and
// without a tag.
#define KX_MAP_ADDER(ARG, TYPE, RAW)                                                                   \
  Ref<IYAMLValue> TYAMLMapping::AddOrSetValue(const String& key, ARG value, const String& tag) {       \
    return PutScalar(key, TYPE, RAW, tag);                                                             \
  }                                                                                                    \
  Ref<IYAMLValue> TYAMLMapping::AddOrSetValue(const String& key, ARG value, const TTagInfoRef& info) { \
    return PutScalar(key, TYPE, RAW, info);                                                            \
  }                                                                                                    \
  Ref<IYAMLValue> TYAMLMapping::AddOrSetValue(const String& key, ARG value) {                          \
    return PutScalar(key, TYPE, RAW, String());                                                        \
  }
KX_MAP_ADDER(bool, VT::vtBoolean, TYAMLCanonical::Bool(value))
KX_MAP_ADDER(Integer, VT::vtInteger, TYAMLCanonical::Int(value))
KX_MAP_ADDER(Cardinal, VT::vtInteger, TYAMLCanonical::UInt(value))
KX_MAP_ADDER(Int64, VT::vtInteger, TYAMLCanonical::Int(value))
KX_MAP_ADDER(UInt64, VT::vtInteger, TYAMLCanonical::UInt(value))
KX_MAP_ADDER(float, VT::vtFloat, TYAMLCanonical::Float(static_cast<double>(value)))
KX_MAP_ADDER(double, VT::vtFloat, TYAMLCanonical::Float(value))
// The string builders store null for an empty text.
KX_MAP_ADDER(const String&, value.empty() ? VT::vtNull : VT::vtString, value)
#undef KX_MAP_ADDER

Ref<IYAMLValue> TYAMLMapping::AddOrSetCurrencyValue(const String& key, Currency value, const String& tag) {
  return PutScalar(key, VT::vtFloat, TYAMLCanonical::Curr(value), tag);
}
Ref<IYAMLValue> TYAMLMapping::AddOrSetCurrencyValue(const String& key, Currency value, const TTagInfoRef& info) {
  return PutScalar(key, VT::vtFloat, TYAMLCanonical::Curr(value), info);
}
Ref<IYAMLValue> TYAMLMapping::AddOrSetCurrencyValue(const String& key, Currency value) {
  return PutScalar(key, VT::vtFloat, TYAMLCanonical::Curr(value), String());
}
Ref<IYAMLValue> TYAMLMapping::AddOrSetValue(const String& key, TDateTime value, bool isUTC, const String& tag) {
  return PutScalar(key, VT::vtTimestamp, DateText(value, isUTC), tag);
}
Ref<IYAMLValue> TYAMLMapping::AddOrSetValue(const String& key, TDateTime value, bool isUTC,
                                            const TTagInfoRef& info) {
  return PutScalar(key, VT::vtTimestamp, DateText(value, isUTC), info);
}
Ref<IYAMLValue> TYAMLMapping::AddOrSetValue(const String& key, TDateTime value, bool isUTC) {
  return PutScalar(key, VT::vtTimestamp, DateText(value, isUTC), String());
}

// The new, still empty collection replaces whatever was stored under the key, and the result
// refers to the stored node. To keep an existing one, use GetArray or GetObj.
#define KX_MAP_COLLECTION(NAME, IFACE, CLASS)                                                         \
  Ref<IFACE> TYAMLMapping::NAME(const String& key, const String& tag) {                               \
    Ref<CLASS> c(New<CLASS>(static_cast<TYAMLCollection*>(this), tag));                               \
    Put(key, c);                                                                                      \
    return Ref<IFACE>(c);                                                                          \
  }                                                                                                   \
  Ref<IFACE> TYAMLMapping::NAME(const String& key, const TTagInfoRef& info) {                         \
    Ref<CLASS> c(New<CLASS>(static_cast<TYAMLCollection*>(this), info));                              \
    Put(key, c);                                                                                      \
    return Ref<IFACE>(c);                                                                          \
  }
KX_MAP_COLLECTION(AddOrSetSequence, IYAMLSequence, TYAMLSequence)
KX_MAP_COLLECTION(AddOrSetMapping, IYAMLMapping, TYAMLMapping)
KX_MAP_COLLECTION(AddOrSetSet, IYAMLSet, TYAMLSet)
#undef KX_MAP_COLLECTION

void TYAMLMapping::MergeMapping(const Ref<IYAMLMapping>& source) {
  if (!source) return;
  const Integer n = source->GetCount();
  for (Integer i = 0; i < n; ++i) {
    const String key = source->GetKey(i);
    // Keys already present win, as with YAML's merge key, so merging only fills gaps.
    if (Find(key) >= 0) continue;
    Ref<IYAMLValue> v = source->GetValue(key);
    // The tag goes along with a copied scalar; its comment does not.
    const String tag = v->GetTag();
    // Makes a new node with this mapping as its parent. The tag passes through the constructor, so
    // its conversion and check run on the new text.
    auto copy = [&](VT type, String raw) {
      Put(key, Ref<TYAMLValue>(New<TYAMLValue>(static_cast<TYAMLCollection*>(this), type, std::move(raw), tag)));
    };
    switch (v->GetValueType()) {
      case VT::vtNull: copy(VT::vtNull, String()); break;
      case VT::vtBoolean: copy(VT::vtBoolean, v->AsBoolean() ? u"True" : u"False"); break;
      // Copied scalars are written in canonical form: a source text of "0x1F" is stored here as
      // "31".
      case VT::vtInteger: copy(VT::vtInteger, TYAMLCanonical::Int(v->AsInteger())); break;
      case VT::vtFloat: copy(VT::vtFloat, TYAMLCanonical::Float(v->AsFloat())); break;
      case VT::vtString: copy(VT::vtString, v->AsString()); break;
      // Collections, timestamps and aliases are shared and not copied: both mappings refer to the
      // same node, a change through one shows in the other, and its parent link stays as it was.
      default: Put(key, Own(v));
    }
  }
}

// ---- directives, options, documents ------------------------------------------------------------------------

Ref<IYAMLVersionDirective> TYAMLVersionDirective::YAML_1_1() {
  return Ref<IYAMLVersionDirective>(New<TYAMLVersionDirective>(1, 1));
}
Ref<IYAMLVersionDirective> TYAMLVersionDirective::YAML_1_2() {
  return Ref<IYAMLVersionDirective>(New<TYAMLVersionDirective>(1, 2));
}
String TYAMLVersionDirective::ToString() { return Format(u"%d.%d", {FMajor, FMinor}); }
// Versions 1.1 and 1.2 are compatible in any pairing. A null other, or any other version on either
// side, gives false.
bool TYAMLVersionDirective::IsCompatible(const Ref<IYAMLVersionDirective>& other) {
  auto known = [](Integer major, Integer minor) { return major == 1 && (minor == 1 || minor == 2); };
  return other && known(FMajor, FMinor) && known(other->GetMajor(), other->GetMinor());
}

namespace {
// Wraps an encoding for shared use, with UTF-8 for null. Standard encodings are not ours to free,
// so their deleter does nothing; any other is taken over and freed by the last holder.
std::shared_ptr<TEncoding> ShareEncoding(TEncoding* e) {
  if (!e) e = TEncoding::UTF8();
  if (TEncoding::IsStandardEncoding(e)) return std::shared_ptr<TEncoding>(e, [](TEncoding*) {});
  return std::shared_ptr<TEncoding>(e, [](TEncoding* p) { p->Free(); });
}
}  // namespace

TYAMLEmitOptions::TYAMLEmitOptions() : FEncoding(ShareEncoding(nullptr)) {}

// Copies every option. o must not be null, as it is read without a check.
TYAMLEmitOptions::TYAMLEmitOptions(const Ref<IYAMLEmitOptions>& o) : TYAMLEmitOptions() {
  if (auto* own = dynamic_cast<TYAMLEmitOptions*>(o.get())) {
    // Sharing the pointer object, and not just the raw pointer, keeps one common count, so a
    // custom encoding is freed once.
    FEncoding = own->FEncoding;
  } else {
    FEncoding = ShareEncoding(o->GetEncoding());
  }
  FFormat = o->GetFormat();
  FIndentSize = o->GetIndentSize();
  FQuoteStrings = o->GetQuoteStrings();
  FEmitDocumentMarkers = o->GetEmitDocumentMarkers();
  FMaxLineLength = o->GetMaxLineLength();
  FWriteBOM = o->GetWriteBOM();
  FEmitTags = o->GetEmitTags();
  FEmitExplicitNull = o->GetEmitExplicitNull();
  FEmitTagDirectives = o->GetEmitTagDirectives();
  FEmitYAMLDirective = o->GetEmitYAMLDirective();
  FPrettyPrint = o->GetPrettyPrint();
  FBlockScalarStyle = o->GetBlockScalarStyle();
  FBlockChompingIndicator = o->GetBlockChompingIndicator();
}

// At least 1. Values beyond the signed range turn negative in the cast and end up as 1 too.
void TYAMLEmitOptions::SetIndentSize(Cardinal value) {
  const Integer v = static_cast<Integer>(value);
  FIndentSize = v < 1 ? 1 : v;
}

// At least 80, so a request for 40 gives 80.
void TYAMLEmitOptions::SetMaxLineLength(Cardinal value) {
  const Integer v = static_cast<Integer>(value);
  FMaxLineLength = v < 80 ? 80 : v;
}

void TYAMLEmitOptions::SetEncoding(TEncoding* value) {
  // Setting the current encoding again must do nothing: a second shared_ptr over the same raw
  // pointer would have its own count, and a custom encoding would be freed twice. Null goes on and
  // selects UTF-8.
  if (value && value == FEncoding.get()) return;
  FEncoding = ShareEncoding(value);
}

Ref<IYAMLEmitOptions> TYAMLEmitOptions::Clone() {
  return Ref<IYAMLEmitOptions>(New<TYAMLEmitOptions>(Ref<IYAMLEmitOptions>(this)));
}

TYAMLDocument::TYAMLDocument()
    : FRoot(Ref<IYAMLValue>(static_cast<IYAMLValue*>(New<TYAMLSequence>(static_cast<TYAMLCollection*>(nullptr),
                                                                          String())))),
      FOptions(New<TYAMLEmitOptions>()),
      FYAMLVersion(TYAMLVersionDirective::YAML_1_2()) {}

TYAMLDocument::TYAMLDocument(const Ref<IYAMLValue>& root, const Ref<IYAMLVersionDirective>& version,
                             const TYAMLTagDirectiveList* tagDirectives)
    : FRoot(root),
      FOptions(New<TYAMLEmitOptions>()),
      FYAMLVersion(version ? version : TYAMLVersionDirective::YAML_1_2()) {
  // The directives are copied, so the caller's list need not outlive the call. Nothing is
  // allocated for an empty list.
  if (tagDirectives && !tagDirectives->empty()) FTagDirectives = std::make_unique<TYAMLTagDirectiveList>(*tagDirectives);
}

void TYAMLDocument::WriteToFile(const String& fileName) { TYAML::WriteToFile(Ref<IYAMLDocument>(this), fileName); }

String TYAMLDocument::ToYAMLString() { return TYAML::WriteToString(Ref<IYAMLDocument>(this)); }

// Creates an empty list on first use; the reference stays owned by the document.
TYAMLTagDirectiveList& TYAMLDocument::GetTagDirectives() {
  if (!FTagDirectives) FTagDirectives = std::make_unique<TYAMLTagDirectiveList>();
  return *FTagDirectives;
}

// Paths start at the document's root node.
Ref<IYAMLSequence> TYAMLDocument::Query(const String& path) { return TYAMLPathProcessor::Query(FRoot, path); }

bool TYAMLDocument::QuerySingle(const String& path, Ref<IYAMLValue>& value) {
  return TYAMLPathProcessor::QuerySingle(FRoot, path, value);
}

}  // namespace Kestrix
