/*
 * Checks that the source dialog follows cameras that come and go while it is open. Each test first
 * arms a timer through whileDialogOpen(), then calls chooseSource(), which returns only once the
 * timer's callback has closed the dialog. The `changes` callback plays the device watcher: it
 * returns a whole new list, or nullopt when nothing changed.
 */
#include "engine/CaptureDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using CaptureDialogs::SourceEntry;

QStringList labels(const QListWidget *list)
{
    QStringList texts;
    // A null `list` ends the loop before count() is read, giving an empty result.
    for (int i = 0; list && i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

/// Runs `act` on the open modal dialog every 50 ms until it returns true.
void whileDialogOpen(std::function<bool(QDialog &)> act)
{
    // The timer has to outlive this function, which returns before the dialog opens, so it holds a
    // copy of `act` and deletes itself.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // Ticks without a modal dialog are skipped; `act` must close the dialog itself before
        // returning true, as no tick follows.
        if (dialog && act(*dialog)) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(50);
}

const QList<SourceEntry> kBefore{{"v4l2:/dev/video0", "Scope Cam（/dev/video0）"},
                                 {"none", "なし"}};
const QList<SourceEntry> kAfter{{"v4l2:/dev/video0", "Scope Cam（/dev/video0）"},
                                {"v4l2:/dev/video2", "Exam Light Cam（/dev/video2）"},
                                {"none", "なし"}};

TEST(SourceDialog, ShowsACameraPluggedInWhileOpenAndKeepsThePick)
{
    int asked = 0;
    auto changes = [&]() -> std::optional<QList<SourceEntry>> {
        // The second camera arrives on the third look.
        return ++asked == 3 ? std::optional(kAfter) : std::nullopt;
    };
    QStringList seen;
    QString pickedAfterRefresh;
    whileDialogOpen([&](QDialog &dialog) {
        auto *list = dialog.findChild<QListWidget *>(QStringLiteral("SourceList"));
        // Two rows until the refresh brings the third; false means look again at the next tick.
        if (list->count() < 3)
            return false;
        seen = labels(list);
        // Read before setCurrentRow() below replaces the kept pick.
        pickedAfterRefresh = list->currentItem() ? list->currentItem()->text() : QString();
        // Row 1 is the camera that the refresh inserted.
        list->setCurrentRow(1);
        dialog.accept();
        return true;
    });
    const auto chosen =
        CaptureDialogs::chooseSource(nullptr, kBefore, QStringLiteral("v4l2:/dev/video0"), changes);
    EXPECT_EQ(seen,
              QStringList({"Scope Cam（/dev/video0）", "Exam Light Cam（/dev/video2）", "なし"}));
    EXPECT_EQ(pickedAfterRefresh, QStringLiteral("Scope Cam（/dev/video0）"));
    EXPECT_EQ(chosen, QStringLiteral("v4l2:/dev/video2"));
}

TEST(SourceDialog, ACameraUnpluggedWhileOpenLeavesTheList)
{
    bool told = false;
    auto changes = [&]() -> std::optional<QList<SourceEntry>> {
        if (told)
            return std::nullopt;
        told = true;
        return kBefore;
    };
    QStringList seen;
    whileDialogOpen([&](QDialog &dialog) {
        auto *list = dialog.findChild<QListWidget *>(QStringLiteral("SourceList"));
        // Starts at three rows, so two means the refresh has arrived.
        if (list->count() != 2)
            return false;
        seen = labels(list);
        dialog.reject();
        return true;
    });
    const auto chosen =
        CaptureDialogs::chooseSource(nullptr, kAfter, QStringLiteral("v4l2:/dev/video2"), changes);
    EXPECT_EQ(seen, QStringList({"Scope Cam（/dev/video0）", "なし"}));
    EXPECT_FALSE(chosen);
}

} // namespace
