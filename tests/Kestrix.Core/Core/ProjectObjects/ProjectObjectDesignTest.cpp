/*
 * Tests the design-time view of a project's objects: lists by category, lookup by name, and the
 * typed services for file sets and property sets built on top. Objects are registered with the
 * project's own object service and read back through a design service bound to the same project.
 * The typed services take no project; they reach it through the process-wide slot, which therefore
 * has to be filled first.
 */
#include <gtest/gtest.h>

#include "Core/FileSets/Kestrix.Core.FileSets.FileSet.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Design.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Registry.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Versions.h"
#include "Kestrix.Core/Core/ProjectObjects/DesignSlot.h"
#include "RTL/Classes.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

// The order of the members matters. Service is built from Project, and Slot installs Service.
// Destruction runs in reverse, so the previous service is back in the slot before this one is
// released.
struct TEditedProject {
  Ref<IZCProject> Project = TCoreIoC::Resolve<IZCProject>();
  Ref<TZCProjectObjectDesignServiceImpl> Service = Make<TZCProjectObjectDesignServiceImpl>(Project);
  TScopedDesignService Slot{Ref<IProjectObjectDesignService>(Service.get())};

  void Add(const Ref<IProjectObject>& object) { Project->GetProjectObjectService()->RegisterObject(object); }
  void AddFileSet(const String& name) {
    auto fs = Make<TZCFileSetObject>();
    fs->SetName(name);
    Add(Ref<IProjectObject>(fs.get()));
  }
  template <class T>
  void AddPropertySet(const String& name) {
    auto ps = Make<T>();
    ps->Set_Name(name);
    Add(Ref<IProjectObject>(ps.get()));
  }
};

TEST(ProjectObjectDesignService, ListsAreSnapshotsOfOneCategoryIgnoringCase) {
  TEditedProject edited;
  edited.AddFileSet(u"Sources");
  edited.AddPropertySet<TZCWin32VersionNumberPropertySetObject>(u"Version");
  Ref<IProjectObjectList> files = edited.Service->GetObjectList(u"filesetobject");
  ASSERT_EQ(files->Get_Count(), 1);
  EXPECT_EQ(ProjectObjectName(files->ProjectObjects(0).get()), u"Sources");
  edited.AddFileSet(u"Later");
  // The list was taken before "Later" was registered and keeps its one entry; a new call returns
  // two.
  EXPECT_EQ(files->Get_Count(), 1);
  EXPECT_EQ(edited.Service->GetObjectList(u"FileSetObject")->Get_Count(), 2);
  EXPECT_TRUE(edited.Service->GetRegisteredObject(u"later", u"FileSetObject"));
  // The name exists, but under another category, so the lookup finds nothing.
  EXPECT_FALSE(edited.Service->GetRegisteredObject(u"Later", u"PropertySetObject"));
}

TEST(ProjectObjectDesignService, WithoutAProjectListingFails) {
  auto service = Make<TZCProjectObjectDesignServiceImpl>();
  EXPECT_EQ(MessageOf([&] { service->GetObjectList(u"FileSetObject"); }),
            u"FProject is nil in TZCProjectObjectDesignServiceImpl.GetObjectList");
  // Without a project a lookup just returns nothing, whereas listing raises.
  EXPECT_FALSE(service->GetRegisteredObject(u"Sources", u"FileSetObject"));
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  // The project can also be supplied after construction, through the implementation interface.
  // Listing then works and gives an empty list.
  Supports<IZCProjectObjectServiceImpl>(service)->SetProject(project);
  EXPECT_EQ(service->GetObjectList(u"FileSetObject")->Get_Count(), 0);
}

TEST(ProjectObjectDesignService, TypedDesignServicesReadTheSlot) {
  {
    // With an empty slot the typed services return empty lists and do not raise. The inner block
    // ends this state before the next service is installed.
    TScopedDesignService empty(nullptr);
    EXPECT_EQ(TPropertySetServices::DesignService()->GetPropertySetList(String())->Get_Count(), 0);
    EXPECT_EQ(TCoreFileSets::DesignService()->GetFileSetList()->GetCount(), 0);
  }
  TEditedProject edited;
  edited.AddFileSet(u"Sources");
  edited.AddPropertySet<TZCWin32VersionNumberPropertySetObject>(u"Win");
  edited.AddPropertySet<TZCDotNetVersionNumberPropertySetObject>(u"Net");
  Ref<IPropertySetDesignService> sets = TPropertySetServices::DesignService();
  EXPECT_EQ(sets->GetPropertySetList(String())->Get_Count(), 2);
  // The filter is a list of quoted type names separated by commas, matched without regard to case.
  // An empty filter, as above, lets both sets through.
  Ref<IPropertySetList> win = sets->GetPropertySetList(u"\"win32 version numbers\"");
  ASSERT_EQ(win->Get_Count(), 1);
  EXPECT_EQ(win->PropertySets(0)->TypeName(), cWin32VersionNumbersTypeName);
  EXPECT_EQ(sets->GetPropertySetList(u"\"Win32 Version Numbers\",\".Net Assembly Numbers\"")->Get_Count(), 2);
  EXPECT_EQ(TCoreFileSets::DesignService()->GetFileSetList()->GetCount(), 1);
}

}  // namespace
}  // namespace Kestrix::Testing
