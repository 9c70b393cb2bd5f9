#pragma once
// The command line of the program: options and the patient code text.

#include <QString>
#include <QStringList>
#include <cstdint>

namespace helvor {

struct PatientCode
{
    enum class Status {
        Empty, // no code given: patient 0
        Zero, // the text reads as 0: the program ends silently
        Valid, // a non-zero code
        OutOfRange, // more than 32 bits: refused with a message
    };
    Status status = Status::Empty;
    std::int32_t value = 0;
};

// Reads the text as a decimal integer: leading blanks skipped, an optional
// sign, digits up to the first other character ("123abc" gives 123).
PatientCode ParsePatientCode(const QString& text);

struct CommandLine
{
    QString suite; // --suite DIR
    QString driver; // --driver LIBRARY
    QString codeText; // the remaining arguments, joined by blanks
    bool help = false;
    bool version = false;
    bool patients = false; // --patients: the patient register
    QString error; // an unknown option or a missing value
};

// args: the arguments without the program name. Anything that is not one of
// our long options or "-h" is part of the code text, so "-42" is a patient
// code.
CommandLine ParseCommandLine(const QStringList& args);

QString CommandLineHelp();

// Answers --help, -h and --version, and reports a wrong option, before any
// display is needed. Returns the exit code, or -1 when the program should go
// on and start.
int AnswerCommandLine(const QStringList& args, const char* version);

} // namespace helvor
