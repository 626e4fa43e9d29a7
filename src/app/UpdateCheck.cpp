/*
 * Asks a server for a short version text, parses it into four numbers and compares them with the
 * running program's. Start builds the address from an allowed base and sends the request; the
 * reply comes back through the event loop to ReplyFinished, which hands one result to Finish.
 * FRunning is set in Start and cleared in Finish, so a second request cannot overlap the first.
 * The installer address is built by the same path helper and passes the same base check.
 */
#include "app/UpdateCheck.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <limits>

namespace UpdateCheck {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

QUrl WithPath(const QString &base, const QString &path)
{
    // The base is checked again for each address built, so a refused base gives an empty URL,
    // which callers test with isEmpty().
    QUrl url(base.trimmed());
    if (!IsAllowedBase(url))
        return {};
    QString basePath = url.path();
    // Trailing slashes go because the appended path starts with one: "/sub//" becomes "/sub", then
    // "/sub/files/...".
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

} // namespace

std::optional<TVersion> ParseVersion(const QByteArray &text)
{
    TVersion version{};
    qsizetype pos = 0;
    const qsizetype size = text.size();
    for (int field = 0; field < 4; ++field) {
        if (field > 0) {
            if (pos >= size || text[pos] != '.')
                return std::nullopt;
            ++pos;
        }
        // Blanks are skipped before a number but not after it: "1. 2.3.4" parses, "1 .2.3.4" does
        // not, because the point must follow the digits directly.
        while (pos < size && IsBlank(text[pos]))
            ++pos;
        bool negative = false;
        if (pos < size && (text[pos] == '+' || text[pos] == '-'))
            negative = text[pos++] == '-';
        const qsizetype digitsStart = pos;
        qint64 value = 0;
        while (pos < size && text[pos] >= '0' && text[pos] <= '9') {
            // The limit is one above the largest int so that -2147483648 can still be read before
            // its sign is applied. Stopping there also keeps the 64-bit value from overflowing on
            // a long run of digits.
            value = value * 10 + (text[pos] - '0');
            // A number that does not fit is not a version.
            if (value > qint64(std::numeric_limits<int>::max()) + 1)
                return std::nullopt;
            ++pos;
        }
        if (pos == digitsStart)
            return std::nullopt;
        if (negative)
            value = -value;
        // Catches what the limit in the loop lets through: 2147483648 without a minus sign.
        if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
            return std::nullopt;
        version[field] = int(value);
    }
    return version;
}

bool IsNewer(const TVersion &server, const TVersion &program)
{
    for (int i = 0; i < 4; ++i)
        if (server[i] != program[i])
            return server[i] > program[i];
    return false;
}

QString VersionText(const TVersion &version)
{
    return QStringLiteral("%1.%2.%3.%4").arg(version[0]).arg(version[1]).arg(version[2]).arg(version[3]);
}

bool IsAllowedBase(const QUrl &base)
{
    if (!base.isValid() || base.host().isEmpty() || !base.userInfo().isEmpty())
        return false;
    const QString scheme = base.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    // A host name other than localhost does not parse as an address and leaves this null, so over
    // plain HTTP it is refused without a name lookup.
    const QHostAddress host(base.host());
    return base.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
           || (!host.isNull() && host.isLoopback());
}

QUrl VersionUrl(const QString &base)
{
    return WithPath(base, QStringLiteral("/api/configurator/version.txt"));
}

QUrl InstallerUrl(const QString &base, const TVersion &version)
{
    // Built from the parsed numbers only, never from the reply's text.
    return WithPath(base, QStringLiteral("/files/Zelvik-configurator-v") + VersionText(version)
                              + QStringLiteral(".exe"));
}

} // namespace UpdateCheck

TUpdateCheck::TUpdateCheck(QObject *parent) : QObject(parent), FNetwork(new QNetworkAccessManager(this)) {}

TUpdateCheck::~TUpdateCheck()
{
    // Disconnected before the abort, because abort() emits finished at once and would run
    // ReplyFinished on an object that is being destroyed.
    if (FReply) {
        FReply->disconnect(this);
        FReply->abort();
        FReply->deleteLater();
    }
}

bool TUpdateCheck::Start(const QString &base, const TVersion &program)
{
    if (FRunning)
        return false;
    FRunning = true;
    FProgram = program;
    const QUrl url = UpdateCheck::VersionUrl(base);
    if (url.isEmpty()) {
        // The failure is reported from the event loop, so a caller sees Start return true before
        // Finished arrives, as with a real request.
        QTimer::singleShot(0, this, [this] { Finish(Failed); });
        return true;
    }
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/plain,text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    request.setTransferTimeout(TimeoutMs);
    FReply = FNetwork->get(request);
    // Aborting emits finished with an error, so an oversized reply ends as Failed through
    // ReplyFinished. FReply is tested because ReplyFinished clears it.
    connect(FReply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        if (received > MaxReplySize && FReply)
            FReply->abort();
    });
    connect(FReply, &QNetworkReply::finished, this, &TUpdateCheck::ReplyFinished);
    return true;
}

void TUpdateCheck::ReplyFinished()
{
    // Cleared before anything is emitted, so a slot that starts a new check from Finished can
    // store its own reply here.
    QNetworkReply *reply = FReply;
    FReply = nullptr;
    if (!reply)
        return;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        Finish(Failed);
        return;
    }
    const auto version = UpdateCheck::ParseVersion(reply->read(MaxReplySize));
    if (!version) {
        Finish(Failed);
        return;
    }
    // Stored before Finish, since receivers of Finished read it through ServerVersion(). A failed
    // check leaves the earlier value.
    FServerVersion = *version;
    Finish(UpdateCheck::IsNewer(*version, FProgram) ? Newer : NotNewer);
}

void TUpdateCheck::Finish(Result result)
{
    // Cleared first, so that a slot connected to Finished may call Start again.
    FRunning = false;
    emit Finished(result);
}
