/* A host in plain C: loads an installed module, checks what it announces, runs an
 * impulse through it and closes it. Exits non-zero on the first thing that is wrong. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef struct Effect Effect;
/* One signature serves both directions: the module calls `host` through it, and this host calls
   the module's `dispatcher` through it. */
typedef intptr_t (*Callback)(Effect*, int32_t, int32_t, intptr_t, void*, float);
typedef void (*Process)(Effect*, float**, float**, int32_t);

/* Only the fields this host reads, at their binary offsets. */
struct Effect {
    /* Order and widths fix the offsets. With 8-byte pointers, `magic` is padded to 8 bytes,
       `dispatcher` sits at 8 and `process_replacing` at 120, and `future` fills 136 to 191.
       Dropping an unused field would shift those after it. */
    int32_t magic;
    Callback dispatcher;
    void* process;
    void* set_parameter;
    void* get_parameter;
    int32_t num_programs, num_params, num_inputs, num_outputs, flags;
    intptr_t reserved1, reserved2;
    int32_t initial_delay, real_qualities, off_qualities;
    float io_ratio;
    void* object;
    void* user;
    int32_t unique_id, version;
    Process process_replacing;
    void* process_double_replacing;
    char future[56];
};

static intptr_t host(Effect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    (void)e, (void)index, (void)value, (void)ptr, (void)opt;
    /* Opcode 1 asks for the host's version. The entry point gives no effect to a host that answers
       0, so this reply must stay non-zero. */
    return opcode == 1 ? 2400 : 0;
}

/* Returns from the enclosing function, so it only fits where returning 1 means failure. */
#define CHECK(cond)                                              \
    do {                                                         \
        if (!(cond)) {                                           \
            fprintf(stderr, "c_host: failed: %s\n", #cond);      \
            return 1;                                            \
        }                                                        \
    } while (0)

int main(int argc, char** argv) {
    CHECK(argc == 2);
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "c_host: %s\n", dlerror());
        return 1;
    }
    Effect* (*entry)(Callback);
    *(void**)(&entry) = dlsym(library, "VSTPluginMain"); /* POSIX's way to a function pointer */
    CHECK(entry != NULL);
    Effect* e = entry(host);
    CHECK(e != NULL);
    CHECK(sizeof(Effect) == 192);
    CHECK(e->magic == 0x56737450);
    CHECK(e->unique_id == 0x4E334551);
    CHECK(e->num_inputs == 2 && e->num_outputs == 2 && e->num_params == 15);

    char name[64];
    /* Filling with a non-zero byte makes the comparison below depend on the module writing its own
       terminator. */
    memset(name, 'x', sizeof name);
    CHECK(e->dispatcher(e, 45, 0, 0, name, 0.0f) == 1);
    CHECK(strcmp(name, "Nym3BandEQ") == 0);

    enum { N = 64 };
    float in0[N] = {0}, in1[N] = {0}, out0[N], out1[N];
    in0[0] = 1.0f;
    in1[3] = -0.5f;
    float* in[2] = {in0, in1};
    float* out[2] = {out0, out1};
    e->process_replacing(e, in, out, N);
    for (int i = 0; i < N; ++i) {
        /* At its defaults the module delays by 45 samples, so the impulse at 0 comes out at 45 and
           the one at 3 comes out at 48. N must stay above 48 to show both. The output arrays start
           uninitialised, so the module has to write each sample. */
        CHECK(out0[i] == (i == 45 ? 1.0f : 0.0f));
        CHECK(out1[i] == (i == 48 ? -0.5f : 0.0f));
    }
    /* The effect is closed while its code is still loaded; after dlclose the dispatcher pointer
       would dangle. */
    CHECK(e->dispatcher(e, 1, 0, 0, NULL, 0.0f) == 1);
    dlclose(library);
    puts("c_host: module loaded, checked and closed");
    return 0;
}
