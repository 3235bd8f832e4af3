#pragma once

#include "support/MainWindowFixture.h"

#include <QStringList>

/// The main window started on fakes with an existing, empty save folder, ready for stills:
/// the exam clock reads 2024/05/14 10:15:30, so the first still is 101530_00.jpg.
class StillCaptureFixture : public MainWindowFixture {
protected:
    void SetUp() override;

    /// The still files in the save folder, by name, once every still taken has been reported.
    QStringList stills();
    QString stillPath(const QString &name) const { return saveFolder() + "/" + name; }
    /// Empty files 101530_00.jpg ... for the counters from..to.
    void occupy(int from, int to) const;
    /// Five lines: Close, DeviceType, FileName, Open, Play.
    QStringList soundCommands() const;
    /// File-system objects made since start-up.
    int fileSystemsCreated() const { return fake.fileSystems.created - m_createdAtStart; }

private:
    int m_createdAtStart = 0;
};
