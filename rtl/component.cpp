/*
 * Links each component to its owner on construction and unlinks or frees it on destruction, so
 * owned components must be allocated with new.
 */
#include "rtl/component.h"

#include <algorithm>
#include <strings.h>

namespace rtl {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_) owner_->owned_.push_back(this);
}

TComponent::~TComponent() {
    destroying_ = true;
    // Free owned components last-created first, as their creation order may
    // encode dependencies.
    while (!owned_.empty()) {
        TComponent* c = owned_.back();
        // Popped and detached before the delete, so the child's destructor does not touch this
        // list while the loop uses it.
        owned_.pop_back();
        c->owner_ = nullptr;
        delete c;
    }
    if (owner_ && !owner_->destroying_) {
        auto& v = owner_->owned_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    for (TComponent* c : owned_)
        if (strcasecmp(c->Name.c_str(), name.c_str()) == 0) return c;
    return nullptr;
}

}  // namespace rtl
