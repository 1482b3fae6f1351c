// A target with no code of its own: a layer's link check or a plug-in library (archives linked whole), and the
// compile of the tests' precompiled header.
