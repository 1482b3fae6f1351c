// Reads arbitrary bytes as a KXXML action list and writes back what it read. Any crash, hang, stack
// exhaustion or leak is a finding, and so is a list whose written form does not settle: read back and written
// again it must give the same text.
// An error the reader or a list reports (bad XML, a refused tree) is a correct answer.
#include <cstdint>
#include <cstdlib>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Interfaces.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"
#include "RTL/Classes.h"

using namespace Kestrix;

namespace {

String Written(const Ref<ISerializable>& object) {
  auto writer = Make<TKXXMLWriter>(false);
  if (!writer->WriteRootObject(object)) std::abort();  // whatever was read can be written
  return writer->SaveAsXMLString();
}

Ref<ISerializable> ReadText(const String& xml, const Ref<ISerializable>& root) {
  auto reader = Make<TKXXMLReader>();
  if (!reader->LoadFromXMLString(xml)) return nullptr;
  Ref<ISerializable> object;
  reader->ReadRootObject(nullptr, root, object);
  return object;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitCore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Ref<ISerializable> project = Supports<ISerializable>(TCoreIoC::Resolve<IZCProject>());
  try {
    TMemoryStream stream;
    stream.WriteBuffer(data, static_cast<Int64>(size));
    auto reader = Make<TKXXMLReader>();
    if (!reader->LoadFromStream(&stream)) return 0;
    Ref<ISerializable> object;
    reader->ReadRootObject(nullptr, project, object);
    if (!object) return 0;

    // Written and read back, the list is stable: one more round writes the same text. (The first round may
    // still change it: a string stored empty is not written, so its next read gives the class's initial value.)
    const Ref<ISerializable> once = ReadText(Written(object), project);
    if (!once) std::abort();
    const String second = Written(once);
    const Ref<ISerializable> twice = ReadText(second, project);
    if (!twice || Written(twice) != second) std::abort();

    if (Ref<ITarget> list = Supports<ITarget>(object)) {
      Ref<ITarget> copy = list->Clone(project, nullptr);
      if (copy->GetActionCount() != list->GetActionCount()) std::abort();
      copy->Reset();
      (void)list->HasActions();
    }
  } catch (const Exception&) {
    // A refused input.
  }
  return 0;
}
