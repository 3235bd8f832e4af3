#include "capture/GstCaptureDevice.h"
#include "capture/GstMultimediaControl.h"
#include "capture/GstPreload.h"
#include "main_window/Fonts.h"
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

#include <QApplication>

int main(int argc, char **argv)
{
    prepareFontConfig(argc, argv);
    // GStreamer loads beside Qt's start and the window's first paint, after the font
    // configuration is chosen (both read it).
    GstPreload gstreamer;
    QApplication app(argc, argv);
    installFontSubstitutions();

    const BuildPaths paths = BuildPaths::fromBuild();
    SystemClock clock;
    QtMessageBoxes messages;
    QtEventPump events;
    LockFileInstanceGuard instance(paths.programFileName);
    ProcessLauncher launcher;
    LocalFileSystemFactory fileSystems;
    QtClipboard clipboard;
    WindowHandles handles;
    GstMultimediaControl sound;
    GstCaptureDevice device(paths, clipboard, handles);
    RealProcessControl process;
    const auto codec = TextCodec::forName(paths.ansiCodePage);
    if (!codec)
        qFatal("unsupported code page %s", qPrintable(paths.ansiCodePage));

    Platform platform{clock,     messages, events, instance, launcher, fileSystems,
                      clipboard, sound,    device, process,  *codec,   handles};
    Tavrelo_main window(platform, paths);
    // A shutdown or log-off ends the station through its close request, as the close box does,
    // so the settings and window places are kept. A recording finishes its file first.
    SignalFinisher endSignals;
    QObject::connect(&endSignals, &SignalFinisher::signalled, &window, &QWidget::close);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window, &QWidget::close);
    endSignals.arm();
    window.load();
    return app.exec();
}
