/*
 * DriverDirectory creates a uniquely named directory under the system temporary folder. Install
 * copies built fake driver libraries from FAKE_DRIVER_DIR into it under the names it is given, and
 * the destructor removes the whole tree. IsAnyLibraryMappedFrom reads this process's memory map to
 * tell whether anything under a directory is still loaded.
 */
#include "TestDrivers.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <stdlib.h>

namespace fs = std::filesystem;

DriverDirectory::DriverDirectory()
{
    std::string Template = (fs::temp_directory_path() / "lantern-drivers-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so the buffer must be writable.
    if (!mkdtemp(Template.data()))
        throw std::runtime_error("cannot create a driver directory");
    Dir = Template;
}

DriverDirectory::~DriverDirectory()
{
    std::error_code Ignored;
    // The error_code overload keeps the destructor from throwing.
    fs::remove_all(Dir, Ignored);
}

void DriverDirectory::Install(const std::string &Variant, const std::string &FileName)
{
    fs::copy_file(fs::path(FAKE_DRIVER_DIR) / (Variant + ".so"), fs::path(Dir) / FileName,
                  fs::copy_options::overwrite_existing);
}

bool IsAnyLibraryMappedFrom(const std::string &Dir)
{
    std::ifstream Maps("/proc/self/maps");
    std::string   Line;

    while (std::getline(Maps, Line))
        if (Line.find(Dir + "/") != std::string::npos)
            return true;
    return false;
}
