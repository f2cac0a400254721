#pragma once
// The kinds of ads a show request asks for, and the state of one network ad unit.
namespace resident {

enum class AdsType { INTERSTITIAL = 0, REWARDED = 1, BANNER = 2 };

enum class AdsStatus { Wait = 0, Ready = 1, Fail = 2 };

} // namespace resident
