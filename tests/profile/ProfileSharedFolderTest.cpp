/*
 * Runs the profile store against real files to check how folder modes, the umask and symbolic
 * links affect it. A fixture builds the store over a fresh folder, and a case sets its permissions
 * or plants a link before the store reads or writes tavrelo.ini. Results are then taken back from
 * the disk as mode bits and bytes. The link cases hand files to other users, so they are skipped
 * unless the test runs as root.
 */
#include "platform/TextCodec.h"
#include "profile/ProfileStore.h"
#include "support/TempFolder.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSection = QStringLiteral("Tavrelo");
const QString kKey = QStringLiteral("capture_time");

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// lstat looks at the name itself, so a link would report its own mode and not its target's. The
// mask drops the file type bits; a failed call gives 0.
mode_t modeOf(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

/// Sets the umask for the life of the object.
class Umask {
public:
    // umask() returns the mask it replaces, which the destructor puts back. The mask belongs to
    // the whole process, so leaving it set would change the files made by later tests.
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

class ProfileInFolder : public ::testing::Test {
protected:
    ProfileInFolder() : codec(TextCodec::forName(QStringLiteral("UTF-8"))), store(paths(), *codec)
    {
    }
    BuildPaths paths() const
    {
        BuildPaths p;
        p.programFolder = folder.path();
        p.programFileName = QStringLiteral("tavrelo");
        return p;
    }
    QString profile() const { return folder.file(QStringLiteral("tavrelo.ini")); }
    // A failed ASSERT_EQ returns from this helper alone: the test is marked failed, but the caller
    // carries on.
    void setFolderMode(mode_t mode) const
    {
        ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), mode), 0);
    }

    // Members are built in this order. The store's constructor takes paths(), which reads folder,
    // and *codec, so both must be declared before it.
    TempFolder folder;
    std::unique_ptr<TextCodec> codec;
    ProfileStore store;
};

// One member's umask must not lock the others of a shared station out of its profile: in a
// setgid, group-writable folder the group keeps its read and write; elsewhere the umask rules.
struct ModeCase {
    const char *name;
    mode_t folderMode;
    mode_t umask;
    mode_t existing; // 0: no profile yet
    mode_t expected;
};

void PrintTo(const ModeCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProfileMode : public ProfileInFolder, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ProfileMode, KeepsTheGroupsReadAndWriteInASharedFolder)
{
    const ModeCase &c = GetParam();
    setFolderMode(c.folderMode);
    if (c.existing) {
        folder.write(QStringLiteral("tavrelo.ini"), "[Tavrelo]\r\ncapture_time=5\r\n");
        ASSERT_EQ(::chmod(QFile::encodeName(profile()).constData(), c.existing), 0);
    }
    // The mask is set after the old profile is prepared, and the named object keeps it in force
    // through the write below.
    const Umask mask(c.umask);
    ASSERT_TRUE(store.WriteIni(profile(), kSection, kKey, QStringLiteral("7")));
    EXPECT_EQ(modeOf(profile()), c.expected);
    EXPECT_EQ(store.ReadIni(profile(), kSection, kKey, QString()), QStringLiteral("7"));
}

// In a setgid folder the group's 060 is added: 0666 less umask 077 is 0600, which becomes 0660,
// and an existing 0644 becomes 0664. Without setgid a new file stays at 0600, even in a 0775
// folder, and an existing 0640 is kept.
INSTANTIATE_TEST_SUITE_P(Folders, ProfileMode,
                         ::testing::Values(ModeCase{"SharedNew077", 02775, 077, 0, 0660},
                                           ModeCase{"SharedNew022", 02775, 022, 0, 0664},
                                           ModeCase{"SharedNew002", 02770, 002, 0, 0664},
                                           ModeCase{"SharedExisting0600", 02775, 077, 0600, 0660},
                                           ModeCase{"SharedExisting0644", 02775, 022, 0644, 0664},
                                           ModeCase{"PrivateNew077", 0700, 077, 0, 0600},
                                           ModeCase{"PrivateExisting0640", 0755, 077, 0640, 0640},
                                           ModeCase{"GroupWritableNotSetgid", 0775, 077, 0, 0600}),
                         [](const auto &info) { return std::string(info.param.name); });

// Links at the profile's name, in a folder others can write. Changing a link's owner needs root.
struct LinkCase {
    const char *name;
    mode_t folderMode;
    uid_t folderOwner;
    uid_t linkOwner; // kSelf: the user running the test
    bool followed;
};

// chown takes -1 as "leave unchanged", so SetUp must turn this marker into the real user id before
// the call.
constexpr uid_t kSelf = static_cast<uid_t>(-1);
constexpr uid_t kOther = 65534;
constexpr uid_t kAdministrator = 65533;

void PrintTo(const LinkCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProfileLink : public ProfileInFolder, public ::testing::WithParamInterface<LinkCase> {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "giving a link another owner needs root";
        const LinkCase &c = GetParam();
        target = elsewhere.write(QStringLiteral("notes.txt"), kNotes);
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0600), 0);
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                            QFile::encodeName(profile()).constData()),
                  0);
        const uid_t linkOwner = c.linkOwner == kSelf ? ::geteuid() : c.linkOwner;
        // lchown changes the link itself; chown would follow it and change the target's owner.
        ASSERT_EQ(::lchown(QFile::encodeName(profile()).constData(), linkOwner, -1), 0);
        const QByteArray folderName = QFile::encodeName(folder.path());
        ASSERT_EQ(::chown(folderName.constData(),
                          c.folderOwner == kSelf ? ::geteuid() : c.folderOwner, -1),
                  0);
        // Set last, so that no change of owner can alter the mode the case asks for.
        setFolderMode(c.folderMode);
    }

    // The stored 3 differs from the fallback 10, so a read shows whether the link was followed.
    // The last line has no key and must survive a write.
    static constexpr const char *kNotes = "[Tavrelo]\r\ncapture_time=3\r\nprivate notes\r\n";
    TempFolder elsewhere;
    QString target;
};

TEST_P(ProfileLink, IsFollowedOnlyWhenTheUserOrTheFoldersOwnerMadeIt)
{
    const bool followed = GetParam().followed;
    const ProfileStore::Contents contents = store.load(profile());
    EXPECT_EQ(contents.state, followed ? ProfileStore::Contents::State::Read
                                       : ProfileStore::Contents::State::Unreadable);
    EXPECT_EQ(store.ReadIni(profile(), kSection, kKey, QStringLiteral("10")),
              followed ? QStringLiteral("3") : QStringLiteral("10"));

    EXPECT_EQ(store.WriteIni(profile(), kSection, kKey, QStringLiteral("9")), followed);
    QFileInfo link(profile());
    EXPECT_TRUE(link.isSymLink()) << "the link itself is never replaced";
    if (followed) {
        EXPECT_EQ(readBytes(target), "[Tavrelo]\r\ncapture_time=9\r\nprivate notes\r\n");
    } else {
        EXPECT_EQ(readBytes(target), kNotes);
        EXPECT_EQ(modeOf(target), mode_t(0600));
        EXPECT_FALSE(contents.problem.isEmpty());
    }
}

// A link is refused when others can write the folder and the link belongs to neither the user nor
// the folder's owner. With mode 0755 group and others cannot add a link, so even kOther's is
// followed.
INSTANTIATE_TEST_SUITE_P(
    Owners, ProfileLink,
    ::testing::Values(
        LinkCase{"OtherMembersInSharedFolder", 02775, kSelf, kOther, false},
        LinkCase{"OtherUsersInWorldWritableFolder", 01777, kSelf, kOther, false},
        LinkCase{"UsersOwnInSharedFolder", 02775, kAdministrator, kSelf, true},
        LinkCase{"FolderOwnersInSharedFolder", 02775, kAdministrator, kAdministrator, true},
        LinkCase{"OtherUsersInFolderOnlyItsOwnerWrites", 0755, kAdministrator, kOther, true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
