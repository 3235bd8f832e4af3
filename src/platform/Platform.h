#pragma once

class CaptureDevice;
class Clipboard;
class Clock;
class EventPump;
class FileSystemFactory;
class InstanceGuard;
class Launcher;
class MessageBoxes;
class MultimediaControl;
class ProcessControl;
class TextCodec;
class WindowHandles;

/// The services the program takes from its surroundings. The real ones are built in main();
/// tests pass recording fakes.
struct Platform {
    Clock &clock;                   // time of day, local date-time
    MessageBoxes &messages;         // every dialog the program shows goes through here
    EventPump &events;              // processes pending window events once
    InstanceGuard &instance;        // "is another instance running?"
    Launcher &launcher;             // starts a program with one argument
    FileSystemFactory &fileSystems; // the file-system object of each start-up and capture
    Clipboard &clipboard;
    MultimediaControl &sound;       // MMControl1, plays the shutter sound
    CaptureDevice &device;          // the capture engine behind VideoCap1
    ProcessControl &process;        // ends the program from the main window's unload
    TextCodec &codec;               // the build's code page
    WindowHandles &handles;
};
