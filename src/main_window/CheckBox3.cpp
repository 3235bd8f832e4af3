#include "main_window/CheckBox3.h"

CheckBox3::CheckBox3(const QString &text, QWidget *parent) : QCheckBox(text, parent) {}

int CheckBox3::valueOf(Qt::CheckState state)
{
    switch (state) {
    case Qt::Unchecked:
        return 0;
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return 2;
    }
    return 0;
}

Qt::CheckState CheckBox3::stateOf(int value)
{
    switch (value) {
    case 0:
        return Qt::Unchecked;
    case 2:
        return Qt::PartiallyChecked;
    default:
        return Qt::Checked;
    }
}

void CheckBox3::nextCheckState()
{
    // A grey box, like a clear one, becomes ticked: the click never leads into the grey state,
    // which QCheckBox's own tristate cycle would.
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}
