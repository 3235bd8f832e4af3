/*
 * Numbers widgets from 1 up and keeps each entry, so a destroyed widget's number does not pass to
 * another.
 */
#include "platform/WindowHandles.h"

qint32 WindowHandles::handleOf(QWidget *widget)
{
    for (auto it = m_widgets.cbegin(); it != m_widgets.cend(); ++it) {
        if (it.value() == widget)
            return it.key();
    }
    const qint32 handle = m_next++;
    m_widgets.insert(handle, widget);
    return handle;
}

QWidget *WindowHandles::widgetOf(qint32 handle) const
{
    return m_widgets.value(handle);
}
