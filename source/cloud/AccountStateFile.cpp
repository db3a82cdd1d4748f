// Loading and saving the account state: the account file, its lock and its enciphered fields.

#include "AccountState.h"

#include "AccountFileLock.h"
#include "CInteger.h"
#include "DeviceCipher.h"
#include "ServiceConfig.h"
#include "ServiceRequest.h"

#include "io/SafeFile.h"
#include "io/SafeJson.h"
#include "io/SafeXml.h"

#include <cstring>

namespace
{
constexpr const char* rootTag = "QX1ACCOUNT";

/** An account file is a few hundred bytes; anything far larger is not one. */
constexpr juce::int64 maxAccountFileBytes = 64 * 1024;

int readInteger (const juce::XmlElement& element, const char* name, int fallback)
{
    return element.hasAttribute (name) ? readCInteger (element.getStringAttribute (name)) : fallback;
}

/**
    A text attribute, or the fallback when it is absent or names a character that UTF-8 cannot hold
    (a numeric character reference beyond U+10FFFF reads as bytes that later text handling would walk
    past the end of the text on).
*/
juce::String readText (const juce::XmlElement& element, const char* name, const juce::String& fallback = {})
{
    if (! element.hasAttribute (name))
        return fallback;

    const auto text = element.getStringAttribute (name);
    const auto* raw = text.toRawUTF8();
    const auto length = std::strlen (raw);
    return SafeJson::isValidUtf8 (raw, length) && juce::CharPointer_UTF8::isValidString (raw, (int) length) ? text : fallback;
}

/** The account file's bytes as the XML reader's only source: a document that names another file (an
    external entity) gets nothing from it. */
class AccountBytesSource : public juce::InputSource
{
public:
    AccountBytesSource (const void* d, size_t n) : data (d), size (n) {}

    juce::InputStream* createInputStream() override { return new juce::MemoryInputStream (data, size, false); }
    juce::InputStream* createInputStreamFor (const juce::String&) override { return nullptr; }
    juce::int64 hashCode() const override { return (juce::int64) size; }

private:
    const void* data;
    size_t size;
};
} // namespace

juce::File getAccountFile()
{
    const auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    if (base.getFullPathName().isEmpty() || base == juce::File ("/") || base.getParentDirectory() == base)
        return {};

    return base.getChildFile ("VORN AUDIO").getChildFile ("VE-1.account");
}

bool AccountState::save() const
{
    const auto file = getAccountFile();
    if (file == juce::File())
        return false;

    const AccountFileLock lock (file.getParentDirectory(), lockTimeoutMs);
    if (! lock.isLocked())
        return false;

    const auto text = toFileText();
    return replaceFilePrivately (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::String AccountState::toFileText() const
{
    juce::XmlElement root (rootTag);
    root.setAttribute ("TokenEnc", encryptForDevice (token));
    root.setAttribute ("EmailEnc", encryptForDevice (email));
    root.setAttribute ("PeriodEnd", periodEnd);
    root.setAttribute ("TopUpUrl", topUpUrl);
    root.setAttribute ("CreditBalance", creditBalance.load());
    root.setAttribute ("SubActive", subscriptionActive.load() ? "1" : "0");
    root.setAttribute ("GenerateCost", generateCost.load());
    root.setAttribute ("RefineCost", refineCost.load());

    return root.toString();
}

bool AccountState::load()
{
    const auto file = getAccountFile();
    if (file == juce::File() || ! file.getParentDirectory().isDirectory())
        return false;

    const AccountFileLock lock (file.getParentDirectory(), lockTimeoutMs);
    if (! lock.isLocked())
        return false;

    // Missing, no regular file (a FIFO would hold the lock for good), too large or unreadable: the
    // state keeps its values.
    juce::MemoryBlock bytes;
    if (SafeFile::readWholeFile (file, (size_t) maxAccountFileBytes, bytes) != SafeFile::ReadStatus::ok)
        return false;

    return loadFromBytes (bytes.getData(), bytes.getSize());
}

std::unique_ptr<juce::XmlElement> AccountState::readDocument (const void* data, size_t size)
{
    if (data == nullptr || size > (size_t) maxAccountFileBytes)
        return {};

    // The framework's XML reader steps over a broken UTF-8 sequence without looking for the end of the
    // text and loops on some markup: only text as the file is written reaches it.
    if (! SafeXml::isPlainDocument (static_cast<const char*> (data), size))
        return {};

    juce::XmlDocument document (juce::String {});
    document.setInputSource (new AccountBytesSource (data, size));
    return document.getDocumentElement();
}

bool AccountState::loadFromBytes (const void* data, size_t size)
{
    const auto root = readDocument (data, size);
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase (rootTag))
        return false;

    // A token goes out in a header: one that deciphers to anything but the token alphabet (a file
    // from another computer, a damaged file) counts as signed out.
    const auto storedToken = decryptForDevice (readText (*root, "TokenEnc"));
    token = ServiceRequest::isValidBearerToken (storedToken) ? storedToken : juce::String();
    email = decryptForDevice (readText (*root, "EmailEnc"));
    periodEnd = readText (*root, "PeriodEnd");
    topUpUrl = readText (*root, "TopUpUrl", getPlanPageUrl());
    creditBalance = readInteger (*root, "CreditBalance", -1);
    subscriptionActive = root->getBoolAttribute ("SubActive", false);

    if (const auto cost = readInteger (*root, "GenerateCost", defaultGenerateCost); cost > 0)
        generateCost = cost;
    if (const auto cost = readInteger (*root, "RefineCost", defaultRefineCost); cost > 0)
        refineCost = cost;

    return true;
}

void AccountState::setPeriodEnd (const juce::String& newPeriodEnd)
{
    periodEnd = newPeriodEnd;
    save();
}

void AccountState::setTopUpUrl (const juce::String& newTopUpUrl)
{
    topUpUrl = newTopUpUrl;
}
