/*
 * Drives the launch screen from the first movement of the progress bar to the creation of the next
 * page. Opening reads the configuration and starts InitGame, whose completion runs StartLoading;
 * that leads, through InitSubApp except on iOS, to StartTimeOut, which launches at once or arms a
 * deadline and calls InitLoad. A finished, failed or skipped update, or the deadline, fills the
 * bar, and the bar's completion runs StartLaunch. The stages share the hot update's listener
 * slots, so each one sets its own before it starts work there.
 */
#include "runtime/launch/LaunchPageManager.h"

#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/Resources.h"
#include "engine/bundle/TemplateAsset.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/io/Prefs.h"
#include "engine/media/AudioClip.h"
#include "engine/net/UrlReader.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "runtime/assets/AssetBundleManager.h"
#include "runtime/assets/SQLite.h"
#include "runtime/config/AppConst.h"
#include "runtime/hotupdate/HotUpdateAndDownload.h"
#include "runtime/kit/AudioManager.h"
#include "runtime/launch/LaunchSignals.h"
#include "runtime/launch/PolicyGate.h"
#include "runtime/platform/InterfaceManager.h"
#include "runtime/platform/Util.h"
#include "runtime/services/AnalyticsManager.h"
#include "runtime/services/SDKManager.h"

namespace resident {
namespace {

// Event names and their parameters.
constexpr const char* kAttPopup = "att_popup";
constexpr const char* kChoice = "choice";
constexpr const char* kUnzipFinish = "unzip_finish";
constexpr const char* kLoadingFinish = "resource_loading_finish";
constexpr const char* kTimeSpent = "time_spent";
constexpr const char* kUnzip = "unzip";
constexpr const char* kNetworkStatus = "api_network_status";
constexpr const char* kUpdateStatus = "update_status";
// The preference the hot update writes and the event parameter of the same name.
constexpr const char* kMainAppTxt = HotUpdateAndDownload::kMainAppTxtKey;

// Values of need_update, update_status, "mainapptxt" and the event parameters.
constexpr const char* kNone = "none";
constexpr const char* kYes = "yes";
constexpr const char* kNo = "no";
constexpr const char* kSuccess = "success";
constexpr const char* kFailed = "failed";
constexpr const char* kTimeout = "timeout";

constexpr const char* kConfigFile = "config.json";
constexpr const char* kNextPageBundle = "mainapp/mainapp_subscription.bndl";
constexpr const char* kNextPageTemplate = "NextPage";

// Progress targets and animation times.
constexpr float kOpenTarget = 0.2f, kOpenTime = 0.5f;
constexpr float kExtractedTarget = 0.4f, kExtractedTime = 0.1f;
constexpr float kSubAppBase = 0.4f, kSubAppSpan = 0.2f, kSubAppTime = 0.15f;
constexpr float kUpdateBase = 0.6f, kUpdateSpan = 0.2f, kUpdateTime = 0.1f;
constexpr float kFinishTime = 0.1f, kSkippedTime = 0.5f;
constexpr double kAfterExtraction = 0.1, kAfterLoader = 0.5, kGatePoll = 0.1;

std::int64_t NowMillis() {
    return engine::Engine::Current().GetClock().UtcMillis();
}

double SteadyNow() {
    return engine::Engine::Current().GetClock().SteadySeconds();
}

// Nothing further happens on screen: the program running the launch is told, and the warning is written
// whatever the bundle manager's debug setting.
void NextPageFailed(const std::string& what) {
    engine::Log::Warning(std::string("LaunchPageManager: the next page's bundle ") + kNextPageBundle + " " + what);
    LaunchSignals::Current().nextPageFailed = true;
}

std::string MainApp() {
    return std::string(HotUpdateAndDownload::MAINAPP);
}

void ClearCallbacks(HotUpdateAndDownload& hot) {
    hot.OnProgress = nullptr;
    hot.OnComplete = nullptr;
    hot.OnNoUpdate = nullptr;
    hot.OnFail = nullptr;
}

// The tracking-consent answer as the event reports it.
const char* AttChoice(int status) {
    // ReportTrackingConsent lets only positive values through, so "other" stands for 1 and for
    // anything above 3.
    if (status == 2)
        return kNo;
    if (status == 3)
        return kYes;
    return "other";
}

} // namespace

// Callbacks handed to the hot update and the tweens hold the page through a Ref and do nothing once it is
// gone. A callback that clears or replaces the hot update's listeners destroys itself on the way, so it
// copies what it needs into locals first.

void LaunchPageManager::Configure(const engine::TemplateSettings& settings) {
    // The objects' components may not exist yet: a template adds them parent first.
    progressObject_ = settings.GetObject("progress");
    cursorObject_ = settings.GetObject("cursor");
    loadDll = settings.GetObject("loadDll");
    auto& resources = engine::Resources::Current();
    if (auto name = settings.GetString("policygate"); !name.empty())
        policygate = resources.Load<engine::TemplateAsset>(name);
    if (auto name = settings.GetString("bgm"); !name.empty())
        bgm = resources.Load<engine::AudioClip>(name);
}

// Turns the object references kept by Configure into components. A component that is already set
// stays.
void LaunchPageManager::Awake() {
    if (auto* object = progressObject_.Get(); object && !progress)
        progress = object->GetComponent<engine::Image>();
    if (auto* object = cursorObject_.Get(); object && !cursor)
        cursor = object->GetComponent<engine::RectTransform>();
}

void LaunchPageManager::Start() {
    if (!progress)
        engine::Log::Error("LaunchPageManager: no progress image");
    LaunchSignals::Current().progress = progress;
    StartRoutine(Opening());
}

void LaunchPageManager::OnDestroy() {
    // The deadline's callback holds a bare this, unlike the Ref used by the other callbacks, so
    // the deadline must go when the page does.
    timer.reset();
}

void LaunchPageManager::SetProgress(float pst, float time, std::function<void()> OnComplete) {
    if (auto* image = progress.Get()) {
        // The running movement is ended first; otherwise two tweens would write the same fill
        // amount. The new one starts from the current fill, so a change of target does not make
        // the bar jump back.
        engine::Tweens::Kill(image);
        auto tween = engine::Tweens::To<float>(
            image, [image] { return image->fillAmount(); }, [image](float v) { image->SetFillAmount(v); }, pst, time);
        if (OnComplete)
            tween.OnComplete(std::move(OnComplete));
    }
    if (auto* rect = cursor.Get()) {
        engine::Tweens::Kill(rect);
        // The cursor follows the bar along x, from 0 for an empty bar to kCursorTravel for a full
        // one. The y is read again at each step and so stays as it is.
        engine::Tweens::To<float>(
            rect, [rect] { return rect->anchoredPosition().x; },
            [rect](float x) {
                rect->SetAnchoredPosition({x, rect->anchoredPosition().y});
            },
            pst * kCursorTravel, time);
    }
}

std::function<void()> LaunchPageManager::LaunchWhenDone() {
    return [self = engine::Ref<LaunchPageManager>(this)] {
        if (auto* page = self.Get())
            page->StartRoutine(page->StartLaunch());
    };
}

void LaunchPageManager::ReportTrackingConsent(int status) {
    // A status of 0 or below is neither sent nor marked, so a later launch can still report an
    // answer. The mark sits in the preferences, which limits the event to one across launches.
    if (status <= 0 || engine::Prefs::GetInt(kIsPopAtt) != 0)
        return;
    engine::Prefs::SetInt(kIsPopAtt, 1);
    AnalyticsManager::SendEvent(kAttPopup, AnalyticsManager::Params{{kChoice, AttChoice(status)}}, false);
}

engine::Routine LaunchPageManager::Opening() {
    ReportTrackingConsent(InterfaceManager::isPopAtt());
    SDKManager::Instance().Init();
    SetProgress(kOpenTarget, kOpenTime, nullptr);
    engine::UrlReader request(SDKManager::streamingAssetsPath() + kConfigFile);
    co_await request;

    // A failed read is only logged; the launch goes on with the configuration as it stands.
    if (!request.error().empty())
        engine::Log::Error("config.json error");
    else
        AppConst::SetConfig(request.text());
    SDKManager::Instance().exception.Init();
    // The gate is shown only when isInCN holds and no agreement is stored. kIsPopPP is written on
    // both branches because preferences outlive the run: a 1 left from an earlier launch would
    // hold StartLaunch in its waiting loop. Loading goes on behind the open gate; only the next
    // page waits for it.
    if (!InterfaceManager::isInCN() || engine::Prefs::GetInt(PolicyGate::kAgreed) != 0) {
        engine::Prefs::SetInt(PolicyGate::kIsPopPP, 0);
    } else {
        engine::Prefs::SetInt(PolicyGate::kIsPopPP, 1);
        ShowPolicyGate();
    }
    AudioManager::Instance()->PlayBgMusic(bgm, true);
    auto* hot = HotUpdateAndDownload::Instance();
    // Set before InitGame, whose completion arrives through this slot.
    hot->OnComplete = [self = engine::Ref<LaunchPageManager>(this)](const std::string&) {
        auto page = self;
        engine::Log::Info("======Enter Game========");
        HotUpdateAndDownload::Instance()->OnComplete = nullptr;
        if (auto* p = page.Get())
            p->StartRoutine(p->StartLoading());
    };
    // The store keeps the wall-clock start for the game; the budget is measured on the monotonic clock, which
    // neither a moved wall clock nor a refused write can upset.
    SQLiteExtension::SQLite::Instance().SetValue(Util::MainTable, kStartTime, NowMillis());
    // The time budget counts from here, so the wait for config.json above is not part of it.
    startSeconds_ = SteadyNow();
    hot->InitGame();
}

std::int64_t LaunchPageManager::SecondsSinceStart() const {
    return static_cast<std::int64_t>(SteadyNow() - startSeconds_); // whole seconds, the fraction dropped
}

void LaunchPageManager::ShowPolicyGate() {
    if (!policygate || !policygate->Instantiate())
        engine::Log::Error("LaunchPageManager: no privacy gate template");
}

engine::Routine LaunchPageManager::StartLoading() {
    SetProgress(kExtractedTarget, kExtractedTime, nullptr);
    co_await engine::WaitForSeconds{kAfterExtraction};
    // On iOS the sub-app copy is skipped and the bar goes from 0.4 straight to the update's range.
    if (engine::Application::Current().platform() == engine::Platform::IOS)
        StartTimeOut();
    else
        InitSubApp();
}

void LaunchPageManager::InitSubApp() {
    auto* hot = HotUpdateAndDownload::Instance();
    engine::Ref<LaunchPageManager> self(this);
    hot->OnProgress = [self](float p) {
        if (auto* page = self.Get())
            page->SetProgress(kSubAppBase + kSubAppSpan * p, kSubAppTime, nullptr);
    };
    // StartTimeOut can reach InitLoad, which assigns a new OnComplete while this one is still
    // running; hence the local copy of the Ref.
    hot->OnComplete = [self](const std::string&) {
        auto page = self;
        engine::Log::Info("Copy Sub Finish");
        if (auto* p = page.Get())
            p->StartTimeOut();
    };
    hot->InitSubApp();
}

// Extraction and update share one budget of timeOut seconds. With a timeOut of 30 and 12 seconds
// spent, the deadline gets the remaining 18; with 30 or more spent, the update is not tried and
// the launch follows at once.
void LaunchPageManager::StartTimeOut() {
    currentTicks = NowMillis();
    unzipTime = SecondsSinceStart();
    AnalyticsManager::SendEvent(kUnzipFinish, AnalyticsManager::Params{{kTimeSpent, std::to_string(unzipTime)}}, false);
    if (unzipTime >= AppConst::timeOut()) {
        StartRoutine(StartLaunch());
        return;
    }
    timer = std::make_unique<engine::Deadline>();
    engine::Log::Info("^^^Start Timer 30s");
    // Armed before InitLoad so that the deadline covers the update from its first step.
    timer->Start(static_cast<double>(AppConst::timeOut() - unzipTime), [this] { TimerUp(); });
    InitLoad();
}

void LaunchPageManager::InitLoad() {
    // Either condition alone skips the update. The cleared flag makes LoadingFinishParams end its
    // list at the network status.
    if (!InterfaceManager::netAvailable() || !AppConst::UpdateMode()) {
        engine::Log::Info("Network is not OK");
        isNetAvailable = false;
        SetProgress(1, kSkippedTime, LaunchWhenDone());
        return;
    }
    engine::Log::Info("Network is OK");
    auto* hot = HotUpdateAndDownload::Instance();
    engine::Ref<LaunchPageManager> self(this);
    hot->OnProgress = [self](float p) {
        if (auto* page = self.Get())
            page->SetProgress(kUpdateBase + kUpdateSpan * p, kUpdateTime, nullptr);
    };
    // A finished pass is followed by another UpdateGame with the same arguments. The listeners
    // stay in place, so passes repeat until one reports that there is no update or fails, or until
    // the deadline cancels the download.
    hot->OnComplete = [self](const std::string&) {
        auto* page = self.Get();
        if (!page)
            return;
        page->need_update = kYes;
        HotUpdateAndDownload::Instance()->UpdateGame(MainApp(), -1);
    };
    hot->OnNoUpdate = [self] {
        auto page = self;
        ClearCallbacks(*HotUpdateAndDownload::Instance());
        engine::Log::Info("MainAppLauch 更新完成");
        auto* p = page.Get();
        if (!p)
            return;
        // A "yes" from an earlier pass is kept: the last pass finds nothing new precisely because
        // the ones before it brought the update. Only a first pass without an update gives "no".
        if (p->need_update != kYes)
            p->need_update = kNo;
        p->SetProgress(1, kFinishTime, p->LaunchWhenDone());
    };
    hot->OnFail = [self](const std::string&) {
        auto page = self;
        auto* controller = HotUpdateAndDownload::Instance();
        // The listeners are cleared before the cancel, so nothing it may report can come back to
        // them.
        ClearCallbacks(*controller);
        controller->CancelDownload();
        engine::Log::Info("MainAppLauch 更新失败");
        auto* p = page.Get();
        if (!p)
            return;
        p->SetProgress(1, kFinishTime, p->LaunchWhenDone());
        p->update_status = kFailed;
        p->need_update = kYes;
    };
    engine::Prefs::SetString(kNeedUpdate, kNone);
    // Held back while the update runs; StartLaunch sets it to true again once the next page has
    // been requested.
    SDKManager::Instance().canDownloadZeph = false;
    hot->UpdateGame(MainApp(), -1);
}

void LaunchPageManager::TimerUp() {
    engine::Log::Info("^^^timer up");
    if (auto* image = progress.Get())
        engine::Tweens::Kill(image);
    // From here on LoadingFinishParams reports an unfinished main app, or a needed update, as
    // "timeout" instead of its stored status.
    isTimeUp = true;
    // The download is cancelled only when the bar has reached its end, 0.1 seconds later, and the
    // launch follows in the same callback.
    SetProgress(1, kFinishTime, [self = engine::Ref<LaunchPageManager>(this)] {
        auto* page = self.Get();
        if (!page)
            return;
        page->need_update = kYes;
        HotUpdateAndDownload::Instance()->CancelDownload();
        engine::Log::Info("^^^DelayShow1-5:");
        page->StartRoutine(page->StartLaunch());
    });
}

// Builds the parameters stage by stage and returns at the first stage that did not succeed, so the
// length of the list shows how far loading came. With a timeOut of 30 and an unzipTime of 34 it
// holds just unzip "timeout" and time_spent "34".
std::vector<std::pair<std::string, std::string>> LaunchPageManager::LoadingFinishParams() {
    AnalyticsManager::Params params;
    if (AppConst::timeOut() < unzipTime) {
        params = {{kUnzip, kTimeout}, {kTimeSpent, std::to_string(unzipTime)}};
        return params;
    }
    const std::int64_t spent = SecondsSinceStart();
    params = {{kUnzip, kSuccess}, {kTimeSpent, std::to_string(spent)}};
    engine::Log::Info("^^^Spend Timer:" + std::to_string(spent));
    if (!isNetAvailable) {
        params.emplace_back(kNetworkStatus, "unavailable");
        return params;
    }
    params.emplace_back(kNetworkStatus, "available");
    // A preference that was never written counts as failed.
    const std::string mainapptxt = engine::Prefs::GetString(kMainAppTxt, kFailed);
    if (mainapptxt != kSuccess) {
        params.emplace_back(kMainAppTxt, isTimeUp ? kTimeout : mainapptxt);
        return params;
    }
    params.emplace_back(kMainAppTxt, mainapptxt);
    // A need_update that is neither "yes" nor "no" adds no parameter.
    if (need_update == kNo) {
        params.emplace_back(kNeedUpdate, kNo);
    } else if (need_update == kYes) {
        params.emplace_back(kNeedUpdate, kYes);
        params.emplace_back(kUpdateStatus, isTimeUp ? kTimeout : update_status);
    }
    return params;
}

engine::Routine LaunchPageManager::StartLaunch() {
    // Stopped first so that the deadline cannot start a second launch. There is no timer when
    // extraction alone used up the budget.
    if (timer)
        timer->Stop();
    engine::Log::Info("^^^Stop Timer");
    AnalyticsManager::SendEvent(kLoadingFinish, LoadingFinishParams(), false);
    co_await engine::EndOfFrame{};
    co_await engine::EndOfFrame{};
    // Comes before CreateNextPage, which loads the next page's bundle through the same manager.
    AssetBundleManager::Instance()->DisposeAll();
    if (auto* loader = loadDll.Get())
        loader->SetActive(true);
    co_await engine::WaitForSeconds{kAfterLoader};
    // Waits for as long as the preference is 1, looking again every 0.1 seconds. Opening wrote 0
    // when no gate was needed, and the loop is then passed at once.
    while (engine::Prefs::GetInt(PolicyGate::kIsPopPP) == 1)
        co_await engine::WaitForSeconds{kGatePoll};
    CreateNextPage();
    SDKManager::Instance().canDownloadZeph = true;
    if (engine::Application::Current().platform() == engine::Platform::Android)
        InterfaceManager::checkVersion();
}

// Neither callback captures the page, so the outcome is handled even if the page is gone by then.
// A missing bundle, a missing template and a failed instantiation all end in NextPageFailed, which
// sets the failure signal.
void LaunchPageManager::CreateNextPage() {
    AssetBundleManager::Instance()->LoadAsset(
        kNextPageBundle,
        [](const std::shared_ptr<engine::AssetBundle>& bundle) {
            auto page = bundle ? bundle->LoadAsset<engine::TemplateAsset>(kNextPageTemplate) : nullptr;
            // The launch's music ends with the launch: the next page brings its own sounds.
            if (page && AudioManager::IsInited())
                AudioManager::Instance()->StopBgMusic();
            auto* created = page ? page->Instantiate() : nullptr;
            if (!created)
                return NextPageFailed(std::string("gave no page from its template ") + kNextPageTemplate);
            auto& signals = LaunchSignals::Current();
            // Set before the event is raised, so its listeners already find the launch marked as
            // done.
            signals.nextPageDone = true;
            signals.nextPageCreated.Raise(*created);
        },
        [] { NextPageFailed("did not load"); });
}

} // namespace resident
