// The lines of the product's MSBuild logger ("|NN|text", one build event each) turned into the action's
// messages, message groups and error and warning counts.
#pragma once

#include "Kestrix.MSBuild.Locator.h"

namespace Kestrix {
class TZCAction;
}

namespace ZCDotNetFrameWork {

class TZCMSBuildStructuredOutputHelper {
 public:
  explicit TZCMSBuildStructuredOutputHelper(TZCAction* action) : FAction(action) {}

  // Resets the counts for a run.
  void Start(const String& buildFile, bool structured);
  void ProcessLine(const String& line);
  static String GetLoggerAssembly(TMSBuildVersion version);

  Integer GetWarningCount() const { return FWarningCount; }
  void SetWarningCount(Integer value) { FWarningCount = value; }
  Integer GetErrorCount() const { return FErrorCount; }
  void SetErrorCount(Integer value) { FErrorCount = value; }

 private:
  TZCAction* FAction;
  bool FStructuredOutput = false;
  Integer FWarningCount = 0;
  Integer FErrorCount = 0;
  String FBuildFile;
  String FText;
};

}  // namespace ZCDotNetFrameWork
