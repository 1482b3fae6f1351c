// The link check of a layer has no code of its own: the layer's objects are linked in whole.
