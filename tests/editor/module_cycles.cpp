// A measurement, not a timed test: an editor module loaded and unloaded many times with
// dlopen and dlclose alone, as a scanning host does, and what the process's resident set
// grew by meanwhile. Whatever the module (or a library it brings in) leaves behind on each
// unload shows here, multiplied by the cycles.
//
//   editor_module_cycles MODULE CYCLES LIMIT_KB
//
// Prints the growth; exits 1 when it is above LIMIT_KB, 2 when the module does not load.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long resident_kb() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atol(line + 6);
    std::fclose(f);
    return kb;
}

bool cycle(const char* path) {
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return false;
    }
    return dlclose(module) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: editor_module_cycles MODULE CYCLES LIMIT_KB\n");
        return 2;
    }
    const int cycles = std::atoi(argv[2]);
    const long limit = std::atol(argv[3]);
    // The first loads settle what stays for good (the loader's own records, the heap's
    // first pages); what counts is what every further cycle adds.
    for (int i = 0; i < 5; ++i)
        if (!cycle(argv[1])) return 2;
    const long before = resident_kb();
    for (int i = 0; i < cycles; ++i)
        if (!cycle(argv[1])) return 2;
    const long growth = resident_kb() - before;
    std::printf("%s: resident set grew by %ld kB over %d load/unload cycles (limit %ld kB)\n",
                argv[1], growth, cycles, limit);
    return growth <= limit ? 0 : 1;
}
