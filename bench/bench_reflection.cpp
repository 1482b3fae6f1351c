// Whether a registered class implements an interface, asked once per object a reader creates: our cached
// answer against the question asked by throwing a typed null pointer every time (the way without a cache)
// and against a dynamic_cast on an existing object (what a caller holding an object would write).
#include <chrono>
#include <cstdio>

#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "RTL/Reflection.h"

using namespace Kestrix;

namespace {

// The same probe the class information uses, without its cache.
template <class I, class T>
bool ThrowAndCatch() {
  try {
    throw static_cast<T*>(nullptr);
  } catch (I*) {
    return true;
  } catch (...) {
  }
  return false;
}

template <class F>
double NanosecondsPerCall(F f, int calls) {
  int yes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) yes += f() ? 1 : 0;
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (yes != calls) std::printf("unexpected answer\n");
  return s * 1e9 / calls;
}

}  // namespace

int main() {
  TClass cls = ClassInfo<TSerializableObject>();
  Ref<TSerializableObject> object = Make<TSerializableObject>();
  TObject* instance = object.get();
  const int calls = 1000000;
  const double ours = NanosecondsPerCall([&] { return cls->Implements<ISerializable>(); }, calls);
  const double thrown =
      NanosecondsPerCall([] { return ThrowAndCatch<ISerializable, TSerializableObject>(); }, calls / 10);
  const double cast = NanosecondsPerCall([&] { return dynamic_cast<ISerializable*>(instance) != nullptr; }, calls);
  std::printf("Implements<ISerializable>: cached %.1f ns, thrown every time %.1f ns (ratio %.1f), "
              "dynamic_cast on an object %.1f ns (ratio %.2f)\n",
              ours, thrown, thrown / ours, cast, ours / cast);
  return 0;
}
