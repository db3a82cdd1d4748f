/*
 * Counts the heap allocations and mutex locks a thread makes while a ScopedAudioThreadChecks is
 * alive. The replaced global new operators and, outside Windows, the interposed pthread_mutex_lock
 * raise thread-local counters only while that thread's flag is set. The constructor zeroes both
 * counters and sets the flag, the destructor clears it, and result() reads the calling thread's
 * counters.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

#if ! defined (_WIN32)
 #include <dlfcn.h>
 #include <pthread.h>
#endif

namespace
{
// Thread-local, so allocations and locks on other threads never show in a scope's counts.
thread_local bool counting = false;
thread_local int allocationCount = 0;
thread_local int lockCount = 0;

void* allocate (std::size_t size)
{
    if (counting)
        ++allocationCount;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
// Every delete form frees with std::free, matching the std::malloc in allocate.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

#if ! defined (_WIN32)
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using LockFn = int (*) (pthread_mutex_t*);
    static LockFn real = reinterpret_cast<LockFn> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    if (counting)
        ++lockCount;
    return real (mutex);
}
#endif

namespace testing_support
{
ScopedAudioThreadChecks::ScopedAudioThreadChecks()
{
    allocationCount = 0;
    lockCount = 0;
    counting = true;
}

ScopedAudioThreadChecks::~ScopedAudioThreadChecks()
{
    counting = false;
}

AudioThreadChecks ScopedAudioThreadChecks::result() const
{
    return { allocationCount, lockCount };
}
} // namespace testing_support
