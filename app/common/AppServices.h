#pragma once
#include "AppOptions.h"
#include "core/ApplicationLoader.h"
#include "core/FrameLoop.h"
#include "core/Platform.h"

#include <QCoro/QCoroTask>
#include <memory>
#include <vector>

namespace dz {

// The composition root shared by the app and the CLI: builds the real platform
// services for the chosen options and the manager template list.
class AppServices {
public:
    enum class Front { App, Cli };
    AppServices(const AppOptions &options, Front front);
    ~AppServices();

    // Finishes what needs the event loop (choosing the credential backend).
    QCoro::Task<> prepare();

    const Platform &platform() const { return m_platform; }
    FrameLoop &frames() { return *m_frames; }
    const AppOptions &options() const { return m_options; }
    // Whether an audio device on the sound server was opened (the CLI opens one
    // only when it plays aloud).
    bool soundServerContacted() const;

    // The ordered manager templates of this front end.
    std::vector<ManagerTemplate> managerTemplates();

private:
    struct Impl;
    AppOptions m_options;
    Front m_front;
    std::unique_ptr<FrameLoop> m_frames;
    std::unique_ptr<Impl> d;
    Platform m_platform;
};

} // namespace dz
