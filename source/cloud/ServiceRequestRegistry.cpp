#include "ServiceRequestRegistry.h"

#include "ServiceRequest.h"
#include "engine/PluginShuttingDown.h"

#include <memory>
#include <vector>

namespace
{
class WorkerThread final : public juce::Thread
{
public:
    WorkerThread (const juce::String& name, std::function<void()> jobToRun)
        : juce::Thread (name), job (std::move (jobToRun)) {}

    // Only workers that have ended (or never started) are destroyed: see takeFinished and cancelAllAndWait.

    void run() override
    {
        if (job)
            job();
        job = nullptr;   // let go of what the job holds on this thread
    }

private:
    std::function<void()> job;
};

struct Registry
{
    juce::CriticalSection lock;
    juce::Array<ServiceRequest*> requests;
    std::vector<std::unique_ptr<WorkerThread>> workers;

    /** Takes the workers that have ended out of the list; the caller destroys them outside the lock. */
    std::vector<std::unique_ptr<WorkerThread>> takeFinished()
    {
        std::vector<std::unique_ptr<WorkerThread>> finished;
        const juce::ScopedLock sl (lock);
        for (auto it = workers.begin(); it != workers.end();)
        {
            if (! (*it)->isThreadRunning())
            {
                finished.push_back (std::move (*it));
                it = workers.erase (it);
            }
            else
                ++it;
        }
        return finished;
    }

    ~Registry()
    {
        // Normally empty by now: the last processor's destructor has waited for everything.
        std::vector<std::unique_ptr<WorkerThread>> remaining;
        {
            const juce::ScopedLock sl (lock);
            for (auto* r : requests)
                r->cancel();
            remaining.swap (workers);
        }
        for (auto& w : remaining)
            while (! w->waitForThreadToExit (100))
            {
                const juce::ScopedLock sl (lock);
                for (auto* r : requests)
                    r->cancel();
            }
    }
};

Registry& registry()
{
    static Registry r;
    return r;
}
} // namespace

namespace ServiceRequestRegistry
{
bool add (ServiceRequest& request)
{
    auto& r = registry();
    const juce::ScopedLock sl (r.lock);

    // Checked under the same lock as the cancellation below: a request either is in the list when
    // the last processor goes, or sees that it has gone and is not sent.
    if (pluginShuttingDown.load())
        return false;

    r.requests.addIfNotAlreadyThere (&request);
    return true;
}

void remove (ServiceRequest& request)
{
    auto& r = registry();
    const juce::ScopedLock sl (r.lock);
    r.requests.removeFirstMatchingValue (&request);
}

bool launch (const juce::String& threadName, std::function<void()> job)
{
    auto& r = registry();
    r.takeFinished();   // destroyed here, outside the lock; each has ended already

    auto worker = std::make_unique<WorkerThread> (threadName, std::move (job));
    {
        const juce::ScopedLock sl (r.lock);
        if (pluginShuttingDown.load())
            return false;

        if (! worker->startThread())
            return false;

        r.workers.push_back (std::move (worker));
    }
    return true;
}

void cancelAllAndWait()
{
    auto& r = registry();
    std::vector<std::unique_ptr<WorkerThread>> toJoin;
    {
        const juce::ScopedLock sl (r.lock);
        if (! pluginShuttingDown.load())
            return;   // another processor is alive: its work goes on

        for (auto* request : r.requests)
            request->cancel();

        toJoin.swap (r.workers);
    }

    for (auto& worker : toJoin)
    {
        worker->signalThreadShouldExit();

        while (! worker->waitForThreadToExit (100))
        {
            // A request may have been added after the first cancel (it then sees the shutting-down state
            // and is refused), or be between its registration and its connect: cancel again.
            const juce::ScopedLock sl (r.lock);
            for (auto* request : r.requests)
                request->cancel();
        }
    }
}

int activeRequestCount()
{
    auto& r = registry();
    const juce::ScopedLock sl (r.lock);
    return r.requests.size();
}

int runningWorkerCount()
{
    auto& r = registry();
    const juce::ScopedLock sl (r.lock);
    int running = 0;
    for (auto& w : r.workers)
        running += w->isThreadRunning() ? 1 : 0;
    return running;
}
} // namespace ServiceRequestRegistry
