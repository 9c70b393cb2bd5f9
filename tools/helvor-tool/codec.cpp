// pack, unpack, show and export: the codec and the result file from the command line.
#include "Command.h"
#include "codec/Lzari.h"
#include "records/ResultFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <bit>
#include <optional>

namespace helvor::tool {
namespace {

// Unpacking through this command stops at 1 GiB unless --max-size says otherwise.
constexpr std::size_t kDefaultUnpackLimit = std::size_t(1) << 30;

int RunPack(const QStringList& args)
{
    if (args.size() != 2)
        return Fail("pack", QStringLiteral("usage: helvor-tool pack IN OUT"));
    if (!QFile::exists(args[0]))
        return Fail("pack", QStringLiteral("cannot read %1").arg(args[0]));
    if (!LzariFile(args[0], args[1], true))
        return Fail("pack", QStringLiteral("cannot pack %1 into %2").arg(args[0], args[1]));
    return 0;
}

int RunUnpack(const QStringList& args)
{
    QStringList paths;
    std::size_t limit = kDefaultUnpackLimit;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--max-size") && i + 1 < args.size()) {
            bool ok = false;
            limit = args[++i].toULongLong(&ok);
            if (!ok)
                return Fail("unpack", QStringLiteral("--max-size needs a number of bytes"));
        } else {
            paths << args[i];
        }
    }
    if (paths.size() != 2)
        return Fail("unpack", QStringLiteral("usage: helvor-tool unpack IN OUT [--max-size BYTES]"));
    QFile in(paths[0]);
    if (!in.open(QIODevice::ReadOnly))
        return Fail("unpack", QStringLiteral("cannot read %1: %2").arg(paths[0], in.errorString()));
    const QByteArray packed = in.readAll();
    std::vector<uint8_t> out;
    if (!LzariUnpack(
            std::span(reinterpret_cast<const uint8_t*>(packed.constData()), std::size_t(packed.size())), out, limit))
        return Fail("unpack",
            QStringLiteral("%1: missing length header, unpacked size above %2 bytes, or stream cut short").arg(paths[0]).arg(limit));
    QSaveFile file(paths[1]);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(reinterpret_cast<const char*>(out.data()), qint64(out.size())) != qint64(out.size())
        || !file.commit())
        return Fail("unpack", QStringLiteral("cannot write %1: %2").arg(paths[1], file.errorString()));
    return 0;
}

// The payload of a result file, or a message in `error`.
std::optional<std::vector<uint8_t>> LoadPayload(const QString& path, QString& error)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, in.errorString());
        return std::nullopt;
    }
    const QByteArray packed = in.readAll();
    std::vector<uint8_t> payload;
    if (!LzariUnpack(std::span(reinterpret_cast<const uint8_t*>(packed.constData()), std::size_t(packed.size())),
            payload, kMaxPayloadBytes)) {
        error = QStringLiteral("%1 is not a result file").arg(path);
        return std::nullopt;
    }
    return payload;
}

// Everything the payload holds, read by absolute positions and never past its end.
struct PayloadView
{
    std::vector<uint8_t> bytes;
    std::optional<uint16_t> Word(std::size_t at) const
    {
        if (at + 2 > bytes.size())
            return std::nullopt;
        return uint16_t(bytes[at] | bytes[at + 1] << 8);
    }
    // Offsets of the nine counts (fewer when the payload ends early).
    std::vector<std::size_t> CountOffsets() const
    {
        std::vector<std::size_t> offsets;
        std::size_t at = kPayloadHeaderBytes;
        for (int i = 0; i < kResultSeriesCount; ++i) {
            const auto c = Word(at);
            if (!c)
                break;
            offsets.push_back(at);
            at += 2 + 2 * std::size_t(*c);
        }
        return offsets;
    }
};

std::optional<float> FloatAt(const std::vector<uint8_t>& b, std::size_t at)
{
    if (at + 4 > b.size())
        return std::nullopt;
    uint32_t bits = 0;
    for (int i = 3; i >= 0; --i)
        bits = bits << 8 | b[at + i];
    return std::bit_cast<float>(bits);
}

const char* const kParameterNames[] = {"MPK", "Wpano", "CSSpano", "OME", "Laktat", "Kreatinfosfat"};
const char* const kSeriesNames[]
    = {"beatsV3R", "beatsV2", "beatsV6", "signalV3R", "slopeV3R", "signalV2", "slopeV2", "signalV6", "slopeV6"};

int RunShow(const QStringList& args)
{
    const bool json = args.contains(QLatin1String("--json"));
    QStringList paths = args;
    paths.removeAll(QStringLiteral("--json"));
    if (paths.size() != 1)
        return Fail("show", QStringLiteral("usage: helvor-tool show FILE.e12 [--json]"));
    QString error;
    const auto payload = LoadPayload(paths[0], error);
    if (!payload)
        return Fail("show", error);
    const PayloadView view {*payload};
    const auto record = ReadPayload(view.bytes);
    if (!record)
        return Fail("show", QStringLiteral("%1: word count N outside 7..999, not a usable measurement").arg(paths[0]));
    const MetabolicParameters p = record->Parameters();
    const float values[] = {p.m_fMPK, p.m_fWpano, p.m_fCSSpano, p.m_fOME, p.m_fLaktat, p.m_fKreatinfosfat};
    const char* const leadNames[] = {"K", "L", "M"};
    std::vector<int> counts;
    for (std::size_t at : view.CountOffsets())
        counts.push_back(*view.Word(at));

    if (json) {
        QJsonObject params, leads, series;
        for (int i = 0; i < 6; ++i)
            params[QLatin1String(kParameterNames[i])] = double(values[i]);
        for (int i = 0; i < 3; ++i) {
            const auto f = FloatAt(view.bytes, 27 + 4 * std::size_t(i));
            leads[QLatin1String(leadNames[i])] = f ? QJsonValue(double(*f)) : QJsonValue();
        }
        for (std::size_t i = 0; i < counts.size(); ++i)
            series[QLatin1String(kSeriesNames[i])] = counts[i];
        QJsonObject root {{QStringLiteral("file"), paths[0]}, {QStringLiteral("N"), int(*view.Word(1))},
            {QStringLiteral("parameters"), params}, {QStringLiteral("leadResults"), leads},
            {QStringLiteral("seriesCounts"), series}};
        std::printf("%s", QJsonDocument(root).toJson(QJsonDocument::Indented).constData());
        return 0;
    }
    std::printf("%s\n", qPrintable(paths[0]));
    for (int i = 0; i < 6; ++i)
        std::printf("  %-14s %g\n", kParameterNames[i], double(values[i]));
    for (int i = 0; i < 3; ++i) {
        const auto f = FloatAt(view.bytes, 27 + 4 * std::size_t(i));
        std::printf("  %-14s %s\n", leadNames[i], f ? qPrintable(QString::number(double(*f))) : "-");
    }
    for (std::size_t i = 0; i < counts.size(); ++i)
        std::printf("  %-14s %d\n", kSeriesNames[i], counts[i]);
    return 0;
}

int RunExport(const QStringList& args)
{
    const int csvAt = args.indexOf(QLatin1String("--csv"));
    if (args.size() != 3 || csvAt < 0 || csvAt + 1 >= args.size())
        return Fail("export", QStringLiteral("usage: helvor-tool export FILE.e12 --csv OUT"));
    const QString outPath = args[csvAt + 1];
    const QString inPath = args[csvAt == 0 ? 2 : 0];
    QString error;
    const auto payload = LoadPayload(inPath, error);
    if (!payload)
        return Fail("export", error);
    const auto record = ReadPayload(*payload);
    if (!record)
        return Fail("export", QStringLiteral("%1: word count N outside 7..999, not a usable measurement").arg(inPath));

    // One column per stored lead; a lead without a stored window gives empty cells.
    const LeadSamples leads[] = {record->m_pLeadV3R, record->m_pLeadV2, record->m_pLeadV6};
    QByteArray csv = "sample,V3R,V2,V6\n";
    for (int i = 0; i < kLeadSamples; ++i) {
        csv += QByteArray::number(i);
        for (const auto& lead : leads) {
            csv += ',';
            if (lead)
                csv += QByteArray::number((*lead)[i]);
        }
        csv += '\n';
    }
    QSaveFile out(outPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(csv) != csv.size() || !out.commit())
        return Fail("export", QStringLiteral("cannot write %1: %2").arg(outPath, out.errorString()));
    return 0;
}

const Command kPack {"pack", "IN OUT", "pack a file with LZARI", &RunPack};
const Command kUnpack {
    "unpack", "IN OUT [--max-size BYTES]", "unpack an LZARI file (at most 1 GiB unless told)", &RunUnpack};
const Command kShow {
    "show", "FILE.e12 [--json]", "print the parameters, lead results and series counts of a result file", &RunShow};
const Command kExport {"export", "FILE.e12 --csv OUT", "write the three stored leads as CSV columns", &RunExport};

} // namespace
} // namespace helvor::tool
