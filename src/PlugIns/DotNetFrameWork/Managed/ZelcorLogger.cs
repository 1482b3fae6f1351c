// The MSBuild loggers the MSBuild action names on its command line. ZelcorLogger writes one line per build
// event to standard output, "|NN|text", which the action turns into messages, groups and counts; NullLogger
// writes nothing (MSBuild is given it when the build is to be quiet).
using System;
using Microsoft.Build.Framework;

public class ZelcorLogger : ILogger
{
    LoggerVerbosity verbosity = LoggerVerbosity.Normal;
    string parameters;

    public LoggerVerbosity Verbosity { get { return verbosity; } set { verbosity = value; } }
    public string Parameters { get { return parameters; } set { parameters = value; } }

    public void Initialize(IEventSource source)
    {
        source.BuildFinished += (s, e) => Write(10, e.Message);
        source.ProjectStarted += (s, e) => Write(13, e.ProjectFile);
        source.ProjectFinished += (s, e) => Write(e.Succeeded ? 16 : 17, null);
        source.TargetStarted += (s, e) => Write(14, e.TargetName);
        source.TargetFinished += (s, e) => Write(e.Succeeded ? 16 : 17, null);
        source.TaskStarted += (s, e) => Write(15, e.TaskName);
        source.TaskFinished += (s, e) => Write(e.Succeeded ? 16 : 17, null);
        source.MessageRaised += (s, e) => { if (Shows(e.Importance)) Write(10, e.Message); };
        source.WarningRaised += (s, e) => Write(11, Describe(e.File, e.LineNumber, e.ColumnNumber, "warning", e.Code, e.Message));
        source.ErrorRaised += (s, e) => Write(12, Describe(e.File, e.LineNumber, e.ColumnNumber, "error", e.Code, e.Message));
    }

    public void Shutdown() { }

    bool Shows(MessageImportance importance)
    {
        switch (importance)
        {
            case MessageImportance.High: return verbosity >= LoggerVerbosity.Minimal;
            case MessageImportance.Normal: return verbosity >= LoggerVerbosity.Normal;
            default: return verbosity >= LoggerVerbosity.Detailed;
        }
    }

    static string Describe(string file, int line, int column, string kind, string code, string message)
    {
        string place = string.IsNullOrEmpty(file) ? "" : file + "(" + line + "," + column + "): ";
        return place + kind + (string.IsNullOrEmpty(code) ? "" : " " + code) + ": " + message;
    }

    // One event, one line: further lines of a text follow as plain information, never counted twice.
    static void Write(int code, string text)
    {
        string[] lines = (text ?? "").Replace("\r\n", "\n").Split('\n');
        Console.Out.WriteLine("|" + code.ToString("00") + "|" + lines[0]);
        for (int i = 1; i < lines.Length; i++) Console.Out.WriteLine("|10|" + lines[i]);
        Console.Out.Flush();
    }
}

public class NullLogger : ILogger
{
    public LoggerVerbosity Verbosity { get; set; }
    public string Parameters { get; set; }
    public void Initialize(IEventSource source) { }
    public void Shutdown() { }
}
