// The objects of the build-server context and how each reads its element of the context file. Script members
// are numbered from 201 in a fixed order; list items are the members 500 + index, named by the index.
//
// The context is loaded on the host's thread before a run and only read while runs go on (scripts of several
// threads may read it at once), so the objects carry no locks.
#pragma once

#include <map>
#include <vector>

#include "Core/Kestrix.Core.AmbrelContext.h"

namespace Kestrix {

// The minor version of the file an object was loaded from; nothing depends on it.
enum class ContextMinorVersion : Integer { v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10 };
// The enum's underlying type is fixed, so casting -1 is well defined even though no enumerator has
// that value. The enumerators run from 0 to 10, so this value cannot be mistaken for one of them.
constexpr ContextMinorVersion cUnknownContextMinorVersion = static_cast<ContextMinorVersion>(-1);

// "v" + text among v0 .. v10 ignoring case; empty gives v0, anything else the unknown version.
ContextMinorVersion ContextMinorVersionOf(const String& text);

// Adds the minor version to the script wrapper. It is given at construction and there is no
// setter, so an object keeps the version it was created with. The root does not derive from this
// class and carries no minor version of its own.
class TFAmbrelContextBase : public TZCInterfacedDispatchWrapper {
 public:
  explicit TFAmbrelContextBase(ContextMinorVersion minorVersion) : FMinorVersion(minorVersion) {}
  ContextMinorVersion GetMinorVersion() const { return FMinorVersion; }

 protected:
  ContextMinorVersion FMinorVersion;
};

// An object whose script members are one table: T provides `static const TDispatchTable<T>& DispatchMembers()`.
template <class T>
class TAmbrelContextTableObject : public TFAmbrelContextBase {
 public:
  using TFAmbrelContextBase::TFAmbrelContextBase;
  // T is resolved at compile time. A class can name itself as the argument of its own base because
  // these bodies are instantiated only after T is complete.
  bool IsMethod(DISPID dispID) override { return T::DispatchMembers().IsMethod(dispID); }
  int MinArgCount(DISPID dispID) override { return T::DispatchMembers().MinArgCount(dispID); }

 protected:
  DISPID GetIDOfName(const String& name) override { return T::DispatchMembers().IDOfName(name); }
  // The cast is valid only when T is the class that derives from this instantiation. Naming a
  // sibling class as T could compile and still read the wrong object. This must also stay a
  // non-virtual base, since static_cast cannot go down from a virtual one.
  bool InvokeMethodOrGet(DISPID dispID, Variant& result, std::span<Variant> params) override {
    return T::DispatchMembers().Get(static_cast<T&>(*this), dispID, result, params);
  }
};

// A list: "count" (201) and its items by index, which is checked when an item is fetched.
class TAmbrelContextList : public TFAmbrelContextBase {
 public:
  using TFAmbrelContextBase::TFAmbrelContextBase;
  // With three items this returns 3 and the valid indexes are 0 to 2, which scripts reach as
  // members 500 to 502.
  Integer ItemCount() const { return static_cast<Integer>(FItems.size()); }
  // Count and the items are read; only the members beyond them may be called.
  bool IsMethod(DISPID dispID) override { return dispID != cCountID && dispID < cFirstItemID && OtherIsMethod(dispID); }

 protected:
  static constexpr DISPID cCountID = 201;
  // Everything from here up is taken as an item, so a further named member of a list needs an ID
  // from 202 to 499. For example, 503 is the item at index 3 and IsMethod answers false for it
  // without asking OtherIsMethod, while 202 is passed on to OtherIsMethod.
  static constexpr DISPID cFirstItemID = 500;
  DISPID GetIDOfName(const String& name) override;
  bool InvokeMethodOrGet(DISPID dispID, Variant& result, std::span<Variant> params) override;
  // Names and members beyond count and the indexes.
  virtual DISPID OtherIDOfName(const String&) { return -1; }
  // A subclass that introduces a new ID has to override this together with OtherIDOfName, and
  // OtherIsMethod as well if the member is called and not read. With the default here, an ID that
  // only OtherIDOfName knows would resolve and then yield nothing.
  virtual bool InvokeOther(DISPID, Variant&, std::span<Variant>) { return false; }
  virtual bool OtherIsMethod(DISPID) { return false; }
  // The list index error outside 0 .. count-1.
  TFAmbrelContextBase* ItemAt(Integer index) const;
  // The position in this vector is the public index and, plus 500, the script ID, so removing or
  // reordering items changes what both refer to. ItemAt hands out a plain pointer, which is good
  // only as long as some Ref still holds the item.
  std::vector<Ref<TFAmbrelContextBase>> FItems;
};

// Has no element loader: its numbers arrive through Init.
class TZCAmbrelContextVersionDotNet : public TAmbrelContextTableObject<TZCAmbrelContextVersionDotNet>,
                                      public virtual IAmbrelContextVersionDotNet {
 public:
  using TAmbrelContextTableObject::TAmbrelContextTableObject;
  // The table belongs to the class and not to an object, which is why Get in the base receives the
  // object as its first argument.
  static const TDispatchTable<TZCAmbrelContextVersionDotNet>& DispatchMembers();
  void Init(Integer major, Integer minor, Integer build, Integer revision) override;
  Integer GetMajor() override { return FMajor; }
  Integer GetMinor() override { return FMinor; }
  Integer GetBuild() override { return FBuild; }
  Integer GetRevision() override { return FRevision; }

 private:
  // The zeros make a read before Init give 0 for each part instead of an indeterminate value.
  Integer FMajor = 0, FMinor = 0, FBuild = 0, FRevision = 0;
};

class TZCAmbrelContextVersionWindows : public TAmbrelContextTableObject<TZCAmbrelContextVersionWindows>,
                                       public virtual IAmbrelContextVersionWindows {
 public:
  using TAmbrelContextTableObject::TAmbrelContextTableObject;
  static const TDispatchTable<TZCAmbrelContextVersionWindows>& DispatchMembers();
  // The argument order differs from the .NET version: build is the fourth number here and the
  // third there. For 1, 2, 3, 4 the build argument is 4 here, with 3 as the release, while for
  // .NET it is 3, with 4 as the revision.
  void Init(Integer major, Integer minor, Integer release, Integer build) override;
  Integer GetMajor() override { return FMajor; }
  Integer GetMinor() override { return FMinor; }
  Integer GetRelease() override { return FRelease; }
  Integer GetBuild() override { return FBuild; }

 private:
  Integer FMajor = 0, FMinor = 0, FRelease = 0, FBuild = 0;
};

class TZCAmbrelContextVersion : public TAmbrelContextTableObject<TZCAmbrelContextVersion>,
                                public virtual IAmbrelContextVersion {
 public:
  // Declared here and not inherited, because an inherited constructor would leave the two child
  // references below at their defaults.
  explicit TZCAmbrelContextVersion(ContextMinorVersion minorVersion);
  static const TDispatchTable<TZCAmbrelContextVersion>& DispatchMembers();
  // Data enters this object as a single text, not as an element, and is offered to readers through
  // the two children.
  void SetVersionString(const String& text) override;
  Ref<IAmbrelContextVersionDotNet> GetDotNet() override { return FDotNet; }
  Ref<IAmbrelContextVersionWindows> GetWindows() override { return FWindows; }

 private:
  // Held by its implementation type, while the getter exposes only the interface.
  Ref<TZCAmbrelContextVersionDotNet> FDotNet;
  Ref<TZCAmbrelContextVersionWindows> FWindows;
};

// The build's project and its configuration.
class TZCAmbrelContextProject : public TAmbrelContextTableObject<TZCAmbrelContextProject>,
                                public virtual IAmbrelContextConfiguration,
                                public virtual IAmbrelContextProject {
 public:
  using TAmbrelContextTableObject::TAmbrelContextTableObject;
  static const TDispatchTable<TZCAmbrelContextProject>& DispatchMembers();
  String GetID() override { return FID; }
  String GetName() override { return FName; }
  String GetSlug() override { return FSlug; }
  bool LoadFromElement(const TXMLNode& element) override;

 private:
  // The ID is text here, unlike the build's ID, which is an Integer.
  String FID, FName, FSlug;
};

class TZCAmbrelContextFile : public TAmbrelContextTableObject<TZCAmbrelContextFile>,
                             public virtual IAmbrelContextFile {
 public:
  using TAmbrelContextTableObject::TAmbrelContextTableObject;
  static const TDispatchTable<TZCAmbrelContextFile>& DispatchMembers();
  String GetAction() override { return FAction; }
  String GetActionName() override { return FActionName; }
  String GetChangeSetID() override { return FChangeSetID; }
  TDateTime GetDate() override { return FDate; }
  String GetFilename() override { return FFilename; }
  String GetRelativePath() override { return FRelativePath; }
  String GetRelativePathToFile() override { return FRelativePathToFile; }
  String GetRepositoryPath() override { return FRepositoryPath; }
  String GetVersion() override { return FVersion; }
  bool LoadFromElement(const TXMLNode& element) override;

 private:
  String FChangeSetID, FFilename, FRelativePath, FRelativePathToFile, FRepositoryPath, FAction, FActionName,
      FVersion;
  // Given an explicit start value so that a file whose date was not loaded reads as 0. The strings
  // above need none, as they start empty.
  TDateTime FDate = 0;
};

class TZCAmbrelContextFiles : public TAmbrelContextList, public virtual IAmbrelContextFiles {
 public:
  using TAmbrelContextList::TAmbrelContextList;
  Integer GetCount() override { return ItemCount(); }
  // Items are stored by their common base, so a typed getter has to convert back. That base is not
  // virtual, so a static_cast down to the concrete item class is possible, whereas the interfaces
  // are virtual bases and cannot be cast down that way. This relies on the list holding only its
  // own kind of item.
  Ref<IAmbrelContextFile> GetFiles(Integer index) override;
  bool LoadFromElement(const TXMLNode& element) override;
};

class TZCAmbrelContextIssue : public TAmbrelContextTableObject<TZCAmbrelContextIssue>,
                              public virtual IAmbrelContextIssue {
 public:
  using TAmbrelContextTableObject::TAmbrelContextTableObject;
  static const TDispatchTable<TZCAmbrelContextIssue>& DispatchMembers();
  String GetName() override { return FName; }
  String GetParams() override { return FParams; }
  String GetURL() override { return FURL; }
  String GetUserFullname() override { return FUserFullname; }
  String GetUserName() override { return FUserName; }
  bool LoadFromElement(const TXMLNode& element) override;

 private:
  String FURL, FName, FUserName, FUserFullname, FParams;
};

class TZCAmbrelContextIssues : public TAmbrelContextList, public virtual IAmbrelContextIssues {
 public:
  using TAmbrelContextList::TAmbrelContextList;
  Integer GetCount() override { return ItemCount(); }
  // The counterpart for native code of reading the member 500 + index from a script.
  Ref<IAmbrelContextIssue> GetIssues(Integer index) override;
  bool LoadFromElement(const TXMLNode& element) override;
};

class TZCAmbrelContextUser : public TAmbrelContextTableObject<TZCAmbrelContextUser>,
                             public virtual IAmbrelContextUser {
 public:
  using TAmbrelContextTableObject::TAmbrelContextTableObject;
  static const TDispatchTable<TZCAmbrelContextUser>& DispatchMembers();
  String GetName() override { return FName; }
  // Returns a field of its own and does not join the first name and surname, so the three can
  // disagree or be filled independently.
  String GetFullname() override { return FFullName; }
  String GetFirstName() override { return FFirstName; }
  String GetSurname() override { return FSurname; }
  bool LoadFromElement(const TXMLNode& element) override;

 private:
  String FName, FFullName, FFirstName, FSurname;
};

class TZCAmbrelContextRepository : public TAmbrelContextTableObject<TZCAmbrelContextRepository>,
                                   public virtual IAmbrelContextRepository {
 public:
  using TAmbrelContextTableObject::TAmbrelContextTableObject;
  static const TDispatchTable<TZCAmbrelContextRepository>& DispatchMembers();
  String GetName() override { return FRepoName; }
  bool LoadFromElement(const TXMLNode& element) override;

 private:
  String FRepoName;
};

// Used by a change set. The build's repositories keep their branch and its display name as plain
// strings instead of holding one of these.
class TZCAmbrelContextBranch : public TAmbrelContextTableObject<TZCAmbrelContextBranch>,
                               public virtual IAmbrelContextBranch {
 public:
  using TAmbrelContextTableObject::TAmbrelContextTableObject;
  static const TDispatchTable<TZCAmbrelContextBranch>& DispatchMembers();
  String GetBranchName() override { return FBranchName; }
  String GetDisplayName() override { return FDisplayName; }
  bool LoadFromElement(const TXMLNode& element) override;

 private:
  String FBranchName, FDisplayName;
};

class TZCAmbrelContextChangeSet : public TAmbrelContextTableObject<TZCAmbrelContextChangeSet>,
                                  public virtual IAmbrelContextChangeSet {
 public:
  // Written out for the same reason as in the version object: there are five child references
  // below, which an inherited constructor would leave at their defaults.
  explicit TZCAmbrelContextChangeSet(ContextMinorVersion minorVersion);
  static const TDispatchTable<TZCAmbrelContextChangeSet>& DispatchMembers();
  String GetComment() override { return FComment; }
  TDateTime GetCreated() override { return FCreated; }
  String GetRepoChangeSetID() override { return FRepoChangeSetID; }
  bool GetTriggeredBuild() override { return FTriggeredBuild; }
  Ref<IAmbrelContextFiles> GetFiles() override { return FFiles; }
  Ref<IAmbrelContextIssues> GetIssues() override { return FIssues; }
  Ref<IAmbrelContextRepository> GetRepository() override { return FRepo; }
  Ref<IAmbrelContextBranch> GetBranch() override { return FBranch; }
  Ref<IAmbrelContextUser> GetUser() override { return FUser; }
  bool LoadFromElement(const TXMLNode& element) override;

 private:
  String FComment;
  // Reads as 0 until a date is loaded, as with the date of a file.
  TDateTime FCreated = 0;
  String FRepoChangeSetID;
  bool FTriggeredBuild = false;
  Ref<TZCAmbrelContextBranch> FBranch;
  Ref<TZCAmbrelContextRepository> FRepo;
  // Files and issues are lists with their own count, while branch, repository and user are single
  // objects.
  Ref<TZCAmbrelContextFiles> FFiles;
  Ref<TZCAmbrelContextIssues> FIssues;
  Ref<TZCAmbrelContextUser> FUser;
};

class TZCAmbrelContextChangeSets : public TAmbrelContextList, public virtual IAmbrelContextChangeSets {
 public:
  using TAmbrelContextList::TAmbrelContextList;
  Integer GetCount() override { return ItemCount(); }
  // Returns one change set, despite the plural name; the whole list is what the build returns from
  // GetChangesSet.
  Ref<IAmbrelContextChangeSet> GetChangeSets(Integer index) override;
  // Empties the list first.
  bool LoadFromElement(const TXMLNode& element) override;
};

// The hub of the tree: change sets, project, configuration and version hang from it, and the root
// holds it. Repositories, agent properties and variables are not below it but directly below the
// root.
class TZCAmbrelContextBuild : public TAmbrelContextTableObject<TZCAmbrelContextBuild>,
                              public virtual IAmbrelContextBuild {
 public:
  explicit TZCAmbrelContextBuild(ContextMinorVersion minorVersion);
  static const TDispatchTable<TZCAmbrelContextBuild>& DispatchMembers();
  // Separate from the ID: the two are stored and returned independently, so neither can stand in
  // for the other.
  Integer GetBuildNumber() override { return FBuildNumber; }
  Integer GetElasped() override { return FElasped; }
  // A stored flag, not worked out from the number of change sets, so code that needs the real
  // count should ask the list.
  bool GetHasNewChanges() override { return FHasNewChanges; }
  Integer GetID() override { return FID; }
  String GetPriority() override { return FPriority; }
  TDateTime GetStartedAt() override { return FStartedAt; }
  Integer GetTimeOnQueue() override { return FTimeOnQueue; }
  String GetStartedBy() override { return FStartedBy; }
  String GetWorkspacePath() override { return FWorkspacePath; }
  Ref<IAmbrelContextChangeSets> GetChangesSet() override { return FChangeSets; }
  Ref<IAmbrelContextProject> GetProject() override { return FProject; }
  Ref<IAmbrelContextVersion> GetVersion() override { return FVersion; }
  bool LoadFromElement(const TXMLNode& element) override;
  // Not on the interface and not seen by scripts.
  Ref<IAmbrelContextConfiguration> GetConfiguration() { return FConfig; }
  // The version as text, next to the object that GetVersion returns. Reaching it takes a reference
  // to this class, since the interface does not offer it.
  String GetVersionString() const { return FVersionString; }

 private:
  Integer FID = 0;
  Integer FBuildNumber = 0;
  Integer FElasped = 0;
  bool FHasNewChanges = false;
  String FPriority;
  TDateTime FStartedAt = 0;
  Integer FTimeOnQueue = 0;
  Ref<TZCAmbrelContextChangeSets> FChangeSets;
  Ref<TZCAmbrelContextProject> FProject;
  // Of the same class as the project but a separate reference, so the ID, name and slug of the two
  // do not mix.
  Ref<TZCAmbrelContextProject> FConfig;
  String FVersionString;
  Ref<TZCAmbrelContextVersion> FVersion;
  String FStartedBy;
  String FWorkspacePath;
};

// Flat, unlike the repository of a change set, which holds only a name: branch, type and URL are
// strings of this object itself.
class TZCAmbrelContextBuildRepo : public TAmbrelContextTableObject<TZCAmbrelContextBuildRepo>,
                                  public virtual IAmbrelContextBuildRepo {
 public:
  using TAmbrelContextTableObject::TAmbrelContextTableObject;
  static const TDispatchTable<TZCAmbrelContextBuildRepo>& DispatchMembers();
  String GetBranch() override { return FBranch; }
  String GetBranchDisplayName() override { return FBranchDisplayName; }
  String GetRepoName() override { return FName; }
  String GetRepoType() override { return FType; }
  String GetURL() override { return FURL; }
  bool LoadFromElement(const TXMLNode& element) override;

 private:
  String FName, FBranchDisplayName, FBranch, FType, FURL;
};

class TZCAmbrelContextBuildRepos : public TAmbrelContextList, public virtual IAmbrelContextBuildRepos {
 public:
  using TAmbrelContextList::TAmbrelContextList;
  Integer GetCount() override { return ItemCount(); }
  // Takes an index from 0 to count-1; repositories have no lookup by name.
  Ref<IAmbrelContextBuildRepo> GetRepo(Integer index) override;
  bool LoadFromElement(const TXMLNode& element) override;
};

class TZCAmbrelContextAgentProperty : public TAmbrelContextTableObject<TZCAmbrelContextAgentProperty>,
                                      public virtual IAmbrelContextAgentProperty {
 public:
  using TAmbrelContextTableObject::TAmbrelContextTableObject;
  static const TDispatchTable<TZCAmbrelContextAgentProperty>& DispatchMembers();
  String GetPropertyName() override { return FPropertyName; }
  String GetNamespace() override { return FNamespace; }
  String GetValue() override { return FValue; }
  bool GetIsUserSupplied() override { return FIsUserSupplied; }
  bool LoadFromElement(const TXMLNode& element) override;

 private:
  // The namespace is kept apart from the name, and the list's index is keyed by the name alone.
  String FPropertyName, FNamespace, FValue;
  bool FIsUserSupplied = false;
};

// Scripts also name a property by its name, ignoring case, after "count" and the indexes.
class TZCAmbrelContextAgentProperties : public TAmbrelContextList, public virtual IAmbrelContextAgentProperties {
 public:
  using TAmbrelContextList::TAmbrelContextList;
  Integer GetCount() override { return ItemCount(); }
  Ref<IAmbrelContextAgentProperty> GetAgentProperty(Integer index) override;
  bool LoadFromElement(const TXMLNode& element) override;

 protected:
  // The one hook overridden here, which suffices if a name resolves to an item ID that the base
  // already serves: a property "Path" at index 2 has the key "path" and is member 502. The name
  // must be lower-cased before the lookup because the map compares exactly. A property called
  // "count" is hidden by the list's own member.
  DISPID OtherIDOfName(const String& name) override;

 private:
  // Has to be kept in step with the items, since it stores positions. A map holds one index per
  // key, so properties whose names differ only in case share an entry and the others are reachable
  // by index only. Lookups must use find: operator[] would insert a missing name and so modify the
  // map while other threads read it.
  std::map<String, Integer> FAgentPropertiesIndex;  // lower-cased name -> index
};

class TZCAmbrelContextVariable : public TAmbrelContextTableObject<TZCAmbrelContextVariable>,
                                 public virtual IAmbrelContextVariable {
 public:
  using TAmbrelContextTableObject::TAmbrelContextTableObject;
  static const TDispatchTable<TZCAmbrelContextVariable>& DispatchMembers();
  String GetName() override { return FName; }
  String GetValue() override { return FValue; }
  // EArgumentOutOfRangeException for a variable without a name.
  bool LoadFromElement(const TXMLNode& element) override;

 private:
  // The name is what the list indexes, so a variable needs one to be loaded, whereas no such
  // demand is stated for the value.
  String FName, FValue;
};

// Scripts also call "getvariablebyname" (202).
class TZCAmbrelContextVariables : public TAmbrelContextList, public virtual IAmbrelContextVariables {
 public:
  using TAmbrelContextList::TAmbrelContextList;
  Integer GetCount() override { return ItemCount(); }
  // Returns a plain IDispatch, unlike the getters of the other lists, so a caller reads the name
  // and value through dispatch or asks for the variable's interface first.
  Ref<IDispatch> GetVariable(Integer index) override;
  // The variable's name travels as an argument and not as a member name, so a variable called
  // "count" does not clash with the list's count.
  Ref<IDispatch> GetVariableByName(const String& name) override;
  bool LoadFromElement(const TXMLNode& element) override;

 protected:
  DISPID OtherIDOfName(const String& name) override;
  // Serves the call to 202, with the wanted name in params. The ID must agree with the one
  // OtherIDOfName returns and OtherIsMethod tests.
  bool InvokeOther(DISPID dispID, Variant& result, std::span<Variant> params) override;
  bool OtherIsMethod(DISPID dispID) override { return dispID == 202; }

 private:
  // The same rules as for the agent properties' index: positions in step with the items, one entry
  // per lower-cased name, and no inserting lookups once runs have started.
  std::map<String, Integer> FVariablesIndex;  // lower-cased name -> index
};

// The root, which scripts see as "Ambrel".
class TZCAmbrelContext : public TZCInterfacedDispatchWrapper,
                         public virtual IAmbrelContext,
                         public virtual IAmbrelContextPrivate {
 public:
  // Takes no minor version, because the root exists before any file has been read.
  TZCAmbrelContext();
  static const TDispatchTable<TZCAmbrelContext>& DispatchMembers();
  String GetErrors() override { return FErrors; }
  Ref<IAmbrelContextBuild> GetBuild() override { return FBuild; }
  Ref<IAmbrelContextBuildRepos> GetRepos() override { return FRepos; }
  Ref<IAmbrelContextAgentProperties> GetAgentProperties() override { return FAgentProperties; }
  // Tests only whether a file name is stored; it looks neither at the error text nor at the build.
  bool GetIsRunningUnderAmbrel() override { return !FFilename.empty(); }
  Ref<IAmbrelContextVariables> GetVariables() override { return FVariables; }
  bool GetAutoLoadVariables() override { return FAutoLoadVariables; }
  bool LoadFromFile(const String& fileName) override;
  bool LoadFromElement(const TXMLNode& element) override;
  // Repeats the forwarding of the table objects, since the root derives directly from the wrapper
  // and not from the table template.
  bool IsMethod(DISPID dispID) override { return DispatchMembers().IsMethod(dispID); }

 protected:
  DISPID GetIDOfName(const String& name) override;
  bool InvokeMethodOrGet(DISPID dispID, Variant& result, std::span<Variant> params) override;

 private:
  void VersionFailure(const String& errors);
  // Doubles as the state behind GetIsRunningUnderAmbrel, so setting or clearing it also changes
  // that answer.
  String FFilename;
  Ref<TZCAmbrelContextBuild> FBuild;
  Ref<TZCAmbrelContextBuildRepos> FRepos;
  Ref<TZCAmbrelContextAgentProperties> FAgentProperties;
  // Errors are kept as text for GetErrors, so a reader can find out about them after loading.
  String FErrors;
  Ref<TZCAmbrelContextVariables> FVariables;
  // Off by default. The getter merely reports the setting and loads nothing itself.
  bool FAutoLoadVariables = false;
};

}  // namespace Kestrix
