#include "main_window/Tavrelo_main.h"

#include "capture/VideoCap.h"
#include "dicom/DicomOutbox.h"
#include "main_window/CheckBox3.h"
#include "main_window/ProgramIcon.h"
#include "platform/FileSystem.h"

#include <QFont>
#include <QFontMetricsF>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QTimer>

#include <limits>
#include <utility>

namespace {

const QString kFontName = QStringLiteral("ＭＳ Ｐゴシック");
const QColor kHeaderBlue(128, 128, 255);
const QColor kVideoHeader(255, 224, 192);
const QColor kStatusBlue(0, 0, 255);

QFont gothic(qreal points, bool bold)
{
    QFont font(kFontName);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// The status line is laid out anew for every still. Its path and the Japanese of its message
// need no shaping (nothing joins or reorders in their scripts), and a gothic font without
// kerning pairs or ligatures, such as IPA's, draws them glyph by glyph with the same pixels at a
// third of the cost. A font that kerns or joins Latin letters keeps its shaping.
QFont statusFont(const QFont &font)
{
    QFont unshaped = font;
    unshaped.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    const QString probe = QStringLiteral("AVA To Wa ffi fl Td LT Yo 090507_07.jpgを保存しました。");
    if (QFontMetricsF(unshaped).horizontalAdvance(probe) ==
        QFontMetricsF(font).horizontalAdvance(probe))
        return unshaped;
    return font;
}

template <typename W> W *place(W *widget, const char *name, int x, int y, int w, int h)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

QFrame *group(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *frame = place(new QFrame(parent), name, x, y, w, h);
    frame->setFrameShape(QFrame::NoFrame);
    return frame;
}

// Labels draw their text from the top, as the window was designed; a label lower than its font
// shows the upper part of the text.
QLabel *label(QWidget *parent, const char *name, int x, int y, int w, int h, const QString &text,
              Qt::Alignment horizontal = Qt::AlignLeft)
{
    auto *l = place(new QLabel(text, parent), name, x, y, w, h);
    l->setAlignment(horizontal | Qt::AlignTop);
    return l;
}

void paintLabel(QLabel *l, const QColor &background, const QColor &text)
{
    QPalette palette = l->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    l->setPalette(palette);
    l->setAutoFillBackground(true);
}

// The text goes in once the box has its own font: a line edit made with its text lays it out
// first in the application's default font, which for Japanese text loads a fallback face as
// well, only to lay it out again in the gothic a moment later.
QLineEdit *textBox(QWidget *parent, const char *name, int x, int y, int w, int h,
                   const QString &text, const QFont *font = nullptr)
{
    auto *box = place(new QLineEdit(parent), name, x, y, w, h);
    if (font)
        box->setFont(*font);
    box->setText(text);
    box->setCursorPosition(0);
    return box;
}

// The capture and dialog buttons use the bold gothic; the browse button keeps the window's font.
QPushButton *button(QWidget *parent, const char *name, int x, int y, int w, int h,
                    const QString &text, bool boldGothic = true)
{
    auto *b = place(new QPushButton(text, parent), name, x, y, w, h);
    if (boldGothic)
        b->setFont(gothic(9, true));
    b->setAutoDefault(false);
    return b;
}

CheckBox3 *checkBox(QWidget *parent, const char *name, int x, int y, int w, int h,
                    const QString &text)
{
    return place(new CheckBox3(text, parent), name, x, y, w, h);
}

} // namespace

Tavrelo_main::Tavrelo_main(Platform &platform, const BuildPaths &paths, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_platform(platform), m_paths(paths), m_profile(paths, platform.codec)
{
    setObjectName(QStringLiteral("Tavrelo_main"));
    m_caption = QStringLiteral("Tavrelo (%1) %2").arg(paths.clinicName, paths.clinicUrl);
    setWindowTitle(m_caption);
    setWindowIcon(programIcon());
    setFont(gothic(9, false));
    setFixedSize(654, 321);

    buildControls();
    m_loadedWindows.loaded(this);
    connectSettingsControls();
    wireCaptureCommands();
    wireFolderChooser();
}

Tavrelo_main::~Tavrelo_main()
{
    // The stills still on their way are written before anything they report to goes.
    m_stillWriter.reset();
    // The clip window is a window of its own that refers back to this one.
    delete m_clipForm.data();
    m_loadedWindows.unloaded(this);
}

void Tavrelo_main::buildControls()
{
    // Patient header.
    Picture6 = group(this, "Picture6", 4, 2, 319, 49);
    Label1_1 = label(Picture6, "Label1(1)", 2, 0, 35, 15, QStringLiteral("ID番号"));
    paintLabel(Label1_1, kHeaderBlue, Qt::white);
    const QFont large = gothic(14.25, true);
    Text3 = textBox(Picture6, "Text3", 0, 16, 117, 28, QStringLiteral("Text3"), &large);
    Text3->setAlignment(Qt::AlignCenter);
    // A pasted ID is taken whole, not cut at the line edit's 32,767 characters without a
    // word; one too long for the chart page is said at exit.
    Text3->setMaxLength(std::numeric_limits<int>::max());
    Text12 = textBox(Picture6, "Text12", 118, 0, 49, 14, QStringLiteral("患者氏名"));
    Text12->setFrame(false);
    Text12->setReadOnly(true);
    Text12->setFocusPolicy(Qt::NoFocus);
    {
        QPalette palette = Text12->palette();
        palette.setColor(QPalette::Base, kHeaderBlue);
        palette.setColor(QPalette::Text, Qt::white);
        Text12->setPalette(palette);
    }
    Text8 = textBox(Picture6, "Text8", 118, 16, 197, 28, QStringLiteral("Text8"), &large);
    Text8->setEnabled(false);

    // Exam date and save folder.
    Picture2 = group(this, "Picture2", 328, 0, 321, 45);
    Label2_1 =
        label(Picture2, "Label2(1)", 2, 2, 73, 17, QStringLiteral("検査日時"), Qt::AlignHCenter);
    paintLabel(Label2_1, kHeaderBlue, palette().color(QPalette::HighlightedText));
    Text9 = textBox(Picture2, "Text9", 76, 2, 201, 18, QString());
    Text9->setEnabled(false);
    Label5 = label(Picture2, "Label5", 20, 22, 55, 17, QStringLiteral("保存先"), Qt::AlignHCenter);
    paintLabel(Label5, kHeaderBlue, Qt::white);
    Text5 = textBox(Picture2, "Text5", 76, 22, 201, 18, QStringLiteral("Text5"));
    Command10 = button(Picture2, "Command10", 278, 22, 39, 17, QStringLiteral("参照"), false);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    Timer1->setTimerType(Qt::PreciseTimer);

    // Options.
    Picture1 = group(this, "Picture1", 328, 92, 323, 21);
    Check7 = checkBox(Picture1, "Check7", 4, -2, 122, 22, QStringLiteral("静止画クリップ表示"));
    Check2 = checkBox(Picture1, "Check2", 130, 2, 115, 15, QStringLiteral("終了時ＫＶＴ表示"));
    Check6 = checkBox(Picture1, "Check6", 260, -2, 50, 22, QStringLiteral("silent"));

    // Burst mode and frame rate.
    Picture3 = group(this, "Picture3", 328, 116, 323, 23);
    Check1 = checkBox(Picture3, "Check1", 6, -2, 81, 25, QStringLiteral("連写モード"));
    Label3 = label(Picture3, "Label3", 138, 4, 63, 11, QStringLiteral("FrameRate"));
    Text2 = textBox(Picture3, "Text2", 194, 2, 25, 18, QStringLiteral("Text2"));
    Label7 = label(Picture3, "Label7", 226, 4, 89, 11, QStringLiteral("コマ/秒(１～30）"));

    // Video settings.
    Picture4 = group(this, "Picture4", 328, 142, 323, 49);
    Label1_0 = label(Picture4, "Label1(0)", 2, 6, 59, 13, QStringLiteral("ビデオ設定"));
    paintLabel(Label1_0, kVideoHeader, palette().color(QPalette::WindowText));
    Label6 = label(Picture4, "Label6", 64, 6, 29, 19, QStringLiteral("横"));
    Text1 = textBox(Picture4, "Text1", 76, 2, 33, 18, QStringLiteral("Text1"));
    Text1->setEnabled(false);
    Label8 = label(Picture4, "Label8", 116, 6, 25, 11, QStringLiteral("高"));
    Text10 = textBox(Picture4, "Text10", 128, 2, 33, 19, QStringLiteral("Text10"));
    Text10->setEnabled(false);
    Label4 = label(Picture4, "Label4", 164, 6, 25, 13, QStringLiteral("時間"));
    Text11 = textBox(Picture4, "Text11", 190, 2, 39, 19, QStringLiteral("Text11"));
    Label9 = label(Picture4, "Label9", 236, 6, 29, 19, QStringLiteral("画質"));
    List1 = place(new QListWidget(Picture4), "List1", 262, 4, 53, 16);
    List1->addItems({QStringLiteral("最高"), QStringLiteral("高"), QStringLiteral("中"),
                     QStringLiteral("低"), QStringLiteral("最低")});
    List1->setSelectionMode(QAbstractItemView::SingleSelection);
    List1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    List1->setUniformItemSizes(true);
    Command3 = button(Picture4, "Command3", 2, 24, 97, 21, QStringLiteral("Video_format"));
    Command4 = button(Picture4, "Command4", 100, 24, 117, 21, QStringLiteral("Video_Source"));
    Command11 = button(Picture4, "Command11", 218, 24, 101, 21, QStringLiteral("Compression"));

    // Preview, capture commands, exit, status line.
    VideoCap1 = place(new VideoCap(m_platform.device, m_platform.handles, this), "VideoCap1", 4, 56,
                      320, 240);
    Command1 = button(this, "Command1", 330, 192, 159, 71, QStringLiteral("動画取込"));
    {
        QPalette palette = Command1->palette();
        palette.setColor(QPalette::Button, palette.color(QPalette::Base));
        Command1->setPalette(palette);
    }
    Command7 = button(this, "Command7", 490, 192, 161, 71, QStringLiteral("静止画取込"));
    Command6 = button(this, "Command6", 330, 264, 322, 35, QStringLiteral("終了"));
    const QFont status = statusFont(gothic(9, false));
    Text4 = textBox(this, "Text4", 4, 298, 648, 20, QStringLiteral("Status"), &status);
    Text4->setReadOnly(true);
    {
        QPalette palette = Text4->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Button));
        palette.setColor(QPalette::Text, kStatusBlue);
        Text4->setPalette(palette);
    }
    // It fills its own background (the button face, the window's colour too), so that a new
    // status repaints the line alone, not the window and the exit button's edge beneath it.
    Text4->setAutoFillBackground(true);

    // A screen reader names each box after the label that a sighted user reads beside it; the
    // preview and the status line have none drawn, so they are named for what they are.
    const std::pair<QWidget *, QString> spokenNames[] = {{Text3, Label1_1->text()},
                                                         {Text12, Text12->text()},
                                                         {Text8, Text12->text()},
                                                         {Text9, Label2_1->text()},
                                                         {Text5, Label5->text()},
                                                         {Text2, Label3->text()},
                                                         {Text1, Label6->text()},
                                                         {Text10, Label8->text()},
                                                         {Text11, Label4->text()},
                                                         {List1, Label9->text()},
                                                         {VideoCap1, QStringLiteral("プレビュー")},
                                                         {Text4, QStringLiteral("ステータス")}};
    for (const auto &[control, name] : spokenNames)
        control->setAccessibleName(name);
}
