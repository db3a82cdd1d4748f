#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class ServiceRequest;

/**
    The process-wide list of vendor-service work in flight: every running ServiceRequest and every
    one-shot worker thread launched here. When the last processor goes, cancelAllAndWait() cancels
    every request and waits for every worker to end, so no thread of the plug-in runs once the module
    may be unloaded. No thread is ever killed: a cancelled request returns within about a second, and
    its own time-out bounds the wait even if a cancel is missed.
*/
namespace ServiceRequestRegistry
{
/** Adds a request about to connect. False while no processor is alive: the request must not be sent. */
bool add (ServiceRequest& request);

/** Removes a request that has finished (or was refused). */
void remove (ServiceRequest& request);

/**
    Runs job once on a new thread named threadName, tracked until it ends. False (and the job is not
    run) while no processor is alive. Finished workers are reclaimed by later calls.
*/
bool launch (const juce::String& threadName, std::function<void()> job);

/**
    Called by a processor's destructor: when no processor is alive any more, cancels every request and
    waits, without a time limit and without killing, for every launched worker to end.
*/
void cancelAllAndWait();

/** Requests currently running (for tests and diagnostics). */
int activeRequestCount();

/** Launched workers that have not ended yet (for tests and diagnostics). */
int runningWorkerCount();
} // namespace ServiceRequestRegistry
