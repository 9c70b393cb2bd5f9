#pragma once
// Where the files that ship with the program (skin bundle, manual, default
// settings) are found: beside the program in the build tree, or in the
// install data folder (<prefix>/share/helvor) after installation.

#include <QString>

namespace helvor {

// Returns the path of a shipped file, given relative to the data folder
// ("Skins/Helvor.rcc"), or the build-tree candidate when none exists.
// programDir may also be <prefix>/lib/helvor, for a library of ours.
QString FindShippedFile(const QString& programDir, const QString& relativePath);

// The folder of the running program (empty before a Q*Application exists).
QString ProgramDir();

// The suite folder from the command-line option, the HELVOR_SUITE variable or
// the program folder, in this order; never ends with a separator. An installed
// program's folder (/usr/bin) is shared and read-only, so there the last
// choice is the user's data folder, $XDG_DATA_HOME/helvor (made when missing).
QString ResolveSuiteFolder(const QString& option, const QString& programDir);

// True for an installed program: <prefix>/bin beside <prefix>/share/helvor,
// without the skin bundle beside the program that the build tree has.
bool IsInstalledProgram(const QString& programDir);

// A library that ships with the program (an amplifier driver): beside the
// program in the build tree, else in <prefix>/lib/helvor after installation;
// the bare name (found through the program's run path) when neither has it.
QString FindProgramLibrary(const QString& programDir, const QString& fileName);

// Removes trailing separators, keeping a lone "/" for the root.
QString StripTrailingSeparator(QString path);

} // namespace helvor
