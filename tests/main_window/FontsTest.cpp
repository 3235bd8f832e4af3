/*
 * Checks that a fontconfig file is found beside the program only, that a configuration already
 * named in the environment survives the font set-up, and that the Japanese gothic family name is
 * substituted by IPAPGothic. The environment and Qt's substitution table belong to the whole
 * process, so these tests change state that other tests share.
 */
#include "main_window/Fonts.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Fonts, ConfigIsTakenFromBesideTheProgramOnly)
{
    TempFolder station;
    EXPECT_EQ(fontConfigBeside(station.path().toStdString()), "");
    const QString conf = station.write("fonts.conf", "<fontconfig/>");
    EXPECT_EQ(fontConfigBeside(station.path().toStdString()), conf.toStdString());
    QDir(station.path()).mkdir("sub");
    EXPECT_EQ(fontConfigBeside(station.file("sub").toStdString()), "");
    EXPECT_EQ(fontConfigBeside(""), "");
}

TEST(Fonts, AConfigChosenByTheUserIsKept)
{
    // qgetenv gives a null array for an unset variable, so the end can tell unset from empty and
    // put back either.
    const QByteArray saved = qgetenv("FONTCONFIG_FILE");
    qputenv("FONTCONFIG_FILE", "/etc/fonts/custom.conf");
    char name[] = "tavrelo";
    char *argv[] = {name, nullptr};
    prepareFontConfig(1, argv);
    EXPECT_EQ(qgetenv("FONTCONFIG_FILE"), "/etc/fonts/custom.conf");
    if (saved.isNull())
        qunsetenv("FONTCONFIG_FILE");
    else
        qputenv("FONTCONFIG_FILE", saved);
}

TEST(Fonts, WindowsGothicResolvesToAJapaneseGothic)
{
    installFontSubstitutions();
    const QStringList substitutes = QFont::substitutes(QStringLiteral("ＭＳ Ｐゴシック"));
    ASSERT_FALSE(substitutes.isEmpty());
    // Checked before the skip: the table entry can be tested where the font is missing, its
    // resolution cannot.
    EXPECT_EQ(substitutes.first().compare("IPAPGothic", Qt::CaseInsensitive), 0);
    if (!QFontDatabase::families().contains(QStringLiteral("IPAPGothic")))
        GTEST_SKIP() << "fonts-ipafont-gothic is not installed";
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("ＭＳ Ｐゴシック"))).family(), "IPAPGothic");
}

} // namespace
