#pragma once

#include <atomic>

/**
    Counts heap allocations and mutex locks made on the calling thread while a scope is active.
    The test binary replaces the global operator new and interposes pthread_mutex_lock to do it.
*/
namespace testing_support
{
struct AudioThreadChecks
{
    int allocations = 0;
    int locks = 0;
};

class ScopedAudioThreadChecks
{
public:
    ScopedAudioThreadChecks();
    ~ScopedAudioThreadChecks();

    AudioThreadChecks result() const;
};
} // namespace testing_support
