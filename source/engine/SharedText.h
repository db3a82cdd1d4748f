#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <ostream>

/**
    A text that one thread replaces while another copies it: the window writes the last prompt on the
    message thread, and a host may save the plug-in's state from another thread. Every read and write
    takes the whole text under a spin lock held for a pointer swap only (a juce::String copy does not
    allocate); the old text is released outside it. A text with a maximum length keeps only its
    first that many characters of whatever it is set to. Never used on the audio thread.
*/
class SharedText
{
public:
    struct MaxLength
    {
        int characters;
    };

    SharedText() = default;
    SharedText (const juce::String& initial) : text (initial) {}
    explicit SharedText (MaxLength limit) : maxLength (juce::jmax (0, limit.characters)) {}
    SharedText (const SharedText& other) : text (other.get()), maxLength (other.maxLength) {}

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
        // Cut outside the lock (it may allocate); the length is counted only as far as the limit.
        const bool tooLong = newText.getCharPointer().lengthUpTo ((size_t) maxLength + 1) > (size_t) maxLength;
        const auto kept = tooLong ? newText.substring (0, maxLength) : newText;

        juce::String previous;
        {
            const juce::SpinLock::ScopedLockType hold (lock);
            previous = text;
            text = kept;
        }
    }

    operator juce::String() const { return get(); }

    bool operator== (const juce::String& other) const { return get() == other; }
    bool operator!= (const juce::String& other) const { return get() != other; }

    friend std::ostream& operator<< (std::ostream& out, const SharedText& t) { return out << t.get().toStdString(); }

private:
    mutable juce::SpinLock lock;
    juce::String text;
    int maxLength = std::numeric_limits<int>::max();
};
