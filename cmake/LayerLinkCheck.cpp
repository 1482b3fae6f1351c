// A library made of archives linked whole (a layer's link check, a plug-in over its units) has no code of its own.
