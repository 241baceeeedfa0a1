/*
 * Checks the account data types and the protocol helpers without a server: literal JSON and
 * strings go in, and the parsed values, the rewritten text or the built path are compared. Several
 * tests are table driven, where a slot ending in _data fills the rows that the slot of the same
 * name fetches by column name. The tests share no state, so they can run alone or in any order.
 * The password path is followed one step further, into the URL that endpointUrl builds, because
 * its escaping matters only once it is part of an address.
 */
#include "account/model/Achievements.h"
#include "protocol/AuthProtocol.h"
#include "account/model/Favorites.h"
#include "protocol/Message.h"
#include "protocol/ResponseCode.h"
#include "account/model/UserProfile.h"
#include "platform/network/HttpClient.h"

#include <QTest>

using namespace dz;

class TestAccountModel : public QObject {
    Q_OBJECT
private slots:
    // The status may come as a number or as a name. A missing or null status reads as 0, and the
    // names ok, error and notauthorized read as 0, 1 and 2. The last four bodies are not JSON
    // objects and must give no message at all, so their status column is only a filler.
    void messageStatus_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<int>("status");
        QTest::newRow("no status key") << QByteArray(R"({"message":"hi"})") << true << 0;
        QTest::newRow("null status") << QByteArray(R"({"status":null})") << true << 0;
        QTest::newRow("number 0") << QByteArray(R"({"status":0})") << true << 0;
        QTest::newRow("number 1") << QByteArray(R"({"status":1})") << true << 1;
        QTest::newRow("number 2") << QByteArray(R"({"status":2})") << true << 2;
        // An unlisted number is kept as it came, unlike an unlisted name, which turns into error.
        QTest::newRow("other number kept") << QByteArray(R"({"status":7})") << true << 7;
        QTest::newRow("name ok") << QByteArray(R"({"status":"ok"})") << true << 0;
        QTest::newRow("name error") << QByteArray(R"({"status":"error"})") << true << 1;
        QTest::newRow("name notauthorized") << QByteArray(R"({"status":"notauthorized"})") << true << 2;
        QTest::newRow("key in other case") << QByteArray(R"({"Status":"error"})") << true << 1;
        QTest::newRow("unknown name is not ok") << QByteArray(R"({"status":"fine"})") << true << 1;
        // Cut down to an integer, 0.5 would become 0 and pass for ok, so a fraction has to read as
        // error.
        QTest::newRow("fraction is not ok") << QByteArray(R"({"status":0.5})") << true << 1;
        QTest::newRow("json null") << QByteArray("null") << false << 0;
        QTest::newRow("not json") << QByteArray("<html>") << false << 0;
        QTest::newRow("array") << QByteArray("[]") << false << 0;
        QTest::newRow("empty body") << QByteArray() << false << 0;
    }
    void messageStatus()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, readable);
        QFETCH(int, status);
        const auto m = Message::fromBody(body);
        QCOMPARE(m.has_value(), readable);
        // Without a message there is no status to compare, and reading through the empty optional
        // would be undefined.
        if (m)
            QCOMPARE(int(m->status), status);
    }

    // Status 2 is a third outcome: code that tests only for error would take it for success, and
    // code that tests isOk would not.
    void notAuthorizedIsNeitherOkNorError()
    {
        const auto m = Message::fromBody(R"({"status":2})");
        QVERIFY(m);
        QVERIFY(!m->isOk());
        QVERIFY(m->status != MessageStatus::error);
    }

    void errorString_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        // The top-level message does not count as an error text; only the entries under errors do.
        // A null QString equals an empty one here, so these rows do not tell the two apart.
        QTest::newRow("no errors") << QByteArray(R"({"message":"top","status":1})") << QString();
        QTest::newRow("empty list") << QByteArray(R"({"errors":[],"status":1})") << QString();
        // Each entry adds its message and a line break, the last one too, and the field names are
        // left out.
        QTest::newRow("two errors") << QByteArray(
                                           R"({"message":"top","errors":[{"field":"email","message":"Bad e-mail"},)"
                                           R"({"field":"password","message":"Too short"}],"status":1})")
                                    << QStringLiteral("Bad e-mail\nToo short\n");
    }
    void errorString()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        // The optional is read without a check, so every body in the table has to be a readable
        // object.
        QCOMPARE(Message::fromBody(body)->GetErrorString(), text);
    }

    void messageRoundTrip()
    {
        Message m;
        m.message = QStringLiteral("x");
        m.errors = QList<ValidationError>{{QStringLiteral("email"), QStringLiteral("taken")}};
        m.status = MessageStatus::error;
        const auto back = Message::fromJson(m.toJson());
        QCOMPARE(back.message, m.message);
        QCOMPARE(back.errors, m.errors);
        QCOMPARE(back.status, m.status);
        // A message without an error list must come back without one, so that "no list" stays
        // distinct from "empty list" after writing and reading.
        QVERIFY(!Message::fromJson(Message{}.toJson()).errors);
    }

    void parseResponseCode_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("code");
        QTest::newRow("304 with reason") << "HTTP/1.1 304 Not Modified" << 304;
        QTest::newRow("200 one-word reason") << "HTTP/1.1 200 OK" << 200;
        // A status line needs its reason part as well: with two parts the result is 0, although
        // the number itself is readable.
        QTest::newRow("two parts") << "HTTP/1.1 304" << 0;
        QTest::newRow("not a number") << "HTTP/1.1 abc OK" << 0;
        // Split at single blanks, this line has an empty second part and 304 only as its third, so
        // no code is found.
        QTest::newRow("double blank") << "HTTP/1.1  304 OK" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void parseResponseCode()
    {
        QFETCH(QString, line);
        QFETCH(int, code);
        // The qualifier is needed because the slot of the same name hides the free function inside
        // this class.
        QCOMPARE(dz::parseResponseCode(line), code);
    }

    // The code is read from a header called status that holds the whole status line, not from the
    // numeric field: with status set to 304 and no such header the result is still 0.
    void responseCode()
    {
        HttpResponse r;
        r.completed = true;
        r.status = 304;
        QCOMPARE(ResponseCode(r), 0);
        r.headers.append({QStringLiteral("status"), QStringLiteral("HTTP/1.1 304 Not Modified")});
        QCOMPARE(ResponseCode(r), 304);
    }

    void generateHeaders()
    {
        // A null and an empty token both give no header at all, rather than an Authorization
        // header with nothing after Bearer.
        QVERIFY(GenerateHeaders(QString()).isEmpty());
        QVERIFY(GenerateHeaders(QStringLiteral("")).isEmpty());
        const auto h = GenerateHeaders(QStringLiteral("tok123"));
        QCOMPARE(h.size(), 1);
        QCOMPARE(h.first().first, QByteArray("Authorization"));
        QCOMPARE(h.first().second, QByteArray("Bearer tok123"));
    }

    // Characters outside the unreserved set of RFC 3986 are escaped byte by byte in UTF-8, so é
    // becomes the two escapes %C3%A9.
    void changePasswordPath_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("path");
        QTest::newRow("unreserved unchanged") << "aZ09-._~"
                                              << "/changePassword/aZ09-._~";
        QTest::newRow("slash") << "a/b"
                               << "/changePassword/a%2Fb";
        QTest::newRow("query") << "a?x=1"
                               << "/changePassword/a%3Fx%3D1";
        QTest::newRow("fragment") << "a#b"
                                  << "/changePassword/a%23b";
        // An id that already looks escaped has its percent sign escaped again, so decoding once
        // gives back a%2F and not a/b.
        QTest::newRow("percent") << "a%2F"
                                 << "/changePassword/a%252F";
        QTest::newRow("blank and plus") << "a b+c"
                                        << "/changePassword/a%20b%2Bc";
        QTest::newRow("non-ascii") << QStringLiteral("é") << "/changePassword/%C3%A9";
        // Dots are a problem only when they make up the whole segment; inside a longer id they
        // pass unchanged.
        QTest::newRow("dots inside") << "a..b"
                                     << "/changePassword/a..b";
    }
    void changePasswordPath()
    {
        QFETCH(QString, id);
        QFETCH(QString, path);
        const auto built = dz::changePasswordPath(id);
        QVERIFY(built);
        QCOMPARE(*built, path);
        // An unescaped question mark or hash would start a query or a fragment here and cut the id
        // short, which the checks below would show.
        const QUrl url = endpointUrl(QStringLiteral("https://server.test"), *built);
        QVERIFY(url.isValid());
        // The encoded form is asked for because the default one decodes: a%2Fb would be shown as
        // a/b and the comparison would fail.
        QCOMPARE(url.path(QUrl::FullyEncoded), path);
        QVERIFY(!url.hasQuery());
        QVERIFY(!url.hasFragment());
    }

    // URL handling removes the segments "." and ".." from a path, and escaping is no help because
    // an escaped dot is equivalent to a plain one. An empty id would leave no segment to name the
    // request. For all three the helper returns nothing, and the caller has to cope with that.
    void changePasswordPathRefusesDotSegments_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("empty") << "";
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
    }
    void changePasswordPathRefusesDotSegments()
    {
        QFETCH(QString, id);
        QVERIFY(!dz::changePasswordPath(id));
    }

    void userProfile()
    {
        // An empty object reads as an anonymous profile whose address and list are unset, not
        // merely empty.
        const auto empty = UserProfile::fromJson(nlohmann::json::object());
        QVERIFY(empty.anonymous);
        QVERIFY(!empty.email);
        QVERIFY(!empty.favoriteMeditations);

        // The key Email is matched despite its capital letter, and the unknown nested key extra
        // must not disturb the reading.
        const auto p = UserProfile::fromJson(nlohmann::json::parse(
            R"({"Email":"a@b.c","anonymous":false,"favoriteMeditations":["m1","m2"],"extra":{"x":1}})"));
        QCOMPARE(p.email.value_or(QString()), QStringLiteral("a@b.c"));
        QVERIFY(!p.anonymous);
        QVERIFY(p.favoriteMeditations);
        QCOMPARE(*p.favoriteMeditations, QStringList({"m1", "m2"}));

        const auto back = UserProfile::fromJson(p.toJson());
        QCOMPARE(back.email, p.email);
        QCOMPARE(back.anonymous, p.anonymous);
        QCOMPARE(*back.favoriteMeditations, *p.favoriteMeditations);
    }

    void favoritesCompactForm()
    {
        Favorites f;
        // A new Favorites already has an empty list, so the appends below need no check, and the
        // text shows [] rather than null.
        QCOMPARE(f.toCompactJson(), QStringLiteral(R"({"favoriteMeditations":[]})"));
        f.favoriteMeditations->append(QStringLiteral("a"));
        f.favoriteMeditations->append(QStringLiteral("b"));
        QCOMPARE(f.toCompactJson(), QStringLiteral(R"({"favoriteMeditations":["a","b"]})"));
        QCOMPARE(*Favorites::fromJson(f.toJson()).favoriteMeditations, QStringList({"a", "b"}));
    }

    void achievementsStoredForm()
    {
        // The comparison is byte for byte, so it fixes the order of the keys and the absence of
        // blanks as well as the values.
        QCOMPARE(Achievements{}.toCompactJson(),
                 QByteArray(R"({"LastDayStreak":0,"NewDayStreak":0,"LastLongestStreak":0,"NewLongestStreak":0,)"
                            R"("LastSessions":0,"NewSessions":0,"LastMindfulMinutes":0,"NewMindfulMinutes":0,)"
                            R"("LastSessionTimestamp":0})"));
        Achievements a;
        a.LastDayStreak = 1;
        a.NewDayStreak = 2;
        a.LastLongestStreak = 1;
        a.NewLongestStreak = 2;
        a.LastSessions = 5;
        a.NewSessions = 6;
        // Five thousand million is beyond 32 bits, so a value narrowed on the way out or back
        // would fail the last comparison.
        a.LastMindfulMinutes = 5000000000LL;
        a.NewMindfulMinutes = 5000000010LL;
        a.LastSessionTimestamp = 1700000000LL;
        const auto text = a.toCompactJson();
        QVERIFY(!text.contains(' '));
        QCOMPARE(Achievements::fromJson(nlohmann::json::parse(text.toStdString())), a);
    }
};

// Runs the tests under QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestAccountModel)
#include "tst_account_model.moc"
