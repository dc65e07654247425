#include "ServerTarget.h"

#include "RecordStore.h"

#include <QDir>
#include <QUrl>
#include <QUrlQuery>

namespace quobin::records {

namespace {

const char kForm[] = "postgresql://user[:password]@host[:port]/database";

[[noreturn]] void refuse(const QString &url, const QString &why)
{
    throw RecordStoreError(QStringLiteral("Cannot use the records server %1: %2 (write %3, or ?host=/socket/folder"
                                          " for a Unix socket)")
                               .arg(url, why, QLatin1String(kForm)));
}

} // namespace

bool ServerTarget::looksLikeServer(const QString &target)
{
    return target.startsWith(QLatin1String("postgresql:"), Qt::CaseInsensitive)
        || target.startsWith(QLatin1String("postgres:"), Qt::CaseInsensitive);
}

ServerTarget ServerTarget::parse(const QString &url)
{
    // Never repeat the password in a message.
    QString shown = url;
    const QUrl parsed(url, QUrl::StrictMode);
    if (parsed.isValid() && !parsed.password().isEmpty()) {
        QUrl hidden = parsed;
        hidden.setPassword(QString());
        shown = hidden.toString();
    }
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
    int port = parsed.port(5432);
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
        } else {
            refuse(shown, QStringLiteral("the option '%1' is not supported").arg(key));
        }
    }
    if (target.host.isEmpty())
        refuse(shown, QStringLiteral("no host"));
    if (port <= 0 || port > 65535)
        refuse(shown, QStringLiteral("not a valid port"));
    target.port = port;
    target.database = parsed.path(QUrl::FullyDecoded).mid(1);
    if (target.database.isEmpty() || target.database.contains(QLatin1Char('/')))
        refuse(shown, QStringLiteral("no database name"));
    return target;
}

QString ServerTarget::describe() const
{
    const QString who = user.isEmpty() ? QString() : user + QLatin1Char('@');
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

} // namespace quobin::records
