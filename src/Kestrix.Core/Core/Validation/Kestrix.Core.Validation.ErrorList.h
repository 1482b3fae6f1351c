// The records of a validation: one entry per failing action with the action's identity and its error lines.
#pragma once

#include <memory>
#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Interfaces.h"

namespace Kestrix {

// Only declared here, so the destructor of the entry, which deletes the list through its
// unique_ptr, has to be defined in the source file, where the type is complete.
class TStringList;

class KX_API TZCActionValidationError : public TInterfacedObject, public virtual IZCActionValidationError {
 public:
  TZCActionValidationError(String actionID, String actionDesc, String actionListID, String actionListName,
                           Integer imageIndex);
  ~TZCActionValidationError() override;

  String GetActionID() override { return FActionID; }
  String GetActionListID() override { return FActionListID; }
  String GetActionDesc() override { return FActionDesc; }
  String GetActionListName() override { return FActionListName; }
  // The entry keeps ownership, so the pointer must not be used after the entry is gone. Add lines
  // through AddError: a change made through this pointer does not reach FErrorOptions and breaks
  // the pairing by index.
  TStrings* GetErrors() override;
  void AddError(const String& propertyName, const String& message, const Ref<IZCOptionsObject>& options) override;
  String GetErrorOptions(Integer index) override;
  void Clear() override;
  Integer GetImageIndex() override { return FImageIndex; }

 private:
  std::unique_ptr<TStringList> FErrors;
  std::vector<String> FErrorOptions;  // parallel to FErrors
  String FActionID;
  String FActionDesc;
  String FActionListID;
  String FActionListName;
  Integer FImageIndex;
};

class TZCActionValidateErrorList : public TInterfacedObject, public virtual IZCActionValidateErrorList {
 public:
  Integer GetErrorCount() override { return static_cast<Integer>(FEntries.size()); }
  // Drops the entries but keeps the action list's ID and name, so entries added afterwards still
  // carry them.
  void Clear() override { FEntries.clear(); }
  void SetActionList(const String& actionListID, const String& actionListName) override;
  Ref<IZCActionValidationError> AddActionValidationError(const Ref<IZCAction>& action) override;
  void Remove(const Ref<IZCActionValidationError>& entry) override;
  Ref<IZCActionValidationError> GetValidationErrors(Integer index) override;

 private:
  // Counted references: an entry that a caller still holds outlives Remove and Clear.
  std::vector<Ref<IZCActionValidationError>> FEntries;
  String FActionListID;
  String FActionListName;
};

}  // namespace Kestrix
