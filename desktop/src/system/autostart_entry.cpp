/*
 * Builds the file that makes the desktop start a program at login, and installs or removes it
 * under the user's home. The kind picks both the location and the format: a launchd property list
 * or an XDG desktop entry. Installing renders the text first, then creates the folder and replaces
 * the file, so a refused path leaves the disk untouched. Removal derives the location again from
 * the same inputs, so it finds the entry only while home and XDG_CONFIG_HOME match those used at
 * installation.
 */
#include "autostart_entry.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "halvo/encoding.h"
#include "halvo/files.h"

namespace halvo::sys {
namespace {

bool hasControlCharacter(const std::string& text) {
    // The bytes are read as unsigned: where char is signed, UTF-8 bytes from 0x80 up would be
    // negative, fall below 0x20 and get every non-ASCII path refused.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// Exec= holds one quoted argument: inside the quotes ", `, $ and \ take a
// backslash; the value itself then doubles every backslash, and % is doubled
// so it is never taken for a field code.
std::string desktopExecValue(const std::string& executable) {
    std::string quoted = "\"";
    for (char c : executable) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    // This pass must run over the quoted text, since the backslashes added above need doubling
    // too. So $ ends up as \\$, a backslash in the path as four, and 50% as 50%%.
    for (char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

// launchd takes the path as one argument without a shell, so spaces need no quoting, only XML
// escaping. With KeepAlive false, launchd does not start the program again after the user quits
// it.
std::string launchAgentPlist(const std::string& executable) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
           "<dict>\n"
           "\t<key>Label</key>\n"
           "\t<string>" +
           std::string(kAutoStartLabel) +
           "</string>\n"
           "\t<key>ProgramArguments</key>\n"
           "\t<array>\n"
           "\t\t<string>" +
           xmlEscape(executable) +
           "</string>\n"
           "\t</array>\n"
           "\t<key>RunAtLoad</key>\n"
           "\t<true/>\n"
           "\t<key>KeepAlive</key>\n"
           "\t<false/>\n"
           "</dict>\n"
           "</plist>";
}

// A plain string value: only the backslash takes an escape (control characters are refused earlier).
std::string desktopStringValue(const std::string& text) {
    // Unlike in Exec, quotes, $ and % stay as they are here.
    std::string value;
    for (char c : text) value += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return value;
}

// TryExec keeps a login from starting an entry whose program was removed; Icon
// shows the entry with the app's icon in the desktop's start-up settings.
std::string desktopEntry(const std::string& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Halvo\n"
           "Comment=Homelab Control Room\n"
           "Exec=" +
           desktopExecValue(executable) +
           "\n"
           "TryExec=" +
           desktopStringValue(executable) +
           "\n"
           "Icon=" +
           kAutoStartLabel +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace

std::filesystem::path autoStartPath(AutoStartKind kind, const std::filesystem::path& home) {
    if (kind == AutoStartKind::LaunchAgent)
        return home / "Library" / "LaunchAgents" / (std::string(kAutoStartLabel) + ".plist");
    std::filesystem::path config = home / ".config";
    // An unset, empty or relative value keeps ~/.config.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') config = xdg;
    return config / "autostart" / (std::string(kAutoStartLabel) + ".desktop");
}

Result<std::string> autoStartContent(AutoStartKind kind, const std::string& executable) {
    if (hasControlCharacter(executable))
        return fail(ErrorCode::InvalidInput, "the executable path holds a control character: cannot write it");
    return kind == AutoStartKind::LaunchAgent ? launchAgentPlist(executable) : desktopEntry(executable);
}

Status installAutoStart(AutoStartKind kind, const std::filesystem::path& home, const std::string& executable) {
    auto content = autoStartContent(kind, executable);
    if (!content) return propagate(content);
    std::filesystem::path file = autoStartPath(kind, home);
    if (auto folder = makeFolders(file.parent_path(), 0755); !folder) return folder;
    return writeFileReplacing(file, *content, 0644);
}

Status removeAutoStart(AutoStartKind kind, const std::filesystem::path& home) {
    std::filesystem::path file = autoStartPath(kind, home);
    // The outcome of unlink itself tells a missing entry from a failed removal, so no separate
    // existence check can go stale in between.
    if (::unlink(file.c_str()) != 0)
        return fail(errno == ENOENT ? ErrorCode::NotFound : ErrorCode::Failed,
                    file.string() + ": " + std::strerror(errno));
    return {};
}

}  // namespace halvo::sys
