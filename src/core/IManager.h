#pragma once
#include <QCoro/QCoroTask>
#include <QObject>

namespace dz {

// The contract of every manager. Initialize() starts the manager; the task
// yields one bool, or fails (throws) with an error.
class IManager {
public:
    virtual ~IManager() = default;
    virtual QCoro::Task<bool> Initialize() = 0;
};

// Singleton rule: each class keeps its live object in a static Instance; a
// newer object destroys an older live one at once, before it goes on.
// Call from the start of the new object's Initialize (or constructor for the
// loader); call releaseSingletonPlace from the destructor.
template<typename T>
void takeSingletonPlace(T *&instance, T *self)
{
    if (instance && instance != self) {
        T *older = instance;
        instance = nullptr;
        delete older;
    }
    instance = self;
}

template<typename T>
void releaseSingletonPlace(T *&instance, T *self)
{
    if (instance == self)
        instance = nullptr;
}

} // namespace dz

#define DZ_IMANAGER_IID "org.duzuzuda.IManager"
Q_DECLARE_INTERFACE(dz::IManager, DZ_IMANAGER_IID)
