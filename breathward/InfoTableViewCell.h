#pragma once
// A row of the history list: a title ("Date:") and its value, made from the nib
// "InfoTableViewCell".

#include <memory>
#include <vector>

#include "platform/ui/Label.h"
#include "platform/ui/Responder.h"
#include "platform/ui/TableView.h"

namespace breathward {

class InfoTableViewCell : public platform::ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;

    // Outlets.
    std::shared_ptr<platform::ui::Label> labelTitle;
    std::shared_ptr<platform::ui::Label> labelValue;
};

// The nib "InfoTableViewCell": one cell, its labels bound as its own outlets.
std::vector<std::shared_ptr<platform::ui::Responder>> instantiateInfoTableViewCellNib(
    platform::ui::Responder* owner);

}  // namespace breathward
