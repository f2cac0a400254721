#pragma once
// The wait object for one in-memory download.
#include "engine/core/Routine.h"

namespace resident {

class BaseDownloader : public engine::YieldInstruction {
public:
    bool isError() const { return _isError; }

    bool IsWaiting() override = 0;
    virtual void Dispose() {}

protected:
    bool _isError = false;
};

} // namespace resident
