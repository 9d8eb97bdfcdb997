// A shared library without the plug-in entry.
extern "C" int not_a_plugin() { return 1; }
