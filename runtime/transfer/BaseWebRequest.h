#pragma once
// The wait object for one web transfer: a routine waits on it, then disposes it and asks IsError.
#include "engine/core/Routine.h"

#include <functional>

namespace resident {

class BaseWebRequest : public engine::YieldInstruction {
public:
    // Optional; the wait test calls it with Progress on every poll.
    std::function<void(float)> OnProgress;

    bool IsWaiting() override = 0;
    virtual bool IsError() { return _isError; }
    // From 0 to 1.
    virtual float Progress() = 0;
    virtual void Dispose() = 0;

protected:
    bool _isError = false;
};

} // namespace resident
