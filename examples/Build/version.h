/* Supplies the version hello.c prints, quoted because printf's %s needs a string. */
#define VERSION "@VERSION@"
