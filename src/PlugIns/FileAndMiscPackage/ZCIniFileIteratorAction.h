// Ini File Iterator: the section names of an INI file, or the name=value lines of one section.
#pragma once

#include <memory>

#include "Core/Actions/Kestrix.Core.Actions.BaseIterator.h"

namespace Kestrix {
// Enough for the unique_ptr member, but not for destroying it: the destructor is defined in the
// .cpp, where the full type is known.
class TStringList;
}

namespace ZCFile {

using namespace Kestrix;

KX_ENUM(TIniIteratorMode, Byte, iiSections, iiValues)

class TIniFileIterator : public TZCBaseIterator {
  KX_REFLECT(TIniFileIterator)

 public:
  TIniFileIterator();
  ~TIniFileIterator() override;
  bool BeforeFirstIteration() override;
  void GetCurrentValue(Variant& value) override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetHiddenProperties(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\IniFileIterator.html"; }
  Integer GetHelpTopicID() override { return 3330; }

 private:
  // Filled once per run by BeforeFirstIteration; its order and count define the passes.
  std::unique_ptr<TStringList> FItems;
  String FIniFilename;
  // Decides which variables matter: FSectionsVar for iiSections, and FSectionName with
  // FNameVariable or FValueVariable for iiValues.
  TIniIteratorMode FIteratorMode = TIniIteratorMode::iiSections;
  TVariableName FSectionsVar;
  String FSectionName;
  TVariableName FNameVariable;
  TVariableName FValueVariable;
};

}  // namespace ZCFile
