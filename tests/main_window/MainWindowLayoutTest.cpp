#include "capture/VideoCap.h"
#include "main_window/Fonts.h"
#include "support/Controls.h"
#include "support/MainWindowAccess.h"
#include "support/MainWindowFixture.h"

#include <QAccessible>
#include <QCheckBox>
#include <QFontInfo>
#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

namespace {

struct ControlCase {
    const char *name;
    // The place below is relative to this parent, so the two belong together: the same numbers
    // under another frame would put the control elsewhere in the window.
    const char *group; // objectName of the parent; "Tavrelo_main" for the window itself
    QRect place;
    // An empty string is not null: Text9 is given as "" and must be empty, while Picture6 is given
    // as {} and its text is left alone.
    QString text; // null: not checked
    bool enabled = true;
};

void PrintTo(const ControlCase &c, std::ostream *os)
{
    *os << c.name;
}

QString textOf(const QWidget *w)
{
    if (auto *l = qobject_cast<const QLabel *>(w))
        return l->text();
    if (auto *e = qobject_cast<const QLineEdit *>(w))
        return e->text();
    // The base class covers push buttons and check boxes alike.
    if (auto *b = qobject_cast<const QAbstractButton *>(w))
        return b->text();
    return {};
}

class LayoutFixture : public MainWindowFixture {
protected:
    // The layout as built, before the start-up assigns the settings.
    LayoutFixture() : built(platform, paths) {}
    // Searches children at any depth and gives null when nothing matches. A name like "Label1(1)"
    // is one literal string; the number in brackets has no meaning to the search.
    QWidget *find(const char *name) const
    {
        return built.findChild<QWidget *>(QString::fromLatin1(name));
    }
    // Constructed after the base class, whose platform and paths it is given, and destroyed before
    // them.
    Tavrelo_main built;
};

// The fixture is already a GoogleTest test class, so only the parameter interface is added;
// TestWithParam would bring in a second test base.
class ControlPlaces : public LayoutFixture, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlPlaces, StandsWhereTheWindowWasDesigned)
{
    const ControlCase &c = GetParam();
    QWidget *w = find(c.name);
    // Stops the test for a misspelt or removed control before the pointer is used.
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->geometry(), c.place);
    ASSERT_NE(w->parentWidget(), nullptr);
    EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(c.group));
    if (!c.text.isNull()) {
        EXPECT_EQ(textOf(w), c.text);
    }
    // Qt reports a widget as disabled when a parent is, so a disabled frame would show up here in
    // each of its controls.
    EXPECT_EQ(w->isEnabled(), c.enabled);
}

// Some places overlap: within Picture4, Label6 covers x from 64 to 92 while Text1 starts at 76. Qt
// draws later siblings over earlier ones, so the order in which these controls are created affects
// what is seen. All must fit the 654 by 321 window; Text4, the lowest, ends at 298 + 20 = 318.
INSTANTIATE_TEST_SUITE_P(
    Table, ControlPlaces,
    ::testing::Values(ControlCase{"Picture6", "Tavrelo_main", {4, 2, 319, 49}, {}},
                      ControlCase{"Label1(1)", "Picture6", {2, 0, 35, 15}, "ID番号"},
                      ControlCase{"Text3", "Picture6", {0, 16, 117, 28}, "Text3"},
                      ControlCase{"Text12", "Picture6", {118, 0, 49, 14}, "患者氏名"},
                      ControlCase{"Text8", "Picture6", {118, 16, 197, 28}, "Text8", false},
                      ControlCase{"Picture2", "Tavrelo_main", {328, 0, 321, 45}, {}},
                      ControlCase{"Label2(1)", "Picture2", {2, 2, 73, 17}, "検査日時"},
                      ControlCase{"Text9", "Picture2", {76, 2, 201, 18}, "", false},
                      ControlCase{"Label5", "Picture2", {20, 22, 55, 17}, "保存先"},
                      ControlCase{"Text5", "Picture2", {76, 22, 201, 18}, "Text5"},
                      ControlCase{"Command10", "Picture2", {278, 22, 39, 17}, "参照"},
                      ControlCase{"Picture1", "Tavrelo_main", {328, 92, 323, 21}, {}},
                      ControlCase{"Check7", "Picture1", {4, -2, 122, 22}, "静止画クリップ表示"},
                      ControlCase{"Check2", "Picture1", {130, 2, 115, 15}, "終了時ＫＶＴ表示"},
                      ControlCase{"Check6", "Picture1", {260, -2, 50, 22}, "silent"},
                      ControlCase{"Picture3", "Tavrelo_main", {328, 116, 323, 23}, {}},
                      ControlCase{"Check1", "Picture3", {6, -2, 81, 25}, "連写モード"},
                      ControlCase{"Label3", "Picture3", {138, 4, 63, 11}, "FrameRate"},
                      ControlCase{"Text2", "Picture3", {194, 2, 25, 18}, "Text2"},
                      ControlCase{"Label7", "Picture3", {226, 4, 89, 11}, "コマ/秒(１～30）"},
                      ControlCase{"Picture4", "Tavrelo_main", {328, 142, 323, 49}, {}},
                      ControlCase{"Label1(0)", "Picture4", {2, 6, 59, 13}, "ビデオ設定"},
                      ControlCase{"Label6", "Picture4", {64, 6, 29, 19}, "横"},
                      ControlCase{"Text1", "Picture4", {76, 2, 33, 18}, "Text1", false},
                      ControlCase{"Label8", "Picture4", {116, 6, 25, 11}, "高"},
                      ControlCase{"Text10", "Picture4", {128, 2, 33, 19}, "Text10", false},
                      ControlCase{"Label4", "Picture4", {164, 6, 25, 13}, "時間"},
                      ControlCase{"Text11", "Picture4", {190, 2, 39, 19}, "Text11"},
                      ControlCase{"Label9", "Picture4", {236, 6, 29, 19}, "画質"},
                      ControlCase{"List1", "Picture4", {262, 4, 53, 16}, {}},
                      ControlCase{"Command3", "Picture4", {2, 24, 97, 21}, "Video_format"},
                      ControlCase{"Command4", "Picture4", {100, 24, 117, 21}, "Video_Source"},
                      ControlCase{"Command11", "Picture4", {218, 24, 101, 21}, "Compression"},
                      ControlCase{"VideoCap1", "Tavrelo_main", {4, 56, 320, 240}, {}},
                      ControlCase{"Command1", "Tavrelo_main", {330, 192, 159, 71}, "動画取込"},
                      ControlCase{"Command7", "Tavrelo_main", {490, 192, 161, 71}, "静止画取込"},
                      ControlCase{"Command6", "Tavrelo_main", {330, 264, 322, 35}, "終了"},
                      ControlCase{"Text4", "Tavrelo_main", {4, 298, 648, 20}, "Status"}));

TEST_F(LayoutFixture, WindowIsAFixedSizeWindowWithCloseBoxOnly)
{
    EXPECT_EQ(built.size(), QSize(654, 321));
    EXPECT_EQ(built.minimumSize(), QSize(654, 321));
    EXPECT_EQ(built.maximumSize(), QSize(654, 321));
    const Qt::WindowFlags flags = built.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(built.windowTitle(), "Tavrelo (Sample Clinic) https://clinic.example.org/");
    EXPECT_FALSE(built.windowIcon().isNull());
    EXPECT_EQ(loadedWindowsOf(built).count(), 1);
}

TEST_F(LayoutFixture, WindowIconHasPixels)
{
    // A QIcon made from a path that names nothing is not null: ask for real sizes and pixels.
    const QIcon icon = built.windowIcon();
    ASSERT_FALSE(icon.availableSizes().isEmpty());
    const QImage image = icon.pixmap(QSize(32, 32)).toImage();
    ASSERT_FALSE(image.isNull());
    bool drawn = false;
    // Looks for one pixel that is not fully transparent and differs from the top left corner, and
    // stops at the first. A blank or single-coloured picture has none.
    for (int y = 0; y < image.height() && !drawn; ++y)
        for (int x = 0; x < image.width() && !drawn; ++x)
            drawn = qAlpha(image.pixel(x, y)) > 0 && image.pixel(x, y) != image.pixel(0, 0);
    EXPECT_TRUE(drawn) << "the icon is one flat colour";
}

TEST_F(LayoutFixture, FontsFollowTheDesign)
{
    for (const char *name : {"Text3", "Text8"}) {
        const QFont font = find(name)->font();
        // QFont::family gives the name that was asked for, not the font it resolves to, so this
        // holds on machines without that font.
        EXPECT_EQ(font.family(), "ＭＳ Ｐゴシック") << name;
        EXPECT_DOUBLE_EQ(font.pointSizeF(), 14.25) << name;
        EXPECT_TRUE(font.bold()) << name;
    }
    for (const char *name :
         {"Command1", "Command7", "Command6", "Command3", "Command4", "Command11"}) {
        const QFont font = find(name)->font();
        EXPECT_EQ(font.family(), "ＭＳ Ｐゴシック") << name;
        EXPECT_DOUBLE_EQ(font.pointSizeF(), 9) << name;
        EXPECT_TRUE(font.bold()) << name;
    }
    // These controls set no font of their own and must take over the window's.
    for (const char *name : {"Command10", "Text5", "Label5", "Check1", "List1"})
        EXPECT_EQ(find(name)->font(), built.font()) << name;
    // The status line's font is the window's, maybe laid out without shaping.
    QFont status = find("Text4")->font();
    // Levelling the style strategy on a copy leaves every other font attribute to be compared.
    status.setStyleStrategy(built.font().styleStrategy());
    EXPECT_EQ(status, built.font());
}

// The status line shows a saved still's message pixel for pixel as a box in the window's font
// shows it, whether that font is the station's gothic (drawn without shaping) or one that kerns
// and joins Latin letters (shaped as usual).
class StatusLineLook : public MainWindowFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(StatusLineLook, IsThatOfAShapedBox)
{
    if (GetParam())
        installFontSubstitutions();
    Tavrelo_main built(platform, paths);
    auto *status = built.findChild<QLineEdit *>("Text4");
    QLineEdit shaped(&built);
    shaped.setGeometry(status->geometry());
    shaped.setPalette(status->palette());
    shaped.setReadOnly(true);
    built.show();
    // IPA's gothic comes with the station's set-up.
    if (GetParam()) {
        EXPECT_TRUE(status->font().styleStrategy() & QFont::PreferNoShaping)
            << qPrintable(QFontInfo(status->font()).family());
    }
    for (const QString &text :
         {QStringLiteral("/home/kvn/gazou/090507_07.jpgを保存しました。00"),
          QStringLiteral("/home/kvn/画像 2024/235959_100.jpgを保存しました。21"),
          QStringLiteral("/mnt/AVA/To Wa/office files/Td/101530_05.jpgを保存しました。10")}) {
        status->setText(text);
        shaped.setText(text);
        // Pixels compared, whatever the format: the status line, which fills its background,
        // grabs without an alpha channel.
        const QImage a = status->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage b = shaped.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(a.isNull());
        EXPECT_TRUE(a == b) << qPrintable(text);
    }
    if (GetParam()) {
        for (const QString &family : QFont::substitutions())
            QFont::removeSubstitutions(family);
    }
}

INSTANTIATE_TEST_SUITE_P(Fonts, StatusLineLook, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, and they must be unique.
                             return std::string(info.param ? "StationGothic" : "PlainFontconfig");
                         });

TEST_F(LayoutFixture, HeadersAndStatusLineCarryTheirColours)
{
    const QColor blue(128, 128, 255);
    // A label paints its background colour only when this is set, so the colours below would be
    // invisible without it.
    for (const char *name : {"Label1(1)", "Label5", "Label2(1)", "Label1(0)"})
        EXPECT_TRUE(find(name)->autoFillBackground()) << name;
    EXPECT_EQ(find("Label1(1)")->palette().color(QPalette::Window), blue);
    EXPECT_EQ(find("Label1(1)")->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(find("Label5")->palette().color(QPalette::Window), blue);
    EXPECT_EQ(find("Label5")->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(find("Label2(1)")->palette().color(QPalette::Window), blue);
    // Measured against the window's own palette and not a fixed colour, since this one follows the
    // desktop theme.
    EXPECT_EQ(find("Label2(1)")->palette().color(QPalette::WindowText),
              built.palette().color(QPalette::HighlightedText));
    // Text boxes paint with Base and Text where labels use Window and WindowText, hence the other
    // roles here.
    EXPECT_EQ(find("Text12")->palette().color(QPalette::Base), blue);
    EXPECT_EQ(find("Text12")->palette().color(QPalette::Text), QColor(Qt::white));
    EXPECT_EQ(find("Label1(0)")->palette().color(QPalette::Window), QColor(255, 224, 192));

    auto *status = built.findChild<QLineEdit *>("Text4");
    EXPECT_TRUE(status->isReadOnly());
    EXPECT_EQ(status->palette().color(QPalette::Text), QColor(0, 0, 255));
    // The two roles cross over: the status line is filled with the window's button colour, and the
    // command button takes the window's text box colour.
    EXPECT_EQ(status->palette().color(QPalette::Base), built.palette().color(QPalette::Button));
    EXPECT_EQ(find("Command1")->palette().color(QPalette::Button),
              built.palette().color(QPalette::Base));
}

TEST_F(LayoutFixture, ListAndClockStartAsDesigned)
{
    auto *list = built.findChild<QListWidget *>("List1");
    ASSERT_EQ(list->count(), 5);
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    EXPECT_EQ(items, QStringList({"最高", "高", "中", "低", "最低"}));
    EXPECT_TRUE(list->selectedItems().isEmpty());

    ASSERT_NE(named<QTimer>(built, "Timer1"), nullptr);
    EXPECT_EQ(named<QTimer>(built, "Timer1")->interval(), 1000);
    EXPECT_EQ(named<QTimer>(built, "Timer1")->timerType(), Qt::PreciseTimer);
    EXPECT_EQ(named<VideoCap>(built, "VideoCap1")->Width(), 320.0f);
    EXPECT_EQ(named<VideoCap>(built, "VideoCap1")->Height(), 240.0f);
    EXPECT_EQ(static_cast<QLineEdit *>(find("Text3"))->alignment() & Qt::AlignHCenter,
              Qt::AlignHCenter);
}

struct AccessibleNameCase {
    const char *name;
    const char *spoken; // what a screen reader says the control is
};

void PrintTo(const AccessibleNameCase &c, std::ostream *os)
{
    *os << c.name;
}

class AccessibleNames : public LayoutFixture,
                        public ::testing::WithParamInterface<AccessibleNameCase> {};

// A screen reader names a control by what its accessibility interface reports: the text of the
// label beside it (the drawn texts are checked in the layout table above).
TEST_P(AccessibleNames, CarryTheirLabelsText)
{
    QWidget *w = find(GetParam().name);
    ASSERT_NE(w, nullptr);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(GetParam().spoken));
}

INSTANTIATE_TEST_SUITE_P(
    Table, AccessibleNames,
    ::testing::Values(
        AccessibleNameCase{"Text3", "ID番号"}, AccessibleNameCase{"Text12", "患者氏名"},
        AccessibleNameCase{"Text8", "患者氏名"}, AccessibleNameCase{"Text9", "検査日時"},
        AccessibleNameCase{"Text5", "保存先"}, AccessibleNameCase{"Text2", "FrameRate"},
        AccessibleNameCase{"Text1", "横"}, AccessibleNameCase{"Text10", "高"},
        AccessibleNameCase{"Text11", "時間"}, AccessibleNameCase{"List1", "画質"},
        AccessibleNameCase{"VideoCap1", "プレビュー"}, AccessibleNameCase{"Text4", "ステータス"}));

} // namespace
