// The account file reader: any bytes in the account file (a file of another version or another
// computer, a damaged or hand-edited one), read from memory the way load() reads the file, so the
// user's own account file is never touched. Whatever text the guard in front of the XML reader lets
// through, that reader finishes on it and builds a tree within the guard's limits. A refused file
// changes nothing; an accepted one gives a token that may go out in a header (or none), costs above
// 0, and fields that are saved and read back unchanged.

#include "FuzzSupport.h"

#include "cloud/AccountState.h"
#include "cloud/ServiceRequest.h"

namespace
{
bool sameFields (const AccountState& a, const AccountState& b)
{
    return a.token == b.token && a.email == b.email && a.periodEnd == b.periodEnd && a.topUpUrl == b.topUpUrl
        && a.creditBalance.load() == b.creditBalance.load() && a.subscriptionActive.load() == b.subscriptionActive.load()
        && a.generateCost.load() == b.generateCost.load() && a.refineCost.load() == b.refineCost.load();
}

juce::String printable (const juce::String& text)
{
    juce::String result;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); c >= 0x20 && ! (c >= 0x7f && c <= 0x9f))
            result += juce::String::charToString (c);
    return result;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const AccountState fresh;

    // The guard in front of the XML reader keeps its promise on the tree that reader builds from
    // whatever it lets through (and the reader finishes: a slow input ends the run at its time limit).
    if (const auto document = AccountState::readDocument (data, size))
        fuzz::requireTreeWithinGuardLimits (*document);

    AccountState account;
    if (! account.loadFromBytes (data, size))
    {
        fuzz::require (sameFields (account, fresh), "a refused account file changes nothing");
        return 0;
    }

    fuzz::require (account.token.isEmpty() || ServiceRequest::isValidBearerToken (account.token),
                   "a token read from the file may go out in a header");
    fuzz::require (account.generateCost.load() > 0 && account.refineCost.load() > 0, "every cost is above 0");

    // The enciphered fields carry any printable text (a deciphered control character marks a damaged
    // field): the e-mail takes the period end's, the token the top-up address when it may go out in a
    // header. What the plug-in saves then reads back as the same fields.
    account.email = printable (account.periodEnd);
    if (ServiceRequest::isValidBearerToken (account.topUpUrl))
        account.token = account.topUpUrl;

    const auto text = account.toFileText();
    AccountState reread;
    fuzz::require (reread.loadFromBytes (text.toRawUTF8(), text.getNumBytesAsUTF8()), "a saved account file reads back");
    fuzz::require (sameFields (reread, account), "saving and reading the account changes no field");
    return 0;
}
