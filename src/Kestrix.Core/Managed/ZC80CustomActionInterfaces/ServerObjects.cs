// The engine's objects as user code sees them. Each proxy holds a handle, an index into the engine's table of
// the objects of the running call, never an address; a proxy kept after its call fails with the engine's
// message. Every member is one internal call, which raises here whatever the engine raised.
using System;
using System.Runtime.CompilerServices;

namespace ZC80CustomActionInterfaces {
  // A server object returned by a call, before a proxy of its kind takes it.
  public sealed class ObjectHandle {
    internal readonly int Value;
    private ObjectHandle(int value) { Value = value; }
  }

  internal static class Native {
    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern object Invoke(int handle, string member, int flags, object[] args, out string error);

    // A call or a read: the engine's members of both kinds take it.
    const int MethodOrGet = 3;

    internal static object Run(int handle, string member, params object[] args) {
      string error;
      object result = Invoke(handle, member, MethodOrGet, args, out error);
      if (error != null) throw new InvalidOperationException(error);
      return result;
    }
    internal static int Handle(object result) {
      ObjectHandle h = result as ObjectHandle;
      if (h == null) throw new InvalidOperationException("The engine returned no object");
      return h.Value;
    }
    internal static string Text(object value) { return value == null ? "" : value.ToString(); }
  }

  public sealed class PropertyStore {
    internal readonly int handle;
    internal PropertyStore(int h) { handle = h; }
    public int Count { get { return (int)Native.Run(handle, "Get_Count"); } }
    public bool HasProperty(string name) { return (bool)Native.Run(handle, "HasProperty", name); }
    public string GetValue(string name) { return Native.Text(Native.Run(handle, "Get_ValueAsStringByName", name)); }
    public void SetValue(string name, string value) { Native.Run(handle, "Set_ValueAsStringByName", name, value); }
    public string Text { get { return Native.Text(Native.Run(handle, "Get_Text")); } }
  }

  public sealed class StringsObject {
    internal readonly int handle;
    internal StringsObject(int h) { handle = h; }
    public int Count { get { return (int)Native.Run(handle, "Get_Count"); } }
    public string this[int index] { get { return Native.Text(Native.Run(handle, "Get_Item", index)); } }
    public void Add(string value) { Native.Run(handle, "Add", value); }
    public void Clear() { Native.Run(handle, "Clear"); }
    public string Text {
      get { return Native.Text(Native.Run(handle, "Get_Text")); }
      set { Native.Run(handle, "Set_Text", value); }
    }
  }

  public sealed class CommandLineBuilder {
    internal readonly int handle;
    internal CommandLineBuilder(int h) { handle = h; }
    public void AddArgument(string name, string value, int quoted) { Native.Run(handle, "AddArgument", name, value, quoted); }
    public int Count { get { return (int)Native.Run(handle, "Get_Count"); } }
    public void Clear() { Native.Run(handle, "Clear"); }
    public string GetAsString() { return Native.Text(Native.Run(handle, "GetAsString")); }
  }

  public sealed class ExecuteContext {
    internal readonly int handle;
    internal ExecuteContext(int h) { handle = h; }
    public void SendLogMessage(string text, int statusTag) { Native.Run(handle, "SendLogMessage", text, statusTag); }
    public void SendProgressMessage(string text, int percent) { Native.Run(handle, "SendProgressMessage", text, percent); }
    public bool ExecuteScriptEvent(string eventName) { return (bool)Native.Run(handle, "ExecuteScriptEvent", eventName); }
    public string ExpandExpression(string expression, bool flag) { return Native.Text(Native.Run(handle, "ExpandExpression", expression, flag)); }
    public void SetVariable(string name, string value) { Native.Run(handle, "SetVariable", name, value); }
    public string GetVariable(string name) { return Native.Text(Native.Run(handle, "GetVariable", name)); }
    public bool IsStopSignalled { get { return (bool)Native.Run(handle, "Get_IsStopSignalled"); } }
    public PropertyStore Properties { get { return new PropertyStore(Native.Handle(Native.Run(handle, "Properties"))); } }
  }

  public sealed class ValidateContext {
    internal readonly int handle;
    internal ValidateContext(int h) { handle = h; }
    public void AddError(string propertyText, string message) { Native.Run(handle, "AddError", propertyText, message); }
    public string ExpandExpression(string expression, bool flag) { return Native.Text(Native.Run(handle, "ExpandExpression", expression, flag)); }
    public PropertyStore Properties { get { return new PropertyStore(Native.Handle(Native.Run(handle, "Properties"))); } }
  }

  public sealed class DesignTimeContext {
    internal readonly int handle;
    internal DesignTimeContext(int h) { handle = h; }
    public string ExpandExpression(string expression, bool flag) { return Native.Text(Native.Run(handle, "ExpandExpression", expression, flag)); }
    public PropertyStore Properties { get { return new PropertyStore(Native.Handle(Native.Run(handle, "Properties"))); } }
  }

  public sealed class MailboxContext {
    internal readonly int handle;
    internal MailboxContext(int h) { handle = h; }
    public PropertyStore Properties { get { return new PropertyStore(Native.Handle(Native.Run(handle, "Properties"))); } }
  }

  public sealed class ActionMessage {
    internal readonly int handle;
    internal ActionMessage(int h) { handle = h; }
    public string Name { get { return Native.Text(Native.Run(handle, "Get_Name")); } set { Native.Run(handle, "Set_Name", value); } }
    public string Params { get { return Native.Text(Native.Run(handle, "Get_Params")); } set { Native.Run(handle, "Set_Params", value); } }
  }

  // The mailbox of the action whose object was opened it: a message sent into it reaches that action's
  // received-mail handler while it is open; once closed a send fails.
  public sealed class ActionMailbox {
    internal readonly int handle;
    internal ActionMailbox(int h) { handle = h; }
    public void SendMessage(ActionMessage message) { Native.Run(handle, "SendMessage", message); }
    public ActionMessage NewMessage(string name) { return new ActionMessage(Native.Handle(Native.Run(handle, "NewMessage", name))); }
    public bool IsOpen { get { return (bool)Native.Run(handle, "Get_IsOpen"); } }
  }
}
