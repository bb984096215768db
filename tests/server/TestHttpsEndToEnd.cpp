// The program with "Use HTTPS": its own certificate as curl, openssl and Chromium see it,
// plain requests sent on to https, and the user's certificate renewed while it runs.
#include "tests/net/NetTestSupport.h"
#include "tests/support/BlackBox.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString Shell(const QString &command) { return QString::fromUtf8(Run(u"sh"_s, {u"-c"_s, command})).trimmed(); }

QString FingerprintOf(const QString &certificate)
{
    return Shell(u"openssl x509 -noout -fingerprint -sha256 -in '%1'"_s.arg(certificate)).section(u'=', 1);
}

// A certificate of the user's own, as an authority or `openssl req` would give one.
void MakeUsersCertificate(const QString &certificate, const QString &key, const QString &name)
{
    Shell(u"openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 -subj /CN=%3 "
          "-addext subjectAltName=IP:127.0.0.1 -keyout '%2.new' -out '%1.new' && mv '%2.new' '%2' && mv '%1.new' '%1'"_s
              .arg(certificate, key, name));
}

struct HttpsProgram {
    quint16 port = FreeServerPort();
    BlackBoxVantrel program;

    explicit HttpsProgram(const QByteArray &more)
        : program("[FormMain]\nEnabled=1\nPort=" + QByteArray::number(port) + "\nHttps=1\n" + more)
    {
    }
    bool start() { return program.start() && program.waitForLogLineEndingWith(u"Initialization Successful"_s, 30000); }
    QString loggedFingerprint()
    {
        const QStringList lines = program.logLines().filter(u"HTTPS certificate SHA-256 fingerprint: "_s);
        return lines.isEmpty() ? QString() : lines.last().section(u": "_s, -1);
    }
    QString address() const { return u"127.0.0.1:%1"_s.arg(port); }
    // The fingerprint of the certificate the server presents now.
    QString served() const
    {
        return Shell(u"openssl s_client -connect %1 </dev/null 2>/dev/null | openssl x509 -noout -fingerprint -sha256"_s
                         .arg(address()))
            .section(u'=', 1);
    }
};

} // namespace

class TestHttpsEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void ownCertificateEverywhere()
    {
        HttpsProgram serving("HttpsRedirect=1\n");
        QVERIFY2(serving.start(), qPrintable(serving.program.standardError()));
        const QString certificate = serving.program.folder() + u"/vantrel-https-certificate.pem"_s;
        QCOMPARE(serving.loggedFingerprint(), FingerprintOf(certificate));
        QCOMPARE(serving.served(), FingerprintOf(certificate));

        const QByteArray picture =
            Run(u"curl"_s, {u"-sS"_s, u"--cacert"_s, certificate, u"https://%1/pic.jpg"_s.arg(serving.address())});
        QVERIFY2(picture.startsWith("\xff\xd8"), picture.left(200).constData());
        // Plain: what a browser asks for goes to https, the text commands stay.
        const QByteArray moved = ExchangeWith(serving.port, "GET /live HTTP/1.1\r\nHost: cam.local:80\r\n\r\n");
        QVERIFY2(moved.startsWith("HTTP/1.0 301 Moved Permanently\r\nLocation: https://cam.local:" +
                                  QByteArray::number(serving.port) + "/live\r\n"),
                 moved.constData());
        QVERIFY(ExchangeWith(serving.port, "STATUS\r\n").contains("Server Status"));

        const QString spki = Shell(u"openssl x509 -pubkey -noout -in '%1' | openssl pkey -pubin -outform der | "
                                   "openssl dgst -sha256 -binary | base64"_s.arg(certificate));
        const QByteArray played = Run(QStandardPaths::findExecutable(u"node"_s),
                                      {QStringLiteral(VANTREL_SOURCE_DIR "/tests/browser/live.mjs"),
                                       u"https://"_s + serving.address(), u"--seconds"_s, u"2"_s, u"--spki"_s, spki},
                                      {}, 90000);
        const QJsonObject viewer = QJsonDocument::fromJson(played.mid(played.indexOf('{')))
                                       .object()[u"viewers"_s]
                                       .toArray()
                                       .first()
                                       .toObject();
        QVERIFY2(viewer[u"mode"_s].toString() == u"live"_s && viewer[u"framesDecoded"_s].toInt() > 0,
                 played.constData());
    }

    // A share link written into the settings file plays the live page behind a password.
    void shareLinkPlaysThePageBehindAPassword()
    {
        const QByteArray token = "Z2l2ZW4tYnktYS10ZXN0LW5vdC1ieS1yYW5kb20tMTIzNA";
        const QByteArray digest = QCryptographicHash::hash(token, QCryptographicHash::Sha256).toBase64();
        HttpsProgram serving("ViewerUser=viewer\nViewerPassword=secret\n[ShareLinks]\nCount=1\nLink1=0badf00d " +
                             digest + " 2026-01-01T00:00:00Z - 0\n");
        QVERIFY2(serving.start(), qPrintable(serving.program.standardError()));
        const QString certificate = serving.program.folder() + u"/vantrel-https-certificate.pem"_s;
        const QString spki = Shell(u"openssl x509 -pubkey -noout -in '%1' | openssl pkey -pubin -outform der | "
                                   "openssl dgst -sha256 -binary | base64"_s.arg(certificate));
        const QByteArray played =
            Run(QStandardPaths::findExecutable(u"node"_s),
                {QStringLiteral(VANTREL_SOURCE_DIR "/tests/browser/live.mjs"), u"https://"_s + serving.address(),
                 u"--seconds"_s, u"2"_s, u"--spki"_s, spki, u"--share"_s, QString::fromLatin1(token)},
                {}, 90000);
        QVERIFY2(played.contains("\"mode\":\"live\"") && !played.contains("\"framesDecoded\":0"), played.constData());
        const QByteArray refused =
            Run(u"curl"_s, {u"-sS"_s, u"-o"_s, u"/dev/null"_s, u"-w"_s, u"%{http_code}"_s, u"--cacert"_s, certificate,
                            u"https://%1/pic.jpg?share=%2x"_s.arg(serving.address(), QString::fromLatin1(token))});
        QCOMPARE(refused, QByteArray("401"));
    }

    // RTSP takes the same certificate: rtsps:// with the password, and nothing over plain RTSP.
    void rtspOverTheSameCertificate()
    {
        const quint16 rtspPort = FreeServerPort();
        HttpsProgram serving("RtspPort=" + QByteArray::number(rtspPort) +
                             "\nViewerUser=viewer\nViewerPassword=secret\n");
        QVERIFY2(serving.start(), qPrintable(serving.program.standardError()));
        QVERIFY(!serving.program.logLines().filter(u"RTSP server started: rtsps://"_s).isEmpty());
        const auto probe = [&](const QString &url) {
            return Run(u"ffprobe"_s,
                       {u"-v"_s, u"error"_s, u"-rtsp_transport"_s, u"tcp"_s, u"-show_entries"_s, u"stream=codec_name"_s,
                        u"-of"_s, u"csv=p=0"_s, url},
                       {}, 30000);
        };
        const QByteArray secure = probe(u"rtsps://viewer:secret@127.0.0.1:%1/live"_s.arg(rtspPort));
        QVERIFY2(secure.startsWith("h264"), secure.constData());
        QVERIFY(!probe(u"rtsps://viewer:wrong@127.0.0.1:%1/live"_s.arg(rtspPort)).startsWith("h264"));
        QVERIFY(!probe(u"rtsp://viewer:secret@127.0.0.1:%1/live"_s.arg(rtspPort)).startsWith("h264"));
    }

    void usersCertificateRenewedWhileServing()
    {
        QTemporaryDir files;
        const QString certificate = files.filePath(u"cert.pem"_s);
        const QString key = files.filePath(u"key.pem"_s);
        MakeUsersCertificate(certificate, key, u"first"_s);
        const QString first = FingerprintOf(certificate);
        HttpsProgram serving("HttpsCertificate=" + QFile::encodeName(certificate) +
                             "\nHttpsKey=" + QFile::encodeName(key) + "\n");
        QVERIFY2(serving.start(), qPrintable(serving.program.standardError()));
        QCOMPARE(serving.served(), first);
        QTest::qWait(1100); // a renewal within the same second would keep the file's time
        MakeUsersCertificate(certificate, key, u"second"_s);
        QVERIFY(serving.program.waitForLogLineEndingWith(u"HTTPS certificate reloaded"_s, 20000));
        QCOMPARE(serving.served(), FingerprintOf(certificate));
        QVERIFY(serving.served() != first);
    }

    void unusableCertificateLeavesPlainServing()
    {
        HttpsProgram serving("HttpsCertificate=/nonexistent/cert.pem\nHttpsKey=/nonexistent/key.pem\n");
        QVERIFY2(serving.start(), qPrintable(serving.program.standardError()));
        QVERIFY(!serving.program.logLines()
                     .filter(u"HTTPS could not start: /nonexistent/cert.pem cannot be read"_s)
                     .isEmpty());
        QVERIFY(ExchangeWith(serving.port, "GET /pic.jpg HTTP/1.1\r\n\r\n").startsWith("HTTP/1.0 200 OK"));
    }
};

QTEST_GUILESS_MAIN(TestHttpsEndToEnd)
#include "TestHttpsEndToEnd.moc"
