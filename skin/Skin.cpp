#include "skin/Skin.h"

#include "records/UserMessages.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QResource>
#include <QSvgRenderer>

namespace helvor {

namespace {
const QString kMapRoot = QStringLiteral("/skin");
}

CSkin::~CSkin()
{
    if (IsLoaded())
        QResource::unregisterResource(m_strBundle, m_strRoot);
}

bool CSkin::Load(const QString& bundlePath)
{
    if (!QFileInfo(bundlePath).isFile())
        return false;
    if (!QResource::registerResource(bundlePath, kMapRoot))
        return false;
    QFile table(QStringLiteral(":") + kMapRoot + QStringLiteral("/strings.txt"));
    if (!table.open(QIODevice::ReadOnly)) {
        QResource::unregisterResource(bundlePath, kMapRoot);
        return false;
    }
    m_aStrings = ParseStringTable(QString::fromUtf8(table.readAll()));
    m_strBundle = bundlePath;
    m_strRoot = kMapRoot;
    return true;
}

QString CSkin::String(int id) const
{
    const auto it = m_aStrings.constFind(id);
    if (it != m_aStrings.constEnd())
        return *it;
    return OwnString(id);
}

QImage CSkin::Bitmap(int id) const
{
    if (!IsLoaded())
        return {};
    const QString base = QStringLiteral(":") + m_strRoot + QStringLiteral("/bitmaps/") + QString::number(id);
    if (QFileInfo::exists(base + QStringLiteral(".png")))
        return QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QSvgRenderer svg(base + QStringLiteral(".svg"));
    if (!svg.isValid())
        return {};
    QImage image(svg.defaultSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
    return image;
}

CSkin& Skin()
{
    static CSkin skin;
    return skin;
}

QString OwnString(int id)
{
    switch (id) {
    case 100:
        return QStringLiteral("The program could not start. Check that it is installed completely.");
    case 101:
        return QStringLiteral("%d:%d\u0441");
    default:
        return {};
    }
}

QString SkinFormat(const QString& format, std::initializer_list<QVariant> args)
{
    QStringList texts;
    for (const QVariant& arg : args)
        texts << arg.toString();
    return FillTextArguments(format, texts);
}

QHash<int, QString> ParseStringTable(const QString& text)
{
    QHash<int, QString> table;
    for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.endsWith(QLatin1Char('\r')) ? rawLine.chopped(1) : rawLine;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab <= 0)
            continue;
        bool ok = false;
        const int id = line.left(tab).toInt(&ok);
        if (!ok)
            continue;
        QString value;
        const QString raw = line.mid(tab + 1);
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] == QLatin1Char('\\') && i + 1 < raw.size()) {
                const QChar e = raw[++i];
                value += e == QLatin1Char('n') ? QChar(u'\n') : e == QLatin1Char('t') ? QChar(u'\t') : e;
            } else {
                value += raw[i];
            }
        }
        table.insert(id, value);
    }
    return table;
}

} // namespace helvor
