// Typesets the user manual: an HTML source in Qt's rich-text subset, with its
// pictures beside it, into a PDF on A4 paper with page numbers.
//
//   helvor-manual SOURCE.html OUT.pdf

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>
#include <cstdio>

namespace {

// Registers every picture the source names, so that the typesetter finds them
// however it resolves relative names. Returns false when one is missing.
bool AddPictures(QTextDocument& doc, const QString& html, const QDir& base)
{
    static const QRegularExpression kImg(QStringLiteral("<img[^>]*src=\"([^\"]+)\""));
    bool ok = true;
    for (auto it = kImg.globalMatch(html); it.hasNext();) {
        const QString name = it.next().captured(1);
        const QImage picture(base.filePath(name));
        if (picture.isNull()) {
            std::fprintf(stderr, "helvor-manual: missing picture %s\n", qPrintable(base.filePath(name)));
            ok = false;
            continue;
        }
        doc.addResource(QTextDocument::ImageResource, QUrl(name), picture);
    }
    return ok;
}

// Line ends in running text become blanks, as in any browser; the rich-text
// parser would otherwise glue the words on either side together. Preformatted
// blocks keep theirs.
QString JoinLines(const QString& html)
{
    static const QRegularExpression kPre(
        QStringLiteral("<pre>.*?</pre>"), QRegularExpression::DotMatchesEverythingOption);
    QString out;
    qsizetype from = 0;
    for (auto it = kPre.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += html.mid(from, m.capturedStart() - from).replace(QLatin1Char('\n'), QLatin1Char(' '));
        out += m.captured();
        from = m.capturedEnd();
    }
    out += html.mid(from).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: helvor-manual SOURCE.html OUT.pdf\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]);
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "helvor-manual: cannot read %s\n", qPrintable(source));
        return 1;
    }
    const QString html = JoinLines(QString::fromUtf8(file.readAll()));

    QTextDocument doc;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(10);
    doc.setDefaultFont(font);
    doc.setMetaInformation(
        QTextDocument::DocumentUrl, QUrl::fromLocalFile(QFileInfo(source).absoluteFilePath()).toString());
    if (!AddPictures(doc, html, QFileInfo(source).absoluteDir()))
        return 1;
    doc.setHtml(html);

    QPdfWriter writer(target);
    writer.setTitle(doc.metaInformation(QTextDocument::DocumentTitle));
    writer.setCreator(QStringLiteral("Helvor"));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(20, 18, 20, 18), QPageLayout::Millimeter);
    doc.print(&writer);
    if (!QFileInfo(target).isFile() || QFileInfo(target).size() == 0) {
        std::fprintf(stderr, "helvor-manual: cannot write %s\n", qPrintable(target));
        return 1;
    }
    return 0;
}
