#include "ApplicationLoader.h"
#include "Async.h"
#include "CoreLog.h"
#include "IManager.h"
#include "platform/system/IAudioSystem.h"

#include <QPointer>

namespace dz {

namespace {
QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QCoro::Task<bool> readyTrue()
{
    co_return true;
}

QCoro::Task<bool> asOperation(QCoro::Task<> work)
{
    co_await std::move(work);
    co_return true;
}

QCoro::Task<> readFinished(QCoro::Task<bool> task, std::exception_ptr &error)
{
    try {
        (void)co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
}

// The error of an operation that has already finished, or null. Awaiting a finished
// task resumes at once, so this needs no event loop (QCoro::waitFor would run one,
// and on a failed task it never returns).
std::exception_ptr errorOfFinished(QCoro::Task<bool> task)
{
    std::exception_ptr error;
    readFinished(std::move(task), error);
    return error;
}
} // namespace

ApplicationLoader::ApplicationLoader(IAudioSystem *audio, std::vector<ManagerTemplate> templates, QObject *parent)
    : QObject(parent), m_templates(std::move(templates))
{
    takeSingletonPlace(Instance, this);
    if (audio) {
        AudioConfiguration config = audio->configuration();
        config.sampleRate = OUTPUT_SAMPLE_RATE;
        (void)audio->reset(config); // the result of the reset is ignored
    }
}

ApplicationLoader::~ApplicationLoader()
{
    releaseSingletonPlace(Instance, this);
}

void ApplicationLoader::Start()
{
    if (m_started)
        return;
    m_started = true;
    InitManagers(std::nullopt);
}

void ApplicationLoader::Start(QCoro::Task<> alongside)
{
    if (m_started)
        return;
    m_started = true;
    InitManagers(std::move(alongside));
}

void ApplicationLoader::raiseLoaded()
{
    if (m_loaded)
        return;
    m_loaded = true;
    emit OnLoaded(this, OnApplicationLoadedEvent{});
}

void ApplicationLoader::InitManagers(std::optional<QCoro::Task<>> alongside)
{
    std::vector<QCoro::Task<bool>> operations;
    std::exception_ptr immediateError;
    // Already under way (a task runs up to its first wait when it is made); it is awaited with
    // the managers' operations, and its failure, even at once, does not stop the walk.
    if (alongside)
        operations.push_back(asOperation(std::move(*alongside)));
    for (const ManagerTemplate &t : m_templates) {
        qCInfo(lcCore).noquote() << QStringLiteral("[GameInit] Initializing %1").arg(t.name);
        QObject *object = t.create ? t.create() : new QObject;
        object->setObjectName(QStringLiteral("__") + t.name + QStringLiteral("__"));
        object->setParent(this);
        auto *manager = dynamic_cast<IManager *>(object);
        if (!manager) {
            operations.push_back(readyTrue());
            continue;
        }
        try {
            QCoro::Task<bool> op = manager->Initialize();
            // An operation that already failed stops the walk: later managers are not created.
            if (op.isReady()) {
                if (std::exception_ptr error = errorOfFinished(std::move(op)))
                    std::rethrow_exception(error);
                operations.push_back(readyTrue());
            } else {
                operations.push_back(std::move(op));
            }
        } catch (...) {
            immediateError = std::current_exception();
            break;
        }
    }

    if (immediateError) {
        qCCritical(lcCore).noquote() << QStringLiteral("[GameInit] Initialization Error");
        qCCritical(lcCore).noquote() << errorText(immediateError);
        m_failed = true;
        raiseLoaded();
        return;
    }

    QPointer<ApplicationLoader> self(this);
    [](QPointer<ApplicationLoader> self, std::vector<QCoro::Task<bool>> ops) -> QCoro::Task<> {
        std::exception_ptr error;
        try {
            (void)co_await whenAll(std::move(ops));
        } catch (...) {
            error = std::current_exception();
        }
        if (!self)
            co_return;
        if (error) {
            qCCritical(lcCore).noquote() << QStringLiteral("[GameInit] Initialization Error");
            qCCritical(lcCore).noquote() << errorText(error);
            self->m_failed = true;
        } else {
            qCInfo(lcCore).noquote() << QStringLiteral("[GameInit] Initialization Complete");
        }
        self->raiseLoaded();
    }(self, std::move(operations));
}

} // namespace dz
