#pragma once

#include <QTranslator>

/// Qt's own texts in Japanese while it stands: the standard buttons of message boxes and
/// dialogs, the text boxes' context menus. The station speaks Japanese whatever the locale of
/// the account it runs in, so the Japanese translations are loaded always, from Qt's
/// translations folder (Debian's qt6-translations-l10n). Without them Qt's texts stay English.
class QtJapaneseTexts {
public:
    QtJapaneseTexts();
    ~QtJapaneseTexts();
    QtJapaneseTexts(const QtJapaneseTexts &) = delete;
    QtJapaneseTexts &operator=(const QtJapaneseTexts &) = delete;

    /// False when Qt's Japanese translations are not installed.
    bool loaded() const { return m_installed; }

private:
    QTranslator m_translator;
    bool m_installed = false;
};
