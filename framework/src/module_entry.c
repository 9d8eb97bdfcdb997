/* A plug-in module is its static code library; this file gives the module a source. */
