// The trigger files of the run as the root object "ZCTriggerFiles": their number, the list's file name, and
// one trigger file selected by index (ZCTriggerFiles.File(0).UserName).
#pragma once

#include "VariableSense/Kestrix.VariableSense.Descriptor.Base.h"

namespace Kestrix {

struct IZCTriggerFiles;
struct IZCTriggerFileInfo;
struct ITextDescriptor;

struct ITriggerFilesDescriptor : virtual IDescriptor {
  KX_INTERFACE(ITriggerFilesDescriptor, "{2AF4764F-679B-430D-9CB0-9928F5D7DE29}")
};

struct ITriggerFileInfoDescriptor : virtual IDescriptor {
  KX_INTERFACE(ITriggerFileInfoDescriptor, "{27DC2373-1492-446D-B4E2-F0B6068B4E31}")
};

class TTriggerFilesDescriptor : public TBaseDescriptor, public virtual ITriggerFilesDescriptor {
 public:
  explicit TTriggerFilesDescriptor(const Ref<IZCTriggerFiles>& triggerFiles);
  ~TTriggerFilesDescriptor() override;

  String GetObjectTypeName() override { return u"TriggerFiles"; }
  TStringDynArray GetMemberNames() override { return {u"Count", u"FileName", u"File"}; }
  Variant GetValue() override;
  // Any name beginning with "File" (as written) other than FileName selects one trigger file.
  bool TryGetMember(const String& name, IDescriptorRef& descriptor) override;

 protected:
  const char16_t* DescriptorClassName() const override { return u"TTriggerFilesDescriptor"; }

 private:
  Ref<IZCTriggerFiles> FTriggerFiles;
};

// A function of one argument, the index; its members hold the selected file's texts.
class TTriggerFileInfoDescriptor : public TBaseDescriptor,
                                   public virtual IFunctionDescriptor,
                                   public virtual ITriggerFileInfoDescriptor {
 public:
  explicit TTriggerFileInfoDescriptor(const Ref<IZCTriggerFiles>& triggerFiles);
  ~TTriggerFileInfoDescriptor() override;

  // Selects the file at the index; raises for a wrong number of arguments and for an index outside a list
  // that is not empty.
  void SetParameters(const TStringDynArray& params) override;
  String GetObjectTypeName() override { return String(); }
  TStringDynArray GetMemberNames() override { return {u"FileName", u"UserName", u"Action", u"Comment"}; }
  // The selected file's name; empty before a file is selected.
  Variant GetValue() override;
  bool TryGetMember(const String& name, IDescriptorRef& descriptor) override;

 protected:
  const char16_t* DescriptorClassName() const override { return u"TTriggerFileInfoDescriptor"; }

 private:
  Ref<IZCTriggerFiles> FTriggerFiles;
  TStringDynArray FParameters;
  Ref<IZCTriggerFileInfo> FInfo;
  Ref<ITextDescriptor> FFileNameDesc, FUserNameDesc, FActionDesc, FCommentDesc;
};

}  // namespace Kestrix
