#include "platform/Component.h"

#include <algorithm>

namespace platform {

namespace {

[[noreturn]] void AssignError(const TPersistent* source, const TPersistent* dest)
{
    const auto name = [](const TPersistent* p) { return p != nullptr ? p->ClassName() : std::string("nil"); };
    throw EConvertError("Cannot assign a " + name(source) + " to a " + name(dest));
}

} // namespace

void TPersistent::Assign(TPersistent* Source)
{
    if (Source == nullptr)
        AssignError(nullptr, this);
    Source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* Dest) { AssignError(this, Dest); }

TComponent::TComponent(TComponent* AOwner)
{
    if (AOwner != nullptr)
        AOwner->Insert(this);
}

TComponent::~TComponent()
{
    for (ComponentWatch* watch = watches_; watch != nullptr; watch = watch->next_)
        watch->component_ = nullptr;
    // Last created goes first, so a component never outlives one it was
    // created after and may depend on.
    while (!components_.empty()) {
        TComponent* child = components_.back();
        Remove(child);
        delete child;
    }
    if (owner_ != nullptr)
        owner_->Remove(this);
}

ComponentWatch::~ComponentWatch()
{
    if (component_ == nullptr)
        return;
    for (ComponentWatch** link = &component_->watches_; *link != nullptr; link = &(*link)->next_) {
        if (*link == this) {
            *link = next_;
            break;
        }
    }
}

void TComponent::Insert(TComponent* child)
{
    components_.push_back(child);
    child->owner_ = this;
}

void TComponent::Remove(TComponent* child)
{
    components_.erase(std::remove(components_.begin(), components_.end(), child), components_.end());
    child->owner_ = nullptr;
}

} // namespace platform
