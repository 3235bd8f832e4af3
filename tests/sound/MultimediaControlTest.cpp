#include "sound/GstMultimediaControl.h"
#include "sound/GstMultimediaControlTesting.h"
#include "support/GstStartingElsewhere.h"
#include "support/TempFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>

#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

const QString kShutterSound = QStringLiteral(TAVRELO_SOURCE_DIR "/resources/シャッター音.wav");

/// The fields of a canonical PCM WAV header that the station's sound must have.
struct WaveFormat {
    int format = 0;
    int channels = 0;
    int rate = 0;
    int bits = 0;
    qint64 dataBytes = 0;
    QByteArray data;
};

std::optional<WaveFormat> readWave(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    WaveFormat wave;
    qsizetype pos = 12;
    while (pos + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(pos, 4);
        const auto size = qFromLittleEndian<quint32>(bytes.constData() + pos + 4);
        const char *body = bytes.constData() + pos + 8;
        if (id == "fmt ") {
            wave.format = qFromLittleEndian<quint16>(body);
            wave.channels = qFromLittleEndian<quint16>(body + 2);
            wave.rate = static_cast<int>(qFromLittleEndian<quint32>(body + 4));
            wave.bits = qFromLittleEndian<quint16>(body + 14);
        } else if (id == "data") {
            wave.dataBytes = size;
            wave.data = bytes.mid(pos + 8, size);
        }
        pos += 8 + size + (size & 1);
    }
    return wave;
}

QByteArray waveFile(const QByteArray &pcm, int rate)
{
    QByteArray bytes;
    const auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        bytes.append(b, 4);
    };
    const auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        bytes.append(b, 2);
    };
    bytes += "RIFF";
    u32(static_cast<quint32>(36 + pcm.size()));
    bytes += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(static_cast<quint32>(rate));
    u32(static_cast<quint32>(rate * 2));
    u16(2);
    u16(16);
    bytes += "data";
    u32(static_cast<quint32>(pcm.size()));
    return bytes + pcm;
}

/// Everything written to standard error while `action` runs.
QByteArray stderrDuring(const std::function<void()> &action)
{
    std::fflush(stderr);
    FILE *capture = std::tmpfile();
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(capture), STDERR_FILENO);
    action();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    QByteArray text;
    std::rewind(capture);
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, capture)) > 0)
        text.append(buffer, static_cast<qsizetype>(n));
    std::fclose(capture);
    return text;
}

TEST(ShutterSoundFile, IsAShortMonoPcmClickWithNoise)
{
    const auto wave = readWave(kShutterSound);
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->format, 1); // PCM
    EXPECT_EQ(wave->channels, 1);
    EXPECT_EQ(wave->rate, 44100);
    EXPECT_EQ(wave->bits, 16);
    const double seconds = double(wave->dataBytes) / (2.0 * wave->rate);
    EXPECT_GT(seconds, 0.2);
    EXPECT_LT(seconds, 0.3);

    // Loud at once (the click), quiet at the end (no tick when it stops).
    const auto sample = [&](qsizetype i) {
        return std::abs(int(qFromLittleEndian<qint16>(wave->data.constData() + 2 * i)));
    };
    int startPeak = 0;
    for (qsizetype i = 0; i < 220; ++i)
        startPeak = std::max(startPeak, sample(i));
    EXPECT_GT(startPeak, 16000);
    const qsizetype frames = wave->data.size() / 2;
    EXPECT_LT(sample(frames - 1), 100);
}

/// Sinks that the test machine can always build: one that fails to open, one that opens.
const QString kFailingSink = QStringLiteral("alsasink device=hw:97,0");
const QString kWorkingSink = QStringLiteral("filesink location=/dev/null");

TEST(SinkChoice, TakesTheFirstThatOpensElseASilentOne)
{
    EXPECT_EQ(GstMultimediaControl::firstReadySink({kFailingSink, kWorkingSink}), kWorkingSink);
    EXPECT_EQ(GstMultimediaControl::firstReadySink({kWorkingSink, kFailingSink}), kWorkingSink);
    EXPECT_EQ(GstMultimediaControl::firstReadySink({kFailingSink, "nosuchsinkelement"}),
              "fakesink");
    EXPECT_EQ(GstMultimediaControl::firstReadySink({}), "fakesink");
}

TEST(SinkChoice, AFailingCandidateIsTriedQuietly)
{
    if (qEnvironmentVariableIsSet("TAVRELO_QUIET_PROBE_CHILD")) {
        GstMultimediaControl::firstReadySink({kFailingSink, "pulsesink server=/nonexistent"});
        return;
    }
    // GStreamer reads GST_DEBUG once, when it starts: the probe runs in a child process of
    // this binary with the sinks' warnings switched on.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("GST_DEBUG", "2");
    environment.insert("TAVRELO_QUIET_PROBE_CHILD", "1");
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=SinkChoice.AFailingCandidateIsTriedQuietly"});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0);
    const QByteArray errors = child.readAllStandardError();
    EXPECT_FALSE(errors.contains("WARN")) << errors.constData();
    EXPECT_FALSE(errors.contains("alsa")) << errors.constData();
    EXPECT_FALSE(errors.contains("pulse")) << errors.constData();
}

class MultimediaControlTest : public ::testing::Test {
protected:
    void openAndPlay(const QString &file)
    {
        // The program is idle between two sounds; the control prepares the next one then.
        QCoreApplication::processEvents();
        control.setCommand("Close");
        control.setDeviceType("WaveAudio");
        control.setFileName(file);
        control.setCommand("Open");
        control.setCommand("Play");
    }

    // The silent sink keeps time like a sound card, without needing one.
    GstMultimediaControl control{QStringList{kFailingSink}};
    TempFolder folder;
};

TEST_F(MultimediaControlTest, PlaysTheShutterSoundToItsEnd)
{
    const auto wave = readWave(kShutterSound);
    ASSERT_TRUE(wave);
    openAndPlay(kShutterSound);
    ASSERT_TRUE(inside(control).isOpen());
    EXPECT_EQ(inside(control).sinkDescription(), "fakesink");
    EXPECT_EQ(inside(control).openFrames(), wave->dataBytes / 2);
    EXPECT_EQ(inside(control).deviceType(), "WaveAudio");
    EXPECT_TRUE(inside(control).waitForEnd(10000));
    control.setCommand("Close");
    EXPECT_FALSE(inside(control).isOpen());
}

TEST(MultimediaControlStart, OpensTheSoundWhileTheCameraStartsGStreamer)
{
    // The camera's opening thread starts GStreamer while the window makes its sound control.
    GstStartingElsewhere starting;
    GstMultimediaControl control{QStringList{kFailingSink}};
    control.setDeviceType("WaveAudio");
    control.setFileName(kShutterSound);
    control.setCommand("Open");
    ASSERT_TRUE(inside(control).isOpen());
    EXPECT_EQ(inside(control).sinkDescription(), "fakesink");
    control.setCommand("Play");
    EXPECT_TRUE(inside(control).waitForEnd(10000));
}

TEST_F(MultimediaControlTest, DecodesAFileOnceAndAgainWhenItChanges)
{
    const QString copy = folder.file("shutter.wav");
    ASSERT_TRUE(QFile::copy(kShutterSound, copy));
    for (int i = 0; i < 3; ++i) {
        openAndPlay(copy);
        EXPECT_TRUE(inside(control).waitForEnd(10000)) << i;
    }
    EXPECT_EQ(inside(control).decodeCount(), 1);

    // Replaced by a shorter sound: the next Open reads the new file.
    const auto wave = readWave(kShutterSound);
    const QByteArray shorter = waveFile(wave->data.left(2 * 4410), 44100);
    QFile::remove(copy);
    folder.write("shutter.wav", shorter);
    openAndPlay(copy);
    EXPECT_EQ(inside(control).decodeCount(), 2);
    EXPECT_EQ(inside(control).openFrames(), 4410);
    EXPECT_TRUE(inside(control).waitForEnd(10000));
}

TEST_F(MultimediaControlTest, KeepsOnePipelineReadyFromOneSoundToTheNext)
{
    // Sounds that play to their end, and sounds cut off by the next still's Close: each one
    // starts from the beginning and plays to its end on the same pipeline.
    for (const bool toTheEnd : {true, false, false, true, false}) {
        openAndPlay(kShutterSound);
        ASSERT_TRUE(inside(control).isOpen());
        if (toTheEnd) {
            EXPECT_TRUE(inside(control).waitForEnd(10000));
        }
    }
    EXPECT_TRUE(inside(control).waitForEnd(10000)); // the last one, cut off by nothing
    EXPECT_EQ(inside(control).decodeCount(), 1);
    EXPECT_EQ(inside(control).pipelineBuildCount(), 1);

    // Another file is another sound: decoded, with a pipeline of its own.
    const QString copy = folder.file("other.wav");
    const auto wave = readWave(kShutterSound);
    folder.write("other.wav", waveFile(wave->data.left(2 * 2205), 22050));
    openAndPlay(copy);
    EXPECT_EQ(inside(control).openFrames(), 2205);
    EXPECT_TRUE(inside(control).waitForEnd(10000));
    EXPECT_EQ(inside(control).pipelineBuildCount(), 2);
}

struct BadFileCase {
    const char *label;
    QByteArray contents; // written as the sound file; null: no file at all
};

class MultimediaControlBadFile : public MultimediaControlTest,
                                 public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(MultimediaControlBadFile, IsSilenceWithoutAWord)
{
    QString path = folder.file("sound.wav");
    if (!GetParam().contents.isNull())
        folder.write("sound.wav", GetParam().contents);
    const QByteArray output = stderrDuring([&] { openAndPlay(path); });
    EXPECT_FALSE(inside(control).isOpen());
    EXPECT_FALSE(inside(control).waitForEnd(100));
    EXPECT_TRUE(output.isEmpty()) << output.constData();
}

INSTANTIATE_TEST_SUITE_P(
    Files, MultimediaControlBadFile,
    ::testing::Values(BadFileCase{"missing", QByteArray()}, BadFileCase{"empty", QByteArray("")},
                      BadFileCase{"not a wave", QByteArray("hello")},
                      BadFileCase{"cut header", QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16)}),
    [](const auto &info) {
        std::string name = info.param.label;
        for (char &ch : name)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST_F(MultimediaControlTest, CommandsBeforeOpenAndTwiceDoNoHarm)
{
    control.setCommand("Play");
    control.setCommand("Close");
    control.setCommand("Close");
    control.setCommand("Stop");
    EXPECT_FALSE(inside(control).isOpen());
    openAndPlay(kShutterSound);
    control.setCommand("Play"); // starts again from the beginning
    EXPECT_TRUE(inside(control).waitForEnd(10000));
}

// A still's Close, Open and Play restart the sound on the same pipeline without stopping it in
// between; a Close that no Play follows stops it as soon as window events run, and Stop at once.
TEST_F(MultimediaControlTest, CloseStopsUnlessAPlayFollowsBeforeEvents)
{
    openAndPlay(kShutterSound);
    EXPECT_TRUE(inside(control).isPlaying());
    openAndPlay(kShutterSound); // a still while the sound plays
    EXPECT_TRUE(inside(control).isPlaying());
    QCoreApplication::processEvents();
    EXPECT_TRUE(inside(control).isPlaying()) << "a restarted sound was stopped";

    control.setCommand("Close");
    EXPECT_FALSE(inside(control).isOpen());
    QCoreApplication::processEvents();
    EXPECT_FALSE(inside(control).isPlaying());
    EXPECT_FALSE(inside(control).waitForEnd(100));

    openAndPlay(kShutterSound); // from its beginning, to its end
    EXPECT_TRUE(inside(control).isPlaying());
    EXPECT_TRUE(inside(control).waitForEnd(10000));
    control.setCommand("Stop");
    EXPECT_FALSE(inside(control).isPlaying());
    control.setCommand("Play");
    EXPECT_TRUE(inside(control).waitForEnd(10000));
    EXPECT_EQ(inside(control).pipelineBuildCount(), 1);
}

// What the sink is handed, read from a file sink: every Play hands it the whole sound from its
// first sample, also a Play while the last sound still plays (a burst), and one after a Close
// stopped it.
TEST(MultimediaControlSamples, EveryPlayHandsTheSinkTheWholeSoundFromItsStart)
{
    TempFolder folder;
    const QString heard = folder.file("heard.raw");
    const auto wave = readWave(kShutterSound);
    ASSERT_TRUE(wave);
    const QString sink = "filesink buffer-mode=unbuffered location=" + heard;
    ASSERT_EQ(GstMultimediaControl::firstReadySink({sink}), sink);
    GstMultimediaControl control{QStringList{sink}};
    const auto play = [&] {
        control.setCommand("Close");
        control.setFileName(kShutterSound);
        control.setCommand("Open");
        control.setCommand("Play");
    };
    const int kBurst = 4;
    for (int i = 0; i < kBurst; ++i)
        play(); // each one while the one before still plays
    ASSERT_TRUE(inside(control).waitForEnd(10000));
    control.setCommand("Close");
    QCoreApplication::processEvents(); // stops it
    play();
    ASSERT_TRUE(inside(control).waitForEnd(10000));
    EXPECT_EQ(inside(control).pipelineBuildCount(), 1);

    QFile file(heard);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray samples = file.readAll();
    ASSERT_EQ(samples.size(), (kBurst + 1) * wave->data.size());
    for (int i = 0; i <= kBurst; ++i)
        EXPECT_TRUE(samples.mid(i * wave->data.size(), wave->data.size()) == wave->data) << i;
}

// A sink that cannot start is silence: Play returns, the still goes on, and every later Play
// tries a fresh pipeline again without waiting for the failed one.
TEST(MultimediaControlSamples, ASinkThatCannotStartIsSilenceAndTriedAgain)
{
    const QString failing = QStringLiteral("fakesink state-error=paused-to-playing");
    ASSERT_EQ(GstMultimediaControl::firstReadySink({failing}), failing);
    GstMultimediaControl control{QStringList{failing}};
    for (int i = 0; i < 3; ++i) {
        const QByteArray output = stderrDuring([&] {
            control.setCommand("Close");
            control.setFileName(kShutterSound);
            control.setCommand("Open");
            control.setCommand("Play");
        });
        EXPECT_FALSE(inside(control).isPlaying()) << i;
        EXPECT_FALSE(inside(control).waitForEnd(100)) << i;
        EXPECT_FALSE(output.contains("CRITICAL")) << output.constData();
    }
    EXPECT_EQ(inside(control).decodeCount(), 1);
    EXPECT_GE(inside(control).pipelineBuildCount(), 3);
}

} // namespace
