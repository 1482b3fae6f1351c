// The in-memory project: its action lists, variables, project-wide scripts, run-time project objects and side
// files. Projects are made by resolving IZCProject; the project class itself stays inside its source file.
#pragma once

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"

namespace Kestrix {

// A project-wide script, stored as "project.globalscript".
class TZCProjectGlobalScript : public TSerializableObject, public virtual IZCProjectGlobalScript {
  KX_REFLECT(TZCProjectGlobalScript)

 public:
  String GetScriptLanguage() override { return FScriptLanguage; }
  String GetScript() override { return FScript; }
  void SetScriptLanguage(const String& value) override { FScriptLanguage = value; }
  void SetScript(const String& value) override { FScript = value; }

 private:
  String FScript;
  String FScriptLanguage;
};

struct IZCFileSetList;
struct IProjectObjectList;

// The file sets among a project-object list, in list order (a project and its proxy list theirs the same way).
Ref<IZCFileSetList> FileSetListOf(const Ref<IProjectObjectList>& objects);

}  // namespace Kestrix
