// The managed library of the CLR tests: a class to create and call, and a failure with an inner exception.
using System;

namespace Company.Actions {
  public class Greeter {
    public string Hello(string name) { return "Hello " + name; }

    public void Fail() {
      try {
        throw new InvalidOperationException("inner fault");
      } catch (Exception e) {
        throw new ApplicationException("outer fault", e);
      }
    }
  }
}
