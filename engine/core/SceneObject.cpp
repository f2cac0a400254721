/*
 * Keeps the scene tree: creates, finds, moves, activates and destroys objects and drives their
 * components' hooks. The tree holds each object by shared_ptr in one list, its parent's children
 * or one of the engine's two root lists, and Siblings picks that list from parent_ and
 * persistent_. A change of effective activity goes through PropagateActivity, which wakes
 * components that have not been awake yet and refreshes behaviours. Hooks can change the tree
 * while it is being walked, so the methods that call them iterate over copies.
 */
#include "engine/core/SceneObject.h"

#include "engine/core/Engine.h"
#include "engine/core/Guarded.h"
#include "engine/core/Log.h"

#include <algorithm>

namespace engine {
namespace {

// Cuts the first segment off path in place: "a/b/c" returns "a" and leaves "b/c". The last segment
// leaves path empty, and a leading slash gives an empty segment.
std::string_view NextSegment(std::string_view& path) {
    auto slash = path.find('/');
    std::string_view head = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    return head;
}

// Depth first, parent before children. An inactive object hides its whole subtree, so when called
// on a root, whatever it finds is active in the hierarchy.
SceneObject* FindActiveByName(SceneObject* object, std::string_view name) {
    if (!object->activeSelf())
        return nullptr;
    if (object->name() == name)
        return object;
    for (std::size_t i = 0; i < object->childCount(); ++i)
        if (auto* found = FindActiveByName(object->GetChild(i), name))
            return found;
    return nullptr;
}

} // namespace

SceneObject::SceneObject(std::string name) : name_(std::move(name)) {}

SceneObject* SceneObject::Create(std::string name, SceneObject* parent) {
    auto object = std::make_shared<SceneObject>(std::move(name));
    SceneObject* raw = object.get();
    auto transform = std::make_shared<Transform>();
    transform->owner_ = raw;
    raw->transform_ = transform.get();
    // The transform must be the first component: ReplaceTransform overwrites slot 0.
    raw->components_.push_back(std::move(transform));
    raw->parent_ = parent;
    if (parent) {
        raw->persistent_ = false;
        parent->children_.push_back(std::move(object));
    } else {
        Engine::Current().RootList(false).push_back(std::move(object));
    }
    // Marked directly, without a call to Awake. Under an inactive parent it stays false until
    // PropagateActivity wakes it.
    raw->transform_->awoken_ = raw->activeInHierarchy();
    return raw;
}

SceneObject* SceneObject::Find(std::string_view nameOrPath) {
    auto roots = Engine::Current().Roots();
    if (nameOrPath.find('/') == std::string_view::npos) {
        for (auto* root : roots)
            if (auto* found = FindActiveByName(root, nameOrPath))
                return found;
        return nullptr;
    }
    bool anchored = nameOrPath.front() == '/';
    std::string_view rest = anchored ? nameOrPath.substr(1) : nameOrPath;
    std::string_view first = NextSegment(rest);
    for (auto* root : roots) {
        // "/A/B" accepts only a root named A, while "A/B" starts from the first active A in each
        // root's tree.
        SceneObject* start = anchored ? (root->name() == first ? root : nullptr) : FindActiveByName(root, first);
        if (!start)
            continue;
        SceneObject* found = rest.empty() ? start : start->FindChild(rest);
        // FindChild ignores activity, so the result is tested here; an inactive match moves the
        // search on to the next root.
        if (found && found->activeInHierarchy())
            return found;
    }
    return nullptr;
}

bool SceneObject::activeInHierarchy() const {
    for (const SceneObject* o = this; o; o = o->parent_)
        if (!o->activeSelf_)
            return false;
    return true;
}

void SceneObject::SetActive(bool active) {
    if (activeSelf_ == active)
        return;
    // Under an inactive ancestor both answers are false: the flag is stored, no hook runs, and it
    // takes effect once the ancestors are active.
    bool before = activeInHierarchy();
    activeSelf_ = active;
    if (before != activeInHierarchy())
        PropagateActivity();
}

void SceneObject::CollectSubtree(std::vector<SceneObject*>& out) {
    out.push_back(this);
    for (auto& c : children_)
        c->CollectSubtree(out);
}

void SceneObject::PropagateActivity() {
    // Hooks may change the hierarchy; work on a snapshot kept alive for the duration.
    std::vector<SceneObject*> subtree;
    CollectSubtree(subtree);
    std::vector<std::shared_ptr<Object>> keep;
    for (auto* o : subtree)
        keep.push_back(o->shared_from_this());
    for (auto* o : subtree) {
        // Asked anew for each object, since hooks of an earlier one may have switched it.
        bool active = o->activeInHierarchy();
        auto components = o->components_;
        for (auto& c : components) {
            if (c->IsDestroying())
                continue;
            if (active && !c->awoken_) {
                // Set before the call, so that an Awake which changes activity again does not get
                // this component woken twice.
                c->awoken_ = true;
                c->Awake();
            }
            if (auto* b = dynamic_cast<Behaviour*>(c.get()))
                b->Refresh(!active);
        }
    }
}

void SceneObject::Attach(std::shared_ptr<Component> component) {
    component->owner_ = this;
    Component* c = component.get();
    components_.push_back(std::move(component));
    auto* behaviour = dynamic_cast<Behaviour*>(c);
    // Registered even when the object is inactive, and before Awake runs.
    if (behaviour)
        Engine::Current().RegisterBehaviour(behaviour);
    if (!activeInHierarchy())
        return; // wakes on activation
    c->awoken_ = true;
    c->Awake();
    if (behaviour)
        behaviour->Refresh(false);
}

// Swaps the transform while keeping the local pose and the awoken state, so Awake is not called
// for the new one. The values must be copied before slot 0 is overwritten, which drops the list's
// hold on the old transform.
void SceneObject::ReplaceTransform(std::shared_ptr<Transform> t) {
    t->owner_ = this;
    t->localPosition_ = transform_->localPosition_;
    t->localRotation_ = transform_->localRotation_;
    t->localScale_ = transform_->localScale_;
    t->awoken_ = transform_->awoken_;
    transform_ = t.get();
    components_[0] = std::move(t);
}

void SceneObject::RemoveComponent(Component* component) {
    std::erase_if(components_, [component](auto& c) { return c.get() == component; });
}

// The answer depends on parent_ and persistent_, so a caller moving the object must ask before
// changing either.
std::vector<std::shared_ptr<SceneObject>>& SceneObject::Siblings() const {
    return parent_ ? parent_->children_ : Engine::Current().RootList(persistent_);
}

void SceneObject::SetParent(SceneObject* newParent, bool worldPositionStays) {
    // The walk starts at newParent itself, so making an object its own parent is refused too.
    for (SceneObject* p = newParent; p; p = p->parent_)
        if (p == this) {
            Log::Error("SetParent: " + name_ + " cannot become a child of its own descendant");
            return;
        }
    // World values and activity are read while the old parent still applies; after the move they
    // would be computed from the new one.
    Vector3 worldPos = transform_->position();
    Quaternion worldRot = transform_->rotation();
    Vector3 worldScale = transform_->lossyScale();
    bool wasActive = activeInHierarchy();

    auto& from = Siblings();
    auto it = std::find_if(from.begin(), from.end(), [this](auto& s) { return s.get() == this; });
    // Taking the pointer out first keeps the object alive while its list entry is erased.
    std::shared_ptr<SceneObject> self = std::move(*it);
    from.erase(it);
    parent_ = newParent;
    if (newParent) {
        // Cleared for good: a persistent root put under a parent and later detached lands in the
        // ordinary scene list.
        persistent_ = false;
        newParent->children_.push_back(std::move(self));
    } else {
        Engine::Current().RootList(persistent_).push_back(std::move(self));
    }

    if (worldPositionStays) {
        transform_->SetPosition(worldPos);
        transform_->SetRotation(worldRot);
        Transform* up = transform_->parent();
        transform_->localScale_ = up ? Vector3::InverseScale(worldScale, up->lossyScale()) : worldScale;
    }
    if (wasActive != activeInHierarchy())
        PropagateActivity();
}

// Matches direct children only, one level per segment, taking the first of equal names and
// inactive ones too. Empty segments are skipped, so "a//b" equals "a/b", and an empty path returns
// the object itself.
SceneObject* SceneObject::FindChild(std::string_view path) const {
    const SceneObject* at = this;
    while (!path.empty() && at) {
        std::string_view name = NextSegment(path);
        if (name.empty())
            continue;
        const SceneObject* next = nullptr;
        for (auto& c : at->children_)
            if (c->name_ == name) {
                next = c.get();
                break;
            }
        at = next;
    }
    return const_cast<SceneObject*>(at);
}

int SceneObject::GetSiblingIndex() const {
    auto& list = Siblings();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == this)
            return static_cast<int>(i);
    return -1;
}

void SceneObject::SetSiblingIndex(int index) {
    auto& list = Siblings();
    int from = GetSiblingIndex();
    // Out-of-range indices go to the nearest end: among four siblings, 9 becomes 3 and -2 becomes
    // 0.
    int to = std::clamp(index, 0, static_cast<int>(list.size()) - 1);
    if (from < 0 || from == to)
        return;
    auto self = std::move(list[static_cast<std::size_t>(from)]);
    list.erase(list.begin() + from);
    // The index counts after the removal: moving A to 2 in A B C D leaves B C D, then gives B C A
    // D.
    list.insert(list.begin() + to, std::move(self));
}

void SceneObject::SendMessage(const std::string& name, const std::any& argument) {
    if (!activeInHierarchy())
        return;
    auto components = components_; // handlers may add or remove components
    // The test runs just before each delivery, so a component marked for destruction by an earlier
    // handler gets no message.
    for (auto& c : components)
        if (!c->IsDestroying())
            c->ReceiveMessage(name, argument);
}

// Moves the whole tree this object belongs to, not just the object. Only the root's flag is set,
// which is why persistent() climbs to the root.
void SceneObject::DontDestroyOnLoad() {
    SceneObject* root = this;
    while (root->parent_)
        root = root->parent_;
    if (root->persistent_)
        return;
    auto& scene = Engine::Current().RootList(false);
    auto it = std::find_if(scene.begin(), scene.end(), [root](auto& s) { return s.get() == root; });
    if (it == scene.end())
        return;
    auto self = std::move(*it);
    scene.erase(it);
    root->persistent_ = true;
    Engine::Current().RootList(true).push_back(std::move(self));
}

bool SceneObject::persistent() const {
    const SceneObject* root = this;
    while (root->parent_)
        root = root->parent_;
    return root->persistent_;
}

void SceneObject::DestroyNow() {
    // Keeps this object alive until the method returns, even after its list entry is gone.
    auto self = shared_from_this();
    std::vector<SceneObject*> subtree;
    CollectSubtree(subtree);
    std::vector<std::shared_ptr<Component>> components;
    for (auto* o : subtree) {
        o->destroying_ = true;
        for (auto& c : o->components_)
            components.push_back(c);
    }
    // Every behaviour is refreshed before the first OnDestroy runs, so by then all collected
    // components are marked as destroying.
    for (auto& c : components) {
        c->destroying_ = true;
        if (auto* b = dynamic_cast<Behaviour*>(c.get()))
            b->Refresh(true);
    }
    // Components that were never woken get no OnDestroy.
    for (auto& c : components)
        if (c->awoken_)
            Guarded([&] { c->OnDestroy(); }); // the object goes whatever its code does
    components.clear();
    // Looked up only after the hooks, which may have moved the object to another list. If it has
    // already left the list, the erase does nothing.
    auto& list = Siblings();
    std::erase_if(list, [this](auto& s) { return s.get() == this; });
}

} // namespace engine
