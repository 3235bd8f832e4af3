#pragma once

#include "capture/CaptureSession.h"
#include "capture/CaptureSteps.h"
#include "capture/StillWriter.h"
#include "dicom/StudyGrouping.h"
#include "jpeg/JpegWriter.h"
#include "platform/BuildPaths.h"
#include "platform/FolderListing.h"
#include "platform/LoadedWindows.h"
#include "platform/Platform.h"
#include "profile/AppSettings.h"
#include "profile/ProfileStore.h"
#include "side_windows/ClipForm.h"
#include "side_windows/frmFolder.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class FileSystem;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;
class VideoCap;
class PacsFailureList;
namespace dicom {
class DicomOutbox;
}

/// The station's main window and start-up window: the patient header, the exam clock, the
/// settings controls, the capture commands and the exit. The program's life is this window's.
class Tavrelo_main : public QWidget {
    Q_OBJECT
    // The window tests' reading of the settings, the loaded windows and the side windows.
    friend struct MainWindowAccess;

public:
    Tavrelo_main(Platform &platform, const BuildPaths &paths, QWidget *parent = nullptr);
    ~Tavrelo_main() override;

    /// The window's load event: the start-up sequence. Runs once.
    void load();
    /// Unloads the window: the close request (settings and placements written), then the end
    /// of the process. Does not return in the real program.
    void unload();
    /// The unload when the display is gone and the process is already ending: the close request
    /// shows no window (a failed save is written to the standard error instead).
    void unloadWithoutDisplay();

    // Patient fields, filled from the hand-off file.
    QString strPatientID;
    QString strPatientName;

    // The capture state's flags, under the names the capture procedures use.
    qint16 &douga = m_captureState.douga;             // 1 while a movie capture runs
    qint16 &rensya_stop = m_captureState.rensya_stop; // 1 asks a running burst to stop

    // The save folder as the last capture found it.
    QString strFolderName;
    QString strFolderNameSuper;
    std::unique_ptr<FileSystem> objFileSystem;

    /// Takes one still: device check, grab, folder check and clip window at once; the name,
    /// the JPEG file, the status line and the shutter sound follow once the still writer has
    /// the file on the disk, in the order the stills were taken.
    void picture_take();
    /// Returns once every still taken so far has been reported (saved or not). For tests and
    /// the bench, which look at what a still left behind.
    void waitForSaves();
    /// A burst of stills for the capture time in Text11, until stopped; returns after its
    /// closing one-second pause. Called in burst mode.
    void rensya_take();
    /// Records one clip for the capture time and saves it under the exam clock's time; returns
    /// after its closing one-second pause. Called in movie mode with no movie running.
    void movie_take();
    /// Waits `Interval` milliseconds processing window events; returns at midnight too.
    void Wait(const qint32 &Interval) { m_capture.Wait(Interval); }
    /// The movie/burst button: start a movie or a burst, or ask the running burst to stop.
    void Command1_Click();

    /// Connects the still button and installs the key preview of the capture shortcuts.
    void wireCaptureCommands();

    /// Key-down handler shared by the key preview of this window and of the clip window:
    /// virtual-key code and shift state (1 Shift, 2 Ctrl, 4 Alt).
    void Form_KeyDown(int KeyCode, int Shift);

    /// Where the folder chooser finds the drives, for a current folder; the mount table
    /// unless replaced.
    using DriveSource = std::function<QList<Mount>(const QString &currentFolder)>;
    void setDriveSource(DriveSource source) { m_driveSource = std::move(source); }
    /// What lists the folder chooser's folders, and the time each listing is given; the file
    /// system within frmFolder::kListingLimit unless replaced.
    void setFolderLister(std::shared_ptr<const FolderLister> lister,
                         std::chrono::milliseconds limit = frmFolder::kListingLimit)
    {
        m_folderLister = std::move(lister);
        m_folderListingLimit = limit;
    }

    /// The chart page address for a patient ID: the build's chart URL with the ID's bytes in
    /// the build's code page percent-encoded.
    static QString chartAddress(const QString &chartUrl, const QString &patientId,
                                const TextCodec &codec);

protected:
    /// The close request, whatever its cause: settings and placements written, then the unload.
    void closeEvent(QCloseEvent *event) override;

private:
    // Controls, named as the window's design names them; each control's object name is its
    // name here, by which tests and tools find it.
    QFrame *Picture6 = nullptr;
    QLabel *Label1_1 = nullptr;
    QLineEdit *Text3 = nullptr;
    QLineEdit *Text12 = nullptr;
    QLineEdit *Text8 = nullptr;
    QFrame *Picture2 = nullptr;
    QLabel *Label2_1 = nullptr;
    QLineEdit *Text9 = nullptr;
    QLabel *Label5 = nullptr;
    QLineEdit *Text5 = nullptr;
    QPushButton *Command10 = nullptr;
    QTimer *Timer1 = nullptr;
    QFrame *Picture1 = nullptr;
    QCheckBox *Check7 = nullptr;
    QCheckBox *Check2 = nullptr;
    QCheckBox *Check6 = nullptr;
    QFrame *Picture3 = nullptr;
    QCheckBox *Check1 = nullptr;
    QLabel *Label3 = nullptr;
    QLineEdit *Text2 = nullptr;
    QLabel *Label7 = nullptr;
    QFrame *Picture4 = nullptr;
    QLabel *Label1_0 = nullptr;
    QLabel *Label6 = nullptr;
    QLineEdit *Text1 = nullptr;
    QLabel *Label8 = nullptr;
    QLineEdit *Text10 = nullptr;
    QLabel *Label4 = nullptr;
    QLineEdit *Text11 = nullptr;
    QLabel *Label9 = nullptr;
    QListWidget *List1 = nullptr;
    QPushButton *Command3 = nullptr;
    QPushButton *Command4 = nullptr;
    QPushButton *Command11 = nullptr;
    VideoCap *VideoCap1 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command7 = nullptr;
    QPushButton *Command6 = nullptr;
    QLineEdit *Text4 = nullptr;

    // Construction and layout (MainWindow.cpp).
    void buildControls();

    // Start-up (MainWindowStartup.cpp).
    /// The patient hand-off and what follows it: patient header, exam clock, dialog buttons,
    /// status line. False when one of them failed; the start-up then ends the program.
    bool loadPatientAndHandOver();
    void askToCreateSaveFolder();
    void finishInterruptedMovies();
    /// A stored check box state as the box takes it; an unusable one gives `defaultValue`,
    /// which is also stored back into the setting.
    int checkBoxSetting(QString &setting, const QString &defaultValue);
    void Text3_Change();
    void Timer1_Timer();
    QString examClockText() const;

    // Settings controls (MainWindowSettings.cpp).
    void connectSettingsControls();
    void Check1_Click();
    void Check2_Click();
    void Check6_Click();
    void Check7_Click();
    void List1_Click();
    void Text1_Change();
    void Text10_Change();
    void Text11_Change();
    void Text2_Change();
    void Text5_Change();
    void Command3_Click();
    void Command4_Click();
    /// The format and source buttons of a device that answers now but did not at start-up.
    void enableDeviceButtons();
    void Command11_Click();
    /// Selects the quality list's item, -1 for none. Raises the list's click when the index
    /// changes, as a user's selection would.
    void setList1Index(int index);
    void List1_SelectionChanged();
    static void setCheckValue(QCheckBox *box, int value);
    static int checkValue(const QCheckBox *box);

    // Folder chooser (MainWindowFolder.cpp).
    void wireFolderChooser();
    void Command10_Click();

    // Exit (MainWindowExit.cpp).
    void Command6_Click();
    /// Starts the browser on the chart page, or says why the page could not be opened.
    void openChartPage();
    /// Writes the settings and placements; runs once per run.
    void queryUnload();
    /// Says which settings the profile refused to keep, and what the next start will use.
    void tellSettingsNotKept(const QList<std::pair<QString, QString>> &settings);

    // Capture (MainWindowCapture.cpp).
    void shutter_sound();
    /// The device check of every capture, with its message when no device answers.
    bool checkDevice();
    /// The caption of the movie/burst button for the mode in force.
    void showModeCaption();
    /// Loads or shows the clip window and hands it the clipboard image.
    void showStillInClipWindow();
    /// Creates the clip window, whose close request from outside asks a burst to stop.
    void loadClipWindow();
    /// What the still writer made of a still taken with the status digits `digits`.
    void stillReported(const StillSaved &saved, const QString &folder, const QString &clockText,
                       const QString &digits,
                       const std::optional<dicom::CaptureIdentity> &identity);
    /// The status line while the oldest still not yet reported is late.
    void showSaveWait();
    /// The exit's wait for the stills not yet reported. False: the user chose to end without
    /// them.
    bool waitForSavesAtExit();

    // Filing in the PACS (MainWindowDicom.cpp), only with the profile's [DICOM] turned on.
    /// Reads the section and starts the sending, or says which key is wrong.
    void startDicom();
    /// The identity a still taken now, at the exam clock's `clockText`, is filed under; none
    /// when nothing is filed.
    std::optional<dicom::CaptureIdentity> stillIdentityForPacs(const QString &clockText);
    /// What files the still in the PACS once it is saved: run by the still writer with the
    /// bytes it wrote.
    std::function<Result<void>(const QByteArray &, const QString &)>
    stillFiling(const dicom::CaptureIdentity &identity);
    /// After the report of a still saved: what its filing said.
    void stillFiledInPacs(const QString &path, const dicom::CaptureIdentity &identity,
                          const Result<void> &filed);
    /// Files the movie just saved at `path`, recorded from the exam clock's `clockText`.
    void fileMovieInPacs(const QString &path, const QString &clockText);
    /// Tells, once a run, that a capture saved could not be put in the spool.
    void tellNotSpooled(const QString &path, const Result<void> &queued);
    /// Tells, once a run, that a capture queued goes to the PACS in UTF-8, its patient's texts
    /// not being in the Japanese ISO 2022 sets the profile asks for.
    void tellSentAsUtf8(const dicom::CaptureIdentity &identity, const Result<void> &queued);
    /// The caption with where the sending stands.
    void showDicomCaption();
    /// Tells the objects of this run the PACS refused for good that were not told yet, in one
    /// message once the sending has gone through what waits or pauses, never inside a capture.
    void tellDicomFailures();
    /// Opens (or brings up) the list of the objects the PACS refused for good.
    void showDicomFailures();

    Platform &m_platform;
    BuildPaths m_paths;
    ProfileStore m_profile;
    AppSettings m_settings;
    // The mode is the settings' `rensya`; the session times every capture over this state.
    CaptureState m_captureState{m_settings.rensya};
    CaptureSession m_capture{m_platform.clock, m_platform.events, m_captureState};
    LoadedWindows m_loadedWindows;
    QPointer<ClipForm> m_clipForm;
    QPointer<frmFolder> m_frmFolder;
    DriveSource m_driveSource = &MountTable::readDrives;
    std::shared_ptr<const FolderLister> m_folderLister = std::make_shared<FileSystemFolderLister>();
    std::chrono::milliseconds m_folderListingLimit = frmFolder::kListingLimit;

    // The sending to the PACS; none when the profile does not turn it on.
    std::unique_ptr<dicom::DicomOutbox> m_dicom;
    dicom::StudyGrouping m_dicomGrouping;
    QString m_caption;                    // the caption without the sending's state
    bool m_dicomSpoolFailureTold = false; // a still not spooled has been told this run
    QString m_dicomCharacterSet;          // the profile's CharacterSet for the PACS
    bool m_dicomUtf8Told = false;         // a capture sent as UTF-8 instead has been told
    int m_dicomFailuresTold = 0;          // this run's refused objects told so far
    bool m_dicomTelling = false;          // the message of refused objects is open
    bool m_dicomTellQueued = false;       // a capture runs: the telling is tried again soon
    QPointer<PacsFailureList> m_dicomFailureList;

    // The stills' writer, after the PACS's outbox, which it files in: it goes first.
    std::unique_ptr<StillWriter> m_stillWriter;
    // When each still not yet reported was taken, oldest first (reports come in that order).
    std::deque<std::chrono::steady_clock::time_point> m_stillsUnreported;
    QTimer *m_saveWaitTimer = nullptr;
    bool m_exitWaiting = false; // the exit waits for the stills not yet reported
    // How long the exit waits on stills before asking whether to go on waiting; a station whose
    // display is gone cannot ask and ends after this long.
    std::chrono::milliseconds m_exitPatience{20000};

    int m_list1Index = -1;         // the quality list's selected item as its click last saw it
    bool m_closeRequested = false; // the close request has written the profile
    bool m_profileUnsaved = false; // the start-up said that this run's settings are not saved
    bool m_displayLost = false;    // no window can be shown any more
    bool m_unloading = false;      // the process is being ended
};
