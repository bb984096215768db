// The real program, started with its server enabled from the settings file, seen from outside:
// a real browser on the page, floods of connections and messages, RTSP players and hostile
// RTSP clients.
#include "live/WhepSessions.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/BlackBox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int StartTimeoutMs = 30000;

QByteArray BodyOf(const QByteArray &answer) { return answer.mid(answer.indexOf("\r\n\r\n") + 4); }

struct ServingProgram {
    explicit ServingProgram(const QByteArray &moreSettings = {})
        : program("[FormMain]\nEnabled=1\nPort=" + QByteArray::number(port) + "\n" + moreSettings)
    {
    }

    quint16 port = FreeServerPort();
    BlackBoxVantrel program;

    bool start()
    {
        return port != 0 && program.start() &&
               program.waitForLogLineEndingWith(u"Initialization Successful"_s, StartTimeoutMs);
    }

    QByteArray exchange(const QByteArray &request) { return ExchangeWith(port, request); }

    QJsonObject state() { return QJsonDocument::fromJson(BodyOf(exchange("GET /state HTTP/1.0\r\n\r\n"))).object(); }
    int viewers(const QString &kind) { return state().value(u"viewers"_s).toObject().value(kind).toInt(-1); }
    QJsonObject encoder() { return state().value(u"encoder"_s).toObject(); }
    // Seconds of CPU the program has used so far.
    double cpuSeconds()
    {
        QFile stat(u"/proc/%1/stat"_s.arg(program.process().processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return (fields.value(11).toDouble() + fields.value(12).toDouble()) /
               static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    // Open sockets: connections, listeners and RTP ports. (Idle GLib threads keep an eventfd
    // each for 15 s after their last work; they are not counted.)
    int openSockets()
    {
        const QDir descriptors(u"/proc/%1/fd"_s.arg(program.process().processId()));
        int sockets = 0;
        for (const QFileInfo &descriptor : descriptors.entryInfoList(QDir::Files | QDir::System))
            sockets += descriptor.symLinkTarget().contains(u"socket:"_s) ? 1 : 0;
        return sockets;
    }
};

// A program with its RTSP server on a free port.
struct RtspProgram : ServingProgram {
    explicit RtspProgram(const QByteArray &moreSettings = {})
        : ServingProgram("RtspPort=" + QByteArray::number(rtspPort) + "\n" + moreSettings)
    {
    }
    static inline quint16 rtspPort = FreeLocalPort();
    QString url(const QString &credentials = {}) const
    {
        return u"rtsp://"_s + credentials + u"127.0.0.1:%1/live"_s.arg(rtspPort);
    }
};

#ifdef FAKE_DEVICES_DIR
// Started with the fake microphones on the plug-in path, the chosen one open.
bool startedWithFakeMicrophone(ServingProgram &serving)
{
    serving.program.setEnvironment(u"GST_PLUGIN_PATH"_s, QString::fromUtf8(FAKE_DEVICES_DIR));
    return serving.start() && serving.program.waitForLogLineEndingWith(u"Sound: Fake Microphone"_s, 10000);
}
#endif

// What ffprobe or ffmpeg printed (errors only) and how it ended.
QString runFfmpegTool(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, QStringList{u"-v"_s, u"error"_s, u"-rtsp_transport"_s, u"tcp"_s} + arguments);
    if (!process.waitForFinished(30000))
        return u"<%1 did not finish>"_s.arg(tool);
    return QString::fromUtf8(process.readAll()) + u"exit %1"_s.arg(process.exitCode());
}

QString probedCodecs(const QString &url)
{
    return runFfmpegTool(u"ffprobe"_s, {u"-show_entries"_s, u"stream=codec_name"_s, u"-of"_s, u"csv=p=0"_s, url})
        .simplified();
}

// Starts the browser script on the live page of the program at `port`.
void startLivePage(QProcess &browser, quint16 port, const QStringList &options)
{
    browser.start(
        QStandardPaths::findExecutable(u"node"_s),
        QStringList{QStringLiteral(VANTREL_SOURCE_DIR "/tests/browser/live.mjs"), u"http://127.0.0.1:%1"_s.arg(port)} +
            options);
}

// What the page's one viewer took in during `seconds`; "failure" holds the script's words
// when it did not play live.
QJsonObject watchLivePage(quint16 port, const QString &seconds, const QStringList &more = {})
{
    QProcess browser;
    startLivePage(browser, port, QStringList{u"--seconds"_s, seconds} + more);
    browser.waitForFinished(60000);
    const QByteArray output = browser.readAllStandardOutput() + browser.readAllStandardError();
    if (browser.exitCode() != 0)
        return {{u"failure"_s, QString::fromUtf8(output)}};
    return QJsonDocument::fromJson(output).object().value(u"viewers"_s).toArray().at(0).toObject();
}

// An RTSP client over TCP that asks and reads its answers, then may stop reading.
struct RtspPeer {
    RawPeer peer;
    int sequence = 0;
    QByteArray ask(const QByteArray &method, const QByteArray &url, const QByteArray &headers = {})
    {
        peer.Send(method + " " + url + " RTSP/1.0\r\nCSeq: " + QByteArray::number(++sequence) + "\r\n" + headers +
                  "\r\n");
        QByteArray answer;
        for (int round = 0; round < 50 && !answer.contains("\r\n\r\n"); ++round)
            answer = peer.ReceiveAtLeast(answer.size() + 1, 200).prepend(answer);
        return answer;
    }
};

// An offer as a browser makes it, short of its candidates (ours in the answer are enough).
QByteArray
BrowserOffer(const char *videoFormat = "H264/90000\r\na=fmtp:108 packetization-mode=1;profile-level-id=42e01f")
{
    const QByteArray media = "a=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\na=setup:actpass\r\n"
                             "a=fingerprint:sha-256 " +
                             QByteArray(31, 'x').replace('x', "AB:") + "AB\r\na=recvonly\r\na=rtcp-mux\r\n";
    return "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n"
           "m=video 9 UDP/TLS/RTP/SAVPF 108\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\n" +
           media + "a=rtpmap:108 " + videoFormat + "\r\n";
}

QByteArray PostOffer(const QByteArray &offer, const QByteArray &headers = {})
{
    return "POST /whep HTTP/1.1\r\nContent-Type: application/sdp\r\n" + headers +
           "Content-Length: " + QByteArray::number(offer.size()) + "\r\n\r\n" + offer;
}

QByteArray StatusOf(const QByteArray &answer) { return answer.left(answer.indexOf("\r\n")); }

} // namespace

class TestServerEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void browserShowsTheMovingTestPattern_data();
    void browserShowsTheMovingTestPattern();
    void browserAsksForTheViewerPasswordThenShowsThePicture();
    void idleConnectionsDoNotStarveTheServer();
    void floodOfMessagesOpensAFewBoxesAndLogsTheRest();
    void everyKindOfViewerSharesOneEncoder();
    void rtspAsksForTheViewerPassword();
    void rtspSessionAnswersOnlyToItsConnection();
    void hostileRtspClientsLeaveNothingBehind();
    void idleRtspConnectionsCannotTakeTheProgramDown();
    void theChosenMicrophoneIsHeardOverRtspAndWebRtc();
    void offerWithSoundInAnyH264FormatIsAnswered();
    void browserWatchesTheLowLatencyChoice();
    void whepRefusesWhatItCannotServeAndLeavesNothingBehind();
    void whepKeepsSlotsForOtherAddressesAndOtherPagesOut();
};

void TestServerEndToEnd::browserShowsTheMovingTestPattern_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("distinct");
    QTest::newRow("index page") << u"stream.mjs"_s << QStringList{u"--frames"_s, u"30"_s,  u"--width"_s,   u"320"_s,
                                                                  u"--height"_s, u"240"_s, u"--seconds"_s, u"10"_s}
                                << 30;
    // 100 different pictures: about 4 s of the 30 a second the camera gives, with room for a busy machine.
    QTest::newRow("stream in an img") << u"mjpeg_img.mjs"_s
                                      << QStringList{u"--frames"_s, u"100"_s, u"--seconds"_s, u"10"_s} << 100;
}

void TestServerEndToEnd::browserShowsTheMovingTestPattern()
{
    QFETCH(QString, script);
    QFETCH(QStringList, options);
    QFETCH(int, distinct);
    ServingProgram serving;
    QVERIFY2(serving.start(), qPrintable(serving.program.standardError()));
    const QString node = QStandardPaths::findExecutable(u"node"_s);
    QVERIFY2(!node.isEmpty(), "node is needed for the browser test (scripts/setup.sh installs it)");

    QProcess browser;
    browser.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    browser.start(node, QStringList{QStringLiteral(VANTREL_SOURCE_DIR "/tests/browser/") + script,
                                    u"http://127.0.0.1:%1/"_s.arg(serving.port)} +
                            options);
    QVERIFY(browser.waitForFinished(90000));
    const QByteArray output = browser.readAllStandardOutput();
    const QJsonObject result = QJsonDocument::fromJson(output.trimmed().split('\n').constLast()).object();
    QVERIFY2(browser.exitCode() == 0, output.constData());
    QVERIFY2(result.value(u"distinct"_s).toInt() >= distinct, output.constData());
}

void TestServerEndToEnd::browserAsksForTheViewerPasswordThenShowsThePicture()
{
    ServingProgram serving("ViewerUser=viewer\nViewerPassword=sésame\n");
    QVERIFY2(serving.start(), qPrintable(serving.program.standardError()));
    QProcess browser;
    browser.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    browser.start(QStandardPaths::findExecutable(u"node"_s),
                  {QStringLiteral(VANTREL_SOURCE_DIR "/tests/browser/viewer_password.mjs"),
                   u"http://127.0.0.1:%1/"_s.arg(serving.port), u"viewer"_s, u"sésame"_s});
    QVERIFY(browser.waitForFinished(90000));
    const QByteArray output = browser.readAllStandardOutput();
    QVERIFY2(browser.exitCode() == 0, output.constData());
    QVERIFY(output.contains("\"challenge\":\"Basic realm=\\\"Vantrel\\\", charset=\\\"UTF-8\\\"\""));
    // Both browsers were refused at first (one of them before it offered the password): one line.
    QVERIFY(
        serving.program.waitForLogLineEndingWith(u"Refused a request from 127.0.0.1: no or wrong viewer password"_s));
    QCOMPARE(serving.program.logLines().filter(u"Refused"_s).size(), 1);
}

void TestServerEndToEnd::idleConnectionsDoNotStarveTheServer()
{
    ServingProgram serving;
    QVERIFY2(serving.start(), qPrintable(serving.program.standardError()));
    std::vector<std::unique_ptr<RawPeer>> idle;
    for (int i = 0; i < 1000; ++i) {
        auto peer = std::make_unique<RawPeer>();
        if (peer->Connect(serving.port))
            idle.push_back(std::move(peer));
    }
    QVERIFY(idle.size() > 900);
    QVERIFY(serving.exchange("GET /pic1.jpg\n").startsWith("\xff\xd8"));
    QVERIFY(serving.exchange("GET / HTTP/1.1\r\n\r\n").startsWith("HTTP/1.0 200 OK\r\n"));
}

void TestServerEndToEnd::floodOfMessagesOpensAFewBoxesAndLogsTheRest()
{
    ServingProgram serving;
    QVERIFY2(serving.start(), qPrintable(serving.program.standardError()));
    std::vector<std::unique_ptr<RawPeer>> senders;
    for (int i = 0; i < 100; ++i) {
        auto peer = std::make_unique<RawPeer>();
        QVERIFY(peer->Connect(serving.port));
        QVERIFY(peer->Send("MSG:hello " + QByteArray::number(i) + "\n"));
        senders.push_back(std::move(peer));
    }
    // The box waits for a person; the server keeps answering meanwhile. One peer gets one box
    // every few seconds, and what it sends in between is logged once.
    QTRY_VERIFY_WITH_TIMEOUT(serving.program.logLines().filter(u"Received MSG from 127.0.0.1"_s).size() == 100, 20000);
    QCOMPARE(serving.program.logLines().filter(u"not shown"_s).size(), 1);
    QVERIFY(serving.exchange("GET /pic2.jpg\n").startsWith("\xff\xd8"));
}

void TestServerEndToEnd::everyKindOfViewerSharesOneEncoder()
{
    RtspProgram serving;
    QVERIFY2(serving.start(), qPrintable(serving.program.standardError()));
    QCOMPARE(probedCodecs(serving.url()), u"h264 exit 0"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!serving.encoder().value(u"running"_s).toBool(), 10000);
    const int startedBefore = serving.encoder().value(u"started"_s).toInt();

    RawPeer mjpeg;
    QVERIFY(mjpeg.Connect(serving.port) && mjpeg.Send("GET /stream.mjpg HTTP/1.1\r\n\r\n"));
    const QStringList record{u"-i"_s, serving.url(), u"-c"_s, u"copy"_s, u"-t"_s, u"4"_s, u"-f"_s, u"null"_s, u"-"_s};
    std::vector<std::unique_ptr<QProcess>> players;
    for (int n = 0; n < 2; ++n) {
        players.push_back(std::make_unique<QProcess>());
        players.back()->setProcessChannelMode(QProcess::MergedChannels);
        players.back()->start(u"ffmpeg"_s, QStringList{u"-v"_s, u"error"_s, u"-rtsp_transport"_s, u"tcp"_s} + record);
    }
    QTRY_VERIFY_WITH_TIMEOUT(serving.viewers(u"rtsp"_s) == 2 && serving.viewers(u"mjpeg"_s) == 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(serving.encoder().value(u"running"_s).toBool(), 10000);
    for (const auto &player : players) {
        QVERIFY(player->waitForFinished(20000));
        QCOMPARE(player->readAll(), QByteArray()); // not one error in the recording
        QCOMPARE(player->exitCode(), 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!serving.encoder().value(u"running"_s).toBool(), 10000);
    QCOMPARE(serving.viewers(u"rtsp"_s), 0);
    QCOMPARE(serving.encoder().value(u"started"_s).toInt(), startedBefore + 1);
}

void TestServerEndToEnd::rtspAsksForTheViewerPassword()
{
    RtspProgram serving("ViewerUser=viewer\nViewerPassword=secret\n");
    QVERIFY2(serving.start(), qPrintable(serving.program.standardError()));
    QVERIFY2(probedCodecs(serving.url()).contains(u"401 Unauthorized"_s), qPrintable(probedCodecs(serving.url())));
    QVERIFY(probedCodecs(serving.url(u"viewer:wrong@"_s)).contains(u"401 Unauthorized"_s));
    QCOMPARE(probedCodecs(serving.url(u"viewer:secret@"_s)), u"h264 exit 0"_s);
    QCOMPARE(StatusOf(serving.exchange(PostOffer(BrowserOffer()))), "HTTP/1.0 401 Unauthorized");
    QCOMPARE(StatusOf(serving.exchange(PostOffer(BrowserOffer(), "Authorization: Basic dmlld2VyOnNlY3JldA==\r\n"))),
             "HTTP/1.0 201 Created");

    // Wrong passwords over RTSP lock the address out of RTSP and the web server alike.
    RtspPeer guesser;
    QVERIFY(guesser.peer.Connect(serving.rtspPort));
    const QByteArray url = serving.url().toLatin1();
    for (int n = 0; n < 10; ++n)
        QVERIFY(guesser.ask("DESCRIBE", url, "Authorization: Basic dmlld2VyOmd1ZXNz\r\n").contains("401"));
    QVERIFY(serving.program.waitForLogLineEndingWith(u"wrong viewer passwords within 10 minutes"_s, 10000));
    QVERIFY(guesser.ask("DESCRIBE", url, "Authorization: Basic dmlld2VyOnNlY3JldA==\r\n").contains("401"));
    QCOMPARE(StatusOf(serving.exchange("GET /pic.jpg HTTP/1.1\r\nAuthorization: Basic dmlld2VyOnNlY3JldA==\r\n\r\n")),
             "HTTP/1.0 429 Too Many Requests");
}

// With the password on, knowing another client's session is not enough to play, ask about or
// end it from a connection of one's own.
void TestServerEndToEnd::rtspSessionAnswersOnlyToItsConnection()
{
    RtspProgram serving("ViewerUser=viewer\nViewerPassword=secret\n");
    QVERIFY2(serving.start(), qPrintable(serving.program.standardError()));
    const QByteArray url = serving.url().toLatin1();
    const QByteArray credentials = "Authorization: Basic dmlld2VyOnNlY3JldA==\r\n";
    RtspPeer owner;
    QVERIFY(owner.peer.Connect(serving.rtspPort));
    QVERIFY(owner.ask("DESCRIBE", url, credentials).contains("RTSP/1.0 200 OK"));
    const QByteArray setup =
        owner.ask("SETUP", url + "/stream=0", credentials + "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
    const QByteArray session = setup.mid(setup.indexOf("Session: ") + 9).split(';').first().split('\r').first();
    QVERIFY2(setup.contains("RTSP/1.0 200 OK") && !session.isEmpty(), setup.constData());
    for (const QByteArray &method : {"PLAY"_ba, "GET_PARAMETER"_ba, "TEARDOWN"_ba}) {
        RtspPeer intruder;
        QVERIFY(intruder.peer.Connect(serving.rtspPort));
        const QByteArray answer = intruder.ask(method, url, "Session: " + session + "\r\n");
        QVERIFY2(!answer.startsWith("RTSP/1.0 200"), (method + ": " + answer).constData());
    }
    QVERIFY(owner.ask("PLAY", url, credentials + "Session: " + session + "\r\n").startsWith("RTSP/1.0 200 OK"));
}

// A flood of DESCRIBEs and a client that plays and never reads neither hold the web server nor
// leave a socket or a running encoder behind.
void TestServerEndToEnd::hostileRtspClientsLeaveNothingBehind()
{
    RtspProgram serving;
    QVERIFY2(serving.start(), qPrintable(serving.program.standardError()));
    QCOMPARE(probedCodecs(serving.url()), u"h264 exit 0"_s);
    QTRY_VERIFY_WITH_TIMEOUT(serving.viewers(u"rtsp"_s) == 0 && !serving.encoder().value(u"running"_s).toBool(), 10000);
    const int socketsBefore = serving.openSockets();
    const QByteArray url = serving.url().toLatin1();
    {
        RtspPeer stalled;
        QVERIFY(stalled.peer.Connect(serving.rtspPort, true));
        QVERIFY(stalled.ask("DESCRIBE", url).contains("RTSP/1.0 200 OK"));
        const QByteArray setup =
            stalled.ask("SETUP", url + "/stream=0", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
        const QByteArray session = setup.mid(setup.indexOf("Session: ") + 9).split(';').first().split('\r').first();
        QVERIFY2(setup.contains("RTSP/1.0 200 OK") && !session.isEmpty(), setup.constData());
        stalled.ask("PLAY", url, "Session: " + session + "\r\n");
        std::vector<std::unique_ptr<RawPeer>> flood;
        for (int n = 0; n < 50; ++n) {
            flood.push_back(std::make_unique<RawPeer>());
            if (flood.back()->Connect(serving.rtspPort))
                flood.back()->Send("DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 1\r\n\r\n");
        }
        // The stalled client's connection fills up; the program goes on serving everyone else.
        QTest::qWait(3000);
        QCOMPARE(serving.encoder().value(u"running"_s).toBool(), true);
        QVERIFY(serving.exchange("GET /pic1.jpg\n").startsWith("\xff\xd8"));
        QCOMPARE(probedCodecs(serving.url()), u"h264 exit 0"_s);
    }
    QTRY_VERIFY_WITH_TIMEOUT(serving.viewers(u"rtsp"_s) == 0 && !serving.encoder().value(u"running"_s).toBool(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(serving.openSockets(), socketsBefore, 10000);
}

// Connections that never ask for anything, more than the usual desktop limit of descriptors:
// the program keeps its descriptors and its CPU, answers pictures, and a browser still gets in.
void TestServerEndToEnd::idleRtspConnectionsCannotTakeTheProgramDown()
{
    RtspProgram serving;
    serving.program.process().setChildProcessModifier([] {
        const rlimit desktop{1024, 1024};
        ::setrlimit(RLIMIT_NOFILE, &desktop);
    });
    QVERIFY2(serving.start(), qPrintable(serving.program.standardError()));
    QTRY_VERIFY_WITH_TIMEOUT(serving.state().value(u"width"_s).toInt() > 0, 10000);
    std::vector<int> idle;
    for (int n = 0; n < 1100; ++n) { // paced, so that the server's short queue takes them
        idle.push_back(StartLoopbackConnect(serving.rtspPort));
        ::usleep(2000);
    }
    const auto closeIdle = qScopeGuard([&idle] {
        for (const int handle : idle)
            ::close(handle);
    });
    // The connections come in over some seconds (the kernel retries those its queue dropped).
    QTest::qWait(3000);
    const double cpuBefore = serving.cpuSeconds();
    QElapsedTimer timer;
    for (int round = 0; round < 20; ++round) {
        timer.start();
        QVERIFY(serving.exchange("GET /pic1.jpg\n").startsWith("\xff\xd8"));
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        QTest::qWait(500);
    }
    const double cpu = serving.cpuSeconds() - cpuBefore; // over about ten seconds
    QVERIFY2(cpu < 6, qPrintable(QString::number(cpu)));
    QCOMPARE(StatusOf(serving.exchange(PostOffer(BrowserOffer()))), "HTTP/1.0 201 Created");
    QCOMPARE(serving.program.process().state(), QProcess::Running);
}

void TestServerEndToEnd::theChosenMicrophoneIsHeardOverRtspAndWebRtc()
{
#ifndef FAKE_DEVICES_DIR
    QSKIP("the fake microphone's plugin is not built in this build");
#else
    RtspProgram serving("Sound=Fake Microphone\n");
    QVERIFY2(startedWithFakeMicrophone(serving), qPrintable(serving.program.standardError()));
    QCOMPARE(probedCodecs(serving.url()), u"h264 opus exit 0"_s);
    QCOMPARE(serving.state().value(u"audio"_s).toObject().value(u"microphone"_s).toString(), u"Fake Microphone"_s);
    const QJsonObject viewer = watchLivePage(serving.port, u"2"_s);
    QVERIFY2(viewer.value(u"soundPackets"_s).toInt() > 0 &&
                 viewer.value(u"sound"_s).toString() == u"Sound muted (click to hear it)"_s,
             QJsonDocument(viewer).toJson().constData());
    QTRY_VERIFY_WITH_TIMEOUT(!serving.state().value(u"audio"_s).toObject().value(u"running"_s).toBool(), 10000);

    // A microphone that will not open: said so, and the picture goes on without sound.
    serving.program.stop(); // its RTSP port is the next one's
    RtspProgram broken("Sound=Broken Microphone\n");
    broken.program.setEnvironment(u"GST_PLUGIN_PATH"_s, QString::fromUtf8(FAKE_DEVICES_DIR));
    QVERIFY2(broken.start(), qPrintable(broken.program.standardError()));
    QVERIFY(broken.program.waitForLogLineEndingWith(
        u"Microphone not available: Broken Microphone: Could not open audio device for recording."_s, 10000));
    QCOMPARE(broken.state().value(u"audio"_s).toObject().value(u"microphone"_s).toString(), QString());
    QCOMPARE(probedCodecs(broken.url()), u"h264 exit 0"_s);
#endif
}

// An offer with sound whose H.264 format does not say it takes any level (browsers say so,
// other players need not) is answered; webrtcbin aborted the program on it.
void TestServerEndToEnd::offerWithSoundInAnyH264FormatIsAnswered()
{
#ifndef FAKE_DEVICES_DIR
    QSKIP("the fake microphone's plugin is not built in this build");
#else
    ServingProgram serving("RtspPort=0\nSound=Fake Microphone\n");
    QVERIFY2(startedWithFakeMicrophone(serving), qPrintable(serving.program.standardError()));
    const QByteArray video = BrowserOffer();
    const QByteArray sound = video.mid(video.indexOf("a=ice-ufrag")).replace("a=mid:0", "a=mid:1");
    const QByteArray offer = QByteArray(video).replace("BUNDLE 0", "BUNDLE 0 1") +
                             "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\n" +
                             sound.left(sound.indexOf("a=rtpmap")) + "a=rtpmap:111 opus/48000/2\r\n";
    QCOMPARE(StatusOf(serving.exchange(PostOffer(offer))), "HTTP/1.0 201 Created");
    QCOMPARE(serving.program.process().state(), QProcess::Running);
#endif
}

void TestServerEndToEnd::browserWatchesTheLowLatencyChoice()
{
    ServingProgram serving("RtspPort=0\n");
    QVERIFY2(serving.start(), qPrintable(serving.program.standardError()));
    const QJsonObject viewer = watchLivePage(serving.port, u"4"_s, {u"--pictures"_s});
    // It says what it shows: live once a frame is shown, no sound without a microphone, the
    // browser's own delay; and Pictures lets the page finish loading.
    const QJsonObject pictures = viewer.value(u"pictures"_s).toObject();
    QVERIFY2(viewer.value(u"fps"_s).toDouble() >= 25 && viewer.value(u"status"_s).toString() == u"Live"_s &&
                 viewer.value(u"sound"_s).toString() == u"No sound"_s &&
                 viewer.value(u"delay"_s).toString().contains(u"ms (jitter buffer)"_s) &&
                 pictures.value(u"readyState"_s).toString() == u"complete"_s &&
                 pictures.value(u"delay"_s).toString().endsWith(u"pictures a second"_s) &&
                 pictures.value(u"shown"_s).toInt() > 0,
             QJsonDocument(viewer).toJson().constData());
    // The page said goodbye: the viewer is gone and the encoder with it.
    QTRY_VERIFY_WITH_TIMEOUT(serving.viewers(u"webrtc"_s) == 0 && !serving.encoder().value(u"running"_s).toBool(),
                             10000);
    QCOMPARE(serving.encoder().value(u"started"_s).toInt(), 1);

    // A browser killed while it plays sends no goodbye: it is found out by its silence.
    QProcess browser;
    startLivePage(browser, serving.port, {u"--seconds"_s, u"2"_s, u"--vanish"_s});
    QVERIFY(browser.waitForFinished(60000));
    QVERIFY2(browser.exitCode() == 0, browser.readAllStandardError().constData());
    QCOMPARE(serving.viewers(u"webrtc"_s), 1);
    QTRY_COMPARE_WITH_TIMEOUT(serving.viewers(u"webrtc"_s), 0, 30000);
    QVERIFY2(serving.program.logLines().filter(u"left: the browser went silent"_s).size() == 1,
             qPrintable(serving.program.logLines().join(u'\n')));
}

// Offers that are no offers, a body too large, and a hundred offers at once: clear answers,
// the server still serves, and nothing stays behind when the viewers are ended.
void TestServerEndToEnd::whepRefusesWhatItCannotServeAndLeavesNothingBehind()
{
    ServingProgram serving("RtspPort=0\n");
    QVERIFY2(serving.start(), qPrintable(serving.program.standardError()));
    // The camera's first frame has come (asking before it would end the server).
    QTRY_VERIFY_WITH_TIMEOUT(serving.state().value(u"width"_s).toInt() > 0, 10000);
    QVERIFY(serving.exchange("GET /pic1.jpg\n").startsWith("\xff\xd8"));
    const int socketsBefore = serving.openSockets();
    QCOMPARE(StatusOf(serving.exchange(PostOffer("not an offer"))), "HTTP/1.0 400 Bad Request");
    QCOMPARE(StatusOf(serving.exchange(PostOffer(BrowserOffer("VP8/90000")))), "HTTP/1.0 400 Bad Request");
    QCOMPARE(
        StatusOf(serving.exchange("POST /whep HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n" + QByteArray(60000, 'v'))),
        "HTTP/1.0 413 Content Too Large");
    QCOMPARE(StatusOf(serving.exchange("DELETE /whep/1-0 HTTP/1.1\r\n\r\n")), "HTTP/1.0 404 Not Found");

    std::vector<std::unique_ptr<RawPeer>> offers;
    for (int n = 0; n < 100; ++n) { // each from an address of its own
        offers.push_back(std::make_unique<RawPeer>());
        QVERIFY(offers.back()->Connect(serving.port, false, static_cast<quint8>(n + 2)) &&
                offers.back()->Send(PostOffer(BrowserOffer())));
    }
    QStringList statuses;
    QList<QByteArray> resources;
    for (const auto &offer : offers) {
        const QByteArray answer = offer->ReceiveUntilClosed(20000);
        statuses.append(QString::fromLatin1(StatusOf(answer)));
        if (answer.contains("\r\nLocation: "))
            resources.append(answer.mid(answer.indexOf("Location: ") + 10).split('\r').first());
    }
    QCOMPARE(statuses.count(u"HTTP/1.0 201 Created"_s), 16);
    QCOMPARE(statuses.count(u"HTTP/1.0 503 Service Unavailable"_s), 84);
    QCOMPARE(serving.viewers(u"webrtc"_s), 16);
    QCOMPARE(serving.encoder().value(u"started"_s).toInt(), 1);
    QVERIFY(serving.exchange("GET /pic2.jpg\n").startsWith("\xff\xd8"));
    for (const QByteArray &resource : std::as_const(resources))
        QCOMPARE(StatusOf(serving.exchange("DELETE " + resource + " HTTP/1.1\r\n\r\n")), "HTTP/1.0 204 No Content");
    QTRY_VERIFY_WITH_TIMEOUT(serving.viewers(u"webrtc"_s) == 0 && !serving.encoder().value(u"running"_s).toBool(),
                             10000);
    QTRY_COMPARE_WITH_TIMEOUT(serving.openSockets(), socketsBefore, 10000);
}

// One address holds a few slots at most, offers whose connection went give theirs back, and
// a page of another origin neither reads an answer nor gets past its preflight.
void TestServerEndToEnd::whepKeepsSlotsForOtherAddressesAndOtherPagesOut()
{
    ServingProgram serving("RtspPort=0\nAllowedOrigins=http://player.example\n");
    QVERIFY2(serving.start(), qPrintable(serving.program.standardError()));
    QTRY_VERIFY_WITH_TIMEOUT(serving.state().value(u"width"_s).toInt() > 0, 10000);
    std::vector<std::unique_ptr<RawPeer>> offers;
    for (int n = 0; n <= WhepSessions::MaxViewersPerAddress; ++n) {
        offers.push_back(std::make_unique<RawPeer>());
        QVERIFY(offers.back()->Connect(serving.port) && offers.back()->Send(PostOffer(BrowserOffer())));
    }
    QCOMPARE(StatusOf(offers.back()->ReceiveUntilClosed(20000)), "HTTP/1.0 503 Service Unavailable");
    QCOMPARE(serving.viewers(u"webrtc"_s), WhepSessions::MaxViewersPerAddress);
    offers.clear(); // gone, the later ones before their answers
    QTRY_COMPARE_WITH_TIMEOUT(serving.viewers(u"webrtc"_s), 0, 20000);

    const QByteArray foreign = "Origin: http://elsewhere.example\r\n";
    QCOMPARE(StatusOf(serving.exchange(PostOffer(BrowserOffer(), foreign))), "HTTP/1.0 403 Forbidden");
    QCOMPARE(StatusOf(serving.exchange("OPTIONS /whep HTTP/1.1\r\n" + foreign + "\r\n")), "HTTP/1.0 403 Forbidden");
    const QByteArray preflight = serving.exchange("OPTIONS /whep HTTP/1.1\r\nOrigin: http://player.example\r\n\r\n");
    QVERIFY2(preflight.contains("Access-Control-Allow-Origin: http://player.example\r\n"), preflight.constData());
    const QByteArray answer =
        serving.exchange(PostOffer(BrowserOffer(), "Host: 127.0.0.1\r\nOrigin: http://127.0.0.1\r\n"));
    QCOMPARE(StatusOf(answer), "HTTP/1.0 201 Created");
    QVERIFY(!answer.contains("Access-Control-Allow-Origin"));
}

QTEST_GUILESS_MAIN(TestServerEndToEnd)
#include "TestServerEndToEnd.moc"
