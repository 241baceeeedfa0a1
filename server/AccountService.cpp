/*
 * Creates accounts, signs them in, resets passwords and keeps favourites, with Storage holding the
 * lasting state and PasswordHasher doing the slow work asynchronously. Each request ends in one
 * Outcome, returned or passed to a callback: a user's mistake becomes a message with field errors
 * or a failure code, and a storage error becomes an internal failure. Callers are recognised by a
 * bearer token, and storage is given only the hashes of tokens, credentials and reset ids.
 * Requests that need a password hash run in two halves, and the second half reads storage again
 * because other requests may have run in between.
 */
#include "AccountService.h"

#include "IdentityVerifier.h"
#include "JsonLimits.h"
#include "PasswordHasher.h"
#include "Secrets.h"
#include "ServerLog.h"
#include "protocol/Message.h"
#include "protocol/JsonRead.h"

#include <QFuture>
#include <QRegularExpression>
#include <QSet>

namespace dz::server {

namespace {

using FieldError = dz::ValidationError;

// Used both for an unknown address and for a wrong password, so a sign-in reply does not tell
// which of the two it was.
const QString WRONG_LOGIN = QStringLiteral("Wrong e-mail or password.");
const QString TOO_MANY_LOGINS =
    QStringLiteral("Too many failed sign-in attempts. Please wait a few minutes and try again.");
const QString EMAIL_NOT_VALID = QStringLiteral("Please enter a valid e-mail address.");
// The numbers in these two texts are written out by hand and have to be changed together with
// MIN_PASSWORD_LENGTH and MAX_PASSWORD_LENGTH.
const QString PASSWORD_TOO_SHORT = QStringLiteral("The password must be at least 8 characters long.");
const QString PASSWORD_TOO_LONG = QStringLiteral("The password must be at most 1024 characters long.");
const QString EMAIL_TAKEN = QStringLiteral("This e-mail address is already registered.");
const QString HASH_NOT_VALID = QStringLiteral("This sign-in is no longer valid. Please sign in again.");
const QString FACEBOOK_UNAVAILABLE = QStringLiteral("Facebook sign-in is not available.");
// The wait suggested to a client when the hasher can take no more work.
constexpr qint64 BUSY_RETRY_SECONDS = 1;

const QString FACEBOOK_NOT_CONFIRMED = QStringLiteral("The Facebook sign-in could not be confirmed.");

// Builds an ordinary JSON reply that lists the faulty fields. It sets no HTTP error status;
// changePassword sets 400 on top where it needs one.
Outcome refusal(const QList<FieldError> &errors)
{
    return Outcome::json(dz::Message{{}, errors, dz::MessageStatus::error}.toJson());
}

Outcome refusal(const QString &field, const QString &text)
{
    return refusal(QList<FieldError>{{field, text}});
}

// Tokens and credentials travel in the headers, so the body of a success is the same empty message
// each time.
Outcome okMessage(Outcome::Headers headers = {})
{
    return Outcome::json(dz::Message{}.toJson(), std::move(headers));
}

// Accounts, failure counters and reset limits are all looked up by this form. A lookup that
// skipped it could miss an account because of a capital letter or a stray blank.
QString normalizedEmail(const QString &email)
{
    return email.trimmed().toLower();
}

// Counts code points instead of UTF-16 units, so an emoji for which size() gives 2 counts as one
// character towards the password limits.
qsizetype characterCount(const QString &text)
{
    return text.toUcs4().size();
}

QString newAccountId()
{
    return QString::fromLatin1(secrets::randomUrlSafe(16));
}

} // namespace

// The verifier may be null, which turns Facebook sign-in off. All times come from the given clock
// and are added to lifetimes in seconds, so it has to count seconds too.
AccountService::AccountService(Storage &storage, PasswordHasher &hasher, IdentityVerifier *verifier, Clock clock,
                               QObject *parent)
    : QObject(parent), m_storage(storage), m_hasher(hasher), m_verifier(verifier), m_clock(std::move(clock))
{ }

bool AccountService::isValidEmail(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s.]+(\\.[^@\\s.]+)+$"));
    return email.size() <= 254 && pattern.match(email).hasMatch();
}

// Expired tokens are swept out each time a new one is issued. The plain token exists only in the
// return value, so it cannot be looked up again later.
Result<QByteArray> AccountService::issueToken(const QString &accountId)
{
    const qint64 now = m_clock();
    if (const Status purged = m_storage.purgeExpiredTokens(now); !purged)
        return Result<QByteArray>::failure(purged.error());
    QByteArray token = secrets::randomToken();
    if (const Status added = m_storage.addToken(secrets::hashSecret(token), accountId, now + TOKEN_LIFETIME_SECONDS);
        !added)
        return Result<QByteArray>::failure(added.error());
    return token;
}

// A longer-lived companion to the token: it is stored with its creation time and no expiry, and
// loginHash exchanges it for a fresh token.
Result<QByteArray> AccountService::issueHashCredential(const QString &accountId)
{
    QByteArray credential = secrets::randomToken();
    if (const Status added = m_storage.addHashCredential(secrets::hashSecret(credential), accountId, m_clock()); !added)
        return Result<QByteArray>::failure(added.error());
    return credential;
}

// Keeps three results apart: a failure if storage could not answer, an empty optional if the token
// is missing, unknown or expired, and otherwise the account. Callers must test both levels.
Result<std::optional<Account>> AccountService::accountForToken(const QString &token)
{
    using R = Result<std::optional<Account>>;
    // An absent token is a normal case, so callers can pass on whatever the request carried
    // without checking it first.
    if (token.isEmpty())
        return R(std::nullopt);
    const auto id = m_storage.accountForToken(secrets::hashSecret(token.toUtf8()), m_clock());
    if (!id)
        return R::failure(id.error());
    if (!id.value())
        return R(std::nullopt);
    return m_storage.accountById(*id.value());
}

void AccountService::registerAnonymous(const Done &done)
{
    // An anonymous account has neither address nor password. loginFacebook or finishRegister can
    // later upgrade it in place under the same id.
    Account account;
    account.id = newAccountId();
    account.anonymous = true;
    if (const Status created = m_storage.createAccount(account, m_clock()); !created)
        return done(Outcome::internal(created.error()));
    const auto token = issueToken(account.id);
    if (!token)
        return done(Outcome::internal(token.error()));
    const auto hash = issueHashCredential(account.id);
    if (!hash)
        return done(Outcome::internal(hash.error()));
    done(okMessage({{TOKEN_HEADER, token.value()}, {HASH_HEADER, hash.value()}}));
}

// The credential is not used up here and no new one is sent, so the client keeps the one it has
// for next time.
void AccountService::loginHash(const QString &hash, const Done &done)
{
    if (hash.isEmpty())
        return done(refusal(QStringLiteral("hash"), HASH_NOT_VALID));
    const auto accountId = m_storage.accountForHashCredential(secrets::hashSecret(hash.toUtf8()));
    if (!accountId)
        return done(Outcome::internal(accountId.error()));
    if (!accountId.value())
        return done(refusal(QStringLiteral("hash"), HASH_NOT_VALID));
    const auto token = issueToken(*accountId.value());
    if (!token)
        return done(Outcome::internal(token.error()));
    done(okMessage({{TOKEN_HEADER, token.value()}}));
}

void AccountService::login(const QString &emailText, const QString &password, const QString &currentToken,
                           const Done &done, const QString &client)
{
    // Counted before the input is looked at, so malformed attempts use up the client's allowance
    // as well.
    if (auto refused = overLimit("sign-in", client, m_limits.signInsPerClient, m_limits.signInWindowSeconds))
        return done(*refused);
    const QString email = normalizedEmail(emailText);
    // An overlong password is turned away before it costs any hashing, with the usual text and
    // without counting as a failure for the address.
    if (email.isEmpty() || password.isEmpty() || characterCount(password) > MAX_PASSWORD_LENGTH)
        return done(refusal(QStringLiteral("username"), WRONG_LOGIN));
    if (m_hasher.full())
        return done(Outcome::later(Outcome::Failure::Busy, BUSY_RETRY_SECONDS));

    const qint64 now = m_clock();
    const auto failures = m_storage.loginFailures(email);
    if (!failures)
        return done(Outcome::internal(failures.error()));
    // Failures count only within the window that the first one opened. Checks still running are
    // added as if they had failed: 3 recorded failures and 2 running checks make 5. Otherwise a
    // burst of parallel requests could all pass before the first failure is recorded.
    const bool inWindow = now - failures->firstFailureAt < THROTTLE_WINDOW_SECONDS;
    const int recent = (inWindow ? failures->failures : 0) + m_loginsInFlight.value(email);
    if (failures->lockedUntil > now || recent >= THROTTLE_FAILURES)
        return done(refusal(QStringLiteral("username"), TOO_MANY_LOGINS));

    const auto account = m_storage.accountByEmail(email);
    if (!account)
        return done(Outcome::internal(account.error()));
    // An unknown address is not refused here. It goes on with an empty id and an empty hash, so it
    // takes the same route through verification, failure counting and reply as a wrong password.
    const QString accountId = account.value() ? account.value()->id : QString();
    const QByteArray stored = account.value() ? account.value()->passwordHash : QByteArray();

    ++m_loginsInFlight[email];
    // With this object as context the continuation runs in its thread, so the in-flight map needs
    // no lock. Each increment is paired with the decrement inside, and an entry that reaches zero
    // is removed to keep the map from growing with each address tried.
    m_hasher.verify(stored, password.toUtf8()).then(this, [this, email, accountId, currentToken, done](bool match) {
        if (--m_loginsInFlight[email] <= 0)
            m_loginsInFlight.remove(email);
        finishLogin(email, accountId, match, currentToken, done);
    });
}

void AccountService::finishLogin(const QString &email, const QString &accountId, bool passwordMatches,
                                 const QString &currentToken, const Done &done)
{
    // The id is tested as well as the match, so an address without an account cannot sign in
    // whatever the hasher answered.
    if (!passwordMatches || accountId.isEmpty()) {
        if (const Status recorded = recordFailedLogin(email); !recorded)
            return done(Outcome::internal(recorded.error()));
        return done(refusal(QStringLiteral("username"), WRONG_LOGIN));
    }
    if (const Status cleared = m_storage.clearLoginFailures(email); !cleared)
        return done(Outcome::internal(cleared.error()));

    // Read again because the account may have changed or gone while the password was being
    // checked.
    auto account = m_storage.accountById(accountId);
    if (!account || !account.value())
        return done(Outcome::internal(account ? QStringLiteral("account vanished during sign-in") : account.error()));
    // Favourites are merged before any token is issued, so if the merge fails the client stays
    // signed in as it was and can try again.
    if (const Status carried = carryFavorites(currentToken, *account.value()); !carried)
        return done(Outcome::internal(carried.error()));

    const auto token = issueToken(accountId);
    if (!token)
        return done(Outcome::internal(token.error()));
    const auto hash = issueHashCredential(accountId);
    if (!hash)
        return done(Outcome::internal(hash.error()));
    done(okMessage({{TOKEN_HEADER, token.value()}, {HASH_HEADER, hash.value()}}));
}

std::optional<Outcome> AccountService::overLimit(const char *kind, const QString &key, int limit, qint64 windowSeconds)
{
    // A limit of zero or less switches this limit off, and a request without a key is not counted.
    // An empty result means that the request may go on.
    if (limit <= 0 || key.isEmpty())
        return std::nullopt;
    // The counter is named by a hash: the table holds no address in the clear.
    const QByteArray bucket = secrets::hashSecret(QByteArray(kind) + '\n' + key.toUtf8());
    // The kind is part of the counter's name, so sign-ins and resets by one client are counted
    // separately. The line break between kind and key keeps "reset" and "reset-address" from
    // running into each other.
    const auto count = m_storage.countRequest(bucket, m_clock(), windowSeconds);
    if (!count)
        return Outcome::internal(count.error());
    // The limit itself is still allowed: with a limit of 5, a count of 5 passes and 6 is refused.
    // The client is told to wait a whole window, however much of it has already passed.
    if (count.value() > limit)
        return Outcome::later(Outcome::Failure::TooManyRequests, windowSeconds);
    return std::nullopt;
}

Status AccountService::recordFailedLogin(const QString &email)
{
    const qint64 now = m_clock();
    // Outdated records of all addresses are cleared on the way, so the table does not need a
    // separate clean-up.
    if (const Status purged = m_storage.purgeLoginFailures(now - THROTTLE_WINDOW_SECONDS, now); !purged)
        return purged;
    auto failures = m_storage.loginFailures(email);
    if (!failures)
        return Status::failure(failures.error());
    LoginFailures f = failures.value();
    // The window is fixed to its first failure and does not slide. Once it has run out, this
    // failure opens a new one and counts as 1. The boundary has to agree with the test in login,
    // which uses the opposite comparison.
    if (now - f.firstFailureAt >= THROTTLE_WINDOW_SECONDS) {
        f.failures = 0;
        f.firstFailureAt = now;
    }
    ++f.failures;
    // Each failure recorded at or above the threshold sets the lock anew from the present moment.
    if (f.failures >= THROTTLE_FAILURES) {
        f.lockedUntil = now + THROTTLE_LOCK_SECONDS;
        qCInfo(lcServer) << "sign-in for one e-mail address locked after repeated failures";
    }
    return m_storage.saveLoginFailures(email, f);
}

Status AccountService::carryFavorites(const QString &fromToken, Account &into)
{
    // Favourites picked while anonymous on this device follow the user into the account.
    const auto from = accountForToken(fromToken);
    if (!from)
        return Status::failure(from.error());
    // Only an anonymous account gives its favourites away. With no valid token, with a full
    // account, or with the target account itself there is nothing to do, and that counts as
    // success.
    if (!from.value() || !from.value()->anonymous || from.value()->id == into.id)
        return success();
    bool changed = false;
    // The target's own order comes first and missing ids are added at the end: [a, b] merged with
    // [b, c] gives [a, b, c]. The source account is left as it is.
    for (const QString &id : from.value()->favorites) {
        if (!into.favorites.contains(id)) {
            into.favorites.append(id);
            changed = true;
        }
    }
    return changed ? m_storage.setFavorites(into.id, into.favorites) : success();
}

void AccountService::loginFacebook(const QString &bearer, const QString &facebookToken, const Done &done)
{
    if (!m_verifier)
        return done(refusal(QStringLiteral("facebookToken"), FACEBOOK_UNAVAILABLE));
    // Whatever the reason the verifier gives for refusing, the client sees one text.
    const auto identity = m_verifier->verify(facebookToken, m_clock());
    if (!identity)
        return done(refusal(QStringLiteral("facebookToken"), FACEBOOK_NOT_CONFIRMED));

    // Accounts are matched by the provider's subject and not by e-mail address, so a changed
    // address still leads to the same account.
    auto existing = m_storage.accountByFacebookId(identity->subject);
    if (!existing)
        return done(Outcome::internal(existing.error()));
    auto current = accountForToken(bearer);
    if (!current)
        return done(Outcome::internal(current.error()));

    // The provider's address joins the account only while no other account uses it.
    std::optional<QString> email;
    // An address that is missing, malformed or already in use does not stop the sign-in; the
    // account is then simply saved without it.
    if (identity->email && isValidEmail(normalizedEmail(*identity->email))) {
        const auto owner = m_storage.accountByEmail(normalizedEmail(*identity->email));
        if (!owner)
            return done(Outcome::internal(owner.error()));
        if (!owner.value())
            email = normalizedEmail(*identity->email);
    }

    QString accountId;
    // A known subject wins, and the anonymous favourites are merged into its account. Failing
    // that, an anonymous caller's account is upgraded and keeps its id and favourites. In the
    // remaining case, which includes a caller signed in to a full account, a new account is
    // created instead of linking the two.
    if (existing.value()) {
        accountId = existing.value()->id;
        if (const Status carried = carryFavorites(bearer, *existing.value()); !carried)
            return done(Outcome::internal(carried.error()));
    } else if (current.value() && current.value()->anonymous) {
        Account upgraded = *current.value();
        upgraded.anonymous = false;
        upgraded.facebookId = identity->subject;
        // An address already on the account is kept; the provider's one only fills a gap.
        if (!upgraded.email)
            upgraded.email = email;
        if (const Status saved = m_storage.updateAccount(upgraded); !saved)
            return done(Outcome::internal(saved.error()));
        accountId = upgraded.id;
    } else {
        Account created;
        created.id = newAccountId();
        created.anonymous = false;
        created.facebookId = identity->subject;
        created.email = email;
        if (const Status saved = m_storage.createAccount(created, m_clock()); !saved)
            return done(Outcome::internal(saved.error()));
        accountId = created.id;
    }
    const auto token = issueToken(accountId);
    if (!token)
        return done(Outcome::internal(token.error()));
    // Unlike a password sign-in, this reply carries no hash credential.
    done(okMessage({{TOKEN_HEADER, token.value()}}));
}

void AccountService::registerAccount(const QString &bearer, const QString &emailText, const QString &password,
                                     const Done &done, const QString &client)
{
    if (auto refused =
            overLimit("registration", client, m_limits.registrationsPerClient, m_limits.registrationWindowSeconds))
        return done(*refused);
    const QString email = normalizedEmail(emailText);
    // Errors for both fields are gathered so that the user sees them in one reply. The lookup for
    // a taken address runs only when the input is otherwise valid.
    QList<FieldError> errors;
    if (!isValidEmail(email))
        errors.append({QStringLiteral("email"), EMAIL_NOT_VALID});
    if (characterCount(password) < MIN_PASSWORD_LENGTH)
        errors.append({QStringLiteral("password"), PASSWORD_TOO_SHORT});
    else if (characterCount(password) > MAX_PASSWORD_LENGTH)
        errors.append({QStringLiteral("password"), PASSWORD_TOO_LONG});
    if (errors.isEmpty()) {
        const auto owner = m_storage.accountByEmail(email);
        if (!owner)
            return done(Outcome::internal(owner.error()));
        if (owner.value())
            errors.append({QStringLiteral("email"), EMAIL_TAKEN});
    }
    if (!errors.isEmpty())
        return done(refusal(errors));
    // Checked last, so that input errors are still reported while the hasher is busy.
    if (m_hasher.full())
        return done(Outcome::later(Outcome::Failure::Busy, BUSY_RETRY_SECONDS));

    m_hasher.hash(password.toUtf8()).then(this, [this, bearer, email, done](const QByteArray &passwordHash) {
        finishRegister(bearer, email, passwordHash, done);
    });
}

void AccountService::finishRegister(const QString &bearer, const QString &email, const QByteArray &passwordHash,
                                    const Done &done)
{
    // An empty hash is how the hasher reports failure. Storing it would create an account without
    // a usable password.
    if (passwordHash.isEmpty())
        return done(Outcome::internal(QStringLiteral("password hashing failed")));
    // Checked again: another request may have taken the address while the hash was made.
    const auto owner = m_storage.accountByEmail(email);
    if (!owner)
        return done(Outcome::internal(owner.error()));
    if (owner.value())
        return done(refusal(QStringLiteral("email"), EMAIL_TAKEN));

    // The token is resolved only now, so a token that expired or an account that was upgraded
    // during hashing is seen in its present state.
    const auto current = accountForToken(bearer);
    if (!current)
        return done(Outcome::internal(current.error()));
    Status saved = success();
    // Upgrading keeps the id, and with it the favourites and the tokens already issued. Any other
    // caller gets a separate new account.
    if (current.value() && current.value()->anonymous) {
        Account upgraded = *current.value();
        upgraded.email = email;
        upgraded.passwordHash = passwordHash;
        upgraded.anonymous = false;
        saved = m_storage.updateAccount(upgraded);
    } else {
        Account created;
        created.id = newAccountId();
        created.email = email;
        created.passwordHash = passwordHash;
        created.anonymous = false;
        saved = m_storage.createAccount(created, m_clock());
    }
    if (!saved) {
        // The unique index is the last word on a race between two registrations.
        const auto again = m_storage.accountByEmail(email);
        if (again && again.value())
            return done(refusal(QStringLiteral("email"), EMAIL_TAKEN));
        return done(Outcome::internal(saved.error()));
    }
    // No token is sent here; a caller who was not signed in has to call login next.
    done(okMessage());
}

Outcome AccountService::profile(const QString &bearer)
{
    const auto account = accountForToken(bearer);
    if (!account)
        return Outcome::internal(account.error());
    if (!account.value())
        return Outcome::fail(Outcome::Failure::Unauthorized);
    nlohmann::json reply = nlohmann::json::object();
    // The key is left out when the account has no address, instead of being sent as null.
    if (account.value()->email)
        reply["email"] = account.value()->email->toStdString();
    reply["anonymous"] = account.value()->anonymous;
    nlohmann::json favorites = nlohmann::json::array();
    for (const QString &id : account.value()->favorites)
        favorites.push_back(id.toStdString());
    reply["favoriteMeditations"] = std::move(favorites);
    return Outcome::json(reply);
}

Outcome AccountService::saveFavorites(const QString &bearer, const QString &favoritesText)
{
    const auto account = accountForToken(bearer);
    if (!account)
        return Outcome::internal(account.error());
    if (!account.value())
        return Outcome::fail(Outcome::Failure::Unauthorized);

    const nlohmann::json parsed = parseJsonBounded(favoritesText.toStdString());
    // Accepts either a bare array or an object with the array under "favoriteMeditations". The
    // pointer refers into the parsed value, which must therefore outlive the loop.
    const nlohmann::json *list = parsed.is_array() ? &parsed : dz::jsonread::field(parsed, "favoriteMeditations");
    if (!list || !list->is_array() || list->size() > size_t(MAX_FAVORITES))
        return Outcome::fail(Outcome::Failure::BadRequest);
    QStringList favorites;
    QSet<QString> seen;
    for (const nlohmann::json &item : *list) {
        // One bad entry refuses the whole request before anything is stored. The limit of 256
        // applies to UTF-8 bytes, not characters.
        if (!item.is_string() || item.get<std::string>().empty() || item.get<std::string>().size() > 256)
            return Outcome::fail(Outcome::Failure::BadRequest);
        const QString id = QString::fromStdString(item.get<std::string>());
        // Duplicates are dropped and the first position is kept: [b, a, b] is stored as [b, a].
        // The size limit above was applied to the list as sent.
        if (!seen.contains(id)) {
            seen.insert(id);
            favorites.append(id);
        }
    }
    // The new list replaces the old one entirely, so an empty array clears the favourites.
    if (const Status saved = m_storage.setFavorites(account.value()->id, favorites); !saved)
        return Outcome::internal(saved.error());
    return Outcome::empty();
}

Outcome AccountService::logout(const QString &bearer)
{
    if (bearer.isEmpty())
        return Outcome::fail(Outcome::Failure::Unauthorized);
    const auto account = accountForToken(bearer);
    if (!account)
        return Outcome::internal(account.error());
    if (!account.value())
        return Outcome::fail(Outcome::Failure::Unauthorized);
    // Only this one token ends. The account's other tokens and its hash credentials remain, so
    // other devices stay signed in.
    const auto removed = m_storage.removeToken(secrets::hashSecret(bearer.toUtf8()));
    if (!removed)
        return Outcome::internal(removed.error());
    return Outcome::empty();
}

Outcome AccountService::resetPassword(const QString &emailText, const QString &client)
{
    // The reply is the same whether or not the address has an account: the limits count
    // before anyone looks.
    if (auto refused = overLimit("reset", client, m_limits.resetsPerClient, m_limits.resetClientWindowSeconds))
        return *refused;
    // A malformed address gets the same empty success as an unknown one.
    const QString email = normalizedEmail(emailText);
    if (!isValidEmail(email))
        return Outcome::empty();
    if (auto refused =
            overLimit("reset-address", email, m_limits.resetsPerAddress, m_limits.resetAddressWindowSeconds)) {
        // Reaching the limit for an address is hidden behind the usual empty success; only a
        // storage error is passed on. The limit per client, in contrast, is reported openly.
        if (refused->failure == Outcome::Failure::Internal)
            return *refused;
        qCInfo(lcServer) << "password reset mail not queued: enough were sent to this address lately";
        return Outcome::empty();
    }
    // The longest window sets the cut-off, because all kinds share one table. With windows of 60
    // and 3600 seconds, only counters older than 3600 go; a shorter cut-off would reset limits
    // still in force.
    if (const Status purged = m_storage.purgeRateLimits(
            m_clock() -
            std::max({m_limits.signInWindowSeconds, m_limits.registrationWindowSeconds,
                      m_limits.resetClientWindowSeconds, m_limits.resetAddressWindowSeconds}));
        !purged)
        return Outcome::internal(purged.error());
    const auto account = m_storage.accountByEmail(email);
    if (!account)
        return Outcome::internal(account.error());
    if (!account.value())
        return Outcome::empty();

    const qint64 now = m_clock();
    if (const Status purged = m_storage.purgeExpiredPasswordResets(now); !purged)
        return Outcome::internal(purged.error());
    // The plain id goes only into the link in the mail, while the reset record holds its hash. The
    // record is added before the mail is queued, so the link already works when the mail arrives.
    const QByteArray resetId = secrets::randomToken();
    const QByteArray idHash = secrets::hashSecret(resetId);
    if (const Status added = m_storage.addPasswordReset(idHash, account.value()->id, now + RESET_LIFETIME_SECONDS);
        !added)
        return Outcome::internal(added.error());

    OutboxMail mail;
    mail.id = QString::fromLatin1(secrets::randomUrlSafe(16));
    mail.recipient = email;
    mail.subject = QStringLiteral("Reset your Duzuzuda password");
    mail.link = RESET_LINK_PREFIX + QString::fromLatin1(resetId);
    // The text promises one hour, so it has to be changed along with RESET_LIFETIME_SECONDS.
    mail.body = QStringLiteral("Someone asked to reset the password of your Duzuzuda account.\n\n"
                               "Open this link on your device to choose a new password:\n%1\n\n"
                               "The link works once and expires in one hour. If you did not ask for it, "
                               "you can ignore this mail.\n")
                    .arg(mail.link);
    mail.resetIdHash = idHash;
    mail.createdAt = now;
    // The mail expires together with the reset it carries, as its link would be useless
    // afterwards.
    mail.expiresAt = now + RESET_LIFETIME_SECONDS;
    if (const Status queued = m_storage.addOutboxMail(mail); !queued)
        return Outcome::internal(queued.error());
    qCInfo(lcServer) << "password reset mail queued";
    // Sent only after the mail is stored, so a listener that looks in the outbox at once finds it.
    emit mailQueued();
    return Outcome::empty();
}

void AccountService::changePassword(const QString &resetId, const QString &password, const Done &done)
{
    const QByteArray idHash = secrets::hashSecret(resetId.toUtf8());
    const auto reset = m_storage.passwordReset(idHash);
    if (!reset)
        return done(Outcome::internal(reset.error()));
    // Unknown, used and expired ids get the same answer. An id counts as expired from the exact
    // second of its expiry.
    if (!reset.value() || reset.value()->used || reset.value()->expiresAt <= m_clock())
        return done(Outcome::fail(Outcome::Failure::Gone));
    if (characterCount(password) < MIN_PASSWORD_LENGTH || characterCount(password) > MAX_PASSWORD_LENGTH) {
        // Still a failed request (400) for every client, with the reason as a status reply,
        // so the new-password screen can say what to change while the link stays usable.
        Outcome refused =
            refusal(QStringLiteral("password"),
                    characterCount(password) < MIN_PASSWORD_LENGTH ? PASSWORD_TOO_SHORT : PASSWORD_TOO_LONG);
        refused.status = 400;
        return done(refused);
    }

    if (m_hasher.full())
        return done(Outcome::later(Outcome::Failure::Busy, BUSY_RETRY_SECONDS));

    // The account id is copied out because the reset record is local to this call and the
    // continuation runs after it has returned.
    const QString accountId = reset.value()->accountId;
    m_hasher.hash(password.toUtf8()).then(this, [this, idHash, accountId, done](const QByteArray &passwordHash) {
        if (passwordHash.isEmpty())
            return done(Outcome::internal(QStringLiteral("password hashing failed")));
        // Used here, after the wait: of two requests with one id, only the first wins.
        const auto used = m_storage.usePasswordReset(idHash, m_clock());
        if (!used)
            return done(Outcome::internal(used.error()));
        if (!used.value())
            return done(Outcome::fail(Outcome::Failure::Gone));
        // A missing account means that the link leads nowhere, so the reply is the one for a spent
        // link; only a storage error is internal.
        auto account = m_storage.accountById(accountId);
        if (!account || !account.value())
            return done(account ? Outcome::fail(Outcome::Failure::Gone) : Outcome::internal(account.error()));
        Account changed = *account.value();
        changed.passwordHash = passwordHash;
        // The new password is saved before the sessions are ended, so a failed save does not sign
        // the user's devices out.
        if (const Status saved = m_storage.updateAccount(changed); !saved)
            return done(Outcome::internal(saved.error()));
        // Whoever knew the old password, or holds an older link, is out: every token, hash
        // credential and reset id of the account ends here. This device signs in again.
        if (const Status ended = m_storage.endAccountSessions(accountId); !ended)
            return done(Outcome::internal(ended.error()));
        // Lifts a lock from earlier failed sign-ins, so the owner can use the new password at
        // once. The result is not checked, because the password change has already taken effect.
        if (changed.email)
            m_storage.clearLoginFailures(*changed.email);
        qCInfo(lcServer) << "password changed through a reset link; the account's sessions ended";
        done(Outcome::empty());
    });
}

} // namespace dz::server
