// Linked into each editor module (the LV2 UI, nym3bandeq-editor): the C++ runtime inside
// the module (linked statically, as every module here) sets aside an emergency buffer for
// exceptions when it is loaded, and nothing gives it back when the host unloads the module:
// a host that opens and closes editors for hours would lose it on every load. The editor
// never throws (it is built without exceptions), but the runtime's string and container
// code it uses carries that machinery along. The runtime offers one call to free the
// buffer (the one memory checkers use at exit); it is made as the module is unloaded,
// after everything else in it has been torn down.
#include <cstddef>

#if defined(__GLIBCXX__)
namespace __gnu_cxx {
void __freeres();
}

namespace {

__attribute__((destructor)) void give_back_the_runtimes_buffer() { __gnu_cxx::__freeres(); }

}  // namespace
#endif
