#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// Program and server versions: major, minor, release, build.
using TVersion = std::array<int, 4>;

namespace UpdateCheck {

// Four signed decimal integers separated by single points, each after optional white space;
// anything after the fourth is ignored. Empty when the text does not start that way.
std::optional<TVersion> ParseVersion(const QByteArray &text);
// Field by field, major first: the first field that differs decides. Equal is not newer.
bool IsNewer(const TVersion &server, const TVersion &program);
QString VersionText(const TVersion &version);

// The server is asked over HTTPS; plain HTTP only on the loopback host (tests).
bool IsAllowedBase(const QUrl &base);
// Empty URLs when the base address is not allowed.
QUrl VersionUrl(const QString &base);
QUrl InstallerUrl(const QString &base, const TVersion &version);

} // namespace UpdateCheck

// One request for the server's version text at a time, on the calling (GUI) thread's event loop.
class TUpdateCheck : public QObject
{
    Q_OBJECT
public:
    enum Result { Newer, NotNewer, Failed };
    static constexpr int TimeoutMs = 15000;
    static constexpr qint64 MaxReplySize = 64 * 1024;

    explicit TUpdateCheck(QObject *parent = nullptr);
    ~TUpdateCheck() override;

    // Starts a check; false (and nothing started) while another runs. Finished always follows a
    // successful start, never from inside Start.
    bool Start(const QString &base, const TVersion &program);
    bool IsRunning() const { return FRunning; }
    // The server's version of the last check that read one.
    TVersion ServerVersion() const { return FServerVersion; }

signals:
    void Finished(int result);

private:
    void ReplyFinished();
    void Finish(Result result);

    QNetworkAccessManager *FNetwork = nullptr;
    QPointer<QNetworkReply> FReply;
    TVersion FProgram{};
    TVersion FServerVersion{};
    bool FRunning = false;
};
