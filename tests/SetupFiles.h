/*
 * SetupFiles.h - a temporary working directory for the setup program's
 * settings files, and whole-file helpers.
 */
#ifndef LANTERN_TESTS_SETUPFILES_H
#define LANTERN_TESTS_SETUPFILES_H

#include <string>

/* Makes a fresh temporary directory the working directory while it lives. */
class WorkingDirectory {
public:
    WorkingDirectory();
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory &) = delete;
    WorkingDirectory &operator=(const WorkingDirectory &) = delete;
    const std::string &Path() const { return Dir; }

private:
    std::string Dir;
    std::string Previous;
};

void        WriteFile(const std::string &Path, const std::string &Bytes);
std::string ReadFile(const std::string &Path);      /* "<missing>" if it cannot be read */
bool        FileExists(const std::string &Path);

#endif
