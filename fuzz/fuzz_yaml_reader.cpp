// Reads arbitrary bytes through the stream reader and, decoded, through the string reader, each once in one
// pass and once with saves and restores at places the input picks. Both walks must deliver the same
// characters with the same lines and columns; a crash or a difference is a finding.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Libraries/YAML/Kestrix.YAML.IO.h"
#include "RTL/Classes.h"

using namespace Kestrix;

namespace {

struct TStep {
  Char C;
  Integer Line, Column, Position;
  bool operator==(const TStep&) const = default;
};

std::vector<TStep> OnePass(IInputReader& r) {
  std::vector<TStep> out;
  while (!r.GetIsEOF()) {
    out.push_back({r.GetCurrent(), r.GetLine(), r.GetColumn(), r.GetPosition()});
    r.Read();
  }
  return out;
}

// Walks the reader; at each character a control byte may save, or restore and walk the same part again.
std::vector<TStep> Wandering(IInputReader& r, const uint8_t* control, size_t count,
                             const std::vector<TStep>& straight) {
  std::vector<TStep> out;
  size_t k = 0, savedAt = 0, restores = 0;
  bool saved = false;
  while (!r.GetIsEOF()) {
    const uint8_t c = count ? control[k++ % count] : 0;
    if (c % 7 == 1 && !saved) {
      r.SavePosition();
      saved = true;
      savedAt = out.size();
    } else if (c % 7 == 2 && saved && k % 3 == 0 && restores < 64) {
      // Bounded, so that a periodic control text cannot walk the same part for ever.
      ++restores;
      r.RestorePosition();
      saved = false;
      out.resize(savedAt);
      continue;
    } else if (c % 7 == 3 && saved) {
      r.ClearSavedPosition();
      saved = false;
    }
    if (c % 5 == 4) {
      // A look ahead sees what a straight read finds there.
      const size_t at = out.size() + c % 13;
      if (r.Peek(c % 13) != (at < straight.size() ? straight[at].C : Char(0))) std::abort();
    }
    out.push_back({r.GetCurrent(), r.GetLine(), r.GetColumn(), r.GetPosition()});
    r.Read();
  }
  return out;
}

TMemoryStream* StreamOf(const uint8_t* data, size_t size) {
  auto* m = new TMemoryStream();
  m->WriteBuffer(data, static_cast<Int64>(size));
  m->SetPosition(0);
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t controlSize = data[0] % 16;
  if (controlSize + 1 > size) return 0;
  const uint8_t* control = data + 1;
  const uint8_t* text = data + 1 + controlSize;
  const size_t textSize = size - 1 - controlSize;

  std::unique_ptr<TMemoryStream> a(StreamOf(text, textSize)), b(StreamOf(text, textSize));
  Ref<IInputReader> one = TInputReaderFactory::CreateFromStream(a.get());
  Ref<IInputReader> two = TInputReaderFactory::CreateFromStream(b.get());
  const std::vector<TStep> straight = OnePass(*one);
  if (Wandering(*two, control, controlSize, straight) != straight) std::abort();

  String decoded;
  for (const TStep& s : straight) decoded += s.C;
  Ref<IInputReader> s1 = TInputReaderFactory::CreateFromString(decoded);
  Ref<IInputReader> s2 = TInputReaderFactory::CreateFromString(decoded);
  const std::vector<TStep> plain = OnePass(*s1);
  if (Wandering(*s2, control, controlSize, plain) != plain) std::abort();
  return 0;
}
