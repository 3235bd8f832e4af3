#include "support/StillCaptureFixture.h"

#include <QDir>
#include <QFile>

void StillCaptureFixture::SetUp()
{
    start();
    fake.messages.clear();
    fake.sound.log.clear();
    fake.device.clearCalls();
    // This counter is not reset; fileSystemsCreated() subtracts the value kept here.
    m_createdAtStart = fake.fileSystems.created;
}

QStringList StillCaptureFixture::stills()
{
    window().waitForSaves();
    return QDir(saveFolder()).entryList({"*.jpg"}, QDir::Files, QDir::Name);
}

void StillCaptureFixture::occupy(int from, int to) const
{
    for (int n = from; n <= to; ++n) {
        // Counters are padded to two digits, so 7 gives 101530_07.jpg.
        QFile file(stillPath(QStringLiteral("101530_%1.jpg").arg(n, 2, 10, QLatin1Char('0'))));
        file.open(QIODevice::WriteOnly);
    }
}

QStringList StillCaptureFixture::soundCommands() const
{
    return {"Command=Close", "DeviceType=WaveAudio",
            "FileName=" + paths.programFolder + "/シャッター音.wav", "Command=Open",
            "Command=Play"};
}
