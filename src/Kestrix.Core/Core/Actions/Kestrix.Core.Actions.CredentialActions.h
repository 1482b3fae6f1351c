// Write, read and delete stored credentials of the account the run executes under, so that a project keeps a
// user name and a secret out of its own text. The store is the per-user credential store
// (Windows/Kestrix.Windows.CredentialManager.h).
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace Kestrix {

// The store takes each as its ordinal + 1.
KX_ENUM(TWinCredentialType, Byte, Generic, DomainPassword)
KX_ENUM(TWinCredentialPersistence, Byte, Session, LocalMachine, Enterprise)

class TWindowsCredentialWriteAction : public TZCAction {
  KX_REFLECT(TWindowsCredentialWriteAction)

 public:
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  Integer GetHelpTopicID() override { return 50100; }

 private:
  String FApplication;
  String FUserName;
  String FSecret;  // stored encrypted, never logged
  TWinCredentialType FCredentialType = TWinCredentialType::Generic;
  TWinCredentialPersistence FPersistence = TWinCredentialPersistence::LocalMachine;
};

class TWindowsCredentialReadAction : public TZCAction {
  KX_REFLECT(TWindowsCredentialReadAction)

 public:
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  Integer GetHelpTopicID() override { return 50101; }

 private:
  String FApplication;
  TVariableName FUserNameVariable;
  TVariableName FSecretVariable;
  TWinCredentialType FCredentialType = TWinCredentialType::Generic;
};

class TWindowsCredentialDeleteAction : public TZCAction {
  KX_REFLECT(TWindowsCredentialDeleteAction)

 public:
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  Integer GetHelpTopicID() override { return 50102; }

 private:
  String FApplication;
  TWinCredentialType FCredentialType = TWinCredentialType::Generic;
};

namespace CredentialActions {
// Read, Write, Delete.
void RegisterActions();
}  // namespace CredentialActions

}  // namespace Kestrix
