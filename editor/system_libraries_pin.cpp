// Linked into each Linux editor module (the LV2 UI, nym3bandeq-editor): the system
// libraries the editor draws with stay loaded once the module has been. Unloading and
// loading cairo again (with pixman under it) loses some memory on every cycle inside those
// libraries (about 12 kB each time, measured on Debian 12), which a host that scans or opens
// and closes editors for hours would pile up; most hosts have them loaded for good anyway
// (any GTK or Qt host). The module itself still unloads whole.
#include <X11/Xlib.h>
#include <cairo.h>
#include <dlfcn.h>

namespace {

// The library holding `symbol`, marked never to be unloaded (it is loaded: we link it).
void keep_loaded(const void* symbol) {
    Dl_info info{};
    if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return;
    if (void* handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
        dlclose(handle);  // the mark stays; the reference taken here goes
}

__attribute__((constructor)) void keep_the_drawing_libraries_loaded() {
    keep_loaded(reinterpret_cast<const void*>(&cairo_create));
    keep_loaded(reinterpret_cast<const void*>(&XOpenDisplay));
}

}  // namespace
