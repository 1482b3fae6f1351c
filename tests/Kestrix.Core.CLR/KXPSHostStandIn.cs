// A stand-in for the PowerShell host assembly: its engine type exists but serves none of the host contract.
namespace Kestrix.PowershellHost {
  public class KXPSEngine {
    public string Name() { return "stand-in"; }
  }
}
