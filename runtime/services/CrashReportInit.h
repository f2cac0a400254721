#pragma once
// Switches the crash reporter on at start-up, once the client package reports its dependencies available:
// uncaught exceptions are then reported as fatal. Nothing happens inside the editor.
#include "engine/core/Component.h"

namespace resident {

class CrashReportInit : public engine::Behaviour {
protected:
    void Start() override;
};

} // namespace resident
