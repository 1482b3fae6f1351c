/*
 * Prints one greeting line ending in the VERSION text from version.h.
 */
#include <stdio.h>

#include "version.h"

int main(void) {
  printf("hello, version %s\n", VERSION);
  return 0;
}
