/* A stand-in for a module that does what an audio path must not: it allocates and takes
   a lock. The real-time probe must see both, although this library is loaded with dlopen. */
#include <pthread.h>
#include <stdlib.h>

static pthread_mutex_t probe_mutex = PTHREAD_MUTEX_INITIALIZER;

int probe_lock_once(void) {
    pthread_mutex_lock(&probe_mutex);
    pthread_mutex_unlock(&probe_mutex);
    return 1;
}

void* probe_allocate(size_t size) { return malloc(size); }

void probe_release(void* block) { free(block); }
