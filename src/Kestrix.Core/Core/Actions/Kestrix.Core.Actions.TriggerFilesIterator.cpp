/*
 * Walks the run's trigger files and copies the details of the current one into project variables.
 * The count is read once before the first iteration, and the list is asked again for a single item
 * on each value request. The file name serves both as a named variable and as the iterator's own
 * value, so the two are kept in step.
 */
#include "Core/Actions/Kestrix.Core.Actions.TriggerFilesIterator.h"

#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "Core/Kestrix.Core.TriggerFiles.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace Kestrix {

void TTrigerFilesIteratorAction::SetFileNameVariable(const TVariableName& value) {
  FFileNameVariable = value;
  // Keeps the inherited variable equal to the file name variable; the registration below uses this
  // setter so that assigning the property updates both.
  SetZCVariable(value);
}

bool TTrigerFilesIteratorAction::BeforeFirstIteration() {
  if (!TZCBaseIterator::BeforeFirstIteration()) return false;
  try {
    const Integer count = Core::TriggerFiles::TriggerFiles()->GetCount();
    SetIterationCount(count);
    SendMessage(IntToStr(count) + u" items in Trigger Files", TStatusTag::Information);
  } catch (const std::exception& e) {
    SendMessage(u"Error initialising: " + ActionExceptionText(e), TStatusTag::Error);
    return false;
  }
  return true;
}

void TTrigerFilesIteratorAction::GetCurrentValue(Variant& value) {
  try {
    // Iterations count from 1 and items from 0: with three files, iterations 1 to 3 read items 0
    // to 2.
    Ref<IZCTriggerFileInfo> file = Core::TriggerFiles::TriggerFiles()->GetItem(GetCurrentIteration() - 1);
    if (!file) throw Exception(u"No trigger file " + IntToStr(GetCurrentIteration()));
    // A variable left unnamed in the project is passed over.
    auto set = [this](const TVariableName& name, const String& text) {
      if (!name.empty()) SetVariable(name, Variant(text));
    };
    set(FFileNameVariable, file->GetFileName());
    // The trigger-files object keeps no version: VersionVariable has nothing to receive.
    set(FUserNameVariable, file->GetUserName());
    set(FCommentVariable, file->GetComment());
    set(FActionVariable, file->GetAction());
    value = Variant(file->GetFileName());
  } catch (const std::exception& e) {
    // Failures leave as EIteratorException, since this method has no result with which to report
    // them.
    throw EIteratorException(u"Error Setting Variable: " + ActionExceptionText(e));
  }
}

void TTrigerFilesIteratorAction::GetHiddenProperties(TStrings* list) {
  TZCBaseIterator::GetHiddenProperties(list);
  // Hidden because SetFileNameVariable overwrites it.
  list->Add(u"ZCVariable");
}

KX_REGISTER_CLASS(TTrigerFilesIteratorAction, TZCBaseIterator) {
  c.Attribute<SerializeAsAttribute>(u"action.zcserver.triggerfiles.iterate");
  c.Property(u"FileNameVariable", &T::GetFileNameVariable, &T::SetFileNameVariable);
  c.Property(u"VersionVariable", &T::FVersionVariable);
  c.Property(u"UserNameVariable", &T::FUserNameVariable);
  c.Property(u"CommentVariable", &T::FCommentVariable);
  c.Property(u"ActionVariable", &T::FActionVariable);
}
KX_ACTION_CLASS(TTrigerFilesIteratorAction, {.ActionName = u"Trigger Files Iterator"});

namespace TriggerFilesIterator {
void RegisterActions() {}
}  // namespace TriggerFilesIterator

}  // namespace Kestrix
