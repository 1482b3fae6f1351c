// The text project format on a generated project of 10,000 actions (an action class with a property of every
// kind, actions nested in actions, variables, event scripts and values of several lines): written, read back
// and written again to the same bytes. The reference is the engine's KXXML form of the same project, written
// and read the same way. Reading under 0.5 s is the target. Run from the build folder of an optimised build;
// a first argument picks the rows.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchSupport.h"
#include "BenchTextProject.h"
#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Serialization/Kestrix.Core.Serialization.DSL.h"
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"
#include "RTL/Reflection.h"

using namespace Kestrix;
using namespace Kestrix::Bench;

namespace {

constexpr int kGroups = 1000;
constexpr int kChildren = 9;  // every group holds nine actions: 10,000 in all

Ref<IZCProject> MakeProject() { return MakeTextProject(kGroups, kChildren); }

TBytes WriteKXXML(const Ref<IZCProject>& project) {
  auto writer = Make<TKXXMLWriter>(false);
  if (!writer->WriteRootObject(Supports<ISerializable>(project))) std::abort();
  TBytesStream stream;
  if (!writer->SaveToStream(&stream)) std::abort();
  return stream.Bytes();
}

Ref<ISerializable> ReadKXXML(const TBytes& bytes) {
  auto reader = Make<TKXXMLReader>();
  TBytesStream stream(bytes);
  if (!reader->LoadFromStream(&stream)) std::abort();
  Ref<ISerializable> object;
  reader->ReadRootObject(nullptr, nullptr, object);
  if (!object) std::abort();
  return object;
}

}  // namespace

int main(int argc, char** argv) {
  SetFilter(argc, argv);
  InitCore();
  RegisterActionClass<TBenchAction>();
  const Ref<IZCProject> project = MakeProject();
  const std::string text = WriteText(project);
  const double readOnce = Seconds([&] { ReadText(text); });
  const bool same = WriteText(ReadText(text)) == text;
  const TBytes kxxml = WriteKXXML(project);
  std::printf("%zu bytes of text (UTF-16LE), %zu bytes of KXXML, round trip %s, one read %.3f s (target 0.5 s)\n",
              text.size(), kxxml.size(), same ? "same" : "DIFFERENT", readOnce);
  if (!same) return 1;
  PrintHeader();
  CompareForked("text project write of 10,000 actions", "KXXML write", 1.0, 9, [&] { WriteText(project); },
                [&] { WriteKXXML(project); });
  CompareForked("text project read of 10,000 actions", "KXXML read", 1.0, 9, [&] { ReadText(text); },
                [&] { ReadKXXML(kxxml); });
  return 0;
}
