#include "capture/StillNaming.h"
#include "platform/FileSystem.h"
#include "support/PlantedEntry.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

QStringList counters(const QString &hhmmss, int from, int to)
{
    QStringList names;
    for (int n = from; n <= to; ++n)
        names << QStringLiteral("%1_%2.jpg").arg(hhmmss).arg(n, 2, 10, QLatin1Char('0'));
    return names;
}

struct StillNameCase {
    const char *label;
    QStringList existing;
    QString clock;
    QString folderSuffix; // appended to the folder text as typed
    QString expected;     // name after folder + "/"; empty: no free name
};

void PrintTo(const StillNameCase &c, std::ostream *os)
{
    *os << c.label;
}

class StillNameSearch : public ::testing::TestWithParam<StillNameCase> {};

TEST_P(StillNameSearch, TakesFirstFreeCounter)
{
    const StillNameCase &c = GetParam();
    TempFolder folder(c.existing);
    LocalFileSystem fileSystem;
    const QString typed = folder.path() + c.folderSuffix;
    const std::optional<QString> path = StillNaming::firstFreeStillPath(fileSystem, typed, c.clock);
    if (c.expected.isEmpty()) {
        EXPECT_FALSE(path.has_value()) << qPrintable(path.value_or(QString()));
    } else {
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(*path, typed + "/" + c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Counters, StillNameSearch,
    ::testing::Values(
        StillNameCase{"empty folder", {}, "2024/05/01 09:05:07", "", "090507_00.jpg"},
        StillNameCase{"00 to 04", counters("101530", 0, 4), "2024/05/14 10:15:30", "",
                      "101530_05.jpg"},
        StillNameCase{"00 and 02",
                      {"101530_00.jpg", "101530_02.jpg"},
                      "2024/05/14 10:15:30",
                      "",
                      "101530_01.jpg"},
        StillNameCase{"00 to 99", counters("101530", 0, 99), "2024/05/14 10:15:30", "",
                      "101530_100.jpg"},
        StillNameCase{"all 101", counters("101530", 0, 100), "2024/05/14 10:15:30", "", ""},
        StillNameCase{"other seconds do not count", counters("101529", 0, 3) << "101531_00.jpg",
                      "2024/05/14 10:15:30", "", "101530_00.jpg"},
        StillNameCase{"earlier day, same time",
                      {"100000_00.jpg"},
                      "2024/05/15 10:00:00",
                      "",
                      "100000_01.jpg"},
        StillNameCase{"folder ending in a separator",
                      {"235959_00.jpg"},
                      "2024/12/31 23:59:59",
                      "/",
                      "235959_01.jpg"}),
    [](const ::testing::TestParamInfo<StillNameCase> &info) {
        std::string name = info.param.label;
        for (char &ch : name)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// A name is free only when nothing at all is there: a link (also one to nowhere), a folder, a
// FIFO or a socket under a still's name make the search move on, as a file does.
TEST(StillNamingParts, AnythingUnderANameTakesIt)
{
    for (const PlantedEntry kind : kEveryPlantedEntry) {
        TempFolder folder;
        TempFolder elsewhere;
        const QString target = kind == PlantedEntry::LinkToNothing
                                   ? elsewhere.file("missing.jpg")
                                   : elsewhere.write("chart.db", "patient records");
        ASSERT_TRUE(plantEntry(kind, folder.file("101530_00.jpg"), target))
            << plantedEntryLabel(kind);
        LocalFileSystem fileSystem;
        EXPECT_EQ(StillNaming::firstFreeStillPath(fileSystem, folder.path(), "2024/05/14 10:15:30")
                      .value_or(QString()),
                  folder.file("101530_01.jpg"))
            << plantedEntryLabel(kind);
    }
}

/// Answers from a list of names and keeps every path it was asked about, as asked.
class ListedFolder final : public FileSystem {
public:
    explicit ListedFolder(const QStringList &names) : m_names(names.begin(), names.end()) {}
    bool folderExists(const QString &) override { return true; }
    bool fileExists(const QString &path) override
    {
        asked << path;
        return m_names.contains(path.section(QLatin1Char('/'), -1));
    }
    Result<> CreateFolder(const QString &) override { return Failure<>{}; }
    QStringList asked;

private:
    QSet<QString> m_names;
};

TEST(StillNamingParts, TimePartAndCounterFollowTheClockText)
{
    EXPECT_EQ(StillNaming::timePart("2024/05/01 09:05:07"), "090507");
    // The name of one counter: the search's first candidate when nothing is there.
    ListedFolder empty({});
    const QString clock = QStringLiteral("2024/05/01 09:05:07");
    for (const auto &[counter, name] :
         {std::pair{7, "/a/090507_07.jpg"}, std::pair{10, "/a/090507_10.jpg"},
          std::pair{99, "/a/090507_99.jpg"}, std::pair{100, "/a/090507_100.jpg"}})
        EXPECT_EQ(StillNaming::firstFreeStillPath(empty, QStringLiteral("/a"), clock, counter)
                      .value_or(QString()),
                  QString::fromLatin1(name))
            << counter;
    // The two characters in front of ".jpg", read leniently.
    EXPECT_EQ(StillNaming::nextCounter("/a/090507_09.jpg"), 10);
    EXPECT_EQ(StillNaming::nextCounter("/a/090507_99.jpg"), 100);
    EXPECT_EQ(StillNaming::nextCounter("/a/090507_100.jpg"), 1);
}

// The search asks about each name once, in the counters' order, up to the first free one; the
// names it was handed stay as they were asked, also across the step from two digits to three.
TEST(StillNamingParts, AsksEachNameOnceInOrder)
{
    const QString clock = "2024/05/14 10:15:30";
    const struct {
        int takenUpTo; // counters 00 up to this one exist
        QString expected;
    } cases[] = {{-1, "/s/101530_00.jpg"},
                 {98, "/s/101530_99.jpg"},
                 {99, "/s/101530_100.jpg"},
                 {100, QString()}};
    for (const auto &c : cases) {
        ListedFolder folder(counters("101530", 0, c.takenUpTo));
        const std::optional<QString> path =
            StillNaming::firstFreeStillPath(folder, QStringLiteral("/s"), clock);
        QStringList expectedAsked;
        for (int n = 0; n <= std::min(c.takenUpTo + 1, 100); ++n)
            expectedAsked << "/s/" + counters("101530", n, n).front();
        EXPECT_EQ(folder.asked, expectedAsked) << c.takenUpTo;
        EXPECT_EQ(path.value_or(QString()), c.expected) << c.takenUpTo;
    }
}

TEST(StillNamingParts, ResumesAfterANameTakenSinceTheSearch)
{
    TempFolder folder({"101530_00.jpg", "101530_02.jpg"});
    LocalFileSystem fileSystem;
    const QString clock = "2024/05/14 10:15:30";
    // 01 was free when searched, then another program took it: the search goes on after it.
    EXPECT_EQ(StillNaming::firstFreeStillPathAfter(fileSystem, folder.path(), clock,
                                                   folder.file("101530_01.jpg")),
              folder.file("101530_03.jpg"));
    // After 100 there is nothing left to try.
    EXPECT_FALSE(StillNaming::firstFreeStillPathAfter(fileSystem, folder.path(), clock,
                                                      folder.file("101530_100.jpg")));
}

} // namespace
