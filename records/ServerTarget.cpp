#include "ServerTarget.h"

#include "RecordStore.h"

#include <QRegularExpression>
#include <QSet>
#include <QDir>
#include <QUrl>
#include <QUrlQuery>

#include <cctype>

namespace quobin::records {

namespace {

const char kForm[] = "postgresql://user[:password]@host[:port]/database";

[[noreturn]] void refuse(const QString &url, const QString &why)
{
    throw RecordStoreError(QStringLiteral("Cannot use the records server %1: %2 (write %3, or ?host=/socket/folder"
                                          " for a Unix socket)")
                               .arg(url, why, QLatin1String(kForm)));
}

// libpq's connection parameters that a records URL may carry. The password
// stays out of this list: it is taken from the user part or ?password= and
// hidden wherever the URL is shown.
const QSet<QString> &libpqParameters()
{
    static const QSet<QString> names{
        QStringLiteral("sslmode"), QStringLiteral("sslrootcert"), QStringLiteral("sslcert"),
        QStringLiteral("sslkey"), QStringLiteral("sslcrl"), QStringLiteral("sslcrldir"),
        QStringLiteral("sslsni"), QStringLiteral("sslcompression"), QStringLiteral("ssl_min_protocol_version"),
        QStringLiteral("ssl_max_protocol_version"), QStringLiteral("gssencmode"), QStringLiteral("channel_binding"),
        QStringLiteral("requirepeer"), QStringLiteral("krbsrvname"), QStringLiteral("connect_timeout"),
        QStringLiteral("application_name"), QStringLiteral("options"), QStringLiteral("target_session_attrs"),
        QStringLiteral("passfile"), QStringLiteral("service"), QStringLiteral("keepalives"),
        QStringLiteral("keepalives_idle"), QStringLiteral("keepalives_interval"),
        QStringLiteral("keepalives_count"), QStringLiteral("tcp_user_timeout"), QStringLiteral("hostaddr"),
        QStringLiteral("client_encoding")};
    return names;
}

// A value as libpq's key=value reader takes it: in single quotes, each
// backslash and single quote escaped by a backslash.
QString libpqQuoted(QString value)
{
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

// The URL as QUrl's strict mode takes it. libpq reads the query of a URL as
// it stands, so an operator may write a path there as the system writes it
// (sslrootcert=C:\Line certs\ca.crt): each character of the query that a
// URL must escape (a space, a backslash, a double quote, one of <>^`{|}, a
// control character, a "%" that starts no escape) is escaped here, and the
// value reaches libpq as written. Escapes already in the URL stay as they
// are; letters beyond ASCII need none.
QString escapedQuery(const QString &url)
{
    const qsizetype question = url.indexOf(QLatin1Char('?'));
    if (question < 0)
        return url;
    const auto isHex = [](QChar c) { return std::isxdigit(static_cast<unsigned char>(c.toLatin1())) != 0; };
    QString escaped = url.left(question + 1);
    for (qsizetype i = question + 1; i < url.size(); ++i) {
        const QChar c = url[i];
        const bool startsEscape = c == QLatin1Char('%') && i + 2 < url.size() && isHex(url[i + 1]) && isHex(url[i + 2]);
        if (startsEscape || c.unicode() > 0x7f
            || (c.unicode() > 0x20 && c.unicode() < 0x7f && !QByteArrayView(" \"%<>\\^`{|}").contains(c.toLatin1())))
            escaped += c;
        else
            escaped += QString::fromLatin1(QByteArray(1, c.toLatin1()).toPercentEncoding());
    }
    return escaped;
}

} // namespace

QList<std::pair<qsizetype, qsizetype>> ServerTarget::passwordSpans(const QString &url)
{
    QList<std::pair<qsizetype, qsizetype>> spans;
    if (!looksLikeServer(url))
        return spans;
    // The user part ends at the last "@": a password that holds an
    // unescaped "/", "?" or "@" is still covered.
    const qsizetype schemeEnd = url.indexOf(QLatin1String("://"));
    if (schemeEnd >= 0) {
        const qsizetype start = schemeEnd + 3;
        const qsizetype at = url.lastIndexOf(QLatin1Char('@'));
        const qsizetype colon = url.indexOf(QLatin1Char(':'), start);
        if (at > start && colon >= 0 && colon < at)
            spans.append({colon + 1, at - colon - 1});
    }
    static const QRegularExpression passwordParameter(QStringLiteral("[?&]password=([^&#]*)"),
                                                      QRegularExpression::CaseInsensitiveOption);
    for (auto it = passwordParameter.globalMatch(url); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedLength(1) > 0 && (spans.isEmpty() || match.capturedStart(1) > spans.first().first
                                                                                         + spans.first().second))
            spans.append({match.capturedStart(1), match.capturedLength(1)});
    }
    return spans;
}

QString ServerTarget::withoutPassword(const QString &url)
{
    QString shown = url;
    const auto spans = passwordSpans(url);
    for (auto it = spans.crbegin(); it != spans.crend(); ++it)
        shown.replace(it->first, it->second, QStringLiteral("***"));
    return shown;
}

QString ServerTarget::passwordRemoved(const QString &url)
{
    if (!hasPassword(url))
        return url;
    QUrl parsed(escapedQuery(url), QUrl::StrictMode);
    if (!parsed.isValid())
        return withoutPassword(url);
    parsed.setPassword(QString());
    QUrlQuery query(parsed);
    query.removeAllQueryItems(QStringLiteral("password"));
    parsed.setQuery(query);
    return parsed.toString();
}

bool ServerTarget::hasPassword(const QString &url)
{
    return !passwordSpans(url).isEmpty();
}

bool ServerTarget::looksLikeServer(const QString &target)
{
    return target.startsWith(QLatin1String("postgresql:"), Qt::CaseInsensitive)
        || target.startsWith(QLatin1String("postgres:"), Qt::CaseInsensitive);
}

ServerTarget ServerTarget::parse(const QString &url)
{
    // Never repeat the password in a message.
    const QString shown = withoutPassword(url);
    const QUrl parsed(escapedQuery(url), QUrl::StrictMode);
    if (!parsed.isValid())
        refuse(shown, QStringLiteral("not a valid URL"));
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres"))
        refuse(shown, QStringLiteral("not a postgresql:// URL"));

    ServerTarget target;
    target.user = parsed.userName(QUrl::FullyDecoded);
    target.password = parsed.password(QUrl::FullyDecoded);
    target.host = parsed.host(QUrl::FullyDecoded);
    const QUrlQuery query(parsed);
    int port = parsed.port(-1);
    bool service = false;
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("host")) {
            if (!value.startsWith(QLatin1Char('/')))
                refuse(shown, QStringLiteral("?host= names the folder of a Unix socket, an absolute path"));
            target.host = value;
        } else if (key == QLatin1String("port")) {
            bool ok = false;
            port = value.toInt(&ok);
            if (!ok)
                port = 0;
        } else if (key == QLatin1String("password")) {
            target.password = value;
        } else if (key == QLatin1String("user")) {
            target.user = value;
        } else if (key == QLatin1String("dbname")) {
            target.database = value;
        } else if (libpqParameters().contains(key)) {
            // The driver passes its options on with every ";" made a space.
            if (value.contains(QLatin1Char(';')))
                refuse(shown, QStringLiteral("the value of '%1' holds a ';', which cannot be passed on").arg(key));
            if (key == QLatin1String("service"))
                service = !value.isEmpty();
            target.parameters.append({key, value});
        } else {
            refuse(shown, QStringLiteral("the option '%1' is not supported").arg(key));
        }
    }
    // A service names host, port and database in ~/.pg_service.conf.
    if (target.host.isEmpty() && !service)
        refuse(shown, QStringLiteral("no host"));
    if (port == -1 && !service)
        port = 5432;
    if (port != -1 && (port <= 0 || port > 65535))
        refuse(shown, QStringLiteral("not a valid port"));
    target.port = port;
    if (target.database.isEmpty())
        target.database = parsed.path(QUrl::FullyDecoded).mid(1);
    if ((target.database.isEmpty() && !service) || target.database.contains(QLatin1Char('/')))
        refuse(shown, QStringLiteral("no database name"));
    return target;
}

QString ServerTarget::connectOptions(const QString &defaults, const QString &serverOptions) const
{
    QStringList options;
    if (!defaults.isEmpty())
        options << defaults;
    bool serverOptionsGiven = serverOptions.isEmpty();
    for (const auto &[key, value] : parameters) {
        if (key == QLatin1String("options") && !serverOptionsGiven) {
            options << key + QLatin1Char('=') + libpqQuoted(serverOptions + QLatin1Char(' ') + value);
            serverOptionsGiven = true;
        } else {
            options << key + QLatin1Char('=') + libpqQuoted(value);
        }
    }
    if (!serverOptionsGiven)
        options << QStringLiteral("options=") + libpqQuoted(serverOptions);
    return options.join(QLatin1Char(';'));
}

QString ServerTarget::describe() const
{
    const QString who = user.isEmpty() ? QString() : user + QLatin1Char('@');
    if (host.isEmpty()) {
        QString serviceName;
        for (const auto &[key, value] : parameters)
            if (key == QLatin1String("service"))
                serviceName = value;
        QString text = QStringLiteral("postgresql://%1/%2?service=%3").arg(who, database, serviceName);
        if (port != -1)
            text += QStringLiteral("&port=%1").arg(port);
        return text;
    }
    if (host.startsWith(QLatin1Char('/')))
        return QStringLiteral("postgresql://%1/%2?host=%3").arg(who, database, host)
            + (port == 5432 ? QString() : QStringLiteral("&port=%1").arg(port));
    const QString shownHost = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return QStringLiteral("postgresql://%1%2:%3/%4").arg(who, shownHost).arg(port).arg(database);
}

QString ServerTarget::spoolKey() const
{
    // The form that describe() has always had, so that records spooled by
    // an earlier version keep their key.
    const QString who = user.isEmpty() ? QString() : user + QLatin1Char('@');
    if (host.startsWith(QLatin1Char('/')))
        return QStringLiteral("postgresql://%1/%2?host=%3").arg(who, database, QDir::cleanPath(host))
            + (port == 5432 ? QString() : QStringLiteral("&port=%1").arg(port));
    const QString lower = host.toLower();
    const QString shownHost = lower.contains(QLatin1Char(':')) ? QLatin1Char('[') + lower + QLatin1Char(']') : lower;
    return QStringLiteral("postgresql://%1%2:%3/%4").arg(who, shownHost).arg(port).arg(database);
}

QSqlDatabase ServerTarget::addConnection(const QString &connectionName, const QString &defaults,
                                         const QString &serverOptions) const
{
    QSqlDatabase server = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    server.setHostName(host);
    server.setPort(port);
    server.setDatabaseName(database);
    server.setUserName(user);
    server.setPassword(password);
    server.setConnectOptions(connectOptions(defaults, serverOptions));
    return server;
}

} // namespace quobin::records
