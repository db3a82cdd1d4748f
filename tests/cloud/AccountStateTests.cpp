// The account file: what load makes of stored files, what save writes, the lock between instances,
// and who may read the file.

#include <gtest/gtest.h>

#include "cloud/AccountFileLock.h"
#include "cloud/AccountState.h"
#include "cloud/DeviceCipher.h"
#include "cloud/ServiceConfig.h"
#include "support/ChildTestRun.h"
#include "support/OddFiles.h"
#include "support/TestHelpers.h"

#include <climits>
#include <thread>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace
{
// Checks how AccountState loads and saves the account file: what load makes of stored attributes
// and of odd or hostile files, what save writes and in what order, the lock that instances share
// while they read or write the file, and, off Windows, the permissions of the file and its folder.
// The fixture deletes the file before and after each test, so every test starts with no file.
// writeAccountFile puts raw text at the account path, and element builds a one-element document
// with an XML header and CRLF line ends. Markup that could hang the XML reader is read in a child
// process that is killed after a time limit, and the child reports figures back to its parent.
class AccountStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Deleting a default File would say nothing about the real path, so the path is checked
        // first.
        ASSERT_NE (getAccountFile(), juce::File());
        getAccountFile().deleteFile();
    }

    void TearDown() override { getAccountFile().deleteFile(); }

    // An ASSERT failing inside this void helper returns only from the helper, and the calling test
    // goes on to its checks.
    static void writeAccountFile (const juce::String& xml)
    {
        ASSERT_TRUE (getAccountFile().getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (getAccountFile().replaceWithText (xml));
    }

    // element ("CreditBalance=\"12\"") gives the XML header line, then <QX1ACCOUNT
    // CreditBalance="12"/>, each ended by CRLF.
    static juce::String element (const juce::String& attributes, const juce::String& tag = "QX1ACCOUNT")
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + tag + " " + attributes + "/>\r\n";
    }
};

#if ! JUCE_WINDOWS
// Returns only the permission bits, or -1 if stat fails, so a missing file can never match 0600.
int modeOf (const juce::File& f)
{
    struct stat st {};
    if (::stat (f.getFullPathName().toRawUTF8(), &st) != 0)
        return -1;
    return (int) (st.st_mode & 0777);
}
#endif
} // namespace

TEST_F (AccountStateTest, StartsSignedOutWithDefaults)
{
    AccountState account;
    EXPECT_EQ (account.token, "");
    // A balance of -1 stands for not yet known, as opposed to a known zero.
    EXPECT_EQ (account.creditBalance.load(), -1);
    EXPECT_EQ (account.generateCost.load(), 5);
    EXPECT_EQ (account.refineCost.load(), 2);
    EXPECT_EQ (account.topUpUrl, getPlanPageUrl());
    EXPECT_TRUE (getPlanPageUrl().startsWith ("https://"));
    EXPECT_TRUE (getPlanPageUrl().endsWith ("/gild-pass.html"));

    EXPECT_EQ (getAccountFile().getFileName(), "VE-1.account");
    EXPECT_EQ (getAccountFile().getParentDirectory().getFileName(), "VORN AUDIO");
}

TEST_F (AccountStateTest, LoadTable)
{
    // Encrypted for this device, so load can decrypt them.
    const auto token = encryptForDevice ("tok_file_1");
    const auto email = encryptForDevice ("user@example.com");

    struct Case
    {
        const char* name;
        juce::String xml;
        bool loads;
        juce::String token, email, periodEnd;
        bool planPage;
        int balance;
        bool subscription;
        int generateCost, refineCost;
    };

    // Before each load the state holds token "old", balance 77, subscription on and costs 9 and 8.
    const std::vector<Case> cases = {
        { "all attributes",
          element ("TokenEnc=\"" + token + "\" EmailEnc=\"" + email + "\" PeriodEnd=\"2027-01-31\" TopUpUrl=\"https://shop.example/top\" "
                   "CreditBalance=\"42\" SubActive=\"1\" GenerateCost=\"6\" RefineCost=\"3\""),
          true, "tok_file_1", "user@example.com", "2027-01-31", false, 42, true, 6, 3 },
        { "tag in lower case", element ("CreditBalance=\"12\"", "qx1account"), true, "", "", "", true, 12, false, 5, 2 },
        { "another tag is ignored", element ("CreditBalance=\"12\"", "QX1SETTINGS"), false, "old", "", "", true, 77, true, 9, 8 },
        { "costs of 0 and below keep the values held", element ("GenerateCost=\"0\" RefineCost=\"-4\""), true, "", "", "", true, -1, false, 9, 8 },
        { "CreditBalance abc", element ("CreditBalance=\"abc\""), true, "", "", "", true, 0, false, 5, 2 },
        { "CreditBalance read like atoi", element ("CreditBalance=\"  +31 credits\""), true, "", "", "", true, 31, false, 5, 2 },
        { "CreditBalance beyond int", element ("CreditBalance=\"99999999999\""), true, "", "", "", true, INT_MAX, false, 5, 2 },
        { "nothing stored", element (""), true, "", "", "", true, -1, false, 5, 2 },
        { "SubActive true", element ("SubActive=\"true\""), true, "", "", "", true, -1, true, 5, 2 },
        { "SubActive yes with blanks", element ("SubActive=\"  yes\""), true, "", "", "", true, -1, true, 5, 2 },
        { "SubActive T", element ("SubActive=\"T\""), true, "", "", "", true, -1, true, 5, 2 },
        { "SubActive 0", element ("SubActive=\"0\""), true, "", "", "", true, -1, false, 5, 2 },
        { "SubActive false", element ("SubActive=\"false\""), true, "", "", "", true, -1, false, 5, 2 },
        { "SubActive empty", element ("SubActive=\"\""), true, "", "", "", true, -1, false, 5, 2 },
        { "token of another computer", element ("TokenEnc=\"" + encryptForDevice ("tok_file_1", "0123456789abcdef") + "\" EmailEnc=\"" + email + "\""),
          true, "", "user@example.com", "", true, -1, false, 5, 2 },
        { "token outside the header alphabet", element ("TokenEnc=\"" + encryptForDevice ("tok x") + "\""),
          true, "", "", "", true, -1, false, 5, 2 },
        { "not XML", "\x01\x02garbage<<", false, "old", "", "", true, 77, true, 9, 8 },
        // Markup the file is never written with: the framework's reader would run without end on the
        // first, read another file for the second, and give bytes that are no UTF-8 for the third.
        { "a processing instruction in the element's text",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<QX1ACCOUNT CreditBalance=\"12\"><?x?>p</QX1ACCOUNT>\r\n",
          false, "old", "", "", true, 77, true, 9, 8 },
        { "an entity from a document type",
          "<?xml version=\"1.0\"?>\n<!DOCTYPE QX1ACCOUNT [<!ENTITY e SYSTEM \"VE-1.account\">]>\n<QX1ACCOUNT PeriodEnd=\"&e;\"/>",
          false, "old", "", "", true, 77, true, 9, 8 },
        { "a character reference beyond Unicode", element ("PeriodEnd=\"&#3628395;\" CreditBalance=\"12\""),
          false, "old", "", "", true, 77, true, 9, 8 },
        { "the references the file is written with",
          element ("PeriodEnd=\"a &amp; &lt;b&gt; &quot;q&quot; &apos;x&apos;&#10;&#x21;\" CreditBalance=\"12\""),
          true, "", "", "a & <b> \"q\" 'x'\n!", true, 12, false, 5, 2 },
        { "empty file", "", false, "old", "", "", true, 77, true, 9, 8 },
    };

    // A file that loads replaces every field and falls back to the defaults for missing
    // attributes, except that costs of zero or below keep the values held. A file that fails to
    // load leaves the preset values untouched. The balance is read like atoi: "  +31 credits"
    // gives 31, "abc" gives 0, and 99999999999 is clamped to INT_MAX. SubActive is true for "1",
    // "true", "  yes" and "T". The tag is matched without regard to case. A token that does not
    // decrypt, or that holds a character not allowed in a header, clears only the token.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeAccountFile (c.xml);

        AccountState account;
        account.token = "old";
        account.creditBalance = 77;
        account.subscriptionActive = true;
        account.generateCost = 9;
        account.refineCost = 8;

        // The preset values differ from every default, so each field shows whether load wrote it.
        EXPECT_EQ (account.load(), c.loads);
        EXPECT_EQ (account.token, c.token);
        EXPECT_EQ (account.email, c.email);
        EXPECT_EQ (account.periodEnd, c.periodEnd);
        // Only the first row stores its own top-up URL; every other row expects the plan page.
        EXPECT_EQ (account.topUpUrl, c.planPage ? getPlanPageUrl() : juce::String ("https://shop.example/top"));
        EXPECT_EQ (account.creditBalance.load(), c.balance);
        EXPECT_EQ (account.subscriptionActive.load(), c.subscription);
        EXPECT_EQ (account.generateCost.load(), c.generateCost);
        EXPECT_EQ (account.refineCost.load(), c.refineCost);
    }
}

TEST_F (AccountStateTest, AFileThatIsNoRegularFileOrHugeIsUnreadableAndTheLockIsFreeAtOnce)
{
    const auto file = getAccountFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());

    for (const auto& odd : testing_support::oddFiles())
    {
        SCOPED_TRACE (odd.what);
        // Each odd kind of file holds a valid element, so only the kind of file can make load
        // fail.
        ASSERT_TRUE (odd.make (file, element ("CreditBalance=\"12\"")));

        AccountState account;
        account.creditBalance = 77;
        bool loaded = true;
        const auto call = testing_support::callWithinLimits ([&] { loaded = account.load(); }, 5000, file);

        // Unreadable: the state keeps its values.
        EXPECT_LT (call.seconds, 1.0);
        // 64 << 20 is 64 MiB, so load must not read a huge file into memory.
        EXPECT_LT (call.memoryGrowth, 64 << 20);
        EXPECT_FALSE (loaded);
        EXPECT_EQ (account.creditBalance.load(), 77);
        EXPECT_EQ (account.token, "");

        // The lock is free: another instance saves, and the next load reads what it saved.
        AccountState other;
        other.creditBalance = 5;
        // The save succeeds right after the failed load, so the load released the lock; it also
        // replaces the odd file, which the next load reads back as 5.
        EXPECT_TRUE (other.save());
        AccountState next;
        EXPECT_TRUE (next.load());
        EXPECT_EQ (next.creditBalance.load(), 5);
    }

   #if ! JUCE_WINDOWS   // a link needs extra rights there
    // A link to a regular account file reads as that file does.
    const auto target = file.getSiblingFile ("elsewhere.account");
    ASSERT_TRUE (target.replaceWithText (element ("CreditBalance=\"12\"")));
    // The link stays at the account path after the test, and TearDown deletes it.
    ASSERT_TRUE (testing_support::makeLink (file, target));
    AccountState linked;
    EXPECT_TRUE (linked.load());
    EXPECT_EQ (linked.creditBalance.load(), 12);
    target.deleteFile();
   #endif
}

TEST_F (AccountStateTest, AFileNestedFarDeeperThanTheElementIsIgnoredAtOnce)
{
    struct Case
    {
        const char* what;
        juce::String xml;
        bool loads;
    };

    const auto head = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<QX1ACCOUNT CreditBalance=\"12\">");
    const Case cases[] = {
        { "20,000 elements deep, never closed", head + juce::String::repeatedString ("<a>", 20000), false },
        { "9,000 elements deep", head + juce::String::repeatedString ("<a>", 9000) + juce::String::repeatedString ("</a>", 9000) + "</QX1ACCOUNT>", false },
        { "children a few levels deep", head + juce::String::repeatedString ("<a x=\"1\">", 10) + juce::String::repeatedString ("</a>", 10) + "</QX1ACCOUNT>", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeAccountFile (c.xml);

        AccountState account;
        // loaded starts out opposite to the expected value, so the check only passes if load
        // really returned.
        bool loaded = ! c.loads;
        const auto call = testing_support::callWithinLimits ([&] { loaded = account.load(); });

        EXPECT_LT (call.seconds, 1.0);
        EXPECT_EQ (loaded, c.loads);
        // Only a file that loads sets the balance to 12; a refused file keeps the -1 default.
        EXPECT_EQ (account.creditBalance.load(), c.loads ? 12 : -1);
    }
}

// Run only as a child process of the test below: puts the input file's bytes in the account file and
// reads it as the start-up job does, then reports what was read.
TEST (AccountStateChildProcess, DISABLED_LoadsTheAccountFile)
{
    // The DISABLED_ prefix keeps this test out of normal runs; the parent starts it by name in a
    // child process.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (testing_support::childInput().loadFileAsData (bytes));
    ASSERT_TRUE (getAccountFile().getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (getAccountFile().replaceWithData (bytes.getData(), bytes.getSize()));

    AccountState account;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const bool loaded = account.load();
    testing_support::reportToParent ("loadSeconds", juce::String ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0));
    testing_support::reportToParent ("loaded", loaded ? "1" : "0");
    // creditBalance is reported last, so the parent takes its presence as proof that the child
    // reached the end.
    testing_support::reportToParent ("creditBalance", juce::String (account.creditBalance.load()));
}

TEST_F (AccountStateTest, OverlongMarkupIsRefusedAtOnce)
{
    // Overlong UTF-8 forms are markup to a lenient decoder (C0 BC "<", C0 BE ">", C0 A6 "&") but no
    // UTF-8: a file holding them is not an account file. Each file is read in a child process that is
    // killed when it runs too long, since the framework's reader would run for good on the first.
    const std::string lt = "\xc0\xbc", gt = "\xc0\xbe";
    // Every level closed again, so that a reader that took the bytes for tags would read the file.
    const auto levels = (size_t) (64 * 1024 - 100) / 11;
    // Each opening level is 5 bytes and each closing level 6, so 11 bytes a level: (65536 - 100) /
    // 11 = 5948 levels, or 65428 bytes plus the outer element, just under 64 KB.
    const auto deep = "<QX1ACCOUNT CreditBalance=\"12\">" + testing_support::repeatedBytes (lt + "a" + gt, levels)
                    + testing_support::repeatedBytes (lt + "/a" + gt, levels) + "</QX1ACCOUNT>";

    struct Case
    {
        const char* what;
        std::string bytes;
    };

    const Case cases[] = {
        { "an overlong processing instruction in text", "<QX1>" + lt + "?x?>b</QX1>" },
        { "an overlong document type whose entity is an element",
          lt + "!DOCTYPE QX1ACCOUNT [" + lt + "!ENTITY e \"" + lt + "Child/" + gt + "\"" + gt + "]" + gt
              + "<QX1ACCOUNT CreditBalance=\"12\">\xc0\xa6" "e;</QX1ACCOUNT>" },
        { "thousands of levels of overlong tags, in 64 KB", deep },
    };

    const auto input = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ve1-account", ".bin");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Every input must stay under 64 KB, the size the deep case was built to fill.
        ASSERT_LT (c.bytes.size(), (size_t) 64 * 1024);
        ASSERT_TRUE (input.replaceWithData (c.bytes.data(), c.bytes.size()));

        // The child is killed after 30000 ms, so a reader that never ends fails this test instead
        // of hanging the run.
        const auto run = testing_support::runChildTest ("AccountStateChildProcess.DISABLED_LoadsTheAccountFile", input, 30000);
        const auto ended = run.ranToItsLastFigure ("creditBalance");
        EXPECT_TRUE (ended);
        // A child that was killed or crashed left no figures, so the checks that read them are
        // skipped.
        if (! ended)
            continue;

        EXPECT_LT (run.figure ("loadSeconds"), 1.0);
        EXPECT_EQ (run.figure ("loaded"), 0.0);
        EXPECT_EQ (run.figure ("creditBalance"), -1.0);
    }

    input.deleteFile();
    // The child leaves its figures in a sibling file with .figures added to the name, and that
    // file is removed too.
    input.getSiblingFile (input.getFileName() + ".figures").deleteFile();
}

TEST_F (AccountStateTest, SavesTheElementAndReadsItBack)
{
    AccountState saved;
    saved.token = "tok_saved-1.x";
    saved.email = "someone@example.com";
    saved.periodEnd = "2027-02-28T00:00:00Z";
    saved.topUpUrl = "https://shop.example/credits";
    saved.creditBalance = 120;
    saved.subscriptionActive = true;
    saved.generateCost = 4;
    saved.refineCost = 1;
    ASSERT_TRUE (saved.save());

    const auto text = getAccountFile().loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    // Once every CRLF is removed no newline is left, so the file uses only CRLF line ends.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    const auto xml = juce::XmlDocument::parse (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "QX1ACCOUNT");

    // Attribute order is part of the format: secrets first, then the plain fields and the figures.
    const juce::StringArray expectedOrder { "TokenEnc", "EmailEnc", "PeriodEnd", "TopUpUrl", "CreditBalance", "SubActive", "GenerateCost", "RefineCost" };
    juce::StringArray order;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        order.add (xml->getAttributeName (i));
    EXPECT_EQ (order, expectedOrder);

    // The secrets are not in the file in clear.
    EXPECT_FALSE (text.contains ("tok_saved"));
    EXPECT_FALSE (text.contains ("someone@"));
    // The stored value equals a fresh encryption of the same token, so for one device the same
    // input always gives the same output.
    EXPECT_EQ (xml->getStringAttribute ("TokenEnc"), encryptForDevice ("tok_saved-1.x"));
    EXPECT_EQ (xml->getStringAttribute ("CreditBalance"), "120");
    EXPECT_EQ (xml->getStringAttribute ("SubActive"), "1");

    AccountState loaded;
    ASSERT_TRUE (loaded.load());
    EXPECT_EQ (loaded.token, saved.token);
    EXPECT_EQ (loaded.email, saved.email);
    EXPECT_EQ (loaded.periodEnd, saved.periodEnd);
    EXPECT_EQ (loaded.topUpUrl, saved.topUpUrl);
    EXPECT_EQ (loaded.creditBalance.load(), 120);
    EXPECT_TRUE (loaded.subscriptionActive.load());
    EXPECT_EQ (loaded.generateCost.load(), 4);
    EXPECT_EQ (loaded.refineCost.load(), 1);
}

TEST_F (AccountStateTest, ASignedOutSaveWritesEmptySecrets)
{
    AccountState account;
    ASSERT_TRUE (account.save());

    const auto xml = juce::XmlDocument::parse (getAccountFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasAttribute ("TokenEnc"));
    EXPECT_TRUE (xml->hasAttribute ("EmailEnc"));
    // The fallback "x" tells a missing attribute apart from an empty one: both must be present and
    // empty.
    EXPECT_EQ (xml->getStringAttribute ("TokenEnc", "x"), "");
    EXPECT_EQ (xml->getStringAttribute ("EmailEnc", "x"), "");
    EXPECT_EQ (xml->getStringAttribute ("CreditBalance"), "-1");
    EXPECT_EQ (xml->getStringAttribute ("SubActive"), "0");

    AccountState loaded;
    loaded.token = "old";
    ASSERT_TRUE (loaded.load());
    // Loading an empty TokenEnc clears a token held in memory.
    EXPECT_EQ (loaded.token, "");
}

TEST_F (AccountStateTest, SetPeriodEndSavesAndSetTopUpUrlDoesNot)
{
    AccountState account;
    account.setTopUpUrl ("https://shop.example/a");
    EXPECT_EQ (account.topUpUrl, "https://shop.example/a");
    // setTopUpUrl changes only memory, since no file exists yet.
    EXPECT_FALSE (getAccountFile().exists());

    // setPeriodEnd saves the whole state, so the top-up URL set earlier reaches the file as well.
    account.setPeriodEnd ("2027-03-01");
    AccountState loaded;
    ASSERT_TRUE (loaded.load());
    EXPECT_EQ (loaded.periodEnd, "2027-03-01");
    EXPECT_EQ (loaded.topUpUrl, "https://shop.example/a");
}

TEST_F (AccountStateTest, ALockHeldElsewhereStopsLoadAndSave)
{
    AccountState stored;
    stored.token = "tok_before";
    stored.creditBalance = 5;
    ASSERT_TRUE (stored.save());
    const auto bytesBefore = getAccountFile().loadFileAsString();

    {
        // Another instance holds the lock longer than the 1500 ms wait.
        const AccountFileLock elsewhere (getAccountFile().getParentDirectory(), 0);
        ASSERT_TRUE (elsewhere.isLocked());

        AccountState account;
        account.token = "tok_after";
        account.creditBalance = 99;

        const auto started = juce::Time::getMillisecondCounter();
        EXPECT_FALSE (account.save());
        const auto waited = juce::Time::getMillisecondCounter() - started;
        // Save waits about 1500 ms for the lock and then gives up; the bounds of 1400 and 3000 ms
        // allow for timer slack.
        EXPECT_GE (waited, 1400u);
        EXPECT_LT (waited, 3000u);
        // A save that failed leaves the file's bytes exactly as they were.
        EXPECT_EQ (getAccountFile().loadFileAsString(), bytesBefore);

        EXPECT_FALSE (account.load());
        // A load that fails changes nothing in memory.
        EXPECT_EQ (account.token, "tok_after");
        EXPECT_EQ (account.creditBalance.load(), 99);
    }

    // Released: the next load reads the file.
    AccountState account;
    ASSERT_TRUE (account.load());
    EXPECT_EQ (account.token, "tok_before");
}

TEST_F (AccountStateTest, ALockReleasedWithinTheWaitLetsSaveThrough)
{
    auto elsewhere = std::make_unique<AccountFileLock> (getAccountFile().getParentDirectory(), 0);
    ASSERT_TRUE (elsewhere->isLocked());

    // The lock is released after 300 ms, within save's wait, so save must get through instead of
    // failing.
    std::thread other ([&elsewhere] { juce::Thread::sleep (300); elsewhere.reset(); });

    AccountState account;
    account.creditBalance = 3;
    EXPECT_TRUE (account.save());
    // The join comes before the file check and ensures the thread has finished with elsewhere.
    other.join();
    EXPECT_TRUE (getAccountFile().existsAsFile());
}

#if ! JUCE_WINDOWS
TEST_F (AccountStateTest, FileAndFolderAreTheOwnersOnly)
{
    // The folder may already exist with the usual permissions (the presets live below it).
    const auto folder = getAccountFile().getParentDirectory();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ::chmod (folder.getFullPathName().toRawUTF8(), 0755);

    AccountState account;
    account.token = "tok_mode";
    ASSERT_TRUE (account.save());
    EXPECT_EQ (modeOf (getAccountFile()), 0600);
    EXPECT_EQ (modeOf (folder), 0700);

    // Saved again over an existing file that had wider permissions.
    ::chmod (getAccountFile().getFullPathName().toRawUTF8(), 0644);
    ASSERT_TRUE (account.save());
    EXPECT_EQ (modeOf (getAccountFile()), 0600);

    // No temporary file is left beside it.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*.tmp*"), 0);
}
#endif
