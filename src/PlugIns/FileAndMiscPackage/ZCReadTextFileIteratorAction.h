// File Contents Iterator: one item per line of a text file.
#pragma once

#include <memory>

#include "Core/Actions/Kestrix.Core.Actions.BaseIterator.h"

namespace Kestrix {
// A forward declaration is enough for the pointer member below, provided the constructor and
// destructor are defined where the type is complete.
class TStringList;
}

namespace ZCFile {

using namespace Kestrix;

class TReadTextFileIterator : public TZCBaseIterator {
  KX_REFLECT(TReadTextFileIterator)

 public:
  TReadTextFileIterator();
  ~TReadTextFileIterator() override;
  bool BeforeFirstIteration() override;
  void GetCurrentValue(Variant& value) override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  void GetHiddenProperties(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\ReadFileIterator.html"; }
  Integer GetHelpTopicID() override { return 3270; }

 private:
  // Owned by the iterator; holds the lines from BeforeFirstIteration on, and GetCurrentValue
  // indexes into it.
  std::unique_ptr<TStringList> FItems;
  String FTextFileName;
};

}  // namespace ZCFile
