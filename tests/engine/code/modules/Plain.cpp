// A valid shared library that is not a module: it exports no table of its own, though it
// links a module that does.
extern "C" int plain_function() { return 42; }
