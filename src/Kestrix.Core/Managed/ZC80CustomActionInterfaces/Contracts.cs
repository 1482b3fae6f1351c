// The contracts a user action's .NET class implements, with the ids of the engine's type library. The engine
// calls their methods; what they are handed are the proxies of ServerObjects.cs.
using System.Runtime.InteropServices;

namespace ZC80CustomActionInterfaces {
  [Guid("EF147EEB-EB08-43E3-8985-1FF14E06525D")]
  public interface ICustomAction {
    bool Validate(ValidateContext context);
    bool Execute(ExecuteContext context);
    bool GetCanTerminate();
    // Called from another thread while Execute runs.
    void Terminate(ExecuteContext context);
  }

  [Guid("2EFED35B-92A4-4AA8-92B1-E98399DD4A4B")]
  public interface ICustomExecuteAction {
    string GetExecutablePath(ExecuteContext context);
    bool GetCommandLine(ExecuteContext context, CommandLineBuilder builder);
    bool BeforeExecute(ExecuteContext context, CommandLineBuilder builder, ref bool redirectStdOut,
                       ref bool redirectStdErr, ref bool liveCapture, ref bool hideWindow, ref bool waitForCompletion);
    bool Validate(ValidateContext context);
    bool InterpretResult(ExecuteContext context, int exitCode);
    bool OnSuccess(ExecuteContext context, int exitCode);
    bool OnFailure(ExecuteContext context, int exitCode);
    // With live capture one line a call, from the program's reading thread.
    void OnStdOut(ExecuteContext context, string text);
    void OnStdErr(ExecuteContext context, string text);
    string GetStartDir(ExecuteContext context);
  }

  [Guid("C1908797-E1EF-4E43-B032-B849C5566B6C")]
  public interface ICustomIteratorAction {
    bool Validate(ValidateContext context);
    bool OnInitialiseIterator(ExecuteContext context, StringsObject items);
    // iteration counts from 1.
    string OnGetCurrentValue(ExecuteContext context, StringsObject items, int iteration);
    bool IsVariableCompulsory(ExecuteContext context);
  }

  [Guid("204E4C5A-C6D3-4769-BE15-4E90379AB889")]
  public interface ICustomActionDesignTime {
    void OnLoaded(DesignTimeContext context);
    void OnPropertiesChanged(DesignTimeContext context);
  }

  [Guid("309C8DF2-9C4F-4194-A931-1BA055338DB5")]
  public interface ICustomActionDesignTimeCleanup {
    void CleanUp(DesignTimeContext context);
  }

  // Mail between actions: the engine opens the action's mailbox to the object, hands it what the action sends
  // and closes the mailbox before the action goes.
  [Guid("13A9654A-DEB4-4568-A8E6-D781FD4F7ECE")]
  public interface ICustomActionMailbox {
    void OpenMailbox(MailboxContext context, ActionMailbox mailbox);
    void SendMessage(MailboxContext context, ActionMessage message);
    void CloseMailbox(MailboxContext context);
  }

  [Guid("EAF32312-5C97-4890-8520-03625B633C34")]
  public interface ICustomActionRenameVariables {
    // names holds one old=new line per variable.
    void OnRenameVariables(DesignTimeContext context, StringsObject names);
  }
}
