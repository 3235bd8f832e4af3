#include "main_window/Fonts.h"

#include <QFont>
#include <QStringList>

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

std::filesystem::path programFolder(int argc, char **argv)
{
    std::error_code error;
    // /proc/self/exe names the program file itself, wherever it was started from; argv[0] is
    // the fallback where /proc is not mounted.
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error && argc > 0 && argv[0] != nullptr) {
        error.clear();
        program = std::filesystem::canonical(argv[0], error);
    }
    if (error || program.empty())
        return {};
    return program.parent_path();
}

} // namespace

void prepareFontConfig(int argc, char **argv)
{
    if (std::getenv("FONTCONFIG_FILE") != nullptr)
        return;
    const std::filesystem::path folder = programFolder(argc, argv);
    if (folder.empty())
        return;
    const std::string config = fontConfigBeside(folder.string());
    if (!config.empty())
        ::setenv("FONTCONFIG_FILE", config.c_str(), 0);
}

std::string fontConfigBeside(const std::string &folder)
{
    const std::filesystem::path config = std::filesystem::path(folder) / "fonts.conf";
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_regular_file(config, error))
        return {};
    return config.string();
}

void installFontSubstitutions()
{
    // The window was laid out for the Windows gothic fonts; IPA's proportional gothic has the
    // closest metrics, Noto Sans CJK JP is the common alternative.
    const QStringList proportional{QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック"),
                                   QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAGothic")};
    const QStringList monospaced{QStringLiteral("IPAGothic"), QStringLiteral("IPAゴシック"),
                                 QStringLiteral("Noto Sans Mono CJK JP"),
                                 QStringLiteral("Noto Sans CJK JP")};
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"), proportional);
    QFont::insertSubstitutions(QStringLiteral("MS PGothic"), proportional);
    QFont::insertSubstitutions(QStringLiteral("MS UI Gothic"), proportional);
    QFont::insertSubstitutions(QStringLiteral("ＭＳ ゴシック"), monospaced);
    QFont::insertSubstitutions(QStringLiteral("MS Gothic"), monospaced);
}

FontConfigAhead::FontConfigAhead()
{
    m_thread = std::thread([this] {
        // The configuration beside the program and every file it includes, then the caches:
        // what the window's first text would otherwise wait for.
        FcInit();
        std::lock_guard lock(m_mutex);
        m_loaded = true;
        m_done.notify_all();
    });
}

FontConfigAhead::~FontConfigAhead()
{
    if (m_thread.joinable())
        m_thread.join();
}

void FontConfigAhead::wait()
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_loaded; });
}
