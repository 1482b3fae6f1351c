// The reference side of bench_clr: a program that does nothing.
class Empty {
  static void Main() {}
}
