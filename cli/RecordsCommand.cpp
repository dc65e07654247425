#include "RecordsCommand.h"

#include "RecordCsv.h"
#include "RecordStores.h"
#include "RecordSummary.h"
#include "RecordsFormat.h"
#include "ServerTarget.h"
#include "UploadArguments.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>

namespace quobin::cli {

namespace {

const char kUsage[] =
    "Usage: quobin-cli records [--records TARGET] [--since TIME] [--csv | --json]\n"
    "Prints the boards a station recorded, oldest first, then a summary per job and slot:\n"
    "boards, passed, failed by result and first-pass yield. A board is known only by its\n"
    "slot and time, so each attempt counts as a board: the first-pass yield is the passed\n"
    "records / all records of the job and slot (a board flashed again after a failure\n"
    "counts once against it).\n"
    "  --records TARGET   a SQLite file, or postgresql://user[:password]@host[:port]/db\n"
    "                     (?host=/socket/folder for a Unix socket); without it\n"
    "                     $XDG_DATA_HOME/quobin/records.sqlite (~/.local/share/quobin/)\n"
    "  --since TIME       records started at or after TIME: 2026-03-01, 2026-03-01T08:00\n"
    "                     or 2026-03-01T08:00+01:00 (UTC unless an offset is given)\n"
    "  --csv              the records as CSV for a spreadsheet (a header row, RFC 4180)\n"
    "  --json             one JSON object per record and line, then {\"summary\": [...],\n"
    "                     \"waitingForServer\": N}\n"
    "Exit status: 0 listed, 2 bad usage or a TARGET that cannot be read.\n";

enum class Format { Text, Csv, Json };

struct RecordsArguments {
    QString target;
    QDateTime since;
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
    parser.addOptions({records, since, csv, json});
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
    const QDate date = trimmed.size() == 10 ? QDate::fromString(trimmed, Qt::ISODate) : QDate();
    if (date.isValid())
        return QDateTime(date, QTime(0, 0), Qt::UTC);
    QString iso = trimmed;
    if (iso.size() > 10 && iso.at(10) == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!time.isValid())
        return {};
    // Without an offset the time is UTC, as the records are.
    if (time.timeSpec() == Qt::LocalTime)
        time = QDateTime(time.date(), time.time(), Qt::UTC);
    return time.toUTC();
}

int RecordsCommand::run(const QStringList &arguments)
{
    if (arguments.contains(QLatin1String("--help")) || arguments.contains(QLatin1String("-h"))) {
        std::fputs(kUsage, stdout);
        return ExitSuccess;
    }
    try {
        const RecordsArguments parsed = parseArguments(arguments);
        // A file the operator names must be there: a typing error should not
        // list an empty database that it has just made. The default file is
        // made when nothing was recorded yet.
        if (!parsed.target.isEmpty() && !records::ServerTarget::looksLikeServer(parsed.target)
            && !QFileInfo::exists(parsed.target))
            throw records::RecordStoreError(QStringLiteral("%1: no such records database").arg(parsed.target));
        const std::unique_ptr<records::RecordStore> store = records::openRecordStore(parsed.target);
        const QList<records::BoardRecord> list = store->read(parsed.since);
        const QList<records::RecordSummary> summaries = records::summarize(list);
        switch (parsed.format) {
        case Format::Csv:
            write(records::recordsCsv(list));
            break;
        case Format::Json:
            write(recordsJsonLines(list, summaries, store->waitingForServer()));
            break;
        case Format::Text:
            write(recordsText(list, summaries).toLocal8Bit());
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
        std::fprintf(stderr, "quobin-cli records: %s\n%s", error.what(), kUsage);
        return ExitUsage;
    } catch (const records::RecordStoreError &error) {
        std::fprintf(stderr, "quobin-cli records: %s\n", qPrintable(error.reason()));
        return ExitUsage;
    }
}

} // namespace quobin::cli
