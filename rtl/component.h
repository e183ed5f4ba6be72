#pragma once
// TComponent: the ownership tree every engine component and form lives in.
// An owner frees the components it owns when it is destroyed; a component
// freed first takes itself out of its owner's list.
#include <functional>
#include <string>
#include <vector>

namespace rtl {

class TComponent {
public:
    explicit TComponent(TComponent* owner = nullptr);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    int ComponentCount() const { return int(owned_.size()); }
    TComponent* Components(int i) const { return owned_.at(size_t(i)); }
    TComponent* FindComponent(const std::string& name) const;

    std::string Name;
    intptr_t Tag = 0;

private:
    TComponent* owner_ = nullptr;
    std::vector<TComponent*> owned_;
    bool destroying_ = false;
};

using TObject = TComponent;
// Events are std::function members named OnXxx with the sender first.
using TNotifyEvent = std::function<void(TObject* sender)>;

}  // namespace rtl
