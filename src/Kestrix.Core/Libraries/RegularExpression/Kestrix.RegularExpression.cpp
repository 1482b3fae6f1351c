#include "Libraries/RegularExpression/Kestrix.RegularExpression.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>
#include <unicode/uchar.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "RTL/LazyLibrary.h"

namespace Kestrix {

// pcre2 is opened on the first pattern (RTL/LazyLibrary.h).
KX_LAZY_FUNCTION(LibPcre2, pcre2_code_copy)
KX_LAZY_FUNCTION(LibPcre2, pcre2_code_free)
KX_LAZY_FUNCTION(LibPcre2, pcre2_compile)
KX_LAZY_FUNCTION(LibPcre2, pcre2_compile_context_create)
KX_LAZY_FUNCTION(LibPcre2, pcre2_compile_context_free)
KX_LAZY_FUNCTION(LibPcre2, pcre2_get_error_message)
KX_LAZY_FUNCTION(LibPcre2, pcre2_get_ovector_count)
KX_LAZY_FUNCTION(LibPcre2, pcre2_get_ovector_pointer)
KX_LAZY_FUNCTION(LibPcre2, pcre2_jit_compile)
KX_LAZY_FUNCTION(LibPcre2, pcre2_jit_match)
KX_LAZY_FUNCTION(LibPcre2, pcre2_jit_stack_assign)
KX_LAZY_FUNCTION(LibPcre2, pcre2_jit_stack_create)
KX_LAZY_FUNCTION(LibPcre2, pcre2_jit_stack_free)
KX_LAZY_FUNCTION(LibPcre2, pcre2_match)
KX_LAZY_FUNCTION(LibPcre2, pcre2_match_context_create)
KX_LAZY_FUNCTION(LibPcre2, pcre2_match_data_create)
KX_LAZY_FUNCTION(LibPcre2, pcre2_match_data_free)
KX_LAZY_FUNCTION(LibPcre2, pcre2_pattern_info)
KX_LAZY_FUNCTION(LibPcre2, pcre2_set_compile_extra_options)
KX_LAZY_FUNCTION(LibPcre2, pcre2_set_depth_limit)
KX_LAZY_FUNCTION(LibPcre2, pcre2_set_heap_limit)
KX_LAZY_FUNCTION(LibPcre2, pcre2_set_match_limit)
KX_LAZY_FUNCTION(LibPcre2, pcre2_set_newline)
KX_LAZY_FUNCTION(LibPcre2, pcre2_substring_number_from_name)

namespace {

// The whole match and 99 groups.
constexpr uint32_t kMaxPairs = 100;
constexpr Integer kMaxGroup = kMaxPairs - 1;

// Patterns come from project files and users: a pattern that backtracks without end must fail, not hang a run.
constexpr uint32_t kMatchLimit = 5'000'000;
constexpr uint32_t kDepthLimit = 1'000'000;
constexpr uint32_t kHeapLimitKiB = 64 * 1024;

// Machine code pays for its compilation (several microseconds) once a pattern meets a long subject or is used
// again and again; until then the interpreter runs it.
constexpr size_t kJitSubject = 4096;
constexpr uint32_t kJitUses = 16;
constexpr size_t kJitStackMax = 8 * 1024 * 1024;
// Compiled patterns kept for reuse, least recently used out first.
constexpr size_t kCachedPatterns = 64;
// IsMatch without a current subject to keep looks at a growing part of the subject from its start.
constexpr size_t kProbeWindow = 256;

inline bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

inline bool IsSurrogate(char16_t c) { return (c & 0xF800u) == 0xD800u; }

size_t ScalarFirstSurrogate(const char16_t* s, size_t n, size_t from) {
  for (size_t i = from; i < n; ++i)
    if (IsSurrogate(s[i])) return i;
  return n;
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) size_t FirstSurrogateAvx2(const char16_t* s, size_t n) {
  const __m256i mask = _mm256_set1_epi16(static_cast<short>(0xF800));
  const __m256i surrogate = _mm256_set1_epi16(static_cast<short>(0xD800));
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const auto a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const auto b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 16));
    const auto ha = _mm256_cmpeq_epi16(_mm256_and_si256(a, mask), surrogate);
    const auto hb = _mm256_cmpeq_epi16(_mm256_and_si256(b, mask), surrogate);
    const uint64_t bits = static_cast<uint32_t>(_mm256_movemask_epi8(ha)) |
                          static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hb))) << 32;
    if (bits) return i + static_cast<size_t>(__builtin_ctzll(bits)) / 2;  // two mask bits per code unit
  }
  return ScalarFirstSurrogate(s, n, i);
}

size_t FirstSurrogateSse2(const char16_t* s, size_t n) {
  const __m128i mask = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const auto a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(a, mask), surrogate)));
    if (bits) return i + static_cast<size_t>(__builtin_ctz(bits)) / 2;
  }
  return ScalarFirstSurrogate(s, n, i);
}
#endif

// The position of the first surrogate code unit, or n: most texts have none, and every subject is checked
// before PCRE2 sees it.
size_t FirstSurrogate(const char16_t* s, size_t n) {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 ? FirstSurrogateAvx2(s, n) : FirstSurrogateSse2(s, n);
#else
  return ScalarFirstSurrogate(s, n, 0);
#endif
}

// Calls lone(i) for each surrogate that is not half of a pair, in order, until it returns true; true then.
template <class F>
bool ForEachLoneSurrogate(const char16_t* s, size_t n, F&& lone) {
  for (size_t i = FirstSurrogate(s, n); i < n; i += FirstSurrogate(s + i, n - i)) {
    if (IsHigh(s[i]) && i + 1 < n && IsLow(s[i + 1])) {
      i += 2;
      continue;
    }
    if (lone(i)) return true;
    ++i;
  }
  return false;
}

// PCRE2 is never handed invalid UTF-16: a lone surrogate becomes U+FFFD, which keeps every position.
void MakeValidUTF16(char16_t* s, size_t n) {
  ForEachLoneSurrogate(s, n, [s](size_t i) {
    s[i] = 0xFFFD;
    return false;
  });
}

// The unit at s[i] as PCRE2 may see it: a surrogate that is not half of a pair becomes U+FFFD.
inline char16_t ValidUnit(const char16_t* s, size_t n, size_t i) {
  const char16_t c = s[i];
  if (!IsSurrogate(c)) return c;
  const bool paired = IsHigh(c) ? i + 1 < n && IsLow(s[i + 1]) : i > 0 && IsHigh(s[i - 1]);
  return paired ? c : char16_t(0xFFFD);
}

// Above this the copy bypasses the cache: the subject is far larger than the cache, and the search reads it
// from memory whatever the copy left there.
constexpr size_t kStreamUnits = 1 << 20;

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void CopyValidAvx2(const char16_t* s, size_t n, char16_t* out) {
  const __m256i mask = _mm256_set1_epi16(static_cast<short>(0xF800));
  const __m256i surrogate = _mm256_set1_epi16(static_cast<short>(0xD800));
  const bool stream = n >= kStreamUnits;
  size_t i = 0;
  // Streaming stores want an aligned target.
  if (stream)
    for (; i < n && (reinterpret_cast<uintptr_t>(out + i) & 31) != 0; ++i) out[i] = ValidUnit(s, n, i);
  for (; i + 16 <= n; i += 16) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    if (!_mm256_testz_si256(_mm256_cmpeq_epi16(_mm256_and_si256(v, mask), surrogate),
                            _mm256_set1_epi16(-1))) {
      for (size_t j = i; j < i + 16; ++j) out[j] = ValidUnit(s, n, j);
      continue;
    }
    if (stream)
      _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i), v);
    else
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
  }
  if (stream) _mm_sfence();
  for (; i < n; ++i) out[i] = ValidUnit(s, n, i);
}

void CopyValidSse2(const char16_t* s, size_t n, char16_t* out) {
  const __m128i mask = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, mask), surrogate)) != 0) {
      for (size_t j = i; j < i + 8; ++j) out[j] = ValidUnit(s, n, j);
      continue;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
  }
  for (; i < n; ++i) out[i] = ValidUnit(s, n, i);
}
#endif

// MakeValidUTF16 of a copy, in the one pass that copies it.
void CopyValidUTF16(StringView s, char16_t* out) {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2)
    CopyValidAvx2(s.data(), s.size(), out);
  else
    CopyValidSse2(s.data(), s.size(), out);
#else
  for (size_t i = 0; i < s.size(); ++i) out[i] = ValidUnit(s.data(), s.size(), i);
#endif
}

bool HasLoneSurrogate(StringView s) {
  return ForEachLoneSurrogate(s.data(), s.size(), [](size_t) { return true; });
}

String ValidUTF16(StringView s) {
  String r(s);
  MakeValidUTF16(r.data(), r.size());
  return r;
}

// Copies n offsets; the common few without a library call.
inline void CopyOffsets(PCRE2_SIZE* to, const PCRE2_SIZE* from, size_t n) {
  switch (n) {
    case 2:
      std::memcpy(to, from, 2 * sizeof(PCRE2_SIZE));
      break;
    case 4:
      std::memcpy(to, from, 4 * sizeof(PCRE2_SIZE));
      break;
    case 6:
      std::memcpy(to, from, 6 * sizeof(PCRE2_SIZE));
      break;
    default:
      std::copy_n(from, n, to);
  }
}

// A position inside a surrogate pair moves behind the pair.
size_t AlignForward(StringView s, size_t pos) {
  if (pos > 0 && pos < s.size() && IsLow(s[pos]) && IsHigh(s[pos - 1])) ++pos;
  return pos;
}

size_t UTF8Length(StringView s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c < 0x80)
      n += 1;
    else if (c < 0x800)
      n += 2;
    else if (IsHigh(c) && i + 1 < s.size() && IsLow(s[i + 1])) {
      n += 4;
      ++i;
    } else
      n += 3;
  }
  return n;
}

String PcreMessage(int code) {
  PCRE2_UCHAR buf[256];
  const int n = pcre2_get_error_message(code, buf, sizeof buf / sizeof buf[0]);
  return n > 0 ? String(reinterpret_cast<const char16_t*>(buf), static_cast<size_t>(n)) : String(u"error");
}

[[noreturn]] void RaiseMatchError(int code) {
  throw ERegularExpressionError(u"Error in regular expression while matching: " + PcreMessage(code));
}

inline bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
inline bool IsNameStart(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; }
inline bool IsNameChar(char16_t c) { return IsNameStart(c) || IsDigit(c); }

// Length in code units of the character at s[i].
inline size_t CharLen(StringView s, size_t i) {
  return (IsHigh(s[i]) && i + 1 < s.size() && IsLow(s[i + 1])) ? 2 : 1;
}

bool IsWordSeparator(char32_t c) {
  if (c < 0x20 || u_iscntrl(static_cast<UChar32>(c)) || c == u' ' || u_isblank(static_cast<UChar32>(c))) return true;
  return c < 0x10000 && StringView(u"!\"#$%&(*+,-.<?[{\u00B7").find(static_cast<char16_t>(c)) != StringView::npos;
}

// First letter of each word upper case, the rest lower case; an apostrophe neither ends nor starts a word.
String TitleCase(StringView s) {
  String r;
  bool atStart = true;
  for (size_t i = 0; i < s.size();) {
    const size_t n = CharLen(s, i);
    const StringView ch = s.substr(i, n);
    const char32_t cp = n == 2 ? 0x10000 + ((char32_t(s[i]) - 0xD800) << 10) + (s[i + 1] - 0xDC00) : s[i];
    if (IsWordSeparator(cp)) {
      r.append(ch);
      atStart = true;
    } else if (cp == u'\'') {
      r.append(ch);
    } else if (atStart) {
      r += AnsiUpperCase(ch);
      atStart = false;
    } else {
      r += AnsiLowerCase(ch);
    }
    i += n;
  }
  return r;
}

String FirstUpper(StringView s) {
  if (s.empty()) return String();
  const size_t n = CharLen(s, 0);
  return AnsiUpperCase(s.substr(0, n)) + AnsiLowerCase(s.substr(n));
}

}  // namespace

// ---- Compiled patterns --------------------------------------------------------------------------------------

namespace {

// A compiled pattern. Never changed once made, so expressions on any thread share it.
struct TCompiledPattern {
  pcre2_code* Code = nullptr;
  bool Jit = false;
  Integer GroupCount = 0;
  size_t MaxLookbehind = 0;
  // The text in front of the search position can change the outcome (look-behind, \b, \A or ^).
  bool LooksBack = true;

  TCompiledPattern() = default;
  TCompiledPattern(const TCompiledPattern&) = delete;
  TCompiledPattern& operator=(const TCompiledPattern&) = delete;
  ~TCompiledPattern() { pcre2_code_free(Code); }
};
using TPattern = std::shared_ptr<const TCompiledPattern>;

TPattern CompilePattern(const String& pattern, uint32_t options) {
  pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(cc, PCRE2_NEWLINE_ANY);
  // Only the script dialect asks for ALT_BSUX, and it takes the \u{...} form too.
  if (options & PCRE2_ALT_BSUX) pcre2_set_compile_extra_options(cc, PCRE2_EXTRA_ALT_BSUX);
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error, &offset, cc);
  pcre2_compile_context_free(cc);
  if (!code) {
    // The offset is given in bytes of the pattern's UTF-8 form.
    const size_t bytes = UTF8Length(StringView(pattern).substr(0, std::min(offset, pattern.size())));
    throw ERegularExpressionError(u"Error in regular expression at offset " + IntToStr(static_cast<Int64>(bytes)) +
                                  u": " + PcreMessage(error));
  }
  auto p = std::make_shared<TCompiledPattern>();
  p->Code = code;
  uint32_t captures = 0, lookbehind = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
  pcre2_pattern_info(code, PCRE2_INFO_MAXLOOKBEHIND, &lookbehind);
  p->GroupCount = std::min<Integer>(static_cast<Integer>(captures), kMaxGroup);
  p->MaxLookbehind = lookbehind;
  // A multi-line ^ looks at the character before it without counting as a look-behind.
  p->LooksBack = lookbehind > 0 || pattern.find(u'^') != String::npos;
  return p;
}

// The same pattern with machine code; the pattern as it was when the compiler refuses.
TPattern WithJit(const TPattern& plain) {
  pcre2_code* code = pcre2_code_copy(plain->Code);
  if (!code) return plain;
  if (pcre2_jit_compile(code, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD) != 0) {
    pcre2_code_free(code);
    return plain;
  }
  auto p = std::make_shared<TCompiledPattern>();
  p->Code = code;
  p->Jit = true;
  p->GroupCount = plain->GroupCount;
  p->MaxLookbehind = plain->MaxLookbehind;
  p->LooksBack = plain->LooksBack;
  return p;
}

// Compiled patterns by text and options, bounded and shared between threads. A pattern that fails to compile
// is not kept, so each use reports its error.
class TPatternCache {
 public:
  // The pattern for a new expression; with machine code once it has been asked for often.
  TPattern Get(const String& pattern, uint32_t options) {
    const TKey key{pattern, options};
    TPattern plain;
    {
      std::lock_guard<std::mutex> hold(FLock);
      auto it = FEntries.find(key);
      if (it != FEntries.end()) {
        TEntry& e = it->second;
        e.Used = ++FClock;
        if (e.Jit) return e.Jit;
        if (++e.Uses < kJitUses || e.JitRefused) return e.Plain;
        plain = e.Plain;
      }
    }
    if (plain) return Jitted(pattern, options, plain);
    plain = CompilePattern(pattern, options);  // outside the lock; may raise
    std::lock_guard<std::mutex> hold(FLock);
    auto [it, added] = FEntries.try_emplace(key);
    if (added) {
      it->second.Plain = plain;
      it->second.Uses = 1;
      it->second.Used = ++FClock;
      Trim();
    }
    return it->second.Plain;
  }

  // The machine-code form of plain, made once per pattern.
  TPattern Jitted(const String& pattern, uint32_t options, const TPattern& plain) {
    const TKey key{pattern, options};
    {
      std::lock_guard<std::mutex> hold(FLock);
      auto it = FEntries.find(key);
      if (it != FEntries.end() && it->second.Jit) return it->second.Jit;
    }
    TPattern jit = WithJit(plain);  // outside the lock: it takes microseconds
    std::lock_guard<std::mutex> hold(FLock);
    auto it = FEntries.find(key);
    if (it != FEntries.end()) {
      if (it->second.Jit) return it->second.Jit;
      if (jit->Jit)
        it->second.Jit = jit;
      else
        it->second.JitRefused = true;
    }
    return jit;
  }

 private:
  struct TKey {
    String Pattern;
    uint32_t Options;
    bool operator==(const TKey&) const = default;
  };
  struct THash {
    size_t operator()(const TKey& k) const { return std::hash<String>()(k.Pattern) * 31 + k.Options; }
  };
  struct TEntry {
    TPattern Plain, Jit;
    uint32_t Uses = 0;
    uint64_t Used = 0;
    bool JitRefused = false;
  };

  void Trim() {
    while (FEntries.size() > kCachedPatterns) {
      auto oldest = FEntries.begin();
      for (auto it = FEntries.begin(); it != FEntries.end(); ++it)
        if (it->second.Used < oldest->second.Used) oldest = it;
      FEntries.erase(oldest);
    }
  }

  std::mutex FLock;
  std::unordered_map<TKey, TEntry, THash> FEntries;
  uint64_t FClock = 0;
};

TPatternCache& Patterns() {
  static TPatternCache* cache = new TPatternCache;  // kept to the end: expressions may live in static objects
  return *cache;
}

class TMatch;

// What each thread keeps for its matches: the few patterns with machine code that it used last (found
// without the shared cache's lock), one spare match block (so that the expressions of the static entry
// points allocate none), the larger stack for machine code and the last match object a loop let go of.
struct TThreadState {
  struct TRecent {
    String Pattern;
    uint32_t Options = 0;
    TPattern Code;
  };
  std::array<TRecent, 4> Recent;
  size_t NextRecent = 0;
  pcre2_match_data* SpareData = nullptr;
  pcre2_jit_stack* JitStack = nullptr;
  // Still holding its expression and subject, so that the next match of the same loop reuses it as it is.
  TMatch* ParkedMatch = nullptr;

  ~TThreadState() {
    pcre2_match_data_free(SpareData);
    pcre2_jit_stack_free(JitStack);
  }
};

// Plain pointers stay valid to the very end of the thread, also for an expression that dies after the
// thread's own objects: it then finds no state and does without.
// The engine's library is loaded with the program, so its few bytes of thread state can be reached directly.
#define KX_THREAD_STATE thread_local __attribute__((tls_model("initial-exec")))
KX_THREAD_STATE TThreadState* threadState = nullptr;
KX_THREAD_STATE bool threadStateGone = false;
#undef KX_THREAD_STATE

void DisposeParkedMatch(TThreadState* state) noexcept;

TThreadState* ThreadState() noexcept {
  if (threadState || threadStateGone) return threadState;
  struct TOwner {
    ~TOwner() {
      DisposeParkedMatch(threadState);  // its expression may die with it and still use the state
      delete threadState;
      threadState = nullptr;
      threadStateGone = true;
    }
  };
  try {
    thread_local TOwner owner;
    threadState = new TThreadState;
  } catch (...) {
    return nullptr;
  }
  return threadState;
}

TPattern SharedPattern(const String& pattern, uint32_t options) {
  TThreadState* state = ThreadState();
  if (state)
    for (const auto& r : state->Recent)
      if (r.Code && r.Options == options && r.Pattern == pattern) return r.Code;
  TPattern p = Patterns().Get(pattern, options);
  if (state && p->Jit) {
    auto& r = state->Recent[state->NextRecent++ % state->Recent.size()];
    r.Pattern = pattern;
    r.Options = options;
    r.Code = p;
  }
  return p;
}

pcre2_match_data* TakeMatchData(uint32_t pairs) {
  TThreadState* state = ThreadState();
  if (state && state->SpareData && pcre2_get_ovector_count(state->SpareData) >= pairs)
    return std::exchange(state->SpareData, nullptr);
  pcre2_match_data* d = pcre2_match_data_create(pairs, nullptr);
  if (!d) throw std::bad_alloc();
  return d;
}

void ReturnMatchData(pcre2_match_data* d) noexcept {
  if (!d) return;
  TThreadState* state = ThreadState();
  if (state && (!state->SpareData || pcre2_get_ovector_count(d) > pcre2_get_ovector_count(state->SpareData)))
    std::swap(d, state->SpareData);
  pcre2_match_data_free(d);
}

// Machine code runs on PCRE2's small stack of its own first; a pattern that needs more gets a larger stack of
// its thread's, made at its first use, and after that the interpreter.
pcre2_jit_stack* ThreadJitStack(void*) noexcept {
  TThreadState* state = ThreadState();
  if (!state) return nullptr;  // PCRE2's own again
  if (!state->JitStack) state->JitStack = pcre2_jit_stack_create(256 * 1024, kJitStackMax, nullptr);
  return state->JitStack;
}

// The limits are the same for every match, so one context (and one for the larger stack) serves all threads.
pcre2_match_context* MatchContext(bool largeStack) {
  auto make = [](bool large) {
    pcre2_match_context* c = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(c, kMatchLimit);
    pcre2_set_depth_limit(c, kDepthLimit);
    pcre2_set_heap_limit(c, kHeapLimitKiB);
    if (large) pcre2_jit_stack_assign(c, ThreadJitStack, nullptr);
    return c;
  };
  static pcre2_match_context* const plain = make(false);
  static pcre2_match_context* const large = make(true);
  return largeStack ? large : plain;
}

// The text that matches were found in, shared by the expression and the matches taken from it.
using TText = std::shared_ptr<const String>;

const TText& EmptyText() {
  static const TText empty = std::make_shared<const String>();
  return empty;
}

}  // namespace

// ---- Result objects -----------------------------------------------------------------------------------------

namespace {

class TRegularExpression;

template <class T, class C>
class TCollectionEnumerator final : public TInterfacedObject, public virtual IKestrixEnumerator<T> {
 public:
  explicit TCollectionEnumerator(Ref<C> coll) : FCollection(std::move(coll)) {}
  bool MoveNext() override { return ++FIndex < FCollection->Count(); }
  Ref<T> Current() override { return FCollection->Item(FIndex); }
  void Reset() override { FIndex = -1; }

 private:
  Ref<C> FCollection;
  Integer FIndex = -1;
};

// A group's text is cut from the shared text only when it is asked for.
class TGroup : public TInterfacedObject, public virtual IGroup {
 public:
  TGroup() = default;  // a group that did not take part, or a failed match
  TGroup(TText text, size_t start, Integer length, Integer index)
      : FText(std::move(text)), FStart(start), FIndex(index), FLength(length) {}
  Integer Index() override { return FIndex; }
  Integer Length() override { return FLength; }
  String Value() override {
    return FLength > 0 ? FText->substr(FStart, static_cast<size_t>(FLength)) : String();
  }
  bool Success() override { return FSuccess; }

 protected:
  TText FText;
  size_t FStart = 0;
  Integer FIndex = 0;
  Integer FLength = 0;
  bool FSuccess = true;
};

// The expression: the pattern and the search state of its current subject.
class TRegularExpression final : public TInterfacedObject, public virtual IRegularExpression {
 public:
  TRegularExpression(StringView pattern, RegExOptions options);
  ~TRegularExpression() override;

  Ref<IMatch> Match(StringView input) override { return Match(input, 1); }
  Ref<IMatch> Match(const TText& input) override;
  Ref<IMatch> Match(StringView input, Integer startAt) override;
  Ref<IMatch> Match(StringView input, Integer beginning, Integer length) override;
  bool IsMatch(StringView input) override { return IsMatch(input, 1); }
  bool IsMatch(StringView input, Integer startAt) override;
  String Replace(StringView input, StringView replacement) override { return Replace(input, replacement, -1); }
  String Replace(StringView input, const MatchEvaluator& evaluator) override { return Replace(input, evaluator, -1); }
  String Replace(StringView input, StringView replacement, Integer count) override;
  String Replace(StringView input, const MatchEvaluator& evaluator, Integer count) override;
  Ref<IMatchCollection> Matches(StringView input) override { return Matches(input, 1); }
  Ref<IMatchCollection> Matches(StringView input, Integer startAt) override;
  TStringArray Split(StringView input) override { return Split(input, 100, 1); }
  TStringArray Split(StringView input, Integer count) override { return Split(input, count, 1); }
  TStringArray Split(StringView input, Integer count, Integer startAt) override;
  RegExPieceResult SearchPiece(StringView text, size_t start, bool more, size_t& matchStart,
                               size_t& matchEnd) override;
  size_t LookBehind() override {
    Compile();
    return FPattern->MaxLookbehind + 1;
  }

  // For the result objects.
  Ref<IMatch> NextMatch();
  // While a loop goes on with NextMatch, the match it let go of waits for the next match.
  bool ParksMatches() const noexcept { return FParkMatches.load(std::memory_order_relaxed); }
  String Result(StringView replacement);
  Integer GroupNumber(StringView name);

  void Compile();

 private:
  // Matches of up to this many groups are copied and kept without a loop or an allocation.
  static constexpr Integer kSmallGroups = 2;
  static constexpr size_t kSmallOffsets = 2 * (kSmallGroups + 1);
  void UsePattern(TPattern pattern);
  // One match as seen in its subject: Prefix is subject text in front of Buf (only while replacing, when
  // Buf holds the rest of the changed subject); offsets are PCRE2's, relative to Buf.
  struct TView {
    StringView Prefix;
    const char16_t* Buf = nullptr;
    size_t Len = 0;
    const PCRE2_SIZE* Ov = nullptr;
    Integer Groups = 0;
    Integer Highest = 0;

    bool IsSet(Integer n) const { return n <= Groups && Ov[2 * n] != PCRE2_UNSET; }
    StringView Group(Integer n) const {
      if (!IsSet(n)) return StringView();
      const size_t b = Ov[2 * n], e = std::max(Ov[2 * n + 1], b);
      return StringView(Buf + b, e - b);
    }
    void AppendBefore(String& out) const {
      out.append(Prefix);
      out.append(Buf, Ov[0]);
    }
    StringView After() const { return StringView(Buf + Ov[1], Len - std::min(Ov[1], Len)); }
    void AppendSubject(String& out) const {
      out.append(Prefix);
      out.append(Buf, Len);
    }
  };

  // Compiles on first use and moves to machine code once the pattern has earned it.
  void Prepare(size_t subjectLength);
  void SetSubject(StringView input);
  void SetSubject(const TText& input);
  void NewSubject();  // the search starts over on FText
  void DropSubject();
  void DropParkedMatch() noexcept;
  const String& Subject() const { return *FText; }
  size_t StartOffset(Integer startAt) const;
  int Run(const char16_t* buf, size_t len, size_t start, uint32_t options);
  bool Exec(const char16_t* buf, size_t len, size_t start, uint32_t options);
  bool Search();
  bool Probe(StringView input, Integer startAt);
  TView CurrentView() const;
  Ref<IMatch> MakeMatch(const TView& v, const TText& text, size_t base);
  Ref<IMatch> MakeMatch();
  Ref<IMatch> FailedMatch();
  void Expand(StringView replacement, const TView& v, String& out);
  using TProducer = std::function<void(const TView&, String& out)>;
  String ReplaceCore(StringView input, Integer count, bool ownCopy, const TProducer& produce);

  String FPatternText;
  RegExOptions FOptions;
  uint32_t FCompileOptions = 0;
  // Only the script dialect finds empty matches, as the script languages do.
  uint32_t FMatchOptions = PCRE2_NOTEMPTY;
  TPattern FPattern;
  // FPattern's code and the entry point of machine code while it has some: the step of a loop calls it as is.
  pcre2_code* FJitCode = nullptr;
  decltype(&::pcre2_jit_match) FJitMatch = nullptr;
  pcre2_match_data* FMatchData = nullptr;
  const PCRE2_SIZE* FOvector = nullptr;  // FMatchData's, fixed for its life
  pcre2_match_context* FContext = nullptr;
  Integer FGroupCount = 0;
  uint32_t FUses = 0;
  bool FJitAsked = false;

  // Search state of the current subject; FBuffer, the last subject copied, is used again while no match holds it.
  TText FText = EmptyText();
  std::shared_ptr<String> FBuffer;
  size_t FStop = 0;
  size_t FSearchPos = 0;
  bool FHasMatch = false;
  std::array<PCRE2_SIZE, 2 * kMaxPairs> FOv;
  Integer FHighest = 0;
  const TView* FReplaceView = nullptr;  // the current match while an evaluator runs
  // Read by a match let go of on any thread.
  std::atomic<bool> FParkMatches{false};
};

class TGroupCollection final : public TInterfacedObject, public virtual IGroupCollection {
 public:
  TGroupCollection(Ref<TRegularExpression> regex, std::vector<Ref<IGroup>> list)
      : FRegEx(std::move(regex)), FList(std::move(list)) {}
  Integer Count() override { return static_cast<Integer>(FList.size()); }
  Ref<IGroup> Item(Integer index) override {
    return index >= 0 && index < Count() ? FList[static_cast<size_t>(index)] : nullptr;
  }
  Ref<IGroup> Item(StringView name) override {
    const Integer n = FRegEx ? FRegEx->GroupNumber(name) : -1;
    return n >= 0 ? Item(n) : nullptr;
  }
  Ref<IKestrixEnumerator<IGroup>> GetEnumerator() override {
    return Make<TCollectionEnumerator<IGroup, IGroupCollection>>(Ref<IGroupCollection>(this));
  }

 private:
  Ref<TRegularExpression> FRegEx;
  std::vector<Ref<IGroup>> FList;
};

// A match keeps the offsets of its groups and builds the group objects when they are first asked for.
class TMatch final : public TGroup, public virtual IMatch {
 public:
  // A failed match.
  explicit TMatch(Ref<TRegularExpression> regex) : FRegEx(std::move(regex)) { FSuccess = false; }
  // offsets: begin and end of each group in text, PCRE2_UNSET for a group that took no part; a position in
  // text is shift + 1 as an Index.
  TMatch(Ref<TRegularExpression> regex, TText text, const PCRE2_SIZE* offsets, Integer groups, Integer shift)
      : FRegEx(std::move(regex)) {
    FText = std::move(text);
    Fill(offsets, groups, shift);
  }

  // A parked match taken up again by its expression for the next match on the same subject, which has as
  // many groups as before and at most two: offsets holds at least three pairs.
  void Reuse(const PCRE2_SIZE* offsets) noexcept {
    FRefCount.store(1, std::memory_order_relaxed);
    std::memcpy(FInline.data(), offsets, sizeof FInline);
    const size_t b = offsets[0], e = std::max(offsets[1], b);
    FShift = 0;
    FStart = b;
    FLength = static_cast<Integer>(e - b);
    FIndex = static_cast<Integer>(b) + 1;
  }
  Integer GroupCount() const noexcept { return FGroupCount; }
  TRegularExpression* Expression() const noexcept { return FRegEx.get(); }
  const TText& Text() const noexcept { return FText; }

  // At a count of 0 a successful match of a running loop is parked in its thread's state instead of freed.
  Integer _Release() noexcept override {
    // The only holder needs no atomic step: nobody else can take or drop a reference meanwhile.
    if (FRefCount.load(std::memory_order_acquire) != 1) {
      const Integer n = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
      if (n != 0) return n & 0x7FFFFFFF;
    }
    if (FSuccess && FRegEx->ParksMatches() && FMore.empty()) {
      TThreadState* state = threadState ? threadState : ThreadState();
      if (state && !state->ParkedMatch) {
        FRefCount.store(0, std::memory_order_relaxed);
        FGroups = nullptr;
        state->ParkedMatch = this;
        return 0;
      }
    }
    Dispose(this);
    return 0;
  }
  // Frees a match nobody holds, as the last release does.
  static void Dispose(TMatch* m) noexcept {
    m->FRefCount.store(cDestroyingFlag, std::memory_order_relaxed);
    delete m;
  }
  Ref<IGroupCollection> Groups() override {
    if (!FGroups) {
      std::vector<Ref<IGroup>> list;
      if (FSuccess) {
        const PCRE2_SIZE* ov = FMore.empty() ? FInline.data() : FMore.data();
        list.reserve(static_cast<size_t>(FGroupCount + 1));
        for (Integer i = 0; i <= FGroupCount; ++i) {
          const size_t b = ov[2 * i], e = ov[2 * i + 1];
          if (b == PCRE2_UNSET)
            list.push_back(Make<TGroup>());
          else
            list.push_back(Make<TGroup>(FText, b, static_cast<Integer>(std::max(e, b) - b),
                                        static_cast<Integer>(b) + FShift + 1));
        }
      }
      FGroups = Make<TGroupCollection>(FSuccess ? FRegEx : nullptr, std::move(list));
    }
    return FGroups;
  }
  Ref<IMatch> NextMatch() override { return FRegEx->NextMatch(); }
  String Result(StringView replacement) override { return FRegEx->Result(replacement); }

 private:
  void Fill(const PCRE2_SIZE* offsets, Integer groups, Integer shift) {
    FShift = shift;
    FGroupCount = groups;
    const size_t n = 2 * static_cast<size_t>(groups + 1);
    if (n > FInline.size()) FMore.assign(offsets, offsets + n);  // allocates: such matches are never parked
    CopyOffsets(FInline.data(), offsets, std::min(n, FInline.size()));
    const size_t b = offsets[0], e = std::max(offsets[1], b);
    FStart = b;
    FLength = static_cast<Integer>(e - b);
    FIndex = static_cast<Integer>(b) + shift + 1;
  }

  Ref<TRegularExpression> FRegEx;
  Integer FShift = 0;
  Integer FGroupCount = 0;
  std::array<PCRE2_SIZE, 6> FInline{};  // up to two groups without a further allocation
  std::vector<PCRE2_SIZE> FMore;
  Ref<IGroupCollection> FGroups;
};

class TMatchCollection final : public TInterfacedObject, public virtual IMatchCollection {
 public:
  explicit TMatchCollection(std::vector<Ref<IMatch>> list) : FList(std::move(list)) {}
  Integer Count() override { return static_cast<Integer>(FList.size()); }
  Ref<IMatch> Item(Integer index) override {
    return index >= 0 && index < Count() ? FList[static_cast<size_t>(index)] : nullptr;
  }
  Ref<IKestrixEnumerator<IMatch>> GetEnumerator() override {
    return Make<TCollectionEnumerator<IMatch, IMatchCollection>>(Ref<IMatchCollection>(this));
  }

 private:
  std::vector<Ref<IMatch>> FList;
};

void DisposeParkedMatch(TThreadState* state) noexcept {
  if (TMatch* m = state ? std::exchange(state->ParkedMatch, nullptr) : nullptr) TMatch::Dispose(m);
}

}  // namespace

// ---- TRegularExpression -------------------------------------------------------------------------------------

TRegularExpression::TRegularExpression(StringView pattern, RegExOptions options)
    : FPatternText(ValidUTF16(pattern)), FOptions(options) {
  FCompileOptions = PCRE2_UTF | PCRE2_NEVER_BACKSLASH_C;
  if (options.Contains(RegExOption::IgnoreCase)) FCompileOptions |= PCRE2_CASELESS;
  if (options.Contains(RegExOption::MultiLine)) FCompileOptions |= PCRE2_MULTILINE;
  if (options.Contains(RegExOption::ExplicitCapture)) FCompileOptions |= PCRE2_NO_AUTO_CAPTURE;
  if (options.Contains(RegExOption::SingleLine)) FCompileOptions |= PCRE2_DOTALL;
  if (options.Contains(RegExOption::IgnorePatternSpace)) FCompileOptions |= PCRE2_EXTENDED;
  if (options.Contains(RegExOption::ScriptDialect)) {
    FCompileOptions |= PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF;
    FMatchOptions = 0;
  }
  if (options.Contains(RegExOption::Compiled)) Compile();
}

TRegularExpression::~TRegularExpression() { ReturnMatchData(FMatchData); }

void TRegularExpression::Compile() {
  if (FPattern) return;
  if (FPatternText.empty()) throw ERegularExpressionError(u"A regular expression specified in RegEx is required");
  UsePattern(SharedPattern(FPatternText, FCompileOptions));
  FJitAsked = FPattern->Jit;
  FGroupCount = FPattern->GroupCount;
  FContext = MatchContext(false);
  // Room for the small matches' offsets whatever the group count, so that they are copied as one block.
  FMatchData = TakeMatchData(static_cast<uint32_t>(std::max(FGroupCount, kSmallGroups) + 1));
  FOvector = pcre2_get_ovector_pointer(FMatchData);
  std::fill_n(FOv.begin(), 2 * static_cast<size_t>(FGroupCount + 1), PCRE2_UNSET);
}

void TRegularExpression::Prepare(size_t subjectLength) {
  if (FJitAsked) return;
  Compile();
  if (FJitAsked || (subjectLength < kJitSubject && ++FUses < kJitUses)) return;
  FJitAsked = true;
  UsePattern(Patterns().Jitted(FPatternText, FCompileOptions, FPattern));
}

void TRegularExpression::UsePattern(TPattern pattern) {
  FPattern = std::move(pattern);
  FJitCode = FPattern->Jit ? FPattern->Code : nullptr;
  FJitMatch = FJitCode ? pcre2_jit_match.Get() : nullptr;
}

void TRegularExpression::SetSubject(StringView input) {
  FParkMatches.store(false, std::memory_order_relaxed);
  DropParkedMatch();
  FText = EmptyText();
  // The buffer of the last subject is reused when no match holds it and it is not far too large.
  if (FBuffer.use_count() == 1 && FBuffer->capacity() <= 2 * input.size() + 1024) {
    FBuffer->resize(input.size());
    CopyValidUTF16(input, FBuffer->data());
  } else {
    auto text = std::make_shared<String>();
    text->resize(input.size());
    CopyValidUTF16(input, text->data());
    FBuffer = std::move(text);
  }
  FText = FBuffer;
  NewSubject();
}

// A shared text is searched as it is; one with a lone surrogate is copied valid. The current subject, checked or
// copied valid and shared all along (so unchanged), is not checked again.
void TRegularExpression::SetSubject(const TText& input) {
  if (input != FText && HasLoneSurrogate(*input)) return SetSubject(StringView(*input));
  FParkMatches.store(false, std::memory_order_relaxed);
  DropParkedMatch();
  FText = input;
  FBuffer = nullptr;  // not kept for a next copy: it may be as large as the text
  NewSubject();
}

void TRegularExpression::NewSubject() {
  FStop = FText->size();
  FSearchPos = 0;
  FHasMatch = false;
  FReplaceView = nullptr;
}

// No current subject: NextMatch finds nothing and Result has no match.
void TRegularExpression::DropSubject() {
  FParkMatches.store(false, std::memory_order_relaxed);
  DropParkedMatch();
  if (FText != EmptyText()) FText = EmptyText();
  FBuffer = nullptr;
  FStop = FSearchPos = 0;
  FHasMatch = false;
  FReplaceView = nullptr;
}

size_t TRegularExpression::StartOffset(Integer startAt) const {
  if (startAt <= 1) return 0;
  return AlignForward(Subject(), static_cast<size_t>(startAt) - 1);
}

int TRegularExpression::Run(const char16_t* buf, size_t len, size_t start, uint32_t options) {
  options |= FMatchOptions | PCRE2_NO_UTF_CHECK;
  const auto subject = reinterpret_cast<PCRE2_SPTR>(buf);
  if (!FJitCode) [[unlikely]]
    return pcre2_match(FPattern->Code, subject, len, start, options, FMatchData, FContext);
  // Subjects are valid UTF-16 by now, so the checks of the general entry point can be skipped.
  int rc = FJitMatch(FJitCode, subject, len, start, options, FMatchData, FContext);
  if (rc > 0) [[likely]]
    return rc;
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
    rc = pcre2_match(FPattern->Code, subject, len, start, options, FMatchData, MatchContext(true));
  // Machine code counts its limits its own way and has a bounded stack: the interpreter has the last word.
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_MATCHLIMIT)
    rc = pcre2_match(FPattern->Code, subject, len, start, options | PCRE2_NO_JIT, FMatchData, MatchContext(false));
  return rc;
}

bool TRegularExpression::Exec(const char16_t* buf, size_t len, size_t start, uint32_t options) {
  if (start > len) return false;
  const int rc = Run(buf, len, start, options);
  if (rc > 0 && FGroupCount <= kSmallGroups) [[likely]] {
    // PCRE2 reports rc - 1 as the highest group set; those above it took no part.
    std::memcpy(FOv.data(), FOvector, kSmallOffsets * sizeof(PCRE2_SIZE));
    FHighest = rc - 1;
    for (Integer i = rc; i <= FGroupCount; ++i) FOv[2 * i] = FOv[2 * i + 1] = PCRE2_UNSET;
    return true;
  }
  if (rc == PCRE2_ERROR_NOMATCH || rc == PCRE2_ERROR_PARTIAL) return false;
  if (rc < 0) RaiseMatchError(rc);
  const Integer pairs = rc == 0 ? FGroupCount + 1 : rc;
  FHighest = std::min(pairs - 1, FGroupCount);
  const PCRE2_SIZE* ov = FOvector;
  const size_t set = 2 * static_cast<size_t>(std::min(pairs, FGroupCount + 1));
  CopyOffsets(FOv.data(), ov, set);
  std::fill(FOv.begin() + static_cast<std::ptrdiff_t>(set),
            FOv.begin() + 2 * static_cast<std::ptrdiff_t>(FGroupCount + 1), PCRE2_UNSET);
  return true;
}

bool TRegularExpression::Search() {
  FHasMatch = Exec(Subject().data(), FStop, FSearchPos, 0);
  if (FHasMatch) FSearchPos = FOv[1] > FOv[0] ? FOv[1] : AlignForward(Subject(), FOv[1] + 1);
  return FHasMatch;
}

TRegularExpression::TView TRegularExpression::CurrentView() const {
  TView v;
  v.Buf = Subject().data();
  v.Len = Subject().size();
  v.Ov = FOv.data();
  v.Groups = FGroupCount;
  v.Highest = FHighest;
  return v;
}

// A match over text, which holds the view's buffer from base on.
Ref<IMatch> TRegularExpression::MakeMatch(const TView& v, const TText& text, size_t base) {
  std::array<PCRE2_SIZE, 2 * kMaxPairs> offsets;
  const size_t n = 2 * static_cast<size_t>(v.Groups + 1);
  for (size_t i = 0; i < n; ++i) offsets[i] = v.Ov[i] == PCRE2_UNSET ? PCRE2_UNSET : v.Ov[i] - base;
  return Make<TMatch>(Ref<TRegularExpression>(this), text, offsets.data(), v.Groups,
                      static_cast<Integer>(v.Prefix.size() + base));
}

// The current match over the current subject. Made for every match of a loop: the new object's own first
// reference is taken over rather than dropped and taken again (TMatch has nothing to do after construction).
Ref<IMatch> TRegularExpression::MakeMatch() {
  if (TThreadState* state = threadState; state && state->ParkedMatch) {
    TMatch* m = state->ParkedMatch;
    if (m->Expression() == this && m->Text() == FText && m->GroupCount() <= kSmallGroups) {
      state->ParkedMatch = nullptr;
      m->Reuse(FOv.data());
      return Ref<IMatch>::Adopt(m);
    }
    DisposeParkedMatch(state);
  }
  return Ref<IMatch>::Adopt(new TMatch(Ref<TRegularExpression>(this), FText, FOv.data(), FGroupCount, 0));
}

void TRegularExpression::DropParkedMatch() noexcept {
  TThreadState* state = threadState;
  if (state && state->ParkedMatch && state->ParkedMatch->Expression() == this) DisposeParkedMatch(state);
}

[[gnu::noinline]] Ref<IMatch> TRegularExpression::FailedMatch() { return Make<TMatch>(Ref<TRegularExpression>(this)); }

Ref<IMatch> TRegularExpression::Match(const TText& input) {
  if (!input) return Match(StringView(), 1);
  Prepare(input->size());
  SetSubject(input);
  return Search() ? MakeMatch() : FailedMatch();
}

Ref<IMatch> TRegularExpression::Match(StringView input, Integer startAt) {
  Prepare(input.size());
  SetSubject(input);
  FSearchPos = StartOffset(startAt);
  return Search() ? MakeMatch() : FailedMatch();
}

Ref<IMatch> TRegularExpression::Match(StringView input, Integer beginning, Integer length) {
  Prepare(input.size());
  SetSubject(input);
  FSearchPos = StartOffset(beginning);
  const size_t stop = FSearchPos + static_cast<size_t>(std::max(length, 0));
  FStop = AlignForward(Subject(), std::min(stop, Subject().size()));
  return Search() ? MakeMatch() : FailedMatch();
}

RegExPieceResult TRegularExpression::SearchPiece(StringView text, size_t start, bool more, size_t& matchStart,
                                                 size_t& matchEnd) {
  Prepare(text.size());
  if (start > text.size()) return RegExPieceResult::None;
  const int rc = Run(text.data(), text.size(), start, more ? PCRE2_PARTIAL_HARD : 0);
  if (rc == PCRE2_ERROR_NOMATCH) return RegExPieceResult::None;
  if (rc == PCRE2_ERROR_PARTIAL) {
    matchStart = matchEnd = FOvector[0];
    return RegExPieceResult::Partial;
  }
  if (rc < 0) RaiseMatchError(rc);
  matchStart = FOvector[0];
  matchEnd = std::max(FOvector[1], FOvector[0]);
  return RegExPieceResult::Found;
}

bool TRegularExpression::IsMatch(StringView input, Integer startAt) {
  Prepare(input.size());
  FParkMatches.store(false, std::memory_order_relaxed);
  DropParkedMatch();
  // A match taken from this expression may go on searching this subject: then it is kept as usual.
  if (RefCount() > 1) {
    SetSubject(input);
    FSearchPos = StartOffset(startAt);
    return Search();
  }
  DropSubject();
  return Probe(input, startAt);
}

// Whether input matches, looking at no more of it than needed and copying none of it unless it holds a lone
// surrogate. A part of the subject from its start decides when the match is complete within it; a partial
// match at its end, or none in it, takes a longer part, up to the whole subject.
bool TRegularExpression::Probe(StringView input, Integer startAt) {
  const size_t n = input.size();
  const size_t start = startAt <= 1 ? 0 : AlignForward(input, static_cast<size_t>(startAt) - 1);
  if (start > n) return false;
  String valid;  // the part with its lone surrogates replaced, once one is seen
  bool copied = false;
  size_t checked = 0;
  size_t end = n - start <= 2 * kProbeWindow ? n : start + kProbeWindow;
  for (;;) {
    if (end < n && IsHigh(input[end - 1]) && IsLow(input[end])) ++end;  // never between the two of a pair
    const StringView part = input.substr(checked, end - checked);
    if (!copied && HasLoneSurrogate(part)) {
      copied = true;
      valid.assign(input.substr(0, checked));
    }
    if (copied) {
      valid.append(part);
      MakeValidUTF16(valid.data() + checked, part.size());
    }
    checked = end;
    const int rc = Run(copied ? valid.data() : input.data(), end, start, end < n ? PCRE2_PARTIAL_HARD : 0);
    if (rc >= 0) return true;
    if (rc != PCRE2_ERROR_NOMATCH && rc != PCRE2_ERROR_PARTIAL) RaiseMatchError(rc);
    if (end == n) return false;
    end = n - end <= 3 * (end - start) ? n : start + 4 * (end - start);
  }
}

// The step of every match loop: its few calls are made one body.
[[gnu::flatten]] Ref<IMatch> TRegularExpression::NextMatch() {
  Prepare(Subject().size());
  if (Search()) {
    if (!ParksMatches()) FParkMatches.store(true, std::memory_order_relaxed);
    return MakeMatch();
  }
  FParkMatches.store(false, std::memory_order_relaxed);  // the loop is over: keep nothing behind
  DropParkedMatch();
  return FailedMatch();
}

Ref<IMatchCollection> TRegularExpression::Matches(StringView input, Integer startAt) {
  Prepare(input.size());
  SetSubject(input);
  FSearchPos = StartOffset(startAt);
  std::vector<Ref<IMatch>> list;
  while (Search()) list.push_back(MakeMatch());
  return Make<TMatchCollection>(std::move(list));
}

Integer TRegularExpression::GroupNumber(StringView name) {
  Compile();
  const String n(name);  // PCRE2 wants it terminated
  const int number = pcre2_substring_number_from_name(FPattern->Code, reinterpret_cast<PCRE2_SPTR>(n.c_str()));
  return number >= 0 && number <= FGroupCount ? number : -1;
}

String TRegularExpression::Result(StringView replacement) {
  String out;
  if (FReplaceView) {
    Expand(replacement, *FReplaceView, out);
    return out;
  }
  if (!FHasMatch) throw ERegularExpressionError(u"Successful match required");
  Expand(replacement, CurrentView(), out);
  return out;
}

// Replacement references, left to right; a $ or \ in the last position is literal.
void TRegularExpression::Expand(StringView r, const TView& v, String& out) {
  const size_t n = r.size();
  // A group number of one digit, or two when that two-digit group exists; j is moved behind it.
  auto number = [&](size_t& j) {
    Integer g = r[j++] - u'0';
    if (j < n && IsDigit(r[j]) && g * 10 + (r[j] - u'0') <= v.Groups) g = g * 10 + (r[j++] - u'0');
    return g;
  };
  auto group = [&](Integer g) {
    if (g <= v.Groups) out.append(v.Group(g));  // above the group count: removed
  };
  size_t i = 0;
  while (i < n) {
    const char16_t c = r[i];
    if ((c != u'$' && c != u'\\') || i + 1 >= n) {
      out.push_back(c);
      ++i;
      continue;
    }
    const char16_t d = r[i + 1];
    if (IsDigit(d)) {
      size_t j = i + 1;
      group(number(j));
      i = j;
      continue;
    }
    switch (d) {
      case u'&':
        out.append(v.Group(0));
        i += 2;
        continue;
      case u'`':
        v.AppendBefore(out);
        i += 2;
        continue;
      case u'\'':
        out.append(v.After());
        i += 2;
        continue;
      case u'+':
        out.append(v.Group(v.Highest));
        i += 2;
        continue;
      case u'$':
        out.push_back(u'$');
        i += 2;
        continue;
      default:
        break;
    }
    if (c == u'$') {
      if (d == u'_') {
        v.AppendSubject(out);
        i += 2;
        continue;
      }
      if (d == u'{') {
        const size_t close = r.find(u'}', i + 2);
        if (close != StringView::npos && close > i + 2) {
          const StringView body = r.substr(i + 2, close - i - 2);
          if (std::all_of(body.begin(), body.end(), IsDigit)) {
            Integer g = 0;
            for (char16_t ch : body) g = std::min<Integer>(g * 10 + (ch - u'0'), kMaxGroup + 1);
            group(g);
            i = close + 1;
            continue;
          }
          const Integer g = GroupNumber(body);
          if (g >= 0) {
            group(g);
            i = close + 1;
            continue;
          }
          out.append(r.substr(i, close + 1 - i));  // unknown name: literal
          i = close + 1;
          continue;
        }
      }
    } else {  // backslash
      if (d == u'\\') {
        out.push_back(u'\\');
        i += 2;
        continue;
      }
      if (d == u'g' && i + 3 < n && r[i + 2] == u'<' && IsNameStart(r[i + 3])) {
        size_t j = i + 4;
        while (j < n && IsNameChar(r[j])) ++j;
        if (j < n && r[j] == u'>') {
          const Integer g = GroupNumber(r.substr(i + 3, j - i - 3));
          if (g >= 0) group(g);  // unknown name: removed
          i = j + 1;
          continue;
        }
      }
      if ((d == u'U' || d == u'L' || d == u'F' || d == u'I') && i + 2 < n && IsDigit(r[i + 2])) {
        size_t j = i + 2;
        const Integer g = number(j);
        if (g <= v.Groups) {
          const StringView text = v.Group(g);
          if (d == u'U')
            out += AnsiUpperCase(text);
          else if (d == u'L')
            out += AnsiLowerCase(text);
          else if (d == u'F')
            out += FirstUpper(text);
          else
            out += TitleCase(text);
        }
        i = j;
        continue;
      }
    }
    out.push_back(c);  // any other sequence stays literal
    ++i;
  }
}

// Every match is replaced and matching resumes behind the replacement in the changed subject. The changed
// subject is never assembled: the search runs on the rest of the original. A pattern that looks back is shown
// the end of the output in front of that rest, as far back as it can look; any other pattern cannot tell
// the difference and searches the rest as it is, which then needs no copy of a valid subject.
String TRegularExpression::ReplaceCore(StringView input, Integer count, bool ownCopy, const TProducer& produce) {
  Prepare(input.size());
  DropSubject();
  const bool looksBack = FPattern->LooksBack;
  const bool copied = looksBack || ownCopy || HasLoneSurrogate(input);
  String own = copied ? ValidUTF16(input) : String();
  const StringView s = copied ? StringView(own) : input;
  const size_t n = s.size();
  const size_t contextChars = FPattern->MaxLookbehind + 1;
  String out, replacement;
  out.reserve(n);
  size_t p = 0;
  Integer done = 0;
  String saved, joined, context;
  while (count < 1 || done < count) {
    if (p > n) break;
    const char16_t* buf;
    size_t len, k = 0;
    uint32_t options = 0;
    if (!looksBack) {
      buf = s.data() + p;
      len = n - p;
    } else {
      // The last contextChars characters of out, in code units.
      for (size_t chars = 0; chars < contextChars && k < out.size(); ++chars) {
        const size_t e = out.size() - k;
        k += (e >= 2 && IsLow(out[e - 1]) && IsHigh(out[e - 2])) ? 2 : 1;
      }
      context.assign(out, out.size() - k, k);
      MakeValidUTF16(context.data(), context.size());
      // The true start of the changed subject is out of sight, or it moved because leading text was removed.
      if (k < out.size() || (out.empty() && p > 0)) options = PCRE2_NOTBOL;
      if (k <= p) {
        saved.assign(own, p - k, k);
        std::copy(context.begin(), context.end(), own.begin() + static_cast<std::ptrdiff_t>(p - k));
        buf = own.data() + (p - k);
        len = n - (p - k);
      } else {
        joined = context;
        joined.append(own, p, String::npos);
        buf = joined.data();
        len = joined.size();
      }
    }
    auto restore = [&] {
      if (looksBack && k <= p) std::copy(saved.begin(), saved.end(), own.begin() + static_cast<std::ptrdiff_t>(p - k));
    };
    bool found;
    size_t ms = 0, me = 0;
    replacement.clear();
    try {
      found = Exec(buf, len, k, options);
      if (found) {
        TView v;
        v.Prefix = StringView(out).substr(0, out.size() - k);
        v.Buf = buf;
        v.Len = len;
        v.Ov = FOv.data();
        v.Groups = FGroupCount;
        v.Highest = FHighest;
        ms = p + (FOv[0] - k);
        me = p + (std::max(FOv[1], FOv[0]) - k);
        produce(v, replacement);
      }
    } catch (...) {
      restore();
      throw;
    }
    restore();
    if (!found) break;
    out.append(s.substr(p, ms - p));
    out += replacement;
    if (me == ms) {  // never loop on an empty match
      if (me >= n) {
        p = n + 1;
        ++done;
        break;
      }
      out.append(s.substr(me, CharLen(s, me)));
      me += CharLen(s, me);
    }
    p = me;
    ++done;
  }
  if (done == 0) return String(input);
  if (p < n) out.append(s.substr(p));
  return out;
}

String TRegularExpression::Replace(StringView input, StringView replacement, Integer count) {
  const String repl(replacement);
  return ReplaceCore(input, count, false, [&](const TView& v, String& out) { Expand(repl, v, out); });
}

// The evaluator may use this expression, or change the caller's text, while the replace runs: it works on a copy.
String TRegularExpression::Replace(StringView input, const MatchEvaluator& evaluator, Integer count) {
  return ReplaceCore(input, count, true, [&](const TView& v, String& out) {
    // The match owns a copy of the part of the buffer its groups lie in; the buffer changes as the replace goes.
    size_t lo = v.Ov[0], hi = std::max(v.Ov[0], v.Ov[1]);
    for (Integer i = 1; i <= v.Groups; ++i)
      if (v.IsSet(i)) {
        lo = std::min(lo, v.Ov[2 * i]);
        hi = std::max(hi, std::max(v.Ov[2 * i], v.Ov[2 * i + 1]));
      }
    const Ref<IMatch> m = MakeMatch(v, std::make_shared<const String>(v.Buf + lo, hi - lo), lo);
    FReplaceView = &v;
    struct Clear {
      const TView*& p;
      ~Clear() { p = nullptr; }
    } clear{FReplaceView};
    out = evaluator(m);
  });
}

TStringArray TRegularExpression::Split(StringView input, Integer count, Integer startAt) {
  if (count == 1) return {String(input)};
  Prepare(input.size());
  SetSubject(input);
  FSearchPos = StartOffset(startAt);
  TStringArray result;
  size_t prev = 0;
  Integer pieces = 0;
  bool any = false;
  while ((count < 1 || pieces < count - 1) && Search()) {
    any = true;
    result.push_back(Subject().substr(prev, FOv[0] - prev));
    ++pieces;
    if (FHighest > 0) result.push_back(String(CurrentView().Group(FHighest)));  // separators kept by a group
    prev = std::max(FOv[1], FOv[0]);
  }
  if (!any) return {String(input)};
  result.push_back(Subject().substr(prev));
  return result;
}

// ---- RegEx --------------------------------------------------------------------------------------------------

Ref<IRegularExpression> RegEx::NewRegularExpression(StringView pattern, RegExOptions options) {
  return Make<TRegularExpression>(pattern, options);
}

bool RegEx::IsMatch(StringView input, StringView pattern, RegExOptions options) {
  return NewRegularExpression(pattern, options)->IsMatch(input);
}

Ref<IMatch> RegEx::Match(StringView input, StringView pattern, RegExOptions options) {
  return NewRegularExpression(pattern, options)->Match(input);
}

Ref<IMatchCollection> RegEx::Matches(StringView input, StringView pattern, RegExOptions options) {
  return NewRegularExpression(pattern, options)->Matches(input);
}

String RegEx::Replace(StringView input, StringView pattern, StringView replacement, RegExOptions options) {
  return NewRegularExpression(pattern, options)->Replace(input, replacement);
}

String RegEx::Replace(StringView input, StringView pattern, const MatchEvaluator& evaluator, RegExOptions options) {
  return NewRegularExpression(pattern, options)->Replace(input, evaluator);
}

TStringArray RegEx::Split(StringView input, StringView pattern, RegExOptions options) {
  return NewRegularExpression(pattern, options)->Split(input);
}

String RegEx::Escape(StringView str, bool useWildCards) {
  String r;
  r.reserve(str.size() + 8);
  for (size_t i = 0; i < str.size(); ++i) {
    const char16_t c = str[i];
    if (useWildCards && c == u'*')
      r += u"(.*)";
    else if (useWildCards && c == u'?')
      r += u"(.)";
    else if (c == u'\r' && i + 1 < str.size() && str[i + 1] == u'\n') {
      r += u"\\r\\n";
      ++i;
    } else {
      if (StringView(u"\\[]^$.|?*+(){}").find(c) != StringView::npos) r.push_back(u'\\');
      r.push_back(c);
    }
  }
  return r;
}

}  // namespace Kestrix
