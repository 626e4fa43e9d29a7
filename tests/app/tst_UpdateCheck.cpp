/*
 * Tests the parsing and comparison of version texts, the building of server addresses, and what
 * the user sees when a check for a newer version ends. The functions in UpdateCheck are driven
 * directly from tables. TUpdateCheckUi runs against an HTTP server on loopback, with its
 * MessageBox callback, and OpenUrl where links matter, replaced by lambdas that record or reject
 * the call. Each such test sets the callbacks and a spy on Done first, then calls CheckUpdate, and
 * compares what was recorded once Done has arrived.
 */
#include "app/UpdateCheckUi.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWidget>

namespace {

// A tiny HTTP server on 127.0.0.1 that answers every request with one fixed reply.
class TinyHttpServer : public QObject
{
public:
    // Sent verbatim after "HTTP/1.1 ", so it holds both the code and the reason phrase. It is read
    // when a request is answered, so a test can set it after construction.
    QByteArray Status = "200 OK";
    QByteArray Body;
    // Request targets in order of arrival; their number tells how many requests were made.
    QList<QByteArray> Paths;

    TinyHttpServer()
    {
        // Port 0 lets the system pick a free port, so the tests depend on no fixed number; Base()
        // reports the one chosen.
        QVERIFY(Server.listen(QHostAddress::LocalHost, 0));
        connect(&Server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is drained.
            while (QTcpSocket *socket = Server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // TCP may deliver the header in pieces. They are gathered until the blank line
                    // that ends it, and nothing is answered before that.
                    Request[socket] += socket->readAll();
                    if (!Request[socket].contains("\r\n\r\n"))
                        return;
                    // The request line "GET /x HTTP/1.1" splits at spaces into "GET", "/x" and the
                    // rest, so element 1 is the path; value() gives an empty array if there is
                    // none.
                    Paths.append(Request[socket].split(' ').value(1));
                    socket->write("HTTP/1.1 " + Status + "\r\nContent-Type: text/plain\r\nContent-Length: "
                                  + QByteArray::number(Body.size()) + "\r\nConnection: close\r\n\r\n" + Body);
                    // Closes only after the bytes written above have been sent; abort() would drop
                    // them.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString Base() const { return QStringLiteral("http://127.0.0.1:%1").arg(Server.serverPort()); }

private:
    QTcpServer Server;
    // Bytes received so far, kept per socket so that parallel connections do not mix.
    QHash<QTcpSocket *, QByteArray> Request;
};

// One recorded call of the MessageBox callback. The offered buttons are not kept, so no test
// checks them.
struct Box
{
    QMessageBox::Icon Icon;
    QString Caption;
    QString Text;
};

} // namespace

class tst_UpdateCheck : public QObject
{
    Q_OBJECT

private slots:
    void versionComparison_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("parses");
        // Counts only in rows that parse; the others carry false as a filler.
        QTest::addColumn<bool>("newer"); // against 1.4.2.17

        QTest::newRow("build up") << QByteArray("1.4.2.18") << true << true;
        QTest::newRow("release up") << QByteArray("1.4.3.0") << true << true;
        QTest::newRow("major up") << QByteArray("2.0.0.0") << true << true;
        QTest::newRow("equal") << QByteArray("1.4.2.17") << true << false;
        // The second number decides: 3 is below 4, so the larger 9 and 99 after it no longer
        // matter.
        QTest::newRow("older minor, larger build") << QByteArray("1.3.9.99") << true << false;
        QTest::newRow("negative major") << QByteArray("-1.0.0.0") << true << false;
        QTest::newRow("blanks before numbers") << QByteArray(" 1. 4.\t2. 18") << true << true;
        QTest::newRow("trailing text") << QByteArray("1.4.2.18 beta") << true << true;
        QTest::newRow("trailing newline") << QByteArray("1.4.2.17\r\n") << true << false;
        QTest::newRow("three numbers") << QByteArray("1.4.2") << false << false;
        QTest::newRow("blank before point") << QByteArray("1 .4.2.18") << false << false;
        QTest::newRow("double point") << QByteArray("1..4.2.18") << false << false;
        QTest::newRow("html") << QByteArray("<html>1.4.2.18</html>") << false << false;
        QTest::newRow("empty") << QByteArray("") << false << false;
        // 99999999999 does not fit a 32-bit integer; the parse has to fail instead of yielding a
        // wrapped number.
        QTest::newRow("too large") << QByteArray("99999999999.0.0.0") << false << false;
    }

    void versionComparison()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, parses);
        QFETCH(bool, newer);
        const auto version = UpdateCheck::ParseVersion(text);
        QCOMPARE(version.has_value(), parses);
        // An empty optional must not be dereferenced, so rows that do not parse end here.
        if (version)
            QCOMPARE(UpdateCheck::IsNewer(*version, {1, 4, 2, 17}), newer);
    }

    // The first differing number from the left decides, also with negative ones: in 0.3.-5.0 the 3
    // wins before -5 is reached, and in 0.-3.5.0 the -3 loses despite the 5.
    void fromVersionZero()
    {
        const TVersion zero{0, 0, 0, 0};
        QVERIFY(UpdateCheck::IsNewer({0, 0, 0, 1}, zero));
        QVERIFY(UpdateCheck::IsNewer({0, 3, -5, 0}, zero));
        QVERIFY(!UpdateCheck::IsNewer({0, -3, 5, 0}, zero));
        QVERIFY(!UpdateCheck::IsNewer(zero, zero));
    }

    void serverAddresses_data()
    {
        QTest::addColumn<QString>("base");
        // Empty where the base address is to be refused.
        QTest::addColumn<QString>("installer");

        QTest::newRow("https") << "https://update.example.org"
                               << "https://update.example.org/files/Zelvik-configurator-v1.4.2.18.exe";
        // The folder is kept, and its closing slash is not doubled.
        QTest::newRow("https with folder") << "https://example.org/zv/"
                                           << "https://example.org/zv/files/Zelvik-configurator-v1.4.2.18.exe";
        // Plain http is accepted for loopback, which the tests with TinyHttpServer rely on.
        QTest::newRow("loopback http") << "http://127.0.0.1:8080"
                                       << "http://127.0.0.1:8080/files/Zelvik-configurator-v1.4.2.18.exe";
        QTest::newRow("plain http elsewhere") << "http://update.example.org" << "";
        QTest::newRow("other scheme") << "file:///tmp" << "";
        QTest::newRow("no host") << "https://" << "";
        QTest::newRow("empty") << "" << "";
    }

    void serverAddresses()
    {
        QFETCH(QString, base);
        QFETCH(QString, installer);
        QCOMPARE(UpdateCheck::InstallerUrl(base, {1, 4, 2, 18}).toString(), installer);
        // Both addresses must be refused for the same bases. Only emptiness is compared here; the
        // version path itself is checked in checkAgainstServer.
        QCOMPARE(UpdateCheck::VersionUrl(base).isEmpty(), installer.isEmpty());
    }

    void checkAgainstServer_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("silent");
        // What the replaced message box returns, as if the user had pressed that button.
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<QString>("caption"); // empty: no box
        QTest::addColumn<QString>("text");
        // Path expected after the server's base address; empty when no page may be opened.
        QTest::addColumn<QString>("opened");

        const QString question = "Доступно новое обновление 1.4.2.18.\n\nПерейти на страницу загрузки?\n\n"
                                 "Перед обновлением завершите работу приложения.";
        const QString installer = "/files/Zelvik-configurator-v1.4.2.18.exe";
        const QString upToDate = "Вы используете последнюю версию приложения.";
        const QString failure = "Не удалось подключиться к серверу обновлений";
        const QByteArray ok = "200 OK";

        QTest::newRow("newer, OK") << ok << QByteArray("1.4.2.18") << false << QMessageBox::Ok << "Обновление"
                                   << question << installer;
        QTest::newRow("newer, cancel") << ok << QByteArray("1.4.2.18") << false << QMessageBox::Cancel
                                       << "Обновление" << question << "";
        // Silent suppresses the up-to-date and failure boxes, not the question about a newer
        // version.
        QTest::newRow("newer, silent still asks") << ok << QByteArray("1.4.2.18") << true << QMessageBox::Ok
                                                  << "Обновление" << question << installer;
        // The text after the fourth number must reach neither the question nor the link; both show
        // just 1.4.2.18.
        QTest::newRow("newer with trailing text") << ok << QByteArray("1.4.2.18 beta <script>") << false
                                                  << QMessageBox::Ok << "Обновление" << question << installer;
        QTest::newRow("equal") << ok << QByteArray("1.4.2.17") << false << QMessageBox::Ok << "Обновление"
                               << upToDate << "";
        QTest::newRow("equal, silent") << ok << QByteArray("1.4.2.17") << true << QMessageBox::Ok << ""
                                       << "" << "";
        QTest::newRow("older") << ok << QByteArray("1.3.9.99") << false << QMessageBox::Ok << "Обновление"
                               << upToDate << "";
        QTest::newRow("three numbers") << ok << QByteArray("1.4.2") << false << QMessageBox::Ok << "Ошибка"
                                       << failure << "";
        QTest::newRow("three numbers, silent") << ok << QByteArray("1.4.2") << true << QMessageBox::Ok << ""
                                               << "" << "";
        // The body alone would count as newer, so the failure can come only from the status.
        QTest::newRow("not found") << QByteArray("404 Not Found") << QByteArray("1.4.2.18") << false
                                   << QMessageBox::Ok << "Ошибка" << failure << "";
    }

    void checkAgainstServer()
    {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, silent);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QFETCH(QString, opened);

        TinyHttpServer server;
        server.Status = status;
        server.Body = body;
        QWidget owner;
        TUpdateCheckUi check(&owner);
        QList<Box> boxes;
        QList<QWidget *> owners;
        check.MessageBox = [&](QWidget *boxOwner, QMessageBox::Icon icon, const QString &boxCaption,
                               const QString &boxText, QMessageBox::StandardButtons) {
            owners.append(boxOwner);
            boxes.append({icon, boxCaption, boxText});
            return answer;
        };
        QList<QUrl> urls;
        check.OpenUrl = [&](const QUrl &url) { urls.append(url); };

        // The spy is connected before the check starts, so that no Done is missed.
        QSignalSpy done(&check, &TUpdateCheckUi::Done);
        check.CheckUpdate(silent, server.Base(), {1, 4, 2, 17});
        QVERIFY(done.wait(5000));
        QCOMPARE(server.Paths, QList<QByteArray>{"/api/configurator/version.txt"});

        if (caption.isEmpty()) {
            QVERIFY(boxes.isEmpty());
        } else {
            // A failed QCOMPARE leaves the test, so the index 0 below is reached only when a box
            // was recorded.
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(owners[0], &owner);
            QCOMPARE(boxes[0].Caption, caption);
            QCOMPARE(boxes[0].Text, text);
            // The expected icon follows from the row's texts: the error caption means Warning, the
            // question's first letters mean Question, anything else Information.
            const QMessageBox::Icon icon = caption == "Ошибка"      ? QMessageBox::Warning
                                           : text.startsWith("Дост") ? QMessageBox::Question
                                                                      : QMessageBox::Information;
            QCOMPARE(boxes[0].Icon, icon);
        }
        if (opened.isEmpty())
            QVERIFY(urls.isEmpty());
        else
            QCOMPARE(urls, QList<QUrl>{QUrl(server.Base() + opened)});
    }

    void noServer_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("not silent") << false;
        QTest::newRow("silent") << true;
    }

    void noServer()
    {
        QFETCH(bool, silent);
        // A port that was just free: nobody listens there.
        quint16 port = 0;
        {
            // The probe is destroyed at the end of this block, which closes its port. While it
            // listened, a connection would be accepted instead of refused.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        TUpdateCheckUi check(nullptr);
        QStringList captions;
        check.MessageBox = [&](QWidget *, QMessageBox::Icon, const QString &caption, const QString &,
                               QMessageBox::StandardButtons) {
            captions.append(caption);
            return QMessageBox::Ok;
        };
        // QFAIL returns from the lambda only, but the test is still marked as failed.
        check.OpenUrl = [](const QUrl &) { QFAIL("no browser"); };
        QSignalSpy done(&check, &TUpdateCheckUi::Done);
        check.CheckUpdate(silent, QStringLiteral("http://127.0.0.1:%1").arg(port), {1, 0, 0, 0});
        QVERIFY(done.wait(5000));
        // Done arrives in both rows; silent only keeps the error box away.
        QCOMPARE(captions, silent ? QStringList{} : QStringList{"Ошибка"});
    }

    void disallowedServerFailsWithoutRequest()
    {
        TUpdateCheckUi check(nullptr);
        QStringList captions;
        check.MessageBox = [&](QWidget *, QMessageBox::Icon, const QString &caption, const QString &,
                               QMessageBox::StandardButtons) {
            captions.append(caption);
            return QMessageBox::Ok;
        };
        QSignalSpy done(&check, &TUpdateCheckUi::Done);
        check.CheckUpdate(false, "http://update.example.org", {1, 0, 0, 0});
        // wait() counts only signals that arrive while it runs, so Done has to come from the event
        // loop and not from inside CheckUpdate, even for a refused address.
        QVERIFY(done.wait(5000));
        QCOMPARE(captions, QStringList{"Ошибка"});
    }

    void oneCheckAtATime()
    {
        TinyHttpServer server;
        // Equal to the running version on purpose: a silent check then shows nothing and an open
        // one shows a box, which tells the two apart below.
        server.Body = "1.4.2.17";
        TUpdateCheckUi check(nullptr);
        QStringList captions;
        check.MessageBox = [&](QWidget *, QMessageBox::Icon, const QString &caption, const QString &,
                               QMessageBox::StandardButtons) {
            captions.append(caption);
            return QMessageBox::Ok;
        };
        QSignalSpy done(&check, &TUpdateCheckUi::Done);
        // The silent start-up check is running when the user asks: one request, and the answer shown.
        check.CheckUpdate(true, server.Base(), {1, 4, 2, 17});
        // No event loop runs between the two calls, so the first check cannot have finished yet.
        check.CheckUpdate(false, server.Base(), {1, 4, 2, 17});
        QVERIFY(check.IsRunning());
        QVERIFY(done.wait(5000));
        QVERIFY(!check.IsRunning());
        QCOMPARE(server.Paths.size(), 1);
        // The box proves that the second call turned the running silent check into one that
        // reports its result.
        QCOMPARE(captions, QStringList{"Обновление"});
        // Keeps the event loop going a little longer, so that a late second Done would be counted.
        QTest::qWait(100);
        QCOMPARE(done.count(), 1);
    }
};

// Supplies the application object that the widget, the sockets and the waits need.
QTEST_MAIN(tst_UpdateCheck)
#include "tst_UpdateCheck.moc"
