#include "HexRecord.h"
#include "PostgresServer.h"
#include "RecordJson.h"
#include "RecordStores.h"
#include "StationRig.h"
#include "TempFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quobin;
using namespace quobin::testing;

namespace {

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QStringList resultsOf(const QList<QJsonObject> &records, const QString &slot)
{
    QStringList results;
    for (const QJsonObject &record : records)
        if (record.value(QStringLiteral("slot")).toString() == slot)
            results << record.value(QStringLiteral("result")).toString();
    return results;
}

} // namespace

// quobin-cli station, the built program, against fixtures played by the
// built vantor-sim: boards arrive one after another on each slot.
class StationCliTest : public QObject {
    Q_OBJECT

private:
    TempFiles m_folder;
    QByteArray m_hex = sim::HexRecord::sampleImage(200);
    QString m_firmware = m_folder.write(QStringLiteral("image.hex"), m_hex);
    QString m_database = m_folder.filePath(QStringLiteral("records.sqlite"));

    // Every run keeps its default records and spool in the test's folder.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_folder.filePath(QStringLiteral("data")));
        return env;
    }
    QStringList stationArguments(const QList<SimFixture *> &fixtures, const QStringList &more) const
    {
        QStringList arguments;
        for (SimFixture *fixture : fixtures)
            arguments << QStringLiteral("--slot") << fixture->link();
        return arguments + more + QStringList{m_firmware};
    }

private slots:
    void cleanup() { QFile::remove(m_database); }

    // Three slots, five boards each, a failing board on two of them: every
    // board has its record with the right result, the passing boards got the
    // image byte for byte, and records --csv lists exactly those boards.
    void boardsOnThreeSlotsAreEachRecorded()
    {
        const QStringList fixtureOptions{QStringLiteral("--fixture"), QStringLiteral("500"), QStringLiteral("--boards"),
                                         QStringLiteral("5"), QStringLiteral("--quiet-swap"), QStringLiteral("800"),
                                         QStringLiteral("--version"), QStringLiteral("1.28")};
        SimFixture a(m_folder.path(), QStringLiteral("a"), fixtureOptions + QStringList{QStringLiteral("--fault"), QStringLiteral("checksum-always:7@2")});
        SimFixture b(m_folder.path(), QStringLiteral("b"), fixtureOptions + QStringList{QStringLiteral("--fault"), QStringLiteral("flash:30@4")});
        SimFixture c(m_folder.path(), QStringLiteral("c"), fixtureOptions + QStringList{QStringLiteral("--fault"), QStringLiteral("checksum-once:5@3")});
        QVERIFY(a.ready() && b.ready() && c.ready());

        StationRun station(environment());
        station.start(stationArguments({&a, &b, &c}, {QStringLiteral("--count"), QStringLiteral("13"), QStringLiteral("--json"),
                                                      QStringLiteral("--records"), m_database, QStringLiteral("--station"),
                                                      QStringLiteral("bench-7")}));
        QCOMPARE(station.finish(60000), 0);

        const QList<QJsonObject> records = station.records();
        QCOMPARE(records.size(), 15);
        QCOMPARE(resultsOf(records, a.link()), QStringList({"success", "stopped", "success", "success", "success"}));
        QCOMPARE(resultsOf(records, b.link()), QStringList({"success", "success", "success", "stopped", "success"}));
        QCOMPARE(resultsOf(records, c.link()), QStringList(5, QStringLiteral("success")));
        for (const QJsonObject &record : records) {
            QCOMPARE(record.value(QStringLiteral("station")).toString(), QStringLiteral("bench-7"));
            QCOMPARE(record.value(QStringLiteral("jobSha256")).toString(), sha256(m_hex));
            QCOMPARE(record.value(QStringLiteral("jobFile")).toString(), QStringLiteral("image.hex"));
        }
        // The checksum error on board 3 of c was resent and passed; the
        // questions answered No are kept with the stopped boards.
        QCOMPARE(records.count() > 0, true);
        int resent = 0;
        for (const QJsonObject &record : records)
            resent += record.value(QStringLiteral("resends")).toInt();
        QCOMPARE(resent, 1 + 2); // c's one resend; a's line 7 sent three times
        for (const QJsonObject &record : records) {
            if (record.value(QStringLiteral("result")).toString() != QLatin1String("stopped"))
                continue;
            const QJsonArray questions = record.value(QStringLiteral("questions")).toArray();
            QCOMPARE(questions.size(), 1);
            QCOMPARE(questions[0].toObject().value(QStringLiteral("answer")).toString(), QStringLiteral("no"));
        }

        // Byte for byte what the fixtures' boards received: the image on
        // every passing board, the first main-code command only.
        for (SimFixture *fixture : {&a, &b, &c}) {
            QVERIFY(waitFor([&] { return fixture->count("boards") == 5; }, kSoonMsecs));
            QCOMPARE(fixture->count("mainCodeCommands"), 1);
            const QStringList results = resultsOf(records, fixture->link());
            for (int board = 1; board <= 5; ++board) {
                if (results[board - 1] == QLatin1String("success"))
                    QCOMPARE(fixture->image(board), m_hex);
                else
                    QVERIFY(fixture->image(board) != m_hex);
            }
        }

        // records --csv: exactly the boards flashed, by id.
        QProcess list;
        list.setProcessEnvironment(environment());
        list.start(QStringLiteral(QUOBIN_CLI), {QStringLiteral("records"), QStringLiteral("--records"), m_database, QStringLiteral("--csv")});
        QVERIFY(list.waitForFinished(10000));
        QCOMPARE(list.exitCode(), 0);
        const QString csv = QString::fromUtf8(list.readAllStandardOutput());
        QSet<QString> csvIds;
        static const QRegularExpression uuid(QStringLiteral("^([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}),"));
        for (const QString &line : csv.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = uuid.match(line);
            if (match.hasMatch())
                csvIds.insert(match.captured(1));
        }
        QSet<QString> shownIds;
        for (const QJsonObject &record : records)
            shownIds.insert(record.value(QStringLiteral("id")).toString());
        QCOMPARE(csvIds, shownIds);

        // The end comes as a summary.
        const QList<QJsonObject> summaries = station.events(QStringLiteral("summary"));
        QCOMPARE(summaries.size(), 1);
        QCOMPARE(summaries[0].value(QStringLiteral("passed")).toInt(), 13);
        QCOMPARE(summaries[0].value(QStringLiteral("failed")).toInt(), 2);
    }

    // A board that was just flashed and sits in the fixture is left alone:
    // no main-code command after its end, no second upload until the
    // operator resets it; then it is flashed and recorded again.
    void aFlashedBoardIsFlashedAgainOnlyWhenReset()
    {
        SimFixture fixture(m_folder.path(), QStringLiteral("one"),
                           {QStringLiteral("--fixture"), QStringLiteral("100"), QStringLiteral("--boards"), QStringLiteral("1")});
        QVERIFY(fixture.ready());
        StationRun station(environment());
        const QString logs = m_folder.filePath(QStringLiteral("logs"));
        station.start(stationArguments({&fixture}, {QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--json"),
                                                    QStringLiteral("--records"), m_database, QStringLiteral("--log-dir"), logs}));
        QVERIFY(waitFor([&] { return station.records().size() == 1; }, kBoardMsecs));
        QTest::qWait(1500);
        QCOMPARE(fixture.count("mainCodeCommands"), 1);
        QCOMPARE(fixture.count("uploads"), 1);
        QVERIFY(station.running());

        fixture.reset();
        QCOMPARE(station.finish(kBoardMsecs), 0);
        QCOMPARE(station.records().size(), 2);
        QVERIFY(waitFor([&] { return fixture.count("uploads") == 2; }, kSoonMsecs));
        QCOMPARE(fixture.count("mainCodeCommands"), 1);
        QCOMPARE(fixture.image(2), m_hex);

        // One byte log per board, named in its record; the wait that the
        // end of the run cut short left none. The main-code command is in
        // the first board's log only.
        QCOMPARE(QDir(logs).entryList({QStringLiteral("*.log")}, QDir::Files).size(), 2);
        QStringList logTexts;
        for (const QJsonObject &record : station.records()) {
            QFile log(record.value(QStringLiteral("logPath")).toString());
            QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
            logTexts << QString::fromUtf8(log.readAll());
        }
        QVERIFY(logTexts[0].contains(QLatin1String("4*730562")));
        QVERIFY(!logTexts[1].contains(QLatin1String("4*730562")));
        QVERIFY(logTexts[1].contains(QLatin1String(":00000001FF")));
    }

    // The file changes on the disk and then goes during the run: the
    // operator is warned once, and every board still gets the bytes read
    // at the start.
    void everyBoardGetsTheImageReadAtStart()
    {
        const QString firmware = m_folder.write(QStringLiteral("changing.hex"), m_hex);
        SimFixture fixture(m_folder.path(), QStringLiteral("changes"),
                           {QStringLiteral("--fixture"), QStringLiteral("1200"), QStringLiteral("--boards"), QStringLiteral("3")});
        QVERIFY(fixture.ready());
        StationRun station(environment());
        station.start({QStringLiteral("--slot"), fixture.link(), QStringLiteral("--count"), QStringLiteral("3"),
                       QStringLiteral("--json"), QStringLiteral("--records"), m_database, firmware});
        QVERIFY(waitFor([&] { return station.records().size() == 1; }, kBoardMsecs));
        m_folder.write(QStringLiteral("changing.hex"), sim::HexRecord::sampleImage(20));
        QVERIFY(waitFor([&] { return station.records().size() == 2; }, kBoardMsecs));
        QFile::remove(firmware);
        QCOMPARE(station.finish(kBoardMsecs), 0);

        for (int board = 1; board <= 3; ++board)
            QCOMPARE(fixture.image(board), m_hex);
        for (const QJsonObject &record : station.records())
            QCOMPARE(record.value(QStringLiteral("result")).toString(), QStringLiteral("success"));
        const QList<QJsonObject> warnings = station.events(QStringLiteral("warning"));
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings[0].value(QStringLiteral("text")).toString().contains(sha256(m_hex)));
    }

    // The adapter goes during a board: that board is recorded as failed,
    // the slot says "no adapter", and when a device is back under the
    // slot's name the slot starts over with the main-code command.
    void aSlotWhoseDeviceComesBackGoesOn()
    {
        auto first = std::make_unique<SimFixture>(
            m_folder.path(), QStringLiteral("usb"),
            QStringList{QStringLiteral("--fixture"), QStringLiteral("200"), QStringLiteral("--fault"), QStringLiteral("vanish:50@2")});
        QVERIFY(first->ready());
        StationRun station(environment());
        station.start({QStringLiteral("--slot"), first->link(), QStringLiteral("--count"), QStringLiteral("2"),
                       QStringLiteral("--json"), QStringLiteral("--records"), m_database, m_firmware});
        const auto noAdapter = [&] {
            for (const QJsonObject &event : station.events(QStringLiteral("status")))
                if (event.value(QStringLiteral("text")).toString() == QLatin1String("no adapter"))
                    return true;
            return false;
        };
        QVERIFY(waitFor([&] { return station.records().size() == 2; }, kBoardMsecs));
        QCOMPARE(station.records().at(1).value(QStringLiteral("result")).toString(), QStringLiteral("transfer-error"));
        first.reset(); // the simulator ends and takes its link along
        QVERIFY(waitFor(noAdapter, kSoonMsecs));

        SimFixture second(m_folder.path(), QStringLiteral("usb"), {QStringLiteral("--fixture"), QStringLiteral("200")});
        QVERIFY(second.ready());
        QCOMPARE(station.finish(kBoardMsecs), 0);
        const QList<QJsonObject> records = station.records();
        QCOMPARE(records.size(), 3);
        QCOMPARE(records.at(2).value(QStringLiteral("result")).toString(), QStringLiteral("success"));
        QCOMPARE(second.count("mainCodeCommands"), 1);
        QCOMPARE(second.image(1), m_hex);
    }

    // Killed outright in the middle of a run: every board whose result was
    // shown is in the database, and the database is sound.
    void aKilledStationHasRecordedEveryBoardItShowed()
    {
        const QStringList options{QStringLiteral("--fixture"), QStringLiteral("400")};
        SimFixture a(m_folder.path(), QStringLiteral("ka"), options);
        SimFixture b(m_folder.path(), QStringLiteral("kb"), options);
        QVERIFY(a.ready() && b.ready());
        StationRun station(environment());
        station.start(stationArguments({&a, &b}, {QStringLiteral("--json"), QStringLiteral("--records"), m_database}));
        QVERIFY(waitFor([&] { return station.records().size() >= 6; }, kBoardMsecs));
        station.signal(SIGKILL);
        station.finish(kSoonMsecs);

        QSet<QString> shown;
        for (const QJsonObject &record : station.records())
            shown.insert(record.value(QStringLiteral("id")).toString());
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("killed"));
            db.setDatabaseName(m_database);
            QVERIFY(db.open());
            QSqlQuery check(db);
            QVERIFY(check.exec(QStringLiteral("PRAGMA integrity_check")) && check.next());
            QCOMPARE(check.value(0).toString(), QStringLiteral("ok"));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("killed"));
        const std::unique_ptr<records::RecordStore> store = records::openRecordStore(m_database);
        QSet<QString> stored;
        for (const records::BoardRecord &record : store->read())
            stored.insert(record.id.toString(QUuid::WithoutBraces));
        QVERIFY2(stored.contains(shown), "a board shown is missing from the database");
    }

    // Ctrl-C (or SIGTERM) in the middle of boards: each board in progress
    // is recorded as cancelled, a slot that was only waiting records
    // nothing, and the run ends with its summary and 130.
    void cancellingRecordsTheBoardsInProgress_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("Ctrl-C") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void cancellingRecordsTheBoardsInProgress()
    {
        QFETCH(int, signal);
        const QString firmware = m_folder.write(QStringLiteral("long.hex"), sim::HexRecord::sampleImage(3000));
        SimFixture busy(m_folder.path(), QStringLiteral("busy"), {QStringLiteral("--fixture"), QStringLiteral("100"), QStringLiteral("--pace")});
        SimFixture idle(m_folder.path(), QStringLiteral("idle"), {QStringLiteral("--fixture"), QStringLiteral("100"), QStringLiteral("--no-caret")});
        QVERIFY(busy.ready() && idle.ready());
        StationRun station(environment());
        station.start({QStringLiteral("--slot"), busy.link(), QStringLiteral("--slot"), idle.link(), QStringLiteral("--json"),
                       QStringLiteral("--records"), m_database, firmware});
        QVERIFY(waitFor([&] { return station.events(QStringLiteral("progress")).size() >= 3; }, kBoardMsecs));
        station.signal(signal);
        QCOMPARE(station.finish(kBoardMsecs), 130);

        const QList<QJsonObject> records = station.records();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].value(QStringLiteral("slot")).toString(), busy.link());
        QCOMPARE(records[0].value(QStringLiteral("result")).toString(), QStringLiteral("cancelled"));
        QVERIFY(records[0].value(QStringLiteral("linesSent")).toInt() < 3001);
        const QList<QJsonObject> summaries = station.events(QStringLiteral("summary"));
        QCOMPARE(summaries.size(), 1);
        QCOMPARE(summaries[0].value(QStringLiteral("end")).toString(), QStringLiteral("cancelled"));
        // The cancelled board is neither passed nor failed.
        QCOMPARE(summaries[0].value(QStringLiteral("passed")).toInt(-1), 0);
        QCOMPARE(summaries[0].value(QStringLiteral("failed")).toInt(-1), 0);
        QCOMPARE(summaries[0].value(QStringLiteral("cancelled")).toInt(-1), 1);
        QCOMPARE(summaries[0].value(QStringLiteral("firstPassYield")).toDouble(-1), 0.0);
        QCOMPARE(records::openRecordStore(m_database)->read().size(), 1);
    }

    // A line that keeps sending "^" and never answers is one no-response,
    // then a noisy line the slot waits out: not a stream of failed boards.
    // A line that falls quiet between its "^"s long enough for the first
    // wait makes the slot wait longer each time.
    void aChatteringLineIsNotAStreamOfBoards_data()
    {
        QTest::addColumn<QString>("every");
        QTest::addColumn<QString>("lasting");
        QTest::addColumn<int>("mostRecords");
        // Each no-response takes the engine's three tries, about 4.5 s here.
        QTest::newRow("every 100 ms") << QStringLiteral("100") << QStringLiteral("7000") << 1;
        QTest::newRow("every 1.5 s") << QStringLiteral("1500") << QStringLiteral("14000") << 2;
    }
    void aChatteringLineIsNotAStreamOfBoards()
    {
        QFETCH(QString, every);
        QFETCH(QString, lasting);
        QFETCH(int, mostRecords);
        SimFixture line(m_folder.path(), QStringLiteral("chatter"),
                        {QStringLiteral("--no-caret"), QStringLiteral("--fault"), QStringLiteral("silent"),
                         QStringLiteral("--chatter"), every, QStringLiteral("--chatter-for"), lasting});
        QVERIFY(line.ready());
        StationRun station(environment());
        station.start(stationArguments({&line}, {QStringLiteral("--json"), QStringLiteral("--records"), m_database}));
        const auto noisy = [&] {
            for (const QJsonObject &status : station.events(QStringLiteral("status")))
                if (status.value(QStringLiteral("state")).toString() == QLatin1String("noisy"))
                    return status.value(QStringLiteral("text")).toString() == QLatin1String("line noisy");
            return false;
        };
        QVERIFY2(waitFor(noisy, kBoardMsecs), station.output().right(2000).constData());
        // Once the chatter stops, the slot waits for a board again when the
        // line has been quiet for its wait.
        QVERIFY(waitFor([&] { return !station.records().isEmpty(); }, kSoonMsecs));
        const auto waitingAfterNoise = [&] {
            const QList<QJsonObject> statuses = station.events(QStringLiteral("status"));
            return !statuses.isEmpty() && statuses.last().value(QStringLiteral("state")).toString() == QLatin1String("waiting");
        };
        QVERIFY(waitFor(waitingAfterNoise, kBoardMsecs));
        station.signal(SIGINT);
        QCOMPARE(station.finish(kBoardMsecs), 130);

        const QList<QJsonObject> records = station.records();
        QVERIFY2(records.size() >= 1 && records.size() <= mostRecords, QByteArray::number(records.size()).constData());
        for (const QJsonObject &record : records)
            QCOMPARE(record.value(QStringLiteral("result")).toString(), QStringLiteral("no-response"));
        const QList<QJsonObject> summaries = station.events(QStringLiteral("summary"));
        QCOMPARE(summaries.size(), 1);
        QCOMPARE(summaries[0].value(QStringLiteral("noResponse")).toInt(), records.size());
        QCOMPARE(summaries[0].value(QStringLiteral("failed")).toInt(), 0);
        QCOMPARE(summaries[0].value(QStringLiteral("passed")).toInt(), 0);
        QCOMPARE(records::openRecordStore(m_database)->read().size(), records.size());
    }

    // Another program holds the records file's write lock for longer than
    // the busy timeout: the board's record goes into the side file, its
    // slot says "record not saved yet" and takes no board until the record
    // is in; the run then reaches its count with every board recorded once,
    // nothing cancelled, and the side file gone.
    void aLockedRecordsFileHoldsTheSlotUntilItsRecordIsIn()
    {
        const QStringList options{QStringLiteral("--fixture"), QStringLiteral("300"), QStringLiteral("--boards"),
                                  QStringLiteral("4")};
        SimFixture a(m_folder.path(), QStringLiteral("la"), options);
        SimFixture b(m_folder.path(), QStringLiteral("lb"), options);
        QVERIFY(a.ready() && b.ready());
        // The file and its tables exist before the lock is taken; the
        // first boards' records meet the lock.
        records::openRecordStore(m_database).reset();
        QProcess holder;
        holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        holder.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sqlite3, sys, time\n"
                                     "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                     "c.execute('BEGIN IMMEDIATE')\n"
                                     "print('locked', flush=True)\n"
                                     "sys.stdin.readline()\n"
                                     "c.execute('COMMIT')\n"),
                      m_database});
        QVERIFY2(holder.waitForReadyRead(10000), "python3 with its sqlite3 module is needed to hold the lock");
        // The lock is held until the slot has shown the record waiting: a
        // fixed time could run out within the store's own busy wait on a
        // slow machine, and the record would go in without ever waiting.
        StationRun station(environment());
        station.start(stationArguments({&a, &b}, {QStringLiteral("--count"), QStringLiteral("8"), QStringLiteral("--json"),
                                                  QStringLiteral("--records"), m_database}));

        const QString sideFile = m_database + QStringLiteral(".unsaved.jsonl");
        bool sideFileSeen = false;
        const auto unsavedShown = [&] {
            for (const QJsonObject &event : station.events(QStringLiteral("status"))) {
                if (event.value(QStringLiteral("text")).toString() == QLatin1String("record not saved yet")) {
                    // Only its owner may read it: it is a record like the database's.
                    sideFileSeen = sideFileSeen
                        || (QFile::exists(sideFile)
                            && !(QFile::permissions(sideFile)
                                 & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                                    | QFileDevice::WriteOther)));
                    return true;
                }
            }
            return false;
        };
        // In two steps, each with its own bound: a board's last line, then
        // its record refused once the store's busy wait has run out.
        const auto lastLineSent = [&] {
            for (const QJsonObject &event : station.events(QStringLiteral("progress"))) {
                const int total = event.value(QStringLiteral("total")).toInt();
                if (total > 0 && event.value(QStringLiteral("sent")).toInt() == total)
                    return true;
            }
            return false;
        };
        QVERIFY2(waitFor(lastLineSent, kBoardMsecs), station.output().right(2000).constData());
        QVERIFY2(waitFor(unsavedShown, kBoardMsecs), station.output().right(2000).constData());
        QVERIFY(sideFileSeen);
        holder.write("release\n");
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(kBoardMsecs));
        QCOMPARE(station.finish(60000), 0);

        const QList<QJsonObject> shown = station.records();
        QCOMPARE(shown.size(), 8);
        const QList<records::BoardRecord> stored = records::openRecordStore(m_database)->read();
        QSet<QString> storedIds;
        for (const records::BoardRecord &record : stored) {
            storedIds.insert(record.id.toString(QUuid::WithoutBraces));
            QCOMPARE(record.result, QStringLiteral("success"));
        }
        QCOMPARE(stored.size(), 8);
        for (const QJsonObject &record : shown)
            QVERIFY(storedIds.contains(record.value(QStringLiteral("id")).toString()));
        QVERIFY(!QFile::exists(sideFile));
        const QList<QJsonObject> summaries = station.events(QStringLiteral("summary"));
        QCOMPARE(summaries.size(), 1);
        QCOMPARE(summaries[0].value(QStringLiteral("passed")).toInt(), 8);
        QCOMPARE(summaries[0].value(QStringLiteral("failed")).toInt(), 0);
    }

    // Ctrl-C while a record waits for a locked records file: the run ends
    // with status 1 and says where the record is (the side file, and whole
    // on stderr); the next run saves it before its first board, whole: the
    // board's serial number with it, so that the next board gets the next.
    void aRecordLeftInTheSideFileIsSavedAtTheNextStart()
    {
        // The board takes its wire time: the lock is taken while it is
        // flashed, after its number came from the file.
        SimFixture fixture(m_folder.path(), QStringLiteral("left"),
                           {QStringLiteral("--fixture"), QStringLiteral("300"), QStringLiteral("--pace")});
        QVERIFY(fixture.ready());
        records::openRecordStore(m_database).reset();
        StationRun first(environment());
        first.start(stationArguments({&fixture}, {QStringLiteral("--json"), QStringLiteral("--records"), m_database,
                                                  QStringLiteral("--serial"), QStringLiteral("pump@0x0E:4:le:100")}));
        QVERIFY2(waitFor([&] { return !first.events(QStringLiteral("board-start")).isEmpty(); }, 20000),
                 first.output().right(2000).constData());
        QProcess holder;
        holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        holder.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sqlite3, sys, time\n"
                                     "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                     "c.execute('BEGIN IMMEDIATE')\n"
                                     "print('locked', flush=True)\n"
                                     "time.sleep(120)\n"),
                      m_database});
        QVERIFY2(holder.waitForReadyRead(10000), "python3 with its sqlite3 module is needed to hold the lock");
        QVERIFY2(first.records().isEmpty(), "the board ended before the lock was taken");

        const auto unsaved = [&] {
            for (const QJsonObject &event : first.events(QStringLiteral("status")))
                if (event.value(QStringLiteral("text")).toString() == QLatin1String("record not saved yet"))
                    return true;
            return false;
        };
        QVERIFY2(waitFor(unsaved, kBoardMsecs), first.output().right(2000).constData());
        first.signal(SIGINT);
        QCOMPARE(first.finish(kBoardMsecs), 1);
        const QString sideFile = m_database + QStringLiteral(".unsaved.jsonl");
        QVERIFY(QFile::exists(sideFile));
        const QByteArray errors = first.errors();
        QVERIFY2(errors.contains("1 records are not saved in " + m_database.toUtf8() + " yet; they are kept in "
                                 + sideFile.toUtf8()),
                 errors.constData());
        // The record itself, whole, for whoever keeps the output.
        QVERIFY2(errors.contains("\"result\":\"success\""), errors.constData());
        holder.kill();
        holder.waitForFinished(5000);

        StationRun second(environment());
        second.start(stationArguments({&fixture}, {QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--json"),
                                                   QStringLiteral("--records"), m_database, QStringLiteral("--serial"),
                                                   QStringLiteral("pump@0x0E:4:le:100")}));
        QCOMPARE(second.finish(kBoardMsecs), 0);
        bool told = false;
        for (const QJsonObject &event : second.events(QStringLiteral("warning")))
            told = told || event.value(QStringLiteral("text")).toString()
                               == QLatin1String("1 records that an earlier run could not save are saved now");
        QVERIFY2(told, second.output().left(2000).constData());
        QVERIFY(!QFile::exists(sideFile));
        const QList<records::BoardRecord> stored = records::openRecordStore(m_database)->read();
        QCOMPARE(stored.size(), 2);
        // The record saved is the one the first run showed on stderr.
        QJsonObject left;
        for (const QByteArray &line : errors.split('\n'))
            if (line.startsWith('{'))
                left = QJsonDocument::fromJson(line).object();
        QCOMPARE(records::recordJson(stored[0]), left);
        QCOMPARE(stored[0].series, QStringLiteral("pump"));
        QCOMPARE(stored[0].serial, std::optional<quint64>(100));
        QVERIFY(stored[1].passed());
        QCOMPARE(stored[1].serial, std::optional<quint64>(101));
    }

    // The records folder fills up while three slots flash, and the side
    // file's name is taken by a folder: no record can be kept anywhere (on a
    // full disk alone SQLite gives back enough room for the side file), so
    // the station takes no new board and says why; the
    // boards in progress finish (none is cancelled), their records are held
    // and retried, and once there is room again every board the station
    // counted is in the database.
    void aFullDiskStopsNewBoardsAndLosesNone()
    {
        SmallDisk disk(m_folder.filePath(QStringLiteral("full")), 256);
        QVERIFY2(disk.mounted(), qPrintable(disk.problem()));
        const QString database = m_folder.filePath(QStringLiteral("full/records.sqlite"));
        QVERIFY(QDir().mkpath(database + QStringLiteral(".unsaved.jsonl")));
        const QString firmware = m_folder.write(QStringLiteral("paced.hex"), sim::HexRecord::sampleImage(400));
        const QStringList options{QStringLiteral("--fixture"), QStringLiteral("200"), QStringLiteral("--pace")};
        SimFixture a(m_folder.path(), QStringLiteral("fa"), options);
        SimFixture b(m_folder.path(), QStringLiteral("fb"), options + QStringList{QStringLiteral("--caret-delay"), QStringLiteral("1500")});
        SimFixture c(m_folder.path(), QStringLiteral("fc"), options + QStringList{QStringLiteral("--caret-delay"), QStringLiteral("2500")});
        QVERIFY(a.ready() && b.ready() && c.ready());
        StationRun station(environment());
        station.start({QStringLiteral("--slot"), a.link(), QStringLiteral("--slot"), b.link(), QStringLiteral("--slot"),
                       c.link(), QStringLiteral("--json"), QStringLiteral("--records"), database, firmware});
        QVERIFY2(waitFor([&] { return !station.records().isEmpty(); }, kBoardMsecs), station.errors().constData());
        disk.fill();

        const auto warned = [&] {
            for (const QJsonObject &event : station.events(QStringLiteral("warning")))
                if (event.value(QStringLiteral("text")).toString().contains(QLatin1String("record not saved yet (kept in memory only)")))
                    return true;
            return false;
        };
        QVERIFY2(waitFor(warned, kBoardMsecs), [&] {
            QByteArray texts;
            for (const QJsonObject &event : station.events(QStringLiteral("warning")))
                texts += event.value(QStringLiteral("text")).toString().toUtf8() + '\n';
            return texts;
        }().constData());
        // The boards in progress finish while their records wait. The disk
        // is kept full; the live view gives back the room of its log when
        // it cannot write, and a held record may take that room and end the
        // run sooner: either way no board may be lost.
        for (int i = 0; i < 16 && station.running(); ++i) {
            disk.fill();
            QTest::qWait(500);
        }
        disk.free();
        QCOMPARE(station.finish(kBoardMsecs), 1);
        QVERIFY2(station.errors().contains("the records can be kept neither in"), station.errors().constData());

        const QList<records::BoardRecord> stored = records::openRecordStore(database)->read();
        for (const records::BoardRecord &record : stored)
            QCOMPARE(record.result, QStringLiteral("success"));
        const QList<QJsonObject> summaries = station.events(QStringLiteral("summary"));
        QCOMPARE(summaries.size(), 1);
        QCOMPARE(summaries[0].value(QStringLiteral("cancelled")).toInt(), 0);
        QCOMPARE(summaries[0].value(QStringLiteral("failed")).toInt(), 0);
        QCOMPARE(summaries[0].value(QStringLiteral("passed")).toInt(), stored.size());
        QCOMPARE(station.records().size(), stored.size());
        // Every board that started was flashed to its end and recorded.
        QCOMPARE(station.events(QStringLiteral("board-start")).size(), stored.size());
        QVERIFY(stored.size() >= 3);
    }

    // Board logs on a disk that is full: the boards are flashed all the
    // same; each record says its log is incomplete and points at no empty
    // file, and the slot warns.
    void aBoardLogThatCannotBeWrittenIsAWarning()
    {
        SmallDisk disk(m_folder.filePath(QStringLiteral("logs")), 256);
        QVERIFY2(disk.mounted(), qPrintable(disk.problem()));
        disk.fill();
        SimFixture fixture(m_folder.path(), QStringLiteral("log"), {QStringLiteral("--fixture"), QStringLiteral("300")});
        QVERIFY(fixture.ready());
        StationRun station(environment());
        station.start(stationArguments({&fixture}, {QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--json"),
                                                    QStringLiteral("--records"), m_database, QStringLiteral("--log-dir"),
                                                    m_folder.filePath(QStringLiteral("logs"))}));
        QCOMPARE(station.finish(kBoardMsecs), 0);
        const QList<records::BoardRecord> stored = records::openRecordStore(m_database)->read();
        QCOMPARE(stored.size(), 2);
        for (const records::BoardRecord &record : stored) {
            QCOMPARE(record.result, QStringLiteral("success"));
            QVERIFY2(record.detail.contains(QLatin1String("is incomplete: No space left on device")), qPrintable(record.detail));
            QVERIFY(record.logPath.isEmpty() || QFileInfo(record.logPath).size() > 0);
        }
        int warnings = 0;
        for (const QJsonObject &event : station.events(QStringLiteral("warning")))
            warnings += event.value(QStringLiteral("text")).toString().contains(QLatin1String("board log"));
        QCOMPARE(warnings, 1);
        bool slotSaid = false;
        for (const QJsonObject &event : station.events(QStringLiteral("status")))
            slotSaid = slotSaid || event.value(QStringLiteral("text")).toString().endsWith(QLatin1String("(no complete board log)"));
        QVERIFY(slotSaid);
    }

    // A server that hangs on its table (another session holds a lock on it
    // for 45 s): every statement is bounded, so the boards go on at their
    // own pace with their records in the spool, the count and Ctrl-C each end
    // the run within seconds, and the header says why the records wait.
    void aHungServerHoldsNeitherBoardsNorTheEnd_data()
    {
        QTest::addColumn<bool>("byCancel");
        QTest::newRow("--count") << false;
        QTest::newRow("Ctrl-C") << true;
    }
    void aHungServerHoldsNeitherBoardsNorTheEnd()
    {
        QFETCH(bool, byCancel);
        PostgresServer server;
        QVERIFY2(server.start(), qPrintable(server.problem()));
        QVERIFY2(server.createDatabase(QStringLiteral("hung")), qPrintable(server.problem()));
        SimFixture fixture(m_folder.path(), QString::fromLatin1(byCancel ? "hc" : "hn"),
                           {QStringLiteral("--fixture"), QStringLiteral("300")});
        QVERIFY(fixture.ready());
        StationRun station(environment());
        station.start({QStringLiteral("--slot"), fixture.link(), QStringLiteral("--count"), QString::fromLatin1(byCancel ? "1000" : "5"),
                       QStringLiteral("--records"), server.socketUrl(QStringLiteral("hung")), m_firmware});
        const auto passes = [&] { return int(station.output().count("PASS success")); };
        QVERIFY2(waitFor([&] { return passes() >= 1; }, kBoardMsecs), station.errors().constData());

        QProcess locker;
        locker.setProcessChannelMode(QProcess::MergedChannels);
        locker.start(PostgresServer::binaryFolder() + QStringLiteral("/psql"),
                     {QStringLiteral("-X"), QStringLiteral("-h"), server.socketFolder(), QStringLiteral("-p"),
                      QString::number(server.port()), QStringLiteral("-U"), QLatin1String(PostgresServer::user),
                      QStringLiteral("-d"), QStringLiteral("hung"), QStringLiteral("-c"),
                      QStringLiteral("BEGIN; LOCK TABLE board_records; SELECT pg_sleep(45); COMMIT;")});
        const auto locked = [&] {
            QString held;
            return server.psql(QStringLiteral("hung"),
                               QStringLiteral("SELECT count(*) FROM pg_locks WHERE granted AND mode = 'AccessExclusiveLock' "
                                              "AND relation = 'board_records'::regclass"),
                               &held)
                && held == QLatin1String("1");
        };
        QVERIFY2(waitFor(locked, kBoardMsecs), qPrintable(QStringLiteral("psql could not lock the table: ") + server.problem()
                                                    + QString::fromUtf8(locker.readAll())));
        QElapsedTimer sinceLock;
        sinceLock.start();

        // Four more boards at the fixture's pace, not at the server's.
        QVERIFY2(waitFor([&] { return passes() >= 5; }, kBoardMsecs), station.output().right(2000).constData());
        if (byCancel)
            station.signal(SIGINT);
        QCOMPARE(station.finish(kBoardMsecs), byCancel ? 130 : 0);
        const qint64 seconds = sinceLock.elapsed() / 1000;
        qInfo("four boards and the end of the run took %lld ms with the table locked", qint64(sinceLock.elapsed()));
        // The lock holds for 45 s: a run that waited on it would end after that.
        QVERIFY2(seconds < 40, qPrintable(QStringLiteral("the run ended %1 s after the lock").arg(seconds)));
        static const QRegularExpression why(QStringLiteral("[1-9]\\d* records waiting for the server: [^\\n]*"
                                                           "(statement timeout|lock timeout)"));
        QVERIFY2(why.match(QString::fromUtf8(station.output())).hasMatch(), station.output().right(2000).constData());
        locker.kill();
        locker.waitForFinished(5000);
    }

    // Records spooled for a server named as localhost wait while a run
    // names it as 127.0.0.1 (two hosts to libpq): that run says so at its
    // start, records lists them, and the next run that names localhost
    // again sends them.
    void aSpoolForAnotherNameIsReportedAndSentWhenNamedAgain()
    {
        PostgresServer server;
        QVERIFY2(server.start(), qPrintable(server.problem()));
        QVERIFY2(server.createDatabase(QStringLiteral("names")), qPrintable(server.problem()));
        QVERIFY2(server.stop(), qPrintable(server.problem()));
        const QString byName = QStringLiteral("postgresql://%1@localhost:%2/names").arg(QLatin1String(PostgresServer::user)).arg(server.port());
        const QString byAddress = server.tcpUrl(QStringLiteral("names"));
        SimFixture fixture(m_folder.path(), QStringLiteral("names"), {QStringLiteral("--fixture"), QStringLiteral("300")});
        QVERIFY(fixture.ready());
        const auto runStation = [&](const QString &target, int count) {
            auto run = std::make_unique<StationRun>(environment());
            run->start({QStringLiteral("--slot"), fixture.link(), QStringLiteral("--count"), QString::number(count),
                        QStringLiteral("--json"), QStringLiteral("--records"), target, m_firmware});
            return run;
        };

        // The server is away: two records wait in the spool for localhost.
        std::unique_ptr<StationRun> first = runStation(byName, 2);
        QCOMPARE(first->finish(kBoardMsecs), 0);
        QVERIFY2(server.start(), qPrintable(server.problem()));

        std::unique_ptr<StationRun> second = runStation(byAddress, 1);
        QCOMPARE(second->finish(kBoardMsecs), 0);
        const QString key = QStringLiteral("postgresql://quobin@localhost:%1/names").arg(server.port());
        bool reported = false;
        for (const QJsonObject &event : second->events(QStringLiteral("warning"))) {
            const QString text = event.value(QStringLiteral("text")).toString();
            reported = reported || (text.startsWith(QLatin1String("2 records in the local spool wait for ") + key));
        }
        QVERIFY2(reported, second->output().left(3000).constData());

        QProcess list;
        list.setProcessEnvironment(environment());
        list.start(QStringLiteral(QUOBIN_CLI), {QStringLiteral("records"), QStringLiteral("--records"), byAddress});
        QVERIFY(list.waitForFinished(20000));
        QCOMPARE(list.exitCode(), 0);
        const QByteArray listed = list.readAllStandardOutput();
        QVERIFY2(listed.contains("2 records waiting in the local spool for " + key.toUtf8()), listed.constData());

        std::unique_ptr<StationRun> third = runStation(byName, 1);
        QCOMPARE(third->finish(kBoardMsecs), 0);
        QString counted;
        QVERIFY2(server.psql(QStringLiteral("names"), QStringLiteral("SELECT count(*), count(DISTINCT id) FROM board_records"), &counted),
                 qPrintable(server.problem()));
        QCOMPARE(counted, QStringLiteral("4|4"));
    }

    // Bad usage is refused before any port is touched, with exit status 2
    // and a message that says what is wrong.
    void badUsageIsRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        const QString file = m_firmware;
        QTest::newRow("ask") << QStringList{"--slot", "/dev/ttyUSB9", "--on-error", "ask", file} << "--on-error ask";
        QTest::newRow("no slot") << QStringList{file} << "no --slot given";
        QTest::newRow("unreadable records") << QStringList{"--slot", "/dev/ttyUSB9", "--records", "/proc/quobin/records.sqlite", file}
                                            << "the records cannot be kept in /proc/quobin/records.sqlite";
        QTest::newRow("count 0") << QStringList{"--slot", "/dev/ttyUSB9", "--count", "0", file} << "--count takes a whole number";
        QTest::newRow("slot twice") << QStringList{"--slot", "/dev/ttyUSB9", "--slot", "/dev/ttyUSB9", file} << "given twice";
        QTest::newRow("no file") << QStringList{"--slot", "/dev/ttyUSB9", m_folder.filePath("missing.hex")} << "no such file";
        QTest::newRow("not a slot") << QStringList{"--slot", "usb-thing", file} << "neither a Com name";
        // What is no serial line would take the controller's commands.
        QTest::newRow("the terminal") << QStringList{"--slot", "/dev/tty", file} << "/dev/tty is";
        QTest::newRow("/dev/null") << QStringList{"--slot", "/dev/null", file} << "/dev/null is not a serial";
        QTest::newRow("a file") << QStringList{"--slot", file, file} << "is a regular file, not a serial device";
        // Records that every user may change, or plant a journal beside.
        const QString open = m_folder.filePath(QStringLiteral("open-to-all"));
        QDir().mkpath(open);
        QFile::setPermissions(open, QFile::Permissions(0x7777));
        QTest::newRow("/tmp") << QStringList{"--slot", "/dev/ttyUSB9", "--records", "/tmp/quobin-test-line.sqlite", file}
                              << "every user of this machine may write in the folder /tmp";
        QTest::newRow("a folder open to all") << QStringList{"--slot", "/dev/ttyUSB9", "--records", open + "/line.sqlite", file}
                                              << "every user of this machine may write in the folder " + open;
    }
    void badUsageIsRefused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        StationRun station(environment());
        station.start(arguments);
        QCOMPARE(station.finish(kBoardMsecs), 2);
        QVERIFY2(QString::fromUtf8(station.errors()).contains(message), station.errors().constData());
        QVERIFY(station.output().isEmpty());
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/quobin-test-line.sqlite")));
    }

    // A password never appears in what the station prints, whether the URL
    // parses or not; a password on the command line draws one warning.
    void passwordsAreNeverShown_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("message");
        QTest::newRow("no database") << "postgresql://line:Sup3rSecret@127.0.0.1:1" << "no database name";
        QTest::newRow("does not parse") << "postgresql://line:Sup3rSecret@127.0.0.1:99999/db" << "not a valid URL";
        QTest::newRow("a slash in it") << "postgresql://line:Sup3r/Secret@[::1/db" << "not a valid URL";
        QTest::newRow("as a parameter") << "postgresql://line@127.0.0.1/db?password=Sup3rSecret&bogus=1"
                                        << "the option 'bogus' is not supported";
        QTest::newRow("server away") << "postgresql://line:Sup3rSecret@127.0.0.1:1/db?connect_timeout=1"
                                     << "the records cannot be kept in postgresql://line:***@127.0.0.1:1/db";
    }
    void passwordsAreNeverShown()
    {
        QFETCH(QString, target);
        QFETCH(QString, message);
        SimFixture fixture(m_folder.path(), QStringLiteral("pw"), {QStringLiteral("--fixture"), QStringLiteral("500")});
        QVERIFY(fixture.ready());
        StationRun station(environment());
        station.start(stationArguments({&fixture}, {QStringLiteral("--count"), QStringLiteral("1"),
                                                    QStringLiteral("--records"), target}));
        const int status = station.finish(kBoardMsecs);
        const QString errors = QString::fromUtf8(station.errors());
        QVERIFY2(!errors.contains(QLatin1String("Sup3r")) && !station.output().contains("Sup3r"), qPrintable(errors));
        QVERIFY2(errors.count(QLatin1String("a password on the command line")) == 1, qPrintable(errors));
        if (status == 2)
            QVERIFY2(errors.contains(message), qPrintable(errors));
        else
            QVERIFY2(QTest::currentDataTag() == QLatin1String("server away"), qPrintable(errors));
    }

    // Other users may read a process's command line: the password in it is
    // starred out as soon as the program starts.
    void thePasswordLeavesTheCommandLine()
    {
        // A server that accepts the connection and never answers: libpq
        // waits for its connect_timeout, long enough to look at /proc.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
        QVERIFY(::listen(listener, 4) == 0);
        socklen_t length = sizeof address;
        QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0);
        const QString url = QStringLiteral("postgresql://line:Sup3rSecret@127.0.0.1:%1/db?connect_timeout=4")
                                .arg(ntohs(address.sin_port));

        StationRun station(environment());
        station.start({QStringLiteral("--slot"), QStringLiteral("/dev/ttyUSB9"), QStringLiteral("--records"), url, m_firmware});
        const QString cmdline = QStringLiteral("/proc/%1/cmdline").arg(station.pid());
        QByteArray seen;
        const bool starred = waitFor([&] {
            QFile file(cmdline);
            if (file.open(QIODevice::ReadOnly))
                seen = file.readAll();
            return seen.contains("line:***********@");
        }, kSoonMsecs);
        // Ctrl-C ends the run at once, though its server still has not
        // answered the records or the live view.
        QVERIFY(waitFor([&] { return station.output().contains("no adapter"); }, kSoonMsecs));
        station.signal(SIGINT);
        station.finish(kSoonMsecs);
        QVERIFY(!station.running());
        ::close(listener);
        seen.replace('\0', ' ');
        QVERIFY2(starred, seen.constData());
        QVERIFY(!seen.contains("Sup3r"));
    }

    // Two passes and a failure: the summary's figures are printed as the
    // numbers they are (0.6667, not 0.6667000000000001; boards per hour to
    // one decimal).
    void theJsonSummaryHasNoFloatNoise()
    {
        const QStringList options{QStringLiteral("--fixture"), QStringLiteral("600"), QStringLiteral("--boards"), QStringLiteral("3"),
                                  QStringLiteral("--quiet-swap"), QStringLiteral("500"), QStringLiteral("--fault"), QStringLiteral("flash:3@2")};
        SimFixture fixture(m_folder.path(), QStringLiteral("noise"), options);
        QVERIFY(fixture.ready());
        StationRun station(environment());
        station.start(stationArguments({&fixture}, {QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--json"),
                                                    QStringLiteral("--records"), m_database}));
        QCOMPARE(station.finish(kBoardMsecs), 0);
        const QByteArray out = station.output();
        const QByteArray summary = out.mid(out.lastIndexOf("{\"event\":\"summary\""));
        QVERIFY2(summary.contains("\"firstPassYield\":0.6667,"), summary.constData());
        static const QRegularExpression perHour(QStringLiteral("\"boardsPerHour\":\\d+(\\.\\d)?,"));
        QVERIFY2(perHour.match(QString::fromUtf8(summary)).hasMatch(), summary.constData());
    }

    // A slot's name (here a link named with terminal escapes) reaches the
    // operator's terminal escaped: it can neither retitle nor clear it.
    void namesNeverDriveTheTerminal()
    {
        SimFixture fixture(m_folder.path(), QStringLiteral("esc"), {QStringLiteral("--fixture"), QStringLiteral("500")});
        QVERIFY(fixture.ready());
        const QString hostile = m_folder.filePath(QStringLiteral("slot\x1b]0;owned\x07\x1b[2J"));
        QVERIFY(QFile::link(fixture.link(), hostile));
        StationRun station(environment());
        station.start({QStringLiteral("--slot"), hostile, QStringLiteral("--count"), QStringLiteral("1"),
                       QStringLiteral("--records"), m_database, m_firmware});
        QCOMPARE(station.finish(kBoardMsecs), 0);
        const QByteArray out = station.output();
        QVERIFY2(!out.contains('\x1b'), out.constData());
        QCOMPARE(out.count('\a'), 1);  // the bell of the pass, and no other
        QVERIFY2(out.contains("slot\\e]0;owned\\a\\e[2J: PASS"), out.constData());
    }

    // A line of stations writes to PostgreSQL. The server stops in the
    // middle of the run: the station goes on, keeps the records locally and
    // says how many wait; the server comes back and every record arrives,
    // each exactly once.
    void recordsWaitForTheirServer()
    {
        PostgresServer server;
        QVERIFY2(server.start(), qPrintable(server.problem()));
        QVERIFY2(server.createDatabase(QStringLiteral("line")), qPrintable(server.problem()));

        SimFixture fixture(m_folder.path(), QStringLiteral("pg"), {QStringLiteral("--fixture"), QStringLiteral("500")});
        QVERIFY(fixture.ready());
        StationRun station(environment());
        station.start({QStringLiteral("--slot"), fixture.link(), QStringLiteral("--count"), QStringLiteral("7"),
                       QStringLiteral("--records"), server.socketUrl(QStringLiteral("line")), m_firmware});
        const auto passes = [&] { return int(station.output().count("PASS success")); };
        QVERIFY(waitFor([&] { return passes() >= 2; }, kBoardMsecs));
        QVERIFY2(server.stop(), qPrintable(server.problem()));
        // The count comes with the reason the records wait (the first one
        // may be the connection's end, the next the missing socket).
        static const QRegularExpression waiting(
            QStringLiteral("\\n[1-9]\\d* records waiting for the server: \\S[^\\n]*\\n"));
        QVERIFY2(waitFor([&] { return waiting.match(QString::fromUtf8(station.output())).hasMatch(); }, kBoardMsecs),
                 station.output().right(1500).constData());
        const int passesWhileAway = passes();
        QVERIFY2(server.start(), qPrintable(server.problem()));
        QVERIFY2(waitFor([&] { return station.output().contains("every record has reached the server"); }, kBoardMsecs),
                 (station.output().right(1500) + station.errors()).constData());
        QCOMPARE(station.finish(kBoardMsecs), 0);
        QVERIFY(passesWhileAway < 7);

        QString counted;
        QVERIFY2(server.psql(QStringLiteral("line"), QStringLiteral("SELECT count(*), count(DISTINCT id) FROM board_records"), &counted),
                 qPrintable(server.problem()));
        QCOMPARE(counted, QStringLiteral("7|7"));
    }

    // On a pipe: the header, the results, and the bell once for a pass and
    // three times for a failure.
    void aPipeGetsTheResultsAndTheBell()
    {
        // The next board comes well after the slot has recorded the last one
        // and opened its port again: a "^" before that is not heard.
        const QStringList options{QStringLiteral("--fixture"), QStringLiteral("600"), QStringLiteral("--boards"), QStringLiteral("3"),
                                  QStringLiteral("--quiet-swap"), QStringLiteral("500"), QStringLiteral("--fault"), QStringLiteral("flash:3@2")};
        SimFixture fixture(m_folder.path(), QStringLiteral("plain"), options);
        QVERIFY(fixture.ready());
        StationRun station(environment());
        station.start(stationArguments({&fixture}, {QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--records"), m_database}));
        QCOMPARE(station.finish(kBoardMsecs), 0);
        const QByteArray out = station.output();
        QVERIFY2(out.startsWith("image.hex  SHA-256 " + sha256(m_hex).left(12).toLatin1() + "  passed 0  failed 0"), out.constData());
        QCOMPARE(out.count("PASS success"), 2);
        QCOMPARE(out.count("FAIL stopped"), 1);
        QCOMPARE(out.count('\a'), 1 + 3 + 1);
        QVERIFY(out.contains("\a\a\a"));
    }
};

QTEST_GUILESS_MAIN(StationCliTest)
#include "tst_station_cli.moc"
