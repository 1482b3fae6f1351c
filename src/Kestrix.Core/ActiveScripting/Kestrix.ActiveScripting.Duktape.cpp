#include "ActiveScripting/Kestrix.ActiveScripting.Duktape.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "RTL/LocalTime.h"
#include "RTL/Threads.h"
#include "duktape.h"

// Called by Duktape's interrupt counter (the copy of duk_config.h names it): the heap's interrupt flag. Its
// native stack check is the class library's (RTL/Threads.h).
int LumacronDukTimeoutCheck(void* udata);
// The built-in objects, a parent before what it holds, and the state bytes of one of them, piece by piece (the
// copy of duktape.c adds both).
void LumacronDukBuiltinObjects(duk_context* ctx, void (*each)(void*, void*), void* udata);
void LumacronDukObjectState(duk_context* ctx, void* object, void (*visit)(void*, int, const void*, duk_size_t),
                            void* udata);
int LumacronDukObjectsSame(duk_context* ctx, const void* records, duk_size_t recordsSize, const void* bytes,
                           duk_size_t bytesSize);
duk_size_t LumacronDukPropsSize(duk_context* ctx, void* object);
void LumacronDukMoveProps(duk_context* ctx, void* object, void* to);
// What the object at idx reaches (each: 1 go in, 0 pass by, -1 end), and whether a program only declares.
int LumacronDukReachableObjects(duk_context* ctx, duk_idx_t idx, duk_small_uint_t depth, int (*each)(void*, void*),
                                void* udata);
int LumacronDukDeclaresOnly(duk_context* ctx, duk_idx_t idx);

namespace Kestrix {

namespace {

// What Duktape's callbacks reach through the heap's user data.
struct TDukHeapState {
  std::atomic<bool> Interrupt{false};
  size_t Allocated = 0;
  size_t Cap = 0;
  void* Owner = nullptr;  // the back-end
  // The block that holds the built-ins' property bytes: its blocks are the back-end's, never the C library's.
  // One that the heap lets go of (properties that grew, shrank or went with their object) is told by BlockLeft.
  const char* BlockBegin = nullptr;
  const char* BlockEnd = nullptr;
  bool BlockLeft = false;
  bool InBlock(const void* block) const {
    return static_cast<const char*>(block) >= BlockBegin && static_cast<const char*>(block) < BlockEnd;
  }
};

// Every block carries its size in front, so the cap counts what the heap holds.
constexpr size_t cDukBlockHeader = alignof(std::max_align_t);

void* DukAlloc(void* udata, duk_size_t size) {
  auto* state = static_cast<TDukHeapState*>(udata);
  if (size == 0) return nullptr;
  if (size > state->Cap - state->Allocated) return nullptr;
  auto* block = static_cast<char*>(std::malloc(size + cDukBlockHeader));
  if (!block) return nullptr;
  *reinterpret_cast<size_t*>(block) = size;
  state->Allocated += size;
  return block + cDukBlockHeader;
}

void DukFree(void* udata, void* ptr) {
  if (!ptr) return;
  auto* state = static_cast<TDukHeapState*>(udata);
  char* block = static_cast<char*>(ptr) - cDukBlockHeader;
  state->Allocated -= *reinterpret_cast<size_t*>(block);
  if (state->InBlock(block))
    state->BlockLeft = true;
  else
    std::free(block);
}

void* DukRealloc(void* udata, void* ptr, duk_size_t size) {
  if (!ptr) return DukAlloc(udata, size);
  if (size == 0) {
    DukFree(udata, ptr);
    return nullptr;
  }
  auto* state = static_cast<TDukHeapState*>(udata);
  char* block = static_cast<char*>(ptr) - cDukBlockHeader;
  const size_t old = *reinterpret_cast<size_t*>(block);
  if (state->InBlock(block)) {
    // A built-in's properties leave the shared block for one of their own.
    void* moved = DukAlloc(udata, size);
    if (!moved) return nullptr;
    std::memcpy(moved, ptr, std::min(old, static_cast<size_t>(size)));
    DukFree(udata, ptr);
    return moved;
  }
  if (size > old && size - old > state->Cap - state->Allocated) return nullptr;
  auto* grown = static_cast<char*>(std::realloc(block, size + cDukBlockHeader));
  if (!grown) return nullptr;
  *reinterpret_cast<size_t*>(grown) = size;
  state->Allocated = state->Allocated - old + size;
  return grown + cDukBlockHeader;
}

// An error Duktape cannot unwind (outside every protected call) leaves its heap unusable: report and stop.
void DukFatal(void*, const char* message) {
  std::fprintf(stderr, "lumacron: fatal JavaScript engine error: %s\n", message ? message : "");
  std::fflush(stderr);
  std::abort();
}

}  // namespace

// ---- Text ------------------------------------------------------------------------------------------------

std::string DuktapeEncodeText(StringView text) {
  std::string out;
  out.reserve(text.size());
  for (const char16_t c : text) {
    const unsigned u = c;
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

String DuktapeDecodeText(std::string_view bytes) {
  String out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  auto cont = [&](int n) {
    if (end - p <= n) return false;
    for (int i = 1; i <= n; ++i)
      if ((p[i] & 0xC0) != 0x80) return false;
    return true;
  };
  while (p < end) {
    const unsigned b = *p;
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++p;
    } else if ((b & 0xE0) == 0xC0 && cont(1)) {
      out += static_cast<char16_t>(((b & 0x1F) << 6) | (p[1] & 0x3F));
      p += 2;
    } else if ((b & 0xF0) == 0xE0 && cont(2)) {
      out += static_cast<char16_t>(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
      p += 3;
    } else if ((b & 0xF8) == 0xF0 && cont(3)) {
      const unsigned cp = ((b & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
      if (cp >= 0x10000 && cp <= 0x10FFFF) {
        out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        out += u'\xFFFD';
      }
      p += 4;
    } else {
      out += u'\xFFFD';
      ++p;
    }
  }
  return out;
}

namespace {

void DukPushText(duk_context* ctx, StringView text) {
  const std::string bytes = DuktapeEncodeText(text);
  duk_push_lstring(ctx, bytes.data(), bytes.size());
}

String DukGetText(duk_context* ctx, duk_idx_t idx) {
  duk_size_t len = 0;
  const char* s = duk_get_lstring(ctx, idx, &len);
  return s ? DuktapeDecodeText(std::string_view(s, len)) : String();
}

// Our errors inside a Duktape callback: raised as a script error once the C++ frames are left.
struct TDukScriptError {
  duk_errcode_t Code;
  String Message;
};

[[noreturn]] void DukRaise(duk_errcode_t code, const String& message) { throw TDukScriptError{code, message}; }

// Local time (TDateTime) and a script Date's UTC milliseconds.
double DukLocalToUtcMs(TDateTime local) {
  const double localMs = (local - 25569.0) * 86400000.0;
  const Int64 offset = LocalOffsetAtLocal(static_cast<Int64>(std::floor(localMs / 1000.0)));
  return localMs - static_cast<double>(offset) * 1000.0;
}
TDateTime DukUtcMsToLocal(double utcMs) {
  const Int64 offset = LocalOffset(static_cast<Int64>(std::floor(utcMs / 1000.0)));
  return (utcMs + static_cast<double>(offset) * 1000.0) / 86400000.0 + 25569.0;
}

// Strips Duktape's " (line N)" from a message; line: N - 1.
String DukStripLine(const String& message, Integer& line) {
  const size_t at = message.rfind(u" (line ");
  if (at == String::npos || message.size() < at + 9 || message.back() != u')') return message;
  Int64 n = 0;
  for (size_t i = at + 7; i + 1 < message.size(); ++i) {
    if (message[i] < u'0' || message[i] > u'9' || n > 100000000) return message;
    n = n * 10 + (message[i] - u'0');
  }
  if (n >= 1) line = static_cast<Integer>(n - 1);
  return message.substr(0, at);
}

// Program texts whose bytecode a back-end keeps.
constexpr size_t cDukCompiledKept = 32;
// How far, and how many objects of, a program's global object is recorded to keep the program for the next run.
constexpr duk_small_uint_t cDukGlobalsDepth = 8;
constexpr size_t cDukGlobalsKept = 256;
// How many script sides of automation objects a settled script keeps for the next run of its action; a run
// that made more starts the next with none.
constexpr duk_uarridx_t cDukSettledKept = 64;

// Objects with their states as recorded, one after another: whether every one is still so is one pass over them.
struct TDukObjectStates {
  std::string Records;  // one for each object, in the order added
  std::string Bytes;    // their property bytes, one after another

  void Clear() {
    Records.clear();
    Bytes.clear();
  }
  void Add(duk_context* ctx, void* object) {
    LumacronDukObjectState(
        ctx, object,
        [](void* states, int part, const void* from, duk_size_t size) {
          auto& self = *static_cast<TDukObjectStates*>(states);
          (part == 0 ? self.Records : self.Bytes).append(static_cast<const char*>(from), size);
        },
        this);
  }
  bool Same(duk_context* ctx) const {
    return LumacronDukObjectsSame(ctx, Records.data(), Records.size(), Bytes.data(), Bytes.size()) != 0;
  }
  // The records alone, for objects whose property bytes are compared apart.
  bool SameFixedParts(duk_context* ctx) const {
    return LumacronDukObjectsSame(ctx, Records.data(), Records.size(), nullptr, 0) != 0;
  }
};

const char* const cDukRefusedNames[] = {"ActiveXObject", "GetObject", "Enumerator", "VBArray"};

class TDuktapeBackend final : public TScriptBackend {
 public:
  explicit TDuktapeBackend(const TDuktapeLimits& limits) {
    FState.Cap = limits.MaxHeapBytes;
    FState.Owner = this;
    CreateHeap();
  }
  ~TDuktapeBackend() override {
    Close();
    duk_destroy_heap(FHeap);
    FState.BlockBegin = FState.BlockEnd = nullptr;
  }

  void SetErrorCallback(TScriptErrorCallback callback) override { FOnError = std::move(callback); }
  bool IsOpen() const override { return FThread != nullptr && !FParked; }
  void Interrupt() override { FState.Interrupt.store(true); }
  void ClearInterrupt() override { FState.Interrupt.store(false); }

  void Open(const String& text, const std::vector<TScriptItem>& items) override {
    Close();
    // A script that changed a built-in object (Math.x = 1, Array.prototype.y = ...) changed it for this heap:
    // the next script gets a heap of its own.
    if (!BuiltinsAsMade()) {
      duk_destroy_heap(FHeap);
      FHeap = nullptr;
      CreateHeap();
    }
    FItems = items;
    if (duk_safe_call(FHeap, &TDuktapeBackend::MakeEnvironment, this, 0, 1) != DUK_EXEC_SUCCESS) {
      const String message = DukGetText(FHeap, -1);
      duk_pop(FHeap);
      Close();
      throw Exception(u"The JavaScript environment could not be made: " + message);
    }
    duk_pop(FHeap);
    if (text.find(u"@cc_on") != String::npos) {
      Report(u"JavaScript compilation error", u"SyntaxError: conditional compilation (@cc_on) is not supported",
             LineOf(text, text.find(u"@cc_on")));
      return;
    }
    FText = DuktapeEncodeText(text);
    FDeclaresOnly = false;
    FRunOK = true;
    Run(&TDuktapeBackend::CompileAndRunProgram);
    FOpenText = text;
    FReusable = FRunOK && RecordGlobals();
  }

  void AddItem(const TScriptItem& item) override {
    for (auto& existing : FItems)
      if (existing.Name == item.Name) {
        existing = item;
        FResolved.clear();
        return;
      }
    FItems.push_back(item);
    FResolved.clear();
  }

  void Close() override {
    if (FThread) {
      duk_push_heap_stash(FHeap);
      // The traps stay with the heap: no script reaches them.
      for (const char* key : {"thread", "global", "keep"}) duk_del_prop_string(FHeap, -1, key);
      duk_pop(FHeap);
    }
    FThread = nullptr;
    FStashGlobal = FStashKeep = nullptr;
    FItems.clear();
    DropRunObjects();
    FKeepStale = false;
    FParked = false;
    FReusable = false;
    FGlobals.Clear();
  }

  // Kept while it is as a new open would make it (KeptAsNew): the next run of the same text then finds it so.
  bool Park() override {
    if (!KeptAsNew()) {
      Close();
      return false;
    }
    // The automation objects the runs made go with a new list, made by the first of the next run's.
    FKeepStale = FKeepStale || FKeepCount > 0;
    DropRunObjects();
    FItems.clear();
    FParked = true;
    return true;
  }

  bool Settle() override {
    if (!KeptAsNew()) return false;
    // An object only the runs' list holds goes now, as at the end of any run; while every one is held elsewhere
    // (the action's context, its property store) the next run finds their script sides as it left them.
    if (FKeepCount > cDukSettledKept || !RunObjectsHeldElsewhere()) {
      FKeepStale = FKeepStale || FKeepCount > 0;
      DropRunObjects();
    }
    // The names are resolved again: a project variable may have come or gone before the next run.
    FResolved.clear();
    return true;
  }

  bool Resume(const String& text, std::vector<TScriptItem> items) override {
    if (!FParked || text != FOpenText) {
      Close();
      return false;
    }
    FParked = false;
    FItems = std::move(items);
    FResolved.clear();
    return true;
  }

  bool Call(const String& name, std::span<Variant> args, Variant& result) override {
    result = Variant();
    if (!IsOpen()) return false;
    FCallName = DuktapeEncodeText(name);
    FCallArgs = args;
    FFound = false;
    Run(&TDuktapeBackend::CallFunction);
    if (FFound) result = std::move(FResult);
    FResult = Variant();
    return FFound;
  }

  void Evaluate(const String& expression, Variant& result) override {
    result = Variant::Null();
    if (!IsOpen()) return;
    FText = DuktapeEncodeText(expression);
    FFound = false;
    Run(&TDuktapeBackend::CompileAndRunExpression);
    if (FFound) result = std::move(FResult);
    FResult = Variant();
  }

  bool CheckSyntax(const String& text, TScriptErrorInfo& error) override {
    if (text.find(u"@cc_on") != String::npos) {
      error = {u"JavaScript compilation error", u"SyntaxError: conditional compilation (@cc_on) is not supported",
               LineOf(text, text.find(u"@cc_on")), -1};
      return false;
    }
    const std::string bytes = DuktapeEncodeText(text);
    duk_push_string(FHeap, "script");
    const bool ok = duk_pcompile_lstring_filename(FHeap, 0, bytes.data(), bytes.size()) == 0;
    if (!ok) error = ErrorOf(FHeap, -1, true);
    duk_pop(FHeap);
    return ok;
  }

 private:
  void CreateHeap() {
    // The block of the heap before, if any, went with it: no block of the new one may be taken for it.
    FState.BlockBegin = FState.BlockEnd = nullptr;
    FState.BlockLeft = false;
    FPropsBlock.reset();
    FPropsBlockAsMade.reset();
    FPropsBlockSize = 0;
    FHeap = duk_create_heap(DukAlloc, DukRealloc, DukFree, &FState, DukFatal);
    if (!FHeap) throw Exception(u"The JavaScript engine could not be created");
    // The built-ins every open's global object inherits from.
    duk_push_global_object(FHeap);
    duk_del_prop_string(FHeap, -1, "Duktape");
    duk_pop(FHeap);
    // Walked once a heap; each open compares what the walk found, each object once (the walk meets many
    // twice: Array.prototype from Array and from the list of built-ins), where it was first met.
    FBuiltins.Clear();
    FBuiltinSet.clear();
    std::vector<void*> objects;
    struct TWalk {
      TDuktapeBackend* Self;
      std::vector<void*>& Objects;
    } walk{this, objects};
    LumacronDukBuiltinObjects(
        FHeap,
        [](void* udata, void* object) {
          auto& w = *static_cast<TWalk*>(udata);
          if (w.Self->FBuiltinSet.insert(object).second) w.Objects.push_back(object);
        },
        &walk);
    GatherBuiltinProps(objects);
    for (void* object : objects) FBuiltins.Add(FHeap, object);
    // Their property bytes are compared in the block, at once.
    FBuiltins.Bytes.clear();
    FBuiltins.Bytes.shrink_to_fit();
  }

  // Moves the built-ins' property bytes, scattered over the heap, into one block with a copy beside it: the
  // check after each run then compares one block and the objects' fixed parts instead of a few hundred small
  // blocks one by one, which cost a tenth of a short script's run. A built-in whose properties grow or shrink
  // gets a block of the heap's own again (DukRealloc), which the heap state tells; where the properties are and
  // their sizes then need no compare of their own.
  void GatherBuiltinProps(const std::vector<void*>& objects) {
    // Each with its size in front, as the heap's blocks have it, and aligned as they are.
    auto blockSize = [](size_t n) {
      return cDukBlockHeader + (n + cDukBlockHeader - 1) / cDukBlockHeader * cDukBlockHeader;
    };
    size_t total = 0;
    for (void* object : objects)
      if (const size_t n = LumacronDukPropsSize(FHeap, object)) total += blockSize(n);
    if (total == 0) return;
    const size_t units = (total + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    FPropsBlock = std::make_unique<std::max_align_t[]>(units);
    char* base = reinterpret_cast<char*>(FPropsBlock.get());
    FState.BlockBegin = base;
    FState.BlockEnd = base + total;
    char* at = base;
    for (void* object : objects) {
      const size_t n = LumacronDukPropsSize(FHeap, object);
      if (n == 0) continue;
      *reinterpret_cast<size_t*>(at) = n;
      FState.Allocated += n;  // the move lets go of the heap's block of the same size
      LumacronDukMoveProps(FHeap, object, at + cDukBlockHeader);
      at += blockSize(n);
    }
    FPropsBlockAsMade = std::make_unique<std::max_align_t[]>(units);
    std::memcpy(FPropsBlockAsMade.get(), base, total);
    FPropsBlockSize = total;
  }

  // Whether the built-in objects are still as the heap made them. The property bytes first: while they are as
  // made, every built-in that holds another still does, so the walk over the fixed parts (which stops at the
  // first change, a holder before what it holds) reads only live objects.
  bool BuiltinsAsMade() {
    if (FState.BlockLeft) return false;
    if (FPropsBlockSize != 0 && std::memcmp(FPropsBlock.get(), FPropsBlockAsMade.get(), FPropsBlockSize) != 0)
      return false;
    return FBuiltins.SameFixedParts(FHeap);
  }

  // Whether the open script is as a new open of its text would make it: the program only declared, no run since
  // the open failed, and neither what the program made nor a built-in object was changed.
  bool KeptAsNew() {
    return FThread && !FParked && FReusable && FRunOK && FGlobals.Same(FHeap) && BuiltinsAsMade();
  }

  // Records what the program left in its global object, when the program only declared; false when it did more
  // or left more than is recorded.
  bool RecordGlobals() {
    FGlobals.Clear();
    if (!FDeclaresOnly) return false;
    struct TWalk {
      TDuktapeBackend* Self;
      std::unordered_set<void*> Seen;
    } walk{this, {}};
    PushStashed(FThread, FStashGlobal);
    const bool whole =
        LumacronDukReachableObjects(
            FThread, -1, cDukGlobalsDepth,
            [](void* udata, void* object) -> int {
              auto& w = *static_cast<TWalk*>(udata);
              if (w.Self->FBuiltinSet.count(object) || !w.Seen.insert(object).second) return 0;
              if (w.Seen.size() > cDukGlobalsKept) return -1;
              w.Self->FGlobals.Add(w.Self->FThread, object);
              return 1;
            },
            &walk) != 0;
    duk_pop(FThread);
    if (!whole) FGlobals.Clear();
    return whole;
  }

  // Whether every object the runs' list holds is held by someone else too. The script sides hold no state of
  // their own (a Proxy's traps and a method's call reach the object), so only the objects' lives are at stake.
  bool RunObjectsHeldElsewhere() {
    std::vector<std::pair<IDispatch*, Integer>> ours;
    auto count = [&](IDispatch* disp) {
      for (auto& [known, n] : ours)
        if (known == disp) return void(++n);
      ours.emplace_back(disp, 1);
    };
    for (const auto& [object, disp] : FDispOf) count(disp.get());
    for (const auto& [object, method] : FMethodOf) count(method.Disp.get());
    for (const auto& [disp, n] : ours) {
      if (!disp) continue;
      disp->_AddRef();
      if (disp->_Release() <= n) return false;
    }
    return true;
  }

  // What the runs since the open made for automation objects goes: their script sides become garbage.
  void DropRunObjects() {
    FDispOf.clear();
    FProxyOf.clear();
    FMethodOf.clear();
    FMethodFor.clear();
    FKeepCount = 0;
    FResolved.clear();
  }

  static TDuktapeBackend& Of(duk_context* ctx) {
    duk_memory_functions funcs;
    duk_get_memory_functions(ctx, &funcs);
    return *static_cast<TDuktapeBackend*>(static_cast<TDukHeapState*>(funcs.udata)->Owner);
  }

  static Integer LineOf(const String& text, size_t at) {
    Integer line = 0;
    for (size_t i = 0; i < at && i < text.size(); ++i)
      if (text[i] == u'\n') ++line;
    return line;
  }

  // ---- Running inside Duktape ----

  using TBody = duk_ret_t (TDuktapeBackend::*)(duk_context* ctx);
  struct TRunRequest {
    TDuktapeBackend* Self;
    TBody Body;
  };

  // Runs body on the open script's thread inside a protected call; an error that escapes the script is
  // reported (or raised as the interrupt).
  void Run(TBody body) {
    TRunRequest request{this, body};
    FCompiling = false;
    const duk_int_t rc = duk_safe_call(
        FThread,
        [](duk_context* ctx, void* udata) -> duk_ret_t {
          auto* r = static_cast<TRunRequest*>(udata);
          return (r->Self->*(r->Body))(ctx);
        },
        &request, 0, 1);
    const bool interrupted = FState.Interrupt.load();
    if (rc != DUK_EXEC_SUCCESS) {
      FRunOK = false;
      TScriptErrorInfo error = ErrorOf(FThread, -1, FCompiling);
      duk_pop(FThread);
      if (interrupted) throw Exception(u"Script execution interrupted.");
      if (FOnError) FOnError(error);
      return;
    }
    duk_pop(FThread);
  }

  struct TDukTrap {
    const char* Name;
    duk_c_function Function;
    duk_idx_t Args;
  };
  // A handler object with the traps.
  static void PushTraps(duk_context* ctx, std::initializer_list<TDukTrap> traps) {
    duk_push_object(ctx);
    for (const TDukTrap& trap : traps) {
      duk_push_c_function(ctx, trap.Function, trap.Args);
      duk_put_prop_string(ctx, -2, trap.Name);
    }
  }

  static duk_ret_t MakeEnvironment(duk_context* heap, void* udata) {
    auto& self = *static_cast<TDuktapeBackend*>(udata);
    duk_push_heap_stash(heap);
    duk_push_thread(heap);
    self.FThread = duk_get_context(heap, -1);
    duk_put_prop_string(heap, -2, "thread");
    duk_context* ctx = self.FThread;
    // [stash] on the heap; the rest on the new thread. Each open gets an empty global object of its own over
    // the heap's built-ins, so nothing one script declares reaches the next; building a whole new set of
    // built-ins for every open cost more than most scripts' runs.
    duk_push_object(ctx);
    duk_push_global_object(ctx);
    duk_set_prototype(ctx, -2);
    for (size_t i = 0; i < std::size(cDukRefusedNames); ++i) {
      duk_push_c_function(ctx, &Refused, DUK_VARARGS);
      duk_set_magic(ctx, -1, static_cast<duk_int_t>(i));
      duk_put_prop_string(ctx, -2, cDukRefusedNames[i]);
    }
    self.FStashGlobal = duk_get_heapptr(ctx, -1);
    duk_dup(ctx, -1);
    duk_xmove_top(heap, ctx, 1);
    duk_put_prop_string(heap, -2, "global");
    // The traps are made once a heap: they hold nothing of an open.
    if (!duk_has_prop_string(heap, -1, "globalHandler")) {
      // The global object's traps: script names, then the items, then an implicit global.
      PushTraps(heap, {{"has", &Trampoline<&TDuktapeBackend::GlobalHas>, 2},
                       {"get", &Trampoline<&TDuktapeBackend::GlobalGet>, 3},
                       {"set", &Trampoline<&TDuktapeBackend::GlobalSet>, 4}});
      duk_put_prop_string(heap, -2, "globalHandler");
      // The traps of automation objects.
      PushTraps(heap, {{"has", &Trampoline<&TDuktapeBackend::DispHas>, 2},
                       {"get", &Trampoline<&TDuktapeBackend::DispGet>, 3},
                       {"set", &Trampoline<&TDuktapeBackend::DispSet>, 4},
                       {"apply", &Trampoline<&TDuktapeBackend::DispApply>, 3}});
      duk_put_prop_string(heap, -2, "handler");
      // The traps of a method read as a value.
      PushTraps(heap, {{"get", &Trampoline<&TDuktapeBackend::MemberValueGet>, 3},
                       {"set", &Trampoline<&TDuktapeBackend::MemberValueSet>, 4},
                       {"apply", &Trampoline<&TDuktapeBackend::MemberValueApply>, 3}});
      duk_put_prop_string(heap, -2, "memberHandler");
    }
    duk_get_prop_string(heap, -1, "handler");
    self.FStashHandler = duk_get_heapptr(heap, -1);
    duk_get_prop_string(heap, -2, "memberHandler");
    self.FStashMemberHandler = duk_get_heapptr(heap, -1);
    duk_pop_2(heap);
    duk_get_prop_string(heap, -1, "globalHandler");
    duk_xmove_top(ctx, heap, 1);
    duk_push_proxy(ctx, 0);
    duk_set_global_object(ctx);
    duk_push_array(heap);
    self.FStashKeep = duk_get_heapptr(heap, -1);
    duk_put_prop_string(heap, -2, "keep");
    duk_pop(heap);
    duk_push_undefined(heap);
    return 1;
  }

  // FText as a program (run for its declarations and global code) or as eval code (for its value).
  // A program compiled before runs from its bytecode: the same text opens again and again (conditions, user
  // actions), and compiling it was a good part of each open.
  duk_ret_t CompileAndRun(duk_context* ctx, bool expression) {
    FCompiling = true;
    auto compiled = expression ? FCompiled.end() : FCompiled.find(FText);
    if (compiled != FCompiled.end()) {
      void* bytes = duk_push_fixed_buffer(ctx, compiled->second.size());
      std::memcpy(bytes, compiled->second.data(), compiled->second.size());
      duk_load_function(ctx);
    } else {
      duk_push_string(ctx, expression ? "expression" : "script");
      duk_compile_lstring_filename(ctx, expression ? DUK_COMPILE_EVAL : 0, FText.data(), FText.size());
      if (!expression) {
        duk_dup(ctx, -1);
        duk_dump_function(ctx);
        duk_size_t size = 0;
        const char* bytes = static_cast<const char*>(duk_get_buffer_data(ctx, -1, &size));
        if (FCompiled.size() >= cDukCompiledKept) FCompiled.clear();
        FCompiled.emplace(FText, std::string(bytes, size));
        duk_pop(ctx);
      }
    }
    FCompiling = false;
    if (!expression) FDeclaresOnly = LumacronDukDeclaresOnly(ctx, -1) != 0;
    duk_call(ctx, 0);
    if (expression) {
      FResult = ToVariant(ctx, -1, true);
      FFound = true;
    }
    return 1;
  }
  duk_ret_t CompileAndRunProgram(duk_context* ctx) { return CompileAndRun(ctx, false); }
  duk_ret_t CompileAndRunExpression(duk_context* ctx) { return CompileAndRun(ctx, true); }

  duk_ret_t CallFunction(duk_context* ctx) {
    PushStashed(ctx, FStashGlobal);
    duk_get_prop_lstring(ctx, -1, FCallName.data(), FCallName.size());
    if (!duk_is_function(ctx, -1)) return 0;
    FFound = true;
    duk_require_stack(ctx, static_cast<duk_idx_t>(FCallArgs.size()) + 4);
    for (const Variant& arg : FCallArgs) PushVariant(ctx, arg);
    duk_call(ctx, static_cast<duk_idx_t>(FCallArgs.size()));
    FResult = ToVariant(ctx, -1, true);
    return 1;
  }

  // An object the stash holds, by the pointer taken when it went in: the stash keeps it where it is, and looking
  // it up by its key was a good part of each automation object's first use in a run.
  static void PushStashed(duk_context* ctx, void* object) { duk_push_heapptr(ctx, object); }

  void Keep(duk_context* ctx, duk_idx_t idx) {
    idx = duk_normalize_index(ctx, idx);
    if (FKeepStale) {
      duk_push_heap_stash(ctx);
      duk_push_array(ctx);
      FStashKeep = duk_get_heapptr(ctx, -1);
      duk_put_prop_string(ctx, -2, "keep");
      duk_pop(ctx);
      FKeepStale = false;
    }
    PushStashed(ctx, FStashKeep);
    duk_dup(ctx, idx);
    duk_put_prop_index(ctx, -2, FKeepCount++);
    duk_pop(ctx);
  }

  TScriptErrorInfo ErrorOf(duk_context* ctx, duk_idx_t idx, bool compile) {
    TScriptErrorInfo error;
    error.Source = compile ? u"JavaScript compilation error" : u"JavaScript runtime error";
    if (duk_is_error(ctx, idx)) {
      duk_get_prop_string(ctx, idx, "lineNumber");
      if (duk_is_number(ctx, -1)) {
        const double line = duk_get_number(ctx, -1);
        if (line >= 1 && line < 2147483647.0) error.Line = static_cast<Integer>(line) - 1;
      }
      duk_pop(ctx);
    }
    duk_dup(ctx, idx);
    duk_size_t len = 0;
    const char* s = duk_safe_to_lstring(ctx, -1, &len);
    Integer line = -1;
    error.Description = DukStripLine(DuktapeDecodeText(std::string_view(s ? s : "", s ? len : 0)), line);
    if (line >= 0) error.Line = line;
    duk_pop(ctx);
    return error;
  }

  void Report(const String& source, const String& description, Integer line) {
    if (FOnError) FOnError({source, description, line, -1});
  }

  // ---- Callbacks ----

  // Turns our exceptions into script errors once every C++ frame of the callback is left. Duktape's own
  // errors are no std::exception and pass through untouched.
  template <duk_ret_t (TDuktapeBackend::*F)(duk_context*)>
  static duk_ret_t Trampoline(duk_context* ctx) {
    duk_errcode_t code = DUK_ERR_ERROR;
    String message;
    try {
      return (Of(ctx).*F)(ctx);
    } catch (const TDukScriptError& e) {
      code = e.Code;
      message = e.Message;
    } catch (const std::exception& e) {
      const auto* ours = dynamic_cast<const Exception*>(&e);
      message = ours ? ours->Message() : UTF8ToString(e.what());
    }
    const std::string bytes = DuktapeEncodeText(message);
    return RaiseAtScriptLine(ctx, code, bytes.c_str());
  }

  static duk_ret_t Refused(duk_context* ctx) {
    const duk_int_t i = duk_get_current_magic(ctx);
    return RaiseAtScriptLine(ctx, DUK_ERR_ERROR, (std::string(cDukRefusedNames[i]) + " is not supported").c_str());
  }

  // Raised without our source file and line, which Duktape would otherwise give the error as its line: the
  // line is the script's that made the call.
  static duk_ret_t RaiseAtScriptLine(duk_context* ctx, duk_errcode_t code, const char* message) {
    duk_error_raw(ctx, code, nullptr, 0, "%s", message);
    return 0;  // not reached: the error unwinds
  }

  // What a global name stands for outside the script's own names.
  struct TResolved {
    enum { rNone, rItem, rMember } Kind = rNone;
    size_t Item = 0;
    DISPID ID = -1;
  };

  TResolved Resolve(const String& name) {
    auto cached = FResolved.find(name);
    if (cached != FResolved.end()) return cached->second;
    TResolved r;
    for (int pass = 0; pass < 2 && r.Kind == TResolved::rNone; ++pass)
      for (size_t i = 0; i < FItems.size(); ++i) {
        const TScriptItem& item = FItems[i];
        if (item.UserVariables != (pass == 1) || !item.Disp) continue;
        if (!item.Global) {
          if (item.Name == name) {
            r = {TResolved::rItem, i, -1};
            break;
          }
          continue;
        }
        DISPID id = -1;
        if (DispatchGetIDOfName(item.Disp.get(), name, id) == S_OK && id != -1) {
          r = {TResolved::rMember, i, id};
          break;
        }
      }
    if (r.Kind != TResolved::rNone) FResolved.emplace(name, r);
    return r;
  }

  static bool KeyIsName(duk_context* ctx, duk_idx_t idx) { return duk_is_string(ctx, idx) && !duk_is_symbol(ctx, idx); }

  duk_ret_t GlobalHas(duk_context* ctx) {
    // [target key]
    duk_dup(ctx, 1);
    if (duk_has_prop(ctx, 0) || (KeyIsName(ctx, 1) && Resolve(DukGetText(ctx, 1)).Kind != TResolved::rNone)) {
      duk_push_true(ctx);
      return 1;
    }
    duk_push_false(ctx);
    return 1;
  }

  duk_ret_t GlobalGet(duk_context* ctx) {
    // [target key receiver]
    duk_dup(ctx, 1);
    if (duk_has_prop(ctx, 0) || !KeyIsName(ctx, 1)) {
      duk_dup(ctx, 1);
      duk_get_prop(ctx, 0);
      return 1;
    }
    const String name = DukGetText(ctx, 1);
    const TResolved r = Resolve(name);
    if (r.Kind == TResolved::rNone) return 0;
    const Ref<IDispatch> disp = FItems[r.Item].Disp;
    if (r.Kind == TResolved::rItem) {
      PushDispatch(ctx, disp);
      return 1;
    }
    PushMember(ctx, disp, r.ID, name);
    return 1;
  }

  duk_ret_t GlobalSet(duk_context* ctx) {
    // [target key value receiver]
    duk_dup(ctx, 1);
    if (!duk_has_prop(ctx, 0) && KeyIsName(ctx, 1)) {
      const String name = DukGetText(ctx, 1);
      const TResolved r = Resolve(name);
      if (r.Kind == TResolved::rMember) {
        PutMember(ctx, FItems[r.Item].Disp.get(), r.ID, name, 2);
        duk_push_true(ctx);
        return 1;
      }
    }
    duk_dup(ctx, 1);
    duk_dup(ctx, 2);
    duk_put_prop(ctx, 0);
    duk_push_true(ctx);
    return 1;
  }

  struct TMethodRef {
    enum TKind : Byte {
      rkMethod,
      rkFallback,    // toString/valueOf of an object without them
      rkIndexedGet,  // a property that takes arguments
      rkValue,       // a method without arguments read as a value
    };
    Ref<IDispatch> Disp;
    DISPID ID = -1;
    TKind Kind = rkMethod;
    String Name;
    Word Flags() const {
      return Kind == rkIndexedGet ? Word(DISPATCH_METHOD | DISPATCH_PROPERTYGET) : Word(DISPATCH_METHOD);
    }
  };

  IDispatch* DispOfTarget(duk_context* ctx, duk_idx_t idx) {
    auto it = FDispOf.find(duk_get_heapptr(ctx, idx));
    if (it == FDispOf.end()) DukRaise(DUK_ERR_TYPE_ERROR, u"Not an automation object");
    return it->second.get();
  }

  struct TMemberShape {
    bool Method = false;
    int MinArgs = -1;  // unknown
  };
  static TMemberShape ShapeOf(IDispatch* disp, DISPID id) {
    Ref<IZCDispatchMemberKind> kind = Supports<IZCDispatchMemberKind>(Ref<IInterface>(disp));
    if (!kind) return {};
    return {kind->IsMethod(id), kind->MinArgCount(id)};
  }

  [[noreturn]] static void RaiseUnknownMember(const String& name) {
    DukRaise(DUK_ERR_TYPE_ERROR, u"Object doesn't support property or method '" + name + u"'");
  }

  duk_ret_t DispHas(duk_context* ctx) {
    IDispatch* disp = DispOfTarget(ctx, 0);
    DISPID id = -1;
    duk_push_boolean(ctx, KeyIsName(ctx, 1) && DispatchGetIDOfName(disp, DukGetText(ctx, 1), id) == S_OK && id != -1);
    return 1;
  }

  duk_ret_t DispGet(duk_context* ctx) {
    IDispatch* disp = DispOfTarget(ctx, 0);
    if (!KeyIsName(ctx, 1)) return 0;
    const String name = DukGetText(ctx, 1);
    DISPID id = -1;
    if (DispatchGetIDOfName(disp, name, id) != S_OK || id == -1) {
      // Conversions to text and number ask for these; an object without them gives its default value.
      if (name == u"toString" || name == u"valueOf") {
        PushMethod(ctx, Ref<IDispatch>(disp), DISPID_VALUE, TMethodRef::rkFallback);
        return 1;
      }
      RaiseUnknownMember(name);
    }
    PushMember(ctx, Ref<IDispatch>(disp), id, name);
    return 1;
  }

  duk_ret_t DispSet(duk_context* ctx) {
    IDispatch* disp = DispOfTarget(ctx, 0);
    if (!KeyIsName(ctx, 1)) DukRaise(DUK_ERR_TYPE_ERROR, u"Object doesn't support this property");
    const String name = DukGetText(ctx, 1);
    DISPID id = -1;
    if (DispatchGetIDOfName(disp, name, id) != S_OK || id == -1) RaiseUnknownMember(name);
    PutMember(ctx, disp, id, name, 2);
    duk_push_true(ctx);
    return 1;
  }

  duk_ret_t DispApply(duk_context* ctx) {
    // [target this args]
    IDispatch* disp = DispOfTarget(ctx, 0);
    std::vector<Variant> args = ArgsOfArray(ctx, 2);
    InvokeAndPush(ctx, disp, DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(args), u"", false);
    return 1;
  }

  duk_ret_t MethodCall(duk_context* ctx) {
    duk_push_current_function(ctx);
    auto it = FMethodOf.find(duk_get_heapptr(ctx, -1));
    duk_pop(ctx);
    if (it == FMethodOf.end()) DukRaise(DUK_ERR_TYPE_ERROR, u"Not an automation method");
    const TMethodRef m = it->second;
    const duk_idx_t n = duk_get_top(ctx);
    std::vector<Variant> args;
    args.reserve(static_cast<size_t>(n));
    for (duk_idx_t i = 0; i < n; ++i) args.push_back(ToVariant(ctx, i, false));
    if (m.Kind == TMethodRef::rkFallback) {
      TExcepInfo excep;
      Variant result;
      if (DispatchInvoke(m.Disp.get(), DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &result, &excep) ==
              S_OK &&
          !result.IsEmpty()) {
        PushVariant(ctx, result);
      } else {
        duk_push_string(ctx, "[object Object]");
      }
      return 1;
    }
    InvokeAndPush(ctx, m.Disp.get(), m.ID, m.Flags(), std::move(args), m.Name, true);
    return 1;
  }

  const TMethodRef& MethodOfTarget(duk_context* ctx, duk_idx_t idx) {
    auto it = FMethodOf.find(duk_get_heapptr(ctx, idx));
    if (it == FMethodOf.end()) DukRaise(DUK_ERR_TYPE_ERROR, u"Not an automation method");
    return it->second;
  }

  // A method without arguments read as a value stands for its result: `WScript.Parent.Description` reads
  // the parent, while `WScript.Parent()` still calls.
  duk_ret_t MemberValueApply(duk_context* ctx) {
    // [target this args]
    const TMethodRef m = MethodOfTarget(ctx, 0);
    InvokeAndPush(ctx, m.Disp.get(), m.ID, m.Flags(), ArgsOfArray(ctx, 2), m.Name, true);
    return 1;
  }

  duk_ret_t MemberValueGet(duk_context* ctx) {
    // [target key receiver]
    if (!KeyIsName(ctx, 1) || IsFunctionOwnKey(DukGetText(ctx, 1))) {
      duk_dup(ctx, 1);
      duk_get_prop(ctx, 0);
      return 1;
    }
    const TMethodRef m = MethodOfTarget(ctx, 0);
    const String key = DukGetText(ctx, 1);
    if (key == u"toString" || key == u"valueOf") {
      // Converting: an object converts by its default value; anything else is what the call gives.
      TExcepInfo excep;
      Variant value;
      const HRESULT hr = DispatchInvoke(m.Disp.get(), m.ID, m.Flags(), {}, &value, &excep);
      if (hr != S_OK) RaiseFailure(hr, excep, m.Name);
      if (Ref<IDispatch> d = Supports<IDispatch>(VariantInterface(value)))
        PushMethod(ctx, d, DISPID_VALUE, TMethodRef::rkFallback);
      else
        duk_dup(ctx, 0);
      return 1;
    }
    InvokeAndPush(ctx, m.Disp.get(), m.ID, m.Flags(), {}, m.Name, true);
    duk_dup(ctx, 1);
    duk_get_prop(ctx, -2);
    return 1;
  }

  duk_ret_t MemberValueSet(duk_context* ctx) {
    // [target key value receiver]
    const TMethodRef m = MethodOfTarget(ctx, 0);
    InvokeAndPush(ctx, m.Disp.get(), m.ID, m.Flags(), {}, m.Name, true);
    duk_dup(ctx, 1);
    duk_dup(ctx, 2);
    duk_put_prop(ctx, -3);
    duk_push_true(ctx);
    return 1;
  }

  static bool IsFunctionOwnKey(const String& key) { return key == u"call" || key == u"apply" || key == u"bind"; }

  std::vector<Variant> ArgsOfArray(duk_context* ctx, duk_idx_t idx) {
    std::vector<Variant> args;
    const duk_size_t n = duk_get_length(ctx, idx);
    args.reserve(n);
    for (duk_size_t i = 0; i < n; ++i) {
      duk_get_prop_index(ctx, idx, static_cast<duk_uarridx_t>(i));
      args.push_back(ToVariant(ctx, -1, false));
      duk_pop(ctx);
    }
    return args;
  }

  void PushMember(duk_context* ctx, const Ref<IDispatch>& disp, DISPID id, const String& name) {
    const TMemberShape shape = ShapeOf(disp.get(), id);
    if (shape.Method) {
      if (shape.MinArgs == 0)
        PushMethodValue(ctx, disp, id, name);
      else
        PushMethod(ctx, disp, id, TMethodRef::rkMethod, name);
      return;
    }
    // A property with arguments is read by calling it: `Properties.Get_ValueAsStringByName("X")`.
    if (shape.MinArgs > 0) {
      PushMethod(ctx, disp, id, TMethodRef::rkIndexedGet, name);
      return;
    }
    InvokeAndPush(ctx, disp.get(), id, DISPATCH_PROPERTYGET, {}, name, true);
  }

  void PutMember(duk_context* ctx, IDispatch* disp, DISPID id, const String& name, duk_idx_t valueIdx) {
    TExcepInfo excep;
    const HRESULT hr = DispatchInvoke(disp, id, DISPATCH_PROPERTYPUT, {ToVariant(ctx, valueIdx, false)}, nullptr, &excep);
    if (hr != S_OK) RaiseFailure(hr, excep, name);
  }

  void InvokeAndPush(duk_context* ctx, IDispatch* disp, DISPID id, Word flags, std::vector<Variant> args,
                     const String& name, bool named) {
    TExcepInfo excep;
    Variant result;
    const HRESULT hr = DispatchInvoke(disp, id, flags, std::move(args), &result, &excep);
    if (hr != S_OK) RaiseFailure(hr, excep, named ? name : String(u"(default)"));
    PushVariant(ctx, result);
  }

  [[noreturn]] static void RaiseFailure(HRESULT hr, const TExcepInfo& excep, const String& name) {
    switch (hr) {
      case DISP_E_EXCEPTION:
        DukRaise(DUK_ERR_ERROR, excep.bstrDescription);
      case DISP_E_MEMBERNOTFOUND:
      case DISP_E_UNKNOWNNAME:
        RaiseUnknownMember(name);
      case DISP_E_TYPEMISMATCH:
        DukRaise(DUK_ERR_TYPE_ERROR, u"Type mismatch: '" + name + u"'");
      case DISP_E_BADPARAMCOUNT:
        DukRaise(DUK_ERR_ERROR, u"Wrong number of arguments or invalid property assignment: '" + name + u"'");
      default:
        DukRaise(DUK_ERR_ERROR, u"Automation call '" + name + u"' failed: " + u"0x" + IntToHex(static_cast<Int64>(static_cast<Cardinal>(hr)), 8));
    }
  }

  void PushMethod(duk_context* ctx, const Ref<IDispatch>& disp, DISPID id, TMethodRef::TKind kind,
                  const String& name = {}) {
    const auto key = std::make_tuple(disp.get(), id, Byte(kind));
    auto found = FMethodFor.find(key);
    if (found != FMethodFor.end()) {
      duk_push_heapptr(ctx, found->second);
      return;
    }
    duk_push_c_function(ctx, &Trampoline<&TDuktapeBackend::MethodCall>, DUK_VARARGS);
    void* ptr = duk_get_heapptr(ctx, -1);
    Keep(ctx, -1);
    FMethodOf[ptr] = TMethodRef{disp, id, kind, name};
    FMethodFor[key] = ptr;
  }

  // A callable Proxy over the plain method, with the member value's traps.
  void PushMethodValue(duk_context* ctx, const Ref<IDispatch>& disp, DISPID id, const String& name) {
    const auto key = std::make_tuple(disp.get(), id, Byte(TMethodRef::rkValue));
    auto found = FMethodFor.find(key);
    if (found != FMethodFor.end()) {
      duk_push_heapptr(ctx, found->second);
      return;
    }
    PushMethod(ctx, disp, id, TMethodRef::rkMethod, name);
    PushStashed(ctx, FStashMemberHandler);
    duk_push_proxy(ctx, 0);
    void* ptr = duk_get_heapptr(ctx, -1);
    Keep(ctx, -1);
    FMethodFor[key] = ptr;
  }

  // The callable Proxy of an automation object; one per object while the script is open.
  void PushDispatch(duk_context* ctx, const Ref<IDispatch>& disp) {
    if (!disp) {
      duk_push_null(ctx);
      return;
    }
    auto found = FProxyOf.find(disp.get());
    if (found != FProxyOf.end()) {
      duk_push_heapptr(ctx, found->second);
      return;
    }
    duk_push_c_function(ctx, &NoOp, 0);
    void* target = duk_get_heapptr(ctx, -1);
    PushStashed(ctx, FStashHandler);
    duk_push_proxy(ctx, 0);
    void* proxy = duk_get_heapptr(ctx, -1);
    Keep(ctx, -1);
    FDispOf[target] = disp;
    FDispOf[proxy] = disp;
    FProxyOf[disp.get()] = proxy;
  }

  static duk_ret_t NoOp(duk_context*) { return 0; }

  void PushVariant(duk_context* ctx, const Variant& v) {
    switch (v.VType()) {
      case varEmpty:
        duk_push_undefined(ctx);
        return;
      case varNull:
        duk_push_null(ctx);
        return;
      case varBoolean:
        duk_push_boolean(ctx, v.AsBoolean());
        return;
      case varSmallint:
      case varInteger:
      case varShortInt:
      case varByte:
      case varWord:
      case varLongWord:
      case varInt64:
        duk_push_number(ctx, static_cast<double>(v.AsInt64()));
        return;
      case varUInt64:
        duk_push_number(ctx, static_cast<double>(v.AsUInt64()));
        return;
      case varSingle:
      case varDouble:
      case varCurrency:
        duk_push_number(ctx, v.AsDouble());
        return;
      case varDate:
        PushStashed(ctx, FStashGlobal);
        duk_get_prop_string(ctx, -1, "Date");
        duk_remove(ctx, -2);
        duk_push_number(ctx, DukLocalToUtcMs(v.AsDateTime()));
        duk_new(ctx, 1);
        return;
      case varDispatch:
      case varUnknown:
        PushDispatch(ctx, Supports<IDispatch>(v.AsInterface()));
        return;
      default:
        if (VarIsStr(v)) {
          StringView text;
          if (VarTryViewString(v, text)) {
            DukPushText(ctx, text);
            return;
          }
        }
        DukPushText(ctx, VarToStr(v));
    }
  }

  // A script value as a Variant. For an argument of a native call, a script object that is no automation
  // object or Date is refused; a result takes such an object's text.
  Variant ToVariant(duk_context* ctx, duk_idx_t idx, bool result) {
    switch (duk_get_type(ctx, idx)) {
      case DUK_TYPE_UNDEFINED:
      case DUK_TYPE_NONE:
        return Variant();
      case DUK_TYPE_NULL:
        return Variant::Null();
      case DUK_TYPE_BOOLEAN:
        return Variant(duk_get_boolean(ctx, idx) != 0);
      case DUK_TYPE_NUMBER: {
        const double d = duk_get_number(ctx, idx);
        if (d >= -2147483648.0 && d <= 2147483647.0 && d == std::floor(d) && !(d == 0 && std::signbit(d)))
          return Variant(static_cast<Integer>(d));
        return Variant(d);
      }
      case DUK_TYPE_STRING:
        return Variant(DukGetText(ctx, idx));
      case DUK_TYPE_OBJECT: {
        auto it = FDispOf.find(duk_get_heapptr(ctx, idx));
        if (it != FDispOf.end()) return Variant::FromDispatch(Ref<IInterface>(it->second.get()));
        if (IsDate(ctx, idx)) {
          duk_dup(ctx, idx);
          duk_get_prop_string(ctx, -1, "getTime");
          duk_dup(ctx, -2);
          duk_call_method(ctx, 0);
          const double ms = duk_get_number(ctx, -1);
          duk_pop_2(ctx);
          if (std::isnan(ms)) return Variant::Null();
          return Variant::FromDateTime(DukUtcMsToLocal(ms));
        }
        if (!result) DukRaise(DUK_ERR_TYPE_ERROR, u"A script object cannot be passed to a native object");
        duk_dup(ctx, idx);
        duk_size_t len = 0;
        const char* s = duk_safe_to_lstring(ctx, -1, &len);
        String text = DuktapeDecodeText(std::string_view(s ? s : "", s ? len : 0));
        duk_pop(ctx);
        return Variant(text);
      }
      default:
        if (!result) DukRaise(DUK_ERR_TYPE_ERROR, u"This value cannot be passed to a native object");
        return Variant();
    }
  }

  bool IsDate(duk_context* ctx, duk_idx_t idx) {
    idx = duk_normalize_index(ctx, idx);
    PushStashed(ctx, FStashGlobal);
    duk_get_prop_string(ctx, -1, "Date");
    const bool date = duk_instanceof(ctx, idx, -1) != 0;
    duk_pop_2(ctx);
    return date;
  }

  TDukHeapState FState;
  duk_context* FHeap = nullptr;
  TDukObjectStates FBuiltins;  // the built-in objects in the walk's order, as the heap made them
  std::unordered_set<void*> FBuiltinSet;
  // Their property bytes, and a copy of them as the heap made them.
  std::unique_ptr<std::max_align_t[]> FPropsBlock;
  std::unique_ptr<std::max_align_t[]> FPropsBlockAsMade;
  size_t FPropsBlockSize = 0;
  // The open's program kept for the next run of its text: its text, whether it only declared and ran without
  // an error, what its global object held after it ran, and whether it waits for that run.
  String FOpenText;
  bool FDeclaresOnly = false;
  bool FRunOK = false;
  bool FReusable = false;
  TDukObjectStates FGlobals;
  bool FParked = false;
  std::unordered_map<std::string, std::string> FCompiled;  // program texts to their bytecode
  duk_context* FThread = nullptr;  // the open script's thread and global environment
  // What the stash holds for the open ("global", "keep") and for the heap (the automation traps).
  void* FStashGlobal = nullptr;
  void* FStashKeep = nullptr;
  void* FStashHandler = nullptr;
  void* FStashMemberHandler = nullptr;
  TScriptErrorCallback FOnError;
  std::vector<TScriptItem> FItems;
  std::unordered_map<String, TResolved> FResolved;
  std::unordered_map<void*, Ref<IDispatch>> FDispOf;  // a Proxy, or its target, to its object
  std::unordered_map<IDispatch*, void*> FProxyOf;
  std::unordered_map<void*, TMethodRef> FMethodOf;
  std::map<std::tuple<IDispatch*, DISPID, Byte>, void*> FMethodFor;
  duk_uarridx_t FKeepCount = 0;
  bool FKeepStale = false;  // the list holds what parked runs made: the next Keep starts a new one
  // The request of the running call.
  std::string FText;
  std::string FCallName;
  std::span<const Variant> FCallArgs;
  Variant FResult;
  bool FFound = false;
  bool FCompiling = false;
};

}  // namespace

std::unique_ptr<TScriptBackend> CreateDuktapeBackend(const TDuktapeLimits& limits) {
  return std::make_unique<TDuktapeBackend>(limits);
}

}  // namespace Kestrix

int LumacronDukTimeoutCheck(void* udata) {
  return udata && static_cast<Kestrix::TDukHeapState*>(udata)->Interrupt.load(std::memory_order_relaxed) ? 1 : 0;
}
