#pragma once

#include "main_window/Tavrelo_main.h"
#include "platform/BuildPaths.h"
#include "platform/Platform.h"
#include "platform/ProcessControl.h"
#include "support/FakePlatform.h"
#include "support/TempFolder.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

/// The build values of a station whose program folder is `folder`: a hand-off file, a capture
/// file and a save folder inside it, the default browser and chart address.
BuildPaths stationPaths(const TempFolder &folder, const QString &codePage);

/// Ends the program as the fake does (it returns), and runs a check at that moment.
class HookedProcessControl final : public ProcessControl {
public:
    void exitNow() override
    {
        ++exits;
        if (onExit)
            onExit();
    }
    int exits = 0;
    std::function<void()> onExit;
};

/// The real main window on fake services, with its program folder, profile, save folder and
/// hand-off file in a fresh temporary folder. The hand-off file holds a demo patient and the
/// save folder exists unless a test changes that before start().
class MainWindowFixture : public ::testing::Test {
protected:
    explicit MainWindowFixture(const QString &codePage = QStringLiteral("UTF-8"));
    ~MainWindowFixture() override;

    /// Builds the window and runs its start-up.
    Tavrelo_main &start();
    Tavrelo_main &window() { return *m_window; }

    QString profilePath() const;
    /// Writes a profile with these keys in section "Tavrelo".
    void writeProfile(const QMap<QString, QString> &keys);
    /// The keys of section "Tavrelo" as the file holds them; empty when there is no file.
    QMap<QString, QString> readProfile() const;
    void writeHandoff(const QByteArray &bytes);
    void removeHandoff();
    void removeSaveFolder();
    QString saveFolder() const { return paths.defaultSaveFolder; }

    template <typename T> T *child(const char *name) const
    {
        return m_window->findChild<T *>(QString::fromLatin1(name));
    }

    /// The ten settings of the window as "key=value" lines, in the profile's order.
    QStringList settingsLines() const;

    FakePlatform fake;
    HookedProcessControl process;
    Platform platform;
    TempFolder folder;
    BuildPaths paths;

private:
    std::unique_ptr<Tavrelo_main> m_window;
};
