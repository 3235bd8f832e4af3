#pragma once

#include <QString>

/// The ten settings, one text each, named after their profile keys. Numbers and check box
/// states are held as decimal text and converted where they are used.
struct AppSettings {
    QString My_Save_Path_root;
    QString VideoWidth;
    QString VideoHeight;
    QString capture_time;
    QString jpeg_q;
    QString sound_off;
    QString clip_open_on_off;
    QString rensya; // capture mode: 0 movie, 1 burst, 2 a burst is running
    QString KVT_open_on_off;
    QString Frame_Rate;
};
