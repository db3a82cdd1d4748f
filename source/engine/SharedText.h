#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

/**
    A text that one thread replaces while another copies it: the window writes the last prompt on the
    message thread, and a host may save the plug-in's state from another thread. Every read and write
    takes the whole text under a spin lock held for a pointer swap only (a juce::String copy does not
    allocate); the old text is released outside it. Never used on the audio thread.
*/
class SharedText
{
public:
    SharedText() = default;
    SharedText (const juce::String& initial) : text (initial) {}
    SharedText (const SharedText& other) : text (other.get()) {}

    SharedText& operator= (const SharedText& other)
    {
        if (this != &other)
            set (other.get());
        return *this;
    }

    SharedText& operator= (const juce::String& newText)
    {
        set (newText);
        return *this;
    }

    juce::String get() const
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        return text;
    }

    void set (const juce::String& newText)
    {
        juce::String previous;
        {
            const juce::SpinLock::ScopedLockType hold (lock);
            previous = text;
            text = newText;
        }
    }

    operator juce::String() const { return get(); }

    bool operator== (const juce::String& other) const { return get() == other; }
    bool operator!= (const juce::String& other) const { return get() != other; }

    friend std::ostream& operator<< (std::ostream& out, const SharedText& t) { return out << t.get().toStdString(); }

private:
    mutable juce::SpinLock lock;
    juce::String text;
};
