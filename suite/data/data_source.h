#pragma once
// TDataSource: what a grid or a data-aware control binds to. It tells its
// watchers when the dataset moved to another record or changed a field
// (OnDataChange, with the field or null) and when its state changed
// (OnStateChange); while the dataset's controls are disabled it stays
// silent. A detail dataset whose MasterSource it is follows it too.
#include <functional>
#include <string>
#include <vector>

#include "suite/data/dataset.h"

namespace suite::data {

class TDataSource {
public:
    TDataSource() = default;
    explicit TDataSource(std::string name) : Name(std::move(name)) {}
    ~TDataSource();
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;

    std::string Name;
    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* dataSet);
    TDataSetState State() const { return dataSet_ ? dataSet_->State() : TDataSetState::dsInactive; }

    // Off: nobody is told anything.
    bool Enabled = true;
    std::function<void(TDataSource& sender, TField* field)> OnDataChange;
    std::function<void(TDataSource& sender)> OnStateChange;

private:
    friend class TDataSet;
    void DataChanged(TField* field);
    void StateChanged();

    TDataSet* dataSet_ = nullptr;
    std::vector<TDataSet*> details_;
};

}  // namespace suite::data
