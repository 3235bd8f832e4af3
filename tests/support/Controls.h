#pragma once

#include <QObject>
#include <QString>

#include <stdexcept>
#include <string>

/// A window's control found by its object name, as a user names what they see. A name the
/// window does not hold, or a control of another kind, ends the test with that name: a
/// missing control is a fault of the window, not a crash of the test.
template <typename T> T *named(const QObject &window, const char *name)
{
    T *control = window.findChild<T *>(QString::fromLatin1(name));
    if (!control)
        throw std::runtime_error(std::string("no control ") + name + " of the kind asked for in " +
                                 window.objectName().toStdString());
    return control;
}
