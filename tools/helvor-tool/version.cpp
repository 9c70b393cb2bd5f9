/*
 * Prints the tool's name and HELVOR_VERSION on stdout and returns 0, ignoring its arguments.
 */
#include "Command.h"

namespace helvor::tool {
namespace {

int RunVersion(const QStringList&)
{
    std::printf("helvor-tool %s\n", HELVOR_VERSION);
    return 0;
}

const Command kVersion {"version", "", "print the version", &RunVersion};

} // namespace
} // namespace helvor::tool
