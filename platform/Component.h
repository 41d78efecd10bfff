#pragma once
// Component base: objects with an owner that destroys what it owns, and
// persistent assignment that refuses unrelated classes with a typed error.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// Raised by Assign/AssignTo between classes that cannot copy each other.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised by a floating-point or integer division by zero that the platform
// would otherwise turn into a crash or an infinity.
class EZeroDivide : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TObject {
public:
    virtual ~TObject() = default;
    // Class name as shown in error messages, e.g. "TMidiArray".
    virtual std::string ClassName() const { return "TObject"; }
};

// A callback that takes only its sender; an empty one is skipped.
using TNotifyEvent = std::function<void(TObject* Sender)>;

class TPersistent : public TObject {
public:
    std::string ClassName() const override { return "TPersistent"; }

    // Copies Source into this object. The base asks Source to assign itself
    // through its AssignTo; with no source it raises EConvertError.
    virtual void Assign(TPersistent* Source);

    // Copies this object into Dest. The base raises EConvertError: a class
    // that knows how to copy itself into another overrides this.
    virtual void AssignTo(TPersistent* Dest);
};

class ComponentWatch;

class TComponent : public TPersistent {
public:
    // Registers with AOwner (may be null), which then destroys this component
    // when it is destroyed itself.
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    std::string ClassName() const override { return "TComponent"; }

    TComponent* Owner() const { return owner_; }
    const std::vector<TComponent*>& Components() const { return components_; }

    std::string Name;
    // Free integer for the component's user, as every component carries.
    int32_t Tag = 0;

private:
    friend class ComponentWatch;
    void Insert(TComponent* child);
    void Remove(TComponent* child);

    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;
    ComponentWatch* watches_ = nullptr;
};

// Tells code that calls out to handlers whether the component it works on
// was destroyed meanwhile, so it touches nothing more. Watches nest.
class ComponentWatch {
public:
    explicit ComponentWatch(TComponent& component) : component_(&component), next_(component.watches_)
    {
        component.watches_ = this;
    }
    ~ComponentWatch();
    ComponentWatch(const ComponentWatch&) = delete;
    ComponentWatch& operator=(const ComponentWatch&) = delete;

    bool Gone() const { return component_ == nullptr; }

private:
    friend class TComponent;
    TComponent* component_;
    ComponentWatch* next_;
};

} // namespace platform
