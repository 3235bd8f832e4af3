#pragma once

#include <QCheckBox>

/// A check box with the three values the settings store: 0 clear, 1 ticked, 2 grey. The user's
/// click toggles between clear and ticked; only code sets the grey state.
class CheckBox3 : public QCheckBox {
    Q_OBJECT

public:
    explicit CheckBox3(const QString &text, QWidget *parent = nullptr);

    /// 0 clear, 1 ticked, 2 grey.
    static int valueOf(Qt::CheckState state);
    /// 0 clear, 2 grey, anything else ticked.
    static Qt::CheckState stateOf(int value);
    /// Whether `value` is one of the three states a box can take.
    static bool isValue(int value) { return value >= 0 && value <= 2; }

protected:
    void nextCheckState() override;
};
