/*
 * Registers Qt's Japanese texts with the application on construction and withdraws them on
 * destruction.
 */
#include "main_window/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

// Construct it after the application object; a failed load or install leaves `m_installed` false.
QtJapaneseTexts::QtJapaneseTexts()
{
    // qtbase holds every text of the widgets the station uses.
    if (m_translator.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        m_installed = QCoreApplication::installTranslator(&m_translator);
}

QtJapaneseTexts::~QtJapaneseTexts()
{
    // Skipped when nothing was installed.
    if (m_installed)
        QCoreApplication::removeTranslator(&m_translator);
}
