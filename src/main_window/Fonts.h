#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

/// Before QApplication: when a fonts.conf lies beside the program and FONTCONFIG_FILE is not
/// set, points fontconfig at it, so that the font names the window asks for find Japanese
/// gothic fonts.
void prepareFontConfig(int argc, char **argv);

/// After QApplication: Qt-level substitutes for the Windows font names the window uses.
void installFontSubstitutions();

/// The fonts.conf in the program folder `folder`; empty when there is none.
std::string fontConfigBeside(const std::string &folder);

/// Loads fontconfig's configuration and font caches on a thread of its own, started after
/// prepareFontConfig() and before QApplication, which uses no font. Qt's fonts (the window) and
/// Pango's (the test pattern's clock overlay) then share the one configuration, which neither
/// builds while the other reads it: wait() before either uses a font. The destructor waits.
class FontConfigAhead {
public:
    FontConfigAhead();
    ~FontConfigAhead();
    FontConfigAhead(const FontConfigAhead &) = delete;
    FontConfigAhead &operator=(const FontConfigAhead &) = delete;

    /// Returns once the configuration is loaded; from any thread, any number of times.
    void wait();

private:
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_loaded = false;
};
