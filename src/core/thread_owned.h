#pragma once
// One object of type T for each thread, made on the thread's first use and destroyed when the thread ends; one
// per type, so each use names a type of its own.
//
// MinGW-w64's GCC keeps thread_local objects in emulated TLS, whose storage can be freed at thread exit before
// the objects' destructors run on it (a use after free that crashes a worker thread as it ends). There the object
// lives on the heap under a POSIX thread key instead: the key's destructor is handed the object itself.

#if defined(__MINGW32__)
#include <pthread.h>
#endif

namespace tallowin {

template <typename T>
T& ThreadOwned() {
#if defined(__MINGW32__)
    static const pthread_key_t key = [] {
        pthread_key_t made;
        pthread_key_create(&made, [](void* object) { delete static_cast<T*>(object); });
        return made;
    }();
    auto* object = static_cast<T*>(pthread_getspecific(key));
    if (object == nullptr) {
        object = new T();
        pthread_setspecific(key, object);
    }
    return *object;
#else
    thread_local T object;
    return object;
#endif
}

}  // namespace tallowin
