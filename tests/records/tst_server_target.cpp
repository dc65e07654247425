// What a records URL's libpq parameters become on their way to libpq. Qt's
// PostgreSQL driver appends the connect options that ServerTarget gives it to
// libpq's connection string, every ";" made a space, after host, dbname,
// user and port of its own; libpq's own parser reads that string here, so a
// value is checked as libpq will use it. Paths as Windows writes them (drive,
// backslashes, spaces, letters beyond ASCII, a UNC share) and as Linux
// writes them (a space, an apostrophe) arrive whole, written in the URL as
// they stand or percent-escaped. Built for Linux and for Windows.
#include "RecordStore.h"
#include "ServerTarget.h"

#include <QMap>
#include <QTest>

#include <libpq-fe.h>

using quobin::records::RecordStoreError;
using quobin::records::ServerTarget;

namespace {

// libpq's reading of the connection string Qt's driver makes of target.
QMap<QString, QString> asLibpqReadsIt(const ServerTarget &target, const QString &defaults,
                                      const QString &serverOptions, QString *problem)
{
    QString options = target.connectOptions(defaults, serverOptions);
    options.replace(QLatin1Char(';'), QLatin1Char(' '));
    const QString conninfo = QStringLiteral("dbname='%1' ").arg(target.database) + options;
    char *error = nullptr;
    PQconninfoOption *parsed = PQconninfoParse(conninfo.toLocal8Bit().constData(), &error);
    QMap<QString, QString> values;
    if (!parsed) {
        *problem = QString::fromLocal8Bit(error ? error : "out of memory") + QStringLiteral(" in ") + conninfo;
        PQfreemem(error);
        return values;
    }
    for (const PQconninfoOption *option = parsed; option->keyword; ++option)
        if (option->val)
            values.insert(QString::fromLatin1(option->keyword), QString::fromLocal8Bit(option->val));
    PQconninfoFree(parsed);
    return values;
}

} // namespace

class TestServerTarget : public QObject {
    Q_OBJECT

private slots:
    void valuesReachLibpqAsWritten_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        const QString base = QStringLiteral("postgresql://line@db.example:5433/quobin?sslmode=verify-full&");
        const QString windowsPath = QStringLiteral("C:\\Line certs \u00fc\\ca.crt");
        QTest::newRow("a Windows path as it stands") << base + QStringLiteral("sslrootcert=") + windowsPath
                                                     << "sslrootcert" << windowsPath;
        QTest::newRow("a Windows path escaped")
            << base + QStringLiteral("sslrootcert=C:%5CLine%20certs%20%C3%BC%5Cca.crt") << "sslrootcert" << windowsPath;
        QTest::newRow("Wine's drive Z:") << base + QStringLiteral("sslcert=Z:\\tmp\\certs \u00fc\\client.crt")
                                         << "sslcert" << QStringLiteral("Z:\\tmp\\certs \u00fc\\client.crt");
        QTest::newRow("a share, its last backslash included")
            << base + QStringLiteral("sslkey=\\\\server\\keys\\") << "sslkey" << QStringLiteral("\\\\server\\keys\\");
        QTest::newRow("a % that starts no escape")
            << base + QStringLiteral("passfile=C:\\Users\\%USERNAME%\\line.conf") << "passfile"
            << QStringLiteral("C:\\Users\\%USERNAME%\\line.conf");
        QTest::newRow("a Linux path with a space and an apostrophe")
            << base + QStringLiteral("passfile=/home/o'brien/line keys/pgpass") << "passfile"
            << QStringLiteral("/home/o'brien/line keys/pgpass");
        QTest::newRow("a quote and a backslash at the end")
            << base + QStringLiteral("application_name=bench 'A'\\") << "application_name" << QStringLiteral("bench 'A'\\");
        // The server's bounds go first in libpq's options, the URL's own after them.
        QTest::newRow("options added to") << base + QStringLiteral("options=-c%20search_path=line") << "options"
                                          << QStringLiteral("-c statement_timeout=4000 -c search_path=line");
        QTest::newRow("the defaults hold") << base + QStringLiteral("sslrootcert=/etc/ca.crt") << "connect_timeout"
                                           << QStringLiteral("3");
        QTest::newRow("the URL's value wins over a default")
            << base + QStringLiteral("connect_timeout=9") << "connect_timeout" << QStringLiteral("9");
    }
    void valuesReachLibpqAsWritten()
    {
        QFETCH(QString, url);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const ServerTarget target = ServerTarget::parse(url);
        QString problem;
        const QMap<QString, QString> read = asLibpqReadsIt(
            target, QStringLiteral("connect_timeout=3;application_name=quobin"), QStringLiteral("-c statement_timeout=4000"),
            &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(read.value(key), value);
        QCOMPARE(read.value(QStringLiteral("dbname")), QStringLiteral("quobin"));
        QCOMPARE(read.value(QStringLiteral("sslmode")), QStringLiteral("verify-full"));
    }

    // The URL that a file keeps, without its password, still names the same
    // path; what is no URL at all is refused, as before.
    void aPathSurvivesThePasswordsRemoval()
    {
        const QString url = QStringLiteral("postgresql://line:s3cret@db.example/quobin?sslrootcert=C:\\Line certs\\ca.crt");
        const QString kept = ServerTarget::passwordRemoved(url);
        QVERIFY2(!kept.contains(QLatin1String("s3cret")), qPrintable(kept));
        const ServerTarget target = ServerTarget::parse(kept);
        QCOMPARE(target.password, QString());
        QCOMPARE(target.parameters.value(0).second, QStringLiteral("C:\\Line certs\\ca.crt"));
        QVERIFY_THROWS_EXCEPTION(RecordStoreError, ServerTarget::parse(QStringLiteral("postgresql://line@db example/q")));
    }
};

QTEST_GUILESS_MAIN(TestServerTarget)
#include "tst_server_target.moc"
