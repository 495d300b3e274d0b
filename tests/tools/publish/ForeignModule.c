/* A shared library for the other CPU of the two the player is built for (x86-64 and ARM64), made
   by that CPU's compiler: orvane-publish must refuse it as a module. No C library is linked, so
   only the compiler is needed. */
int ForeignModuleEntry(void) { return 1; }
