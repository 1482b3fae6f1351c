// Feeds arbitrary bytes to the build-server context as its context file, then reads every member a script
// can reach. Any crash, hang, leak or error other than the load's own (conversion, interface-cast and
// missing-name errors) is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Core/Kestrix.Core.AmbrelContextImpl.h"
#include "RTL/Classes.h"

#include "FuzzInputFile.h"

using namespace Kestrix;

namespace {

// Reads every member by its script name and walks into objects, a few levels deep; items by index too.
void Walk(IDispatch* d, int depth) {
  if (depth > 6) return;
  static const char16_t* const kNames[] = {
      u"build", u"repos", u"agentproperties", u"isrunningunderambrel", u"id", u"buildnumber", u"elasped",
      u"hasnewchnages", u"priority", u"startedat", u"timeonqueue", u"startedby", u"worlspacepath", u"changesets",
      u"project", u"version", u"dotnet", u"windows", u"major", u"minor", u"release", u"revision", u"name",
      u"slug", u"repochangesetid", u"comment", u"created", u"repository", u"branch", u"files", u"issues",
      u"triggeredbuild", u"changesetid", u"filename", u"date", u"url", u"reponame", u"repotype", u"value",
      u"count", u"0", u"1", u"2"};
  for (const char16_t* name : kNames) {
    DISPID id = -1;
    if (DispatchGetIDOfName(d, name, id) != S_OK) continue;
    Variant v;
    if (DispatchInvoke(d, id, DISPATCH_PROPERTYGET, {}, &v, nullptr) != S_OK) continue;
    if (VarType(v) == varDispatch)
      if (Ref<IDispatch> child = Supports<IDispatch>(VariantInterface(v))) Walk(child.get(), depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& file = WriteFuzzInputFile("fuzz_build_server_context", data, size);
  Ref<TZCAmbrelContext> context = Make<TZCAmbrelContext>();
  try {
    context->LoadFromFile(FromUTF8(file));
  } catch (const EConvertError&) {
  } catch (const EIntfCastError&) {
  } catch (const EArgumentOutOfRangeException&) {
  }
  Walk(context.get(), 0);
  Ref<IAmbrelContextVariables> variables = context->GetVariables();
  for (Integer i = 0; i < variables->GetCount(); ++i) (void)variables->GetVariableByName(u"x");
  return 0;
}
