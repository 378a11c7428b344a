/* A loadable object that is no effect module: it has no entry for a host to call. */
int tools_not_a_plugin_marker(void) { return 42; }
