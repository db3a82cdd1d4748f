// Loading and saving the account state: the account file, its lock and its enciphered fields.

#include "AccountState.h"

#include "AccountFileLock.h"
#include "CInteger.h"
#include "DeviceCipher.h"
#include "ServiceConfig.h"
#include "ServiceRequest.h"

namespace
{
constexpr const char* rootTag = "QX1ACCOUNT";

/** An account file is a few hundred bytes; anything far larger is not one. */
constexpr juce::int64 maxAccountFileBytes = 64 * 1024;

int readInteger (const juce::XmlElement& element, const char* name, int fallback)
{
    return element.hasAttribute (name) ? readCInteger (element.getStringAttribute (name)) : fallback;
}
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

    juce::XmlElement root (rootTag);
    root.setAttribute ("TokenEnc", encryptForDevice (token));
    root.setAttribute ("EmailEnc", encryptForDevice (email));
    root.setAttribute ("PeriodEnd", periodEnd);
    root.setAttribute ("TopUpUrl", topUpUrl);
    root.setAttribute ("CreditBalance", creditBalance.load());
    root.setAttribute ("SubActive", subscriptionActive.load() ? "1" : "0");
    root.setAttribute ("GenerateCost", generateCost.load());
    root.setAttribute ("RefineCost", refineCost.load());

    const auto text = root.toString();
    return replaceFilePrivately (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

bool AccountState::load()
{
    const auto file = getAccountFile();
    if (file == juce::File() || ! file.getParentDirectory().isDirectory())
        return false;

    const AccountFileLock lock (file.getParentDirectory(), lockTimeoutMs);
    if (! lock.isLocked() || ! file.existsAsFile() || file.getSize() > maxAccountFileBytes)
        return false;

    const auto root = juce::XmlDocument::parse (file);
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase (rootTag))
        return false;

    // A token goes out in a header: one that deciphers to anything but the token alphabet (a file
    // from another computer, a damaged file) counts as signed out.
    const auto storedToken = decryptForDevice (root->getStringAttribute ("TokenEnc"));
    token = ServiceRequest::isValidBearerToken (storedToken) ? storedToken : juce::String();
    email = decryptForDevice (root->getStringAttribute ("EmailEnc"));
    periodEnd = root->getStringAttribute ("PeriodEnd");
    topUpUrl = root->hasAttribute ("TopUpUrl") ? root->getStringAttribute ("TopUpUrl") : getPlanPageUrl();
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
