#pragma once

#include <QString>

/// The station's fixed paths and addresses, and where the program itself lives.
/// The core reads them only from here, so a test passes its own.
struct BuildPaths {
    QString handoffFile;       // patient hand-off file written by the chart system
    QString captureFile;       // file the capture device records into
    QString browser;           // program started with the chart page at exit
    QString chartUrl;          // chart page; the percent-encoded patient ID is appended
    QString defaultSaveFolder; // default of My_Save_Path_root
    QString ansiCodePage;      // "UTF-8" or "CP932"
    QString clinicName;
    QString clinicUrl;
    QString programFolder;     // folder of the running program file, without a trailing separator
    QString programFileName;   // the program file's name, "tavrelo"

    /// The build's values with "~" expanded, and the running program's folder and name.
    static BuildPaths fromBuild();
    /// "~" or "~/..." becomes the user's home folder; anything else is returned unchanged.
    static QString expandHome(const QString &path);
};
