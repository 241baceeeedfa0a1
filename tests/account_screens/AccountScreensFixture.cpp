/*
 * Scripts the fake server for the account screen tests and runs the virtual clock until its
 * requests are answered.
 */
#include "AccountScreensFixture.h"

#include <nlohmann/json.hpp>

bool AccountScreensFixture::startAccount(const QString &email)
{
    const QByteArray profileBody = email.isEmpty()
        ? QByteArray(R"({"anonymous":true,"favoriteMeditations":[]})")
        : QByteArray(R"({"anonymous":false,"email":")") + email.toUtf8() + R"(","favoriteMeditations":[]})";
    const auto started = startAnonymous(QStringLiteral("t0"), QStringLiteral("h0"), profileBody);
    // The start itself used the fake server and the loading indicator, so both are reset before
    // the test's own steps.
    tp.http.clear();
    loading.shown = loading.hidden = 0;
    return started.value_or(false);
}

void AccountScreensFixture::answer(const QString &path, const QByteArray &body, QList<QPair<QString, QString>> headers)
{
    tp.http.on(QStringLiteral("POST"), path, messageReply(body, std::move(headers)));
}

void AccountScreensFixture::answerStatus(const QString &path, int status)
{
    FakeReply reply;
    reply.status = status;
    tp.http.on(QStringLiteral("POST"), path, reply);
}

void AccountScreensFixture::settle(double maxSeconds)
{
    // Stops at maxSeconds even if requests remain. The extra 0.1 seconds lets work that follows
    // the last reply run.
    tp.loop.advanceUntil([this] { return tp.http.pending() == 0; }, maxSeconds);
    tp.loop.advance(0.1);
}

QByteArray refusal(const QStringList &texts)
{
    nlohmann::json errors = nlohmann::json::array();
    // Each text becomes its own entry under the email field, in the given order.
    for (const QString &t : texts)
        errors.push_back({{"field", "email"}, {"message", t.toStdString()}});
    return QByteArray::fromStdString(nlohmann::json{{"message", ""}, {"status", 1}, {"errors", errors}}.dump());
}
