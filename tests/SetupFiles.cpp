/*
 * Gives each test its own empty temporary directory: the constructor creates it and makes it the
 * working directory, and the destructor returns to the previous one and deletes it. The helpers
 * read and write whole files in binary.
 */
#include "SetupFiles.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>
#include <unistd.h>

namespace fs = std::filesystem;

WorkingDirectory::WorkingDirectory()
{
    std::string Template = (fs::temp_directory_path() / "lantern-setup-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so Template must be a writable buffer.
    if (!mkdtemp(Template.data()))
        throw std::runtime_error("cannot create a working directory");
    Dir      = Template;
    Previous = fs::current_path().string();
    fs::current_path(Dir);
}

WorkingDirectory::~WorkingDirectory()
{
    std::error_code Ignored;
    fs::current_path(Previous, Ignored);
    fs::remove_all(Dir, Ignored);
}

void WriteFile(const std::string &Path, const std::string &Bytes)
{
    std::ofstream File(Path, std::ios::binary | std::ios::trunc);
    File << Bytes;
    if (!File)
        throw std::runtime_error("cannot write " + Path);
}

std::string ReadFile(const std::string &Path)
{
    std::ifstream File(Path, std::ios::binary);
    std::ostringstream Bytes;
    if (!File || fs::is_directory(Path))
        return "<missing>";
    Bytes << File.rdbuf();
    return Bytes.str();
}

bool FileExists(const std::string &Path)
{
    std::error_code Ignored;
    return fs::exists(fs::symlink_status(Path, Ignored));
}
