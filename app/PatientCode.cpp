#include "app/PatientCode.h"

#include <limits>

namespace helvor {

PatientCode ParsePatientCode(const QString& text)
{
    PatientCode result;
    if (text.isEmpty())
        return result;

    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // Accumulate in 64 bits and stop as soon as the value leaves 32 bits.
    std::int64_t magnitude = 0;
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                        : std::numeric_limits<std::int32_t>::max();
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        magnitude = magnitude * 10 + (text[i].unicode() - u'0');
        if (magnitude > limit) {
            result.status = PatientCode::Status::OutOfRange;
            return result;
        }
    }
    result.value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    result.status = result.value == 0 ? PatientCode::Status::Zero : PatientCode::Status::Valid;
    return result;
}

CommandLine ParseCommandLine(const QStringList& args)
{
    CommandLine cl;
    QStringList rest;
    bool onlyPositional = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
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
        } else if (arg.startsWith(QLatin1String("--suite")) || arg.startsWith(QLatin1String("--driver"))) {
            const bool suite = arg.startsWith(QLatin1String("--suite"));
            const QString name = suite ? QStringLiteral("--suite") : QStringLiteral("--driver");
            QString value;
            if (arg == name) {
                if (i + 1 >= args.size()) {
                    cl.error = QStringLiteral("option %1 needs a value").arg(name);
                    return cl;
                }
                value = args[++i];
            } else if (arg.startsWith(name + QLatin1Char('='))) {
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
    cl.codeText = rest.join(QLatin1Char(' '));
    return cl;
}

QString CommandLineHelp()
{
    return QStringLiteral("Usage: helvor [--suite DIR] [--driver LIBRARY] [PATIENT_CODE]\n"
                          "\n"
                          "Records the ECG leads V3R, V2 and V6 of a patient, derives six metabolic\n"
                          "capacity parameters and keeps the patient's history.\n"
                          "\n"
                          "  PATIENT_CODE       the patient's numeric code (a negative code is allowed);\n"
                          "                     no code means patient 0, a code that reads as 0 ends\n"
                          "                     the program at once\n"
                          "  --suite DIR        the suite folder (default: $HELVOR_SUITE, else the\n"
                          "                     program's folder)\n"
                          "  --driver LIBRARY   the amplifier driver library (default: the setting\n"
                          "                     device/driver, else libftd2xx.so and, when that\n"
                          "                     cannot be loaded, libhelvor-serial.so)\n"
                          "  --help             show this text\n"
                          "  --version          show the version\n");
}

} // namespace helvor
