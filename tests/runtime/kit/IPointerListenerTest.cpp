/*
 * Sends injected pointer input through a UI frame and checks which of a button's handler lists
 * run, in what order and with which arguments. The fixture gives the canvas a raycaster and the
 * button an image, so that the pointer has something to hit. Handlers append to one log that is
 * compared whole, and the handle returned on adding a handler takes it off again.
 */
#include "runtime/kit/IPointerListener.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Image.h"
#include "tests/common/EngineFixture.h"

#include <string>
#include <vector>

using namespace engine;
using resident::IPointerListener;

namespace {

class IPointerListenerTest : public testing_support::EngineTest {
protected:
    IPointerListenerTest() {
        auto* canvas = SceneObject::Create("Canvas");
        canvas->AddComponent<Canvas>();
        canvas->AddComponent<GraphicRaycaster>();
        button = SceneObject::Create("Button", canvas);
        button->AddComponent<Image>();
        button->transform().SetPosition({200, 200, 0});
    }
    SceneObject* button;
};

TEST_F(IPointerListenerTest, GetAddsOneListenerOnly) {
    IPointerListener* first = IPointerListener::Get(*button);
    EXPECT_EQ(IPointerListener::Get(*button), first);
    EXPECT_EQ(button->GetComponents<IPointerListener>().size(), 1u);
}

TEST_F(IPointerListenerTest, ListsAreCalledWithTheOwnObjectAndTheEvent) {
    auto* listener = IPointerListener::Get(*button);
    std::vector<std::string> got;
    // Builds a handler that logs its name with the event's x cut to a whole number, so a press at
    // 200 reads "down@200".
    auto note = [&](const char* what) {
        return [&got, what, this](SceneObject* go, PointerEventData& e) {
            EXPECT_EQ(go, button);
            got.push_back(std::string(what) + "@" + std::to_string(static_cast<int>(e.position.x)));
        };
    };
    listener->OnClick.Add(note("click"));
    listener->OnDown.Add(note("down"));
    listener->OnEnter.Add(note("enter"));
    listener->OnExit.Add(note("exit"));
    listener->OnUp.Add(note("up"));
    HandlerId dragging = listener->OnDragging.Add(note("drag"));

    auto& events = EventSystem::Current();
    // The move of 15 raises a drag, yet the release still counts as a click; enter comes before
    // down, and exit after click.
    events.InjectPointerDown({200, 200});
    events.InjectPointerMove({215, 200});
    events.InjectPointerUp({215, 200});
    eng().RunFrame();
    EXPECT_EQ(got, (std::vector<std::string>{"enter@200", "down@200", "drag@215", "up@215", "click@215", "exit@215"}));

    // Without handlers a list is skipped; removing one never added changes nothing.
    got.clear();
    // A handle removes its handler once and the repeat returns false. The second pass then logs
    // the same entries without the drag.
    EXPECT_TRUE(listener->OnDragging.Remove(dragging));
    EXPECT_FALSE(listener->OnDragging.Remove(dragging));
    EXPECT_FALSE(listener->OnClick.Remove(12345));
    EXPECT_EQ(listener->OnClick.Count(), 1u);
    events.InjectPointerDown({200, 200});
    events.InjectPointerMove({215, 200});
    events.InjectPointerUp({215, 200});
    eng().RunFrame();
    EXPECT_EQ(got, (std::vector<std::string>{"enter@200", "down@200", "up@215", "click@215", "exit@215"}));
}

} // namespace
