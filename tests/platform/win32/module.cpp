// A tiny shared library for the module tests.
extern "C" __attribute__((visibility("default"))) int QzTestModuleAnswer() { return 42; }
