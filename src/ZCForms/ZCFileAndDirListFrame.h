// The model of the file and folder list page: a list of file names, folder wildcards and other file
// specifications with Add (Files, Folder, Other), Edit and Delete. The choices come from a chooser that a
// host with dialogs supplies; a plug-in page derives from the frame and copies the list to its action.
#pragma once

#include <vector>

#include "Core/Kestrix.Core.PluginAPI.h"
#include "ZCFormsCommon.h"

namespace ZCForms {

// The dialogs and input boxes the page opens. Each answers false when the user cancels.
struct IFilesAndDirChooser {
  virtual ~IFilesAndDirChooser() = default;
  virtual bool ChooseFiles(const String& filter, bool multiSelect, std::vector<String>& files) = 0;
  virtual bool ChooseFolder(Kestrix::IZCAction* action, const String& title, String& folder) = 0;
  virtual bool InputQuery(const String& caption, const String& prompt, String& value) = 0;
};

// The entries of the Add menu as they are enabled when it opens.
struct TFilesAndDirMenu {
  bool Files = true, Folder = true, Other = true;
  String FilesCaption;
};

class TFilesAndDirListFrame : public Kestrix::TInterfacedObject, public virtual Kestrix::IPropertyPage {
 public:
  TFilesAndDirListFrame() = default;

  String FDefaultOtherWildCard = u"*.*";
  String FDefaultFolderWildCard = u"*.*";
  bool FAllowFolders = true;
  bool FAllowOther = true;
  bool FAllowFiles = true;
  Kestrix::IZCAction* FAction = nullptr;

  std::vector<String> Items;
  std::vector<bool> Selected;  // beside Items; the host keeps both in step with the list box
  Integer ItemIndex = -1;      // the current entry

  void SetupDialog(const String& heading, const String& defaultOtherWildCard, const String& defaultFolderWildCard);
  void SetHeading(const String& text) { FHeading = text; }
  const String& Heading() const { return FHeading; }
  void SetFileSpec(const String& filter) { FFilter = filter; }
  const String& FileSpec() const { return FFilter; }
  void SetFileMultiSel(bool value) { FMultiSelect = value; }
  bool FileMultiSel() const { return FMultiSelect; }
  void SetChooser(IFilesAndDirChooser* chooser) { FChooser = chooser; }

  TFilesAndDirMenu AddMenu() const;
  void AddFiles();
  void AddFolder();
  void AddOther();
  // An entry edited to an empty text is deleted.
  void Edit();
  void Delete();

  virtual bool CheckFileName(String& name);
  String PageName() override { return u"Unknown"; }
  void ReadActionData(Kestrix::IZCAction* action) override { FAction = action; }
  void WriteActionData(Kestrix::IZCAction*) override {}

 private:
  IFilesAndDirChooser& Chooser(const char16_t* operation) const;
  bool Listed(const String& name) const;
  void Append(const String& name);

  String FHeading = u"Exclude Files";
  String FFilter = u"All files (*.*)|*.*";
  bool FMultiSelect = true;
  IFilesAndDirChooser* FChooser = nullptr;
};

}  // namespace ZCForms
