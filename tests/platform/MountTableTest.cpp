/*
 * Checks how mount table text becomes the list of drives offered to a user. parse() turns the text
 * into mounts, userDrives() keeps those a user would save to plus the one holding the current
 * folder, and driveOf() finds the entry for a path. Most tests use a stored table, so their
 * results do not depend on the machine; the last one reads the real table.
 */
#include "platform/MountTable.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

QByteArray workstationTable()
{
    QFile file(QStringLiteral(TAVRELO_TEST_DATA_DIR "/mounts/workstation.mountinfo"));
    // An ASSERT cannot be used in a function that returns a value. If the file is missing, the
    // failure is recorded and the empty table makes the later checks fail as well.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// The USB stick carries a label; udev would give it through /dev/disk/by-label.
QString labelOf(const QString &source)
{
    // For an empty label the displayed text falls back to the file system type, as in "/home
    // [ext4]".
    return source == QLatin1String("/dev/sdc1") ? QStringLiteral("KIOXIA") : QString();
}

struct DriveCase {
    const char *mountPoint;
    const char *shown; // nullptr: not offered as a drive
};

void PrintTo(const DriveCase &c, std::ostream *os)
{
    *os << c.mountPoint;
}

class MountFilter : public ::testing::TestWithParam<DriveCase> {
protected:
    // The default folder lies on /home, which is offered anyway, so it adds no drive of its own to
    // the list.
    static QList<Mount> drives(const QString &currentFolder = QStringLiteral("/home/sato"))
    {
        return MountTable::userDrives(MountTable::parse(workstationTable(), labelOf),
                                      currentFolder);
    }
};

TEST_P(MountFilter, OffersWhatAUserSavesTo)
{
    const QList<Mount> list = drives();
    const auto found = std::find_if(list.begin(), list.end(), [](const Mount &m) {
        return m.mountPoint == QString::fromUtf8(GetParam().mountPoint);
    });
    if (!GetParam().shown) {
        // The message is built only when the check fails, that is when found points to an entry,
        // so end() is not dereferenced.
        EXPECT_EQ(found, list.end()) << "offered " << found->displayText().toStdString();
        return;
    }
    // Must stop the test here, since the next line dereferences found.
    ASSERT_NE(found, list.end());
    EXPECT_EQ(found->displayText(), QString::fromUtf8(GetParam().shown));
}

// Path prefixes alone do not decide: /run is left out while /run/media/sato/CAMERA is offered.
// Network mounts show their source after the type, because the type alone would not say which
// server is meant.
INSTANTIATE_TEST_SUITE_P(
    Workstation, MountFilter,
    ::testing::Values(
        DriveCase{"/", "/  [ext4]"}, DriveCase{"/home", "/home  [ext4]"},
        DriveCase{"/media/sato/USB STICK", "/media/sato/USB STICK  [KIOXIA]"},
        DriveCase{"/run/media/sato/CAMERA", "/run/media/sato/CAMERA  [exfat]"},
        DriveCase{"/mnt/nas", "/mnt/nas  [nfs4 fileserver:/export/images]"},
        DriveCase{"/mnt/share", "/mnt/share  [cifs //nas/clinic]"},
        DriveCase{"/home/sato/remote", "/home/sato/remote  [fuse.sshfs sato@scope-pc:/data]"},
        // Mounted twice: the mount on top is the one a user sees.
        DriveCase{"/mnt/cdrom", "/mnt/cdrom  [udf]"}, DriveCase{"/proc", nullptr},
        DriveCase{"/proc/sys/fs/binfmt_misc", nullptr}, DriveCase{"/sys", nullptr},
        DriveCase{"/sys/fs/cgroup", nullptr}, DriveCase{"/dev", nullptr},
        DriveCase{"/dev/shm", nullptr}, DriveCase{"/run", nullptr},
        DriveCase{"/run/user/1000", nullptr}, DriveCase{"/run/user/1000/gvfs", nullptr},
        DriveCase{"/var/lib/docker/overlay2/3f1c9e/merged", nullptr},
        DriveCase{"/snap/core22/1380", nullptr}, DriveCase{"/snap/firefox/4173", nullptr},
        DriveCase{"/boot/efi", nullptr}, DriveCase{"/tmp", nullptr}));

TEST_F(MountFilter, ListsEachDriveOnceInPathOrder)
{
    QStringList points;
    for (const Mount &m : drives())
        points << m.mountPoint;
    // /mnt/cdrom is mounted twice in the table and must still appear once.
    EXPECT_EQ(points,
              (QStringList{"/", "/home", "/home/sato/remote", "/media/sato/USB STICK", "/mnt/cdrom",
                           "/mnt/nas", "/mnt/share", "/run/media/sato/CAMERA"}));
}

TEST_F(MountFilter, KeepsTheDriveOfTheCurrentFolderWhateverItIs)
{
    // A station started from /tmp still opens the chooser on the drive it is on.
    const QList<Mount> list = drives(QStringLiteral("/tmp/exam"));
    // /tmp is filtered out under the default folder, so it can only be in this list because the
    // current folder lies on it.
    const int current = MountTable::driveOf(list, QStringLiteral("/tmp/exam"));
    ASSERT_GE(current, 0);
    EXPECT_EQ(list[current].mountPoint, "/tmp");
}

struct DriveOfCase {
    const char *path;
    const char *drive;
};

class DriveOf : public ::testing::TestWithParam<DriveOfCase> {};

TEST_P(DriveOf, TakesTheDeepestMountHoldingThePath)
{
    // No label function is passed, as only mount points matter here.
    const QList<Mount> list =
        MountTable::userDrives(MountTable::parse(workstationTable()), QStringLiteral("/"));
    const int index = MountTable::driveOf(list, QString::fromUtf8(GetParam().path));
    ASSERT_GE(index, 0);
    EXPECT_EQ(list[index].mountPoint, QString::fromUtf8(GetParam().drive));
}

// A mount holds a path only at a component boundary: /homework starts with the letters of /home
// and /mnt/nas2 with those of /mnt/nas, yet both belong to the root.
INSTANTIATE_TEST_SUITE_P(
    Paths, DriveOf,
    ::testing::Values(DriveOfCase{"/", "/"}, DriveOfCase{"/home", "/home"},
                      DriveOfCase{"/home/sato/gazou", "/home"}, DriveOfCase{"/homework", "/"},
                      DriveOfCase{"/home/sato/remote/2024", "/home/sato/remote"},
                      DriveOfCase{"/mnt/nas2", "/"}));

TEST(MountTable, ReadsEscapesAndSkipsWhatIsNoEntry)
{
    const QByteArray table = "garbage\n"
                             "\n"
                             "61 29 8:65 / /mnt/a\\134b\\011c rw - ext4 /dev/sde1 rw\n"
                             "62 29 8:66 / /mnt/short rw -\n"
                             "63 29 8:67 / relative rw - ext4 /dev/sdf1 rw\n"
                             "64 29 8:68 / /mnt/tagged rw shared:1 master:2 - xfs /dev/sdg1 rw\n";
    // Two of the six lines are entries. The octal escapes \134 and \011 stand for a backslash and
    // a tab. The "short" line has nothing after its dash, and "relative" is no absolute path. The
    // "tagged" line has two optional fields before the dash, so the type must be located from the
    // dash and not by a fixed column.
    const QList<Mount> mounts = MountTable::parse(table);
    ASSERT_EQ(mounts.size(), 2);
    EXPECT_EQ(mounts[0].mountPoint, "/mnt/a\\b\tc");
    EXPECT_EQ(mounts[0].source, "/dev/sde1");
    EXPECT_EQ(mounts[1].mountPoint, "/mnt/tagged");
    EXPECT_EQ(mounts[1].fsType, "xfs");
}

TEST(MountTable, AnEmptyTableStillOffersTheRoot)
{
    // The root is added even when nothing was parsed, so driveOf() still finds a drive for an
    // absolute path.
    const QList<Mount> drives = MountTable::userDrives({}, QStringLiteral("/home"));
    ASSERT_EQ(drives.size(), 1);
    EXPECT_EQ(drives[0].mountPoint, "/");
    EXPECT_EQ(MountTable::driveOf(drives, QStringLiteral("/home")), 0);
}

TEST(MountTable, ThisMachinesTableHasTheRoot)
{
    const QList<Mount> drives = MountTable::readDrives(QStringLiteral("/"));
    ASSERT_FALSE(drives.isEmpty());
    // Path order puts the root first, whatever else is mounted on the machine.
    EXPECT_EQ(drives[0].mountPoint, "/");
}

} // namespace
