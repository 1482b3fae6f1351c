// The build-server context: what the build server tells a run it started (build numbers and version, project,
// change sets with their files, issues, branches and users, repositories, agent properties, variables). The
// host loads the server's context file into the process-wide context before such a run; scripts read it
// through the global object "Ambrel", native code through the interfaces below. Every member is read-only.
#pragma once

#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"

namespace Kestrix {

class TXMLNode;

struct IAmbrelContextBuild;
struct IAmbrelContextBuildRepos;
struct IAmbrelContextAgentProperties;
struct IAmbrelContextVariables;
struct IAmbrelContextChangeSets;
struct IAmbrelContextProject;
struct IAmbrelContextVersion;
struct IAmbrelContextFiles;
struct IAmbrelContextIssues;
struct IAmbrelContextRepository;
struct IAmbrelContextBranch;
struct IAmbrelContextUser;

// Every LoadFromElement loads its object from its element; false for a missing element.
struct IAmbrelContext : virtual IDispatch {
  KX_INTERFACE_NOGUID(IAmbrelContext)
  // The last error of a load that read a well-formed file it could not take (version, root element).
  virtual String GetErrors() = 0;
  virtual Ref<IAmbrelContextBuild> GetBuild() = 0;
  virtual Ref<IAmbrelContextBuildRepos> GetRepos() = 0;
  virtual Ref<IAmbrelContextAgentProperties> GetAgentProperties() = 0;
  // True once a context file has been taken.
  virtual bool GetIsRunningUnderAmbrel() = 0;
  virtual Ref<IAmbrelContextVariables> GetVariables() = 0;
  virtual bool GetAutoLoadVariables() = 0;
  // False when the file is missing or not well-formed XML; the context is then unchanged.
  virtual bool LoadFromFile(const String& fileName) = 0;
  virtual bool LoadFromElement(const TXMLNode& element) = 0;
};

struct IAmbrelContextPrivate : virtual IInterface {
  KX_INTERFACE_NOGUID(IAmbrelContextPrivate)
  virtual bool GetAutoLoadVariables() = 0;
};

struct IAmbrelContextBuild : virtual IDispatch {
  KX_INTERFACE_NOGUID(IAmbrelContextBuild)
  virtual Integer GetBuildNumber() = 0;
  virtual Integer GetElasped() = 0;
  virtual bool GetHasNewChanges() = 0;
  virtual Integer GetID() = 0;
  virtual String GetPriority() = 0;
  virtual TDateTime GetStartedAt() = 0;
  virtual Integer GetTimeOnQueue() = 0;
  virtual String GetStartedBy() = 0;
  virtual String GetWorkspacePath() = 0;
  virtual Ref<IAmbrelContextChangeSets> GetChangesSet() = 0;
  virtual Ref<IAmbrelContextProject> GetProject() = 0;
  virtual Ref<IAmbrelContextVersion> GetVersion() = 0;
  virtual bool LoadFromElement(const TXMLNode& element) = 0;
};

struct IAmbrelContextVersionDotNet : virtual IDispatch {
  KX_INTERFACE_NOGUID(IAmbrelContextVersionDotNet)
  virtual void Init(Integer major, Integer minor, Integer build, Integer revision) = 0;
  virtual Integer GetMajor() = 0;
  virtual Integer GetMinor() = 0;
  virtual Integer GetBuild() = 0;
  virtual Integer GetRevision() = 0;
};

struct IAmbrelContextVersionWindows : virtual IDispatch {
  KX_INTERFACE_NOGUID(IAmbrelContextVersionWindows)
  virtual void Init(Integer major, Integer minor, Integer release, Integer build) = 0;
  virtual Integer GetMajor() = 0;
  virtual Integer GetMinor() = 0;
  virtual Integer GetRelease() = 0;
  virtual Integer GetBuild() = 0;
};

struct IAmbrelContextVersion : virtual IDispatch {
  KX_INTERFACE_NOGUID(IAmbrelContextVersion)
  // Up to four numbers separated by "."; a part that is not a number counts 0, and no parts or more than
  // four give all zeros.
  virtual void SetVersionString(const String& text) = 0;
  virtual Ref<IAmbrelContextVersionDotNet> GetDotNet() = 0;
  virtual Ref<IAmbrelContextVersionWindows> GetWindows() = 0;
};

struct IAmbrelContextConfiguration : virtual IDispatch {
  KX_INTERFACE_NOGUID(IAmbrelContextConfiguration)
  virtual String GetID() = 0;
  virtual String GetName() = 0;
  virtual String GetSlug() = 0;
  virtual bool LoadFromElement(const TXMLNode& element) = 0;
};

struct IAmbrelContextProject : virtual IDispatch {
  KX_INTERFACE_NOGUID(IAmbrelContextProject)
  virtual String GetID() = 0;
  virtual String GetName() = 0;
  virtual String GetSlug() = 0;
  virtual bool LoadFromElement(const TXMLNode& element) = 0;
};

struct IAmbrelContextChangeSet;

// The indexed getters of the lists raise the list index error outside 0 .. count-1.
struct IAmbrelContextChangeSets : virtual IDispatch {
  KX_INTERFACE_NOGUID(IAmbrelContextChangeSets)
  virtual Integer GetCount() = 0;
  virtual Ref<IAmbrelContextChangeSet> GetChangeSets(Integer index) = 0;
  virtual bool LoadFromElement(const TXMLNode& element) = 0;
};

struct IAmbrelContextChangeSet : virtual IDispatch {
  KX_INTERFACE_NOGUID(IAmbrelContextChangeSet)
  virtual String GetComment() = 0;
  virtual TDateTime GetCreated() = 0;
  virtual String GetRepoChangeSetID() = 0;
  virtual bool GetTriggeredBuild() = 0;
  virtual Ref<IAmbrelContextFiles> GetFiles() = 0;
  virtual Ref<IAmbrelContextIssues> GetIssues() = 0;
  virtual Ref<IAmbrelContextRepository> GetRepository() = 0;
  virtual Ref<IAmbrelContextBranch> GetBranch() = 0;
  virtual Ref<IAmbrelContextUser> GetUser() = 0;
  virtual bool LoadFromElement(const TXMLNode& element) = 0;
};

struct IAmbrelContextFile;

struct IAmbrelContextFiles : virtual IDispatch {
  KX_INTERFACE_NOGUID(IAmbrelContextFiles)
  virtual Integer GetCount() = 0;
  virtual Ref<IAmbrelContextFile> GetFiles(Integer index) = 0;
  virtual bool LoadFromElement(const TXMLNode& element) = 0;
};

struct IAmbrelContextFile : virtual IDispatch {
  KX_INTERFACE_NOGUID(IAmbrelContextFile)
  virtual String GetAction() = 0;
  virtual String GetActionName() = 0;
  virtual String GetChangeSetID() = 0;
  virtual TDateTime GetDate() = 0;
  virtual String GetFilename() = 0;
  virtual String GetRelativePath() = 0;
  virtual String GetRelativePathToFile() = 0;
  virtual String GetRepositoryPath() = 0;
  virtual String GetVersion() = 0;
  virtual bool LoadFromElement(const TXMLNode& element) = 0;
};

struct IAmbrelContextIssue;

struct IAmbrelContextIssues : virtual IDispatch {
  KX_INTERFACE_NOGUID(IAmbrelContextIssues)
  virtual Integer GetCount() = 0;
  virtual Ref<IAmbrelContextIssue> GetIssues(Integer index) = 0;
  virtual bool LoadFromElement(const TXMLNode& element) = 0;
};

struct IAmbrelContextIssue : virtual IDispatch {
  KX_INTERFACE_NOGUID(IAmbrelContextIssue)
  virtual String GetName() = 0;
  virtual String GetParams() = 0;
  virtual String GetURL() = 0;
  virtual String GetUserFullname() = 0;
  virtual String GetUserName() = 0;
  virtual bool LoadFromElement(const TXMLNode& element) = 0;
};

struct IAmbrelContextUser : virtual IDispatch {
  KX_INTERFACE_NOGUID(IAmbrelContextUser)
  virtual String GetName() = 0;
  virtual String GetFullname() = 0;
  virtual String GetFirstName() = 0;
  virtual String GetSurname() = 0;
  virtual bool LoadFromElement(const TXMLNode& element) = 0;
};

struct IAmbrelContextRepository : virtual IDispatch {
  KX_INTERFACE_NOGUID(IAmbrelContextRepository)
  virtual String GetName() = 0;
  virtual bool LoadFromElement(const TXMLNode& element) = 0;
};

struct IAmbrelContextBranch : virtual IDispatch {
  KX_INTERFACE_NOGUID(IAmbrelContextBranch)
  virtual String GetBranchName() = 0;
  virtual String GetDisplayName() = 0;
  virtual bool LoadFromElement(const TXMLNode& element) = 0;
};

struct IAmbrelContextBuildRepo;

struct IAmbrelContextBuildRepos : virtual IDispatch {
  KX_INTERFACE_NOGUID(IAmbrelContextBuildRepos)
  virtual Integer GetCount() = 0;
  virtual Ref<IAmbrelContextBuildRepo> GetRepo(Integer index) = 0;
  virtual bool LoadFromElement(const TXMLNode& element) = 0;
};

struct IAmbrelContextBuildRepo : virtual IDispatch {
  KX_INTERFACE_NOGUID(IAmbrelContextBuildRepo)
  virtual String GetBranch() = 0;
  virtual String GetBranchDisplayName() = 0;
  virtual String GetRepoName() = 0;
  virtual String GetRepoType() = 0;
  virtual String GetURL() = 0;
  virtual bool LoadFromElement(const TXMLNode& element) = 0;
};

struct IAmbrelContextAgentProperty;

struct IAmbrelContextAgentProperties : virtual IDispatch {
  KX_INTERFACE_NOGUID(IAmbrelContextAgentProperties)
  virtual Integer GetCount() = 0;
  virtual Ref<IAmbrelContextAgentProperty> GetAgentProperty(Integer index) = 0;
  virtual bool LoadFromElement(const TXMLNode& element) = 0;
};

struct IAmbrelContextAgentProperty : virtual IDispatch {
  KX_INTERFACE_NOGUID(IAmbrelContextAgentProperty)
  virtual String GetPropertyName() = 0;
  virtual String GetNamespace() = 0;
  virtual String GetValue() = 0;
  virtual bool GetIsUserSupplied() = 0;
  virtual bool LoadFromElement(const TXMLNode& element) = 0;
};

struct IAmbrelContextVariables : virtual IDispatch {
  KX_INTERFACE_NOGUID(IAmbrelContextVariables)
  virtual Integer GetCount() = 0;
  // Nil outside 0 .. count-1.
  virtual Ref<IDispatch> GetVariable(Integer index) = 0;
  // The last variable of that name, ignoring case; nil when there is none.
  virtual Ref<IDispatch> GetVariableByName(const String& name) = 0;
  virtual bool LoadFromElement(const TXMLNode& element) = 0;
};

struct IAmbrelContextVariable : virtual IDispatch {
  KX_INTERFACE_NOGUID(IAmbrelContextVariable)
  virtual String GetName() = 0;
  virtual String GetValue() = 0;
  virtual bool LoadFromElement(const TXMLNode& element) = 0;
};

// The process-wide context, made empty on the first call (in practice by InitCore, on the host's thread
// before any run). InitCore's last step makes it the global script object "Ambrel".
KX_API Ref<IAmbrelContext> AmbrelContext();
// Drops this unit's reference; the scripting service keeps its own.
KX_API void ShutDownAmbrelContext();

}  // namespace Kestrix
