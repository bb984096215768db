// The program recording always: its recordings played and sought in Chromium from
// /recordings, byte ranges over a real socket, the viewer password over all of it, and a
// SIGKILL in the middle of a clip.
#include "tests/net/NetTestSupport.h"
#include "tests/recording/RecordingProbe.h"
#include "tests/support/BlackBox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

QByteArray StatusOf(const QByteArray &answer) { return answer.left(answer.indexOf("\r\n")); }
QByteArray BodyOf(const QByteArray &answer) { return answer.mid(answer.indexOf("\r\n\r\n") + 4); }

struct RecordingProgram {
    quint16 port = FreeServerPort();
    QString folder = QDir::temp().filePath(u"vantrel-recordings-%1"_s.arg(port));
    BlackBoxVantrel program;

    explicit RecordingProgram(const QByteArray &more = {})
        : program("[FormMain]\nEnabled=1\nPort=" + QByteArray::number(port) + "\n" + more +
                  "[FormRecording]\nMode=Always\nSegmentMinutes=0.05\nReserveGB=0\nFolder=" +
                  QFile::encodeName(folder) + "\n")
    {
    }
    ~RecordingProgram() { QDir(folder).removeRecursively(); }
    bool start() { return program.start() && program.waitForLogLineEndingWith(u"Initialization Successful"_s, 30000); }
    QByteArray exchange(const QByteArray &request) { return ExchangeWith(port, request); }
    QJsonArray listed()
    {
        return QJsonDocument::fromJson(BodyOf(exchange("GET /recordings.json HTTP/1.1\r\n\r\n"))).array();
    }
    // The newest recording that is no longer written; empty while there is none.
    QJsonObject finished()
    {
        for (const QJsonValue &each : listed())
            if (!each[u"recording"_s].toBool())
                return each.toObject();
        return {};
    }
};

} // namespace

class TestRecordingsEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void playedInTheBrowserAndKeptThroughAKill()
    {
        RecordingProgram serving;
        QVERIFY2(serving.start(), qPrintable(serving.program.standardError()));
        QTRY_VERIFY_WITH_TIMEOUT(!serving.finished().isEmpty(), 30000);
        const QJsonObject clip = serving.finished();
        QVERIFY(clip[u"start"_s].toString().contains(u'T') && clip[u"bytes"_s].toInteger() > 0);
        const QByteArray url = clip[u"url"_s].toString().toLatin1();

        QProcess browser;
        browser.start(QStandardPaths::findExecutable(u"node"_s),
                      {QStringLiteral(VANTREL_SOURCE_DIR "/tests/browser/recordings.mjs"),
                       u"http://127.0.0.1:%1"_s.arg(serving.port)});
        QVERIFY(browser.waitForFinished(90000));
        const QByteArray played = browser.readAllStandardOutput() + browser.readAllStandardError();
        QVERIFY2(browser.exitCode() == 0, played.constData());
        QVERIFY2(QJsonDocument::fromJson(played).object()[u"rangeRequests"_s].toInt() > 0, played.constData());

        const QByteArray get = "GET " + url + " HTTP/1.1\r\n";
        const QByteArray part = serving.exchange(get + "Range: bytes=0-99\r\n\r\n");
        QCOMPARE(StatusOf(part), "HTTP/1.1 206 Partial Content");
        QCOMPARE(BodyOf(part).size(), 100);
        QCOMPARE(StatusOf(serving.exchange(get + "Range: bytes=-\r\n\r\n")), "HTTP/1.1 200 OK");
        QCOMPARE(StatusOf(serving.exchange(get + "Range: bytes=99999999999999-\r\n\r\n")),
                 "HTTP/1.0 416 Range Not Satisfiable");
        QCOMPARE(StatusOf(serving.exchange("GET /recordings/..%2Fvantrel.INI HTTP/1.1\r\n\r\n")),
                 "HTTP/1.0 404 Not Found");

        // Killed mid-clip: the file being written plays to its last fragment without an error.
        const QString writing = serving.listed().first()[u"name"_s].toString();
        QTest::qWait(1500);
        serving.program.process().kill();
        QVERIFY(serving.program.process().waitForFinished(10000));
        const QString file = QDir(serving.folder).filePath(writing);
        QCOMPARE(decodeErrors(file), u" exit 0"_s);
        QVERIFY(secondsOf(file) > 0.5);
    }

    void viewerPasswordGuardsThemAll()
    {
        RecordingProgram serving("ViewerUser=viewer\nViewerPassword=secret\n");
        QVERIFY(QDir().mkpath(serving.folder));
        // An hour old: within any budget.
        const QString name =
            QDateTime::currentDateTime().addSecs(-3600).toString(u"yyyy-MM-dd HH.mm.ss"_s) + u" always.mp4"_s;
        const QByteArray target = "/recordings/" + QUrl::toPercentEncoding(name);
        QFile clip(QDir(serving.folder).filePath(name));
        QVERIFY(clip.open(QIODevice::WriteOnly) && clip.write("mp4") == 3);
        clip.close();
        QVERIFY2(serving.start(), qPrintable(serving.program.standardError()));
        const QByteArray credentials = "Authorization: Basic dmlld2VyOnNlY3JldA==\r\n";
        for (const QByteArray &asked : {QByteArray("/recordings"), QByteArray("/recordings.json"), target}) {
            const QByteArray get = "GET " + asked + " HTTP/1.1\r\n";
            QCOMPARE(StatusOf(serving.exchange(get + "\r\n")), "HTTP/1.0 401 Unauthorized");
            const QByteArray answer = serving.exchange(get + credentials + "\r\n");
            QVERIFY2(StatusOf(answer).endsWith("200 OK"), answer.left(200).constData());
        }
        QCOMPARE(BodyOf(serving.exchange("GET " + target + " HTTP/1.1\r\n" + credentials + "\r\n")), "mp4");
    }
};

QTEST_GUILESS_MAIN(TestRecordingsEndToEnd)
#include "TestRecordingsEndToEnd.moc"
