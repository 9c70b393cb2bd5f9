#pragma once
// Subcommands of helvor-tool. Each source file of a subcommand registers
// itself with a static Command object; main() dispatches on the first word.

#include "common/Settings.h"

#include <QStringList>
#include <cstdio>
#include <optional>

namespace helvor::tool {

using CommandFn = int (*)(const QStringList& args); // args after the subcommand word

struct Command
{
    const char* name; // "pack"
    const char* usage; // "IN OUT"
    const char* summary; // one line
    CommandFn run;
    bool needsGui = false; // painting (reports): a QApplication is made

    Command(const char* name, const char* usage, const char* summary, CommandFn run, bool needsGui = false);
};

// Prints "helvor-tool NAME: message" to stderr and returns 1.
int Fail(const char* name, const QString& message);

// The settings of a suite folder; nothing (after saying why on stderr) when its
// Helvor.ini or the installed defaults exist but cannot be read.
std::optional<Settings> ReadableSettings(const char* name, const QString& suiteFolder);

// Removes "NAME VALUE" from args and returns VALUE; nothing when NAME is absent
// or is the last word.
std::optional<QString> TakeOption(QStringList& args, const QString& name);

} // namespace helvor::tool
