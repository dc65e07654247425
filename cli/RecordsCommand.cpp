#include "RecordsCommand.h"

#include "ArgumentSecrets.h"
#include "HelpText.h"
#include "LogText.h"

#include "RecordCsv.h"
#include "RecordStores.h"
#include "RecordSummary.h"
#include "RecordsFormat.h"
#include "ServerTarget.h"
#include "UploadArguments.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace quobin::cli {

namespace {

const char kUsage[] =
    "Usage: quobin-cli records [--records TARGET] [--since TIME] [--series NAME] [--serial N]\n"
    "                          [--board ID] [--csv | --json]\n"
    "Prints the boards a station recorded, oldest first, then a summary per job and slot:\n"
    "boards, passed, failed by result and first-pass yield. A board is known only by its\n"
    "slot and time, so each attempt counts as a board: the first-pass yield is the passed\n"
    "records / the passed and failed records of the job and slot (a board flashed again\n"
    "after a failure counts once against it; a cancelled board counts in neither).\n"
    "  --records TARGET   a SQLite file, or postgresql://user[:password]@host[:port]/db\n"
    "                     (?host=/socket/folder for a Unix socket); without it\n"
    "                     {records-file} ({records-folder})\n"
    "  --since TIME       records started at or after TIME: 2026-03-01, 2026-03-01T08:00\n"
    "                     or 2026-03-01T08:00+01:00 (UTC unless an offset is given)\n"
    "  --series NAME      only the boards of serial number series NAME\n"
    "  --serial N         the history of serial number N: every board that was sent it,\n"
    "                     with its result (a failed board's number goes to the next board)\n"
    "                     and whether its serial's lines went out; with --series, of that\n"
    "                     series only\n"
    "  --board ID         the history of the board with ID (its label): every attempt, with\n"
    "                     its station, slot, job and version, serial number, result and\n"
    "                     whether it was a re-flash\n"
    "  --csv              the records as CSV for a spreadsheet (a header row, RFC 4180)\n"
    "  --json             one JSON object per record and line, then {\"summary\": [...],\n"
    "                     \"waitingForServer\": N, \"series\": [...]}; each line has\n"
    "                     \"schema\": 1\n"
    "Exit status: 0 listed, 2 bad usage or a TARGET that cannot be read.\n";

enum class Format { Text, Csv, Json };

struct RecordsArguments {
    QString target;
    QDateTime since;
    std::optional<quint64> serial;
    QString series;
    bool seriesGiven = false;
    QString boardId;
    Format format = Format::Text;
};

QString singleValue(const QCommandLineParser &parser, const QCommandLineOption &option, const QString &name)
{
    const QStringList values = parser.values(option);
    if (values.size() > 1)
        throw UsageError(QStringLiteral("%1 is given more than once").arg(name));
    if (!values.isEmpty() && values.first().isEmpty())
        throw UsageError(QStringLiteral("%1 needs a value").arg(name));
    return values.value(0);
}

RecordsArguments parseArguments(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption records(QStringLiteral("records"), QString(), QStringLiteral("TARGET"));
    const QCommandLineOption since(QStringLiteral("since"), QString(), QStringLiteral("TIME"));
    const QCommandLineOption csv(QStringLiteral("csv"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption serial(QStringLiteral("serial"), QString(), QStringLiteral("N"));
    const QCommandLineOption series(QStringLiteral("series"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption board(QStringLiteral("board"), QString(), QStringLiteral("ID"));
    parser.addOptions({records, since, csv, json, serial, series, board});
    if (!parser.parse(QStringList{QStringLiteral("records")} + arguments))
        throw UsageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        throw UsageError(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    if (parser.isSet(csv) && parser.isSet(json))
        throw UsageError(QStringLiteral("--csv and --json cannot be given together"));

    RecordsArguments result;
    result.target = singleValue(parser, records, QStringLiteral("--records"));
    const QString sinceText = singleValue(parser, since, QStringLiteral("--since"));
    if (!sinceText.isEmpty()) {
        result.since = parseSinceTime(sinceText);
        if (!result.since.isValid())
            throw UsageError(QStringLiteral("--since takes an ISO date or date and time, such as 2026-03-01 or "
                                            "2026-03-01T08:00, not '%1'").arg(sinceText));
    }
    const QString serialText = singleValue(parser, serial, QStringLiteral("--serial"));
    if (!serialText.isEmpty()) {
        // Decimal digits only, as the records show numbers, read without
        // the locale.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,20}$"));
        bool ok = digits.match(serialText).hasMatch();
        const quint64 number = ok ? serialText.toULongLong(&ok) : 0;
        if (!ok)
            throw UsageError(QStringLiteral("--serial takes a serial number in decimal, not '%1'").arg(serialText));
        result.serial = number;
    }
    result.series = singleValue(parser, series, QStringLiteral("--series"));
    result.seriesGiven = parser.isSet(series);
    result.boardId = singleValue(parser, board, QStringLiteral("--board")).trimmed();
    if (parser.isSet(board) && result.boardId.isEmpty())
        throw UsageError(QStringLiteral("--board needs an ID"));
    result.format = parser.isSet(csv) ? Format::Csv : parser.isSet(json) ? Format::Json : Format::Text;
    return result;
}

void write(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

} // namespace

QDateTime parseSinceTime(const QString &text)
{
    const QString trimmed = text.trimmed();
    const QDate day = trimmed.size() == 10 ? QDate::fromString(trimmed, Qt::ISODate) : QDate();
    if (day.isValid())
        return QDateTime(day, QTime(0, 0), QTimeZone::utc());
    // The date, the time and an optional zone are read apart and put
    // together in UTC or in the zone given: never through the local time
    // zone, whose daylight-saving gap would refuse 02:30 on the morning the
    // clocks go forward and whose overlap would read 02:30 twice.
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4}-\\d{2}-\\d{2})[T ](\\d{2}:\\d{2}(?::\\d{2}(?:[.,]\\d{1,3})?)?)(Z|[+-]\\d{2}(?::?\\d{2})?)?$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(trimmed);
    if (!match.hasMatch())
        return {};
    const QDate date = QDate::fromString(match.captured(1), Qt::ISODate);
    QString clock = match.captured(2);
    clock.replace(QLatin1Char(','), QLatin1Char('.'));
    const QTime time = QTime::fromString(clock, Qt::ISODateWithMs);
    if (!date.isValid() || !time.isValid())
        return {};
    const QString zone = match.captured(3);
    int offsetSeconds = 0;
    if (!zone.isEmpty() && zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) != 0) {
        const QString digits = zone.mid(1).remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2).toInt() : 0;
        if (hours > 14 || minutes > 59)
            return {};
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.front() == QLatin1Char('-') ? -1 : 1);
    }
    return QDateTime(date, time, QTimeZone(offsetSeconds)).toUTC();
}

int RecordsCommand::run(const QStringList &arguments)
{
    if (arguments.contains(QLatin1String("--help")) || arguments.contains(QLatin1String("-h"))) {
        std::fputs(helpText(kUsage).constData(), stdout);
        return ExitSuccess;
    }
    try {
        const RecordsArguments parsed = parseArguments(arguments);
        warnOfPasswordArgument(QStringLiteral("records"), parsed.target);
        // A file the operator names must be there: a typing error should not
        // look like an empty database. Reading changes nothing: the file is
        // opened read-only, and the default file is not made when missing.
        if (!parsed.target.isEmpty() && !records::ServerTarget::looksLikeServer(parsed.target)
            && !QFileInfo::exists(parsed.target))
            throw records::RecordStoreError(QStringLiteral("%1: no such records database").arg(terminalText(parsed.target)));
        const std::unique_ptr<records::RecordStore> store = records::openRecordReader(parsed.target);
        QList<records::BoardRecord> list = store->read(parsed.since);
        if (parsed.seriesGiven)
            list.removeIf([&](const records::BoardRecord &r) { return r.series != parsed.series; });
        if (parsed.serial) {
            list.removeIf([&](const records::BoardRecord &r) { return r.serial != parsed.serial; });
            if (list.isEmpty() && parsed.format == Format::Text) {
                const QString text = parsed.seriesGiven
                    ? QStringLiteral("No board of series %1 was sent serial number %2.\n")
                          .arg(terminalText(parsed.series)).arg(*parsed.serial)
                    : QStringLiteral("No board was sent serial number %1.\n").arg(*parsed.serial);
                write(text.toUtf8());
                std::fflush(stdout);
                return ExitSuccess;
            }
        }
        if (!parsed.boardId.isEmpty()) {
            list.removeIf([&](const records::BoardRecord &r) { return r.boardId != parsed.boardId; });
            if (parsed.format == Format::Text) {
                const qsizetype passes = std::count_if(list.cbegin(), list.cend(),
                                                       [](const records::BoardRecord &r) { return r.passed(); });
                const QString text = list.isEmpty()
                    ? QStringLiteral("No record of board %1.\n").arg(terminalText(parsed.boardId))
                    : QStringLiteral("Board %1: %2 %3, %4 passed.\n")
                          .arg(terminalText(parsed.boardId))
                          .arg(list.size())
                          .arg(list.size() == 1 ? QStringLiteral("attempt") : QStringLiteral("attempts"))
                          .arg(passes);
                write(text.toUtf8());
                if (list.isEmpty()) {
                    std::fflush(stdout);
                    return ExitSuccess;
                }
            }
        }
        const QList<records::RecordSummary> summaries = records::summarize(list);
        // The gaps are worked out against each series' own step, and the
        // numbers given back are no gaps: the counters know both.
        const QList<records::SeriesUse> uses =
            records::serialUse(list, list.isEmpty() ? QMap<QString, records::SeriesState>() : store->seriesStates());
        switch (parsed.format) {
        case Format::Csv:
            write(records::recordsCsv(list));
            break;
        case Format::Json:
            write(recordsJsonLines(list, summaries, store->waitingForServer(), uses));
            break;
        case Format::Text:
            write(recordsText(list, summaries).toLocal8Bit());
            write(seriesText(uses).toLocal8Bit());
            if (const int waiting = store->waitingForServer(); waiting > 0) {
                QString line = QStringLiteral("%1 records waiting for the server").arg(waiting);
                if (const QString problem = store->serverProblem(); !problem.isEmpty())
                    line += QStringLiteral(" (") + problem + QLatin1Char(')');
                std::fprintf(stdout, "%s\n", qPrintable(line));
            }
            break;
        }
        // Records spooled for other servers are not in this list: say where
        // they wait, beside the list (on stderr when stdout is data).
        for (const records::SpoolWaiting &spool : store->spoolsForOtherServers())
            std::fprintf(parsed.format == Format::Text ? stdout : stderr,
                         "%d records waiting in the local spool for %s\n", spool.count, qPrintable(spool.server));
        std::fflush(stdout);
        return ExitSuccess;
    } catch (const UsageError &error) {
        std::fprintf(stderr, "quobin-cli records: %s\n%s", error.what(), helpText(kUsage).constData());
        return ExitUsage;
    } catch (const records::RecordStoreError &error) {
        std::fprintf(stderr, "quobin-cli records: %s\n", qPrintable(error.reason()));
        return ExitUsage;
    }
}

} // namespace quobin::cli
