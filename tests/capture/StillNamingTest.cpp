/*
 * Pins how a still's file name is built from the clock text and a counter, and how the next
 * counter is read back from such a name.
 */
#include "capture/StillNaming.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

TEST(StillNamingParts, TimePartAndCounterFollowTheClockText)
{
    EXPECT_EQ(StillNaming::timePart("2024/05/01 09:05:07"), "090507");
    // The name of one counter.
    const QString clock = QStringLiteral("2024/05/01 09:05:07");
    // Two digits are a minimum width, not a limit: 7 is padded to 07, while 100 keeps all three.
    for (const auto &[counter, name] :
         {std::pair{0, "/a/090507_00.jpg"}, std::pair{7, "/a/090507_07.jpg"},
          std::pair{10, "/a/090507_10.jpg"}, std::pair{99, "/a/090507_99.jpg"},
          std::pair{100, "/a/090507_100.jpg"}})
        EXPECT_EQ(StillNaming::candidate(QStringLiteral("/a"), clock, counter),
                  QString::fromLatin1(name))
            << counter;
    // The two characters in front of ".jpg", read leniently.
    EXPECT_EQ(StillNaming::nextCounter("/a/090507_09.jpg"), 10);
    EXPECT_EQ(StillNaming::nextCounter("/a/090507_99.jpg"), 100);
    // Of 100 just the final 00 is read, so the result is 0 + 1, not 101.
    EXPECT_EQ(StillNaming::nextCounter("/a/090507_100.jpg"), 1);
}

} // namespace
