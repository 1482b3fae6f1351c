// The reference side of bench_clr's user-action row: the trivial action's Execute called 10,000 times.
class DotNetActionDriver {
  static int Main() {
    var action = new Test.DotNetActions.Trivial();
    int answered = 0;
    for (int i = 0; i < 10000; ++i)
      if (action.Execute(null)) ++answered;
    return answered == 10000 ? 0 : 1;
  }
}
