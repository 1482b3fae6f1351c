// An empty temporary home for the options tests, an options service of the test's own, and small option
// classes that show how the list treats its objects.
#pragma once

#include <string>

#include "Core/Options/Kestrix.Core.Options.Def.h"
#include "Core/Options/Kestrix.Core.Options.Store.h"
#include "Core/Utils/Kestrix.Core.Utils.Crypto.h"
#include "TestSupport.h"

namespace Kestrix::Testing {

// A group in the user file with one text value; the base of the test groups below.
class TProbeOptions : public TZCOptionsObject {
 public:
  TProbeOptions() { FOptionType = ktUser; }
  static String GetName() { return u"Probe"; }
  static String GetCategory() { return u"Tests"; }
  static String RegGetSearchKeyWords() { return u"probe test"; }
  TZCOptionsObjectClass ClassType() const override { return OptionsClassOf<TProbeOptions>(); }
  String GetOptionKey() override { return u"Tests\\Probe"; }
  void SaveOptions(const Ref<IZCOptionsWriter>& writer) override {
    TZCOptionsObject::SaveOptions(writer);
    writer->WriteString(u"Value", Get(FValue));
  }
  void LoadOptions(const Ref<IZCOptionsReader>& reader) override {
    TZCOptionsObject::LoadOptions(reader);
    WriteLocked(FFieldLock, FValue, reader->ReadString(u"Value", u"default"));
  }
  String Value() { return Get(FValue); }
  void SetValue(const String& value) { Set(FValue, value); }

 private:
  String FValue;
};

// Writes part of its section, then fails.
class TBrokenOptions : public TZCOptionsObject {
 public:
  TBrokenOptions() { FOptionType = ktUser; }
  static String GetName() { return u"Broken"; }
  static String GetCategory() { return u"Tests"; }
  TZCOptionsObjectClass ClassType() const override { return OptionsClassOf<TBrokenOptions>(); }
  String GetOptionKey() override { return u"Tests\\Broken"; }
  void SaveOptions(const Ref<IZCOptionsWriter>& writer) override {
    TZCOptionsObject::SaveOptions(writer);
    writer->WriteString(u"First", u"new");
    throw Exception(u"cannot save");
  }
};

// A group in the machine file.
class TMachineProbeOptions : public TProbeOptions {
 public:
  TMachineProbeOptions() { FOptionType = ktMachine; }
  static String GetName() { return u"Machine Probe"; }
  TZCOptionsObjectClass ClassType() const override { return OptionsClassOf<TMachineProbeOptions>(); }
  String GetOptionKey() override { return u"Tests\\Machine"; }
};

// Points the product's folders into a temporary folder for the test and back afterwards, gives the test an
// options service of its own and leaves the process-wide encryption algorithm as it found it.
class OptionsTest : public ::testing::Test {
 protected:
  OptionsTest() {
    env.Set("LUMACRON_APPDATA", (tmp.Path() / "user").string())
        .Set("LUMACRON_COMMON_APPDATA", (tmp.Path() / "common").string())
        .Set("XDG_RUNTIME_DIR", tmp.Str())
        .Set("TMPDIR", tmp.Str());
  }
  // Moves to another empty home below the test's folder, with a new options service: a process sees each
  // options file once, so a case that needs other file contents needs other files.
  void UseHome(const std::string& name) {
    FHome = tmp.Path() / name;
    env.Set("LUMACRON_APPDATA", (FHome / "user").string()).Set("LUMACRON_COMMON_APPDATA", (FHome / "common").string());
    service = Make<TOptionsService>();
  }
  ~OptionsTest() override {
    service = nullptr;
    TZCOptionsObject::AssignDefaultCryptoAlgorithm(FAlgorithm);
  }

  std::filesystem::path UserFile() const { return FHome / "user" / "Lumacron5" / "Lumacron5.ini"; }
  std::filesystem::path MachineFile() const { return FHome / "common" / "Kestrix" / "Lumacron5" / "Lumacron5.ini"; }
  static std::string Bom() { return "\xEF\xBB\xBF"; }
  void WriteUserFile(const std::string& text) const { WriteFile(UserFile(), Bom() + text); }
  void WriteMachineFile(const std::string& text) const { WriteFile(MachineFile(), Bom() + text); }
  static void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    WriteFileBytes(p, bytes);
  }

  template <class T>
  void Register(const String& bitmap = String()) {
    service->RegisterOptionsClass(OptionsClassOf<T>(), bitmap);
  }
  // The list's object of class T, as interface I.
  template <class T, class I = T>
  Ref<I> Object() {
    Ref<IZCOptionsObject> o = service->LookupOptionsObject(T::GetCategory(), T::GetName());
    if (!o) return nullptr;
    return Ref<I>(dynamic_cast<I*>(o.get()));
  }

  Testing::TempDir tmp;
  Testing::TScopedEnv env;
  Ref<TOptionsService> service = Make<TOptionsService>();

 private:
  std::filesystem::path FHome = tmp.Path();
  TCryptoAlgorithm FAlgorithm = TZCOptionsObject::DefaultCryptoAlgorithm();
};

}  // namespace Kestrix::Testing
