#include "records/PatientCard.h"

#include "records/AtomicFile.h"

#include <QFile>
#include <cmath>

namespace helvor {
namespace {

// How messages name the card's file.
const QString kKind = QStringLiteral("Patient card");

const char* const kContentTypes
    = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
      R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
      R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
      R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)"
      R"(</Types>)";

const char* const kRootRels
    = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
      R"(</Relationships>)";

const char* const kWorkbook
    = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
      R"(<sheets><sheet name="Card" sheetId="1" r:id="rId1"/></sheets></workbook>)";

const char* const kWorkbookRels
    = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
      R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
      R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
      R"(</Relationships>)";

const char* const kStyles
    = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
      R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"
      R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
      R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
      R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
      R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>)"
      R"(</styleSheet>)";

const char* const kEmptySheet
    = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData/></worksheet>)";

const char* const kEmptyStrings
    = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="0" uniqueCount="0"/>)";

} // namespace

CPatientCard::CPatientCard(const QString& path)
    : m_book(path, kKind)
{
}

CPatientCard::CPatientCard(const QString& path, const QByteArray& contents)
    : m_book(path, contents, kKind)
{
}

CPatientCard::~CPatientCard() = default;

CardHeader CPatientCard::Header() const
{
    CardHeader header;
    header.m_strFamily = Text(2, 1);
    header.m_strGiven = Text(2, 2);
    header.m_strPatronymic = Text(2, 3);
    header.m_strInfo = Text(2, 4);
    header.m_strBirth = Text(2, 6);
    // A spreadsheet program may have stored the birth date as a day number.
    const std::optional<double> days = m_book.PlainNumber(2, 6);
    if (days && std::abs(*days) < 1e7) {
        const QDate day = QDate(1899, 12, 30).addDays(static_cast<qint64>(*days));
        header.m_strBirth = day.toString(QStringLiteral("dd.MM.yyyy"));
    }
    return header;
}

namespace {
// A column-1 number truncated towards zero; nullopt outside the code range.
std::optional<std::int32_t> TruncatedCode(double number)
{
    if (!(number > -2147483649.0 && number < 2147483648.0))
        return std::nullopt;
    return static_cast<std::int32_t>(number);
}
} // namespace

std::optional<QString> CPatientCard::FindLine(std::int32_t code) const
{
    for (int row = kFirstLineRow;; ++row) {
        if (Text(row, 1).isEmpty())
            return std::nullopt;
        if (TruncatedCode(Number(row, 1)) == code)
            return Text(row, 2);
    }
}

std::vector<std::pair<std::int32_t, QString>> CPatientCard::Lines() const
{
    std::vector<std::pair<std::int32_t, QString>> lines;
    for (int row = kFirstLineRow; !Text(row, 1).isEmpty(); ++row) {
        if (const auto code = TruncatedCode(Number(row, 1)))
            lines.emplace_back(*code, Text(row, 2));
    }
    return lines;
}

int CPatientCard::AppendLine(std::int32_t code, const QString& resultPath, const QString& dateText)
{
    int row = kFirstLineRow;
    while (!Text(row, 1).isEmpty())
        ++row;
    SetNumber(row, 1, code);
    SetText(row, 2, resultPath.right(12));
    SetText(row, 3, QStringLiteral("E12"));
    QString date = dateText;
    SetText(row, 4, date.replace(QLatin1Char('/'), QLatin1Char('.')));
    // Truncated towards zero, then raised; a counter that is no number counts from 0.
    const double counter = Number(kCounterRow, kCounterColumn);
    SetNumber(kCounterRow, kCounterColumn, (std::isfinite(counter) ? std::trunc(counter) : 0.0) + 1);
    return row;
}

void CPatientCard::Save()
{
    m_book.Save();
}

void CPatientCard::Create(const QString& path, const CardHeader& header)
{
    const std::vector<std::pair<const char*, const char*>> parts = {{"[Content_Types].xml", kContentTypes},
        {"_rels/.rels", kRootRels}, {"xl/workbook.xml", kWorkbook}, {"xl/_rels/workbook.xml.rels", kWorkbookRels},
        {"xl/styles.xml", kStyles}, {"xl/worksheets/sheet1.xml", kEmptySheet}, {"xl/sharedStrings.xml", kEmptyStrings}};
    const QString blank = TemporaryNameBeside(path);
    CWorkbook::CreateFromParts(blank, parts, kKind);
    // Fill the header into the blank workbook and put it in place in one step.
    try {
        CPatientCard card(blank);
        card.m_book.SetPath(path);
        card.SetText(2, 1, header.m_strFamily);
        card.SetText(2, 2, header.m_strGiven);
        card.SetText(2, 3, header.m_strPatronymic);
        card.SetText(2, 4, header.m_strInfo);
        card.SetText(2, 6, header.m_strBirth);
        card.SetNumber(kCounterRow, kCounterColumn, 0);
        card.m_book.SaveFrom(blank);
    } catch (...) {
        QFile::remove(blank);
        throw;
    }
    QFile::remove(blank);
}

} // namespace helvor
