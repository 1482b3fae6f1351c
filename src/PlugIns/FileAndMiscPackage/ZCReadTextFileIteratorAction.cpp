/*
 * Loads a whole text file into memory before the first pass and then hands out one line per
 * iteration. BeforeFirstIteration fills FItems and gives the base class the line count;
 * GetCurrentValue relies on both and reads by the base's current iteration. The file is not read
 * again between iterations.
 */
#include "ZCReadTextFileIteratorAction.h"

#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace ZCFile {

TReadTextFileIterator::TReadTextFileIterator() : FItems(std::make_unique<TStringList>()) {}
// Defined here because the header only forward-declares TStringList, and unique_ptr needs the
// complete type to delete it.
TReadTextFileIterator::~TReadTextFileIterator() = default;

bool TReadTextFileIterator::BeforeFirstIteration() {
  try {
    SendMessage(u"Reading file...", TStatusTag::Information);
    // Drops the lines of an earlier run even if the expansion or the file check then fails.
    FItems->Clear();
    String path;
    if (!TryExpandExpression(u"Filename", FTextFileName, path, true)) return false;
    if (!TPathUtils::FileExists(path)) {
      SendMessage(u"File doesn't exist", TStatusTag::Error);
      return false;
    }
    TFileReader::LoadFromFile(path, FItems.get());
    SendMessage(u"File contains " + IntToStr(FItems->Count()) + u" lines", TStatusTag::Information);
    // An empty list gives a count of 0.
    SetIterationCount(FItems->Count());
    return true;
  } catch (const Exception& e) {
    // Rethrown as the iterator's own exception type, with the cause kept in the text.
    throw EIteratorException(u"Error while reading file : " + e.Message());
  }
}

void TReadTextFileIterator::GetCurrentValue(Variant& value) {
  // Iterations count from 1 and the list from 0: iteration 1 reads item 0.
  value = Variant(FItems->Get(GetCurrentIteration() - 1));
}

bool TReadTextFileIterator::Validate(const Ref<IZCActionValidationError>& error) {
  if (!FTextFileName.empty()) return true;
  error->AddError(u"Filename", u"A filename has not been set", nullptr);
  return false;
}

void TReadTextFileIterator::GetHiddenProperties(TStrings* list) {
  TZCBaseIterator::GetHiddenProperties(list);
  for (const char16_t* name : {u"LineIndex", u"LineCount", u"VariableName"}) list->Add(name);
}

KX_REGISTER_CLASS(TReadTextFileIterator, TZCBaseIterator) {
  c.Attribute<SerializeAsAttribute>(u"action.textfile.iterator");
  c.Property(u"VariableName", &T::GetZCVariable, &T::SetZCVariable).Stored(false);
  c.Property(u"TextFileName", &T::FTextFileName);
  c.ReadOnly(u"LineCount", &T::GetIterationCount).Stored(false);
  c.ReadOnly(u"LineIndex", &T::GetCurrentIteration).Stored(false);
  c.Method(u"Reset", &T::Reset);
}
KX_ACTION_CLASS(TReadTextFileIterator, {.ActionName = u"File Contents Iterator"});

}  // namespace ZCFile
