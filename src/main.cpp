#include "dicom/StoreSender.h"
#include "engine/GstCaptureDevice.h"
#include "main_window/CaptureAhead.h"
#include "main_window/Fonts.h"
#include "main_window/QtTranslations.h"
#include "main_window/Tavrelo_main.h"
#include "platform/BuildPaths.h"
#include "platform/Clipboard.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/FileSystem.h"
#include "platform/InstanceGuard.h"
#include "platform/Launcher.h"
#include "platform/MessageBoxes.h"
#include "platform/ProcessControl.h"
#include "platform/SignalFinisher.h"
#include "platform/TextCodec.h"
#include "platform/WindowHandles.h"
#include "profile/ProfileStore.h"
#include "sound/GstMultimediaControl.h"

#include <QApplication>

#include <memory>

int main(int argc, char **argv)
{
    dicom::prepareProcessForSending();
    prepareFontConfig(argc, argv);
    // The font configuration loads beside everything up to the window's first text, after the
    // configuration file is chosen. GStreamer starts on the camera's opening thread below, which
    // also loads the plugins it needs: none of it waits on this thread.
    FontConfigAhead fonts;

    const BuildPaths paths = BuildPaths::fromBuild();
    const auto codec = TextCodec::forName(paths.ansiCodePage);
    if (!codec)
        qFatal("unsupported code page %s", qPrintable(paths.ansiCodePage));
    LockFileInstanceGuard instance(paths.programFileName);
    QtClipboard clipboard;
    WindowHandles handles;
    auto device = std::make_unique<GstCaptureDevice>(paths, clipboard);
    // The camera opens while Qt starts and the window is built, so that its first frame is
    // there when the window first paints. The clock overlay of the test pattern sets up its
    // fonts only once fontconfig's own set-up is done.
    openCaptureAhead(instance, ProfileStore(paths, *codec), *device, [&fonts] { fonts.wait(); });

    QApplication app(argc, argv);
    installFontSubstitutions();
    const QtJapaneseTexts qtTexts;
    fonts.wait();

    int status = 0;
    {
        SystemClock clock;
        QtMessageBoxes messages;
        QtEventPump events;
        ProcessLauncher launcher;
        LocalFileSystemFactory fileSystems;
        GstMultimediaControl sound;
        RealProcessControl process;

        Platform platform{clock,     messages, events,  instance, launcher, fileSystems,
                          clipboard, sound,    *device, process,  *codec,   handles};
        Tavrelo_main window(platform, paths);
        // A shutdown, a log-out or a closed terminal ends the station through its close request,
        // as the close box does, so the settings and window places are kept. A recording finishes
        // its file first.
        SignalFinisher endSignals;
        QObject::connect(&endSignals, &SignalFinisher::signalled, &window, &QWidget::close);
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &window, &QWidget::close);
        endSignals.arm();
        // Qt ends the program with exit() when the X server goes (the session ended, the server
        // died): the close request runs first, with no window of its own, and then the unload.
        ExitFinisher lostDisplay([&window] { window.unloadWithoutDisplay(); });
        window.load();
        status = app.exec();
    }
    // The engine's streaming threads end while QApplication still stands, as Qt's objects
    // should go before it: the test pattern's time overlay draws with fontconfig, which Qt's
    // font database also uses and lets go of when the application ends.
    device.reset();
    return status;
}
