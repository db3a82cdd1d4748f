/*
 * Derives a device identifier from the device description, computer name and OS name joined
 * together. It applies a multiply-by-101 polynomial hash to their characters, wrapping modulo
 * 2^64, and prints the result as hexadecimal.
 */
#include "DeviceId.h"

juce::String getDeviceId()
{
    return makeDeviceId (juce::SystemStats::getDeviceDescription(), juce::SystemStats::getComputerName(),
                         juce::SystemStats::getOperatingSystemName());
}

juce::String makeDeviceId (const juce::String& description, const juce::String& computerName, const juce::String& osName)
{
    juce::uint64 h = 0;
    const auto joined = description + computerName + osName;

    for (auto p = joined.getCharPointer(); ! p.isEmpty();)
        h = 101u * h + (juce::uint64) p.getAndAdvance();

    return juce::String::toHexString ((juce::int64) h);
}
