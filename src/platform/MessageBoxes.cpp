/*
 * Builds a fresh modal box for each message, blocks until it is answered and maps the result to
 * the program's own enum.
 */
#include "platform/MessageBoxes.h"

#include <QMessageBox>

MessageAnswer QtMessageBoxes::show(const QString &text, MessageButtons buttons, MessageIcon icon)
{
    QMessageBox box(icon == MessageIcon::Critical ? QMessageBox::Critical : QMessageBox::NoIcon,
                    QStringLiteral("Tavrelo"), text);
    if (buttons == MessageButtons::OkCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    // Any result but OK, such as Esc with both buttons shown, counts as Cancel.
    return box.exec() == QMessageBox::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
}
