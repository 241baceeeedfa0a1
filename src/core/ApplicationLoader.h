#pragma once
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace dz {

class IAudioSystem;

// Event argument of OnLoaded; a fresh one for each raising.
struct OnApplicationLoadedEvent { };

// One entry of the manager template list: a name and a factory. A template
// without a factory (or whose object implements no IManager) still yields an
// object, which counts as initialised at once.
struct ManagerTemplate {
    QString name;
    std::function<QObject *()> create;
};

// The start-up object: fixes the audio output rate, creates the managers from
// the template list, starts them all at once and raises OnLoaded exactly once,
// when all have finished or at the first error.
class ApplicationLoader : public QObject {
    Q_OBJECT
public:
    static inline ApplicationLoader *Instance = nullptr;
    static constexpr int OUTPUT_SAMPLE_RATE = 44100;

    ApplicationLoader(IAudioSystem *audio, std::vector<ManagerTemplate> templates, QObject *parent = nullptr);
    ~ApplicationLoader() override;

    // Creates and initialises the managers (once).
    void Start();
    // The same, with start-up work that is not a manager (choosing the credential backend,
    // which may wait seconds for a keyring): it runs while the managers start and the splash
    // shows, instead of before them; OnLoaded waits for it as for a manager, and its failure
    // counts as one. A manager that needs its result waits for it on its own.
    void Start(QCoro::Task<> alongside);
    bool isLoaded() const { return m_loaded; }
    // Whether OnLoaded was raised because a manager failed.
    bool hasFailed() const { return m_failed; }

signals:
    void OnLoaded(dz::ApplicationLoader *sender, dz::OnApplicationLoadedEvent event);

private:
    void InitManagers(std::optional<QCoro::Task<>> alongside);
    void raiseLoaded();

    std::vector<ManagerTemplate> m_templates;
    bool m_started = false;
    bool m_loaded = false;
    bool m_failed = false;
};

} // namespace dz

Q_DECLARE_METATYPE(dz::OnApplicationLoadedEvent)
