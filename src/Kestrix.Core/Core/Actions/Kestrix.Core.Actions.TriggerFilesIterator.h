// An iterator over the trigger files of the run. The class is built but not registered (its routine does
// nothing), so no project can make one.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.BaseIterator.h"

namespace Kestrix {

class TTrigerFilesIteratorAction : public TZCBaseIterator {
  KX_REFLECT(TTrigerFilesIteratorAction)

 public:
  bool BeforeFirstIteration() override;
  void GetCurrentValue(Variant& value) override;
  void AfterEachIteration() override { TZCBaseIterator::AfterEachIteration(); }
  void AfterLastIteration() override { TZCBaseIterator::AfterLastIteration(); }
  void GetHiddenProperties(TStrings* list) override;
  bool Validate(const Ref<IZCActionValidationError>&) override { return true; }
  Integer GetHelpTopicID() override { return 0; }
  String GetQuickHelpFilename() override { return String(); }

  TVariableName GetFileNameVariable() const { return FFileNameVariable; }
  // Also the iterator's own variable.
  void SetFileNameVariable(const TVariableName& value);

 private:
  TVariableName FFileNameVariable;
  TVariableName FVersionVariable;
  TVariableName FUserNameVariable;
  TVariableName FCommentVariable;
  TVariableName FActionVariable;
};

namespace TriggerFilesIterator {
// Registers nothing: the iterator stays out of the palette and out of projects.
void RegisterActions();
}  // namespace TriggerFilesIterator

}  // namespace Kestrix
