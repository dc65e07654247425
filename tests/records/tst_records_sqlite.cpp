// The records store on real SQLite files: what goes in comes out, from many
// threads at once, after a SIGKILL, and a file that cannot be used is
// refused with its reason.
#include "RecordSamples.h"
#include "RecordStores.h"
#include "TempFiles.h"
#include "Unprivileged.h"

#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <sys/stat.h>

#include <thread>
#include <vector>

using namespace quobin::records;
using quobin::testing::sampleRecord;

namespace {

QString openFailure(const QString &target, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    try {
        openRecordStore(target, env);
    } catch (const RecordStoreError &error) {
        return error.reason();
    }
    return QStringLiteral("(opened)");
}

// A look at the file with SQLite itself, past the store.
QStringList sqliteRows(const QString &path, const QString &sql)
{
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            query.exec(sql);
            while (query.next())
                rows << query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
    return rows;
}

} // namespace

class TestRecordsSqlite : public QObject {
    Q_OBJECT

private slots:
    void recordsComeBackWholeOldestFirstAndOnce()
    {
        quobin::testing::TempFiles temp;
        const QString path = temp.filePath(QStringLiteral("records.sqlite"));
        const BoardRecord late = sampleRecord(60, QStringLiteral("Com 2"), QStringLiteral("no-response"));
        BoardRecord early = sampleRecord(0);
        early.questions.append({20, QStringLiteral("Flash error at line 20."), true});
        {
            const auto store = openRecordStore(path);
            QCOMPARE(store->describe(), path);
            store->commit(late);
            store->commit(early);
            store->commit(early); // a resend of the same board is harmless
        }
        // A new store, as the next run or another program sees the file.
        const auto store = openRecordStore(path);
        const QList<BoardRecord> all = store->read();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0], early);
        QCOMPARE(all[1], late);
        QCOMPARE(all[0].bootloaderVersion, 1.28f);
        QCOMPARE(all[0].started.timeSpec(), Qt::UTC);

        QCOMPARE(store->read(late.started), QList<BoardRecord>{late});
        QCOMPARE(store->read(late.started.addMSecs(1)), QList<BoardRecord>{});
        // A time given in another zone means the same moment.
        QCOMPARE(store->read(late.started.toOffsetFromUtc(3600)), QList<BoardRecord>{late});
        QCOMPARE(store->waitingForServer(), 0);

        QCOMPARE(sqliteRows(path, QStringLiteral("PRAGMA journal_mode")), QStringList{QStringLiteral("wal")});
        QCOMPARE(sqliteRows(path, QStringLiteral("SELECT version FROM quobin_schema")), QStringList{QStringLiteral("5")});
    }

    // Every member of a record, a serial past 2^53 and whether it went out
    // included, comes back from the file as it went in.
    void everyFieldComesBack()
    {
        quobin::testing::TempFiles temp;
        const QString path = temp.filePath(QStringLiteral("every.sqlite"));
        const BoardRecord record = quobin::testing::everyFieldRecord(9);
        openRecordStore(path)->commit(record);
        QCOMPARE(openRecordStore(path)->read(), QList<BoardRecord>{record});
    }

    // A file of schema version 3 (records without jobs, a spool beside
    // them) is upgraded in place to 5: its records keep every field and
    // name no job, a new record names its job, the jobs table and the live
    // view's tables are there, and the views count the records.
    void aVersion3FileIsUpgradedToJobsAndTheLiveView()
    {
        quobin::testing::TempFiles temp;
        const QString path = temp.filePath(QStringLiteral("three.sqlite"));
        BoardRecord old = quobin::testing::everyFieldRecord(1);
        old.jobName.clear();
        old.jobVersion.reset();
        old.boardId.clear();
        old.reflash = false;
        old.socket.clear();
        openRecordStore(path)->commit(old);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("downgrade"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE server_spool (sequence INTEGER PRIMARY KEY AUTOINCREMENT,"
                                          " server TEXT NOT NULL, id VARCHAR(36) NOT NULL)")));
            for (const char *sql : {"DROP VIEW line_hourly", "DROP VIEW line_failures", "DROP TABLE station_live",
                                    "DROP TABLE slot_live", "ALTER TABLE board_records DROP COLUMN job_name",
                                    "ALTER TABLE board_records DROP COLUMN job_version",
                                    "DROP INDEX board_records_board_id",
                                    "ALTER TABLE board_records DROP COLUMN board_id",
                                    "ALTER TABLE board_records DROP COLUMN reflash",
                                    "ALTER TABLE board_records DROP COLUMN socket", "DROP TABLE jobs",
                                    "UPDATE quobin_schema SET version = 3"})
                QVERIFY2(q.exec(QLatin1String(sql)), sql);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("downgrade"));
        QVERIFY(!sqliteRows(path, QStringLiteral("SELECT name FROM pragma_table_info('board_records')")).contains(QStringLiteral("job_name")));

        BoardRecord fromJob = quobin::testing::everyFieldRecord(2);
        {
            const auto store = openRecordStore(path);
            QCOMPARE(store->read(), QList<BoardRecord>{old});
            store->commit(fromJob);
            QCOMPARE(store->read(), (QList<BoardRecord>{old, fromJob}));
        }
        QCOMPARE(sqliteRows(path, QStringLiteral("SELECT version FROM quobin_schema")), QStringList{QStringLiteral("5")});
        QCOMPARE(sqliteRows(path, QStringLiteral("SELECT count(*) FROM jobs")), QStringList{QStringLiteral("0")});
        QCOMPARE(sqliteRows(path, QStringLiteral("SELECT count(job_name) FROM server_spool")), QStringList{QStringLiteral("0")});
        QCOMPARE(sqliteRows(path, QStringLiteral("SELECT count(*) FROM station_live")), QStringList{QStringLiteral("0")});
        QCOMPARE(sqliteRows(path, QStringLiteral("SELECT count(*) FROM slot_live")), QStringList{QStringLiteral("0")});
        // Both records are failures ("stopped"), of one hour.
        QCOMPARE(sqliteRows(path, QStringLiteral("SELECT hour || ' ' || boards || ' ' || passed || ' ' || failed || ' '"
                                                 " || first_pass_yield FROM line_hourly")),
                 QStringList{QStringLiteral("2026-03-01T08:00:00Z 2 0 2 0.0")});
        QCOMPARE(sqliteRows(path, QStringLiteral("SELECT coalesce(job_name, '-') || ' ' || result FROM line_failures"
                                                 " ORDER BY ended")),
                 (QStringList{QStringLiteral("- stopped"), QStringLiteral("pump, \"main\" stopped")}));
        QCOMPARE(sqliteRows(path, QStringLiteral("SELECT count(socket) FROM server_spool")), QStringList{QStringLiteral("0")});
    }

    // The views of the records' figures: per station and hour of the end,
    // a cancelled board neither passed nor failed, every failure listed
    // with what the line's supervisor needs of it.
    void theViewsCountAsTheStationCounts()
    {
        quobin::testing::TempFiles temp;
        const QString path = temp.filePath(QStringLiteral("views.sqlite"));
        {
            const auto store = openRecordStore(path);
            store->commit(sampleRecord(0));
            store->commit(sampleRecord(60));
            store->commit(sampleRecord(120, QStringLiteral("Com 2"), QStringLiteral("no-response")));
            store->commit(sampleRecord(180, QStringLiteral("Com 2"), QStringLiteral("cancelled")));
            // Ends at 09:00:01.450, in the next hour.
            store->commit(sampleRecord(3560, QStringLiteral("Com 1"), QStringLiteral("completed-with-errors")));
            BoardRecord elsewhere = sampleRecord(30);
            elsewhere.station = QStringLiteral("bench-8");
            store->commit(elsewhere);
        }
        QCOMPARE(sqliteRows(path, QStringLiteral("SELECT hour || ' ' || station || ' ' || boards || ' ' || passed || ' '"
                                                 " || failed || ' ' || round(first_pass_yield, 3) FROM line_hourly"
                                                 " ORDER BY hour, station")),
                 (QStringList{QStringLiteral("2026-03-01T08:00:00Z bench-7 3 2 1 0.667"),
                              QStringLiteral("2026-03-01T08:00:00Z bench-8 1 1 0 1.0"),
                              QStringLiteral("2026-03-01T09:00:00Z bench-7 1 0 1 0.0")}));
        QCOMPARE(sqliteRows(path, QStringLiteral("SELECT slot || ' ' || result || ' ' || substr(message, 1, 14) || ' '"
                                                 " || ended FROM line_failures ORDER BY ended")),
                 (QStringList{QStringLiteral("Com 2 no-response Checksum error 2026-03-01T08:02:41.450Z"),
                              QStringLiteral("Com 1 completed-with-errors Checksum error 2026-03-01T09:00:01.450Z")}));
    }

    // A file of version 4 gains the socket column: its records read back
    // with none, new ones keep theirs.
    void aVersion4FileGainsTheSocket()
    {
        quobin::testing::TempFiles temp;
        const QString path = temp.filePath(QStringLiteral("four.sqlite"));
        BoardRecord old = quobin::testing::everyFieldRecord(1);
        openRecordStore(path)->commit(old);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("downgrade"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            for (const char *sql : {"ALTER TABLE board_records DROP COLUMN socket", "DROP TABLE IF EXISTS server_spool",
                                    "UPDATE quobin_schema SET version = 4"})
                QVERIFY2(q.exec(QLatin1String(sql)), sql);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("downgrade"));
        old.socket.clear();
        const BoardRecord now = quobin::testing::everyFieldRecord(2);
        {
            const auto store = openRecordStore(path);
            QCOMPARE(store->read(), QList<BoardRecord>{old});
            store->commit(now);
            QCOMPARE(store->read(), (QList<BoardRecord>{old, now}));
        }
        QCOMPARE(sqliteRows(path, QStringLiteral("SELECT version FROM quobin_schema")), QStringList{QStringLiteral("5")});
    }

    void theDefaultFileIsMadeInTheUsersDataFolder()
    {
        quobin::testing::TempFiles temp;
        QProcessEnvironment env;
        env.insert(QStringLiteral("HOME"), temp.path());
        const QString home = temp.path() + QStringLiteral("/.local/share/quobin/records.sqlite");
        QCOMPARE(defaultRecordsFile(env), home);
        openRecordStore(QString(), env)->commit(sampleRecord(0));
        QVERIFY(QFile::exists(home));

        env.insert(QStringLiteral("XDG_DATA_HOME"), temp.filePath(QStringLiteral("data")));
        const auto store = openRecordStore(QString(), env);
        QCOMPARE(store->describe(), temp.path() + QStringLiteral("/data/quobin/records.sqlite"));
        QVERIFY(store->read().isEmpty());
    }

    void manyThreadsCommitAtOnce()
    {
        quobin::testing::TempFiles temp;
        const QString path = temp.filePath(QStringLiteral("records.sqlite"));
        // Two stores on one file: two processes, as a station and a second
        // station on the same PC would be.
        const auto first = openRecordStore(path);
        const auto second = openRecordStore(path);
        constexpr int threads = 8;
        constexpr int each = 40;
        std::vector<std::thread> workers;
        std::atomic<int> failures{0};
        QList<QSet<QUuid>> committed(threads);
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                RecordStore &store = t % 2 ? *first : *second;
                for (int i = 0; i < each; ++i) {
                    const BoardRecord record = sampleRecord(i, QStringLiteral("Com %1").arg(t + 1));
                    try {
                        store.commit(record);
                        committed[t].insert(record.id);
                        if (i % 10 == 0)
                            store.read();
                    } catch (const RecordStoreError &) {
                        ++failures;
                    }
                }
            });
        for (std::thread &worker : workers)
            worker.join();
        QCOMPARE(failures.load(), 0);
        QSet<QUuid> all;
        for (const QSet<QUuid> &ids : std::as_const(committed))
            all.unite(ids);
        QSet<QUuid> read;
        for (const BoardRecord &record : openRecordStore(path)->read())
            read.insert(record.id);
        QCOMPARE(read.size(), threads * each);
        QCOMPARE(read, all);
    }

    // Two stations that start together on one new file (their shared
    // spool, say): SQLite refuses the second switch to write-ahead-log mode
    // at once ("database is locked"), without its busy wait; the store waits
    // for it as for any other lock instead of refusing to open.
    void twoStoresOpenANewFileTogether()
    {
        quobin::testing::TempFiles temp;
        QStringList failures;
        for (int round = 0; round < 60 && failures.isEmpty(); ++round) {
            const QString path = temp.filePath(QStringLiteral("new-%1.sqlite").arg(round));
            std::atomic<int> ready{0};
            QString reasons[2];
            std::vector<std::thread> openers;
            for (int i = 0; i < 2; ++i)
                openers.emplace_back([&, i] {
                    ++ready;
                    while (ready.load() < 2) {
                    }
                    reasons[i] = openFailure(path);
                });
            for (std::thread &opener : openers)
                opener.join();
            for (const QString &reason : reasons)
                if (reason != QLatin1String("(opened)"))
                    failures << reason;
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    }

    void aKilledWriterLeavesEveryCommittedRecord()
    {
        quobin::testing::TempFiles temp;
        const QString path = temp.filePath(QStringLiteral("records.sqlite"));
        QProcess writer;
        writer.start(QStringLiteral(QUOBIN_RECORDS_WRITER), {path, QStringLiteral("4")});
        QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));
        QStringList reported;
        QByteArray pending;
        QElapsedTimer timer;
        timer.start();
        while (reported.size() < 200 && timer.elapsed() < 20000) {
            writer.waitForReadyRead(200);
            pending += writer.readAllStandardOutput();
            while (pending.contains('\n')) {
                const qsizetype end = pending.indexOf('\n');
                reported << QString::fromLatin1(pending.left(end));
                pending.remove(0, end + 1);
            }
        }
        ::kill(pid_t(writer.processId()), SIGKILL);
        writer.waitForFinished();
        // What it printed before the kill, whole lines only.
        pending += writer.readAllStandardOutput();
        for (const QByteArray &line : pending.split('\n'))
            if (line.size() == 36)
                reported << QString::fromLatin1(line);
        QVERIFY2(reported.size() >= 200, qPrintable(QString::fromLocal8Bit(writer.readAllStandardError())));

        QCOMPARE(sqliteRows(path, QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});
        const QStringList stored = sqliteRows(path, QStringLiteral("SELECT id FROM board_records"));
        const QSet<QString> storedIds(stored.cbegin(), stored.cend());
        for (const QString &id : std::as_const(reported))
            QVERIFY2(storedIds.contains(id), qPrintable(id + QStringLiteral(" was reported committed but is missing")));
        QCOMPARE(openRecordStore(path)->read().size(), stored.size());
    }

    void aFileThatCannotBeUsedIsRefusedWithItsReason()
    {
        quobin::testing::TempFiles temp;
        QVERIFY(openFailure(temp.write(QStringLiteral("notes.txt"), "not a database, just words\n" + QByteArray(4096, 'x')))
                    .contains(QLatin1String("is not a records database")));
        QVERIFY(openFailure(temp.path()).contains(QLatin1String("is a folder")));
        QVERIFY(openFailure(temp.filePath(QStringLiteral("missing/records.sqlite"))).contains(QLatin1String("does not exist")));

        // A file written by a newer Quobin is not touched.
        const QString newer = temp.filePath(QStringLiteral("newer.sqlite"));
        openRecordStore(newer)->commit(sampleRecord(0));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
            db.setDatabaseName(newer);
            QVERIFY(db.open());
            QSqlQuery(db).exec(QStringLiteral("UPDATE quobin_schema SET version = 7"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("newer"));
        const QString reason = openFailure(newer);
        QVERIFY2(reason.contains(QLatin1String("schema version 7")) && reason.contains(QLatin1String("newer")),
                 qPrintable(reason));
    }

    void aFolderTheUserMayNotWriteIsNamed()
    {
        quobin::testing::TempFiles temp;
        // Open to others (nobody must reach it), writable by its owner only.
        const QString locked = temp.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(locked));
        QVERIFY(::chmod(QFile::encodeName(temp.path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0755) == 0);
        if (::geteuid() != 0)
            QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0555) == 0);
        QString failure;
        const QString reason = QString::fromUtf8(quobin::testing::runUnprivileged(
            [&] { return openFailure(locked + QStringLiteral("/records.sqlite")).toUtf8(); }, &failure));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY2(reason.contains(QLatin1String("may not be written")) && reason.contains(locked), qPrintable(reason));

        // The default file's folder that cannot be made.
        QProcessEnvironment env;
        env.insert(QStringLiteral("XDG_DATA_HOME"), locked + QStringLiteral("/data"));
        const QString defaultReason = QString::fromUtf8(quobin::testing::runUnprivileged(
            [&] { return openFailure(QString(), env).toUtf8(); }, &failure));
        QVERIFY2(defaultReason.contains(QLatin1String("Cannot make the folder")), qPrintable(defaultReason));
    }

    void serverTargetsAreCheckedBeforeAnyConnection_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no database") << "postgresql://user@host" << "no database name";
        QTest::newRow("no host") << "postgresql://user@/db" << "no host";
        QTest::newRow("bad port") << "postgresql://user@host:99999/db" << "not a valid URL";
        QTest::newRow("relative socket") << "postgresql://user@/db?host=sock" << "absolute path";
        QTest::newRow("unknown option") << "postgresql://user@host/db?sslmod=require" << "'sslmod' is not supported";
    }
    void serverTargetsAreCheckedBeforeAnyConnection()
    {
        QFETCH(QString, target);
        QFETCH(QString, reason);
        const QString failure = openFailure(target);
        QVERIFY2(failure.contains(reason), qPrintable(failure));
    }

    void thePasswordIsNeverShown()
    {
        quobin::testing::TempFiles temp;
        QProcessEnvironment env;
        env.insert(QStringLiteral("XDG_DATA_HOME"), temp.path());
        // Nothing listens on this socket folder: the store spools.
        const auto store = openRecordStore(
            QStringLiteral("postgresql://line:s3cret@/records?host=%1").arg(temp.path()), env);
        QCOMPARE(store->describe(), QStringLiteral("postgresql://line@/records?host=%1").arg(temp.path()));
        QVERIFY(!openFailure(QStringLiteral("postgresql://line:s3cret@host/")).contains(QLatin1String("s3cret")));
    }
};

QTEST_GUILESS_MAIN(TestRecordsSqlite)
#include "tst_records_sqlite.moc"
