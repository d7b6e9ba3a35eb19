/*
 * Splits a path into directory and bare name, opens the directory, and passes both to the file
 * rules that open or create the file; the directory is closed again before their code is returned.
 */
#include "support/host_files.hpp"

#include "files/file_rules.hpp"

namespace reconv::test {
namespace {

template <typename Open>
int in_parent(const std::string& path, Open open) {
    const auto slash = path.rfind('/');
    // Without a slash the directory is "."; "/a" gives "/", since the part before the slash is
    // empty.
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    host::Handle dir = host::kNoHandle;
    if (const int code = host::open_directory(directory, dir)) return code;
    const int code = open(dir, slash == std::string::npos ? path : path.substr(slash + 1));
    host::close(dir);
    return code;
}

}  // namespace

int open_file(const std::string& path, host::Access access, host::Handle& file) {
    return in_parent(
        path, [&](host::Handle dir, const std::string& name) { return files::open_existing(dir, name, access, file); });
}

int create_file(const std::string& path, host::Handle& file) {
    return in_parent(path,
                     [&](host::Handle dir, const std::string& name) { return files::create_new(dir, name, file); });
}

}  // namespace reconv::test
