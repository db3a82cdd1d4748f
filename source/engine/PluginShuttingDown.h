#pragma once

#include <atomic>

/**
    The process-wide "shutting down" state that worker threads and posted jobs check before they
    touch a processor. It is a count of live processors rather than a single flag, so closing one
    of several instances in a host does not silence the others' network results and start-up jobs:
    the module counts as shutting down only once no processor is left.
*/
class PluginShuttingDownFlag
{
public:
    void processorConstructed() noexcept   { liveProcessors.fetch_add (1, std::memory_order_acq_rel); }
    void processorDestroyed() noexcept     { liveProcessors.fetch_sub (1, std::memory_order_acq_rel); }

    /** True when no processor is alive in this process. */
    bool load() const noexcept             { return liveProcessors.load (std::memory_order_acquire) <= 0; }
    operator bool() const noexcept         { return load(); }

    int liveCount() const noexcept         { return liveProcessors.load (std::memory_order_acquire); }

private:
    std::atomic<int> liveProcessors { 0 };
};

extern PluginShuttingDownFlag pluginShuttingDown;
