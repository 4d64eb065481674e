/*
 * TestDrivers.h - temporary driver directories holding fake driver
 * libraries under the engine's library names.
 */
#ifndef LANTERN_TESTS_TESTDRIVERS_H
#define LANTERN_TESTS_TESTDRIVERS_H

#include <string>

class DriverDirectory {
public:
    DriverDirectory();
    ~DriverDirectory();
    DriverDirectory(const DriverDirectory &) = delete;
    DriverDirectory &operator=(const DriverDirectory &) = delete;

    /* Copies the fake driver Variant ("fake_good", ...) in as FileName. */
    void Install(const std::string &Variant, const std::string &FileName);
    const std::string &Path() const { return Dir; }

private:
    std::string Dir;
};

/* Whether any library mapped into this process lies under Dir. */
bool IsAnyLibraryMappedFrom(const std::string &Dir);

#endif
