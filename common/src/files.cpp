#include "halvo/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "halvo/crypto.h"

namespace halvo {
namespace {

std::unexpected<Error> systemError(const std::filesystem::path& path, int error) {
    return fail(error == ENOENT ? ErrorCode::NotFound : ErrorCode::Failed, path.string() + ": " + std::strerror(error));
}

Status writeAll(int fd, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return systemError(path, put < 0 ? errno : EIO);
        bytes.remove_prefix(static_cast<size_t>(put));
    }
    return {};
}

}  // namespace

Status makeFolders(const std::filesystem::path& folder, mode_t mode) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return systemError(partial, errno);
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return systemError(folder, errno);
    if (!S_ISDIR(st.st_mode)) return systemError(folder, ENOTDIR);
    return {};
}

Status makePrivateFolder(const std::filesystem::path& folder) {
    if (auto made = makeFolders(folder, 0700); !made) return made;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return systemError(folder, errno);
    if (st.st_uid != ::geteuid())
        return fail(ErrorCode::InvalidInput, folder.string() + ": belongs to another user, so it cannot be private");
    if (st.st_mode & S_ISVTX)
        return fail(ErrorCode::InvalidInput, folder.string() + ": a shared folder cannot be made private");
    if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return systemError(folder, errno);
    return {};
}

Status writeFileReplacing(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
    auto suffix = randomToken(6);
    if (!suffix) return propagate(suffix);
    // O_EXCL: never write through a file or link that someone else put at this name.
    std::filesystem::path temporary = file;
    temporary += ".tmp-" + *suffix;
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return systemError(temporary, errno);
    Status written = writeAll(fd, bytes, temporary);
    // On disk before the rename: otherwise a crash could leave the new name with no content.
    if (written && ::fsync(fd) != 0) written = systemError(temporary, errno);
    if (::close(fd) != 0 && written) written = systemError(temporary, errno);
    if (written && ::rename(temporary.c_str(), file.c_str()) != 0) written = systemError(file, errno);
    if (!written) {
        ::unlink(temporary.c_str());
        return written;
    }
    // The rename itself is kept once the folder is flushed; a folder that cannot be
    // opened for that still holds the new file, so this is not a failure.
    auto parent = file.parent_path();
    int folder = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
    return written;
}

}  // namespace halvo
