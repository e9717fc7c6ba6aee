/* Preloaded into tarnelo-desktop by a start-up test: refuses every thread
 * asked for with an 8 MiB stack (the context thread) as the system would when
 * out of resources, and creates all others as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stddef.h>

typedef int (*create_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

int pthread_create(pthread_t* restrict thread, const pthread_attr_t* restrict attr, void* (*start)(void*),
                   void* restrict arg) {
    size_t size = 0;
    if (attr != NULL && pthread_attr_getstacksize(attr, &size) == 0 && size == (size_t)8 * 1024 * 1024) {
        return EAGAIN;
    }
    create_fn real = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
    return real != NULL ? real(thread, attr, start, arg) : EAGAIN;
}
