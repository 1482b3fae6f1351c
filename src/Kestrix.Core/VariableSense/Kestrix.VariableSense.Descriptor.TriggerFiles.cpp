/*
 * Presents the trigger files as a count, a file name and single entries picked by index. An entry
 * descriptor starts out blank and is filled when SetParameters receives the index. Its four text
 * descriptors are created once and updated in place, so a member looked up before the arguments
 * arrive shows the right text afterwards.
 */
#include "VariableSense/Kestrix.VariableSense.Descriptor.TriggerFiles.h"

#include "Core/Kestrix.Core.Interfaces.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Values.h"

namespace Kestrix {

// ---- TTriggerFilesDescriptor ----------------------------------------------------------------------------

TTriggerFilesDescriptor::TTriggerFilesDescriptor(const Ref<IZCTriggerFiles>& triggerFiles)
    : FTriggerFiles(triggerFiles) {}

TTriggerFilesDescriptor::~TTriggerFilesDescriptor() = default;

Variant TTriggerFilesDescriptor::GetValue() {
  return FTriggerFiles ? Variant(FTriggerFiles->GetFileName()) : Variant();
}

bool TTriggerFilesDescriptor::TryGetMember(const String& name, IDescriptorRef& descriptor) {
  descriptor = nullptr;
  // Without trigger files the members still exist, with a count of 0 and an empty name. The exact
  // "FileName" has to be tested before the "File" prefix, which it also matches.
  if (SameMemberName(name, u"count"))
    descriptor = Make<TIntegerDescriptor>(FTriggerFiles ? FTriggerFiles->GetCount() : 0);
  else if (SameMemberName(name, u"FileName"))
    descriptor = Make<TTextDescriptor>(FTriggerFiles ? FTriggerFiles->GetFileName() : String());
  else if (StartsStr(u"File", name))
    descriptor = Make<TTriggerFileInfoDescriptor>(FTriggerFiles);
  return static_cast<bool>(descriptor);
}

// ---- TTriggerFileInfoDescriptor -------------------------------------------------------------------------

TTriggerFileInfoDescriptor::TTriggerFileInfoDescriptor(const Ref<IZCTriggerFiles>& triggerFiles)
    : FTriggerFiles(triggerFiles),
      FFileNameDesc(Make<TTextDescriptor>()),
      FUserNameDesc(Make<TTextDescriptor>()),
      FActionDesc(Make<TTextDescriptor>()),
      FCommentDesc(Make<TTextDescriptor>()) {}

TTriggerFileInfoDescriptor::~TTriggerFileInfoDescriptor() = default;

void TTriggerFileInfoDescriptor::SetParameters(const TStringDynArray& params) {
  if (params.size() != 1)
    throw Exception(u"No known definition of File takes [" + IntToStr(static_cast<Int64>(params.size())) +
                    u"] argument(s). File function is defined as File(index : integer).");
  FParameters = params;
  // The old entry is cleared first, so a list that is empty or an index that throws does not leave
  // the previous entry's texts behind. The text objects stay the same because they may already
  // have been handed out.
  FInfo = nullptr;
  for (ITextDescriptor* d : {FFileNameDesc.get(), FUserNameDesc.get(), FActionDesc.get(), FCommentDesc.get()})
    d->SetTextValue(String());
  if (!FTriggerFiles) return;
  Integer index;
  // Text that is not a number counts as 0 and selects the first entry.
  if (!TryStrToInt(params[0], index)) index = 0;
  const Integer count = FTriggerFiles->GetCount();
  // With 3 entries, 0 to 2 are accepted and 3 or -1 throws. With an empty list no index throws,
  // and the texts stay empty.
  if (index >= 0 && index < count) {
    FInfo = FTriggerFiles->GetItem(index);
    if (!FInfo) return;
    FFileNameDesc->SetTextValue(FInfo->GetFileName());
    FUserNameDesc->SetTextValue(FInfo->GetUserName());
    FActionDesc->SetTextValue(FInfo->GetAction());
    FCommentDesc->SetTextValue(FInfo->GetComment());
  } else if (count > 0) {
    throw Exception(u"Invalid File index. The trigger files contains [" + IntToStr(count) +
                    u"] items, the requested index [" + params[0] + u"] is invalid.");
  }
}

// Empty until SetParameters has found an entry.
Variant TTriggerFileInfoDescriptor::GetValue() { return FInfo ? Variant(FInfo->GetFileName()) : Variant(); }

// Hands out the shared text descriptors themselves, so a later SetParameters also changes what
// earlier callers hold.
bool TTriggerFileInfoDescriptor::TryGetMember(const String& name, IDescriptorRef& descriptor) {
  descriptor = nullptr;
  if (SameMemberName(name, u"FileName"))
    descriptor = FFileNameDesc;
  else if (SameMemberName(name, u"UserName"))
    descriptor = FUserNameDesc;
  else if (SameMemberName(name, u"Action"))
    descriptor = FActionDesc;
  else if (SameMemberName(name, u"Comment"))
    descriptor = FCommentDesc;
  return static_cast<bool>(descriptor);
}

}  // namespace Kestrix
