#include "main_window/QtTranslations.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct StandardButtonCase {
    const char *name;
    QMessageBox::StandardButton button;
    const char *text;
};

void PrintTo(const StandardButtonCase &c, std::ostream *os)
{
    *os << c.name;
}

class QtTextsInJapanese : public ::testing::TestWithParam<StandardButtonCase> {};

// The save folder prompt's OK / Cancel come from Qt, beside the station's own "キャンセル".
TEST_P(QtTextsInJapanese, StandardButtonsOfADialog)
{
    QtJapaneseTexts texts;
    ASSERT_TRUE(texts.loaded()) << "Qt's translations (qt6-translations-l10n) are not installed";
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tavrelo"), QStringLiteral("本文"),
                    GetParam().button);
    ASSERT_NE(box.button(GetParam().button), nullptr);
    EXPECT_EQ(box.button(GetParam().button)->text(), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, QtTextsInJapanese,
    ::testing::Values(StandardButtonCase{"Ok", QMessageBox::Ok, "OK"},
                      StandardButtonCase{"Cancel", QMessageBox::Cancel, "キャンセル"},
                      StandardButtonCase{"Yes", QMessageBox::Yes, "はい(&Y)"},
                      StandardButtonCase{"No", QMessageBox::No, "いいえ(&N)"},
                      StandardButtonCase{"Close", QMessageBox::Close, "閉じる"}));

// A right click in a text box opens Qt's edit menu.
TEST(QtTextsInJapaneseMenu, TheTextBoxesEditMenu)
{
    QtJapaneseTexts texts;
    ASSERT_TRUE(texts.loaded());
    QLineEdit box;
    const std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
    QStringList shown;
    for (const QAction *action : menu->actions())
        if (!action->isSeparator())
            shown << action->text().section(QLatin1Char('\t'), 0, 0);
    EXPECT_FALSE(shown.isEmpty());
    for (const QString &text : shown)
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3}"))))
            << text.toStdString();
}

} // namespace
