/*
 * Turns the program's arguments into options and a patient code, and answers on the terminal what
 * needs no window. AnswerCommandLine takes out Qt's options, has ParseCommandLine sort the rest,
 * then prints and returns an exit code, or returns -1 so that start-up goes on. ParseCommandLine
 * keeps the patient code as text; turning it into a number is a separate call to ParsePatientCode.
 * The functions share no state: errors travel in the returned structs. main runs AnswerCommandLine
 * before QApplication exists, so nothing here may depend on an application object.
 */
#include "app/PatientCode.h"

#include <QFileInfo>
#include <cstdio>
#include <limits>

namespace helvor {

// Only the empty string counts as Empty. Text without a leading number, such as "abc", "-" or a
// few blanks, passes through the digit loop untouched and ends as Zero.
PatientCode ParsePatientCode(const QString& text)
{
    PatientCode result;
    if (text.isEmpty())
        return result;

    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    // One sign at most is taken: "+-5" stops at the minus and reads as 0.
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // Accumulate in 64 bits and stop as soon as the value leaves 32 bits.
    std::int64_t magnitude = 0;
    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not. The
    // cast comes before the minus because the negated minimum does not fit in 32 bits.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                        : std::numeric_limits<std::int32_t>::max();
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        // The magnitude is within the limit before each step, so the product stays near 2.1e10 at
        // most and cannot overflow 64 bits, however long the text is.
        magnitude = magnitude * 10 + (text[i].unicode() - u'0');
        if (magnitude > limit) {
            // The value stays 0 here, so callers must look at the status before the value.
            result.status = PatientCode::Status::OutOfRange;
            return result;
        }
    }
    result.value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    result.status = result.value == 0 ? PatientCode::Status::Zero : PatientCode::Status::Valid;
    return result;
}

// Reads from left to right and returns at the first error, with the options seen so far set and
// codeText still empty. When an option is repeated, the last value wins.
CommandLine ParseCommandLine(const QStringList& args)
{
    CommandLine cl;
    QStringList rest;
    bool onlyPositional = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Tested ahead of the rule for single dashes below, which would put "-h" into the code
        // text.
        if (!onlyPositional && arg == QLatin1String("-h")) {
            cl.help = true;
            continue;
        }
        if (onlyPositional || !arg.startsWith(QLatin1String("--"))) {
            rest << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            onlyPositional = true;
        } else if (arg == QLatin1String("--help")) {
            cl.help = true;
        } else if (arg == QLatin1String("--version")) {
            cl.version = true;
        } else if (arg == QLatin1String("--patients")) {
            // The prefix test catches both "--suite DIR" and "--suite=DIR", but also "--suites",
            // which the last branch below refuses.
            cl.patients = true;
        } else if (arg.startsWith(QLatin1String("--suite")) || arg.startsWith(QLatin1String("--driver"))) {
            const bool suite = arg.startsWith(QLatin1String("--suite"));
            const QString name = suite ? QStringLiteral("--suite") : QStringLiteral("--driver");
            QString value;
            if (arg == name) {
                if (i + 1 >= args.size()) {
                    cl.error = QStringLiteral("option %1 needs a value").arg(name);
                    return cl;
                }
                // The next argument is the value whatever it looks like, even "--help"; stepping i
                // keeps it from being read again.
                value = args[++i];
            } else if (arg.startsWith(name + QLatin1Char('='))) {
                // Skips the name and the equals sign: for "--suite=/data" that is 8 characters.
                // "--suite=" gives an empty value and no error.
                value = arg.mid(name.size() + 1);
            } else {
                cl.error = QStringLiteral("unknown option %1").arg(arg);
                return cl;
            }
            (suite ? cl.suite : cl.driver) = value;
        } else {
            cl.error = QStringLiteral("unknown option %1").arg(arg);
            return cl;
        }
    }
    // Arguments 12 and 34 become "12 34", which ParsePatientCode reads as 12.
    cl.codeText = rest.join(QLatin1Char(' '));
    return cl;
}

// Written by hand: an option added to ParseCommandLine must be added here too.
QString CommandLineHelp()
{
    return QStringLiteral("Usage: helvor [--suite DIR] [--driver LIBRARY] [PATIENT_CODE]\n"
                          "       helvor --patients [--suite DIR] [--driver LIBRARY]\n"
                          "\n"
                          "Records the ECG leads V3R, V2 and V6 of a patient, derives six metabolic\n"
                          "capacity parameters and keeps the patient's history.\n"
                          "\n"
                          "  --patients         the patient register: list, add and change patients\n"
                          "                     and open one (the desktop menu starts this)\n"
                          "  PATIENT_CODE       the patient's numeric code (a negative code is allowed);\n"
                          "                     no code means patient 0, a code that reads as 0 ends\n"
                          "                     the program at once\n"
                          "  --suite DIR        the suite folder (default: $HELVOR_SUITE; else, for\n"
                          "                     the register, the folder used last; else\n"
                          "                     ~/.local/share/helvor for an installed program, the\n"
                          "                     program's folder for one run from its build folder)\n"
                          "  --driver LIBRARY   the amplifier driver library (default: the setting\n"
                          "                     device/driver, else libftd2xx.so and, when that\n"
                          "                     cannot be loaded, libhelvor-serial.so)\n"
                          "  -h, --help         show this text\n"
                          "  --version          show the version\n");
}

namespace {
// Qt's own options, which the application object takes out of the arguments
// later; "--platform" is accepted as well as "-platform".
QStringList WithoutQtOptions(const QStringList& args)
{
    // Names without dashes whose value is the following argument.
    static const QStringList kWithValue = {QStringLiteral("platform"), QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"), QStringLiteral("plugin"), QStringLiteral("qwindowgeometry"),
        QStringLiteral("qwindowicon"), QStringLiteral("qwindowtitle"), QStringLiteral("display"),
        QStringLiteral("geometry"), QStringLiteral("style"), QStringLiteral("stylesheet"), QStringLiteral("session")};
    static const QStringList kFlags = {QStringLiteral("reverse"), QStringLiteral("nograb"), QStringLiteral("dograb")};
    QStringList out;
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString name = args[i];
        if (name == QLatin1String("--")) {
            // The "--" itself is kept, since ParseCommandLine needs it to treat the rest as
            // positional.
            out << args.mid(i);
            break;
        }
        if (name.startsWith(QLatin1String("--")))
            name.remove(0, 1);
        // Drops the option and its value; if the value is missing, the extra step merely ends the
        // loop.
        if (name.startsWith(QLatin1Char('-')) && kWithValue.contains(name.mid(1))) {
            ++i;
            continue;
        }
        if (name.startsWith(QLatin1Char('-'))
            && (kFlags.contains(name.mid(1)) || name.startsWith(QLatin1String("-style="))))
            continue;
        // Copies the argument as given, not the shortened name, so "--suite" keeps both dashes.
        // "-42" matches neither list and gets through as a patient code.
        out << args[i];
    }
    return out;
}
} // namespace

// The order decides when options are combined: an error beats --help, which beats --version, and
// the suite folder is checked last.
int AnswerCommandLine(const QStringList& args, const char* version)
{
    // Unfiltered, "--platform" would be an unknown option and "-platform offscreen" would end up
    // in the code text.
    const CommandLine cl = ParseCommandLine(WithoutQtOptions(args));
    if (!cl.error.isEmpty()) {
        std::fprintf(stderr, "helvor: %s\nTry 'helvor --help' for more information.\n", qPrintable(cl.error));
        return 2;
    }
    if (cl.help) {
        std::fputs(qPrintable(CommandLineHelp()), stdout);
        return 0;
    }
    if (cl.version) {
        std::printf("helvor %s\n", version);
        return 0;
    }
    // A suite that is no folder is said before a display is needed.
    if (!cl.suite.isEmpty() && !QFileInfo(cl.suite).isDir()) {
        std::fprintf(stderr, "helvor: the suite folder %s %s\n", qPrintable(cl.suite),
            QFileInfo::exists(cl.suite) ? "is not a folder" : "does not exist");
        return 2;
    }
    return -1;
}

} // namespace helvor
