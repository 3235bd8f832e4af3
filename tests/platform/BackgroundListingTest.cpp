#include "platform/BackgroundListing.h"
#include "support/HangingFolderLister.h"
#include "support/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

struct Answer {
    QString path;
    FolderListing listing;
    bool onTheUserInterfaceThread = false;
};

/// Records each answer of a listing; waits for them as the event loop would.
class BackgroundListingTest : public ::testing::Test {
protected:
    void listen(BackgroundListing &listing)
    {
        QObject::connect(
            &listing, &BackgroundListing::finished,
            [this](const QString &path, const FolderListing &result) {
                answers.push_back({path, result, QThread::currentThread() == qApp->thread()});
            });
    }
    void waitForAnswers(const BackgroundListing &listing, size_t count)
    {
        while (answers.size() < count || listing.isBusy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    void TearDown() override
    {
        // Listings still held end now, before the lister goes.
        lister->release();
    }

    std::shared_ptr<HangingFolderLister> lister = std::make_shared<HangingFolderLister>();
    std::vector<Answer> answers;
};

TEST_F(BackgroundListingTest, AnswersOnTheUserInterfaceThread)
{
    TempFolder folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath("exams/today"));
    BackgroundListing listing(lister, 1h);
    listen(listing);
    listing.start(folder.path());
    EXPECT_TRUE(listing.isBusy());
    waitForAnswers(listing, 1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].path, folder.path());
    EXPECT_TRUE(answers[0].listing.ok);
    EXPECT_EQ(answers[0].listing.folders, QStringList{"exams"});
    EXPECT_TRUE(answers[0].onTheUserInterfaceThread);

    listing.start(folder.file("missing"));
    waitForAnswers(listing, 2);
    EXPECT_FALSE(answers[1].listing.ok);
    EXPECT_EQ(answers[1].listing.error, ENOENT);
}

// A share whose server is gone: the answer at the time limit is that it did not answer, and a
// listing that follows is not held up by it.
TEST_F(BackgroundListingTest, AFolderThatDoesNotAnswerInTimeIsGivenUp)
{
    TempFolder share, local;
    lister->hang(share.path());
    BackgroundListing listing(lister, 20ms);
    listen(listing);
    listing.start(share.path());
    lister->waitUntilHeld(share.path());
    waitForAnswers(listing, 1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].path, share.path());
    EXPECT_FALSE(answers[0].listing.ok);
    EXPECT_EQ(answers[0].listing.error, FolderListing::kNoAnswer);
    EXPECT_TRUE(answers[0].onTheUserInterfaceThread);
    EXPECT_FALSE(FolderListing::describe(FolderListing::kNoAnswer).isEmpty());

    listing.start(local.path());
    waitForAnswers(listing, 2);
    EXPECT_EQ(answers[1].path, local.path());
    EXPECT_TRUE(answers[1].listing.ok);
}

// The user moves on while a listing hangs: the later listing is the one answered.
TEST_F(BackgroundListingTest, ALaterListingReplacesOneUnderWay)
{
    TempFolder share, local;
    lister->hang(share.path());
    BackgroundListing listing(lister, 1h);
    listen(listing);
    listing.start(share.path());
    lister->waitUntilHeld(share.path());
    listing.start(local.path());
    waitForAnswers(listing, 1);
    lister->release();
    lister->waitUntilAnswered(1);
    QCoreApplication::processEvents();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].path, local.path());
}

// The window that asked may go while its listing hangs, and the station may end: neither
// waits for the listing, and its late answer reaches no one.
TEST_F(BackgroundListingTest, ListingsThatHangHoldNeitherTheWindowNorTheProcess)
{
    TempFolder share;
    lister->hang(share.path());
    {
        BackgroundListing listing(lister, 1h);
        listen(listing);
        listing.start(share.path());
        lister->waitUntilHeld(share.path());
    }
    lister->release();
    lister->waitUntilAnswered(1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(answers.empty());

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto hanging = std::make_shared<HangingFolderLister>();
            hanging->hang(share.path());
            BackgroundListing listing(hanging, 1h);
            listing.start(share.path());
            hanging->waitUntilHeld(share.path());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
