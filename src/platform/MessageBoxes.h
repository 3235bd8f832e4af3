#pragma once

#include <QString>

class QWidget;

enum class MessageButtons { Ok, OkCancel };
enum class MessageIcon { None, Critical };
enum class MessageAnswer { Ok, Cancel };

/// Every dialog the program shows goes through here. Boxes carry the title "Tavrelo";
/// with OK and Cancel, OK is the default button.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual MessageAnswer show(const QString &text, MessageButtons buttons = MessageButtons::Ok,
                               MessageIcon icon = MessageIcon::None) = 0;
};

/// Modal QMessageBox; the event loop keeps running while it is open.
class QtMessageBoxes final : public MessageBoxes {
public:
    MessageAnswer show(const QString &text, MessageButtons buttons, MessageIcon icon) override;
};
