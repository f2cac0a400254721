#pragma once
// The house ads: shown when no network ad is ready.
#include "runtime/services/AdsType.h"

#include <functional>
#include <string_view>

namespace resident {

class VitialManager {
public:
    static constexpr std::string_view TemplateName = "vitialCanvas";

    // Shows a house ad for the request, or answers false with a show-failed event of the requested type.
    static void CreateVitialAd(AdsType type, std::function<void(bool)> callBack);
};

} // namespace resident
